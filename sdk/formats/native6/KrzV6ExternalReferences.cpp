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

#include <cstring>

namespace krzsdk {

// --- The list ------------------------------------------------------------------------------------------

bool KrzExternalReferenceList::Append(const KrzExternalReference& reference) noexcept
{
    auto* copy = detail::KrzIONew<KrzExternalReference>(reference);
    if (copy == nullptr) return false;
    if (mEntries.Add(copy) < 0) {
        detail::KrzIODelete(copy);
        return false;
    }
    return true;
}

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

KrzExternalReference* KrzExternalReferenceList::GetAt(int index) const noexcept
{
    return index >= 0 && index < mEntries.GetCount() ? mEntries[index] : nullptr;
}

const KrzExternalReference* KrzExternalReferenceList::Find(const char* referenceName) const noexcept
{
    if (referenceName == nullptr) return nullptr;
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        if (std::strcmp(mEntries[i]->referenceName.Text(), referenceName) == 0) return mEntries[i];
    }
    return nullptr;
}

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

bool KrzExternalReferenceList::AllResolved() const noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) {
        if (mEntries[i]->external && mEntries[i]->resolvedObject == nullptr) return false;
    }
    return true;
}

void KrzExternalReferenceList::IndexNames() noexcept
{
    for (; mIndexed < mEntries.GetCount(); ++mIndexed) {
        if (mNextOfName.Add(-1) < 0) return;
        const auto inserted = mFirstOfName.Insert(mEntries[mIndexed]->objectName, mIndexed);
        if (inserted.node == nullptr) {
            mNextOfName.RemoveLast();
            return;
        }
        if (inserted.inserted) continue;
        // Appended at the end of the name's chain, so that file order stays.
        int at = inserted.node->element.value;
        while (mNextOfName[at] >= 0) at = mNextOfName[at];
        mNextOfName[at] = mIndexed;
    }
}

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
        Frame& top = stack[stack.GetCount() - 1];
        const KrzProperty members = top.document->GetRootProperty();
        const int count = members.GetSourceObjectCountAny();
        bool descended = false;
        while (top.next < count) {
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
        const KrzString path = at->GetPathToRootDocument();
        const bool flag = external || at->GetRootDocument() != readRoot;
        const KrzProperty objects = at->GetRootProperty();
        const int total = objects.GetSourceObjectCountAny();
        for (int i = 0; i < total; ++i) {
            KrzObject* object = objects.GetSourceObjectAt(i);
            if (object == nullptr) continue;
            const auto* first = mFirstOfName.Find(object->GetNameWithNameSpace());
            if (first == nullptr) continue;
            for (int e = first->element.value; e >= 0 && e < mNextOfName.GetCount(); e = mNextOfName[e]) {
                KrzExternalReference& entry = *mEntries[e];
                if (entry.documentPath != path) continue;
                entry.resolvedObject = object;
                entry.external = flag;
            }
        }
    }
    return 0;
}

void KrzExternalReferenceList::Clear() noexcept
{
    for (int i = 0; i < mEntries.GetCount(); ++i) detail::KrzIODelete(mEntries[i]);
    mEntries.Free();
    mFirstOfName.Clear();
    mNextOfName.Free();
    mIndexed = 0;
}

// --- Reading ---------------------------------------------------------------------------------------------

namespace {

// The nested "Document" chain of the open block, outermost first; every entered block is left.
void ReadDocumentChain(KrzFieldFile& file, KrzTextList& chain)
{
    int entered = 0;
    while (file.FindField("Document")) {
        const KrzString name(file.GetValueCount() > 0 ? file.NextString() : "");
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
        const bool external = file->GetRemainingValueCount() > 0 && std::strcmp(file->NextString(), "External") == 0;
        if (file->EnterFieldBlock()) {
            const KrzString objectName(file->ReadStringField("Object", ""));
            KrzTextList chain;
            ReadDocumentChain(*file, chain);
            const KrzString first(chain.GetCount() > 0 ? chain.GetTextAt(0) : "");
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
