// Documents: information, take records, stacks, content off-loading, reference queries, paths.
#include "scene/scene/KrzDocument.h"

#include "foundation/KrzIOChannel.h"
#include "foundation/KrzMemory.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cstring>
#include <new>

namespace krzsdk {

// Extends a collection into a document that can sit inside other documents. Members are sources of
// the root property, root members are sources of the SourceObject property, and the enclosing
// document is a destination of the root property. The document owns its information object, made
// in InitProperties, remade by Clear and destroyed in Destruct, and its take records, which are
// tied to animation stacks by name only. The reference queries descend through nested documents,
// passing one list of visited documents along so that each is handled once.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzDocument)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLibrary)

namespace {

// Enclosing documents are walked at most this far, so that a loop of raw links ends.
constexpr int kMaxDocumentDepth = 1 << 16;

// Null counts as the empty string, so a null name matches an unnamed stack or take record.
bool SameText(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// Built by placement new in KrzMalloc memory; DeleteTakeInfo is the matching release. Null when
// the allocation fails.
KrzTakeInfo* NewTakeInfo(const KrzTakeInfo& from)
{
    void* memory = KrzMalloc(sizeof(KrzTakeInfo));
    return memory ? new (memory) KrzTakeInfo(from) : nullptr;
}

void DeleteTakeInfo(KrzTakeInfo* info)
{
    if (!info) return;
    info->~KrzTakeInfo();
    KrzFree(info);
}

// The first member stack of that exact name.
KrzAnimStack* FindStack(const KrzDocument& document, const char* name)
{
    // The filter restricts both the count and the index to stacks, which is also what makes the
    // cast below valid.
    const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
    const int count = document.GetMemberCount(stacks);
    for (int i = 0; i < count; ++i) {
        KrzObject* stack = document.GetMember(stacks, i);
        if (stack && SameText(stack->GetName(), name)) return static_cast<KrzAnimStack*>(stack);
    }
    return nullptr;
}

// Null is dropped and duplicates are skipped, so a result array keeps the order in which its
// entries were first found. The queries rely on this when GetDocument gives null for an object
// that sits in no document.
template <typename T>
void AddUnique(KrzArray<T*>& array, T* value)
{
    if (value) array.AddIfAbsent(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction, copy, destruction

void KrzDocument::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzCollection::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    // SourceObject gets no default value: the methods here use it purely as a connection point for
    // root members.
    SourceObject = declare.AddObject("SourceObject");
    ActiveAnimStackName = declare.Add("ActiveAnimStackName", KrzBuiltInDataType::KString, KrzString());
}

bool KrzDocument::InitProperties(KrzObject* source) noexcept
{
    if (!KrzCollection::InitProperties(source)) return false;
    mContentPeripheral = nullptr;
    CreateDocumentInfo();
    KrzDocumentInfo* info = mDocumentInfo.Get();
    // Initialising from another document takes over its information; any other source leaves the
    // fresh record as it was made. The thumbnail is handed over in a step of its own after the
    // copy.
    if (source && source->IsA(KrzDocument::ClassId) && info) {
        const KrzDocumentInfo* sourceInfo = static_cast<KrzDocument*>(source)->GetDocumentInfo();
        if (sourceInfo) {
            info->Copy(*sourceInfo);
            if (KrzThumbnail* thumbnail = sourceInfo->GetSceneThumbnail()) info->SetSceneThumbnail(thumbnail);
        }
    }
    return true;
}

void KrzDocument::ClearTakeInfos() noexcept
{
    for (KrzTakeInfo* info : mTakeInfos) DeleteTakeInfo(info);
    mTakeInfos.Free();
}

void KrzDocument::Destruct(bool recursive) noexcept
{
    // Take records and information are released while the object is still whole, before the base
    // class takes its connections and properties apart.
    ClearTakeInfos();
    SetDocumentInfo(nullptr);
    KrzCollection::Destruct(recursive);
}

void KrzDocument::CreateDocumentInfo() noexcept
{
    KrzManager* manager = GetManager();
    // Without a manager there is no information object, so users of mDocumentInfo test it for
    // null. Once unregistered below, the object depends on SetDocumentInfo to destroy it.
    KrzDocumentInfo* info = manager ? KrzDocumentInfo::Create(manager, "") : nullptr;
    // The document alone owns its information.
    if (info) manager->UnregisterObject(info);
    mDocumentInfo.Hold(info);
}

// Takes ownership of the object passed in and destroys the one held before. Null leaves the
// document without information.
void KrzDocument::SetDocumentInfo(KrzDocumentInfo* info) noexcept
{
    KrzDocumentInfo* current = mDocumentInfo.Get();
    // Setting the object already held must stop here, or it would be destroyed and then held
    // again.
    if (current == info) return;
    // Released first: destroying what is held would only come back here.
    mDocumentInfo.Release();
    if (current) current->Destroy(false);
    mDocumentInfo.Hold(info);
}

KrzObject& KrzDocument::Copy(const KrzObject& other) noexcept
{
    // An object of another class is ignored and this document stays as it was.
    if (!IsSameClass(&other)) return *this;
    const KrzDocument& source = static_cast<const KrzDocument&>(other);
    KrzCollection::Copy(other);
    // Only the pointer is taken, so both documents then use the same peripheral.
    mContentPeripheral = source.mContentPeripheral;
    ActiveAnimStackName.SetString(source.ActiveAnimStackName.GetString());
    // Records are merged, not replaced as a whole. With takes A and B here and B and C in the
    // source, the result is A unchanged, B overwritten in place and C added.
    for (const KrzTakeInfo* info : source.mTakeInfos) {
        // A record of the same name is replaced: a second one could never be found by name.
        if (KrzTakeInfo* existing = GetTakeInfo(info->name.Text())) {
            *existing = *info;
            continue;
        }
        KrzTakeInfo* copy = NewTakeInfo(*info);
        // A copy the array cannot take is deleted, and the loop goes on with the next record.
        if (copy && mTakeInfos.Add(copy) < 0) DeleteTakeInfo(copy);
    }
    KrzDocumentInfo* info = mDocumentInfo.Get();
    // Cleared first, so that copying from a document without information leaves an empty record
    // here, not the old values.
    if (info) info->Clear();
    if (info && source.GetDocumentInfo()) info->Copy(*source.GetDocumentInfo());
    return *this;
}

void KrzDocument::ShrinkToFit() noexcept
{
    const int count = GetMemberCount();
    for (int i = 0; i < count; ++i) {
        if (KrzObject* member = GetMember(i)) member->ShrinkToFit();
    }
    mTakeInfos.ShrinkToFit();
}

bool KrzDocument::Clear() noexcept
{
    // An empty record rather than none: Copy and the writers expect one.
    SetDocumentInfo(nullptr);
    CreateDocumentInfo();
    // The returned value tells only whether the members were disconnected.
    return KrzCollection::Clear();
}

bool KrzDocument::IsRootMember(const KrzObject* object) const noexcept
{
    // Asks the SourceObject property, not the root property, so an ordinary member that is not
    // connected there gives false.
    return object && SourceObject.IsConnectedSourceObject(const_cast<KrzObject*>(object));
}

// Refuses a request to connect a source to this root property when the two are already connected.
// This keeps each member listed once, which member counts and indices depend on. Every other
// notification goes to the base class.
bool KrzDocument::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    if (notification && notification->kind == KrzConnectNotification::ConnectRequest &&
        notification->direction == KrzConnectNotification::CalledOnDestination && notification->source &&
        notification->destination && *notification->destination == GetRootProperty() &&
        notification->source->IsConnectedDestinationProperty(GetRootProperty())) {
        return false;
    }
    return KrzCollection::ConnectionNotify(notification);
}

// The outcome is dropped; a caller that has to know whether the move was accepted uses
// SetEnclosingDocument directly.
void KrzDocument::MoveToDocument(KrzDocument* document) noexcept
{
    SetEnclosingDocument(document);
}

bool KrzDocument::SetEnclosingDocument(KrzDocument* document) noexcept
{
    KrzDocument* current = GetDocument();
    if (document) {
        if (document == current) return true;
        // A document inside this one (or this one) as the new home would close a loop.
        int depth = 0;
        // Walks outwards from the new home looking for this document. With C inside B inside A,
        // moving A into C visits C, B and then A, which is this document, so the move is refused
        // before any link has changed. Moving a document into itself is caught at the first step.
        for (const KrzDocument* outer = document; outer && depth < kMaxDocumentDepth;
             outer = outer->GetDocument(), ++depth) {
            if (outer == this) return false;
        }
    }
    bool result = true;
    // The old home is left before the new one is entered. The outcome of this step is returned
    // only when there is no new home; otherwise the connection decides the result.
    if (current) result = GetRootProperty().DisconnectDestinationObject(current);
    if (!document) return result;
    // A link that already exists counts as success. Requesting it again would be refused by the
    // ConnectionNotify of the target document.
    if (GetRootProperty().IsConnectedDestinationObject(document)) return true;
    return GetRootProperty().ConnectDestinationObject(document, 0);
}

// ---------------------------------------------------------------------------------------------
// Members

int KrzDocument::GetRootMemberCount() const noexcept
{
    return SourceObject.GetSourceObjectCountAny();
}

int KrzDocument::GetRootMemberCount(const KrzObjectFilter& filter) const noexcept
{
    return SourceObject.GetSourceObjectCount(filter);
}

KrzObject* KrzDocument::GetRootMember(int index) const noexcept
{
    if (index < 0 || index >= GetRootMemberCount()) return nullptr;
    return SourceObject.GetSourceObjectAt(index);
}

KrzObject* KrzDocument::GetRootMember(const KrzObjectFilter& filter, int index) const noexcept
{
    // The index counts only root members that pass the filter, so the bound is taken with the same
    // filter.
    if (index < 0 || index >= GetRootMemberCount(filter)) return nullptr;
    return SourceObject.GetSourceObject(filter, index);
}

// ---------------------------------------------------------------------------------------------
// Content off-loading

int KrzDocument::TransferContent(bool unload, KrzStatus* status) noexcept
{
    const int count = GetMemberCount();
    // An empty document returns before the status is cleared, so the status keeps whatever it
    // held.
    if (count == 0) return 0;
    if (status) status->Clear();
    // Without a peripheral no member is asked at all, and the return value 0 comes with an error
    // status.
    if (!mContentPeripheral) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "There is no Off-load peripheral associated to the Document");
        return 0;
    }
    int done = 0;
    for (int i = 0; i < count; ++i) {
        KrzObject* member = GetMember(i);
        // A null member is treated as a failure, the same as a result of 0.
        const int result = !member ? 0 : unload ? member->UnloadContent() : member->LoadContent();
        // Only 1 counts as done and only 0 as failed; other results are neither counted nor
        // reported. Member results 1, 0, 1, 2 return 2 together with an error status, so a count
        // above zero does not mean that everything succeeded. The loop does not stop at a failure.
        if (result == 1) {
            ++done;
        } else if (result == 0 && status) {
            // Loading failures carry no text of their own.
            if (unload) status->SetCode(KrzStatusCode::UnknownError, "Failed to off-load one or more objects");
            else status->Set(KrzStatusCode::UnknownError);
        }
    }
    return done;
}

int KrzDocument::UnloadContent(KrzStatus* status) noexcept
{
    return TransferContent(true, status);
}

int KrzDocument::LoadContent(KrzStatus* status) noexcept
{
    return TransferContent(false, status);
}

// ---------------------------------------------------------------------------------------------
// Animation stacks and take records

bool KrzDocument::CreateAnimStack(const char* name, KrzStatus* status) noexcept
{
    if (status) status->Clear();
    // The messages below format the name with %s, which needs a real string, so null is shown as
    // empty text.
    const char* shown = name ? name : "";
    // Stacks are looked up by name and the first match wins, so a second stack of the same name
    // would be out of reach for SetTakeInfo and DestroyAnimStack.
    if (FindStack(*this, name)) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "An AnimStack with this name already exists: %s", shown);
        return false;
    }
    KrzAnimStack* stack = KrzAnimStack::Create(this, name);
    // The layer is attempted only once the stack exists, and both are created in this document. A
    // new stack therefore starts with one layer, named "Layer0".
    KrzAnimLayer* layer = stack ? KrzAnimLayer::Create(this, "Layer0") : nullptr;
    if (!stack || !layer) {
        if (status) status->SetCode(KrzStatusCode::UnknownError, "Unable to create the the animation stack: %s", shown);
        return false;
    }
    stack->AddMember(layer);
    return true;
}

bool KrzDocument::DestroyAnimStack(const char* name) noexcept
{
    // Only the first stack of that name is destroyed. Its take record is not removed here, so
    // GetTakeInfo can still find it.
    KrzAnimStack* stack = FindStack(*this, name);
    if (!stack) return false;
    stack->Destroy(false);
    return true;
}

// Each string must have been built in KrzMalloc memory, as FillAnimStackNameArray does, because it
// is destroyed in place and then given to KrzFree. Null entries are passed over and the array ends
// up empty.
void KrzDocument::FreeNameArray(KrzArray<KrzString*>& names) noexcept
{
    for (KrzString* text : names) {
        if (!text) continue;
        text->~KrzString();
        KrzFree(text);
    }
    names.Free();
}

void KrzDocument::FillAnimStackNameArray(KrzArray<KrzString*>& names) const noexcept
{
    // What the array holds on entry is destroyed as owned strings. Pass it empty or as an earlier
    // call filled it, never with borrowed pointers.
    FreeNameArray(names);
    const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
    const int count = GetMemberCount(stacks);
    for (int i = 0; i < count; ++i) {
        KrzObject* stack = GetMember(stacks, i);
        void* memory = stack ? KrzMalloc(sizeof(KrzString)) : nullptr;
        // A name that cannot be allocated is left out and the others still follow, so the array
        // can be shorter than the number of stacks.
        if (!memory) continue;
        KrzString* text = new (memory) KrzString(stack->GetName());
        if (names.Add(text) < 0) {
            text->~KrzString();
            KrzFree(memory);
        }
    }
}

bool KrzDocument::HasAnimStack(const char* name) const noexcept
{
    KrzArray<KrzString*> names;
    // The names are copies made for this one question, so they are freed again before returning.
    FillAnimStackNameArray(names);
    bool found = false;
    for (const KrzString* text : names) found = found || SameText(text->Text(), name);
    FreeNameArray(names);
    return found;
}

KrzTakeInfo* KrzDocument::GetTakeInfo(const char* name) const noexcept
{
    for (KrzTakeInfo* info : mTakeInfos) {
        // Returns the stored record itself, not a copy: changes made through it change the
        // document's record, and the pointer ends with that record.
        if (SameText(info->name.Text(), name)) return info;
    }
    return nullptr;
}

bool KrzDocument::SetTakeInfo(const KrzTakeInfo& takeInfo) noexcept
{
    const char* name = takeInfo.name.Text();
    // A record is accepted only while a stack of the same name exists, so the stack has to be
    // created first.
    if (!HasAnimStack(name)) return false;
    KrzTakeInfo* stored = GetTakeInfo(name);
    if (stored) {
        // A caller may edit the record it got from GetTakeInfo and pass it back. The assignment to
        // itself is then skipped, but the stack below is still updated from it.
        if (stored != &takeInfo) *stored = takeInfo;
    } else {
        stored = NewTakeInfo(takeInfo);
        if (!stored) return false;
        if (mTakeInfos.Add(stored) < 0) {
            DeleteTakeInfo(stored);
            return false;
        }
    }
    // The stack is reset from the document's stored record, not from the caller's object.
    if (KrzAnimStack* stack = FindStack(*this, name)) stack->ResetFromTakeInfo(stored);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reference queries

void KrzDocument::ReferencedDocumentsInto(KrzArray<KrzDocument*>& out, KrzArray<const KrzDocument*>& seen) const noexcept
{
    // Marks this document before descending, so a document reached by two routes is handled once
    // and a cycle ends. If the mark cannot be stored the descent stops as well, because without it
    // the recursion might not end.
    if (seen.Find(this) >= 0 || seen.Add(this) < 0) return;
    const int count = GetMemberCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* member = GetMember(i);
        if (!member) continue;
        // The entry added is the document in which the referenced object lives, not the object.
        // The member is then entered as well if it is itself a document.
        if (KrzObject* referenced = member->GetReferencedObject()) AddUnique(out, referenced->GetDocument());
        if (member->IsA(KrzDocument::ClassId)) static_cast<KrzDocument*>(member)->ReferencedDocumentsInto(out, seen);
    }
    // A document is an object too and can itself be a reference to something in another document.
    if (KrzObject* referenced = GetReferencedObject()) AddUnique(out, referenced->GetDocument());
}

int KrzDocument::GetReferencedDocuments(KrzArray<KrzDocument*>& documents) const noexcept
{
    // Earlier contents of the output are dropped. The visited list starts empty for each query and
    // is shared by the whole descent.
    documents.Free();
    KrzArray<const KrzDocument*> seen;
    ReferencedDocumentsInto(documents, seen);
    seen.Free();
    return documents.GetCount();
}

void KrzDocument::ReferencedObjectsInto(const KrzDocument* target, KrzArray<KrzObject*>& out,
                                        KrzArray<const KrzDocument*>& seen) const noexcept
{
    if (seen.Find(this) >= 0 || seen.Add(this) < 0) return;
    const int count = GetMemberCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* member = GetMember(i);
        if (!member) continue;
        KrzObject* referenced = member->GetReferencedObject();
        // Only objects directly in the target match: one inside a document nested in the target
        // has that inner document as its own, and is not reported.
        if (referenced && referenced->GetDocument() == target) AddUnique(out, referenced);
        if (member->IsA(KrzDocument::ClassId)) {
            static_cast<KrzDocument*>(member)->ReferencedObjectsInto(target, out, seen);
        }
    }
    KrzObject* referenced = GetReferencedObject();
    if (referenced && referenced->GetDocument() == target) AddUnique(out, referenced);
}

int KrzDocument::GetReferencedObjects(const KrzDocument* referencedDocument, KrzArray<KrzObject*>& objects) const noexcept
{
    objects.Free();
    // A null target is turned away here, since it would otherwise compare equal to the missing
    // document of any referenced object that sits in none.
    if (!referencedDocument) return 0;
    KrzArray<const KrzDocument*> seen;
    ReferencedObjectsInto(referencedDocument, objects, seen);
    seen.Free();
    return objects.GetCount();
}

void KrzDocument::ReferencingDocumentsInto(KrzArray<KrzDocument*>& out, KrzArray<const KrzDocument*>& seen) const noexcept
{
    if (seen.Find(this) >= 0 || seen.Add(this) < 0) return;
    const int count = GetMemberCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* member = GetMember(i);
        if (!member) continue;
        // The opposite direction needs an inner loop: a member references at most one object, but
        // many objects may reference it.
        const int referencing = member->GetReferencingObjectCount();
        for (int j = 0; j < referencing; ++j) {
            if (KrzObject* object = member->GetReferencingObject(j)) AddUnique(out, object->GetDocument());
        }
        if (member->IsA(KrzDocument::ClassId)) static_cast<KrzDocument*>(member)->ReferencingDocumentsInto(out, seen);
    }
    const int referencing = GetReferencingObjectCount();
    for (int j = 0; j < referencing; ++j) {
        KrzObject* object = GetReferencingObject(j);
        KrzDocument* document = object ? object->GetDocument() : nullptr;
        // A reference to this document made from directly inside it is left out. A null document
        // passes this test and is dropped by AddUnique.
        if (document != this) AddUnique(out, document);
    }
}

int KrzDocument::GetReferencingDocuments(KrzArray<KrzDocument*>& documents) const noexcept
{
    documents.Free();
    KrzArray<const KrzDocument*> seen;
    ReferencingDocumentsInto(documents, seen);
    seen.Free();
    return documents.GetCount();
}

void KrzDocument::ReferencingObjectsInto(const KrzDocument* referencing, KrzArray<KrzObject*>& out,
                                         KrzArray<const KrzDocument*>& seen) const noexcept
{
    // Unlike the other queries, the recursion keeps this document as the referenced side and moves
    // through the referencing one. The visited list therefore holds referencing documents.
    if (seen.Find(referencing) >= 0 || seen.Add(referencing) < 0) return;
    const int count = referencing->GetMemberCount();
    for (int i = 0; i < count; ++i) {
        KrzObject* member = referencing->GetMember(i);
        if (!member) continue;
        KrzObject* referenced = member->GetReferencedObject();
        // The member holding the reference is collected, not the object it points to.
        if (referenced && referenced->GetDocument() == this) AddUnique(out, member);
        if (member->IsA(KrzDocument::ClassId)) ReferencingObjectsInto(static_cast<KrzDocument*>(member), out, seen);
    }
    // Objects that reference this document as a whole are gathered as well, but only those
    // directly in the referencing document of the current step; nested ones are picked up when the
    // recursion reaches their document.
    const int referencingCount = GetReferencingObjectCount();
    for (int j = 0; j < referencingCount; ++j) {
        KrzObject* object = GetReferencingObject(j);
        if (object && object->GetDocument() == referencing) AddUnique(out, object);
    }
}

int KrzDocument::GetReferencingObjects(const KrzDocument* referencingDocument, KrzArray<KrzObject*>& objects) const noexcept
{
    objects.Free();
    // The output has already been emptied, so a null document gives an empty array and 0. The
    // recursive step also dereferences its argument without a test.
    if (!referencingDocument) return 0;
    KrzArray<const KrzDocument*> seen;
    ReferencingObjectsInto(referencingDocument, objects, seen);
    seen.Free();
    return objects.GetCount();
}

// ---------------------------------------------------------------------------------------------
// Paths

void KrzDocument::GetDocumentPath(KrzArray<KrzDocument*>& documents, bool clearFirst) const noexcept
{
    KrzDocument* self = const_cast<KrzDocument*>(this);
    if (clearFirst) {
        documents.Free();
        documents.Add(self);
    } else {
        // Without clearing, the path goes in front of what is already there: for C inside B inside
        // A, an array holding X becomes A, B, C, X.
        documents.InsertAt(0, self);
    }
    KrzArray<const KrzDocument*> seen;
    seen.Add(this);
    // Each enclosing document is inserted at the front, so the outermost ends up first. The
    // visited list ends the walk if the links form a loop.
    for (KrzDocument* outer = GetDocument(); outer && seen.Find(outer) < 0; outer = outer->GetDocument()) {
        seen.Add(outer);
        documents.InsertAt(0, outer);
    }
    seen.Free();
}

KrzString KrzDocument::GetPathToRootDocument() const noexcept
{
    KrzArray<KrzDocument*> path;
    GetDocumentPath(path, true);
    KrzString result;
    for (int i = 0; i < path.GetCount(); ++i) {
        // The separator is added only when there is text before it. Names A, B, C give "A::B::C";
        // an unnamed outermost document gives "B::C", while an unnamed one in the middle still
        // leaves its place, as in "A::::C".
        if (i > 0 && !result.IsEmpty()) result += "::";
        result += path[i]->GetNameWithoutNameSpacePrefix();
    }
    path.Free();
    return result;
}

} // namespace krzsdk
