// The version 6 reader: opening, the option pass and the read sequence over the sections of the
// first section, in their fixed order.
#include "formats/native6/KrzFormatReaderV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzProgress.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzManager.h"
#include "objects/KrzStatistics.h"
#include "objects/KrzTakeInfo.h"
#include "objects/KrzTextList.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneCycleCheck.h"
#include "scene/scene/KrzSceneObjects.h"

namespace krzsdk {

namespace {

// When this option is true, Read leaves out four checks: the "Connections" test on text files, the
// cycle check, the test for an InvalidFile status and the damage test.
constexpr const char* kRelaxedCheck = "Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck";

// A file given for one call takes the place of the reader's own and gives it back afterwards.
class FileSwap {
public:
    // The reader's file is remembered even when nothing is given, so the destructor can restore it
    // without a condition.
    FileSwap(KrzV6ReaderImpl& impl, KrzFieldFile* given) noexcept : mImpl(impl), mOwn(impl.file)
    {
        if (given != nullptr) impl.file = given;
    }
    // Restores on each way out of the scope. The given file is neither closed nor deleted and
    // stays with the caller. The reader's own file must not be deleted while a swap is active, or
    // a dangling pointer would be put back.
    ~FileSwap() { mImpl.file = mOwn; }
    FileSwap(const FileSwap&) = delete;
    FileSwap& operator=(const FileSwap&) = delete;

private:
    KrzV6ReaderImpl& mImpl;
    KrzFieldFile* mOwn;
};

} // namespace

// The allocation may leave mImpl null, and a constructor has no result to report it with. OpenWith
// reports it as InsufficientMemory, and the queries answer with null, false or zeros.
KrzFormatReaderV6::KrzFormatReaderV6(KrzManager* manager, KrzImporter* importer, int formatId,
                                     KrzStatus* status) noexcept
    : KrzFormatReader(manager, formatId, status), mImpl(detail::KrzIONew<KrzV6ReaderImpl>(importer))
{
    if (importer != nullptr) SetSettingsTree(importer->GetIOSettings());
}

KrzFormatReaderV6::~KrzFormatReaderV6()
{
    if (mImpl == nullptr) return;
    detail::KrzIODelete(mImpl->objectCounts);
    // Tested first because CloseFile on a closed reader would set "File not opened". It works
    // through mImpl, which is therefore deleted last.
    if (mImpl->file != nullptr) CloseFile();
    if (mImpl->sceneInfo != nullptr) mImpl->sceneInfo->Destroy();
    // The list holds bare pointers the reader owns, so the takes are deleted one by one before the
    // array is given back.
    for (int i = 0; i < mImpl->takeList.GetCount(); ++i) detail::KrzIODelete(mImpl->takeList[i]);
    mImpl->takeList.Free();
    mImpl->templateMap.Clear();
    detail::KrzIODelete(mImpl);
}

KrzImporter* KrzFormatReaderV6::GetImporter() const noexcept
{
    return mImpl != nullptr ? mImpl->importer : nullptr;
}

// While Read or ReadOptions works on a given file, this returns that file and not the reader's
// own.
KrzFieldFile* KrzFormatReaderV6::GetFieldFile() const noexcept
{
    return mImpl != nullptr ? mImpl->file : nullptr;
}

bool KrzFormatReaderV6::GetBoolOption(const char* path, bool defaultValue)
{
    KrzIOSettings* settings = GetSettingsTree();
    return settings != nullptr ? settings->GetBoolProp(path, defaultValue) : defaultValue;
}

std::int32_t KrzFormatReaderV6::GetIntOption(const char* path, std::int32_t defaultValue)
{
    KrzIOSettings* settings = GetSettingsTree();
    return settings != nullptr ? settings->GetIntProp(path, defaultValue) : defaultValue;
}

KrzString KrzFormatReaderV6::GetStringOption(const char* path, const char* defaultValue)
{
    KrzIOSettings* settings = GetSettingsTree();
    return settings != nullptr ? settings->GetStringProp(path, KrzString(defaultValue)) : KrzString(defaultValue);
}

// Splits the decimal version: 6105 gives major 6, minor 105 / 100 = 1 and revision 5. CloseFile
// does not reset the number, so it still describes the last opened file.
bool KrzFormatReaderV6::QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision)
{
    const std::int32_t version = mImpl != nullptr ? mImpl->fileVersion : 0;
    major = version / 1000;
    minor = version % 1000 / 100;
    revision = version % 100;
    return version != 0;
}

// --- Opening ----------------------------------------------------------------------------------------

bool KrzFormatReaderV6::MakeFieldFile(bool wide)
{
    // The new file simply replaces the pointer in mImpl, so the caller must have deleted the old
    // one and set it to null.
    KrzFieldFile* file = detail::KrzIONew<KrzFieldFile>(wide, GetStatus());
    if (file == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    file->SetStreamCacheSize(GetIntOption("Import|AdvOptGrp|Cache|CacheSize", 8));
    // Any native file opens far enough to tell its version; the records are read as version 6.
    file->SetVersion7Mode(true);
    mImpl->file = file;
    return true;
}

// Runs `open` once or twice, the second time on a new field file of the other header width, then
// checks the result and fills in what the header tells. `open` must therefore be repeatable and
// must not keep the header information, which may be the local object here.
template <typename Open>
bool KrzFormatReaderV6::OpenWith(const Open& open)
{
    if (mImpl == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzFileHeaderInfo local;
    KrzFileHeaderInfo* info = mImpl->importer != nullptr && mImpl->importer->GetHeaderInfo() != nullptr
                                  ? mImpl->importer->GetHeaderInfo()
                                  : &local;
    // 64-bit record headers first, as the version 7 reader does: each width reads only the files
    // it fits, and those of the newest versions, most of what is read, then take one open. The
    // header information is left as the 32-bit-first order left it: a wide file read into a
    // cleared one, a narrow file into the one given.
    if (mImpl->file == nullptr && !MakeFieldFile(true)) return false;
    // Copied before the first attempt, because an open that fails may already have changed the
    // information.
    const KrzFileHeaderInfo given = *info;
    // Width 1 stands for 64-bit headers and 0 for 32-bit ones. It is asked for rather than
    // assumed, since a field file that was already there may have either width.
    if (mImpl->file->GetHeaderWidth() == 1) info->Reset();
    bool opened = open(*mImpl->file, *info);
    // An error code in the status means the file was recognised but is bad, so no second attempt
    // is made. Without a status object the two cases cannot be told apart, and each failure is
    // retried.
    if (!opened && (GetStatus() == nullptr || GetStatus()->code == KrzStatusCode::Success)) {
        // Refused without a message: the file carries the other record-header width.
        const bool wide = mImpl->file->GetHeaderWidth() == 0;
        // The width is fixed when a field file is made, so changing it takes a new object. If the
        // first attempt was 64-bit, GetHeaderWidth() is 1, wide becomes false and the second
        // attempt uses 32-bit headers.
        detail::KrzIODelete(mImpl->file);
        mImpl->file = nullptr;
        if (!MakeFieldFile(wide)) return false;
        *info = given;
        if (wide) info->Reset();
        opened = open(*mImpl->file, *info);
    }
    if (KrzAllocationFailedSince(memory)) {
        // Whatever the open answered, it may have read less than the file holds.
        if (opened) CloseFile();
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    if (!opened) return false;
    if (!mImpl->file->HasFileHeader()) {
        // Neither magic nor header line: not a scene file, whatever the lenient open made of it.
        if (GetStatus() != nullptr)
            GetStatus()->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", mImpl->file->GetOpenedPath());
        // Comes after the message, because the close deletes the field file whose path the message
        // quotes.
        CloseFile();
        return false;
    }
    // The first section's own version wins; the file's version is used only when the section gives
    // 0.
    mImpl->fileVersion = mImpl->file->GetSectionVersion(0) != 0 ? mImpl->file->GetSectionVersion(0)
                                                                  : mImpl->file->GetFileVersion();
    // Taken over only when it is complete, with both sizes nonzero and a camera name; otherwise
    // the reader's resolution is left untouched.
    const KrzCameraResolution& camera = info->cameraResolution;
    if (camera.width != 0.0 && camera.height != 0.0 && !camera.cameraName.IsEmpty())
        SetCameraResolution(camera.cameraName.Text(), camera.resolutionMode.Text(), camera.width, camera.height);
    // Both passes need an open file and are off unless OpenByNameWithFlags asked for them.
    if (mImpl->globalSettingsAtOpen) ReadGlobalSettingsAtOpen();
    if (mImpl->objectCountsAtOpen) ReadObjectCountsAtOpen();
    if (KrzAllocationFailedSince(memory)) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    return true;
}

bool KrzFormatReaderV6::OpenFile(const char* name)
{
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const KrzString path = KrzPathBind(KrzGetCurrentDirectory().Text(), name != nullptr ? name : "", true);
    // A path bound with a piece missing would name another file.
    if (KrzAllocationFailedSince(memory)) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    // The lambda may run twice, once for each header width. It refers to the local path, which
    // outlives both runs because OpenWith calls it before returning.
    return OpenWith([&](KrzFieldFile& file, KrzFileHeaderInfo& info) {
        return file.OpenProject(path.Text(), this, false, false, &info);
    });
}

bool KrzFormatReaderV6::OpenKrzFile(KrzFile* file)
{
    // The base opens a file on disk by its name and a memory file through a private copy; both
    // end in OpenFile.
    return KrzFormatReader::OpenKrzFile(file);
}

bool KrzFormatReaderV6::OpenCallerStream(KrzStream* stream, void* userData)
{
    // Refused without setting a status, before a field file is made.
    if (stream == nullptr) return false;
    return OpenWith([&](KrzFieldFile& file, KrzFileHeaderInfo& info) {
        return file.OpenStream(stream, userData, this, false, false, &info);
    });
}

bool KrzFormatReaderV6::OpenByNameWithFlags(const char* name, std::int32_t flags)
{
    if (mImpl == nullptr) return false;
    // Both choices stay in mImpl, so a later plain OpenFile or OpenCallerStream follows them too,
    // until another call with flags changes them.
    mImpl->globalSettingsAtOpen = (flags & ReadGlobalSettingsOnOpen) != 0;
    mImpl->objectCountsAtOpen = (flags & ReadStatisticsOnOpen) != 0;
    return OpenFile(name);
}

// Drops only the field file. The version, take list, scene information and object counts stay, so
// they can still be queried after the close.
bool KrzFormatReaderV6::CloseFile()
{
    if (mImpl == nullptr || mImpl->file == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    const bool closed = mImpl->file->CloseWithEmbeddedData(nullptr, nullptr);
    detail::KrzIODelete(mImpl->file);
    mImpl->file = nullptr;
    return closed;
}

bool KrzFormatReaderV6::IsOpen()
{
    return mImpl != nullptr && mImpl->file != nullptr;
}

// Parses the settings into a temporary object, keeps the axis convention, unit and time mode from
// it, and destroys it. The document itself is not touched, as none has been passed in at this
// point.
void KrzFormatReaderV6::ReadGlobalSettingsAtOpen()
{
    KrzFieldFile* file = mImpl->file;
    if (file == nullptr || !file->ReadFirstSection()) return;
    if (file->FindField("Objects")) {
        if (file->EnterFieldBlock()) {
            KrzGlobalSettings* settings = GetManager() != nullptr ? KrzGlobalSettings::Create(GetManager(), "TempGlobalSettings") : nullptr;
            if (settings != nullptr && file->FindField("GlobalSettings")) {
                if (file->EnterFieldBlock()) {
                    ReadGlobalSettings(settings);
                    mImpl->axis = settings->GetAxisConvention();
                    mImpl->systemUnit = settings->GetSceneUnit();
                    mImpl->timeMode = static_cast<std::int32_t>(settings->GetTimeMode());
                    file->LeaveFieldBlock();
                }
                // FindField is paired with ReleaseField, and EnterFieldBlock with LeaveFieldBlock.
                // The release therefore stands outside the inner test and also runs for a field
                // that has no block.
                file->ReleaseField();
            }
            if (settings != nullptr) settings->Destroy();
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    file->RewindBlock();
    // Undoes ReadFirstSection: ReadOptions and Read look at the section index to decide whether
    // they must open the first section themselves.
    file->EndSection();
}

// --- Queries ----------------------------------------------------------------------------------------

bool KrzFormatReaderV6::QueryAxisAndUnit(KrzAxisConvention& axis, KrzSceneUnit& unit)
{
    if (mImpl == nullptr) return false;
    axis = mImpl->axis;
    unit = mImpl->systemUnit;
    return true;
}

bool KrzFormatReaderV6::QueryObjectCounts(KrzStatistics& statistics)
{
    // Without counts the caller's statistics are reset, so old numbers cannot pass for those of
    // this file.
    if (mImpl == nullptr || mImpl->objectCounts == nullptr) {
        statistics.Reset();
        return false;
    }
    statistics = *mImpl->objectCounts;
    return true;
}

bool KrzFormatReaderV6::QueryTimeMode(std::int32_t& timeMode)
{
    // A time mode of 0 counts as unknown, and the caller's variable is then left as it was.
    if (mImpl == nullptr || mImpl->timeMode == 0) return false;
    timeMode = mImpl->timeMode;
    return true;
}

KrzDocumentInfo* KrzFormatReaderV6::QueryDocumentInfo()
{
    // Stays owned by the reader, whose destructor destroys it.
    return mImpl != nullptr ? mImpl->sceneInfo : nullptr;
}

KrzArray<KrzTakeInfo*>* KrzFormatReaderV6::QueryTakeList()
{
    // The reader's own list and not a copy. The takes are deleted with the reader, so the pointers
    // must not be kept longer.
    return mImpl != nullptr ? &mImpl->takeList : nullptr;
}

void KrzFormatReaderV6::AttachProgress(KrzProgress* progress)
{
    if (mImpl != nullptr) mImpl->progress = progress;
}

void KrzFormatReaderV6::SetMediaFolder(const char* folder)
{
    // Passed straight to the open field file and not remembered: before an open it does nothing,
    // and a reopened file needs it again.
    if (mImpl != nullptr && mImpl->file != nullptr) mImpl->file->SetEmbeddedMediaFolder(folder);
}

void KrzFormatReaderV6::ReportObjectProgress(const KrzObject* object)
{
    // Progress is reported only while Read has outsideObjects off, that is, around ReadObjects.
    if (mImpl == nullptr || mImpl->progress == nullptr || mImpl->outsideObjects) return;
    mImpl->progress->Update(1.0f, object != nullptr ? object->GetName() : "");
    // The flag only latches here. Read clears it at its start and turns it into a failed result
    // with the Cancelled status.
    if (mImpl->progress->IsCancelled()) mImpl->cancelled = true;
}

void KrzFormatReaderV6::ReadExtensionParameterObject(KrzObject* parameters)
{
    if (mImpl == nullptr || parameters == nullptr || mImpl->file == nullptr) return;
    ReportObjectProgress(parameters);
    ParsePropertyBlock(parameters, mImpl->file, false);
}

// --- Options ----------------------------------------------------------------------------------------

bool KrzFormatReaderV6::GetOptions(bool parse)
{
    return ReadOptions(nullptr, parse);
}

// Takes the cheapest source first. Inside an open section its content is scanned. Otherwise the
// summary is tried, and only when that fails and parse is true is the first section read and
// scanned.
bool KrzFormatReaderV6::ReadOptions(KrzFieldFile* given, bool parse)
{
    if (mImpl == nullptr) return false;
    FileSwap swap(*mImpl, given);
    KrzFieldFile* file = mImpl->file;
    if (file == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "File not opened");
        return false;
    }
    // The section was entered by someone else, so it is scanned but not ended here.
    if (file->GetSectionIndex() != -1) {
        if (!parse) return false;
        ScanContentForOptions();
        return true;
    }
    std::int32_t section = -1;
    if (ReadSummary(section)) return true;
    if (!parse) return false;
    const bool read = file->ReadFirstSection();
    if (read) {
        ScanContentForOptions();
        // This section was opened just above, so it is ended here, before AppendSummary adds to
        // what the scan found.
        file->EndSection();
        AppendSummary();
    }
    return read;
}

// --- Reading ----------------------------------------------------------------------------------------

bool KrzFormatReaderV6::ReadDocument(KrzDocument* document)
{
    if (document == nullptr) {
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    const bool isScene = document->IsA(KrzScene::ClassId);
    if (isScene) NotifyPluginsReadBegin(document);
    const bool result = Read(document, nullptr);
    // Also sent after a failed read, so that plug-ins get an end for each begin. Documents that
    // are not scenes get neither.
    if (isScene) NotifyPluginsReadEnd(document);
    return result;
}

// Needs an open file, which Read ensures by calling it only while ok holds. Without a "Document"
// block the name becomes empty, replacing any earlier one.
void KrzFormatReaderV6::ReadDocumentName(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    KrzString name;
    if (file->FindField("Document")) {
        if (file->EnterFieldBlock()) {
            name = KrzString(file->ReadStringField("Name", ""));
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    document->SetInitialName(name.Text());
    document->SetName(name.Text());
}

void KrzFormatReaderV6::RecordEmbeddedMediaFolder(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    if (file == nullptr) return;
    const KrzString folder = GetStringOption("Import|IncludeGrp|EmbedTexture|ExtractFolder", "");
    // An empty option is passed as null, not as an empty folder name.
    const char* media = file->GetEmbeddedMediaFolder(false, folder.IsEmpty() ? nullptr : folder.Text());
    if (media == nullptr || *media == '\0') return;
    KrzDocumentInfo* info = document->GetDocumentInfo();
    // Document information is made only once there is a folder to record, so a document without
    // embedded media does not gain one here.
    if (info == nullptr && GetManager() != nullptr) {
        info = KrzDocumentInfo::Create(GetManager(), "");
        if (info != nullptr) document->SetDocumentInfo(info);
    }
    if (info != nullptr) info->EmbeddedUrl.SetString(KrzString(media));
}

// Runs the steps in a fixed order under one flag, ok. After the first test there is no early
// return: a failed step turns off those that depend on it, while the end still clears the document
// pointers, restores the resolver and settles the final status.
bool KrzFormatReaderV6::Read(KrzDocument* document, KrzFieldFile* given)
{
    KrzStatus* status = GetStatus();
    if (document == nullptr || mImpl == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    KrzV6ReaderImpl& impl = *mImpl;
    // Memory that ran short anywhere in the read left objects, fields or links out: the read fails.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    KrzManager* manager = document->GetManager();
    if (manager != nullptr) manager->EmitPluginEvent(KrzEventPreImport(document));
    // What an earlier read left behind is dropped, so names from one document cannot be linked
    // into the next.
    impl.templateMap.Clear();
    impl.objectMap.Clear();
    impl.cancelled = false;
    impl.runtimeClassCount = 0;
    impl.document = document;
    impl.scene = scene;

    FileSwap swap(impl, given);
    KrzFieldFile* file = impl.file;
    bool ok = true;
    if (file == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not opened");
        ok = false;
    }
    // The file resolves references through the document's manager during the read and gets this
    // one back at the end.
    KrzXRefManager* previousResolver = file != nullptr ? file->GetXRefManager() : nullptr;
    if (file != nullptr && manager != nullptr) file->SetXRefManager(manager->GetXRefManager());
    const bool relaxed = GetBoolOption(kRelaxedCheck, false);

    if (ok) {
        // Index -1 means that no section has been entered. Otherwise the current section is read
        // from its start, which also covers an earlier option pass that moved through it.
        if (file->GetSectionIndex() == -1) {
            if (!file->ReadFirstSection()) {
                if (status != nullptr) status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
                ok = false;
            }
        } else {
            file->RewindBlock();
        }
        // A file handed to the read (a scene nested in another file) carries no password.
        if (ok && given == nullptr && file->IsNodeIdPending()) {
            const KrzString password = GetStringOption("Import|AdvOptGrp|FileFormat|Krz|Password", "");
            // Stands before the first step that reads content, so a wrong password stops the read
            // before any object is made.
            if (!file->CheckNodeId(password.Text())) {
                if (status != nullptr) status->SetCode(KrzStatusCode::InvalidPassword, "Wrong password");
                ok = false;
            }
        }
    }
    // Not tied to ok: a scene is emptied even when the file could not be opened or the password
    // was wrong.
    if (scene != nullptr) {
        scene->Clear();
        impl.nodeList.Clear();
    }
    if (ok) ReadDocumentName(document);
    KrzExternalReferenceList references;
    // References are resolved before the objects are read, because ReadObjects is handed the
    // resolved list.
    if (ok) ok = ReadReferences(document, references) && ResolveReferences(document, references);
    KrzTextList objectTypes;
    if (ok) ok = ReadDefinitions(document, objectTypes);
    if (ok) {
        if (scene != nullptr) ReadSwitcherBlock(scene);
        // The switcher lookup has moved within the section, so the object pass is put back to the
        // start.
        file->RewindBlock();
        impl.outsideObjects = false;
        ok = ReadObjects(document, objectTypes, &references);
        impl.outsideObjects = true;
        // Every writer writes "Connections" after the objects: a text file without it was cut
        // between lines (a cut line is a comment or a clean end to the text parser).
        if (ok && !relaxed && given == nullptr && !file->UsesBinaryEncoding()) {
            // Rewound before and after the test, so it neither depends on where the objects ended
            // nor changes where the later steps start.
            file->RewindBlock();
            const bool field = file->FindField("Connections");
            const bool found = field && file->EnterFieldBlock();
            if (found) file->LeaveFieldBlock();
            // Depends on field and not on found: a "Connections" field without a block fails the
            // test but must still be released.
            if (field) file->ReleaseField();
            if (!found) {
                if (status != nullptr)
                    status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
                ok = false;
            }
            file->RewindBlock();
        }
        if (scene != nullptr && scene->GetRootNode() != nullptr) {
            // Connections to the root name "Model::Scene", whatever the root is called.
            if (auto* entry = impl.objectMap.Find(KrzString("Model::Scene"))) impl.objectMap.RemoveNode(entry);
            // An entry already stored under this name was removed first, so the name leads to the
            // root node and not to an object from the file.
            impl.objectMap.Insert(KrzString("Model::Scene"), scene->GetRootNode());
        }
        if (impl.cancelled) ok = false;
    }
    if (ok && GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Texture", true)) FixMediaFileNames(document);
    if (ok && scene != nullptr && GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Global_Settings", true) &&
        file->FindField("Version5")) {
        if (file->EnterFieldBlock()) {
            ReadVersion5Settings(scene);
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    if (ok) {
        // Connections refer to objects by name, so they come after the object map is filled and
        // the root's fixed name is in it. Takes follow only when that worked and the list holds at
        // least one.
        ok = ReadConnections(document);
        if (ok && GetBoolOption("Import|AdvOptGrp|FileFormat|Krz|Animation", true) && impl.takeList.GetCount() > 0)
            ok = ReadTakes(document);
    }
    // Parent links exist only after the connections are read, so a cycle cannot be found earlier.
    // It is looked for before FixUpScene works on the scene.
    if (ok && !relaxed && scene != nullptr) {
        KrzSceneCycleCheck check(scene, status);
        if (check.HasCycle()) ok = false;
    }
    if (ok && scene != nullptr) ok = FixUpScene(scene);
    // Also runs after a failed read, so the document still tells where extracted media went.
    RecordEmbeddedMediaFolder(document);
    if (ok) StripNestedDocumentPrefixes(document);
    // The document belongs to the caller and may be gone before the next read, so no pointer to it
    // is kept.
    impl.document = nullptr;
    impl.scene = nullptr;
    if (ok && manager != nullptr) manager->EmitPluginEvent(KrzEventPostImport(document));
    // Catches a step that set InvalidFile in the status but still returned true.
    if (ok && !relaxed && status != nullptr && status->code == KrzStatusCode::InvalidFile) ok = false;
    // Damage found anywhere on the way (a cut record, a bad block) fails the read: never a
    // success with less data.
    if (!relaxed && file != nullptr && file->FoundDamage()) {
        ok = false;
        // An InvalidFile message already there is kept, as it may say more than this general one.
        if (status != nullptr && status->code != KrzStatusCode::InvalidFile)
            status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
    }
    // The last tests are ordered by weight, each replacing the status before it: a read that is
    // damaged, cancelled and short of memory ends with InsufficientMemory.
    if (impl.cancelled) {
        ok = false;
        if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Read cancelled");
    }
    if (KrzAllocationFailedSince(memory)) {
        ok = false;
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
    }
    // Done on success and failure alike, since a given file goes back to its owner and must not
    // keep this document's resolver.
    if (file != nullptr) file->SetXRefManager(previousResolver);
    return ok;
}

} // namespace krzsdk
