// The version 7 writer: file creation, options, the write sequence over the sections, the
// references the reference clones point through, and the Objects section with its per-class
// object lists.
#include "formats/native7/KrzFormatWriterV7.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzProgress.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzSystem.h"
#include "geometry/KrzLayerContainer.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzManager.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace krzsdk {

namespace {

// Writes a document as a version 7 file, to a path or a caller's stream. A create call opens the
// output, WriteDocument prepares a scene, runs WriteBody and undoes the preparation, and CloseFile
// ends the output. WriteBody starts object ids and options afresh and writes section after
// section; a failed step holds back the sections behind it. Ids, definitions, written references
// and the cancel flag live in the shared KrzWriterV7Impl, so a section can use what an earlier one
// left there. The Objects section walks the members once and picks its per-class lists from that
// walk.
constexpr const char* kCollapse = "Export|AdvOptGrp|Krz|COLLAPSE EXTERNALS";

// The file version of a version name: 7100-7400 by name, 7500 for everything else.
std::int32_t VersionForName(const KrzString& name)
{
    if (name == "KRZ201100") return 7100;
    if (name == "KRZ201200") return 7200;
    if (name == "KRZ201300") return 7300;
    if (name == "KRZ201400") return 7400;
    // An unknown or empty name ends here too; the create calls then also replace a name that
    // KrzFileVersionFromName rejects, so name and number agree.
    return 7500;
}

// Reference-clone links back to the start of the chain.
std::int32_t ReferenceDepth(const KrzObject* object)
{
    // An object that is no clone has depth 0, its clone 1 and a clone of that clone 2.
    // OrderByDepth sorts by this number so that sources are written ahead of their clones.
    std::int32_t depth = 0;
    // Bounded: a damaged chain that loops must not hang the write.
    for (const KrzObject* at = object->GetReferencedObject(); at != nullptr && depth < 1 << 20;
         at = at->GetReferencedObject()) {
        ++depth;
    }
    return depth;
}

} // namespace

// --- Written references and state ------------------------------------------------------------------------

KrzWrittenReferenceList::~KrzWrittenReferenceList()
{
    // The map holds bare pointers to the copies made in Add, so each one is freed here before the
    // map lets go of its nodes.
    for (auto* node = mNames.GetFirst(); node != nullptr; node = mNames.GetNext(node)) KrzFree(node->element.value);
    mNames.Clear();
}

// Keeps its own copy of the name, with a null name stored as empty text. False means a null
// source, a source that is already listed or a lack of memory; WriteReferences then leaves the
// entry out and does not use up its number.
bool KrzWrittenReferenceList::Add(KrzObject* source, const char* referenceName) noexcept
{
    if (source == nullptr || mNames.Find(source) != nullptr) return false;
    char* copy = KrzStrDup(referenceName != nullptr ? referenceName : "");
    if (copy == nullptr) return false;
    // The copy belongs to the list once the insert has worked; until then it has to be freed here.
    if (mNames.Insert(source, copy).node == nullptr) {
        KrzFree(copy);
        return false;
    }
    return true;
}

// Null means the source has no written reference. The text belongs to the list and ends with it,
// and WriteBody deletes the list before it returns.
const char* KrzWrittenReferenceList::FindName(const KrzObject* source) const noexcept
{
    const auto* node = mNames.Find(source);
    return node != nullptr ? node->element.value : nullptr;
}

KrzWriterV7Impl::KrzWriterV7Impl(KrzManager* manager_, KrzExporter* exporter_, KrzFormatWriterV7* writer_,
                                 std::int32_t fileMode_, KrzStatus* status_) noexcept
    : manager(manager_), status(status_), exporter(exporter_), writer(writer_), fileMode(fileMode_)
{
    // The settings are taken once, at construction. Without an exporter they stay unset and the
    // option getters answer with their defaults.
    if (exporter != nullptr) ioSettings = exporter->GetIOSettings();
}

KrzWriterV7Impl::~KrzWriterV7Impl()
{
    detail::KrzIODelete(writtenReferences);
    // This is the writer's own file: WriteBody puts it back after it has worked on a given one, so
    // a given file is not deleted here.
    detail::KrzIODelete(file);
}

// Ids are handed out in the order objects are first asked for: the first gets 1, the next 2, and
// asking again returns the same number until ResetObjectIds. Null and the root node of the current
// scene are 0, so `scene` must be set before the first call. When the map has no room the answer
// is -1 and mNextId stays put, so no number is skipped.
std::int64_t KrzWriterV7Impl::GetObjectId(const KrzObject* object) noexcept
{
    if (object == nullptr) return 0;
    if (scene != nullptr && object == scene->GetRootNode()) return 0;
    if (const auto* node = mIds.Find(object)) return node->element.value;
    const std::int64_t id = mNextId;
    if (mIds.Insert(object, id).node == nullptr) return -1;
    ++mNextId;
    return id;
}

void KrzWriterV7Impl::ResetObjectIds() noexcept
{
    mIds.Clear();
    // Starts at 1 because 0 stands for the root node and for no object.
    mNextId = 1;
}

// Once the user has cancelled, the flag stays set and the progress object is not asked again. The
// loops of the Objects section test the flag, so this call is where a cancel enters the write.
void KrzWriterV7Impl::ReportObjectProgress(const KrzObject* object) noexcept
{
    if (progress == nullptr || suppressProgress || cancelled) return;
    progress->Update(1.0f, object != nullptr ? object->GetName() : "");
    cancelled = progress->IsCancelled();
}

bool KrzWriterV7Impl::GetBoolOption(const char* path, bool defaultValue) const noexcept
{
    return ioSettings != nullptr ? ioSettings->GetBoolProp(path, defaultValue) : defaultValue;
}

std::int32_t KrzWriterV7Impl::GetIntOption(const char* path, std::int32_t defaultValue) const noexcept
{
    return ioSettings != nullptr ? ioSettings->GetIntProp(path, defaultValue) : defaultValue;
}

KrzString KrzWriterV7Impl::GetStringOption(const char* path, const char* defaultValue) const noexcept
{
    return ioSettings != nullptr ? ioSettings->GetStringProp(path, KrzString(defaultValue)) : KrzString(defaultValue);
}

// Reads both options on the first call and answers from the stored values afterwards, which spares
// a settings lookup by path for each object. WriteBody calls ForgetOptions at its start, ahead of
// any section.
bool KrzWriterV7Impl::ModelOption() noexcept
{
    if (!optionsRead) {
        modelOption = GetBoolOption("Export|AdvOptGrp|Krz|Model", true);
        embeddedOption = GetBoolOption("Export|AdvOptGrp|Krz|EMBEDDED", false);
        optionsRead = true;
    }
    return modelOption;
}

bool KrzWriterV7Impl::EmbeddedOption() noexcept
{
    // Called for its side effect: it fills embeddedOption along with modelOption.
    ModelOption();
    return embeddedOption;
}

// --- Writer slots ---------------------------------------------------------------------------------------------

KrzFormatWriterV7::KrzFormatWriterV7(KrzManager* manager, KrzExporter* exporter, std::int32_t fileMode, int formatId,
                                     KrzStatus* status) noexcept
    : KrzFormatWriter(manager, formatId, status),
      mImpl(detail::KrzIONew<KrzWriterV7Impl>(manager, exporter, this, fileMode, status))
{
    if (exporter != nullptr) SetSettingsTree(exporter->GetIOSettings());
}

KrzFormatWriterV7::~KrzFormatWriterV7()
{
    // An output still open is closed while the implementation, which CloseFile works through,
    // exists.
    if (mImpl != nullptr && mImpl->file != nullptr) CloseFile();
    detail::KrzIODelete(mImpl);
}

KrzExporter* KrzFormatWriterV7::GetExporter() const noexcept
{
    return mImpl != nullptr ? mImpl->exporter : nullptr;
}

KrzFieldFile* KrzFormatWriterV7::GetFieldFile() const noexcept
{
    return mImpl != nullptr ? mImpl->file : nullptr;
}

std::int32_t KrzFormatWriterV7::GetFileMode() const noexcept
{
    return mImpl != nullptr ? mImpl->fileMode : 1;
}

// Null fields switch the fixed time off and zero the stored numbers. The create calls pass the
// time on right after opening, so it has to be set before them to reach the file.
void KrzFormatWriterV7::SetCreationTime(const std::int32_t fields[7]) noexcept
{
    if (mImpl == nullptr) return;
    mImpl->fixedCreationTime = fields != nullptr;
    for (int i = 0; i < 7; ++i) mImpl->creationTime[i] = fields != nullptr ? fields[i] : 0;
}

std::int64_t KrzFormatWriterV7::GetObjectId(const KrzObject* object)
{
    return mImpl != nullptr ? mImpl->GetObjectId(object) : -1;
}

bool KrzFormatWriterV7::HasImpl()
{
    // The implementation is the writer's one allocation at construction.
    if (mImpl == nullptr && GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return mImpl != nullptr;
}

// Makes the file object on the first create call. CloseFile deletes it, so a create after a close
// starts with a new object and reads the cache size from the settings again.
bool KrzFormatWriterV7::PrepareOutput(bool wide)
{
    if (mImpl == nullptr) return false;
    if (mImpl->file == nullptr) {
        mImpl->file = detail::KrzIONew<KrzFieldFile>(wide, GetStatus());
        if (mImpl->file == nullptr) {
            if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
            return false;
        }
        mImpl->file->SetStreamCacheSize(mImpl->GetIntOption("Export|AdvOptGrp|Cache|CacheSize", 8));
    }
    mImpl->file->SetVersion7Mode(true);
    return true;
}

// Settles the version, makes the file object, binds the path and opens it, in that order: the file
// object needs to know whether the version is 7500, and the path has to be complete before
// anything is opened on disk.
bool KrzFormatWriterV7::CreateFile(const char* name)
{
    if (!HasImpl()) return false;
    // A copy of the version name that was lost would write the default version; a path bound
    // with a piece missing names another file (".krz" in the current folder).
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const KrzString versionName = GetFileVersion();
    const std::int32_t version = VersionForName(versionName);
    // An unknown name has already given version 7500 above. Storing KRZ201600, which
    // VersionForName also maps to 7500, keeps the name that other code reads in step with the
    // number.
    if (KrzFileVersionFromName(versionName.Text()) < 0) SetFileVersion(KrzString("KRZ201600"));
    mImpl->fileVersion = version;
    if (!PrepareOutput(version == 7500)) return false;
    const KrzString path = KrzPathBind(KrzGetCurrentDirectory().Text(), name != nullptr ? name : "", true);
    // Checked before the open, so a version name or path that lost a piece creates no file.
    if (KrzAllocationFailedSince(memory)) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    const std::int32_t mode = mImpl->fileMode;
    // Mode 1 sets the first flag, mode 2 sets both and any other mode sets neither.
    if (!mImpl->file->OpenFileForWriting(path.Text(), this, version, mode == 1 || mode == 2, mode == 2)) return false;
    if (mImpl->fixedCreationTime) mImpl->file->SetCreationTime(mImpl->creationTime);
    return true;
}

// Takes the same steps as CreateFile but binds no path, since the caller supplies the stream. A
// null stream is refused before the version name is touched.
bool KrzFormatWriterV7::CreateOnCallerStream(KrzStream* stream, void* userData)
{
    if (!HasImpl() || stream == nullptr) return false;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const KrzString versionName = GetFileVersion();
    const std::int32_t version = VersionForName(versionName);
    if (KrzFileVersionFromName(versionName.Text()) < 0) SetFileVersion(KrzString("KRZ201600"));
    mImpl->fileVersion = version;
    if (!PrepareOutput(version == 7500)) return false;
    if (KrzAllocationFailedSince(memory)) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    const std::int32_t mode = mImpl->fileMode;
    if (!mImpl->file->OpenStreamForWriting(stream, userData, this, version, mode == 1 || mode == 2, mode == 2))
        return false;
    if (mImpl->fixedCreationTime) mImpl->file->SetCreationTime(mImpl->creationTime);
    return true;
}

// The file object is deleted whatever the close returned, so IsOpen is false afterwards and a
// second close reports "File not opened". The result tells whether the output was completed.
bool KrzFormatWriterV7::CloseFile()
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

bool KrzFormatWriterV7::IsOpen()
{
    return mImpl != nullptr && mImpl->file != nullptr;
}

// Sets export options in the exporter's settings tree and does nothing without one. EMBEDDED
// becomes true here, while ModelOption reads it as false when the setting is missing, so calling
// this changes what gets written.
void KrzFormatWriterV7::InitOptions()
{
    KrzIOSettings* settings = mImpl != nullptr ? mImpl->ioSettings : nullptr;
    if (settings == nullptr) return;
    settings->SetBoolProp("Export|AdvOptGrp|Krz|EMBEDDED", true);
    settings->SetBoolProp(kCollapse, true);
    settings->SetBoolProp("Export|AdvOptGrp|Krz|Compress_Arrays", true);
    const KrzProperty list = settings->GetProperty("Export|AdvOptGrp|Krz|Embedded_Skipped_Properties");
    // Without the list property the three switches above still hold; just the skipped names are
    // not entered.
    if (!list.IsValid()) return;
    static const char* const kNames[3] = {"#0", "#1", "#2"};
    static const char* const kValues[3] = {"thumbnail", "DescAbsoluteURL", "DescRelativeURL"};
    for (int i = 0; i < 3; ++i) {
        KrzProperty item = list.Find(kNames[i]);
        // An entry is added when its name is not there yet. A second call therefore overwrites the
        // values of #0 to #2 and does not add them again.
        if (!item.IsValid()) item = settings->AddProperty(list, kNames[i], KrzGetDataTypeFromName("KString"), kNames[i], nullptr);
        if (item.IsValid()) item.SetString(KrzString(kValues[i]));
    }
}

void KrzFormatWriterV7::AttachProgress(KrzProgress* progress)
{
    if (mImpl != nullptr) mImpl->progress = progress;
}

// Reports progress first, so a cancel by the user is noticed here as well, and then writes the
// properties without a record around them.
void KrzFormatWriterV7::WriteExtensionParameterObject(KrzObject* parameters)
{
    if (mImpl == nullptr || parameters == nullptr) return;
    mImpl->ReportObjectProgress(parameters);
    WriteObjectProperties(parameters);
}

// Wraps WriteBody for a top-level document. Preparing the scene and telling the plugins happen for
// scenes alone; any other document goes straight to the body.
bool KrzFormatWriterV7::WriteDocument(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    if (mImpl == nullptr || document == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    // An earlier failure stands: nothing more is written.
    if (status != nullptr && status->code != KrzStatusCode::Success) return false;
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    mImpl->scene = scene;
    mImpl->document = document;
    if (scene != nullptr) {
        PrepareScene(scene);
        NotifyPluginsWriteBegin(scene);
    }
    bool result = WriteBody(document, nullptr, status);
    // Runs after a failed or cancelled body as well, so the scene gets back what PrepareScene
    // changed. The order mirrors the start: plugins are told first, then the scene is restored.
    if (scene != nullptr) {
        NotifyPluginsWriteEnd(scene);
        RestoreScene(scene);
    }
    // GetObjectId compares with the root node of `scene`; clearing both pointers keeps the writer
    // from reaching into a document that may be gone by the next write.
    mImpl->scene = nullptr;
    mImpl->document = nullptr;
    // Comes after the plugins and the restore, and replaces an error code the cancelled body may
    // have left, so a caller can tell a cancel from a failure.
    if (mImpl->cancelled) {
        result = false;
        if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
    }
    if (!result && mImpl->file != nullptr) {
        // A body cut short must not replace the previous file when the output is closed.
        mImpl->file->DiscardOutput();
        // Gives a failed write an error code when no step has set one; a more exact code from a
        // step is kept.
        if (status != nullptr && status->code == KrzStatusCode::Success) status->Set(KrzStatusCode::UnknownError);
    }
    return result;
}

// The defaults are the values used without settings: compression on, minimum size 1024 and level
// 1. WriteBody calls this after it has chosen the file, so a given file gets the same options.
void KrzFormatWriterV7::ApplyCompressionOptions()
{
    KrzFieldFile* file = mImpl->file;
    if (file == nullptr) return;
    file->SetArrayCompression(mImpl->GetBoolOption("Export|AdvOptGrp|Krz|Compress_Arrays", true));
    file->SetCompressionMinimumSize(mImpl->GetIntOption("Export|AdvOptGrp|Krz|Compress_Minsize", 1024));
    file->SetCompressionLevel(mImpl->GetIntOption("Export|AdvOptGrp|Krz|Compress_Level", 1));
}

// Writes into the writer's own file, or into `given` when one is passed. The own file gets a
// header and its section is started and ended here; for a given file the caller does both. Past
// the null checks there is no early return: a failing step clears `ok`, the later sections are
// skipped, and the clean-up at the end still runs.
bool KrzFormatWriterV7::WriteBody(KrzDocument* document, KrzFieldFile* given, KrzStatus* status)
{
    if (mImpl == nullptr || document == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    KrzWriterV7Impl& impl = *mImpl;
    // An allocation that failed anywhere in the body left something out of the file (a name, an
    // id, an object list): the write fails, whichever step carried on without it.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    // Set here as well as in WriteDocument, because a call with a given file may name another
    // document.
    impl.scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    impl.document = document;
    impl.cancelled = false;
    impl.ForgetOptions();
    // Must come before the first section that asks for an id; otherwise numbers of an earlier
    // write would carry over.
    impl.ResetObjectIds();
    KrzFieldFile* own = impl.file;
    KrzFieldFile* file = given != nullptr ? given : own;
    if (file == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not created");
        return false;
    }
    // The section writers take their file from the implementation, so a given file is swapped in
    // here and the own one put back near the end.
    impl.file = file;
    impl.definitions.Clear();
    auto failed = [&] { return status != nullptr && status->code != KrzStatusCode::Success; };
    // Turns whatever error the status holds after a section into one "out of disk space" error and
    // tells the caller to stop.
    auto diskFull = [&] {
        if (!failed()) return false;
        status->SetCode(KrzStatusCode::UnknownError, "out of disk space");
        return true;
    };

    bool ok = true;
    if (given == nullptr) {
        KrzFileHeaderInfo header;
        // The header carries the version chosen by the create call, not the one of a given file,
        // which skips this block.
        header.fileVersion = impl.fileVersion;
        ok = file->WriteFileHeader();
        if (ok) {
            file->BeginHeaderExtension();
            file->WriteHeaderExtension(&header);
            WriteSceneInfo(document->GetDocumentInfo());
            file->EndHeaderExtension();
            ok = file->StartFirstSection();
        }
        if (!ok || failed()) {
            if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File is corrupted (or invalid)");
            ok = false;
        }
    }
    ApplyCompressionOptions();
    const std::int32_t version = file->GetFileVersion();
    // Adds the last two digits and the hundreds digit. For 7400 that is 0 + 4, so the settings
    // become a section of their own here; for 7000 it is 0 + 0, and WriteObjectsSection writes
    // them inside the Objects section.
    if (ok && impl.scene != nullptr && version % 100 + version % 1000 / 100 != 0) ok = WriteGlobalSettings(impl.scene->GetGlobalSettings());
    // Read once, so that collapsing here and restoring at the end follow the same answer.
    const bool collapse = impl.GetBoolOption(kCollapse, true);
    if (ok && collapse) ok = CollapseExternals(document);
    if (ok) ok = WriteDocumentsSection(document);
    detail::KrzIODelete(impl.writtenReferences);
    // A new list for each body, filled by WriteReferences. It has to exist before that call, which
    // leaves out every reference it cannot enter in the list.
    impl.writtenReferences = detail::KrzIONew<KrzWrittenReferenceList>();
    if (ok) ok = WriteReferences(document);
    if (ok) {
        // Has to come before the Objects section: CollectGenericObjects looks up in the definition
        // table which classes get a generic record.
        ok = WriteDefinitions(document);
        if (diskFull()) ok = false;
    }
    if (ok) {
        ok = WriteObjectsSection(document);
        if (diskFull()) ok = false;
        if (impl.cancelled) ok = false;
    }
    if (impl.GetBoolOption("Export|AdvOptGrp|Krz|Password_Enable", true)) {
        const KrzString password = impl.GetStringOption("Export|AdvOptGrp|Krz|Password", "");
        if (!password.IsEmpty()) file->WriteNodeId(password.Text());
    }
    if (ok) {
        ok = WriteConnections(document);
        if (diskFull()) ok = false;
    }
    // The same option gates WriteAnimation, so animation objects and takes are written or left out
    // together.
    if (ok && impl.GetBoolOption("Export|AdvOptGrp|Krz|Animation", true)) {
        ok = WriteTakes(document);
        if (diskFull()) ok = false;
    }
    // The own section is ended even after a failure, because it was this function that started it;
    // a failure here fails the write.
    if (given == nullptr && !file->EndSection()) ok = false;
    // Put back before returning; the destructor and CloseFile delete what this pointer holds, and
    // a given file belongs to the caller.
    impl.file = own;
    if (collapse) RestoreExternals();
    detail::KrzIODelete(impl.writtenReferences);
    impl.writtenReferences = nullptr;
    impl.definitions.Clear();
    // Comes last so that it covers the clean-up too. It overrides a good result, since a step may
    // have gone on without the memory it asked for.
    if (KrzAllocationFailedSince(memory)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        ok = false;
    }
    return ok;
}

// A scene without global settings is no error. WriteBody calls this for a section of its own and
// WriteObjectsSection for a record inside Objects; the version decides which.
bool KrzFormatWriterV7::WriteGlobalSettings(KrzGlobalSettings* settings)
{
    if (settings == nullptr) return true;
    KrzFieldFile* file = mImpl->file;
    // The axis convention is reloaded from its six properties before they are written.
    settings->SetAxisConvention(settings->GetAxisConvention());
    file->BeginWriteField("GlobalSettings");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 1000);
    mImpl->ReportObjectProgress(settings);
    WriteObjectProperties(settings);
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

namespace {

// The names of a document's chain, outermost document first, as one text value each.
void PutDocumentPath(KrzFieldFile& file, const KrzDocument* document)
{
    // Gathered from the innermost document outwards and written from the back. For a scene inside
    // a library the chain is scene, library and the values are library, scene.
    KrzArray<const KrzDocument*> chain;
    for (const KrzDocument* d = document; d != nullptr; d = d->GetDocument()) {
        // A chain cut short here gives an incomplete path, but the failed allocation makes
        // WriteBody fail the whole write.
        if (chain.Add(d) < 0) break;
    }
    file.BeginWriteField("DocumentPath");
    for (int i = chain.GetCount() - 1; i >= 0; --i) file.PutString(chain[i]->GetNameWithoutNameSpacePrefix().Text());
    file.EndWriteField();
}

// True when `document` is `written` or lies inside it.
bool IsInside(const KrzDocument* document, const KrzDocument* written) noexcept
{
    // Climbs from the document through its holders, the document itself included, so a source in
    // the written document counts as internal.
    for (; document != nullptr; document = document->GetDocument()) {
        if (document == written) return true;
    }
    return false;
}

// A source object of a reference clone of the written document, with the position of its
// document among the referenced documents.
struct KrzReferencedSource {
    int documentIndex;
    KrzObject* object;
    // Compares the document position alone. Sources of one document count as equal, and the stable
    // sort then keeps them in the order they were found.
    bool operator<(const KrzReferencedSource& other) const noexcept { return documentIndex < other.documentIndex; }
};

} // namespace

// Lists the sources that the document's reference clones point to: first the files they come from,
// then one numbered entry per source. It collects everything before it writes an entry, because
// entries are grouped by document.
bool KrzFormatWriterV7::WriteReferences(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    if (document == nullptr || file == nullptr) return true;
    file->PutCommentLine("");
    file->PutCommentLine(" Document References");
    file->PutCommentLine("------------------------------------------------------------------");
    file->PutCommentLine("");
    file->BeginWriteField("References");
    file->BeginWriteBlock();

    // The documents of the clones' sources in order of first appearance, and each source once,
    // grouped by document afterwards (keeping the written document's order within a group).
    KrzArray<KrzDocument*> documents;
    // Maps a holder to its position in `documents`, so sources found later in the same document
    // share its index. `seen` is used as a set; its value 0 has no meaning.
    KrzMap<const KrzObject*, int> documentIndex;
    KrzMap<const KrzObject*, int> seen;
    KrzArray<KrzReferencedSource> sources;
    // The clones of the documents below the written one are written too, so their sources are
    // listed with the written document's own.
    KrzArray<KrzV7ListedObject> walked;
    const KrzArray<KrzV7ListedObject>* members = MembersOf(document, walked);
    const int count = members != nullptr ? members->GetCount() : 0;
    bool listed = members != nullptr;
    for (int i = 0; i < count && listed; ++i) {
        const KrzObject* clone = (*members)[i].object;
        if (clone == nullptr || !clone->IsReferenceClone()) continue;
        KrzObject* source = clone->GetReferencedObject();
        KrzDocument* holder = source != nullptr ? source->GetDocument() : nullptr;
        // Passes over a clone whose source is missing or sits in no document, and a source that an
        // earlier clone has already brought in.
        if (holder == nullptr || seen.Find(source) != nullptr) continue;
        // The position a new document will get. With sources met in documents B, A, B, B becomes 0
        // and A becomes 1; the entries 0, 1, 0 sort to 0, 0, 1, so both sources of B come before
        // that of A.
        int index = documents.GetCount();
        if (const auto* known = documentIndex.Find(holder)) {
            index = known->element.value;
        } else if (documents.Add(holder) < 0 || documentIndex.Insert(holder, index).node == nullptr) {
            listed = false;
            continue;
        }
        // Either insert failing ends the loop through its condition, since a partial list must not
        // be written.
        listed = seen.Insert(source, 0).node != nullptr && sources.Add(KrzReferencedSource{index, source}) >= 0;
    }
    if (!listed) {
        // Closes the block and field opened above before giving up, so that the nesting of the
        // output stays balanced.
        file->EndWriteBlock();
        file->EndWriteField();
        if (impl.status != nullptr) impl.status->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    std::stable_sort(sources.begin(), sources.end());

    for (KrzDocument* referenced : documents) {
        const KrzDocumentInfo* info = referenced->GetDocumentInfo();
        const KrzString url = info != nullptr ? info->SrcDocumentUrl.GetString() : KrzString();
        // A document without a file gets no FilePathUrl entry, yet its sources are still listed as
        // references below.
        if (url.IsEmpty()) continue;
        file->BeginWriteField("FilePathUrl");
        file->PutString(KrzPathClean(file->GetPathInFileFolder(url.Text())).Text());
        file->BeginWriteBlock();
        file->WriteStringField("ObjectType", referenced->IsA(KrzLibrary::ClassId)
                                                 ? "Library"
                                                 : referenced->GetRuntimeClassInfo().GetFileTypeName(true));
        PutDocumentPath(*file, referenced);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    int number = 0;
    for (const KrzReferencedSource& entry : sources) {
        KrzDocument* referenced = documents[entry.documentIndex];
        const KrzString name = KrzString("Reference_") + KrzString(number + 1);
        const bool internal = IsInside(referenced, document);
        // The number moves on after the list has taken the entry, so the names run Reference_1,
        // Reference_2 without gaps.
        if (impl.writtenReferences == nullptr || !impl.writtenReferences->Add(entry.object, name.Text())) continue;
        ++number;
        file->BeginWriteField("Reference");
        file->PutString(name.Text());
        file->PutString(internal ? "Internal" : "External");
        file->BeginWriteBlock();
        file->BeginWriteField("Object");
        // An internal source is named by id. This may be the first time it is asked for, which
        // fixes the number the Objects section gets for the same object later. An external source
        // is not part of this file and has just its name and path.
        if (internal) file->PutInt64(impl.GetObjectId(entry.object));
        file->PutString(entry.object->GetNameWithNameSpace().Text());
        file->EndWriteField();
        PutDocumentPath(*file, referenced);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    file->EndWriteBlock();
    file->EndWriteField();
    if (impl.status != nullptr && impl.status->code != KrzStatusCode::Success) {
        impl.status->SetCode(KrzStatusCode::UnknownError, "out of disk space");
        return false;
    }
    return true;
}

// --- Per-class lists ----------------------------------------------------------------------------------------

namespace {

// Stable order by depth; an already ordered list (the common case, no clones) is left as it is.
bool OrderByDepth(KrzArray<KrzV7ListedObject>& list) noexcept
{
    // Sorts by repeated selection and not by moving entries: find the distinct depths, then copy
    // the entries of each depth in turn. Depths 0, 2, 0, 1 give the distinct values 0, 2, 1; the
    // passes take entries one and three, then four, then two.
    const int count = list.GetCount();
    bool ordered = true;
    for (int i = 1; i < count && ordered; ++i) ordered = list[i - 1].depth <= list[i].depth;
    if (ordered) return true;
    KrzArray<std::int32_t> depths;
    for (int i = 0; i < count; ++i)
        if (depths.Find(list[i].depth) < 0 && depths.Add(list[i].depth) < 0) return false;
    // Room for the whole list is reserved up front, so the copies below need no further memory.
    KrzArray<KrzV7ListedObject> sorted;
    if (!sorted.Reserve(count)) return false;
    std::int32_t previous = INT32_MIN;
    for (int d = 0; d < depths.GetCount(); ++d) {
        // Looks for the smallest depth above the one just copied. ReferenceDepth stops at 1 << 20,
        // far below the INT32_MAX that marks nothing found yet.
        std::int32_t next = INT32_MAX;
        for (int k = 0; k < depths.GetCount(); ++k)
            if (depths[k] > previous && depths[k] < next) next = depths[k];
        for (int i = 0; i < count; ++i)
            if (list[i].depth == next) sorted.Add(list[i]);
        previous = next;
    }
    // The caller's list is replaced once all entries have arrived; on a failure it keeps its
    // content and its old order.
    if (sorted.GetCount() != count) return false;
    list = std::move(sorted);
    return true;
}

} // namespace

namespace {

// Every member of the document and of the documents below it (breadth first, each document's
// members in connection order), documents included, with their reference depths.
bool WalkMembers(KrzDocument* document, KrzArray<KrzV7ListedObject>& members) noexcept
{
    // Serves as the queue of the breadth-first walk. It grows while the loop runs, which is why
    // its count is asked for again on each round.
    KrzArray<KrzDocument*> pending;
    if (pending.Add(document) < 0) return false;
    for (int d = 0; d < pending.GetCount(); ++d) {
        const KrzProperty root = pending[d]->GetRootProperty();
        const int count = root.GetSourceObjectCountAny();
        for (int i = 0; i < count; ++i) {
            KrzObject* object = root.GetSourceObjectAt(i);
            if (object == nullptr) continue;
            // A document found among the members is queued for its own members and also entered as
            // a member below.
            if (object->IsA(KrzDocument::ClassId) && pending.Add(static_cast<KrzDocument*>(object)) < 0) return false;
            // Depth and class record are stored with the object, so the many per-class lists need
            // not follow the reference chain or ask for the class again.
            const KrzV7ListedObject entry{object, ReferenceDepth(object), object->GetRuntimeClassInfo().GetRecord()};
            if (members.Add(entry) < 0) return false;
        }
    }
    return true;
}

} // namespace

// Returns the held walk when it is for this document, otherwise walks now into `walked`. The
// result may point at `walked`, so the caller has to keep that array as long as it uses the list.
// Null means memory ran out.
const KrzArray<KrzV7ListedObject>* KrzFormatWriterV7::MembersOf(KrzDocument* document,
                                                                 KrzArray<KrzV7ListedObject>& walked)
{
    if (document == mImpl->walkedDocument) return &mImpl->walkedMembers;
    return WalkMembers(document, walked) ? &walked : nullptr;
}

// Holds one walk for many lists. The document is noted after the walk is complete; noting it
// earlier would let MembersOf hand out a partial list. Objects connected after this call are
// missing from the held walk until EndMemberWalk.
bool KrzFormatWriterV7::BeginMemberWalk(KrzDocument* document)
{
    mImpl->walkedMembers.Free();
    mImpl->walkedDocument = nullptr;
    if (!WalkMembers(document, mImpl->walkedMembers)) {
        mImpl->walkedMembers.Free();
        return false;
    }
    mImpl->walkedDocument = document;
    return true;
}

// Must follow BeginMemberWalk once the section is done; a later request then walks again and sees
// the members as they are at that time.
void KrzFormatWriterV7::EndMemberWalk()
{
    mImpl->walkedDocument = nullptr;
    mImpl->walkedMembers.Free();
}

namespace {

// An answer per class record, asked once per record met: a walk holds many objects of few classes.
template <typename Answer>
class KrzV7ClassAnswers {
public:
    // Tries the record of the last call, then searches the rows, and calls `ask` when neither has
    // it. The search is linear, which suits a few classes. The returned reference is meant to be
    // used at once: a later call may move the rows or overwrite mSpare.
    template <typename Ask>
    const Answer& Get(KrzClassRecord* record, Ask ask)
    {
        if (mLast >= 0 && mRows[mLast].record == record) return mRows[mLast].answer;
        for (int i = 0; i < mRows.GetCount(); ++i) {
            if (mRows[i].record == record) {
                mLast = i;
                return mRows[i].answer;
            }
        }
        mSpare = Row{record, ask(KrzClassInfo(record))};
        // Without room for the row the answer is still right, only asked again.
        mLast = mRows.Add(mSpare);
        // After a failed add mLast is -1, so the answer comes from mSpare and the next call goes
        // straight to the search.
        return mLast >= 0 ? mRows[mLast].answer : mSpare.answer;
    }

private:
    struct Row {
        KrzClassRecord* record;
        Answer answer;
    };
    KrzArray<Row> mRows;
    Row mSpare{};
    int mLast = -1;
};

} // namespace

// Takes objects of the class and of classes derived from it. Savable or not makes no difference
// here, so callers that care test the flag themselves. The walk holds no null objects, so a null
// `skip` leaves nothing out. The whole of `list` is ordered at the end, including entries it held
// before the call.
bool KrzFormatWriterV7::CollectObjectsOfClass(KrzDocument* document, const KrzClassInfo& classId,
                                              KrzArray<KrzV7ListedObject>& list, const KrzObject* skip)
{
    if (document == nullptr) return false;
    // The list ends ordered by depth: entries of one depth keep their connection order, so a
    // source always precedes its clones. Objects are taken in walk order and ordered once at
    // the end, one pass per distinct depth (depths are few), so no insertion moves the tail.
    KrzArray<KrzV7ListedObject> walked;
    const KrzArray<KrzV7ListedObject>* members = MembersOf(document, walked);
    if (members == nullptr) return false;
    KrzV7ClassAnswers<bool> isA;
    for (int i = 0; i < members->GetCount(); ++i) {
        const KrzV7ListedObject& entry = (*members)[i];
        if (entry.object == skip) continue;
        if (!isA.Get(entry.classRecord, [&](const KrzClassInfo& runtime) { return runtime.Is(classId); })) continue;
        if (list.Add(entry) < 0) return false;
    }
    return OrderByDepth(list);
}

// Finds the objects that get a generic record. It relies on the definition table, which WriteBody
// empties at its start and end, so it gives a useful list between WriteDefinitions and the end of
// the body.
bool KrzFormatWriterV7::CollectGenericObjects(KrzDocument* document, KrzArray<KrzV7ListedObject>& list)
{
    if (document == nullptr) return false;
    KrzArray<KrzV7ListedObject> walked;
    const KrzArray<KrzV7ListedObject>* members = MembersOf(document, walked);
    if (members == nullptr) return false;
    // Per class: not a document and its definition row writes generic records.
    KrzV7ClassAnswers<bool> generic;
    const KrzV7DefinitionTable& definitions = mImpl->definitions;
    const auto ask = [&definitions](const KrzClassInfo& runtime) {
        if (runtime.Is(KrzDocument::ClassId)) return false;
        // The lookup goes by the file type name, and a class without a row is left out like one
        // whose row has writeGeneric off.
        const KrzV7DefinitionEntry* entry = definitions.Find(runtime.GetFileTypeName(true));
        return entry != nullptr && entry->writeGeneric;
    };
    for (int i = 0; i < members->GetCount(); ++i) {
        const KrzV7ListedObject& listed = (*members)[i];
        KrzObject* object = listed.object;
        if (!object->TestFlags(KrzObject::FlagSavable)) continue;
        // The scene's animation evaluator is passed over whatever its definition row says; other
        // evaluators are judged by their row.
        if (mImpl->scene != nullptr && object == mImpl->scene->GetAnimationEvaluator()) continue;
        if (!generic.Get(listed.classRecord, ask)) continue;
        if (list.Add(listed) < 0) return false;
    }
    return OrderByDepth(list);
}

// Calls `call` for each savable object of the class and hands it `method` untouched. The result of
// a call is not looked at, so one failed object does not end the list, while a cancel does. False
// means no document, a cancel before the start or a list that could not be built; a cancel midway
// still returns true, so callers test the flag too.
bool KrzFormatWriterV7::WriteEachOfClass(KrzDocument* document, const KrzClassInfo& classId,
                                         bool (*call)(KrzFormatWriterV7*, KrzObject*, const void*), const void* method)
{
    if (document == nullptr || mImpl->cancelled) return false;
    KrzArray<KrzV7ListedObject> list;
    if (!CollectObjectsOfClass(document, classId, list)) return false;
    for (int i = 0; i < list.GetCount() && !mImpl->cancelled; ++i) {
        KrzObject* object = list[i].object;
        if (!object->TestFlags(KrzObject::FlagSavable)) continue;
        call(this, object, method);
    }
    return true;
}

// --- Objects section ----------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteGenericRecord(KrzObject* object)
{
    if (object == nullptr) return false;
    const KrzClassInfo runtime = object->GetRuntimeClassInfo();
    // The type name is the one the definition table is searched by, so record and definition carry
    // the same name. When the header fails, its field is closed without a block.
    if (!WriteObjectHeader(object, runtime.GetFileTypeName(true), object->GetFileSubType())) {
        mImpl->file->EndWriteField();
        return false;
    }
    KrzFieldFile* file = mImpl->file;
    file->BeginWriteBlock();
    mImpl->ReportObjectProgress(object);
    WriteObjectProperties(object);
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

bool KrzFormatWriterV7::WriteGenericObjects(KrzDocument* document)
{
    KrzArray<KrzV7ListedObject> list;
    if (!CollectGenericObjects(document, list)) return false;
    // The list has been filtered by the savable flag already, so no test is needed here.
    for (int i = 0; i < list.GetCount() && !mImpl->cancelled; ++i) WriteGenericRecord(list[i].object);
    return true;
}

// After a cancel each remaining call returns at its own test, so none is needed between them. The
// result tells of a cancel, not of a failed object.
bool KrzFormatWriterV7::WriteDeformers(KrzDocument* document)
{
    WriteObjectsOfClass<KrzSkin>(document, &KrzFormatWriterV7::WriteSkin);
    WriteObjectsOfClass<KrzCluster>(document, &KrzFormatWriterV7::WriteCluster);
    WriteObjectsOfClass<KrzVertexCacheDeformer>(document, &KrzFormatWriterV7::WriteVertexCacheDeformer);
    WriteObjectsOfClass<KrzBlendShape>(document, &KrzFormatWriterV7::WriteBlendShape);
    WriteObjectsOfClass<KrzBlendShapeChannel>(document, &KrzFormatWriterV7::WriteBlendShapeChannel);
    return !mImpl->cancelled;
}

// Stacks come first, then layers, curve nodes and curves, from the holder down to what it holds. A
// list that cannot be built, or a cancel before one starts, ends the chain. With the option off
// nothing is written and that counts as success.
bool KrzFormatWriterV7::WriteAnimation(KrzDocument* document)
{
    if (!mImpl->GetBoolOption("Export|AdvOptGrp|Krz|Animation", true)) return true;
    return WriteObjectsOfClass<KrzAnimStack>(document, &KrzFormatWriterV7::WriteAnimationStack) &&
           WriteObjectsOfClass<KrzAnimLayer>(document, &KrzFormatWriterV7::WriteAnimationLayer) &&
           WriteObjectsOfClass<KrzAnimCurveNode>(document, &KrzFormatWriterV7::WriteAnimationCurveNode) &&
           WriteObjectsOfClass<KrzAnimCurve>(document, &KrzFormatWriterV7::WriteAnimationCurve);
}

// Writes the object records class by class, with a longer sequence for scenes than for other
// documents. A cancel skips the remaining lists, but there is no early return, so the member walk
// is ended and the block and field are closed in every case.
bool KrzFormatWriterV7::WriteObjectsSection(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    file->PutCommentLine("");
    file->PutCommentLine(" Object properties");
    file->PutCommentLine("------------------------------------------------------------------");
    file->PutCommentLine("");
    file->BeginWriteField("Objects");
    file->BeginWriteBlock();
    // One walk of the members for the whole section; a walk that runs out of memory leaves each
    // list to walk on its own (and the write fails on the allocation).
    BeginMemberWalk(document);
    // Asked before each list because any writer may have noticed a cancel through
    // ReportObjectProgress.
    auto go = [&] { return !impl.cancelled; };
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    if (scene != nullptr) {
        if (go()) WriteExtensionParameters(file, true);
        if (go() && impl.GetBoolOption("Export|AdvOptGrp|Krz|Model", true)) {
            WriteObjectsOfClass<KrzNodeAttribute>(document, &KrzFormatWriterV7::WriteNodeAttribute);
            if (go()) WriteGeometryWeightedMaps(document);
        }
        if (go() && scene->GetRootNode() != nullptr) {
            // Every node but the root, savable or not.
            KrzArray<KrzV7ListedObject> nodes;
            // Collected here and not through WriteObjectsOfClass, since that passes over nodes
            // that are not savable. The root node is skipped because it has the fixed id 0.
            CollectObjectsOfClass(document, KrzNode::ClassId, nodes, scene->GetRootNode());
            // Unlike in the other lists, the first node that fails ends the loop. The cast holds
            // because the list was collected for KrzNode.
            for (int i = 0; i < nodes.GetCount() && go(); ++i)
                if (!WriteModel(static_cast<KrzNode*>(nodes[i].object))) break;
        }
        if (go()) WriteObjectsOfClass<KrzGenericNode>(document, &KrzFormatWriterV7::WriteGenericNode);
        if (go()) WriteObjectsOfClass<KrzPose>(document, &KrzFormatWriterV7::WritePose);
        if (go()) WriteObjectsOfClass<KrzSurfaceMaterial>(document, &KrzFormatWriterV7::WriteMaterial);
        if (go()) WriteDeformers(document);
        if (go()) WriteVideos(document);
        if (go()) WriteObjectsOfClass<KrzFileTexture>(document, &KrzFormatWriterV7::WriteTexture);
        if (go()) WriteObjectsOfClass<KrzCache>(document, &KrzFormatWriterV7::WriteCache);
        if (go()) WriteObjectsOfClass<KrzImplementation>(document, &KrzFormatWriterV7::WriteImplementation);
        if (go()) WriteObjectsOfClass<KrzBindingTable>(document, &KrzFormatWriterV7::WriteBindingTable);
        if (go()) WriteObjectsOfClass<KrzBindingOperator>(document, &KrzFormatWriterV7::WriteBindingOperator);
        if (go()) WriteObjectsOfClass<KrzLayeredTexture>(document, &KrzFormatWriterV7::WriteLayeredTexture);
        if (go()) WriteObjectsOfClass<KrzProceduralTexture>(document, &KrzFormatWriterV7::WriteProceduralTexture);
        // Also used for the constraints further down: WriteConstraints runs when either option is
        // on, so switching constraints off alone does not skip it.
        const bool characters = impl.GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
        if (go() && characters) {
            WriteCharacterPoses(scene);
            if (go()) WriteControlSetPlugs(scene);
        }
        if (go()) WriteObjectsOfClass<KrzContainer>(document, &KrzFormatWriterV7::WriteContainer);
        if (go()) WriteSelectionNodes(document);
        if (go()) WriteSelectionSets(document);
        if (go()) WriteCollections(document);
        if (go()) WriteObjectsOfClass<KrzSceneReference>(document, &KrzFormatWriterV7::WriteSceneReference);
        const bool constraints = impl.GetBoolOption("Export|AdvOptGrp|Krz|Constraint", true);
        if (go() && (constraints || characters)) WriteConstraints(document);
        if (go()) WriteAnimation(document);
    } else {
        if (go()) WriteObjectsOfClass<KrzSurfaceMaterial>(document, &KrzFormatWriterV7::WriteMaterial);
        if (go()) WriteVideos(document);
        if (go()) WriteObjectsOfClass<KrzFileTexture>(document, &KrzFormatWriterV7::WriteTexture);
        if (go()) WriteObjectsOfClass<KrzImplementation>(document, &KrzFormatWriterV7::WriteImplementation);
        if (go()) WriteObjectsOfClass<KrzBindingTable>(document, &KrzFormatWriterV7::WriteBindingTable);
        if (go()) WriteObjectsOfClass<KrzBindingOperator>(document, &KrzFormatWriterV7::WriteBindingOperator);
        if (go()) WriteObjectsOfClass<KrzLayeredTexture>(document, &KrzFormatWriterV7::WriteLayeredTexture);
        if (go()) WriteObjectsOfClass<KrzProceduralTexture>(document, &KrzFormatWriterV7::WriteProceduralTexture);
        if (go()) {
            // Collections of exactly that class; kinds derived from it have writers of their own.
            KrzArray<KrzV7ListedObject> list;
            CollectObjectsOfClass(document, KrzCollection::ClassId, list);
            for (int i = 0; i < list.GetCount() && go(); ++i) {
                KrzObject* object = list[i].object;
                // CollectObjectsOfClass brings in derived kinds as well, so the class is compared
                // for equality here to drop them.
                if (object->TestFlags(KrzObject::FlagSavable) && object->GetRuntimeClassInfo() == KrzCollection::ClassId)
                    WriteGenericRecord(object);
            }
        }
        if (go()) WriteObjectsOfClass<KrzThumbnail>(document, &KrzFormatWriterV7::WriteThumbnail);
        if (go()) WriteObjectsOfClass<KrzNodeAttribute>(document, &KrzFormatWriterV7::WriteNodeAttribute);
        if (go()) WriteObjectsOfClass<KrzNode>(document, &KrzFormatWriterV7::WriteModel);
        if (go()) WriteAnimation(document);
    }
    // The counterpart of the version test in WriteBody: a section version of 7000 gives 0 and puts
    // the settings here, 7400 gives 4 and they have been written already.
    if (go() && scene != nullptr && file->GetCurrentSectionVersion() % 1000 / 100 == 0)
        WriteGlobalSettings(scene->GetGlobalSettings());
    // Picks up the classes whose definition row asks for generic records. It still uses the held
    // walk, so it has to run before EndMemberWalk.
    if (go()) WriteGenericObjects(document);
    EndMemberWalk();
    file->EndWriteBlock();
    file->EndWriteField();
    return !impl.cancelled;
}

} // namespace krzsdk
