// The version 7 reader: opening, the file's options, and the read sequence over the top-level
// sections (each looked up by name, so their order in the file does not matter).
#include "formats/native7/KrzFormatReaderV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzPortableText.h"
#include "foundation/KrzProgress.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzManager.h"
#include "objects/KrzStatistics.h"
#include "objects/KrzTakeInfo.h"
#include "objects/KrzTextList.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneCycleCheck.h"
#include "scene/scene/KrzSceneObjects.h"

#include <cstring>

namespace krzsdk {

namespace {

// Settings path of the relaxed option, false when unset. ReadInto then skips the whole-file test
// of text files, cuts loops out of the node tree instead of refusing them, and does not fail the
// read for damage or an InvalidFile status.
constexpr const char* kRelaxedCheck = "Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck";

// The records of the current block named `name`, one after another; each is consumed, so the
// walk costs no search per record.
template <typename Visit>
void ForEachField(KrzFieldFile* file, const char* name, const Visit& visit)
{
    // The visit gets the running number of the record, from 0, while that record is current, and
    // returns false to end the walk. The record is released before the result is looked at, so the
    // last one visited is consumed too.
    for (std::int32_t i = 0; file->FindField(name); ++i) {
        const bool more = visit(i);
        file->ReleaseField();
        if (!more) break;
    }
}

// Whether a text file holds what every writer writes: a "Connections" section after the objects,
// and, in a scene's file, at least as many "Model" records in "Objects" as "Definitions" counts
// (every node is written; records of other types may be counted and left out by the writer's
// options). A text file cut short at a line between two sections opens as a smaller file; this
// tells it from a whole one.
bool TextFileIsWhole(KrzFieldFile* file, bool scene)
{
    // The read has already been through these sections, so the block is rewound before they are
    // looked up again, and once more at the end so that the next step starts from the top.
    file->RewindBlock();
    bool whole = file->CountFieldInstances("Connections") > 0;
    std::int64_t models = 0;
    // Without a "Definitions" section `models` stays 0 and the "Connections" test alone decides.
    if (whole && scene && file->FindField("Definitions") && file->EnterFieldBlock()) {
        const std::int32_t types = file->CountFieldInstances("ObjectType");
        for (std::int32_t i = 0; i < types; ++i) {
            if (!file->FindFieldInstance("ObjectType", i)) continue;
            const char* word = file->NextString();
            if (word == nullptr || KrzStrICmp(word, "Model") != 0) continue;
            if (file->EnterFieldBlock()) {
                // Counts of several "Model" entries add up: 3 and 4 ask for at least 7 "Model"
                // records in "Objects". An entry without a "Count" adds nothing.
                models += file->ReadIntField("Count", 0);
                file->LeaveFieldBlock();
            }
        }
        file->LeaveFieldBlock();
    }
    file->RewindBlock();
    if (whole && models > 0) {
        if (file->FindField("Objects") && file->EnterFieldBlock()) {
            whole = file->CountFieldInstances("Model") >= models;
            file->LeaveFieldBlock();
        } else {
            whole = false;
        }
    }
    file->RewindBlock();
    return whole;
}

// Breaks every loop of the node tree below the root by removing the child link that closes it;
// true when one was removed. Iterative: trees from files may be deep.
bool DropClosingLinks(KrzScene* scene)
{
    // A depth-first walk with its own stack; a child already on the current path closes a loop.
    // With root -> A -> B -> A, the walk stands at B when it meets A in state 1, so A is removed
    // from B and both nodes stay under the root.
    KrzNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    if (root == nullptr) return false;
    // 1 on the current path, 2 finished.
    KrzMap<KrzNode*, int> state;
    // `next` is the index of the child to look at when the walk comes back to this node.
    struct Frame {
        KrzNode* node;
        int next;
    };
    KrzArray<Frame> stack;
    bool dropped = false;
    state.Insert(root, 1);
    if (stack.Add(Frame{root, 0}) < 0) return false;
    while (stack.GetCount() > 0) {
        Frame& top = stack[stack.GetCount() - 1];
        if (top.next >= top.node->GetChildCount()) {
            // A finished node has left the path. Meeting it again later means a second way to it,
            // not a loop.
            if (auto* entry = state.Find(top.node)) entry->element.value = 2;
            stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        // The node is copied out and the index advanced before anything is added to the stack,
        // because adding may move the frames and leave `top` pointing at old storage.
        KrzNode* parent = top.node;
        KrzNode* child = parent->GetChild(top.next);
        ++top.next;
        if (child == nullptr) continue;
        auto* entry = state.Find(child);
        if (entry != nullptr && entry->element.value == 1) {
            parent->RemoveChild(child);
            // The children after the removed one move down a place, so the index steps back;
            // otherwise the next child would be passed over.
            --stack[stack.GetCount() - 1].next;
            dropped = true;
            continue;
        }
        // Finished before: its subtree has been searched and need not be walked a second time.
        if (entry != nullptr) continue;
        // When memory runs out the walk ends early and tells only what it removed so far; the
        // allocation check at the end of ReadInto is what fails the read.
        if (!state.Insert(child, 1).inserted) return dropped;
        if (stack.Add(Frame{child, 0}) < 0) return dropped;
    }
    return dropped;
}

// Every member of the scene is disconnected from it except the scene's own fixed members.
void DisconnectSceneMembers(KrzScene* scene)
{
    // Members are collected first and disconnected afterwards, since disconnecting while walking
    // would shift the indices of the sources still to be visited.
    const KrzProperty root = scene->GetRootProperty();
    const KrzObject* keep[3] = {scene->GetRootNode(), scene->GetGlobalSettings(), scene->GetAnimationEvaluator()};
    KrzArray<KrzObject*> members;
    const int count = root.GetSourceObjectCountAny();
    for (int i = 0; i < count; ++i) {
        KrzObject* member = root.GetSourceObjectAt(i);
        if (member == nullptr || member == keep[0] || member == keep[1] || member == keep[2]) continue;
        members.Add(member);
    }
    for (int i = 0; i < members.GetCount(); ++i) root.DisconnectSourceObject(members[i]);
    // The root node keeps no child that left the scene.
    if (KrzNode* rootNode = scene->GetRootNode()) {
        // Children go from the last to the first. A child that RemoveChild does not take out ends
        // the loop, which would otherwise never finish.
        while (rootNode->GetChildCount() > 0) {
            if (rootNode->RemoveChild(rootNode->GetChild(rootNode->GetChildCount() - 1)) == nullptr) break;
        }
    }
}

} // namespace

// --- Small tables ----------------------------------------------------------------------------------

bool KrzTemplateObjectMap::Add(const KrzClassInfo& classId, KrzObject* templateObject) noexcept
{
    // The first template of a class wins: a second one for the same class returns false and is not
    // stored. Clear destroys only what is stored, so a refused object remains the caller's to
    // destroy.
    if (classId.IsNull() || templateObject == nullptr) return false;
    const auto inserted = mMap.Insert(classId.GetRecord(), templateObject);
    return inserted.node != nullptr && inserted.inserted;
}

KrzObject* KrzTemplateObjectMap::Find(const KrzClassInfo& classId) const noexcept
{
    const auto* node = mMap.Find(classId.GetRecord());
    return node != nullptr ? node->element.value : nullptr;
}

void KrzTemplateObjectMap::Clear() noexcept
{
    // The map owns its templates. ReadInto clears it before each read and the implementation's
    // destructor clears it at the end, so no template outlives the read after the one that made
    // it.
    for (auto* node = mMap.GetFirst(); node != nullptr; node = mMap.GetNext(node)) {
        if (node->element.value != nullptr) node->element.value->Destroy();
    }
    mMap.Clear();
}

bool KrzObjectTypeCounts::Add(const char* typeWord, std::int32_t count) noexcept
{
    // Each entry owns its copy of the word; a null word is kept as an empty string. If the array
    // cannot grow, the copy is freed here because no entry would hold it.
    char* copy = KrzStrDup(typeWord != nullptr ? typeWord : "");
    if (copy == nullptr) return false;
    if (mEntries.Add(Entry{copy, count}) < 0) {
        KrzFree(copy);
        return false;
    }
    return true;
}

// The text belongs to the entry and is valid until Clear. An index out of range gives null here
// and 0 from GetObjectCount.
const char* KrzObjectTypeCounts::GetTypeWord(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index].typeWord : nullptr;
}

std::int32_t KrzObjectTypeCounts::GetObjectCount(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index].count : 0;
}

void KrzObjectTypeCounts::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) KrzFree(mEntries[i].typeWord);
    mEntries.Free();
}

// --- Header information ------------------------------------------------------------------------------

KrzReaderV7HeaderInfo::~KrzReaderV7HeaderInfo()
{
    SetSceneInfo(nullptr);
}

void KrzReaderV7HeaderInfo::Reset()
{
    KrzFileHeaderInfo::Reset();
    // OpenWith resets the record between its two attempts, so scene information from the failed
    // first attempt is destroyed and cannot pass for that of the second.
    SetSceneInfo(nullptr);
}

bool KrzReaderV7HeaderInfo::ReadExtra(KrzFieldFile* file)
{
    return ReadSceneInfo(file);
}

bool KrzReaderV7HeaderInfo::ReadSceneInfo(KrzFieldFile* file)
{
    // Scene information is optional: the result is true with or without it, so its absence does
    // not fail the header.
    if (file == nullptr || mImpl == nullptr || mImpl->reader == nullptr) return true;
    if (KrzDocumentInfo* info = mImpl->reader->ReadSceneInfo(*file)) SetSceneInfo(info);
    return true;
}

// Ownership goes to the caller. The member is cleared so that the destructor does not destroy the
// same object again.
KrzDocumentInfo* KrzReaderV7HeaderInfo::TakeSceneInfo() noexcept
{
    KrzDocumentInfo* info = mSceneInfo;
    mSceneInfo = nullptr;
    return info;
}

// Takes ownership of `info` and destroys the one held before. Passing the object already held is
// harmless, and null just drops it.
void KrzReaderV7HeaderInfo::SetSceneInfo(KrzDocumentInfo* info) noexcept
{
    if (mSceneInfo != nullptr && mSceneInfo != info) mSceneInfo->Destroy();
    mSceneInfo = info;
}

// --- Implementation state ------------------------------------------------------------------------------

KrzReaderV7Impl::KrzReaderV7Impl(KrzManager* manager_, KrzImporter* importer_, KrzFormatReaderV7* reader_,
                                 KrzStatus* status_) noexcept
    : manager(manager_), importer(importer_), reader(reader_), status(status_)
{
    // Without an importer there may be no settings; the option getters below then answer with the
    // default their caller gives.
    if (importer != nullptr) ioSettings = importer->GetIOSettings();
}

KrzGlobalSettings* KrzReaderV7Impl::TemporaryGlobalSettings() noexcept
{
    // Made on first use: a read into a scene never needs it, and making its properties cost a
    // reader of a small file a good part of its work.
    if (temporaryGlobalSettings == nullptr && manager != nullptr) {
        temporaryGlobalSettings = KrzGlobalSettings::Create(manager, "TempGlobalSettings");
        // Not one of the manager's listed objects: it belongs to the reader alone.
        if (temporaryGlobalSettings != nullptr) manager->UnregisterObject(temporaryGlobalSettings);
    }
    return temporaryGlobalSettings;
}

KrzReaderV7Impl::~KrzReaderV7Impl()
{
    // Everything destroyed here is owned by the reader. `pendingSceneInfo` is still set only when
    // no read handed it to a document, since ReadInto clears it at that point.
    propertyTemplates.Clear();
    if (temporaryGlobalSettings != nullptr) temporaryGlobalSettings->Destroy();
    if (pendingSceneInfo != nullptr) pendingSceneInfo->Destroy();
    if (sceneInfoCopy != nullptr) sceneInfoCopy->Destroy();
    for (int i = 0; i < takeInfo.GetCount(); ++i) detail::KrzIODelete(takeInfo[i]);
    takeInfo.Free();
    detail::KrzIODelete(file);
}

// Both directions are filled together, so that RemoveObject can start from the object and still
// find the id it was registered under.
void KrzReaderV7Impl::AddId(std::int64_t id, KrzObject* object) noexcept
{
    if (object == nullptr) return;
    mIdToObject.Insert(id, object);
    mObjectToId.Insert(object, id);
}

KrzObject* KrzReaderV7Impl::FindObject(std::int64_t id) const noexcept
{
    // Id 0 stands for the scene's root node, which has no record of its own to register it. When
    // the document is not a scene, 0 is looked up like other ids.
    if (id == 0 && scene != nullptr) return scene->GetRootNode();
    const auto* node = mIdToObject.Find(id);
    return node != nullptr ? node->element.value : nullptr;
}

bool KrzReaderV7Impl::FindId(const KrzObject* object, std::int64_t& id) const noexcept
{
    // The cast only matches the map's key type; the object is not changed. `id` keeps its old
    // value when the object is unknown.
    const auto* node = mObjectToId.Find(const_cast<KrzObject*>(object));
    if (node == nullptr) return false;
    id = node->element.value;
    return true;
}

void KrzReaderV7Impl::RemoveObject(KrzObject* object) noexcept
{
    auto* node = mObjectToId.Find(object);
    if (node == nullptr) return;
    const std::int64_t id = node->element.value;
    // Only the entry that names this object: a later object under the same id keeps nothing.
    auto* byId = mIdToObject.Find(id);
    if (byId != nullptr && byId->element.value == object) mIdToObject.RemoveNode(byId);
    mObjectToId.RemoveNode(node);
}

void KrzReaderV7Impl::ClearIds() noexcept
{
    mIdToObject.Clear();
    mObjectToId.Clear();
}

void KrzReaderV7Impl::ReportObjectProgress(const KrzObject* object) noexcept
{
    // At most one report per record, however many objects the record fills. ReadInto clears
    // `outsideObjects` only around the scene switcher and the objects section, so settings read
    // earlier do not report. The cancel answer is kept in `cancelled`, which ends the object
    // loops.
    if (progress == nullptr || outsideObjects || cancelled || recordReported) return;
    recordReported = true;
    progress->Update(1.0f, object != nullptr ? object->GetName() : "");
    cancelled = progress->IsCancelled();
}

bool KrzReaderV7Impl::GetBoolOption(const char* path, bool defaultValue) const noexcept
{
    return ioSettings != nullptr ? ioSettings->GetBoolProp(path, defaultValue) : defaultValue;
}

std::int32_t KrzReaderV7Impl::GetIntOption(const char* path, std::int32_t defaultValue) const noexcept
{
    return ioSettings != nullptr ? ioSettings->GetIntProp(path, defaultValue) : defaultValue;
}

KrzString KrzReaderV7Impl::GetStringOption(const char* path, const char* defaultValue) const noexcept
{
    return ioSettings != nullptr ? ioSettings->GetStringProp(path, KrzString(defaultValue)) : KrzString(defaultValue);
}

// --- Reader ----------------------------------------------------------------------------------------------

KrzFormatReaderV7::KrzFormatReaderV7(KrzManager* manager, KrzImporter* importer, int formatId,
                                     KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status),
      mImpl(detail::KrzIONew<KrzReaderV7Impl>(manager, importer, this, status))
{
    if (importer != nullptr) SetSettingsTree(importer->GetIOSettings());
}

KrzFormatReaderV7::~KrzFormatReaderV7()
{
    // CloseFile is called only with a file present, because without one it would put a "File not
    // opened" error in the status.
    if (mImpl != nullptr && mImpl->file != nullptr) CloseFile();
    detail::KrzIODelete(mImpl);
}

KrzImporter* KrzFormatReaderV7::GetImporter() const noexcept
{
    return mImpl != nullptr ? mImpl->importer : nullptr;
}

KrzFieldFile* KrzFormatReaderV7::GetFieldFile() const noexcept
{
    return mImpl != nullptr ? mImpl->file : nullptr;
}

bool KrzFormatReaderV7::QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision)
{
    // The version is that of the last successful open and CloseFile leaves it alone, so it can
    // still be asked for afterwards. False means that no version is known.
    const std::int32_t version = mImpl != nullptr ? mImpl->fileVersion : 0;
    KrzSplitMilliseconds(version, major, minor, revision);
    return version != 0;
}

// `wide` picks the record header size and is fixed when the field file is made. The caller must
// have checked `mImpl` and left no file in it, since the pointer is overwritten here.
bool KrzFormatReaderV7::MakeFieldFile(bool wide)
{
    KrzFieldFile* file = detail::KrzIONew<KrzFieldFile>(wide, GetStatus());
    if (file == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    file->SetStreamCacheSize(mImpl->GetIntOption("Import|AdvOptGrp|Cache|CacheSize", 8));
    file->SetVersion7Mode(true);
    mImpl->file = file;
    return true;
}

// The common path of OpenFile and OpenCallerStream. `open` may run twice, first with wide and then
// with 32-bit record headers, so it must be repeatable. `memory` is a mark taken by the caller, so
// shortages before this call count as well.
template <typename Open>
bool KrzFormatReaderV7::OpenWith(const Open& open, const KrzAllocationMark& memory)
{
    if (mImpl == nullptr) {
        // The implementation is the reader's one allocation at construction.
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    // True when no allocation failed since the mark. On the failure paths it is called for its
    // side effect: a shortage replaces whatever message the attempt left, as it may be the real
    // cause.
    const auto opened = [&]() {
        if (!KrzAllocationFailedSince(memory)) return true;
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    };
    mImpl->hasCameraResolution = false;
    if (mImpl->file == nullptr && !MakeFieldFile(true)) return false;
    // Lives for this call only; scene information still in it on return is destroyed with it.
    KrzReaderV7HeaderInfo info(mImpl);
    if (!open(*mImpl->file, info)) {
        // A message is a real refusal (the next file object would clear it); none means the file
        // carries 32-bit record headers (versions before 7500): one more try with those.
        if (GetStatus() != nullptr && GetStatus()->code != KrzStatusCode::Success) {
            opened();
            return false;
        }
        // The header size cannot be changed on an existing field file, so the second attempt needs
        // a new one.
        detail::KrzIODelete(mImpl->file);
        mImpl->file = nullptr;
        if (!MakeFieldFile(false)) return false;
        info.Reset();
        if (!open(*mImpl->file, info)) {
            opened();
            return false;
        }
    }
    if (!mImpl->file->HasFileHeader()) {
        // Neither magic nor header line (an empty file, text, a binary file cut inside its
        // magic): not a scene file, whatever the lenient open made of it.
        if (KrzAllocationFailedSince(memory)) {
            // A shortage can also keep the header from being read, so it is reported as such
            // before the file is called corrupted.
            CloseFile();
            return opened();
        }
        if (GetStatus() != nullptr)
            GetStatus()->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", mImpl->file->GetOpenedPath());
        // The close comes after the message, which takes the path from the file object that
        // CloseFile deletes.
        CloseFile();
        return false;
    }
    mImpl->fileVersion = mImpl->file->GetFileVersion();
    // The header's scene information replaces what the previous open left (destroyed with the
    // header record).
    KrzDocumentInfo* fresh = info.TakeSceneInfo();
    // `fresh` may be null when the header had no scene information; the older one is dropped all
    // the same, so it cannot end up in a document read from this file.
    info.SetSceneInfo(mImpl->pendingSceneInfo);
    mImpl->pendingSceneInfo = fresh;
    const KrzCameraResolution& camera = info.cameraResolution;
    // All three values must be there: a width of 1920 with a height of 0, or a size without a
    // camera name, leaves `hasCameraResolution` false as set at the start.
    if (camera.width != 0.0 && camera.height != 0.0 && !camera.cameraName.IsEmpty()) {
        mImpl->hasCameraResolution = true;
        mImpl->cameraName = camera.cameraName;
        mImpl->resolutionMode = camera.resolutionMode;
        mImpl->cameraWidth = camera.width;
        mImpl->cameraHeight = camera.height;
        SetCameraResolution(camera.cameraName.Text(), camera.resolutionMode.Text(), camera.width, camera.height);
    }
    ReadOpenExtras();
    if (KrzImporter* importer = mImpl->importer) {
        // Only the base part is assigned. The scene information stays out of the importer's
        // header, so it keeps one owner.
        if (KrzFileHeaderInfo* target = importer->GetHeaderInfo()) {
            *target = static_cast<const KrzFileHeaderInfo&>(info);
        }
    }
    return opened();
}

void KrzFormatReaderV7::ReadOpenExtras()
{
    KrzFieldFile* file = mImpl->file;
    KrzGlobalSettings* settings = mImpl->readGlobalSettingsAtOpen ? mImpl->TemporaryGlobalSettings() : nullptr;
    if (settings != nullptr && file->ReadFirstSection()) {
        // The settings are looked up at the top level first. The other branch depends on the
        // hundreds digit of the version: 7000 % 1000 / 100 is 0 and takes it, 7500 % 1000 / 100 is
        // 5 and does not.
        if (file->FindField("GlobalSettings")) {
            ReadGlobalSettings(settings);
        } else if (mImpl->fileVersion % 1000 / 100 == 0 && file->FindField("Objects") && file->EnterFieldBlock()) {
            ReadGlobalSettings(settings);
            file->LeaveFieldBlock();
        }
        file->RewindBlock();
        file->EndSection();
    }
    if (mImpl->readObjectCountsAtOpen) {
        // Counts of a file opened earlier must not mix with those of this one.
        mImpl->objectCounts.Clear();
        if (file->ReadFirstSection()) {
            ReadObjectCounts();
            file->RewindBlock();
            file->EndSection();
        }
    }
}

bool KrzFormatReaderV7::OpenKrzFile(KrzFile* file)
{
    // The base opens a file on disk by its name and a memory file through a private copy; both
    // end in OpenFile.
    return KrzFormatReader::OpenKrzFile(file);
}

bool KrzFormatReaderV7::OpenByNameWithFlags(const char* name, std::int32_t flags)
{
    if (mImpl == nullptr) return false;
    // Bit 0x1 asks for the global settings and bit 0x2 for the object counts; 3 asks for both. The
    // choices are stored, so they also hold for later opens that do not pass flags.
    mImpl->readGlobalSettingsAtOpen = (flags & 0x1) != 0;
    mImpl->readObjectCountsAtOpen = (flags & 0x2) != 0;
    return OpenFile(name);
}

bool KrzFormatReaderV7::OpenCallerStream(KrzStream* stream, void* userData)
{
    if (stream == nullptr) return false;
    // The lambda keeps references to this call's parameters, which is fine because OpenWith runs
    // it before returning. A second attempt uses the same stream with a new field file.
    return OpenWith([&](KrzFieldFile& fieldFile, KrzFileHeaderInfo& info) {
        return fieldFile.OpenStream(stream, userData, this, false, false, &info);
    }, KrzMarkAllocationFailures());
}

bool KrzFormatReaderV7::OpenFile(const char* name)
{
    // The mark comes before the path is built, so memory running short there makes the open fail
    // rather than open a wrong name.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const KrzString path = KrzPathBind(KrzGetCurrentDirectory().Text(), name != nullptr ? name : "", true);
    return OpenWith([&](KrzFieldFile& fieldFile, KrzFileHeaderInfo& info) {
        return fieldFile.OpenFile(path.Text(), this, false, false, &info);
    }, memory);
}

bool KrzFormatReaderV7::CloseFile()
{
    if (mImpl == nullptr || mImpl->file == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    // The file object is deleted whether or not the close succeeds; the result only tells the
    // caller how it went.
    const bool closed = mImpl->file->CloseWithEmbeddedData(nullptr, nullptr);
    detail::KrzIODelete(mImpl->file);
    mImpl->file = nullptr;
    return closed;
}

bool KrzFormatReaderV7::IsOpen()
{
    return mImpl != nullptr && mImpl->file != nullptr;
}

bool KrzFormatReaderV7::GetOptions(bool parse)
{
    return ReadFileOptions(nullptr, parse, GetStatus());
}

bool KrzFormatReaderV7::ReadFileOptions(KrzFieldFile* given, bool parse, KrzStatus* status)
{
    if (mImpl == nullptr) return false;
    KrzFieldFile* file = given != nullptr ? given : mImpl->file;
    if (file == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    // QueryDocumentInfo answers from this copy, because ReadInto gives the pending one away to the
    // document. A new copy replaces the previous one.
    if (mImpl->pendingSceneInfo != nullptr && mImpl->manager != nullptr) {
        KrzDocumentInfo* copy = KrzDocumentInfo::Create(mImpl->manager, "");
        if (copy != nullptr) {
            mImpl->manager->UnregisterObject(copy);
            copy->Copy(*mImpl->pendingSceneInfo);
            copy->SetSceneThumbnail(mImpl->pendingSceneInfo->GetSceneThumbnail());
            if (mImpl->sceneInfoCopy != nullptr) mImpl->sceneInfoCopy->Destroy();
            mImpl->sceneInfoCopy = copy;
        }
    }
    // Without `parse` only the scene information is made available and the sections are not
    // touched.
    if (!parse) return true;
    bool ended = false;
    // A section opened here is ended here. One that was already open is only rewound and left open
    // for whoever opened it.
    if (file->GetSectionIndex() < 0) {
        if (!file->ReadFirstSection()) return false;
        ended = true;
    }
    file->RewindBlock();
    if (KrzIOSettings* settings = mImpl->ioSettings) {
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Password_Enable", file->IsNodeIdPending());
        // The count is taken before the walk below, which consumes the "Model" records.
        settings->SetIntProp("Import|AdvOptGrp|FileFormat|Krz|Model_Count", file->CountFieldInstances("Model"));
        bool isTemplate = false;
        ForEachField(file, "Model", [&](std::int32_t) {
            // The id comes before the name and has to be read past. Only the text after the last
            // colon is compared: "Model::~krzexport~" gives "~krzexport~" and marks the file as a
            // template.
            file->NextInt64();
            const char* name = file->NextString();
            const char* colon = name != nullptr ? std::strrchr(name, ':') : nullptr;
            const char* tail = colon != nullptr ? colon + 1 : name;
            if (tail != nullptr && std::strcmp(tail, "~krzexport~") == 0) isTemplate = true;
            return !isTemplate;
        });
        if (isTemplate) settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Template", true);
        settings->SetIntProp("Import|AdvOptGrp|FileFormat|Krz|Device_Count", file->CountFieldInstances("Device"));
    }
    file->RewindBlock();
    ReadTakeInformation(*file);
    file->RewindBlock();
    if (ended) file->EndSection();
    return true;
}

bool KrzFormatReaderV7::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    const bool isScene = document->IsA(KrzScene::ClassId);
    // The two notices form a pair: plugins get the end notice after a failed read too.
    if (isScene) NotifyPluginsReadBegin(document);
    const bool result = ReadInto(document, nullptr, GetStatus());
    if (isScene) NotifyPluginsReadEnd(document);
    return result;
}

bool KrzFormatReaderV7::ReadInto(KrzDocument* document, KrzFieldFile* given, KrzStatus* status)
{
    if (document == nullptr || mImpl == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    KrzReaderV7Impl& impl = *mImpl;
    // Memory that ran short anywhere in the read leaves objects, fields or links out: the read
    // then fails, whichever step carried on without them.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // Null for a document that is not a scene; the scene-only steps below test this pointer.
    impl.scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    impl.document = document;
    // Ids and templates are valid for one read only. Ids left from another file would link its
    // objects into this document.
    impl.propertyTemplates.Clear();
    impl.ClearIds();
    impl.cancelled = false;
    impl.runtimeClassCount = 0;

    KrzFieldFile* own = impl.file;
    KrzFieldFile* file = given != nullptr ? given : own;
    bool ok = file != nullptr;
    if (!ok && status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
    // The section methods work on `impl.file`, so a given file stands in for the reader's own
    // until the end. No step in between may return early: they pass `ok` along, so that the file,
    // scene and document pointers are put back on failure too.
    impl.file = file;
    const bool relaxed = impl.GetBoolOption(kRelaxedCheck, false);

    if (ok) {
        bool checkPassword = false;
        if (file->GetSectionIndex() < 0) {
            if (!file->ReadFirstSection()) {
                if (status != nullptr)
                    status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
                ok = false;
            }
            checkPassword = ok && given == nullptr;
        } else if (given == nullptr) {
            file->RewindBlock();
            checkPassword = true;
        }
        // Only the reader's own file is checked for a password; for a given file `checkPassword`
        // stays false.
        if (ok && checkPassword && file->IsNodeIdPending()) {
            const KrzString password = impl.GetStringOption("Import|AdvOptGrp|FileFormat|Krz|Password", "");
            if (!file->CheckNodeId(password.Text())) {
                if (status != nullptr) status->SetCode(KrzStatusCode::InvalidPassword, "Wrong password");
                ok = false;
            }
        }
    }
    if (ok && impl.scene != nullptr) {
        // The scene is emptied only once the section is open and the password accepted, so a wrong
        // password leaves its members in place.
        DisconnectSceneMembers(impl.scene);
        impl.modelNames.Clear();
    }
    if (ok && impl.pendingSceneInfo != nullptr) {
        // The document takes over the object, and clearing the pointer keeps the reader from
        // destroying it.
        document->SetDocumentInfo(impl.pendingSceneInfo);
        impl.pendingSceneInfo = nullptr;
    }
    if (ok && impl.scene != nullptr && file->FindField("GlobalSettings")) ReadGlobalSettings(impl.scene->GetGlobalSettings());
    if (ok) ok = ReadDocumentsSection(document);
    KrzExternalReferenceTable references;
    if (ok) {
        // References are resolved before the objects are read, because a "ReferenceTo" record
        // looks up its resolved object in this table.
        ok = ReadReferences(document, references);
        if (ok) ok = ResolveReferences(document, references);
    }
    KrzTextList typeWords;
    if (ok) ok = ReadDefinitions(typeWords);
    impl.outsideObjects = false;
    if (ok) {
        if (impl.scene != nullptr) ReadSceneSwitcher(impl.scene);
        file->RewindBlock();
        ok = ReadObjectsSection(document, typeWords, &references);
    }
    impl.outsideObjects = true;
    // The test needs the reader's own file in text form; given files, binary files and relaxed
    // reads are not tested.
    if (ok && !relaxed && given == nullptr && !file->UsesBinaryEncoding() &&
        !TextFileIsWhole(file, impl.scene != nullptr)) {
        if (status != nullptr) status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
        ok = false;
    }
    if (ok) {
        ok = ReadConnections(document);
        if (ok && impl.GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Animation", true) && impl.takeInfo.GetCount() > 0)
            ok = ReadTakes(document);
        // A curve node of one property knows whether it animates a translation, rotation or scaling.
        if (impl.scene != nullptr) {
            // This runs after the connections because it counts the properties each node drives. A
            // node with none or with several has no single kind and is left as it is.
            const int nodes = impl.scene->GetSrcObjectCount(KrzAnimCurveNode::ClassId);
            for (int i = 0; i < nodes; ++i) {
                auto* node = static_cast<KrzAnimCurveNode*>(impl.scene->GetSrcObject(KrzAnimCurveNode::ClassId, i));
                const KrzProperty root = node->GetRootProperty();
                if (root.GetDestinationPropertyCount() == 1) node->SetTransformKind(root.GetDestinationProperty(0));
            }
        }
    }
    if (ok) ok = ReadEmbedding(document);
    if (ok && impl.scene != nullptr) {
        if (relaxed) {
            // A loop still reads, without the link that closes it.
            if (DropClosingLinks(impl.scene) && status != nullptr)
                status->SetCode(KrzStatusCode::InvalidParameter, "Cycle(s) detected in the scene graph");
        } else {
            KrzSceneCycleCheck check(impl.scene, status);
            if (check.HasCycle()) ok = false;
        }
    }
    // Comes after the loop handling, so post-processing does not start on a tree that was refused
    // for a cycle.
    if (ok && impl.scene != nullptr) ok = PostProcessScene(impl.scene);
    if (ok) {
        const KrzString folder = impl.GetStringOption("Import|IncludeGrp|EmbedTexture|ExtractFolder", "");
        const char* media = file->GetEmbeddedMediaFolder(false, folder.IsEmpty() ? nullptr : folder.Text());
        if (media != nullptr && media[0] != '\0') {
            KrzDocumentInfo* info = document->GetDocumentInfo();
            // The media folder is stored in the document information, so one is made when the file
            // brought none.
            if (info == nullptr && impl.manager != nullptr) {
                info = KrzDocumentInfo::Create(impl.manager, "");
                if (info != nullptr) {
                    impl.manager->UnregisterObject(info);
                    document->SetDocumentInfo(info);
                }
            }
            if (info != nullptr) info->EmbeddedUrl.SetString(KrzString(media));
        }
        StripDocumentPrefixes(document);
    }
    // Done on success and failure alike; a given file must not stay behind as the reader's own,
    // since the destructor deletes `impl.file`.
    impl.file = own;
    impl.scene = nullptr;
    impl.document = nullptr;
    // Some steps carry on after putting InvalidFile in the status; unless relaxed, the read fails
    // for it here.
    if (!relaxed && status != nullptr && status->code == KrzStatusCode::InvalidFile) ok = false;
    // Damage found anywhere on the way fails the read, also where a later step put another
    // message (a dependant of a rejected array reporting its index) in the status.
    if (!relaxed && file != nullptr && file->FoundDamage()) {
        ok = false;
        if (status != nullptr && status->code != KrzStatusCode::InvalidFile)
            status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
    }
    // The later check wins the status: cancelling replaces a corruption message, and a memory
    // shortage replaces both.
    if (impl.cancelled) {
        ok = false;
        if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Read cancelled");
    }
    if (KrzAllocationFailedSince(memory)) {
        ok = false;
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
    }
    return ok;
}

void KrzFormatReaderV7::ReadExtensionParameterObject(KrzObject* parameters)
{
    // Enters no block itself, unlike ReadGlobalSettings: the caller must already be inside the
    // record's block.
    if (mImpl == nullptr || parameters == nullptr) return;
    mImpl->ReportObjectProgress(parameters);
    ReadObjectProperties(parameters);
}

bool KrzFormatReaderV7::QueryAxisAndUnit(KrzAxisConvention& axis, KrzSceneUnit& unit)
{
    // The values come from the file only if it was opened with flag 0x1; otherwise they are those
    // of a newly made settings object.
    KrzGlobalSettings* settings = mImpl != nullptr ? mImpl->TemporaryGlobalSettings() : nullptr;
    if (settings == nullptr) return false;
    axis = settings->GetAxisConvention();
    unit = settings->GetSceneUnit();
    return true;
}

bool KrzFormatReaderV7::QueryObjectCounts(KrzStatistics& statistics)
{
    statistics.Reset();
    // False unless the file was opened with flag 0x2 and its counts were read; the statistics are
    // empty then.
    if (mImpl == nullptr || mImpl->objectCounts.GetCount() == 0) return false;
    for (int i = 0; i < mImpl->objectCounts.GetCount(); ++i)
        statistics.AddItem(mImpl->objectCounts.GetTypeWord(i), mImpl->objectCounts.GetObjectCount(i));
    return true;
}

bool KrzFormatReaderV7::QueryTimeMode(std::int32_t& timeMode)
{
    KrzGlobalSettings* settings = mImpl != nullptr ? mImpl->TemporaryGlobalSettings() : nullptr;
    if (settings == nullptr) return false;
    timeMode = static_cast<std::int32_t>(settings->GetTimeMode());
    // `timeMode` is written in either case, but mode 0 is reported as no answer.
    return timeMode != 0;
}

KrzDocumentInfo* KrzFormatReaderV7::QueryDocumentInfo()
{
    // The reader keeps ownership. The object is replaced by the next ReadFileOptions that makes a
    // copy, so the pointer should not be kept across it.
    return mImpl != nullptr ? mImpl->sceneInfoCopy : nullptr;
}

KrzArray<KrzTakeInfo*>* KrzFormatReaderV7::QueryTakeList()
{
    // This is the reader's own list, whose entries are deleted with the reader.
    return mImpl != nullptr ? &mImpl->takeInfo : nullptr;
}

void KrzFormatReaderV7::AttachProgress(KrzProgress* progress)
{
    // The reader does not own the progress object; it must stay alive for as long as reads may
    // report to it.
    if (mImpl != nullptr) mImpl->progress = progress;
}

void KrzFormatReaderV7::SetMediaFolder(const char* folder)
{
    // The folder is handed to the open file object, so this has an effect only between open and
    // close and must be repeated for the next file.
    if (mImpl != nullptr && mImpl->file != nullptr) mImpl->file->SetEmbeddedMediaFolder(folder);
}

// --- Sections ----------------------------------------------------------------------------------------------

bool KrzFormatReaderV7::ReadGlobalSettings(KrzGlobalSettings* settings)
{
    // The caller found the record; its block holds "Version" and the property block.
    KrzFieldFile* file = mImpl->file;
    // A record without a block leaves the settings as they are and is not an error.
    if (settings == nullptr || !file->EnterFieldBlock()) return true;
    file->ReadIntField("Version", 1000);
    mImpl->ReportObjectProgress(settings);
    ReadObjectProperties(settings);
    file->LeaveFieldBlock();
    return true;
}

bool KrzFormatReaderV7::ReadObjectsSection(KrzDocument* document, KrzTextList& typeWords,
                                           KrzExternalReferenceTable* references)
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    // A file without an "Objects" section is accepted here as a document without objects.
    if (!file->FindField("Objects") || !file->EnterFieldBlock()) return !impl.cancelled;

    // Read order: attributes before the models that use them, shading before its users; the
    // kinds that refer to everything else last.
    static const char* const kFront[] = {"Video", "Texture", "ProceduralTexture", "Material", "Model", "NodeAttribute"};
    static const char* const kBack[] = {"Constraint", "TimelineX", "TimelineXTrack", "Clip", "Folder"};
    auto indexOf = [&](const char* word) {
        for (int i = 0; i < typeWords.GetCount(); ++i)
            if (std::strcmp(typeWords.GetTextAt(i), word) == 0) return i;
        return -1;
    };
    // Records whose type word the definitions miss (a damaged or short "Definitions") are read
    // too: the definitions order the read, they do not choose what is read. Names match as the
    // block's look-up does, whatever their case.
    for (std::int32_t i = 0; i < file->GetFieldCount(); ++i) {
        const char* word = file->GetFieldName(i);
        if (word == nullptr || *word == '\0') continue;
        bool listed = false;
        for (int k = 0; k < typeWords.GetCount() && !listed; ++k) listed = KrzStrICmp(typeWords.GetTextAt(k), word) == 0;
        if (!listed) typeWords.Add(word);
    }
    // Each word is moved to index 0, so the final order is the reverse of the list, with
    // "NodeAttribute" first and "Video" last of these. [Model, Material, NodeAttribute] becomes
    // [Material, Model, NodeAttribute], then [Model, Material, NodeAttribute], then
    // [NodeAttribute, Model, Material]. An index of 0 is already in front, -1 is absent.
    for (const char* word : kFront) {
        const int at = indexOf(word);
        if (at <= 0) continue;
        typeWords.RemoveAt(at);
        typeWords.InsertAt(0, word, nullptr);
    }
    // Appending keeps the order of the list, so "Folder" ends last: [Folder, Model, Constraint]
    // becomes [Model, Constraint, Folder]. Words in neither list stay between the two groups.
    for (const char* word : kBack) {
        const int at = indexOf(word);
        if (at < 0) continue;
        typeWords.RemoveAt(at);
        typeWords.Add(word);
    }

    bool stop = false;
    for (int t = 0; t < typeWords.GetCount() && !impl.cancelled && !stop; ++t) {
        const KrzString typeWord(typeWords.GetTextAt(t));
        ForEachField(file, typeWord.Text(), [&](std::int32_t) {
            // The values are read by position, so the order of these calls must follow the record:
            // id, name, subtype, then optional words such as "ReferenceTo" with a name, and after
            // it "Doc" with an id.
            const std::int64_t id = file->NextInt64();
            const KrzString qualified(file->NextString());
            const KrzString name = KrzObject::StripNameSpaceText(qualified.Text());
            const KrzString subtype(file->NextString());
            KrzString word(file->NextString());
            KrzObject* referenced = nullptr;
            if (word == "ReferenceTo") {
                const KrzString referenceName(file->NextString());
                if (const KrzExternalReference* entry =
                        references != nullptr ? references->Find(referenceName.Text()) : nullptr) {
                    // Objects of other documents come from the resolution, those of this file by id.
                    referenced = entry->resolvedObject != nullptr
                                     ? entry->resolvedObject
                                     : (entry->objectId >= 0 ? impl.FindObject(entry->objectId) : nullptr);
                }
                // The word after the reference name takes the place of "ReferenceTo", so one
                // record can carry both a reference and a "Doc" holder.
                word = KrzString(file->NextString());
            }
            KrzDocument* target = document;
            if (word == "Doc") {
                KrzObject* holder = impl.FindObject(file->NextInt64());
                // The holder must have been read already. If the id leads to nothing or to an
                // object that is not a document, the object goes into the document being read.
                if (holder != nullptr && holder->IsA(KrzDocument::ClassId)) target = static_cast<KrzDocument*>(holder);
            }
            // A record without a block is passed over, unless the status says InvalidFile, which
            // stops the whole section. The result can still be true then; ReadInto fails the read
            // from the status unless relaxed.
            if (file->EnterFieldBlock()) {
                impl.BeginRecordProgress();
                ReadObject(target, typeWord.Text(), subtype.Text(), name.Text(), id, referenced, references);
                // Asked again after the object, as a record may be read without reporting any
                // progress.
                if (impl.progress != nullptr && impl.progress->IsCancelled()) impl.cancelled = true;
                file->LeaveFieldBlock();
            } else if (impl.status != nullptr && impl.status->code == KrzStatusCode::InvalidFile) {
                stop = true;
            }
            return !impl.cancelled && !stop;
        });
    }
    file->LeaveFieldBlock();
    return !impl.cancelled;
}

} // namespace krzsdk
