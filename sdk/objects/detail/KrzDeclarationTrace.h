// The trace of a class template's build: for each find-or-create by name on the object's own table,
// the parent and the id it answered. A later instance of that template declares the same
// properties in the same order; while the steps still match (same parent, an id the template
// still holds under it with the same name), each look-up by name is answered from the trace. A
// step that does not match ends the replay: that look-up and every later one go by name. The
// trace lives in the class record and goes with the template.
#pragma once

#include "objects/KrzClassInfo.h"
#include "objects/KrzPropertyTable.h"

#include <cstdint>

namespace krzsdk::detail {

struct KrzDeclarationStep {
    std::int32_t parentId;
    std::int32_t id;
};

// A header followed by `capacity` steps in one block.
struct KrzDeclarationTrace {
    KrzPropertyTable* table;  // the template the ids belong to
    std::uint64_t serial;     // that template's serial, so that a table made later at its address fails
    std::int32_t count;
    std::int32_t capacity;
    KrzDeclarationStep* Steps() noexcept { return reinterpret_cast<KrzDeclarationStep*>(this + 1); }
    const KrzDeclarationStep* Steps() const noexcept { return reinterpret_cast<const KrzDeclarationStep*>(this + 1); }
};

class KrzDeclarationSession;
// The innermost open session of this thread. Set and read inline: every object creation opens one.
inline thread_local KrzDeclarationSession* tKrzDeclarationSession = nullptr;

void KrzFreeDeclarationTraceBlock(KrzDeclarationTrace* trace) noexcept;

// One object's declaration, opened around its DeclareProperties on this thread (nested ones,
// for objects made while declaring, stack).
class KrzDeclarationSession {
public:
    KrzDeclarationSession() noexcept = default;
    KrzDeclarationSession(const KrzDeclarationSession&) = delete;
    KrzDeclarationSession& operator=(const KrzDeclarationSession&) = delete;
    ~KrzDeclarationSession()
    {
        Close();
        if (mTrace) KrzFreeDeclarationTraceBlock(mTrace);
    }

    // Records the steps on `table`, the first instance whose declarations build the template.
    void Record(KrzPropertyTable* table) noexcept
    {
        mTable = table;
        mRecording = true;
        Open();
    }
    // Replays the class's trace on `table` when the trace was made for `table`'s template.
    void Replay(KrzPropertyTable* table, const KrzClassRecord& record) noexcept
    {
        const KrzDeclarationTrace* trace = record.declarations;
        if (!trace || !table) return;
        const KrzPropertyTable* templateTable = table->GetTemplate();
        if (!templateTable || trace->table != templateTable || trace->serial != templateTable->GetSerial()) return;
        mTable = table;
        mReplayed = trace;
        Open();
    }
    // Ends the session; a complete recording is handed to the class record for `templateTable`
    // (its previous trace freed), an incomplete one is dropped.
    void Finish(KrzClassRecord& record, KrzPropertyTable* templateTable, bool complete) noexcept
    {
        Close();
        if (mRecording) FinishRecording(record, templateTable, complete);
    }

    // From the find-or-create by name: the id of a matching replayed step (true), or false.
    static bool Replayed(KrzPropertyTable* table, std::int32_t parentId, const char* name, std::int32_t& id) noexcept;
    // The answer of a find-or-create by name (-1: it failed), for a recording session.
    static void Note(KrzPropertyTable* table, std::int32_t parentId, std::int32_t id) noexcept;

private:
    void Open() noexcept
    {
        mOuter = tKrzDeclarationSession;
        tKrzDeclarationSession = this;
        mOpen = true;
    }
    void Close() noexcept
    {
        if (!mOpen) return;
        tKrzDeclarationSession = mOuter;
        mOpen = false;
    }
    void FinishRecording(KrzClassRecord& record, KrzPropertyTable* templateTable, bool complete) noexcept;

    KrzPropertyTable* mTable = nullptr;
    KrzDeclarationTrace* mTrace = nullptr;  // owned while recording
    const KrzDeclarationTrace* mReplayed = nullptr;  // the class's, read while replaying
    std::int32_t mPosition = 0;
    bool mRecording = false;
    bool mFailed = false;
    bool mOpen = false;
    KrzDeclarationSession* mOuter = nullptr;
};

// Frees the class record's trace.
void KrzFreeDeclarationTrace(KrzClassRecord& record) noexcept;

} // namespace krzsdk::detail
