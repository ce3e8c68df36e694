// Declaration traces of class templates.
#include "objects/detail/KrzDeclarationTrace.h"

#include "foundation/KrzMemory.h"
#include "objects/KrzClassInfo.h"
#include "objects/KrzPropertyTable.h"

#include <cstddef>

namespace krzsdk::detail {

namespace {

struct Step {
    std::int32_t parentId;
    std::int32_t id;
};

thread_local KrzDeclarationSession* gSession = nullptr;

} // namespace

struct KrzDeclarationTrace {
    KrzPropertyTable* table;  // the template the ids belong to
    std::uint64_t serial;     // that template's serial, so that a table made later at its address fails
    std::int32_t count;
    std::int32_t capacity;
    Step* Steps() noexcept { return reinterpret_cast<Step*>(this + 1); }
};

static_assert(sizeof(KrzDeclarationTrace) % alignof(Step) == 0, "steps follow the header unpadded");

namespace {

// Room for one more step; null when memory is short (the trace is then freed).
KrzDeclarationTrace* Grow(KrzDeclarationTrace* trace) noexcept
{
    const std::int32_t count = trace ? trace->count : 0;
    const std::int32_t capacity = trace ? trace->capacity : 0;
    if (trace && count < capacity) return trace;
    if (capacity > (1 << 24)) {
        KrzFree(trace);
        return nullptr;
    }
    const std::int32_t grown = capacity ? capacity * 2 : 64;
    void* block = KrzRealloc(trace, sizeof(KrzDeclarationTrace) + sizeof(Step) * std::size_t(grown));
    if (!block) {
        KrzFreeIfSet(trace);
        return nullptr;
    }
    auto* result = static_cast<KrzDeclarationTrace*>(block);
    result->count = count;
    result->capacity = grown;
    return result;
}

} // namespace

KrzDeclarationSession::~KrzDeclarationSession()
{
    Close();
    KrzFreeIfSet(mTrace);
    mTrace = nullptr;
}

void KrzDeclarationSession::Record(KrzPropertyTable* table) noexcept
{
    mTable = table;
    mRecording = true;
    mOpen = true;
    mOuter = gSession;
    gSession = this;
}

void KrzDeclarationSession::Replay(KrzPropertyTable* table, const KrzClassRecord& record) noexcept
{
    const KrzDeclarationTrace* trace = record.declarations;
    KrzPropertyTable* templateTable = table ? table->GetTemplate() : nullptr;
    if (!trace || !templateTable || trace->table != templateTable || trace->serial != templateTable->GetSerial())
        return;
    mTable = table;
    mPosition = 0;
    mRecording = false;
    mOpen = true;
    mOuter = gSession;
    gSession = this;
    mReplayed = trace;
}

void KrzDeclarationSession::Close() noexcept
{
    if (!mOpen) return;
    gSession = mOuter;
    mOpen = false;
}

void KrzDeclarationSession::Finish(KrzClassRecord& record, KrzPropertyTable* templateTable, bool complete) noexcept
{
    Close();
    if (!mRecording) return;
    KrzFreeDeclarationTrace(record);
    if (!complete || mFailed || !mTrace || !templateTable) return;
    mTrace->table = templateTable;
    mTrace->serial = templateTable->GetSerial();
    record.declarations = mTrace;
    mTrace = nullptr;
}

bool KrzDeclarationSession::Replayed(KrzPropertyTable* table, std::int32_t parentId, const char* name,
                                     std::int32_t& id) noexcept
{
    KrzDeclarationSession* session = gSession;
    if (!session || session->mRecording || session->mTable != table || !session->mReplayed) return false;
    const KrzDeclarationTrace* trace = session->mReplayed;
    if (session->mPosition >= trace->count) return false;
    const Step step = const_cast<KrzDeclarationTrace*>(trace)->Steps()[session->mPosition];
    // The step must still be what a look-up by name would find: an id held under the same parent
    // whose interned name is this text. Ids only grow, so none of that name can precede it.
    if (step.parentId != parentId || !table->IsChildNamed(step.id, parentId, name)) {
        session->mPosition = trace->count;
        return false;
    }
    ++session->mPosition;
    id = step.id;
    return true;
}

void KrzDeclarationSession::Note(KrzPropertyTable* table, std::int32_t parentId, std::int32_t id) noexcept
{
    KrzDeclarationSession* session = gSession;
    if (!session || !session->mRecording || session->mTable != table || session->mFailed) return;
    if (id < 0) {
        session->mFailed = true;
        return;
    }
    session->mTrace = Grow(session->mTrace);
    if (!session->mTrace) {
        session->mFailed = true;
        return;
    }
    session->mTrace->Steps()[session->mTrace->count++] = Step{parentId, id};
}

void KrzFreeDeclarationTrace(KrzClassRecord& record) noexcept
{
    KrzFreeIfSet(record.declarations);
    record.declarations = nullptr;
}

} // namespace krzsdk::detail
