// The external references of a version 6 read: the "References" section, the announcement of
// each referenced file to the document's listeners, and the resolution against the documents the
// manager already holds.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzString.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/detail/KrzIOAlloc.h"
#include "objects/KrzEvent.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzDocument.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTextList.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

// --- The list ------------------------------------------------------------------------------------------

bool KrzExternalReferenceList::Append(const KrzExternalReference& reference) noexcept
{
    // The list keeps its own copy, so the caller's reference may be a local that goes away, as it
    // is in the overload below. The copy comes from KrzIONew and therefore has to go back through
    // KrzIODelete, here and in Clear.
    auto* copy = detail::KrzIONew<KrzExternalReference>(reference);
    if (copy == nullptr) return false;
    // A negative result means the copy was not stored. No entry owns it then, so it is deleted
    // here rather than leaked.
    if (mEntries.Add(copy) < 0) {
        detail::KrzIODelete(copy);
        return false;
    }
    return true;
}

// Null texts become empty strings, so the comparisons in Find, Resolve and the name index need no
// null checks on an entry's texts. The first document name lands in rootDocumentName.
bool KrzExternalReferenceList::Append(bool external, const char* referenceName, const char* objectName,
                                      const char* firstDocumentName, const char* documentPath) noexcept
{
    KrzExternalReference reference;
    reference.external = external;
    reference.referenceName = KrzString(referenceName != nullptr ? referenceName : "");
    reference.objectName = KrzString(objectName != nullptr ? objectName : "");
    reference.rootDocumentName = KrzString(firstDocumentName != nullptr ? firstDocumentName : "");
    reference.documentPath = KrzString(documentPath != nullptr ? documentPath : "");
    return Append(reference);
}

// An index outside the list gives null. The entry stays owned by the list, and the pointer is dead
// after Clear.
KrzExternalReference* KrzExternalReferenceList::GetAt(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index] : nullptr;
}

// Walks the entries in the order they were appended and compares case-sensitively, so of two
// entries with the same reference name the earlier one wins. The hash index is no help here: it is
// keyed by object name.
const KrzExternalReference* KrzExternalReferenceList::Find(const char* referenceName) const noexcept
{
    if (referenceName == nullptr) return nullptr;
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        if (std::strcmp(mEntries[i]->referenceName.Text(), referenceName) == 0) return mEntries[i];
    }
    return nullptr;
}

// The outputs are written only when the name is found; on false they keep the caller's values. A
// true result can still come with a null resolved object, when the entry exists but no object has
// matched it yet.
bool KrzExternalReferenceList::Find(const char* referenceName, KrzString& objectName, KrzObject*& resolved,
                                    bool& external) const noexcept
{
    const KrzExternalReference* entry = Find(referenceName);
    if (entry == nullptr) return false;
    objectName = entry->objectName;
    resolved = entry->resolvedObject;
    external = entry->external;
    return true;
}

// Entries that are not external may stay without an object and do not count against the result. An
// empty list counts as resolved.
bool KrzExternalReferenceList::AllResolved() const noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        if (mEntries[i]->external && mEntries[i]->resolvedObject == nullptr) return false;
    }
    return true;
}

namespace {

// FNV-1a over the object-type prefix and the name, as if they were one text.
std::uint64_t NameHash(const char* prefix, const char* name) noexcept
{
    // The hash runs on across both parts without a separator, so "A::" with "B" hashes like ""
    // with "A::B". The lookup depends on this: IndexNames hashes whole object names, FirstOfName a
    // prefix and a name.
    std::uint64_t hash = 1469598103934665603ull;
    for (const char* part : {prefix, name}) {
        for (const char* c = part != nullptr ? part : ""; *c != '\0'; ++c) {
            hash ^= static_cast<unsigned char>(*c);
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// The entry's object name equals the prefix followed by the name.
bool SameName(const KrzString& objectName, const char* prefix, const char* name) noexcept
{
    const char* text = objectName.Text();
    const std::size_t length = prefix != nullptr ? std::strlen(prefix) : 0;
    // The prefix is tested first because a match proves that the text has at least that many
    // characters; only then does text + length stay inside the string.
    if (length > 0 && std::strncmp(text, prefix, length) != 0) return false;
    return std::strcmp(text + length, name != nullptr ? name : "") == 0;
}

} // namespace

// Builds an open-addressing table from object name to the first entry of that name, with
// mNextOfName linking the further entries of the same name. FirstOfName and Resolve read both
// arrays.
void KrzExternalReferenceList::IndexNames() noexcept
{
    // The index counts as current while the number of entries is unchanged, so repeated Resolve
    // calls build it once. An entry's objectName must therefore not be changed after indexing.
    if (mIndexed == mEntries.GetCount()) return;
    const int count = mEntries.GetCount();
    // The size is a power of two, so that size - 1 works as a bit mask, and at least twice the
    // entry count, so that a probe always meets an empty bucket. For 20 entries it goes 16, 32,
    // 64.
    int size = 16;
    while (size < 2 * count) size *= 2;
    mBuckets.Free();
    mNextOfName.Free();
    // Marks the index as not built until the last line, so that a failed allocation on the way
    // leads to a new attempt at the next call.
    mIndexed = -1;
    if (!mBuckets.Resize(size) || !mNextOfName.Resize(count)) return;
    for (int i = 0; i < size; ++i) mBuckets[i] = -1;
    KrzArray<int> lastOfName;
    if (!lastOfName.Resize(count)) return;
    for (int e = 0; e < count; ++e) {
        mNextOfName[e] = -1;
        const KrzExternalReference& entry = *mEntries[e];
        std::size_t at = static_cast<std::size_t>(NameHash("", entry.objectName.Text())) & static_cast<std::size_t>(size - 1);
        // Linear probing: stops at an empty bucket or at the bucket whose first entry has this
        // very name. Different names that fall on the same bucket move on to the next one.
        while (mBuckets[static_cast<int>(at)] >= 0 &&
               mEntries[mBuckets[static_cast<int>(at)]]->objectName != entry.objectName)
            at = (at + 1) & static_cast<std::size_t>(size - 1);
        // The bucket keeps the first entry of the name, and lastOfName, indexed by that first
        // entry, keeps the chain's end. If entries 0, 3 and 5 share a name, the bucket holds 0 and
        // the links run 0 to 3 to 5.
        const int first = mBuckets[static_cast<int>(at)];
        if (first < 0) {
            mBuckets[static_cast<int>(at)] = e;
            lastOfName[e] = e;
        } else {
            // Appended at the end of the name's chain, so that file order stays.
            mNextOfName[lastOfName[first]] = e;
            lastOfName[first] = e;
        }
    }
    mIndexed = count;
}

// Follows the same probe sequence as IndexNames, so an empty bucket proves that the name is
// absent. The result is the head of the chain in mNextOfName, or -1.
int KrzExternalReferenceList::FirstOfName(const char* prefix, const char* name) const noexcept
{
    const int size = mBuckets.GetCount();
    if (size == 0) return -1;
    std::size_t at = static_cast<std::size_t>(NameHash(prefix, name)) & static_cast<std::size_t>(size - 1);
    for (int probes = 0; probes < size; ++probes) {
        const int first = mBuckets[static_cast<int>(at)];
        if (first < 0) return -1;
        if (SameName(mEntries[first]->objectName, prefix, name)) return first;
        at = (at + 1) & static_cast<std::size_t>(size - 1);
    }
    return -1;
}

// Matches the objects of the other document and of the documents nested in it against the entries,
// by prefixed name and by document path. The outcome is in the entries; the return value is 0 on
// every path.
int KrzExternalReferenceList::Resolve(KrzDocument* read, KrzDocument* other, bool external) noexcept
{
    if (read == nullptr || other == nullptr || mEntries.GetCount() == 0) return 0;
    IndexNames();
    KrzDocument* readRoot = read->GetRootDocument();
    // Documents among the objects are walked before the objects are matched, without recursion;
    // a document met twice is walked once.
    struct Frame {
        KrzDocument* document;
        int next;
    };
    KrzArray<Frame> stack;
    KrzMap<const KrzDocument*, bool> visited;
    visited.Insert(other, true);
    if (stack.Add(Frame{other, 0}) < 0) return 0;
    while (stack.GetCount() > 0) {
        // This reference points into the stack, so it must not be used once a frame has been added
        // or removed. That is why the loop breaks off after a successful Add and the document is
        // copied out before RemoveLast.
        Frame& top = stack[stack.GetCount() - 1];
        const KrzProperty members = top.document->GetRootProperty();
        const int count = members.GetSourceObjectCountAny();
        bool descended = false;
        while (top.next < count) {
            // The position moves on before any descent, so when the nested document is done, its
            // parent resumes at the following member.
            KrzObject* member = members.GetSourceObjectAt(top.next++);
            if (member == nullptr || !member->IsA(KrzDocument::ClassId)) continue;
            auto* inner = static_cast<KrzDocument*>(member);
            const auto inserted = visited.Insert(inner, true);
            if (inserted.node == nullptr || !inserted.inserted) continue;
            if (stack.Add(Frame{inner, 0}) >= 0) {
                descended = true;
                break;
            }
        }
        if (descended) continue;
        KrzDocument* at = top.document;
        stack.RemoveLast();
        // The path is what ReadReferences stored as the joined document chain, so both sides must
        // be built alike for an entry to match.
        const KrzString path = at->GetPathToRootDocument();
        const bool flag = external || at->GetRootDocument() != readRoot;
        const KrzProperty objects = at->GetRootProperty();
        const int total = objects.GetSourceObjectCountAny();
        for (int i = 0; i < total; ++i) {
            KrzObject* object = objects.GetSourceObjectAt(i);
            if (object == nullptr) continue;
            const int first = FirstOfName(object->GetRuntimeClassInfo().GetObjectTypePrefix(), object->GetName());
            // Several entries may name the same object, so the whole chain is walked and the path
            // decides for each. A later match replaces an earlier one.
            for (int e = first; e >= 0 && e < mNextOfName.GetCount(); e = mNextOfName[e]) {
                KrzExternalReference& entry = *mEntries[e];
                if (entry.documentPath != path) continue;
                entry.resolvedObject = object;
                entry.external = flag;
            }
        }
    }
    return 0;
}

// Deletes the owned entries before the array that holds them, and drops the index too, since its
// numbers would refer to entries that are gone.
void KrzExternalReferenceList::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) detail::KrzIODelete(mEntries[i]);
    mEntries.Free();
    mBuckets.Free();
    mNextOfName.Free();
    mIndexed = -1;
}

// --- Reading ---------------------------------------------------------------------------------------------

namespace {

// The nested "Document" chain of the open block, outermost first; every entered block is left.
void ReadDocumentChain(KrzFieldFile& file, KrzTextList& chain)
{
    // Counts the blocks entered, so that exactly as many are left again and the file stands where
    // the caller had it.
    int entered = 0;
    while (file.FindField("Document")) {
        const KrzString name(file.GetValueCount() > 0 ? file.NextString() : "");
        // A "Document" without a block ends the chain and its name is not added; its field still
        // has to be released.
        if (!file.EnterFieldBlock()) {
            file.ReleaseField();
            break;
        }
        chain.Add(name.Text());
        ++entered;
    }
    for (; entered > 0; --entered) {
        file.LeaveFieldBlock();
        file.ReleaseField();
    }
}

// Joins the first count names with "::". For the chain A, B, C a count of 2 gives "A::B"; a count
// of 0 gives an empty path.
KrzString JoinChain(const KrzTextList& chain, int count)
{
    KrzString path;
    for (int i = 0; i < count; ++i) {
        if (i > 0) path += "::";
        path += chain.GetTextAt(i);
    }
    return path;
}

} // namespace

// Announces the "FilePathUrl" records to the listeners, then fills the list from the "Reference"
// records; ResolveReferences works on that list. A missing or blockless section is no error.
bool KrzFormatReaderV6::ReadReferences(KrzDocument* document, KrzExternalReferenceList& references)
{
    KrzFieldFile* file = GetFieldFile();
    if (file == nullptr || !file->FindField("References")) return true;
    if (!file->EnterFieldBlock()) {
        file->ReleaseField();
        return true;
    }
    const std::int32_t urls = file->CountFieldInstances("FilePathUrl");
    for (std::int32_t i = 0; i < urls; ++i) {
        if (!file->FindFieldInstance("FilePathUrl", i)) continue;
        const KrzString url(file->GetValueCount() > 0 ? file->NextString() : "");
        KrzString objectType;
        KrzTextList chain;
        if (file->EnterFieldBlock()) {
            objectType = KrzString(file->ReadStringField("ObjectType", ""));
            ReadDocumentChain(*file, chain);
            file->LeaveFieldBlock();
        }
        // The innermost document is the referenced one; the others are its parents.
        const int count = chain.GetCount();
        const KrzString name(count > 0 ? chain.GetTextAt(count - 1) : "");
        // For the chain Root, Lib, Part the name is "Part" and the parents are "Root::Lib". A
        // chain of one has no parents.
        const KrzString parents = count > 1 ? JoinChain(chain, count - 1) : KrzString();
        if (document != nullptr) {
            const KrzEventReferencedDocument event(name.Text(), objectType.Text(), parents.Text(), url.Text());
            document->GetEventHandlers().Emit(event);
        }
        file->ReleaseField();
    }
    const std::int32_t count = file->CountFieldInstances("Reference");
    for (std::int32_t i = 0; i < count; ++i) {
        if (!file->FindFieldInstance("Reference", i)) continue;
        const KrzString referenceName(file->GetValueCount() > 0 ? file->NextString() : "");
        // The second value is read only if there is one; any text other than "External", or none,
        // leaves the reference internal.
        const bool external = file->GetRemainingValueCount() > 0 && std::strcmp(file->NextString(), "External") == 0;
        if (file->EnterFieldBlock()) {
            const KrzString objectName(file->ReadStringField("Object", ""));
            KrzTextList chain;
            ReadDocumentChain(*file, chain);
            const KrzString first(chain.GetCount() > 0 ? chain.GetTextAt(0) : "");
            // Here the whole chain, innermost document included, forms the path, unlike the
            // parents' path of the announcement above.
            references.Append(external, referenceName.Text(), objectName.Text(), first.Text(),
                              JoinChain(chain, chain.GetCount()).Text());
            file->LeaveFieldBlock();
        }
        file->ReleaseField();
    }
    file->LeaveFieldBlock();
    file->ReleaseField();
    return true;
}

namespace {

bool IsManagersOwnLibrary(const KrzManager& manager, const KrzDocument* document) noexcept
{
    return document == static_cast<const KrzDocument*>(manager.GetRootLibrary()) ||
           document == static_cast<const KrzDocument*>(manager.GetSystemLibraries()) ||
           document == static_cast<const KrzDocument*>(manager.GetUserLibraries());
}

} // namespace

// Offers each other document of the manager to Resolve. Unresolved external references only set
// the status; the result stays true, so the caller can go on.
bool KrzFormatReaderV6::ResolveReferences(KrzDocument* document, KrzExternalReferenceList& references)
{
    KrzManager* manager = document != nullptr ? document->GetManager() : nullptr;
    if (manager == nullptr || references.GetCount() == 0) return true;
    KrzDocument* readRoot = document->GetRootDocument();
    const bool readIsLibrary = document->IsA(KrzLibrary::ClassId);
    const int count = manager->GetDocumentCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* object = manager->GetDocument(i);
        if (object == nullptr || object == document || !object->IsA(KrzDocument::ClassId)) continue;
        auto* other = static_cast<KrzDocument*>(object);
        // A document under another root is marked external inside Resolve by the root comparison,
        // so false is enough here. Under the same root that comparison cannot tell them apart, so
        // a library read against a sibling library passes true.
        if (other->GetRootDocument() != readRoot) {
            references.Resolve(document, other, false);
        } else if (readIsLibrary && other->IsA(KrzLibrary::ClassId) && !IsManagersOwnLibrary(*manager, other)) {
            references.Resolve(document, other, true);
        }
    }
    if (!references.AllResolved() && GetStatus() != nullptr)
        GetStatus()->SetCode(KrzStatusCode::UnknownError, "Unresolved external references");
    return true;
}

} // namespace krzsdk
