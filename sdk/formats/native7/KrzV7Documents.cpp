// The document-level records of version 7 files: scene information with its thumbnail (in the
// header extension and in every further "Document" record), the "Documents" section, the name
// prefixes of objects inside sub-documents, and the reader's side of "References" with the
// resolution of external references against the manager's other documents.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7ObjectRecords.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "formats/native7/KrzV7ShadingRecords.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzEvent.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace krzsdk {

// --- Reference table -------------------------------------------------------------------------------

KrzExternalReferenceTable::~KrzExternalReferenceTable()
{
    // The table owns its records: Add made each copy with the matching allocator. The array holds
    // bare pointers, so the records have to be deleted before it is freed. Pointers from GetAt or
    // Find end here too.
    for (int i = 0; i < mRecords.GetCount(); ++i) detail::KrzIODelete(mRecords[i]);
    mRecords.Free();
}

int KrzExternalReferenceTable::TextOrder::Compare(const char* a, const char* b) noexcept
{
    // Null and the empty text compare as equal. IsMatch relies on this when a document has no
    // path.
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

// Taking the name in two pieces lets a lookup pass an object's type prefix and name without
// joining them. Add passes the whole stored name as the first piece and null as the second. Both
// give the same hash, since "ab" followed by "c" runs through the same bytes as "abc".
std::uint64_t KrzExternalReferenceTable::HashPathAndName(const char* path, const char* prefix, const char* name) noexcept
{
    // FNV-1a over the path, a byte no text holds, then the name's pieces as one text.
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](const char* text) {
        for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
    };
    add(path);
    // Marks where the path ends. Without it, path "a" with name "bc" would hash like path "ab"
    // with name "c".
    hash = (hash ^ 0x01u) * 1099511628211ull;
    add(prefix);
    add(name);
    return hash;
}

// Confirms a candidate found by hash, since different texts can share one. The stored name must be
// exactly the prefix followed by the name: "abc" matches "ab" and "c", but neither "ab" and "" nor
// "ab" and "cd".
bool KrzExternalReferenceTable::IsMatch(const KrzExternalReference& record, const char* path, const char* prefix,
                                        const char* name) noexcept
{
    if (TextOrder::Compare(record.documentPath.Text(), path) != 0) return false;
    const char* at = record.objectName.Text();
    for (const char* piece : {prefix, name}) {
        const std::size_t length = piece != nullptr ? std::strlen(piece) : 0;
        // A stored name shorter than the piece differs at its terminating zero and returns here,
        // so the pointer does not move past the end of the text. An empty or null piece matches
        // without moving it.
        if (length > 0 && std::strncmp(at, piece, length) != 0) return false;
        at += length;
    }
    return *at == '\0';
}

int KrzExternalReferenceTable::FirstWithHash(std::uint64_t hash) const noexcept
{
    // Sorting is put off until the first lookup after an Add, so a run of additions costs one
    // sort. A const lookup can therefore reorder the hash list, and positions in it are good only
    // until the next Add and lookup.
    if (!mHashesSorted) {
        std::sort(mHashes.begin(), mHashes.end(), [](const HashEntry& a, const HashEntry& b) {
            // Equal hashes are ordered by record index, so records with the same key are met in
            // the order they were added.
            return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
        });
        mHashesSorted = true;
    }
    // Finds the lowest position whose hash is not below the wanted one. For hashes 3, 5, 5, 9 and
    // a search for 5, the range shrinks from 0..4 to 0..2, 0..1 and 1..1, giving position 1. A
    // search for 6 ends at the 9, which differs, and returns -1.
    int low = 0;
    int high = mHashes.GetCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (mHashes[middle].hash < hash) low = middle + 1;
        else high = middle;
    }
    return low < mHashes.GetCount() && mHashes[low].hash == hash ? low : -1;
}

// Stores a copy of the record and enters it in the hash list, and in the name and external path
// maps where they apply. If the copy, the record entry or the hash entry cannot be made, it
// returns false and leaves the record and hash lists as they were.
bool KrzExternalReferenceTable::Add(const KrzExternalReference& reference) noexcept
{
    KrzExternalReference* copy = detail::KrzIONew<KrzExternalReference>(reference);
    if (copy == nullptr) return false;
    const int index = mRecords.GetCount();
    // The hash is built from the copy's texts, and the entry carries the index the record is about
    // to get, so nothing may be added to mRecords between taking the index and adding the copy.
    const HashEntry entry{HashPathAndName(copy->documentPath.Text(), copy->objectName.Text(), nullptr), index};
    if (mRecords.Add(copy) < 0 || mHashes.Add(entry) < 0) {
        // The count tells which of the two additions failed: it exceeds the index only if the
        // record went in and the hash did not. The pointer has to leave the list before the copy
        // is deleted, or the destructor would delete it again.
        if (mRecords.GetCount() > index) mRecords.RemoveAt(index);
        detail::KrzIODelete(copy);
        return false;
    }
    // The new entry went to the end of the list, where the binary search in FirstWithHash could
    // miss it until the next sort.
    mHashesSorted = false;
    // The keys are the copy's own texts, which live as long as the table.
    if (!copy->referenceName.IsEmpty()) mByName.Insert(copy->referenceName.Text(), index);
    // This map is filled from the flag as the file gave it. ResolveAgainst may change a record's
    // flag later, but the path stays listed here.
    if (copy->external) mExternalPaths.Insert(copy->documentPath.Text(), index);
    return true;
}

// An index out of range gives null. The record stays owned by the table, though the caller may
// change it.
KrzExternalReference* KrzExternalReferenceTable::GetAt(int index) const noexcept
{
    return index >= 0 && index < mRecords.GetCount() ? mRecords[index] : nullptr;
}

const KrzExternalReference* KrzExternalReferenceTable::Find(const char* referenceName) const noexcept
{
    const auto* node = mByName.Find(referenceName != nullptr ? referenceName : "");
    return node != nullptr ? mRecords[node->element.value] : nullptr;
}

bool KrzExternalReferenceTable::HasExternalPath(const char* path) const noexcept
{
    return mExternalPaths.Find(path != nullptr ? path : "") != nullptr;
}

// Looks at the records' present flags, so the answer is meaningful for reporting only after
// ResolveAgainst has gone over the documents.
bool KrzExternalReferenceTable::HasUnresolvedExternal() const noexcept
{
    for (int i = 0; i < mRecords.GetCount(); ++i)
        if (mRecords[i]->external && mRecords[i]->resolvedObject == nullptr) return true;
    return false;
}

// --- Scene information, reading -----------------------------------------------------------------------

namespace {

// The records of the current block named `name`, one after another, each consumed.
template <typename Visit>
void ForEachRecord(KrzFieldFile& file, const char* name, const Visit& visit)
{
    while (file.FindField(name)) {
        // The visitor runs with the record's field open and must leave any block it entered,
        // because the field is released right after it. Returning false ends the walk, but the
        // current record is still released.
        const bool more = visit();
        file.ReleaseField();
        if (!more) break;
    }
}

KrzString NextText(KrzFieldFile& file) { return KrzString(file.NextString()); }

} // namespace

KrzThumbnail* KrzFormatReaderV7::ReadSceneThumbnail(KrzFieldFile& file)
{
    KrzReaderV7Impl& impl = *mImpl;
    // The manager is tested before the lookup, so the early return leaves no field open. From here
    // on the function has to reach ReleaseField on every path.
    if (impl.manager == nullptr || !file.FindField("Thumbnail")) return nullptr;
    KrzThumbnail* thumbnail = nullptr;
    // Becomes true only when the image was applied. A missing block, an image encoding other than
    // 0, an unset size or a failed image leaves it false, and a thumbnail created by then is
    // destroyed at the end.
    bool kept = false;
    if (file.EnterFieldBlock()) {
        thumbnail = KrzThumbnail::Create(impl.manager, "");
        if (thumbnail != nullptr) {
            file.ReadIntField("Version", 100);
            thumbnail->SetDataFormat(file.ReadIntField("Format", 0));
            const std::int32_t size = file.ReadIntField("Size", 0);
            const std::int32_t encoding = file.ReadIntField("ImageEncoding", 0);
            // Mirrors WriteSceneThumbnail, which writes encoding 0 and writes no record for a
            // thumbnail of unset size.
            if (encoding == 0 && size != KrzThumbnail::eNotSet) {
                // A custom size comes from "CustomWidth" and "CustomHeight" of the property block,
                // so that block is read before the image is sized.
                KrzV7ReadObjectProperties(file, thumbnail, impl.status);
                kept = KrzV7ApplyThumbnailImage(file, *thumbnail, size, impl.status);
            }
        }
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
    if (!kept && thumbnail != nullptr) {
        thumbnail->Destroy();
        thumbnail = nullptr;
    }
    return thumbnail;
}

KrzDocumentInfo* KrzFormatReaderV7::ReadSceneInfo(KrzFieldFile& file)
{
    KrzReaderV7Impl& impl = *mImpl;
    // Looks in the current block of the file, so the same function serves the header extension and
    // the block of a "Document" record.
    if (impl.manager == nullptr || !file.FindField("SceneInfo")) return nullptr;
    KrzDocumentInfo* info = nullptr;
    if (file.EnterFieldBlock()) {
        const KrzString type(file.ReadStringField("Type", ""));
        // The "Type" field inside the block decides, not the texts in front of the block. With any
        // other type no information object is made and the caller gets null.
        if (strcasecmp(type.Text(), "UserData") == 0) info = KrzDocumentInfo::Create(impl.manager, "");
        if (info != nullptr) {
            // Held by the reader or the document alone, never among the manager's listed objects.
            impl.manager->UnregisterObject(info);
            file.ReadIntField("Version", 0);
            // The thumbnail is looked up while the "SceneInfo" block is the current one, before
            // "MetaData" is entered. A null result leaves the information without a thumbnail from
            // the file.
            if (KrzThumbnail* thumbnail = ReadSceneThumbnail(file)) info->SetSceneThumbnail(thumbnail);
            if (file.FindField("MetaData")) {
                if (file.EnterFieldBlock()) {
                    file.ReadIntField("Version", 0);
                    // Runs parallel to kNames: position i of one belongs to position i of the
                    // other, and the loop's 6 is the length of both. A new text needs an entry in
                    // each and a larger bound.
                    KrzString* texts[] = {&info->mTitle,    &info->mSubject,  &info->mAuthor,
                                          &info->mKeywords, &info->mRevision, &info->mComment};
                    static const char* const kNames[] = {"Title", "Subject", "Author", "Keywords", "Revision", "Comment"};
                    // A name missing from the block sets its text to empty. Without a "MetaData"
                    // block the six texts stay as they were created.
                    for (int i = 0; i < 6; ++i) *texts[i] = KrzString(file.ReadStringField(kNames[i], ""));
                    file.LeaveFieldBlock();
                }
                file.ReleaseField();
            }
            impl.ReportObjectProgress(info);
            KrzV7ReadObjectProperties(file, info, impl.status);
        }
        file.LeaveFieldBlock();
    }
    file.ReleaseField();
    return info;
}

// --- Scene information, writing -----------------------------------------------------------------------

bool KrzFormatWriterV7::WriteSceneThumbnail(KrzThumbnail* thumbnail)
{
    // No thumbnail, or one of unset size, is not a failure. The record is left out, and
    // ReadSceneThumbnail would drop such a record anyway.
    if (thumbnail == nullptr || thumbnail->GetSize() == KrzThumbnail::eNotSet) return true;
    KrzFieldFile& file = *mImpl->file;
    file.BeginWriteField("Thumbnail");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.WriteIntField("Format", thumbnail->GetDataFormat());
    file.WriteIntField("Size", thumbnail->GetSize());
    file.WriteIntField("ImageEncoding", 0);
    const std::int32_t bytes = thumbnail->GetSizeInBytes();
    file.BeginWriteField("ImageData");
    // The "ImageData" field is opened and closed either way, so a thumbnail without bytes leaves
    // an empty field instead of none.
    if (bytes > 0 && thumbnail->GetThumbnailImage() != nullptr) file.PutByteArray(bytes, thumbnail->GetThumbnailImage());
    file.EndWriteField();
    WriteObjectProperties(thumbnail);
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

bool KrzFormatWriterV7::WriteSceneInfo(KrzDocumentInfo* info)
{
    if (info == nullptr) return true;
    KrzFieldFile& file = *mImpl->file;
    file.BeginWriteField("SceneInfo");
    file.PutString("SceneInfo::GlobalInfo");
    file.PutString("UserData");
    file.BeginWriteBlock();
    // ReadSceneInfo depends on this field to accept the block, so it has to stay although the same
    // word already stands in front of the block.
    file.WriteStringField("Type", "UserData");
    file.WriteIntField("Version", 100);
    WriteSceneThumbnail(info->GetSceneThumbnail());
    file.BeginWriteField("MetaData");
    file.BeginWriteBlock();
    file.WriteIntField("Version", 100);
    file.WriteStringField("Title", info->mTitle.Text());
    file.WriteStringField("Subject", info->mSubject.Text());
    file.WriteStringField("Author", info->mAuthor.Text());
    file.WriteStringField("Keywords", info->mKeywords.Text());
    file.WriteStringField("Revision", info->mRevision.Text());
    file.WriteStringField("Comment", info->mComment.Text());
    file.EndWriteBlock();
    file.EndWriteField();
    WriteObjectProperties(info);
    file.EndWriteBlock();
    file.EndWriteField();
    return true;
}

// --- Documents ------------------------------------------------------------------------------------------

namespace {

// The document and, depth first, every document connected to it as a source, each once; the
// document first. False when memory ran short.
bool CollectDocuments(KrzDocument* document, KrzArray<KrzDocument*>& documents)
{
    KrzMap<const KrzDocument*, bool> seen;
    KrzArray<KrzDocument*> pending;
    if (pending.Add(document) < 0) return false;
    while (pending.GetCount() > 0) {
        KrzDocument* at = pending[pending.GetCount() - 1];
        // Popped before its members are pushed, so the removal takes off the document just read
        // and not one of them.
        pending.RemoveAt(pending.GetCount() - 1);
        const auto inserted = seen.Insert(at, true);
        if (inserted.node == nullptr) return false;
        // A document reached along two connections can be pending twice. It is filtered when taken
        // off the stack, which also ends cycles.
        if (!inserted.inserted) continue;
        if (documents.Add(at) < 0) return false;
        const KrzProperty members = at->GetRootProperty();
        // Members are pushed last to first so that they come off in connection order: for sources
        // X and Y, Y is pushed before X, and X with everything below it is collected before Y.
        for (int i = members.GetSourceObjectCountAny() - 1; i >= 0; --i) {
            KrzObject* member = members.GetSourceObjectAt(i);
            if (member != nullptr && member->IsA(KrzDocument::ClassId) && pending.Add(static_cast<KrzDocument*>(member)) < 0)
                return false;
        }
    }
    return true;
}

} // namespace

bool KrzFormatWriterV7::WriteDocumentsSection(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    if (document == nullptr || file == nullptr) return true;
    KrzArray<KrzDocument*> documents;
    // The whole list is gathered before the first field is written, because "Count" stands ahead
    // of the records and a shortage of memory should leave no half-written section.
    if (!CollectDocuments(document, documents)) {
        if (impl.status != nullptr) impl.status->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    file->PutCommentLine("");
    file->PutCommentLine(" Documents Description");
    file->PutCommentLine("------------------------------------------------------------------");
    file->PutCommentLine("");
    file->BeginWriteField("Documents");
    file->BeginWriteBlock();
    // At least 1, as the list starts with the document itself. ReadDocumentsSection treats a count
    // of 0 as a corrupted file.
    file->WriteIntField("Count", documents.GetCount());
    for (int i = 0; i < documents.GetCount(); ++i) {
        KrzDocument* at = documents[i];
        file->BeginWriteField("Document");
        // The order id, name, type is fixed by the reader, which takes these three values one
        // after another without names.
        file->PutInt64(impl.GetObjectId(at));
        file->PutString(at->GetName());
        file->PutString(at->GetRuntimeClassInfo().GetFileTypeName(true));
        file->BeginWriteBlock();
        impl.ReportObjectProgress(at);
        WriteObjectProperties(at);
        if (at->IsA(KrzScene::ClassId)) {
            file->BeginWriteField("RootNode");
            // A scene's root node has no record here, just its id, which the reader attaches to
            // the root node that its own scene already has.
            file->PutInt64(impl.GetObjectId(static_cast<KrzScene*>(at)->GetRootNode()));
            file->EndWriteField();
        }
        // The written document's information sits in the header extension.
        if (i > 0) WriteSceneInfo(at->GetDocumentInfo());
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

bool KrzFormatReaderV7::ReadDocumentsSection(KrzDocument* document)
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzFieldFile* file = impl.file;
    // A file without the section is accepted: nothing is registered and the result is true.
    if (file == nullptr || document == nullptr || !file->FindField("Documents")) return true;
    // Sets the status if there is one and returns false, so it can end the function directly or
    // serve just to report while the clean-up still runs.
    auto corrupted = [&] {
        if (impl.status != nullptr) impl.status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s", file->GetShortName());
        return false;
    };
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return corrupted();
    }
    bool ok = file->ReadIntField("Count", 0) > 0;
    // Called for the status alone. The loop is skipped because ok is false, and the block and
    // field are still closed below.
    if (!ok) corrupted();
    // The records actually found drive the loop; "Count" is only tested for being positive.
    for (int i = 0; ok && file->FindField("Document"); ++i) {
        const std::int64_t id = file->NextInt64();
        const KrzString name = KrzObject::StripNameSpaceText(file->NextString());
        const KrzString type = NextText(*file);
        if (!file->EnterFieldBlock()) {
            // A document record without its block names no document.
            file->ReleaseField();
            continue;
        }
        // Looked up before the document is created, because its presence chooses the parent class:
        // a record with a root node becomes a kind of scene, one without it a plain kind of
        // document.
        const bool hasRootNode = file->CountFieldInstances("RootNode") > 0;
        const std::int64_t rootNodeId = file->ReadInt64Field("RootNode", -1);
        KrzDocument* at = nullptr;
        // The writer puts the document being written first, so the first record describes the
        // caller's document. It gets the name from the file, and no second object is created for
        // it.
        if (i == 0) {
            at = document;
            at->SetInitialName(name.Text());
        } else if (impl.manager != nullptr) {
            const KrzClassInfo parent = hasRootNode ? KrzScene::ClassId : KrzDocument::ClassId;
            const KrzClassInfo classId =
                FindClassForRecord(impl.manager, type.Text(), "", parent, &impl.runtimeClassCount, impl.status);
            // With no class found the pointer stays null, and the record is skipped without making
            // the section fail.
            KrzObject* object = classId.IsNull() ? nullptr : impl.manager->CreateObject(classId, name.Text());
            if (object != nullptr && !object->IsA(KrzDocument::ClassId)) {
                object->Destroy();
                object = nullptr;
                if (impl.status != nullptr)
                    impl.status->SetCode(KrzStatusCode::InvalidFile, "File is corrupted %s: \"%s\" is not a document",
                                         file->GetShortName(), type.Text());
                // Ends the loop at its next test. The current record is first closed as usual, so
                // the file stays at a consistent level for the clean-up after the loop.
                ok = false;
            }
            at = static_cast<KrzDocument*>(object);
        }
        if (at != nullptr) {
            // Registered before its properties are read, under the id that the file uses for this
            // document.
            RegisterObject(id, at);
            if (hasRootNode) {
                KrzObject* root = nullptr;
                // The node already belongs to the document, so the file's id is mapped to it and
                // no second root is made. A document that is not a scene is searched for a source
                // named "RootNode"; if there is none, the id stays unregistered.
                if (at->IsA(KrzScene::ClassId)) root = static_cast<KrzScene*>(at)->GetRootNode();
                else root = at->GetRootProperty().FindSourceObject("RootNode");
                if (root != nullptr) RegisterObject(rootNodeId, root);
            }
            impl.ReportObjectProgress(at);
            ReadObjectProperties(at);
            // Null means the record carries no information block, and the document then keeps what
            // it had.
            if (KrzDocumentInfo* info = ReadSceneInfo(*file)) at->SetDocumentInfo(info);
        }
        file->LeaveFieldBlock();
        file->ReleaseField();
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    return ok;
}

void KrzFormatReaderV7::StripDocumentPrefixes(KrzDocument* document)
{
    if (document == nullptr) return;
    // Deepest documents first, each once however the documents are connected.
    KrzArray<KrzDocument*> order;
    if (!CollectDocuments(document, order)) return;
    // Runs from the inside out because stripping a document's members also renames the documents
    // among them. Take B inside A, with B named "A::B" and its member "A::B::Cube". B goes first
    // and the member becomes "Cube"; then A turns "A::B" into "B". Were A first, B's prefix would
    // be "B::", which no longer fits the member's name.
    for (int d = order.GetCount() - 1; d >= 0; --d) {
        KrzDocument* at = order[d];
        // An outermost document has no enclosing document, and its members carry no prefix to
        // remove.
        if (at->GetDocument() == nullptr) continue;
        KrzString prefix = at->GetNameWithoutNameSpacePrefix();
        // Without this test an unnamed document would search for a bare "::" at the start of its
        // members' names.
        if (prefix.IsEmpty()) continue;
        prefix += "::";
        const KrzProperty members = at->GetRootProperty();
        const int count = members.GetSourceObjectCountAny();
        for (int i = 0; i < count; ++i) {
            KrzObject* member = members.GetSourceObjectAt(i);
            if (member == nullptr) continue;
            const KrzString name = member->GetNameWithoutNameSpacePrefix();
            // A member whose name does not start with the prefix is left alone, so running this on
            // names already stripped normally changes nothing.
            if (name.Length() < prefix.Length() || std::strncmp(name.Text(), prefix.Text(), prefix.Length()) != 0) continue;
            member->SetInitialName(name.SubstringFrom(prefix.Length()).Text());
        }
    }
}

// --- References, reading -----------------------------------------------------------------------------

namespace {

// The document path of the open record's block: one "DocumentPath" record with a text per
// document, or the older nested "Document" records, one level per document. Outermost first.
void ReadDocumentPath(KrzFieldFile& file, KrzTextList& components)
{
    // The flat record wins when it is there, and the nested form is not looked at. Both give the
    // same list: "Root", "A", "B" as three values, or as three "Document" records inside each
    // other.
    if (file.FindField("DocumentPath")) {
        const std::int32_t count = file.GetValueCount();
        for (std::int32_t i = 0; i < count; ++i) components.Add(NextText(file).Text());
        file.ReleaseField();
        return;
    }
    int entered = 0;
    while (file.FindField("Document")) {
        components.Add(NextText(file).Text());
        if (!file.EnterFieldBlock()) {
            // The innermost record may have no block. Its name has been taken and its field is
            // released here, so it must not be counted in entered.
            file.ReleaseField();
            break;
        }
        ++entered;
    }
    // Each level counted above still has its block and its field open. They are closed from the
    // innermost outward, which puts the file back in the block the caller was in.
    for (; entered > 0; --entered) {
        file.LeaveFieldBlock();
        file.ReleaseField();
    }
}

// Joins the first count components with "::". For "Root", "A", "B" a count of 3 gives
// "Root::A::B", a count of 2 gives "Root::A" and a count of 0 an empty text.
KrzString JoinPath(const KrzTextList& components, int count)
{
    KrzString path;
    for (int i = 0; i < count; ++i) {
        if (i > 0) path += "::";
        path += components.GetTextAt(i);
    }
    return path;
}

} // namespace

bool KrzFormatReaderV7::ReadReferences(KrzDocument* document, KrzExternalReferenceTable& references)
{
    KrzFieldFile* file = mImpl->file;
    if (file == nullptr || !file->FindField("References")) return true;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    // Goes through the "Reference" records before the "FilePathUrl" records, because the second
    // pass asks the table which paths are named by an external reference.
    ForEachRecord(*file, "Reference", [&] {
        KrzExternalReference reference;
        reference.referenceName = NextText(*file);
        // Any word other than "External" makes the reference internal, and ResolveAgainst then
        // passes over it.
        reference.external = KrzString(file->NextString()) == "External";
        if (file->EnterFieldBlock()) {
            if (file->FindField("Object")) {
                // Internal references carry the object's id before its name (an external one
                // that has one too still names its object by the text).
                if (file->GetValueCount() >= 2) {
                    // Read even for an external reference that will not keep it, since the name is
                    // the value after it and would otherwise be read from the wrong place.
                    const std::int64_t id = file->NextInt64();
                    if (!reference.external) reference.objectId = id;
                }
                reference.objectName = NextText(*file);
                file->ReleaseField();
            }
            KrzTextList components;
            ReadDocumentPath(*file, components);
            // Components run from the outermost document inward, so the first one is the root.
            // Without a path both texts stay empty.
            if (components.GetCount() > 0) reference.rootDocumentName = KrzString(components.GetTextAt(0));
            reference.documentPath = JoinPath(components, components.GetCount());
            file->LeaveFieldBlock();
        }
        references.Add(reference);
        return true;
    });
    ForEachRecord(*file, "FilePathUrl", [&] {
        const KrzString url = NextText(*file);
        KrzString objectType;
        KrzTextList components;
        if (file->EnterFieldBlock()) {
            objectType = KrzString(file->ReadStringField("ObjectType", ""));
            ReadDocumentPath(*file, components);
            file->LeaveFieldBlock();
        }
        const int count = components.GetCount();
        // Only a document that an external reference names is announced.
        if (document != nullptr && count > 0 && references.HasExternalPath(JoinPath(components, count).Text())) {
            // The event takes the path apart: for "Root", "A", "B" it names document "B" with the
            // parent path "Root::A", followed by the object type and the file's url.
            const KrzEventReferencedDocument event(components.GetTextAt(count - 1), objectType.Text(),
                                                   JoinPath(components, count - 1).Text(), url.Text());
            document->GetEventHandlers().Emit(event);
        }
        return true;
    });
    file->LeaveFieldBlock();
    file->ReleaseField();
    return true;
}

namespace {

// State shared by all the ResolveAgainst calls of one ResolveReferences run. It refers to the
// caller's table and changes the records in it.
struct KrzReferenceResolution {
    KrzExternalReferenceTable& references;
    KrzDocument* readRoot;
    // The documents of the manager by their enclosing document (null: outermost).
    KrzMap<const KrzDocument*, KrzArray<KrzDocument*>> children;
    // Kept across the starting documents, so a sub-document handled below its parent is not
    // scanned again when the manager's list comes to it. The first visit also settles which forced
    // value applies to it.
    KrzMap<const KrzDocument*, bool> visited;
};

// Resolve (D, V): V's sub-documents first, then every record of V's path and one of V's objects'
// names. Each document once; nesting is walked without recursion.
void ResolveAgainst(KrzReferenceResolution& resolution, KrzDocument* start, bool forced)
{
    // A document whose sub-documents are being walked, with the position of the next one to enter.
    // It takes the place of a recursive call.
    struct Frame {
        KrzDocument* document;
        int nextChild;
    };
    KrzArray<Frame> stack;
    const auto first = resolution.visited.Insert(start, true);
    if (first.node == nullptr || !first.inserted || stack.Add(Frame{start, 0}) < 0) return;
    while (stack.GetCount() > 0) {
        Frame& top = stack[stack.GetCount() - 1];
        const auto* node = resolution.children.Find(top.document);
        if (node != nullptr && top.nextChild < node->element.value.GetCount()) {
            // The position moves on before the child is pushed, so the walk resumes with the next
            // sibling when this frame is on top again.
            KrzDocument* child = node->element.value[top.nextChild++];
            const auto inserted = resolution.visited.Insert(child, true);
            if (inserted.node != nullptr && inserted.inserted) stack.Add(Frame{child, 0});
            // Back to the loop head, where top is taken afresh; the reference must not be used
            // after Add, which can move the frames.
            continue;
        }
        // The pointer is copied out before the frame is removed, as top refers into the stack.
        // Reaching this point means the sub-documents are done.
        KrzDocument* at = top.document;
        stack.RemoveAt(stack.GetCount() - 1);
        const KrzString path = at->GetPathToRootDocument();
        // Saves comparing every member of documents that no external reference points to.
        if (!resolution.references.HasExternalPath(path.Text())) continue;
        // A match found in another document tree stays external. Inside the tree being read it
        // would count as internal, unless the caller forces it, as it does for libraries.
        const bool external = forced || at->GetRootDocument() != resolution.readRoot;
        const KrzProperty members = at->GetRootProperty();
        const int count = members.GetSourceObjectCountAny();
        for (int i = 0; i < count; ++i) {
            KrzObject* member = members.GetSourceObjectAt(i);
            if (member == nullptr) continue;
            // The type prefix and the name are passed as separate pieces, which HashPathAndName
            // and IsMatch treat as one text, so no joined string is built for each member.
            resolution.references.ForEachMatch(path.Text(), member->GetRuntimeClassInfo().GetObjectTypePrefix(),
                                               member->GetName(), [&](KrzExternalReference& reference) {
                // An internal reference names an object of this file (by id): another document of
                // the same path, such as an earlier read of the same file, is not its home.
                // Of several objects of one name the first keeps the reference (a source comes
                // before its clones).
                if (!reference.external || reference.resolvedObject != nullptr) return;
                reference.resolvedObject = member;
                reference.external = external;
            });
        }
    }
}

// Compares addresses, not names, so a user's library that shares a name with one of the manager's
// three own libraries is not mistaken for it.
bool IsBuiltInLibrary(const KrzManager& manager, const KrzDocument* document) noexcept
{
    return document == static_cast<const KrzDocument*>(manager.GetRootLibrary()) ||
           document == static_cast<const KrzDocument*>(manager.GetSystemLibraries()) ||
           document == static_cast<const KrzDocument*>(manager.GetUserLibraries());
}

} // namespace

bool KrzFormatReaderV7::ResolveReferences(KrzDocument* document, KrzExternalReferenceTable& references)
{
    KrzReaderV7Impl& impl = *mImpl;
    KrzManager* manager = impl.manager;
    // Nothing to resolve counts as success, and the status is left alone.
    if (manager == nullptr || document == nullptr || references.GetCount() == 0) return true;
    KrzReferenceResolution resolution{references, document->GetRootDocument(), {}, {}};
    const int count = manager->GetDocumentCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* object = manager->GetDocument(i);
        if (object == nullptr || !object->IsA(KrzDocument::ClassId)) continue;
        auto* at = static_cast<KrzDocument*>(object);
        // Relies on Insert giving back the existing node when the key is already there, so
        // documents with the same parent collect in one list. Outermost documents gather under the
        // null key.
        const auto inserted = resolution.children.Insert(at->GetDocument(), KrzArray<KrzDocument*>());
        if (inserted.node != nullptr) inserted.node->element.value.Add(at);
    }
    const bool readIsLibrary = document->IsA(KrzLibrary::ClassId);
    // A second pass, because ResolveAgainst walks sub-documents through the children map and needs
    // it complete. With a half-filled map a document could be marked visited before its later
    // sub-documents were known.
    for (int i = 0; i < count; ++i) {
        KrzObject* object = manager->GetDocument(i);
        if (object == nullptr || object == document || !object->IsA(KrzDocument::ClassId)) continue;
        auto* at = static_cast<KrzDocument*>(object);
        if (at->GetRootDocument() == resolution.readRoot) {
            // Within one document tree only libraries resolve against each other, and then always
            // as external references.
            if (readIsLibrary && at->IsA(KrzLibrary::ClassId) && !IsBuiltInLibrary(*manager, at))
                ResolveAgainst(resolution, at, true);
            continue;
        }
        // The document belongs to another tree, so its matches keep their external flag without
        // being forced.
        ResolveAgainst(resolution, at, false);
    }
    // An unresolved reference is reported through the status, but the function still returns true,
    // so a caller has to look at the status to notice it.
    if (references.HasUnresolvedExternal() && impl.status != nullptr)
        impl.status->SetCode(KrzStatusCode::UnknownError, "Unresolved external references");
    return true;
}

} // namespace krzsdk
