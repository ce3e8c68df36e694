// KrzNotificationLog: user-facing notifications collected between Open and Close under numbered
// categories (level, title, description, detail texts); each report adds an occurrence. Written
// lines go to the log text, to the manager's message dispatcher and, with a log name, to a log
// file in the log folder. Display hooks (virtual) let a host show categories and occurrences;
// the base shows nothing. A manager owns at most one log (KrzManager::CreateNotificationLog).
// KrzNotificationView is a filtered snapshot of a log with a cursor. Nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzFileLogListener;
class KrzManager;
class KrzMessageEmitter;
class KrzNotificationLog;
class KrzObject;

// One category, or an entry of a view or of a one-off message.
class KrzNotificationEntry {
public:
    enum Level : std::int32_t { LevelError = 1, LevelWarning = 2, LevelInformation = 4 };

    // Null when memory is short. A category starts inactive without details; a message or view
    // entry starts active.
    static KrzNotificationEntry* Create(std::int32_t levelFlags, const char* title, const char* description,
                                        bool inactive) noexcept;
    // A copy with or without the details (null when memory is short).
    static KrzNotificationEntry* CreateCopy(const KrzNotificationEntry& other, bool withDetails) noexcept;
    static void Destroy(KrzNotificationEntry* entry) noexcept;

    std::int32_t GetLevel() const noexcept { return mLevel; }
    int GetDetailCount() const noexcept { return mDetails.GetCount(); }
    // Null out of range.
    const KrzString* GetDetail(int index) const noexcept;
    const KrzArray<KrzString*>& GetDetails() const noexcept { return mDetails; }
    bool IsInactive() const noexcept { return mInactive; }
    void SetInactive(bool inactive) noexcept { mInactive = inactive; }
    KrzString GetTitle() const noexcept { return mTitle; }
    const char* GetTitleText() const noexcept { return mTitle.Text(); }
    KrzString GetDescription() const noexcept { return mDescription; }

    // The index of the text among the details, -1 when absent.
    int FindDetail(const char* text) const noexcept;
    // Appends a copy of the text; its index, or -1 when memory is short.
    int AppendDetail(const char* text) noexcept;

    KrzNotificationEntry(const KrzNotificationEntry&) = delete;
    KrzNotificationEntry& operator=(const KrzNotificationEntry&) = delete;

private:
    // Byte-wise order of the detail texts.
    struct TextOrder {
        static int Compare(const KrzString& a, const KrzString& b) noexcept { return a.Compare(b.Text()); }
        static int Compare(const KrzString& a, const char* b) noexcept { return a.Compare(b); }
    };

    KrzNotificationEntry(std::int32_t levelFlags, const char* title, const char* description, bool inactive) noexcept;
    ~KrzNotificationEntry();

    bool mInactive;
    std::int32_t mLevel;
    KrzString mTitle;
    KrzString mDescription;
    KrzArray<KrzString*> mDetails;
    // Details by text, so a report needs no walk of the list to find its text.
    KrzMap<KrzString, int, TextOrder> mDetailIndex;
};

// One report: its category and the index of its detail (-1: the category as a whole).
struct KrzNotificationOccurrence {
    KrzNotificationEntry* entry;
    std::int32_t detailIndex;
};

class KrzNotificationLog {
public:
    // The standard categories every Open registers.
    enum StandardCategory : std::int32_t {
        BindPoseInvalid = 0,
        BindPoseInvalidArgument = 1,
        BindPoseMissingAncestors = 2,
        BindPoseMissingLinks = 3,
        BindPoseMissingLinkAncestors = 4,
        BindPoseMismatchedMatrices = 5,
        EmbedMedia = 6,
        ReadingOrWritingFile = 7,
    };

    // Closed after construction; an empty log name keeps no file.
    KrzNotificationLog(KrzManager* manager, const char* logName, const char* headerText) noexcept;
    virtual ~KrzNotificationLog();
    KrzNotificationLog(const KrzNotificationLog&) = delete;
    KrzNotificationLog& operator=(const KrzNotificationLog&) = delete;

    // Virtual operations (display hooks and the log folder); the base shows nothing.
    virtual void GetLogFolder(KrzString& folder) noexcept;
    virtual int CloseResult() noexcept { return 1; }
    virtual void OpenHook1() noexcept {}
    virtual void CloseHook2() noexcept {}
    virtual void OpenHook2() noexcept {}
    virtual bool ShowEntry(bool show, const KrzNotificationEntry* entry, int detailIndex) noexcept;
    // With show true: ShowEntry for each, the AND of the results; true otherwise.
    virtual bool ShowOccurrences(bool show, const KrzArray<KrzNotificationOccurrence*>& occurrences) noexcept;
    virtual bool ShowCategories(bool show, const KrzArray<KrzNotificationEntry*>& categories) noexcept;
    virtual void CloseHook1() noexcept {}

    // Open on an open log closes it first. With a log name the log file "<folder>/<name>" is
    // opened for appending and attached to the manager's dispatcher, which receives the header.
    void Open() noexcept;
    // Nothing when closed; drops categories and occurrences and closes the log file.
    void Close() noexcept;
    bool IsOpen() const noexcept { return mOpen; }
    int GetCloseResult() const noexcept { return mCloseResult; }
    KrzManager* GetManager() const noexcept { return mManager; }
    const KrzString& GetLogName() const noexcept { return mLogName; }
    // Every line written since Open, as written (no line breaks added); null while closed.
    const char* GetLogText() const noexcept;

    // A new inactive category, unless the id has one (left as it is); the id, or -1 when memory
    // is short.
    std::int32_t AddCategory(std::int32_t id, const char* title, const char* description,
                             std::int32_t levelFlags) noexcept;
    // Reports a detail of category `id`: the category becomes active, the text is kept once
    // (empty: the category as a whole) and an occurrence is added. Its index, or -1 (nothing
    // kept) for a negative or unknown id, a null object or short memory.
    int AddDetail(std::int32_t id, const char* text) noexcept;
    int AddDetail(std::int32_t id) noexcept { return AddDetail(id, ""); }
    // With the object's current name.
    int AddDetail(std::int32_t id, const KrzObject* object) noexcept;

    // -1 / null while closed or out of range.
    int GetCategoryCount() const noexcept;
    KrzNotificationEntry* GetCategory(std::int32_t id) const noexcept;
    KrzNotificationEntry* GetCategoryAt(int index) const noexcept;
    int GetOccurrenceCount() const noexcept;
    // The occurrence's detail index with its category in `entry`; -2 out of range; 0 with a null
    // entry while closed.
    int GetOccurrence(int index, KrzNotificationEntry*& entry) const noexcept;

    // Kind 0 categories, 1 occurrences; index -1 all of them. Shows through the hooks and, unless
    // showOnly, writes the same to the log. False while closed, for an index below -1 or an
    // unknown kind.
    bool Output(int kind, int index, bool showOnly) noexcept;
    // Mode 0 the category whole, 1 each of its occurrences; false for an unknown id or mode.
    bool OutputCategory(std::int32_t id, int mode, bool showOnly) noexcept;
    bool OutputMessage(const char* title, const char* description, std::int32_t levelFlags, bool showOnly) noexcept;
    // Shows each entry of the view with the view's cursor on it; the OR of the results.
    bool OutputView(class KrzNotificationView* view, bool showOnly) noexcept;
    void WriteToLog(int kind, int index) noexcept;
    // "[LEVEL] title - description", then " " and each detail (-1) or the one given.
    void WriteEntryToLog(const KrzNotificationEntry* entry, int detailIndex) noexcept;

    void ClearCategories() noexcept;
    void ClearOccurrences() noexcept;

    // The manager's dispatcher (not owned); the manager hands over each new one.
    void SetMessageDispatcher(KrzMessageEmitter* dispatcher) noexcept { mDispatcher = dispatcher; }
    KrzMessageEmitter* GetMessageDispatcher() const noexcept { return mDispatcher; }

    // The manager's log, opened: made by KrzManager::CreateNotificationLog through these two.
    static KrzNotificationLog* CreateForManager(KrzManager* manager, const char* logName,
                                                const char* headerText) noexcept;
    static void DestroyForManager(KrzManager* manager) noexcept;

    // Earlier names, kept for their callers.
    static KrzNotificationLog* Create(KrzManager* manager) noexcept;
    static void Destroy(KrzManager* manager) noexcept;
    bool AddEntry(std::int32_t id, const char* title, const char* description, std::int32_t level) noexcept
    {
        return AddCategory(id, title, description, level) >= 0;
    }
    KrzMessageEmitter* GetMessageEmitter() const noexcept { return mDispatcher; }
    void SetMessageEmitter(KrzMessageEmitter* emitter) noexcept { SetMessageDispatcher(emitter); }
    int GetEntryCount() const noexcept { return GetCategoryCount(); }
    bool HasEntry(std::int32_t id) const noexcept { return GetCategory(id) != nullptr; }
    int GetDetailCount(std::int32_t id) const noexcept;
    const char* GetDetail(std::int32_t id, int index) const noexcept;
    const char* GetEntryTitle(std::int32_t id) const noexcept;

private:
    void RegisterStandardCategories() noexcept;
    void AppendToLogText(const KrzString& line) noexcept;
    void FreeLogText() noexcept;
    void DetachLogFile() noexcept;

    KrzString mLogName;
    KrzArray<char> mLogText;  // NUL-terminated while open
    KrzFileLogListener* mLogFile = nullptr;
    KrzMessageEmitter* mDispatcher = nullptr;
    // Whether the log file was attached to the manager's emitter at the last Open.
    bool mLogFileAttached = false;
    bool mOpen = false;
    KrzString mHeaderText;
    int mCloseResult = 0;
    KrzMap<std::int32_t, KrzNotificationEntry*> mCategoriesById;
    KrzArray<KrzNotificationEntry*> mCategories;
    KrzArray<KrzNotificationOccurrence*> mOccurrences;
    KrzManager* mManager;
};

// A snapshot of a log's categories (kind 0) or occurrences (kind 1) whose level shares a bit with
// the mask, with a cursor (-1: before the first entry).
class KrzNotificationView {
public:
    KrzNotificationView(KrzNotificationLog* log, std::int32_t levelMask, int kind, bool withoutDetails) noexcept;
    virtual ~KrzNotificationView();
    KrzNotificationView(const KrzNotificationView&) = delete;
    KrzNotificationView& operator=(const KrzNotificationView&) = delete;

    virtual void Fill(KrzNotificationLog* log) noexcept;

    int GetCount() const noexcept { return mEntries.GetCount(); }
    const KrzNotificationEntry* GetEntry(int index) const noexcept;
    int GetCursor() const noexcept { return mCursor; }
    void SetCursor(int cursor) noexcept { mCursor = cursor; }
    void Reset() noexcept { mCursor = -1; }
    // The first entry (cursor 0), null for an empty view.
    const KrzNotificationEntry* First() noexcept;
    // One step; null when the step leaves the entries (the cursor then stays just outside).
    const KrzNotificationEntry* Next() noexcept;
    const KrzNotificationEntry* Previous() noexcept;

private:
    void Clear() noexcept;

    int mCursor = -1;
    std::int32_t mLevelMask;
    std::int32_t mWithoutDetails;
    std::int32_t mKind;
    KrzArray<KrzNotificationEntry*> mEntries;
};

} // namespace krzsdk
