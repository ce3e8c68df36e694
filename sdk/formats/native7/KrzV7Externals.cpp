// Reference clones whose sources live outside the written document: for the time of one write the
// sources, and what they depend on, move under a document "Externals" inside the written document,
// each into the mirror of the document it came from, so that the file carries them. Afterwards
// every moved object goes back to its document and the mirrors and "Externals" are destroyed.
#include "formats/native7/KrzFormatWriterV7.h"

#include "formats/native7/KrzWriterV7Impl.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneObjects.h"

namespace krzsdk {

namespace {

// True when `document` is `written` or lies inside it; a chain that loops ends.
bool IsInsideDocument(const KrzDocument* document, const KrzDocument* written) noexcept
{
    for (int depth = 0; document != nullptr && depth < (1 << 16); document = document->GetDocument(), ++depth) {
        if (document == written) return true;
    }
    return false;
}

bool IsInsideWrittenTree(const KrzObject* object, const KrzDocument* written) noexcept
{
    if (object == written) return true;
    return IsInsideDocument(object->GetDocument(), written);
}

void MoveMember(KrzObject* object, KrzDocument* from, KrzDocument* to) noexcept
{
    if (from != nullptr) from->GetRootProperty().DisconnectSourceObject(object);
    if (to != nullptr) to->GetRootProperty().ConnectSourceObject(object);
}

// A string property of the information, made when missing.
void SetInfoText(KrzDocumentInfo* info, const char* name, const KrzString& value)
{
    KrzProperty property = info->FindProperty(name);
    if (!property.IsValid()) property = KrzProperty::Create(info, KrzGetDataTypeFromName("KString"), name);
    if (property.IsValid()) property.SetString(value);
}

} // namespace

KrzDocument* KrzFormatWriterV7::MirrorDocument(KrzDocument* outsideDocument)
{
    KrzWriterV7Impl& impl = *mImpl;
    KrzDocument* externals = impl.externalsDocument;
    if (outsideDocument == nullptr || externals == nullptr || externals->GetDocument() == nullptr) return nullptr;
    // The chain of documents around the outside one that have no mirror yet, innermost first.
    KrzArray<KrzDocument*> chain;
    KrzDocument* parentMirror = externals;
    for (KrzDocument* at = outsideDocument; at != nullptr; at = at->GetDocument()) {
        if (const auto* known = impl.mirrors.Find(at)) {
            parentMirror = known->element.value;
            break;
        }
        // Never mirror the written document's own tree, and end a chain that loops.
        if (IsInsideDocument(at, impl.document) || chain.Find(at) >= 0 || chain.Add(at) < 0) return nullptr;
    }
    const KrzDocumentInfo* writtenInfo = impl.document != nullptr ? impl.document->GetDocumentInfo() : nullptr;
    for (int i = chain.GetCount() - 1; i >= 0; --i) {
        KrzDocument* outside = chain[i];
        KrzDocument* mirror = KrzDocument::Create(parentMirror, outside->GetNameWithoutNameSpacePrefix().Text());
        if (mirror == nullptr) return nullptr;
        if (impl.mirrors.Insert(outside, mirror).node == nullptr) {
            mirror->Destroy();
            return nullptr;
        }
        KrzDocumentInfo* info = mirror->GetDocumentInfo();
        if (info == nullptr && impl.manager != nullptr) {
            info = KrzDocumentInfo::Create(impl.manager, "");
            if (info != nullptr) {
                impl.manager->UnregisterObject(info);
                mirror->SetDocumentInfo(info);
            }
        }
        if (info != nullptr) {
            // Where the objects came from, and the written file as where they are now found.
            const KrzDocumentInfo* outsideInfo = outside->GetDocumentInfo();
            SetInfoText(info, "Original_SrcDocumentUrl", outsideInfo != nullptr ? outsideInfo->SrcDocumentUrl.GetString() : KrzString());
            SetInfoText(info, "Original_DocumentUrl", outsideInfo != nullptr ? outsideInfo->DocumentUrl.GetString() : KrzString());
            info->SrcDocumentUrl.SetString(writtenInfo != nullptr ? writtenInfo->SrcDocumentUrl.GetString() : KrzString());
            info->DocumentUrl.SetString(writtenInfo != nullptr ? writtenInfo->DocumentUrl.GetString() : KrzString());
        }
        parentMirror = mirror;
    }
    return parentMirror;
}

bool KrzFormatWriterV7::MoveToDocument(KrzObject* object, KrzDocument* target)
{
    KrzWriterV7Impl& impl = *mImpl;
    if (object == nullptr || target == nullptr) return true;
    struct Pending {
        KrzObject* object;
        KrzDocument* target;
    };
    KrzArray<Pending> pending;
    if (pending.Add(Pending{object, target}) < 0) return false;
    while (pending.GetCount() > 0) {
        const Pending at = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);
        KrzObject* o = at.object;
        // Each object once; documents are mirrored, never moved; nothing of the written tree moves.
        if (o == nullptr || o->IsA(KrzDocument::ClassId) || IsInsideWrittenTree(o, impl.document)) continue;
        const auto visited = impl.gathered.Insert(o, true);
        if (visited.node == nullptr) return false;
        if (!visited.inserted) continue;
        KrzDocument* current = o->GetDocument();
        if (current != at.target) {
            if (impl.movedObjects.Add(o) < 0) return false;
            if (impl.movedFrom.Add(current) < 0) {
                impl.movedObjects.RemoveAt(impl.movedObjects.GetCount() - 1);
                return false;
            }
            MoveMember(o, current, at.target);
        }
        // What the object depends on goes with it: each into the mirror of its own document, what
        // belongs to no document into "Externals" itself.
        auto follow = [&](KrzObject* dependency) {
            if (dependency == nullptr || dependency->IsA(KrzDocument::ClassId) || impl.gathered.Find(dependency) != nullptr ||
                IsInsideWrittenTree(dependency, impl.document))
                return true;
            KrzDocument* home = dependency->GetDocument();
            KrzDocument* into = home == nullptr ? impl.externalsDocument : MirrorDocument(home);
            return into != nullptr && pending.Add(Pending{dependency, into}) >= 0;
        };
        if (!follow(o->GetReferencedObject())) return false;
        const KrzProperty root = o->GetRootProperty();
        for (int i = 0; i < root.GetSourceObjectCountAny(); ++i)
            if (!follow(root.GetSourceObjectAt(i))) return false;
        for (KrzProperty p = o->GetFirstProperty(); p.IsValid(); p = o->GetNextProperty(p)) {
            for (int i = 0; i < p.GetSourceObjectCountAny(); ++i)
                if (!follow(p.GetSourceObjectAt(i))) return false;
        }
    }
    return true;
}

bool KrzFormatWriterV7::GatherExternalObjects(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    if (document == nullptr) return false;
    // The written document and every document below it but "Externals", each once.
    KrzArray<KrzDocument*> documents;
    KrzMap<const KrzDocument*, bool> seen;
    if (documents.Add(document) < 0 || seen.Insert(document, true).node == nullptr) return false;
    for (int d = 0; d < documents.GetCount(); ++d) {
        KrzDocument* at = documents[d];
        const KrzProperty members = at->GetRootProperty();
        // The members are taken first: moving sources changes other documents' member lists.
        KrzArray<KrzObject*> clones;
        for (int i = 0; i < members.GetSourceObjectCountAny(); ++i) {
            KrzObject* member = members.GetSourceObjectAt(i);
            if (member == nullptr || member == impl.externalsDocument) continue;
            if (member->IsA(KrzDocument::ClassId)) {
                const auto inserted = seen.Insert(static_cast<KrzDocument*>(member), true);
                if (inserted.node == nullptr) return false;
                if (inserted.inserted && documents.Add(static_cast<KrzDocument*>(member)) < 0) return false;
                continue;
            }
            if (member->IsReferenceClone() && clones.Add(member) < 0) return false;
        }
        for (int i = 0; i < clones.GetCount(); ++i) {
            KrzObject* source = clones[i]->GetReferencedObject();
            if (source == nullptr || IsInsideWrittenTree(source, impl.document)) continue;
            KrzDocument* home = source->GetDocument();
            KrzDocument* target = home != nullptr ? MirrorDocument(home) : impl.externalsDocument;
            if (target == nullptr || !MoveToDocument(source, target)) return false;
        }
    }
    return true;
}

bool KrzFormatWriterV7::CollapseExternals(KrzDocument* document)
{
    KrzWriterV7Impl& impl = *mImpl;
    if (impl.externalsDocument != nullptr || impl.manager == nullptr || document == nullptr) return true;
    impl.externalsDocument = KrzDocument::Create(document, "Externals");
    if (impl.externalsDocument == nullptr) return false;
    const bool result = GatherExternalObjects(document);
    impl.gathered.Clear();
    if (impl.movedObjects.GetCount() == 0) {
        impl.externalsDocument->Destroy(true);
        impl.externalsDocument = nullptr;
        impl.mirrors.Clear();
    }
    return result;
}

void KrzFormatWriterV7::RestoreExternals()
{
    KrzWriterV7Impl& impl = *mImpl;
    for (int i = 0; i < impl.movedObjects.GetCount(); ++i) {
        KrzObject* object = impl.movedObjects[i];
        MoveMember(object, object->GetDocument(), impl.movedFrom[i]);
    }
    impl.movedObjects.Free();
    impl.movedFrom.Free();
    impl.gathered.Clear();
    impl.mirrors.Clear();
    if (impl.externalsDocument != nullptr) {
        impl.externalsDocument->Destroy(true);
        impl.externalsDocument = nullptr;
    }
}

} // namespace krzsdk
