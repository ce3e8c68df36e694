// The version 6 writer: file creation, the write sequence over the sections in their fixed order,
// the record head, the references, the type counts of "Definitions", the objects section with its
// generic loop, and the connections section.
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6WriterImpl.h"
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
#include "objects/KrzProperty.h"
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
#include "components/cache/KrzCache.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"

#include <cstring>

namespace krzsdk {

namespace {

constexpr const char kDashes[] = "------------------------------------------------------------------";
constexpr const char kDiskFull[] = "Out of disk space";

// The text version name the writer works to: an empty name is "KRZ201000".
KrzString EffectiveName(const KrzString& name)
{
    return name.IsEmpty() ? KrzString("KRZ201000") : name;
}

// A document's chain from the top document down to it, each a "Document" field with the name
// without its prefix opening a block for the next one; the blocks close innermost first.
void PutDocumentChain(KrzFieldFile& file, const KrzDocument* document)
{
    // Gathered from the document upwards and written from the other end. For "Set" inside "Shot"
    // this gives a "Document" field "Shot" whose block holds the "Document" field "Set" with an
    // empty block.
    KrzArray<const KrzDocument*> chain;
    // Bounded: a damaged parent chain that loops must not hang the write.
    for (const KrzDocument* at = document; at != nullptr && chain.GetCount() < 4096; at = at->GetDocument()) {
        // A failed addition just ends the climb. The blocks still balance, since both loops below
        // run over the count reached.
        if (chain.Add(at) < 0) break;
    }
    for (int i = chain.GetCount() - 1; i >= 0; --i) {
        file.BeginWriteField("Document");
        file.PutString(chain[i]->GetNameWithoutNameSpacePrefix().Text());
        // Left open on purpose, so that the next level lands inside it; the loop below closes one
        // block and field per level.
        file.BeginWriteBlock();
    }
    for (int i = 0; i < chain.GetCount(); ++i) file.EndWriteBlockAndField();
}

// A document counts as its own ancestor. WriteReferences uses this to tell "Internal" references
// from "External" ones. The step limit ends the walk if the parent chain loops.
bool IsSelfOrAncestor(const KrzDocument* candidate, const KrzDocument* document) noexcept
{
    int depth = 0;
    for (const KrzDocument* at = document; at != nullptr && depth < 4096; at = at->GetDocument(), ++depth) {
        if (at == candidate) return true;
    }
    return false;
}

} // namespace

// --- Construction and accessors ------------------------------------------------------------------------

KrzFormatWriterV6::KrzFormatWriterV6(KrzManager* manager, KrzExporter* exporter, int writerId, KrzStatus* status) noexcept
    : KrzFormatWriter(manager, writerId, status), mImpl(detail::KrzIONew<KrzV6WriterImpl>(exporter))
{
    // The option getters read this tree; without an exporter no tree is set here.
    if (exporter != nullptr) SetSettingsTree(exporter->GetIOSettings());
}

// An open file is closed first, because CloseFile works through mImpl. Just the header info made
// by this writer is deleted; one that came from the exporter is left alone.
KrzFormatWriterV6::~KrzFormatWriterV6()
{
    if (mImpl == nullptr) return;
    if (mImpl->file != nullptr) CloseFile();
    detail::KrzIODelete(mImpl->ownHeaderInfo);
    detail::KrzIODelete(mImpl);
}

KrzExporter* KrzFormatWriterV6::GetExporter() const noexcept
{
    return mImpl != nullptr ? mImpl->exporter : nullptr;
}

KrzFieldFile* KrzFormatWriterV6::GetFieldFile() const noexcept
{
    return mImpl != nullptr ? mImpl->file : nullptr;
}

std::int32_t KrzFormatWriterV6::GetFileKind() const noexcept
{
    return mImpl != nullptr ? mImpl->fileKind : 1;
}

void KrzFormatWriterV6::SetFileKind(std::int32_t kind) noexcept
{
    if (mImpl != nullptr) mImpl->fileKind = kind;
}

// The seven fields are copied, so the caller's array is not needed afterwards. Null drops a fixed
// time set earlier, and the file then gets the time of its opening. This has to be called before
// the file is created.
void KrzFormatWriterV6::SetCreationTime(const std::int32_t fields[7]) noexcept
{
    if (mImpl == nullptr) return;
    mImpl->fixedCreationTime = fields != nullptr;
    for (int i = 0; i < 7; ++i) mImpl->creationTime[i] = fields != nullptr ? fields[i] : 0;
}

KrzString KrzFormatWriterV6::TargetVersionName() const
{
    return EffectiveName(GetFileVersion());
}

bool KrzFormatWriterV6::WritesVersion7Properties() const noexcept
{
    return mImpl != nullptr && mImpl->version7Properties;
}

// This and the two getters below fall back to the caller's default when there is no settings tree,
// so a writer without settings still produces a file.
bool KrzFormatWriterV6::GetBoolOption(const char* path, bool defaultValue)
{
    KrzIOSettings* settings = GetSettingsTree();
    return settings != nullptr ? settings->GetBoolProp(path, defaultValue) : defaultValue;
}

std::int32_t KrzFormatWriterV6::GetIntOption(const char* path, std::int32_t defaultValue)
{
    KrzIOSettings* settings = GetSettingsTree();
    return settings != nullptr ? settings->GetIntProp(path, defaultValue) : defaultValue;
}

KrzString KrzFormatWriterV6::GetStringOption(const char* path, const char* defaultValue)
{
    KrzIOSettings* settings = GetSettingsTree();
    return settings != nullptr ? settings->GetStringProp(path, KrzString(defaultValue)) : KrzString(defaultValue);
}

void KrzFormatWriterV6::AttachProgress(KrzProgress* progress)
{
    if (mImpl != nullptr) mImpl->progress = progress;
}

// Says nothing while objectsPending is set, that is outside the objects section. Inside it, a call
// moves the progress by one unit of the total that WriteBody took from the type counts. A cancel
// by the user is picked up here and kept in a flag, which the write loops test.
void KrzFormatWriterV6::ReportObjectProgress(const KrzObject* object)
{
    if (mImpl == nullptr || mImpl->progress == nullptr || mImpl->objectsPending) return;
    mImpl->progress->Update(1.0f, object != nullptr ? object->GetName() : "");
    if (mImpl->progress->IsCancelled()) mImpl->cancelled = true;
}

// Writes no record head and opens no block: the properties go in wherever the file stands, so the
// caller must have set up the surrounding record.
void KrzFormatWriterV6::WriteExtensionParameterObject(KrzObject* parameters)
{
    if (mImpl == nullptr || parameters == nullptr) return;
    ReportObjectProgress(parameters);
    WriteObjectProperties(parameters);
}

// --- File -------------------------------------------------------------------------------------------------

KrzFileHeaderInfo* KrzFormatWriterV6::PrepareOutput()
{
    KrzStatus* status = GetStatus();
    if (mImpl == nullptr) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        return nullptr;
    }
    // Made once and kept, so a second attempt after a failed creation uses the same object.
    // CloseFile deletes it, and the next call here makes a new one.
    if (mImpl->file == nullptr) {
        mImpl->file = detail::KrzIONew<KrzFieldFile>(false, status);
        if (mImpl->file == nullptr) {
            if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
            return nullptr;
        }
        mImpl->file->SetStreamCacheSize(GetIntOption("Export|AdvOptGrp|Cache|CacheSize", 8));
    }
    // The exporter's header info is preferred. Without one, the writer makes its own, keeps it for
    // later calls and frees it in the destructor.
    KrzFileHeaderInfo* info = mImpl->exporter != nullptr ? mImpl->exporter->GetHeaderInfo() : nullptr;
    if (info == nullptr) {
        if (mImpl->ownHeaderInfo == nullptr) mImpl->ownHeaderInfo = detail::KrzIONew<KrzFileHeaderInfo>();
        info = mImpl->ownHeaderInfo;
    }
    if (info == nullptr) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        return nullptr;
    }
    // Set at each call on whichever info is used, so an info object that belongs to the exporter
    // is changed too.
    info->fileVersion = 6100;
    info->timeStampPresent = false;
    return info;
}

bool KrzFormatWriterV6::CreateFile(const char* name)
{
    KrzFileHeaderInfo* info = PrepareOutput();
    if (info == nullptr) return false;
    // A path bound with a piece missing would name another file.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const KrzString path = KrzPathBind(KrzGetCurrentDirectory().Text(), name != nullptr ? name : "", true);
    if (KrzAllocationFailedSince(memory)) {
        if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    // Kinds 1 and 2 both turn on the first of the two flags passed on, and kind 2 turns on the
    // second as well. Another kind leaves both off.
    const std::int32_t kind = mImpl->fileKind;
    if (!mImpl->fixedCreationTime) return mImpl->file->CreateFile(path.Text(), this, kind == 1 || kind == 2, kind == 2, info);
    // The open stamps the local time: the fixed one goes in before the header is written.
    if (!mImpl->file->OpenFileForWriting(path.Text(), this, info->fileVersion, kind == 1 || kind == 2, kind == 2))
        return false;
    mImpl->file->SetCreationTime(mImpl->creationTime);
    return mImpl->file->WriteHeader(info);
}

// Follows the same two ways as CreateFile, with the caller's stream in place of a path. The stream
// has no name, so no path is bound.
bool KrzFormatWriterV6::CreateOnCallerStream(KrzStream* stream, void* userData)
{
    if (stream == nullptr) return false;
    KrzFileHeaderInfo* info = PrepareOutput();
    if (info == nullptr) return false;
    const std::int32_t kind = mImpl->fileKind;
    if (!mImpl->fixedCreationTime)
        return mImpl->file->CreateOnStream(stream, userData, this, kind == 1 || kind == 2, kind == 2, info);
    // The order is the same as for a named file: open, put in the fixed time, then write the
    // header that carries it.
    if (!mImpl->file->OpenStreamForWriting(stream, userData, this, info->fileVersion, kind == 1 || kind == 2, kind == 2))
        return false;
    mImpl->file->SetCreationTime(mImpl->creationTime);
    return mImpl->file->WriteHeader(info);
}

// The field file object is deleted whether or not the close succeeded, so the result is the one
// chance to learn of a failure. After that IsOpen is false, and a second call reports "File not
// opened".
bool KrzFormatWriterV6::CloseFile()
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

bool KrzFormatWriterV6::IsOpen()
{
    return mImpl != nullptr && mImpl->file != nullptr;
}

// --- Write sequence ----------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteDocument(KrzDocument* document)
{
    KrzStatus* status = GetStatus();
    if (mImpl == nullptr || document == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    KrzV6WriterImpl& impl = *mImpl;
    // Memory that ran short in the preparation or its undoing fails the write as well.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    impl.scene = scene;
    // Worked out anew for each write, since the file version may have been changed since the last
    // one. WriteBody fills these in just when the name is still empty.
    impl.targetName = EffectiveName(GetFileVersion());
    // One comparison sets both flags. The first makes WriteDefinitions add property templates, the
    // second is what WritesVersion7Properties reports.
    impl.templateFlag = impl.version7Properties = impl.targetName == "KRZ200900v7";
    // Without this, a cancel during an earlier write would stop this one at its first check.
    impl.cancelled = false;
    KrzManager* manager = document->GetManager();
    // Sent before the scene is prepared, so changes that plug-ins make in answer are seen by the
    // preparation and the write.
    if (manager != nullptr) manager->EmitPluginEvent(KrzEventPreExport(document));
    if (scene != nullptr) {
        PrepareScene(scene);
        NotifyPluginsWriteBegin(scene);
    }
    // The result is kept and not returned at once, because the steps below must undo the
    // preparation after a failed or cancelled body too. They run in the opposite order: plug-ins
    // are told first, then the scene is restored, then the closing event goes out.
    bool result = WriteBody(document, nullptr);
    if (scene != nullptr) {
        NotifyPluginsWriteEnd(scene);
        RestoreScene(scene);
    }
    if (manager != nullptr) manager->EmitPluginEvent(KrzEventPostExport(document));
    impl.scene = nullptr;
    // Tested after the scene has been put back, so a cancelled write leaves it restored. Its
    // status replaces what the body reported.
    if (impl.cancelled) {
        result = false;
        if (status != nullptr) status->SetCode(KrzStatusCode::Cancelled, "Write cancelled");
    }
    if (KrzAllocationFailedSince(memory)) {
        result = false;
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
    }
    if (!result && impl.file != nullptr) {
        // A body cut short must not replace the previous file when the output is closed.
        impl.file->DiscardOutput();
        // A more precise code set earlier is kept; the general error fills in when the failure
        // left no code.
        if (status != nullptr && status->code == KrzStatusCode::Success) status->Set(KrzStatusCode::UnknownError);
    }
    return result;
}

void KrzFormatWriterV6::WriteSectionBanner(const char* title)
{
    KrzFieldFile* file = mImpl->file;
    file->PutCommentLine("");
    file->PutCommentLine(title);
    file->PutCommentLine(kDashes);
    file->PutCommentLine("");
}

// Writes the sections in file order, either to the writer's own file or to the given one. A
// failure clears ok, which skips the later sections but does not leave the method: the flattened
// sub-documents, the file pointer and the current document have to be put back at the end in each
// case. WriteDocument prepares the scene around this call; it is not done here.
bool KrzFormatWriterV6::WriteBody(KrzDocument* document, KrzFieldFile* given)
{
    KrzStatus* status = GetStatus();
    if (mImpl == nullptr || document == nullptr) {
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "Invalid document handle");
        return false;
    }
    KrzV6WriterImpl& impl = *mImpl;
    // An allocation that failed anywhere in the body left something out of the file.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    // Saved and put back at the end, so that a body written during another one does not change the
    // outer one's document.
    KrzDocument* previousDocument = impl.document;
    impl.document = document;
    // Covers a call that did not come through WriteDocument, where the target name may not have
    // been set.
    if (impl.targetName.IsEmpty()) {
        impl.targetName = EffectiveName(GetFileVersion());
        impl.templateFlag = impl.version7Properties = impl.targetName == "KRZ200900v7";
    }
    bool ok = true;
    // Run after a section: an error in the status becomes the disk-full message, and an error or a
    // cancel stops the sections that follow.
    auto check = [&] {
        if (status != nullptr && status->code != KrzStatusCode::Success) {
            status->SetCode(KrzStatusCode::UnknownError, kDiskFull);
            ok = false;
        }
        if (impl.cancelled) ok = false;
    };

    impl.renameList.Clear();
    // Has to come before the counting and the object loops. These look at the direct members of
    // the document, and flattening is what makes the members of sub-documents appear there.
    FlattenSubDocuments(document, impl.renameList, true);
    // Remembered because a given file takes the place of the writer's own one while the body runs.
    KrzFieldFile* own = impl.file;
    if (given != nullptr) impl.file = given;
    if (impl.file == nullptr) {
        // No return here, since the sub-documents are already flattened and still have to be
        // restored below.
        if (status != nullptr) status->SetCode(KrzStatusCode::UnknownError, "File not created");
        ok = false;
    }
    // An earlier failure stands: nothing more is written.
    if (ok && status != nullptr && status->code != KrzStatusCode::Success) ok = false;
    if (scene != nullptr) RebuildLayerElements(scene);
    UpdateFileReferences(document);
    if (ok) ok = WriteDocumentDescription(document);
    // Names from an earlier write point to other objects, so the list starts empty.
    // WriteReferences fills it, and this must happen before the objects section, where the heads
    // of clones look their sources up.
    impl.referenceList.Clear();
    if (ok) ok = WriteReferences(document);
    KrzObjectTypeCountList types;
    if (ok) {
        // The counting comes before the section that prints it, because "Definitions" opens with
        // the total. The same total sets the range of the progress.
        CountObjectTypes(document, types);
        if (impl.progress != nullptr) impl.progress->SetTotal(static_cast<float>(types.GetTotal()));
        // Marks the types that have writers of their own. WriteObjectsSection hands the list on to
        // WriteGenericObjects, which relies on these marks.
        MarkGenericObjectTypes(types);
    }
    if (ok) {
        WriteDefinitions(document, types);
        check();
    }
    if (ok) {
        WriteObjectsSection(document, types);
        check();
    }
    // Placed between the objects and the connections, and written just when a password is set.
    if (ok && GetBoolOption("Export|AdvOptGrp|Krz|Password_Enable", true)) {
        const KrzString password = GetStringOption("Export|AdvOptGrp|Krz|Password", "");
        if (!password.IsEmpty()) impl.file->WriteNodeId(password.Text());
        check();
    }
    if (ok) {
        WriteConnectionsSection(document);
        check();
    }
    if (ok && GetBoolOption("Export|AdvOptGrp|Krz|Animation", true)) {
        WriteTakes(document);
        check();
    }
    // These settings belong to a scene, so a plain document gets no "Version5" field.
    if (ok && scene != nullptr && GetBoolOption("Export|AdvOptGrp|Krz|Global_Settings", true)) {
        KrzFieldFile* file = impl.file;
        file->PutCommentLine("Version 5 settings");
        file->PutCommentLine(kDashes);
        file->PutCommentLine("");
        file->BeginWriteField("Version5");
        file->BeginWriteBlock();
        WriteVersion5Settings(scene);
        file->EndWriteBlock();
        file->EndWriteField();
        check();
    }
    // With a given file, ending the section is left to its owner, and the writer's own file is put
    // back. For the own file the section is ended first and the summary of a scene follows after
    // it, so the summary is skipped if that end fails.
    if (given != nullptr) {
        impl.file = own;
    } else if (impl.file != nullptr && ok) {
        if (!impl.file->EndSection()) ok = false;
        if (ok && scene != nullptr) {
            WriteSummary(scene, 0);
            check();
        }
    }
    // Runs after failures as well; otherwise the caller's document would keep the flattened
    // members and their long names.
    RestoreSubDocuments(document, impl.renameList);
    impl.document = previousDocument;
    if (KrzAllocationFailedSince(memory)) {
        if (status != nullptr) status->Set(KrzStatusCode::InsufficientMemory);
        ok = false;
    }
    return ok;
}

// --- Record head and small sections ----------------------------------------------------------------------

bool KrzFormatWriterV6::BeginObjectRecord(KrzObject* object, const char* typeName)
{
    // Writes the head of a record and leaves the field open: the caller adds the block and ends
    // the field. The values are the full name, the subtype and, for a clone, "ReferenceTo" with
    // the name of its source.
    KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    if (typeName == nullptr || object == nullptr || file == nullptr) return false;
    file->BeginWriteField(typeName);
    file->PutString(object->GetNameWithNameSpace().Text());
    const char* subtype = object->GetFileSubType();
    // An empty subtype is still written, which keeps the values behind it in their places.
    file->PutString(subtype != nullptr ? subtype : "");
    const KrzObject* source = object->GetReferencedObject();
    if (source == nullptr) return true;
    // The name was given by WriteReferences. If the source is not listed, false comes back after
    // the field, name and subtype have been written, so the caller still has to close the field.
    const char* reference = mImpl->referenceList.FindName(source);
    if (reference == nullptr) return false;
    file->PutString("ReferenceTo");
    file->PutString(reference);
    return true;
}

// A complete record: head, version, properties. The result of the head is not tested, because the
// pointers were checked above and the field is open whatever it returns, so the closing calls
// below match.
bool KrzFormatWriterV6::WritePropertyRecord(KrzObject* object, const char* typeName)
{
    KrzFieldFile* file = mImpl != nullptr ? mImpl->file : nullptr;
    if (file == nullptr || object == nullptr || typeName == nullptr) return false;
    BeginObjectRecord(object, typeName);
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    ReportObjectProgress(object);
    WriteObjectProperties(object);
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

// The objects are gathered with sources before their clones, so a clone's record follows that of
// its source. A cancel stops the loop between two records, not within one.
bool KrzFormatWriterV6::WritePropertyRecordsOfClass(KrzDocument* document, const KrzClassInfo& classId, const char* typeName)
{
    KrzArray<KrzObject*> objects;
    CollectByReferenceDepth(document, classId, objects);
    for (int i = 0; i < objects.GetCount() && !mImpl->cancelled; ++i) WritePropertyRecord(objects[i], typeName);
    return true;
}

// Reports a status error as false, which makes WriteBody skip the sections that follow.
bool KrzFormatWriterV6::WriteDocumentDescription(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    WriteSectionBanner(" Document Description");
    file->BeginWriteField("Document");
    file->BeginWriteBlock();
    file->WriteStringField("Name", document->GetName());
    file->EndWriteBlock();
    file->EndWriteField();
    KrzStatus* status = GetStatus();
    if (status != nullptr && status->code != KrzStatusCode::Success) {
        status->SetCode(KrzStatusCode::UnknownError, kDiskFull);
        return false;
    }
    return true;
}

bool KrzFormatWriterV6::WriteReferences(KrzDocument* document)
{
    // Two lists go into one section: first the files of the referenced documents, then the
    // referenced objects with the names that clones use.
    KrzV6WriterImpl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    WriteSectionBanner(" Document References");
    file->BeginWriteField("References");
    file->BeginWriteBlock();
    KrzArray<KrzDocument*> documents;
    document->GetReferencedDocuments(documents);
    for (KrzDocument* referenced : documents) {
        // A document without info or address gets no file entry, but its objects are still listed
        // in the second loop.
        const KrzDocumentInfo* info = referenced != nullptr ? referenced->GetDocumentInfo() : nullptr;
        const KrzString url = info != nullptr ? info->SrcDocumentUrl.GetString() : KrzString();
        if (url.IsEmpty()) continue;
        const KrzString full = KrzPathGetFullPath(url.Text());
        file->BeginWriteField("FilePathUrl");
        // The address is first made a full path and then written relative to the output file.
        file->PutString(file->GetRelativePath(full.Text()));
        file->BeginWriteBlock();
        // The class must be exactly the library class to be called "Library"; other documents are
        // named by their runtime class.
        file->WriteStringField("ObjectType", referenced->GetRuntimeClassInfo() == KrzLibrary::ClassId
                                                 ? "Library"
                                                 : referenced->GetRuntimeClassInfo().GetFileTypeName(true));
        PutDocumentChain(*file, referenced);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    // Runs on across the documents, so the names stay unique in the file. Two objects from the
    // first document and one from the second become "Reference_1", "Reference_2" and
    // "Reference_3".
    int number = 1;
    for (KrzDocument* referenced : documents) {
        if (referenced == nullptr) continue;
        KrzArray<KrzObject*> objects;
        document->GetReferencedObjects(referenced, objects);
        // Internal means that the source lies in this document or in one that holds it.
        const bool internal = IsSelfOrAncestor(referenced, document);
        for (KrzObject* object : objects) {
            if (object == nullptr) continue;
            const KrzString name = KrzString("Reference_") + KrzString(number);
            ++number;
            // Stores the name under the source object, which is the key BeginObjectRecord searches
            // by when it meets a clone.
            impl.referenceList.Add(object, name.Text());
            file->BeginWriteField("Reference");
            file->PutString(name.Text());
            file->PutString(internal ? "Internal" : "External");
            file->BeginWriteBlock();
            file->BeginWriteField("Object");
            file->PutString(object->GetNameWithNameSpace().Text());
            // The empty block closes the "Object" field before the document chain is written
            // beside it.
            file->BeginWriteBlock();
            file->EndWriteBlockAndField();
            PutDocumentChain(*file, referenced);
            file->EndWriteBlock();
            file->EndWriteField();
        }
    }
    file->EndWriteBlock();
    file->EndWriteField();
    KrzStatus* status = GetStatus();
    if (status != nullptr && status->code != KrzStatusCode::Success) {
        status->SetCode(KrzStatusCode::UnknownError, kDiskFull);
        return false;
    }
    return true;
}

// --- Definitions ------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::CountObjectTypes(KrzDocument* document, KrzObjectTypeCountList& list)
{
    // The root is found so that the loop below can leave it out of the counts.
    KrzNode* root = mImpl->scene != nullptr && mImpl->scene == document ? mImpl->scene->GetRootNode() : nullptr;
    if (document->IsA(KrzScene::ClassId)) root = static_cast<KrzScene*>(document)->GetRootNode();
    const bool characters = GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
    // With the character option on, a character constraint is counted as "Character" and not under
    // the name of its class. With it off, it is counted like other constraints. The compiled flag
    // is worked out as in AddObject.
    auto count = [&](KrzObject* object) {
        const KrzClassInfo runtime = object->GetRuntimeClassInfo();
        const bool compiled = runtime == object->GetClassInfo();
        if (characters && object->IsA(KrzConstraint::ClassId) &&
            static_cast<KrzConstraint*>(object)->GetConstraintType() == KrzConstraint::Character) {
            list.Add("Character", runtime, compiled);
            return;
        }
        list.Add(runtime.GetFileTypeName(true), runtime, compiled);
    };
    // Counted apart from the members, because the document info is fetched through its own getter
    // and written by its own call in the objects section.
    if (KrzDocumentInfo* info = document->GetDocumentInfo()) count(info);
    const KrzProperty members = document->GetRootProperty();
    const int total = members.GetSourceObjectCountAny();
    for (int i = 0; i < total; ++i) {
        KrzObject* object = members.GetSourceObjectAt(i);
        // Skips the root, objects that are not savable, and attributes that are held by a node,
        // apart from separate geometries.
        if (object == nullptr || object == root || !object->TestFlags(KrzObject::FlagSavable) ||
            !IsCountedInDefinitions(object))
            continue;
        count(object);
    }
    // Fixes the order of the types in the file. The calls go from the front backwards, so a later
    // one does not push aside a type already placed. A type that does not occur is passed over,
    // and the following ones are put at the given index or, if the list is shorter, at its end.
    list.MoveTo("Model", 0);
    list.MoveTo("Material", 1);
    list.MoveTo("Texture", 2);
    list.MoveTo("Video", 3);
    // Each name goes to the very end in turn, so the tail keeps the order of this list, with
    // "Folder" last.
    for (const char* last : {"Constraint", "TimelineX", "TimelineXTrack", "Clip", "Folder"}) list.MoveTo(last, -1);
    return true;
}

void KrzFormatWriterV6::MarkGenericObjectTypes(KrzObjectTypeCountList& list)
{
    // The classes that have record writers of their own. A class given such a writer belongs here
    // too, or its objects would be written a second time by WriteGenericObjects.
    static const KrzClassInfo* const kWrittenByFamilies[] = {
        &KrzSurfaceMaterial::ClassId,  &KrzVideo::ClassId,          &KrzTexture::ClassId,
        &KrzImplementation::ClassId,   &KrzBindingTable::ClassId,   &KrzLayeredTexture::ClassId,
        &KrzCollection::ClassId,       &KrzThumbnail::ClassId,      &KrzCache::ClassId,
        &KrzDocument::ClassId,         &KrzGeometry::ClassId,       &KrzMesh::ClassId,
        &KrzNurbs::ClassId,            &KrzPatch::ClassId,          &KrzNurbsCurve::ClassId,
        &KrzBoundary::ClassId,         &KrzNurbsSurface::ClassId,   &KrzGeometryWeightedMap::ClassId,
        &KrzSkin::ClassId,             &KrzCluster::ClassId,        &KrzVertexCacheDeformer::ClassId,
        &KrzConstraint::ClassId,       &KrzNode::ClassId,           &KrzCharacter::ClassId,
        &KrzCharacterPose::ClassId,    &KrzControlSetPlug::ClassId, &KrzPose::ClassId,
        &KrzNodeAttribute::ClassId,    &KrzLayerContainer::ClassId, &KrzGenericNode::ClassId,
        &KrzGlobalSettings::ClassId,   &KrzContainer::ClassId,      &KrzSelectionNode::ClassId,
    };
    for (int i = 0; i < list.GetCount(); ++i) {
        KrzObjectTypeCount* entry = list.GetAt(i);
        // The exclusive collection is tested first, so the entry for KrzCollection in the table
        // cannot clear its flag. An entry without class info keeps its flag as well.
        if (entry->classId.IsNull() || entry->classId.Is(KrzCollectionExclusive::ClassId)) continue;
        for (const KrzClassInfo* family : kWrittenByFamilies) {
            if (entry->classId.Is(*family)) {
                entry->generic = false;
                break;
            }
        }
    }
}

bool KrzFormatWriterV6::WriteDefinitions(KrzDocument* document, KrzObjectTypeCountList& list)
{
    KrzV6WriterImpl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    KrzManager* manager = GetManager();
    const int plugins = manager != nullptr ? manager->GetPluginCount() : 0;
    WriteSectionBanner(" Object definitions");
    file->BeginWriteField("Definitions");
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    // The plug-ins add one to the total, however many there are, while their own record below
    // gives the real number. Twelve objects and three plug-ins are written as 13 here and as 3
    // under "PluginParameters".
    file->WriteIntField("Count", list.GetTotal() + (plugins > 0 ? 1 : 0));
    // Kept outside the loop because the template calls for the different types share it.
    bool nodeTemplatesDone = false;
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    for (int i = 0; i < list.GetCount(); ++i) {
        const KrzObjectTypeCount* entry = list.GetAt(i);
        file->BeginWriteField("ObjectType");
        file->PutString(entry->typeName.Text());
        file->BeginWriteBlock();
        file->WriteIntField("Count", entry->count);
        // Templates go inside the type's block, and just for the target that turned the flag on.
        if (impl.templateFlag) WritePropertyTemplate(entry->classId, scene, nodeTemplatesDone);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    if (plugins > 0) {
        file->BeginWriteField("ObjectType");
        file->PutString("PluginParameters");
        file->BeginWriteBlock();
        file->WriteIntField("Count", plugins);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

// --- Objects ----------------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteConstraintsAndCharacters(KrzScene* scene)
{
    // Characters are constraints of a special type here, so one loop serves both and they keep
    // their order in the scene. Each kind follows its own option, which is why the caller enters
    // when either is on.
    const bool characters = GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
    const bool constraints = GetBoolOption("Export|AdvOptGrp|Krz|Constraint", true);
    const int count = scene->GetSrcObjectCount(KrzConstraint::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        auto* constraint = static_cast<KrzConstraint*>(scene->GetSrcObject(KrzConstraint::ClassId, i));
        if (constraint == nullptr || !constraint->TestFlags(KrzObject::FlagSavable)) continue;
        const bool isCharacter = constraint->GetConstraintType() == KrzConstraint::Character;
        if (isCharacter ? characters : constraints) WriteConstraint(constraint, scene);
    }
    return true;
}

bool KrzFormatWriterV6::WriteObjectsSection(KrzDocument* document, KrzObjectTypeCountList& list)
{
    KrzV6WriterImpl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    WriteSectionBanner(" Object properties");
    // Turns on the reports of ReportObjectProgress for the length of this section; the flag is set
    // again at the end.
    impl.objectsPending = false;
    file->BeginWriteField("Objects");
    file->BeginWriteBlock();
    // Asked before a family is started. After a cancel the remaining families are left out, but
    // the block and field below are still closed.
    auto go = [&] { return !impl.cancelled; };
    // A scene and a plain document have different families and a different order. Materials,
    // videos and textures occur in both, while poses, constraints and global settings are written
    // for a scene.
    if (document->IsA(KrzScene::ClassId)) {
        auto* scene = static_cast<KrzScene*>(document);
        const bool models = GetBoolOption("Export|AdvOptGrp|Krz|Model", true);
        const bool characters = GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
        const bool constraints = GetBoolOption("Export|AdvOptGrp|Krz|Constraint", true);
        if (go()) WriteSubDocuments(document);
        if (go()) WriteExtensionParameters(file, false);
        if (go() && scene->GetRootNode() != nullptr) WriteSceneModels(scene, false);
        // The model option covers attributes and weighted maps. WriteSceneModels above is called
        // without regard to it.
        if (go() && models) {
            WriteNodeAttributeObjects(document);
            if (go()) WriteWeightedMaps(document);
        }
        if (go()) WriteGenericNodes(scene);
        if (go()) WriteContainers(document);
        if (go()) WriteSceneInfoObject(document->GetDocumentInfo());
        if (go()) WritePoses(scene);
        if (go()) WriteSelectionNodes(scene);
        if (go()) WriteSelectionSets(scene);
        if (go()) WriteMaterials(document);
        if (go()) WriteDeformers(scene);
        if (go()) WriteVideos(document);
        if (go()) WriteTextures(document);
        if (go()) WriteCaches(document);
        if (go()) WriteImplementations(document);
        if (go()) WriteBindingTables(document);
        if (go()) WriteBindingOperators(document);
        if (go() && characters) {
            WriteCharacterPoses(scene);
            if (go()) WriteControlSetPlugs(scene);
        }
        if (go() && (constraints || characters)) WriteConstraintsAndCharacters(scene);
        if (go()) WriteGlobalSettings(scene->GetGlobalSettings());
    } else {
        if (go()) WriteSubDocuments(document);
        if (go()) WriteSceneInfoObject(document->GetDocumentInfo());
        if (go()) WriteMaterials(document);
        if (go()) WriteVideos(document);
        if (go()) WriteTextures(document);
        if (go()) WriteImplementations(document);
        if (go()) WriteBindingTables(document);
        if (go()) WriteBindingOperators(document);
        if (go()) WriteLayeredTextures(document);
        if (go()) WriteCollections(document);
        if (go()) WriteThumbnailObjects(document);
        if (go()) WriteDocumentModels(document);
        if (go()) WriteNodeAttributeObjects(document);
    }
    // Comes last and takes the types that MarkGenericObjectTypes left marked, in both kinds of
    // document.
    if (go()) WriteGenericObjects(document, list);
    file->EndWriteBlock();
    file->EndWriteField();
    impl.objectsPending = true;
    // False after a cancel. WriteBody does not read this result but learns of the cancel from the
    // flag.
    return go();
}

// Writes the savable members whose type has no writer of its own, in member order and not sorted
// by reference depth. Unlike WritePropertyRecord, the record carries no version field.
bool KrzFormatWriterV6::WriteGenericObjects(KrzDocument* document, KrzObjectTypeCountList& list)
{
    const KrzProperty members = document->GetRootProperty();
    const int total = members.GetSourceObjectCountAny();
    for (int i = 0; i < total && !mImpl->cancelled; ++i) {
        KrzObject* object = members.GetSourceObjectAt(i);
        if (object == nullptr || !object->TestFlags(KrzObject::FlagSavable)) continue;
        const char* typeName = object->GetRuntimeClassInfo().GetFileTypeName(true);
        // Looked up by the same file type name that CountObjectTypes used. A type without an entry
        // is skipped, and so is one whose generic flag was cleared.
        const KrzObjectTypeCount* entry = list.Find(typeName);
        if (entry == nullptr || !entry->generic) continue;
        KrzFieldFile* file = mImpl->file;
        BeginObjectRecord(object, typeName);
        file->BeginWriteBlock();
        ReportObjectProgress(object);
        WriteObjectProperties(object);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    return true;
}

// --- Connections -----------------------------------------------------------------------------------------

bool KrzFormatWriterV6::WriteConnectionsSection(KrzDocument* document)
{
    KrzV6WriterImpl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    WriteSectionBanner(" Object connections");
    file->BeginWriteField("Connections");
    file->BeginWriteBlock();
    KrzScene* scene = document->IsA(KrzScene::ClassId) ? static_cast<KrzScene*>(document) : nullptr;
    KrzNode* root = scene != nullptr ? scene->GetRootNode() : nullptr;
    // Connections to the root are written against "Model::Scene", whatever the root is called.
    const KrzString rootName = root != nullptr ? KrzString(root->GetName()) : KrzString();
    // The records take the root's name from the object, so it is renamed for the time of the
    // loops. The real name was copied before and is put back below.
    if (root != nullptr) root->SetName("Scene");
    const KrzProperty members = document->GetRootProperty();
    const int total = members.GetSourceObjectCountAny();
    for (int i = 0; i < total; ++i) {
        KrzObject* object = members.GetSourceObjectAt(i);
        // Control set plugs and constraints are held back for the scene part below, where their
        // options decide. Without this test they would be written twice.
        if (object == nullptr || object->IsA(KrzControlSetPlug::ClassId) || object->IsA(KrzConstraint::ClassId)) continue;
        WriteObjectConnections(object, document);
    }
    if (scene != nullptr) {
        const bool characters = GetBoolOption("Export|AdvOptGrp|Krz|Character", true);
        const bool constraints = GetBoolOption("Export|AdvOptGrp|Krz|Constraint", true);
        if (characters) {
            const int plugs = scene->GetSrcObjectCount(KrzControlSetPlug::ClassId);
            for (int i = 0; i < plugs; ++i) WriteObjectConnections(scene->GetSrcObject(KrzControlSetPlug::ClassId, i), document);
        }
        if (characters || constraints) {
            // Uses the same options and the same test as WriteConstraintsAndCharacters, so
            // connections are written for the constraints that also have a record.
            const int count = scene->GetSrcObjectCount(KrzConstraint::ClassId);
            for (int i = 0; i < count; ++i) {
                auto* constraint = static_cast<KrzConstraint*>(scene->GetSrcObject(KrzConstraint::ClassId, i));
                if (constraint == nullptr || !constraint->TestFlags(KrzObject::FlagSavable)) continue;
                const bool isCharacter = constraint->GetConstraintType() == KrzConstraint::Character;
                if (isCharacter ? characters : constraints) WriteObjectConnections(constraint, document);
            }
        }
    }
    if (root != nullptr) root->SetName(rootName.Text());
    // Ties the flattened objects to the sub-documents they came from. The objects still carry
    // their long names here, because WriteBody restores them after this section.
    for (int i = 0; i < impl.renameList.GetCount(); ++i)
        WriteDocumentConnection(impl.renameList.GetObject(i), impl.renameList.GetSubDocument(i));
    file->EndWriteBlock();
    file->EndWriteField();
    return true;
}

} // namespace krzsdk
