// Declaration traces of class templates.
#include "objects/detail/KrzDeclarationTrace.h"

#include "foundation/KrzMemory.h"

#include <cstddef>

namespace krzsdk::detail {

static_assert(sizeof(KrzDeclarationTrace) % alignof(KrzDeclarationStep) == 0, "steps follow the header unpadded");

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
    void* block = KrzRealloc(trace, sizeof(KrzDeclarationTrace) + sizeof(KrzDeclarationStep) * std::size_t(grown));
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

void KrzFreeDeclarationTraceBlock(KrzDeclarationTrace* trace) noexcept
{
    KrzFreeIfSet(trace);
}

void KrzDeclarationSession::FinishRecording(KrzClassRecord& record, KrzPropertyTable* templateTable,
                                            bool complete) noexcept
{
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
    KrzDeclarationSession* session = tKrzDeclarationSession;
    if (!session || session->mRecording || session->mTable != table || !session->mReplayed) return false;
    const KrzDeclarationTrace* trace = session->mReplayed;
    if (session->mPosition >= trace->count) return false;
    const KrzDeclarationStep step = trace->Steps()[session->mPosition];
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
    KrzDeclarationSession* session = tKrzDeclarationSession;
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
    session->mTrace->Steps()[session->mTrace->count++] = KrzDeclarationStep{parentId, id};
}

void KrzFreeDeclarationTrace(KrzClassRecord& record) noexcept
{
    KrzFreeIfSet(record.declarations);
    record.declarations = nullptr;
}

} // namespace krzsdk::detail
