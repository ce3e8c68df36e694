// Notification log, its entries and views.
#include "scene/deformation/KrzNotificationLog.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzMessage.h"
#include "foundation/KrzMessageEmitter.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// Memory comes from KrzMalloc and the object is built in place, so it must be released with
// Unmake, not with delete. Null when memory is short, with no constructor run; callers test for
// that.
template <typename T, typename... Args>
T* Make(Args&&... args) noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? ::new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

// Counterpart of Make: the destructor is called by hand because KrzFree returns only the raw
// memory. Null is accepted, so failure paths can pass on whatever they got.
template <typename T>
void Unmake(T* object) noexcept
{
    if (!object) return;
    object->~T();
    KrzFree(object);
}

void DestroyText(KrzString* text) noexcept
{
    Unmake(text);
}

// The seven-character level name of a log line.
const char* LevelName(std::int32_t levelFlags) noexcept
{
    // Bits are tested from the most severe down, so an entry flagged both error and warning is
    // named ERROR. Flags with none of the known bits end as ERROR too.
    if (levelFlags & KrzNotificationEntry::LevelError) return "ERROR  ";
    if (levelFlags & KrzNotificationEntry::LevelWarning) return "WARNING";
    if (levelFlags & KrzNotificationEntry::LevelInformation) return "INFO   ";
    return "ERROR  ";
}

// Takes the message over in every case: without a dispatcher it is destroyed here, otherwise it
// goes to Emit. Callers must not use it afterwards.
void Send(KrzMessageEmitter* dispatcher, KrzLogMsg* message) noexcept
{
    if (!message) return;
    if (!dispatcher) {
        message->Destroy();
        return;
    }
    dispatcher->Emit(message);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KrzNotificationEntry

KrzNotificationEntry::KrzNotificationEntry(std::int32_t levelFlags, const char* title, const char* description,
                                           bool inactive) noexcept
    : mInactive(inactive), mLevel(levelFlags), mTitle(title), mDescription(description)
{
}

// The details are separately allocated strings held by pointer, so each is destroyed before the
// array that holds the pointers is freed.
KrzNotificationEntry::~KrzNotificationEntry()
{
    for (int i = 0; i < mDetails.GetCount(); ++i) DestroyText(mDetails[i]);
    mDetails.Free();
    mDetailIndex.Clear();
}

// Entries made here must be released with Destroy, which runs the destructor and gives the block
// back to KrzFree. Null when memory is short.
KrzNotificationEntry* KrzNotificationEntry::Create(std::int32_t levelFlags, const char* title,
                                                   const char* description, bool inactive) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzNotificationEntry));
    return memory ? ::new (memory) KrzNotificationEntry(levelFlags, title, description, inactive) : nullptr;
}

// The copy is all or nothing: when one detail cannot be appended, the half-filled copy is
// destroyed and null is returned. Without details, level, title, description and the inactive flag
// are still taken over.
KrzNotificationEntry* KrzNotificationEntry::CreateCopy(const KrzNotificationEntry& other, bool withDetails) noexcept
{
    KrzNotificationEntry* copy =
        Create(other.mLevel, other.mTitle.Text(), other.mDescription.Text(), other.mInactive);
    if (!copy || !withDetails) return copy;
    for (int i = 0; i < other.mDetails.GetCount(); ++i) {
        if (copy->AppendDetail(other.mDetails[i]->Text()) < 0) {
            Destroy(copy);
            return nullptr;
        }
    }
    return copy;
}

void KrzNotificationEntry::Destroy(KrzNotificationEntry* entry) noexcept
{
    if (!entry) return;
    entry->~KrzNotificationEntry();
    KrzFree(entry);
}

// Any index outside the list gives null, including the -1 that an occurrence carries when it added
// no detail of its own. Callers pass that index on without testing it.
const KrzString* KrzNotificationEntry::GetDetail(int index) const noexcept
{
    return index >= 0 && index < mDetails.GetCount() ? mDetails[index] : nullptr;
}

// Looks the text up in the index, not in the list, and reads null as "". The result is a position
// in the detail list or -1; a text the index could not take also gives -1.
int KrzNotificationEntry::FindDetail(const char* text) const noexcept
{
    const auto* node = mDetailIndex.Find(text ? text : "");
    return node ? node->element.value : -1;
}

// Does not look for duplicates itself; the log's AddDetail asks FindDetail first. Returns the new
// detail's position, or -1 with the list unchanged when memory is short.
int KrzNotificationEntry::AppendDetail(const char* text) noexcept
{
    const char* value = text ? text : "";
    KrzString* stored = Make<KrzString>(value);
    if (!stored) return -1;
    const int position = mDetails.Add(stored);
    if (position < 0) {
        DestroyText(stored);
        return -1;
    }
    // The index serves lookups only; a text it could not take is still a detail.
    mDetailIndex.Insert(*stored, position);
    return position;
}

// ---------------------------------------------------------------------------------------------
// KrzNotificationLog

KrzNotificationLog::KrzNotificationLog(KrzManager* manager, const char* logName, const char* headerText) noexcept
    : mLogName(logName), mHeaderText(headerText), mManager(manager)
{
}

// Releases what Close releases but runs no close hooks; DestroyForManager calls Close beforehand
// so that they run.
KrzNotificationLog::~KrzNotificationLog()
{
    ClearOccurrences();
    ClearCategories();
    mOccurrences.Free();
    mCategories.Free();
    FreeLogText();
    DetachLogFile();
}

// Does nothing without a log file, so Close and the destructor can both call it.
void KrzNotificationLog::DetachLogFile() noexcept
{
    if (!mLogFile) return;
    // The output hangs on the manager's emitter, which hands its listeners on when it is
    // replaced: it comes off there, whatever dispatcher the log was given since.
    if (mLogFileAttached && mManager) {
        // The listener must leave the emitter before it is destroyed, or the emitter would be left
        // with a pointer to freed memory.
        if (KrzMessageEmitter* emitter = mManager->GetMessageEmitter()) emitter->RemoveListener(mLogFile);
    }
    Unmake(mLogFile);
    mLogFile = nullptr;
    mLogFileAttached = false;
}

// The folder is given without regard to a trailing separator: Open adds "/" and the log name, then
// cleans the path.
void KrzNotificationLog::GetLogFolder(KrzString& folder) noexcept
{
    folder = KrzGetTempPath();
}

// Displays nothing and reports success, which keeps the combined answers of ShowOccurrences and
// ShowCategories true.
bool KrzNotificationLog::ShowEntry(bool, const KrzNotificationEntry*, int) noexcept
{
    return true;
}

bool KrzNotificationLog::ShowOccurrences(bool show, const KrzArray<KrzNotificationOccurrence*>& occurrences) noexcept
{
    if (!show) return true;
    bool result = true;
    for (int i = 0; i < occurrences.GetCount(); ++i) {
        const KrzNotificationOccurrence* occurrence = occurrences[i];
        // ShowEntry stands to the left of && so that it is called for every occurrence, also after
        // one has answered false. The result is true only when all succeeded; an empty list gives
        // true.
        result = ShowEntry(true, occurrence->entry, occurrence->detailIndex) && result;
    }
    return result;
}

bool KrzNotificationLog::ShowCategories(bool show, const KrzArray<KrzNotificationEntry*>& categories) noexcept
{
    if (!show) return true;
    bool result = true;
    // Detail index -1 stands for the category as a whole. Inactive categories are passed on too;
    // only writing to the log filters them out.
    for (int i = 0; i < categories.GetCount(); ++i) result = ShowEntry(true, categories[i], -1) && result;
    return result;
}

// Order matters here: the log file is attached before the header is sent, so the header reaches
// it, and old occurrences and categories go before the standard ones are registered.
void KrzNotificationLog::Open() noexcept
{
    // Opening again starts afresh instead of keeping a second log file attached.
    if (mOpen) Close();
    FreeLogText();
    // An empty log text is one terminator, so its count is 1. Count 0 means that even this could
    // not be stored, and then nothing is appended or sent while the log is open.
    if (mLogText.Add('\0') < 0) mLogText.Free();
    KrzString folder;
    GetLogFolder(folder);
    // The dispatcher is set only within this block. A log without a name therefore keeps its text
    // in memory but emits no messages.
    if (!mLogName.IsEmpty() && !mLogFile) {
        mLogFile = Make<KrzFileLogListener>();
        if (mLogFile) {
            const KrzString path = KrzPathClean((folder + "/" + mLogName).Text());
            // The folders are created first, so that the file has a place to be opened in.
            KrzCreateDirectoryTree(KrzPathGetFolderName(path.Text()).Text());
            // A file that cannot be opened leaves the output without one; nothing is reported.
            mLogFile->Open(path.Text(), false);
            mDispatcher = mManager ? mManager->GetMessageEmitter() : nullptr;
            if (mDispatcher) {
                mDispatcher->AddListener(mLogFile);
                mLogFileAttached = true;
                Send(mDispatcher, KrzLogMsg::CreateInfo(mHeaderText.Text(), nullptr));
            }
        }
    }
    ClearOccurrences();
    ClearCategories();
    RegisterStandardCategories();
    // The hooks run with the standard categories present but mOpen still false: AddCategory and
    // AddDetail work in them, while GetCategory answers null and GetCategoryCount answers -1.
    OpenHook1();
    OpenHook2();
    mOpen = true;
}

// The hooks come first, while the log still counts as open and its categories, occurrences and
// text are intact. Closing a closed log does nothing.
void KrzNotificationLog::Close() noexcept
{
    if (!mOpen) return;
    CloseHook1();
    CloseHook2();
    ClearOccurrences();
    ClearCategories();
    FreeLogText();
    // The log file goes whether or not a dispatcher ever took it.
    DetachLogFile();
    mDispatcher = nullptr;
    mCloseResult = CloseResult();
    mOpen = false;
}

// The pointer leads into the log's own buffer. It can become invalid when another line is
// appended, and does when the log closes. Null while closed.
const char* KrzNotificationLog::GetLogText() const noexcept
{
    return mOpen && mLogText.GetCount() > 0 ? mLogText.GetAddressAt(0) : nullptr;
}

// Appends without a separator. The count includes the terminator: "ab" counts 3, so a line of 4
// characters needs 3 + 4 = 7 places, the old terminator being replaced by the new one. A text that
// would exceed INT32_MAX places is left unchanged.
void KrzNotificationLog::AppendToLogText(const KrzString& line) noexcept
{
    const int count = mLogText.GetCount();
    const int length = line.Length();
    if (count == 0 || length <= 0) return;
    const std::int64_t needed = std::int64_t(count) + length;
    if (needed > INT32_MAX) return;
    // Grown by doubling: every line written while open is appended. Short of memory, the text
    // stays as it was.
    if (mLogText.GetCapacity() < needed) {
        const std::int64_t doubled = 2 * std::int64_t(mLogText.GetCapacity());
        // With capacity 16, a need of 20 reserves 32, while a need of 50 reserves exactly 50. When
        // doubling would pass INT32_MAX, only what is needed is reserved.
        const std::int64_t target = doubled > needed && doubled <= INT32_MAX ? doubled : needed;
        if (!mLogText.Reserve(static_cast<int>(target))) return;
    }
    // The room was reserved above, before the terminator is taken off, so a shortage of memory
    // cannot leave the text unterminated.
    mLogText.RemoveLast();
    const char* text = line.Text();
    for (int i = 0; i < length; ++i) mLogText.Add(text[i]);
    mLogText.Add('\0');
}

void KrzNotificationLog::FreeLogText() noexcept
{
    mLogText.Free();
}

// Every category starts inactive and stays out of the log text and of views until AddDetail
// records an occurrence for it. One that could not be registered makes AddDetail answer -1 for its
// id.
void KrzNotificationLog::RegisterStandardCategories() noexcept
{
    AddCategory(BindPoseInvalid, "BindPose - Invalid BindPose", "This object is not a BindPose.",
                KrzNotificationEntry::LevelError);
    AddCategory(BindPoseInvalidArgument, "BindPose - Invalid Argument", "The pRoot pointer is NULL.",
                KrzNotificationEntry::LevelError);
    AddCategory(BindPoseMissingAncestors, "BindPose - Incomplete BindPose [nodes parents]",
                "The following parent and/or ancestor node(s) is/are not part of the BindPose definition.",
                KrzNotificationEntry::LevelWarning);
    AddCategory(BindPoseMissingLinks, "BindPose - Incomplete BindPose [link nodes]",
                "The following Link node(s) is/are not part of the BindPose definition.",
                KrzNotificationEntry::LevelWarning);
    AddCategory(BindPoseMissingLinkAncestors, "BindPose - Incomplete BindPose [link nodes parents]",
                "The following parent and/or ancestor node of the Link(s) is/are not part of the BindPose "
                "definition.",
                KrzNotificationEntry::LevelWarning);
    AddCategory(BindPoseMismatchedMatrices, "BindPose - Mismatched Matrices",
                "The relative matrix of the following link(s) do not match the one stored in the BindPose "
                "definition.",
                KrzNotificationEntry::LevelWarning);
    AddCategory(ReadingOrWritingFile, "Reading or writing file.",
                "While reading or writing a file the following notifications have been raised.",
                KrzNotificationEntry::LevelWarning);
    AddCategory(EmbedMedia, "Embed Media:",
                "The following texture(s) will not be embedded in your scene, as the plug-in cannot locate them:",
                KrzNotificationEntry::LevelWarning);
}

// Returns the id, or -1 when memory is short. An id already in use keeps its first title,
// description and level. Ids should not be negative, since AddDetail refuses those and -1 reports
// failure.
std::int32_t KrzNotificationLog::AddCategory(std::int32_t id, const char* title, const char* description,
                                             std::int32_t levelFlags) noexcept
{
    // The map is asked directly as well, because GetCategory answers null while the log is closed
    // and Open registers categories before it sets mOpen.
    if (GetCategory(id) || mCategoriesById.Find(id)) return id;
    KrzNotificationEntry* entry = KrzNotificationEntry::Create(levelFlags, title, description, true);
    if (!entry) return -1;
    if (mCategories.Add(entry) < 0) {
        KrzNotificationEntry::Destroy(entry);
        return -1;
    }
    // The array keeps registration order and owns the entry; the map finds the same entry by id.
    // If the map refuses it, the array gives it up again, so both hold the same entries.
    if (!mCategoriesById.Insert(id, entry).node) {
        mCategories.RemoveLast();
        KrzNotificationEntry::Destroy(entry);
        return -1;
    }
    return id;
}

// Returns the index of the new occurrence, not of the detail. Adding "A", "B", "A" to a fresh
// category stores details 0 and 1 and records three occurrences with detail indices 0, 1 and -1.
// Null or empty text also records -1.
int KrzNotificationLog::AddDetail(std::int32_t id, const char* text) noexcept
{
    if (id < 0) return -1;
    const auto* node = mCategoriesById.Find(id);
    KrzNotificationEntry* category = node ? node->element.value : nullptr;
    if (!category) return -1;
    int detailIndex = -1;
    if (text && *text && category->FindDetail(text) < 0) {
        detailIndex = category->AppendDetail(text);
        if (detailIndex < 0) return -1;
    }
    // The occurrence is built with braces and then handed to Make, which itself constructs with
    // parentheses. It only borrows the category pointer.
    auto* occurrence = Make<KrzNotificationOccurrence>(KrzNotificationOccurrence{category, detailIndex});
    const int index = occurrence ? mOccurrences.Add(occurrence) : -1;
    if (index < 0) {
        Unmake(occurrence);
        return -1;
    }
    // Activated only once the occurrence is stored, so a failed call does not make a silent
    // category appear in the log or in views.
    category->SetInactive(false);
    return index;
}

int KrzNotificationLog::AddDetail(std::int32_t id, const KrzObject* object) noexcept
{
    if (!object) return -1;
    return AddDetail(id, object->GetName());
}

// -1 tells a closed log from an open one without categories. Loops running up to the count simply
// do nothing then.
int KrzNotificationLog::GetCategoryCount() const noexcept
{
    return mOpen ? mCategories.GetCount() : -1;
}

KrzNotificationEntry* KrzNotificationLog::GetCategory(std::int32_t id) const noexcept
{
    if (!mOpen) return nullptr;
    const auto* node = mCategoriesById.Find(id);
    return node ? node->element.value : nullptr;
}

KrzNotificationEntry* KrzNotificationLog::GetCategoryAt(int index) const noexcept
{
    if (!mOpen || index < 0 || index >= mCategories.GetCount()) return nullptr;
    return mCategories[index];
}

int KrzNotificationLog::GetOccurrenceCount() const noexcept
{
    return mOpen ? mOccurrences.GetCount() : -1;
}

// Judge success by `entry`, not by the number: a closed log gives 0 and a bad index -2, both with
// a null entry. With an entry set, the number is its detail index, where -1 means no detail of its
// own.
int KrzNotificationLog::GetOccurrence(int index, KrzNotificationEntry*& entry) const noexcept
{
    entry = nullptr;
    if (!mOpen) return 0;
    if (index < 0 || index >= mOccurrences.GetCount()) return -2;
    entry = mOccurrences[index]->entry;
    return mOccurrences[index]->detailIndex;
}

// Kind 0 selects categories and kind 1 occurrences; index -1 takes all of them. The result speaks
// for the display only: writing to the log happens whatever ShowEntry answered, and its outcome is
// not reported.
bool KrzNotificationLog::Output(int kind, int index, bool showOnly) noexcept
{
    if (!mOpen || index < -1) return false;
    bool result = false;
    if (kind == 0) {
        result = index == -1 ? ShowCategories(true, mCategories) : ShowEntry(true, GetCategoryAt(index), -1);
    } else if (kind == 1) {
        if (index == -1) {
            result = ShowOccurrences(true, mOccurrences);
        } else if (index < mOccurrences.GetCount()) {
            const KrzNotificationOccurrence* occurrence = mOccurrences[index];
            if (occurrence->detailIndex < occurrence->entry->GetDetailCount())
                result = ShowEntry(true, occurrence->entry, occurrence->detailIndex);
        }
    } else {
        return false;
    }
    if (!showOnly) WriteToLog(kind, index);
    return result;
}

// Mode 0 shows the category once as a whole, mode 1 shows each of its occurrences. Any other mode
// or an unknown id is refused before anything is shown or written.
bool KrzNotificationLog::OutputCategory(std::int32_t id, int mode, bool showOnly) noexcept
{
    if (!mOpen || (mode != 0 && mode != 1)) return false;
    KrzNotificationEntry* category = GetCategory(id);
    if (!category) return false;
    bool result = false;
    if (mode == 0) {
        result = ShowEntry(true, category, -1);
    } else {
        for (int i = 0; i < mOccurrences.GetCount(); ++i) {
            const KrzNotificationOccurrence* occurrence = mOccurrences[i];
            if (occurrence->entry != category || occurrence->detailIndex >= category->GetDetailCount()) continue;
            result = ShowEntry(true, category, occurrence->detailIndex);
        }
    }
    // In both modes the log receives a single line carrying all details of the category, not one
    // line per occurrence.
    if (!showOnly) WriteEntryToLog(category, -1);
    return result;
}

bool KrzNotificationLog::OutputMessage(const char* title, const char* description, std::int32_t levelFlags,
                                       bool showOnly) noexcept
{
    if (!mOpen) return false;
    // The entry is temporary and joins no list, so it leaves no category or occurrence behind. It
    // is created active because WriteEntryToLog skips inactive entries.
    KrzNotificationEntry* entry = KrzNotificationEntry::Create(levelFlags, title, description, false);
    if (!entry) return false;
    const bool result = ShowEntry(true, entry, -1);
    if (!showOnly) WriteEntryToLog(entry, -1);
    KrzNotificationEntry::Destroy(entry);
    return result;
}

// The view holds its own copies, so its entries can be shown even when the log is closed; writing
// them does nothing then. The cursor follows the entry being shown and is reset at the end.
bool KrzNotificationLog::OutputView(KrzNotificationView* view, bool showOnly) noexcept
{
    if (!view || view->GetCount() == 0) return false;
    bool result = false;
    for (int i = 0; i < view->GetCount(); ++i) {
        view->SetCursor(i);
        const KrzNotificationEntry* entry = view->GetEntry(i);
        // One success is enough for true here, unlike in ShowCategories, where every entry must
        // succeed. The call stands first so that no entry is skipped.
        result = ShowEntry(true, entry, -1) || result;
        if (!showOnly) WriteEntryToLog(entry, -1);
    }
    view->Reset();
    return result;
}

// Uses the same kinds and indices as Output. Indices past the end and unknown kinds write nothing.
void KrzNotificationLog::WriteToLog(int kind, int index) noexcept
{
    if (!mOpen || index < -1) return;
    if (kind == 0) {
        if (index == -1) {
            for (int i = 0; i < mCategories.GetCount(); ++i) WriteEntryToLog(mCategories[i], -1);
        } else if (index < mCategories.GetCount()) {
            WriteEntryToLog(mCategories[index], -1);
        }
        return;
    }
    if (kind != 1) return;
    const auto write = [this](const KrzNotificationOccurrence* occurrence) noexcept {
        if (occurrence->detailIndex < occurrence->entry->GetDetailCount())
            WriteEntryToLog(occurrence->entry, occurrence->detailIndex);
    };
    if (index == -1) {
        for (int i = 0; i < mOccurrences.GetCount(); ++i) write(mOccurrences[i]);
    } else if (index < mOccurrences.GetCount()) {
        write(mOccurrences[index]);
    }
}

// For a warning titled "T", described as "D" and with details "a" and "b", index -1 writes
// "[WARNING] T - D a b" and index 1 writes "[WARNING] T - D b". An index past the end writes the
// line without details.
void KrzNotificationLog::WriteEntryToLog(const KrzNotificationEntry* entry, int detailIndex) noexcept
{
    if (!mOpen || mLogText.GetCount() == 0 || !entry || entry->IsInactive()) return;
    KrzString line = KrzString("[") + LevelName(entry->GetLevel()) + "] " + entry->GetTitle() + " - " +
                     entry->GetDescription();
    const int details = entry->GetDetailCount();
    if (detailIndex == -1) {
        for (int i = 0; i < details; ++i) line += KrzString(" ") + *entry->GetDetail(i);
    } else if (const KrzString* detail = entry->GetDetail(detailIndex)) {
        line += KrzString(" ") + *detail;
    }
    AppendToLogText(line);
    if (!mDispatcher) return;
    const std::int32_t level = entry->GetLevel();
    // The level is compared whole here, not bit by bit: exactly warning or exactly information
    // picks that kind, and every other value is sent as an error.
    KrzLogMsg* message = level == KrzNotificationEntry::LevelWarning ? KrzLogMsg::CreateWarning(line.Text(), nullptr)
                         : level == KrzNotificationEntry::LevelInformation ? KrzLogMsg::CreateInfo(line.Text(), nullptr)
                                                                           : KrzLogMsg::CreateError(line.Text(), nullptr);
    Send(mDispatcher, message);
}

// The map holds the same pointers as the array and must be emptied with it. Occurrences point to
// these entries too, so callers clear them first.
void KrzNotificationLog::ClearCategories() noexcept
{
    for (int i = 0; i < mCategories.GetCount(); ++i) KrzNotificationEntry::Destroy(mCategories[i]);
    mCategories.Free();
    mCategoriesById.Clear();
}

// Frees only the occurrence records; the entries they point to belong to the categories.
void KrzNotificationLog::ClearOccurrences() noexcept
{
    for (int i = 0; i < mOccurrences.GetCount(); ++i) Unmake(mOccurrences[i]);
    mOccurrences.Free();
}

KrzNotificationLog* KrzNotificationLog::CreateForManager(KrzManager* manager, const char* logName,
                                                         const char* headerText) noexcept
{
    if (!manager) return nullptr;
    // A manager has one log at a time: an existing one is returned as it is, and the given name
    // and header are ignored.
    if (KrzNotificationLog* existing = manager->GetNotificationLog()) return existing;
    KrzNotificationLog* log = Make<KrzNotificationLog>(manager, logName, headerText);
    if (!log) return nullptr;
    // The manager is given the log before Open runs, so code reached from the open hooks can
    // already find it there.
    manager->SetNotificationLog(log);
    log->Open();
    return log;
}

// Closed while the manager still refers to it, then taken off the manager before it is destroyed,
// so that no pointer to freed memory stays behind.
void KrzNotificationLog::DestroyForManager(KrzManager* manager) noexcept
{
    KrzNotificationLog* log = manager ? manager->GetNotificationLog() : nullptr;
    if (!log) return;
    log->Close();
    manager->SetNotificationLog(nullptr);
    Unmake(log);
}

KrzNotificationLog* KrzNotificationLog::Create(KrzManager* manager) noexcept
{
    return manager ? manager->CreateNotificationLog(nullptr, nullptr) : nullptr;
}

void KrzNotificationLog::Destroy(KrzManager* manager) noexcept
{
    if (manager) manager->DestroyNotificationLog();
}

// 0 can mean no details, an unknown id or a closed log; GetCategory tells these apart further.
int KrzNotificationLog::GetDetailCount(std::int32_t id) const noexcept
{
    const KrzNotificationEntry* category = GetCategory(id);
    return category ? category->GetDetailCount() : 0;
}

// The text belongs to the category and is gone once the log closes or its categories are cleared.
// Null for an unknown id or index.
const char* KrzNotificationLog::GetDetail(std::int32_t id, int index) const noexcept
{
    const KrzNotificationEntry* category = GetCategory(id);
    const KrzString* detail = category ? category->GetDetail(index) : nullptr;
    return detail ? detail->Text() : nullptr;
}

const char* KrzNotificationLog::GetEntryTitle(std::int32_t id) const noexcept
{
    const KrzNotificationEntry* category = GetCategory(id);
    return category ? category->GetTitleText() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// KrzNotificationView

KrzNotificationView::KrzNotificationView(KrzNotificationLog* log, std::int32_t levelMask, int kind,
                                         bool withoutDetails) noexcept
    : mLevelMask(levelMask), mWithoutDetails(withoutDetails ? 1 : 0), mKind(kind)
{
    Fill(log);
}

KrzNotificationView::~KrzNotificationView()
{
    Clear();
}

// Destroys the view's own copies and puts the cursor before the start, where Next and Previous
// answer null until First is called.
void KrzNotificationView::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) KrzNotificationEntry::Destroy(mEntries[i]);
    mEntries.Free();
    mCursor = -1;
}

// Takes a snapshot: entries are copied, so later additions to the log do not appear and the view
// outlives the log's categories. A null or closed log leaves the view empty.
void KrzNotificationView::Fill(KrzNotificationLog* log) noexcept
{
    Clear();
    if (!log || !log->IsOpen()) return;
    const auto matches = [this](const KrzNotificationEntry* category) noexcept {
        // One shared level bit is enough, so a mask of 0 matches nothing. Categories without a
        // recorded occurrence are still inactive and are left out.
        return (category->GetLevel() & mLevelMask) != 0 && !category->IsInactive();
    };
    // Takes ownership of the entry: it is stored or, when the array cannot grow, destroyed. A null
    // from a failed copy is simply dropped.
    const auto keep = [this](KrzNotificationEntry* entry) noexcept {
        if (entry && mEntries.Add(entry) >= 0) return;
        KrzNotificationEntry::Destroy(entry);
    };
    if (mKind == 0) {
        for (int i = 0; i < log->GetCategoryCount(); ++i) {
            const KrzNotificationEntry* category = log->GetCategoryAt(i);
            if (matches(category)) keep(KrzNotificationEntry::CreateCopy(*category, mWithoutDetails == 0));
        }
        return;
    }
    if (mKind != 1) return;
    // Gives one entry per occurrence, each with exactly one detail. For details "a" and "b" and
    // occurrences 0, 1 and -1, this makes three entries with "a", "b" and "", where kind 0 makes
    // one entry holding both. The without-details setting is not consulted here.
    for (int i = 0; i < log->GetOccurrenceCount(); ++i) {
        KrzNotificationEntry* category = nullptr;
        const int detailIndex = log->GetOccurrence(i, category);
        if (!category || !matches(category)) continue;
        const KrzString title = category->GetTitle();
        const KrzString description = category->GetDescription();
        KrzNotificationEntry* entry =
            KrzNotificationEntry::Create(category->GetLevel(), title.Text(), description.Text(), false);
        const KrzString* detail = category->GetDetail(detailIndex);
        if (entry && entry->AppendDetail(detail ? detail->Text() : "") < 0) {
            KrzNotificationEntry::Destroy(entry);
            entry = nullptr;
        }
        keep(entry);
    }
}

const KrzNotificationEntry* KrzNotificationView::GetEntry(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index] : nullptr;
}

const KrzNotificationEntry* KrzNotificationView::First() noexcept
{
    if (mEntries.GetCount() == 0) return nullptr;
    mCursor = 0;
    return mEntries[0];
}

// With two entries, First gives entry 0, Next entry 1, and another Next null with the cursor at 2.
// There it stays, so that Previous can step back to entry 1.
const KrzNotificationEntry* KrzNotificationView::Next() noexcept
{
    if (mCursor < 0 || mCursor >= mEntries.GetCount()) return nullptr;
    ++mCursor;
    return GetEntry(mCursor);
}

const KrzNotificationEntry* KrzNotificationView::Previous() noexcept
{
    if (mCursor < 0) return nullptr;
    // A cursor beyond the end is first brought to the count, so the step back lands on the last
    // entry. Stepping back from entry 0 leaves -1 and gives null.
    if (mCursor > mEntries.GetCount()) mCursor = mEntries.GetCount();
    --mCursor;
    return GetEntry(mCursor);
}

} // namespace krzsdk
