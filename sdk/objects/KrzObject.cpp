// Object base: creation road, names, properties, destruction, copy and clone, documents, content
// off-loading, user data and implementations.
#include "objects/KrzObject.h"

#include "foundation/KrzImplementationFilter.h"
#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzPointerSet.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzConnectionPoint.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzPropertyTable.h"
#include "objects/detail/KrzConnectionOwnerLink.h"
#include "objects/detail/KrzDeclarationTrace.h"
#include "objects/detail/KrzPropertyDefinition.h"
#include "objects/detail/KrzReleaseBatch.h"
#include "objects/detail/KrzRenameWatch.h"
#include "objects/detail/KrzSdkSetup.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {
// Never reset, not even when every manager is gone, so ids are never reused. Atomic, so that ids
// stay unique even where objects are made on the SDK's own worker thread.
std::atomic<std::uint64_t> gNextUniqueId{0};
std::atomic<bool> gFastDestroy{false};

// Objects destroyed inside an open release batch, waiting for their memory to go back.
struct ReleaseBatch {
    int depth = 0;
    KrzArray<KrzObject*> objects;
    const KrzObject* destructing = nullptr;  // whose property table waits for the close
};
thread_local ReleaseBatch gReleaseBatch;

// The room for a property table behind the newest object block of this thread, taken by the
// InitProperties of the object inside that block (an object made meanwhile takes its own), and the
// copy of the name the block was made for, taken by that object's constructor.
struct TableRoom {
    const char* block = nullptr;
    void* room = nullptr;
    const char* name = nullptr;  // the text the copy was made from
    char* nameCopy = nullptr;
};
thread_local TableRoom gTableRoom;

bool InOfferedObject(const TableRoom& offered, const void* object) noexcept
{
    const char* at = static_cast<const char*>(object);
    return offered.room && at >= offered.block && at < static_cast<const char*>(offered.room);
}

void* TakeTableRoom(const void* object) noexcept
{
    TableRoom& offered = gTableRoom;
    if (!InOfferedObject(offered, object)) return nullptr;
    void* room = offered.room;
    offered = TableRoom{};
    return room;
}

// The placed copy of `name` when the object sits in the newest block made for that very text.
char* TakeNameCopy(const void* object, const char* name) noexcept
{
    TableRoom& offered = gTableRoom;
    if (!offered.nameCopy || offered.name != name || !InOfferedObject(offered, object)) return nullptr;
    char* copy = offered.nameCopy;
    offered.name = nullptr;
    offered.nameCopy = nullptr;
    return copy;
}
} // namespace

namespace detail {
void* KrzAllocateObjectBlock(std::size_t objectBytes, const char* name) noexcept
{
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    const std::size_t tableAt = (objectBytes + kAlign - 1) / kAlign * kAlign;
    const std::size_t nameAt = tableAt + KrzPropertyTable::InstanceBytes();
    // An empty name needs no copy; one too long to add to the block's size is copied on its own.
    std::size_t nameBytes = name && *name ? std::strlen(name) + 1 : 0;
    if (nameBytes > SIZE_MAX - nameAt) nameBytes = 0;
    void* block = KrzMalloc(nameAt + nameBytes);
    if (!block) return nullptr;
    char* nameCopy = nullptr;
    if (nameBytes) {
        nameCopy = static_cast<char*>(block) + nameAt;
        std::memcpy(nameCopy, name, nameBytes);
    }
    gTableRoom = TableRoom{static_cast<const char*>(block), static_cast<char*>(block) + tableAt, name, nameCopy};
    return block;
}

void KrzEndObjectBlock() noexcept
{
    gTableRoom = TableRoom{};
}

struct KrzReleaseBatchTag;

// The batch's close runs the release step an object's own destruction would have run (the
// allocator template is the object's friend, so the step stays private to objects).
template <>
struct KrzObjectAllocator<KrzReleaseBatchTag> {
    // The end of an object's own destruction: its property table and its share of the class's.
    static void ReleaseTable(KrzObject* object) noexcept
    {
        // The root handle is the table's own (id 0): the table goes as a whole.
        const KrzPropertyRef& table = object->mRootProperty.GetHandle();
        if (table.IsValid()) KrzPropertyTable::Destroy(table.GetTable());
        object->mRootProperty = KrzProperty();

        KrzClassInfo staticClass = object->GetClassInfo();
        if (staticClass.DecreaseInstanceCount() <= 0) {
            KrzPropertyRef* classRoot = staticClass.GetRootProperty();
            if (classRoot && classRoot->IsValid()) classRoot->Destroy();
            if (classRoot) *classRoot = KrzPropertyRef();
            if (staticClass.GetRecord()) detail::KrzFreeDeclarationTrace(*staticClass.GetRecord());
        }
    }
    static void Release(KrzObject* object) noexcept
    {
        ReleaseTable(object);
        object->ReleaseMemory();
    }
};

void KrzBeginReleaseBatch() noexcept
{
    ++gReleaseBatch.depth;
}

void KrzEndReleaseBatch() noexcept
{
    ReleaseBatch& batch = gReleaseBatch;
    if (batch.depth <= 0 || --batch.depth > 0) return;
    // In address order: the C library then merges each freed block with the one just freed
    // beside it instead of with blocks scattered over the heap.
    std::sort(batch.objects.begin(), batch.objects.end(), std::less<KrzObject*>());
    for (KrzObject* object : batch.objects) KrzObjectAllocator<KrzReleaseBatchTag>::Release(object);
    batch.objects.Free();
}
} // namespace detail

KrzClassInfo KrzObject::ClassId;

// ---------------------------------------------------------------------------------------------
// Creation and destruction

KrzObject::KrzObject(KrzManager* manager, const char* name) noexcept
    : mName(TakeNameCopy(this, name), name), mManager(manager),
      mUniqueId(gNextUniqueId.fetch_add(1, std::memory_order_relaxed))
{
}

KrzObject::~KrzObject()
{
    mRootProperty = KrzProperty();
    mHandlers.Clear();
}

KrzObject* KrzObject::Allocate(KrzManager* manager, const char* name, KrzObject* source) noexcept
{
    return detail::KrzObjectAllocator<KrzObject>::Allocate(manager, name, source);
}

KrzObject* KrzObject::CreateOfClass(KrzManager* manager, const KrzClassInfo& classId, const char* name) noexcept
{
    if (!manager) return nullptr;
    return manager->CreateObject(classId, name, nullptr, nullptr);
}

KrzObject* KrzObject::CreateInContainer(KrzObject* container, const KrzClassInfo& classId, const char* name) noexcept
{
    if (!container || !container->GetManager()) return nullptr;
    return container->GetManager()->CreateObject(classId, name, container, nullptr);
}

KrzObject* KrzObject::Create(KrzManager* manager, const char* name) noexcept
{
    return CreateOfClass(manager, ClassId, name);
}

KrzObject* KrzObject::Create(KrzObject* container, const char* name) noexcept
{
    return CreateInContainer(container, ClassId, name);
}

void KrzObject::ReleaseMemory() noexcept
{
    this->~KrzObject();
    KrzFree(this);
}

void KrzObject::SetHolder(KrzObjectHolder* holder) noexcept
{
    KrzObjectHolder* previous = mHolder;
    if (previous == holder) return;
    mHolder = holder;
    if (previous) previous->ForgetHeldObject(this);
}

void KrzObject::Destroy(bool recursive) noexcept
{
    if (KrzObjectHolder* holder = mHolder) {
        mHolder = nullptr;
        holder->ForgetHeldObject(this);
    }
    if (mManager) mManager->UnregisterObject(this);
    ReleaseBatch& batch = gReleaseBatch;
    const int slot = batch.depth > 0 ? batch.objects.Add(this) : -1;
    const KrzObject* outer = batch.destructing;
    if (slot >= 0) batch.destructing = this;
    Destruct(recursive);
    batch.destructing = outer;
    if (slot >= 0) return;
    ReleaseMemory();
}

void KrzObject::SetFastDestroy(bool on) noexcept
{
    gFastDestroy.store(on, std::memory_order_relaxed);
}

bool KrzObject::GetFastDestroy() noexcept
{
    return gFastDestroy.load(std::memory_order_relaxed);
}

bool KrzObject::InitProperties(KrzObject* source) noexcept
{
    KrzClassInfo staticClass = GetClassInfo();
    KrzPropertyRef* classRoot = staticClass.GetRootProperty();
    staticClass.IncreaseInstanceCount();

    bool buildingTemplate = false;
    KrzPropertyRef table;
    void* room = TakeTableRoom(this);
    auto instanceOf = [room](const KrzPropertyRef& handle) {
        return room ? KrzPropertyTable::CreateInstanceIn(room, handle) : KrzPropertyTable::CreateInstance(handle);
    };
    if (source && staticClass.Is(source->GetClassInfo()) && source->mRootProperty.IsValid()) {
        table = instanceOf(source->mRootProperty.GetHandle());
        if (!table.IsValid()) return false;
        mFlags = source->mFlags;
    } else {
        if (!classRoot) return false;
        if (!classRoot->IsValid()) {
            *classRoot = KrzPropertyTable::CreateNamed(staticClass.GetName(), KrzTypeCode::None);
            if (!classRoot->IsValid()) return false;
            buildingTemplate = true;
        }
        table = instanceOf(*classRoot);
        if (!table.IsValid()) return false;
    }

    mRootProperty = KrzProperty(table);
    KrzPropertyTable* own = table.GetTable();
    own->SetOwner(this);
    // The template's build records what it declared; a plain instance of that template replays
    // it instead of looking each property up by name again.
    detail::KrzDeclarationSession session;
    KrzClassRecord* record = staticClass.GetRecord();
    if (record && buildingTemplate) session.Record(table.GetTable());
    else if (record && !source) session.Replay(table.GetTable(), *record);
    // A declaration cannot answer a failure of its own: a property it could not make, or a default
    // it could not write, shows only as memory that ran short meanwhile. The object then fails
    // whole, and a template it was building goes with it (its instance count ends at zero).
    const KrzAllocationMark mark = KrzMarkAllocationFailures();
    own->BeginNameIndex();
    DeclareProperties(buildingTemplate);
    own->EndNameIndex();
    const bool declared = !KrzAllocationFailedSince(mark);
    const bool pushed = declared && (!buildingTemplate || table.PushToTemplate());
    if (record) session.Finish(*record, buildingTemplate ? classRoot->GetTable() : nullptr, pushed);
    return pushed;
}

void KrzObject::DeclareProperties(bool) noexcept {}

namespace {

// The root's own connection record: without one the root has no link to undo and no filtered
// view to drop. Looked up once for all that the destruction reads.
KrzPropertyConnectionRecord* OwnRootRecord(const KrzProperty& root) noexcept
{
    const KrzPropertyRef& handle = root.GetHandle();
    KrzPropertyTable* table = handle.GetTable();
    return table ? table->GetOwnConnectionRecord(handle.GetId()) : nullptr;
}

// Whether the plain source list holds an object that `owner` destroys with itself. Read without
// the filtered view of source objects: a node would build one only to find that none of its
// children is owned, and every later unlink would keep it in step.
bool HasOwnedSource(const KrzObject* owner, const KrzConnectionPoint* point, bool recursive) noexcept
{
    const int count = point ? point->GetSourceCount() : 0;
    for (int i = 0; i < count; ++i) {
        const KrzConnectionPoint* end = point->GetSource(i);
        const KrzPropertyConnectionRecord* record = end ? end->GetOwner() : nullptr;
        if (!record || !record->table || record->id != 0) continue;
        const KrzObject* source = record->table->GetOwner();
        if (source && KrzManager::IsOwnedSource(owner, source, recursive)) return true;
    }
    return false;
}

} // namespace

void KrzObject::Destruct(bool recursive) noexcept
{
    KrzPropertyConnectionRecord* record = nullptr;
    if (!gFastDestroy.load(std::memory_order_relaxed) && mRootProperty.IsValid())
        record = OwnRootRecord(mRootProperty);
    if (record) {
        // Destroying an owned source may disconnect others, so the count is read anew each time.
        // Without an owned source the loop would only build a filtered view to destroy none.
        const bool anySource = HasOwnedSource(this, record->point, recursive);
        for (int index = 0; anySource && index < mRootProperty.GetSourceObjectCountAny();) {
            KrzObject* source = mRootProperty.GetSourceObjectAt(index);
            if (source && KrzManager::IsOwnedSource(this, source, recursive)) {
                source->Destroy(recursive);
            } else {
                ++index;
            }
        }
        // The filtered views go with the table anyway: dropped now, they are not kept in step
        // with every removal below.
        mRootProperty.ClearConnectCache();
        mRootProperty.DisconnectAllSources();
        mRootProperty.DisconnectAllDestinations();
    }

    if (mUserData) KrzFree(mUserData);
    mUserData = nullptr;
    mUserDataCount = 0;
    mDefaultImplementation = nullptr;

    // Inside a release batch the table goes with the object's memory, in address order.
    if (gReleaseBatch.destructing != this) detail::KrzObjectAllocator<detail::KrzReleaseBatchTag>::ReleaseTable(this);
}

// ---------------------------------------------------------------------------------------------
// Virtual operations

KrzClassInfo KrzObject::GetClassInfo() const noexcept
{
    return ClassId;
}

// Names: whoever keeps objects by name hears of every change of the current name.

template <typename Change>
void KrzObject::ChangeName(Change change) noexcept
{
    const bool watched = detail::KrzRenamesWatched();
    if (watched) detail::KrzTellRename(this, true);
    change(mName);
    if (watched) detail::KrzTellRename(this, false);
}

void KrzObject::SetName(const char* name) noexcept
{
    ChangeName([name](KrzObjectNameRecord& record) { record.SetName(name); });
}

void KrzObject::SetInitialName(const char* name) noexcept
{
    ChangeName([name](KrzObjectNameRecord& record) { record.SetInitialName(name); });
}

KrzObject& KrzObject::Copy(const KrzObject& other) noexcept
{
    if (&other == this || GetClassInfo() != other.GetClassInfo()) return *this;
    ChangeName([&other](KrzObjectNameRecord& record) { record = other.mName; });
    CopyProperties(&other);
    return *this;
}

KrzObject* KrzObject::Clone(int copyType, KrzObject* container, void*) noexcept
{
    if (!mManager || (copyType != 0 && copyType != 1)) return nullptr;
    KrzObject* clone = mManager->CreateObject(GetClassInfo(), GetName(), nullptr, copyType == 1 ? this : nullptr);
    if (!clone) return nullptr;
    if (container && container->mRootProperty.IsValid()) container->mRootProperty.ConnectSourceObject(clone);
    clone->Copy(*this);
    return clone;
}

bool KrzObject::WriteContent(KrzStream*)
{
    return false;
}

bool KrzObject::ReadContent(KrzStream*)
{
    return false;
}

const char* KrzObject::Localize(const char* text, const char* defaultText) const noexcept
{
    if (mManager) return mManager->Localize(text, defaultText);
    return defaultText ? defaultText : text;
}

KrzString KrzObject::GetUrl() const noexcept
{
    KrzProperty url = FindProperty("Url", true);
    if (!url.IsValid()) return KrzString();
    return url.GetString();
}

bool KrzObject::SetUrl(const char* url) noexcept
{
    KrzProperty property = FindProperty("Url", true);
    if (!property.IsValid()) return false;
    KrzString text(url);
    property.Set(&text, KrzTypeCode::KString, true);
    return true;
}

KrzIOChannel* KrzObject::GetContentPeripheral() const noexcept
{
    KrzObject* document = GetDstObject(*KrzGetObjectRoles().document, 0);
    return document ? document->GetContentPeripheral() : nullptr;
}

const char* KrzObject::GetFileSubType() const noexcept
{
    return GetRuntimeClassInfo().GetFileSubTypeName();
}

KrzTextList& KrzObject::GetTypeWords(KrzTextList& list) const noexcept
{
    list.Clear();
    return list;
}

bool KrzObject::PropertyNotify(int code, const KrzProperty& property) noexcept
{
    if (code == 1) {
        KrzObjectPropertyChanged event(property);
        mHandlers.Emit(event);
    }
    return true;
}

namespace {

// A dry run of the document moves a connect is about to cause, made at its request while it may
// still be refused: the moves are walked as MoveToDocument walks them, the links into the document
// they will make are counted and room is made for them, in the document and in each object. A
// move that later finds no memory for its link would leave the object (and what it holds) outside
// the document behind a connect that succeeded.
struct DocumentMovePlan {
    KrzObject* documentObject = nullptr;
    const KrzObject* connected = nullptr;  // the object being connected
    bool connectedLinksItself = false;     // connected straight to the document: that link is the connect
    int links = 0;
    bool failed = false;
    // Objects whose sources were walked: a loop of sources is left where it closes.
    detail::KrzPointerSet walked;
};

thread_local DocumentMovePlan* tDocumentMovePlan = nullptr;

// The link a moved object makes to the document, counted and given room at the object's end (the
// connected object takes a second entry there: the connect's own link).
void PlanDocumentLink(DocumentMovePlan& plan, const KrzObject& object) noexcept
{
    if (&object == plan.connected && plan.connectedLinksItself) return;
    const KrzProperty root = object.GetRootProperty();
    if (root.IsConnectedDestinationObject(plan.documentObject)) return;
    ++plan.links;
    if (!root.ReserveConnections(0, &object == plan.connected ? 2 : 1)) plan.failed = true;
}

// MoveToDocument's walk without its links: the object and every source object without a document
// of its own, through the root and every property with sources.
void PlanMoveToDocument(DocumentMovePlan& plan, KrzObject& object, KrzDocument* document) noexcept
{
    if (plan.failed) return;
    KrzDocument* current = object.GetDocument();
    if (current && current != document) return;
    if (plan.walked.Contains(&object)) return;
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    bool walking = false;
    auto planSourcesOf = [&](const KrzProperty& property) {
        if (property.GetSourceCount() == 0) return;
        for (int i = 0; i < property.GetSourceObjectCountAny() && !plan.failed; ++i) {
            KrzObject* source = property.GetSourceObjectAt(i);
            if (!source || source == plan.documentObject || source->GetDocument()) continue;
            // Only an object that leads on is remembered: most objects lead nowhere.
            if (!walking) {
                walking = true;
                if (!plan.walked.Insert(&object) && plan.walked.Failed()) {
                    plan.failed = true;
                    return;
                }
            }
            if (source->IsA(*roles.document)) PlanDocumentLink(plan, *source);
            else source->MoveToDocument(document);
        }
    };
    const KrzProperty root = object.GetRootProperty();
    planSourcesOf(root);
    KrzPropertyTable* table = root.GetHandle().GetTable();
    for (std::int32_t id = table->GetNextIdWithOwnConnection(0); id != -1 && !plan.failed;
         id = table->GetNextIdWithOwnConnection(id)) {
        planSourcesOf(KrzProperty(KrzPropertyRef(table, id)));
    }
    if (current != document) PlanDocumentLink(plan, object);
}

// False refuses the connect: the moves it causes could not be given room.
bool ReserveDocumentMove(KrzObject& object, KrzDocument* document, bool connectedToDocument) noexcept
{
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    DocumentMovePlan plan;
    plan.documentObject = roles.fromDocument(document);
    plan.connected = &object;
    plan.connectedLinksItself = connectedToDocument;
    if (!plan.documentObject) return true;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    DocumentMovePlan* const outer = tDocumentMovePlan;
    tDocumentMovePlan = &plan;
    if (object.IsA(*roles.document)) {
        // A document moves alone: it changes its enclosing document only.
        if (object.GetDocument() != document) PlanDocumentLink(plan, object);
    } else {
        object.MoveToDocument(document);
    }
    tDocumentMovePlan = outer;
    if (plan.failed || plan.walked.Failed()) return false;
    if (plan.links > 0 && !plan.documentObject->GetRootProperty().ReserveConnections(plan.links, 0)) return false;
    return !KrzAllocationFailedSince(memory);
}

} // namespace

bool KrzObject::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    if (!notification || notification->direction != KrzConnectNotification::CalledOnDestination) return true;
    const bool request = notification->kind == KrzConnectNotification::ConnectRequest;
    if (!request && (notification->kind != KrzConnectNotification::ConnectEnd || !notification->succeeded)) return true;
    if (!notification->source || !notification->destination) return true;
    if (*notification->source != mRootProperty) return true;
    const KrzPropertyRef& destination = notification->destination->GetHandle();
    if (destination.GetId() != 0) return true;
    KrzObject* target = destination.GetOwner();
    if (!target || target == this) return true;
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    if (target->IsA(*roles.document)) {
        KrzDocument* document = roles.toDocument(target);
        if (request) return !document || ReserveDocumentMove(*this, document, true);
        MoveToDocument(document);
    } else if (KrzDocument* document = target->GetDocument()) {
        if (request) return ReserveDocumentMove(*this, document, false);
        MoveToDocument(document);
    }
    return true;
}

void KrzObject::MoveToDocument(KrzDocument* document) noexcept
{
    if (!mRootProperty.IsValid()) return;
    if (tDocumentMovePlan) {
        // A dry run at a connect's request: nothing changes.
        if (document) PlanMoveToDocument(*tDocumentMovePlan, *this, document);
        return;
    }
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    KrzDocument* current = GetDocument();
    if (!document) {
        if (current) mRootProperty.DisconnectDestinationObject(roles.fromDocument(current));
        return;
    }
    if (current && current != document) return;
    KrzObject* documentObject = roles.fromDocument(document);
    // Found among the root's destinations, the document's root lists the root among its sources
    // (both ends record a link): asking again would only repeat the answer.
    if (current != document && !mRootProperty.IsConnectedDestinationObject(documentObject)) {
        // An object left outside the document takes none of its sources in.
        if (!mRootProperty.ConnectDestinationObject(documentObject)) return;
    }
    auto moveSourcesOf = [document, documentObject](const KrzProperty& property) {
        // Without any source the count would build a filtered view only to find none; a new
        // object has none, and its view would be kept in step and freed again for nothing.
        if (property.GetSourceCount() == 0) return;
        for (int i = 0; i < property.GetSourceObjectCountAny(); ++i) {
            KrzObject* source = property.GetSourceObjectAt(i);
            if (source && source != documentObject && !source->GetDocument()) source->MoveToDocument(document);
        }
    };
    moveSourcesOf(mRootProperty);
    // Only properties with a connection record of their own have sources: the others are passed
    // over without a visit (the order, and what a move may connect meanwhile, stay as in a walk
    // over every property).
    KrzPropertyTable* table = mRootProperty.GetHandle().GetTable();
    for (std::int32_t id = table->GetNextIdWithOwnConnection(0); id != -1; id = table->GetNextIdWithOwnConnection(id)) {
        moveSourcesOf(KrzProperty(KrzPropertyRef(table, id)));
    }
}

// ---------------------------------------------------------------------------------------------
// Identity

bool KrzObject::IsSameClass(const KrzObject* other) const noexcept
{
    return other && other != this && GetClassInfo() == other->GetClassInfo();
}

KrzProperty KrzObject::GetClassTemplateProperty() const noexcept
{
    KrzPropertyRef* root = GetClassInfo().GetRootProperty();
    return root ? KrzProperty(*root) : KrzProperty();
}

void KrzObject::SetClassTemplateProperty(const KrzProperty& property) noexcept
{
    KrzPropertyRef* root = GetClassInfo().GetRootProperty();
    if (root) *root = property.GetHandle();
}

// ---------------------------------------------------------------------------------------------
// Names

KrzString KrzObject::GetNameWithNameSpace() const noexcept
{
    return KrzString(GetRuntimeClassInfo().GetObjectTypePrefix()) + mName.GetName();
}

KrzString KrzObject::GetObjectTypePrefix() const noexcept
{
    return KrzString(GetRuntimeClassInfo().GetObjectTypePrefix());
}

KrzString KrzObject::GetNameWithoutNameSpacePrefix() const noexcept
{
    KrzString name = mName.GetName();
    const KrzString& prefix = mName.GetNameSpacePrefix();
    if (prefix.IsEmpty()) return name;
    // Only a prefix that is really there is taken off, together with the separator after it.
    const int position = name.FindText(prefix.Text());
    if (position < 0) return name;
    const std::size_t start = static_cast<std::size_t>(position);
    const std::size_t afterPrefix = start + prefix.Length();
    const std::size_t resume = afterPrefix < name.Length() ? afterPrefix + 1 : afterPrefix;
    return name.Prefix(start) + name.SubstringFrom(resume);
}

bool KrzObject::SplitNameSpacePrefix(char separator, KrzArray<KrzString*>& parts) const noexcept
{
    return mName.SplitNameSpacePrefix(separator, parts);
}

KrzString KrzObject::StripNameSpace(const KrzString& text) noexcept
{
    const int position = text.FindText("::");
    if (position < 0) return text;
    return text.SubstringFrom(static_cast<std::size_t>(position) + 2);
}

KrzString KrzObject::StripNameSpaceText(const char* text) noexcept
{
    return StripNameSpace(KrzString(text));
}

const char* KrzObject::StripToLastColon(const char* text) noexcept
{
    if (!text) return KrzString::EmptyText();
    const char* colon = std::strrchr(text, ':');
    return colon ? colon + 1 : text;
}

// ---------------------------------------------------------------------------------------------
// Containers and typed queries

namespace {

// Lists up to this long are read end by end: a filtered view would be allocated for each class
// asked about, and kept in step on every later link of the object.
constexpr int kDirectScanLength = 8;

// The point of the root property's own connection record, where the connection queries read its
// lists; null when it has none.
const KrzConnectionPoint* RootPointOf(const KrzProperty& root) noexcept
{
    const KrzPropertyRef& handle = root.GetHandle();
    KrzPropertyTable* table = handle.GetTable();
    if (table == nullptr || handle.GetId() == -1) return nullptr;
    const KrzPropertyConnectionRecord* record = table->GetOwnConnectionRecord(handle.GetId());
    return record ? record->point : nullptr;
}

// The test of the typed views' filter `ObjectClass(base).And(ObjectClass(classId))`, asked of one
// end directly instead of building the filter on every look-up: an object's root property whose
// run-time class derives from the object base and from `classId`.
class EndClassTest {
public:
    // For the objects of `classId`, or for every object (the object base's own filter) with a null
    // `classId`. False when no end can pass: without the link's classes none does.
    bool Prepare(const KrzClassInfo* classId) noexcept
    {
        mLink = KrzGetConnectionOwnerLink();
        if (mLink == nullptr || mLink->getObjectBaseClass == nullptr || mLink->getClassInfo == nullptr) return false;
        mBase = mLink->getObjectBaseClass();
        if (mBase.IsNull()) return false;
        mClass = classId ? *classId : mBase;
        // Classes derive along one parent chain: a class that derives from `classId` derives from
        // all that `classId` derives from, so the base is asked of each end only when `classId`
        // is no object class.
        mBaseImplied = mClass.Is(mBase);
        return true;
    }
    // The end's object when it passes; null otherwise.
    KrzObject* ObjectOf(const KrzConnectionPoint* end) const noexcept
    {
        const KrzPropertyConnectionRecord* record = end ? end->GetOwner() : nullptr;
        if (record == nullptr || record->table == nullptr || record->id != 0) return nullptr;
        KrzObject* owner = record->table->GetOwner();
        if (owner == nullptr) return nullptr;
        const KrzClassInfo objectClass = mLink->getClassInfo(owner);
        if (!objectClass.Is(mClass) || (!mBaseImplied && !objectClass.Is(mBase))) return nullptr;
        return owner;
    }

private:
    const KrzConnectionOwnerLink* mLink = nullptr;
    KrzClassInfo mBase;
    KrzClassInfo mClass;
    bool mBaseImplied = false;
};

// The index-th end object of `classId` among a short list (`wanted` < 0 counts them instead):
// the answer the filtered view gives, in the same order. False in `scanned` for a long list.
KrzObject* ScanShortList(const KrzProperty& root, bool sources, const KrzClassInfo& classId, int wanted,
                         int& count, bool& scanned) noexcept
{
    count = 0;
    const KrzConnectionPoint* point = RootPointOf(root);
    const int length = point == nullptr ? 0 : sources ? point->GetSourceCount() : point->GetDestinationCount();
    scanned = length <= kDirectScanLength;
    if (!scanned || length == 0) return nullptr;
    EndClassTest test;
    if (!test.Prepare(&classId)) return nullptr;
    for (int i = 0; i < length; ++i) {
        KrzObject* object = test.ObjectOf(sources ? point->GetSource(i) : point->GetDestination(i));
        if (object != nullptr && count++ == wanted) return object;
    }
    return nullptr;
}

} // namespace

int KrzObject::GetSrcObjectCount(const KrzClassInfo& classId) const noexcept
{
    if (!mRootProperty.IsValid()) return 0;
    int count = 0;
    bool scanned = false;
    ScanShortList(mRootProperty, true, classId, -1, count, scanned);
    if (scanned) return count;
    return mRootProperty.GetSourceObjectCount(KrzObjectFilter::ObjectClass(classId));
}

KrzObject* KrzObject::GetSrcObject(const KrzClassInfo& classId, int index) const noexcept
{
    if (!mRootProperty.IsValid() || index < 0) return nullptr;
    int count = 0;
    bool scanned = false;
    KrzObject* found = ScanShortList(mRootProperty, true, classId, index, count, scanned);
    if (scanned) return found;
    return mRootProperty.GetSourceObject(KrzObjectFilter::ObjectClass(classId), index);
}

int KrzObject::GetDstObjectCount(const KrzClassInfo& classId) const noexcept
{
    if (!mRootProperty.IsValid()) return 0;
    int count = 0;
    bool scanned = false;
    ScanShortList(mRootProperty, false, classId, -1, count, scanned);
    if (scanned) return count;
    return mRootProperty.GetDestinationObjectCount(KrzObjectFilter::ObjectClass(classId));
}

KrzObject* KrzObject::GetDstObject(const KrzClassInfo& classId, int index) const noexcept
{
    if (!mRootProperty.IsValid() || index < 0) return nullptr;
    int count = 0;
    bool scanned = false;
    KrzObject* found = ScanShortList(mRootProperty, false, classId, index, count, scanned);
    if (scanned) return found;
    return mRootProperty.GetDestinationObject(KrzObjectFilter::ObjectClass(classId), index);
}

KrzNode* KrzObject::FindSourceNode(const char* name, int startIndex) const noexcept
{
    if (!name || !mRootProperty.IsValid()) return nullptr;
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    const auto matches = [&roles, name](KrzObject* source) {
        return source && source->IsA(*roles.node) && std::strcmp(source->GetName(), name) == 0;
    };
    // A short list is read end by end, the objects among its ends counted as the object base's view
    // counts them; a longer one through that view.
    const KrzConnectionPoint* point = RootPointOf(mRootProperty);
    const int length = point == nullptr ? 0 : point->GetSourceCount();
    if (length <= kDirectScanLength) {
        EndClassTest objects;
        if (length == 0 || !objects.Prepare(nullptr)) return nullptr;
        int index = 0;
        for (int i = 0; i < length; ++i) {
            KrzObject* source = objects.ObjectOf(point->GetSource(i));
            if (source == nullptr || index++ < startIndex) continue;
            if (matches(source)) return roles.toNode(source);
        }
        return nullptr;
    }
    const int count = mRootProperty.GetSourceObjectCountAny();
    for (int i = startIndex < 0 ? 0 : startIndex; i < count; ++i) {
        KrzObject* source = mRootProperty.GetSourceObjectAt(i);
        if (matches(source)) return roles.toNode(source);
    }
    return nullptr;
}

KrzDocument* KrzObject::GetDocument() const noexcept
{
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    return roles.toDocument(GetDstObject(*roles.document, 0));
}

KrzScene* KrzObject::GetScene() const noexcept
{
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    return roles.toScene(GetDstObject(*roles.scene, 0));
}

KrzLibrary* KrzObject::GetLibrary() const noexcept
{
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    return roles.toLibrary(GetDstObject(*roles.library, 0));
}

KrzDocument* KrzObject::GetRootDocument() const noexcept
{
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    KrzDocument* document = GetDocument();
    if (!document) {
        return IsA(*roles.document) ? roles.toDocument(const_cast<KrzObject*>(this)) : nullptr;
    }
    // A document chain that loops back on itself is cut at the first repetition.
    for (int steps = 0; steps < 1 << 20; ++steps) {
        KrzDocument* outer = roles.fromDocument(document)->GetDocument();
        if (!outer || outer == document) break;
        document = outer;
    }
    return document;
}

// ---------------------------------------------------------------------------------------------
// Reference clones

bool KrzObject::IsReferenceClone() const noexcept
{
    return mRootProperty.GetHandle().GetReferencedOwner() != nullptr;
}

KrzObject* KrzObject::GetReferencedObject() const noexcept
{
    return mRootProperty.GetHandle().GetReferencedOwner();
}

bool KrzObject::IsReferenced() const noexcept
{
    return mRootProperty.GetHandle().IsReferenced();
}

int KrzObject::GetReferencingObjectCount() const noexcept
{
    return mRootProperty.GetHandle().GetInstanceCount();
}

KrzObject* KrzObject::GetReferencingObject(int index) const noexcept
{
    KrzPropertyTable* table = mRootProperty.GetHandle().GetTable();
    if (!table) return nullptr;
    KrzPropertyTable* instance = table->GetInstance(index);
    return instance ? instance->GetOwner() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Properties

KrzProperty KrzObject::FindProperty(const char* name, bool caseSensitive) const noexcept
{
    return mRootProperty.GetHandle().Find(name, nullptr, caseSensitive);
}

KrzProperty KrzObject::FindProperty(const char* name, const KrzPropertyRef& dataType, bool caseSensitive) const noexcept
{
    return mRootProperty.GetHandle().Find(name, &dataType, caseSensitive);
}

KrzProperty KrzObject::FindPropertyHierarchical(const char* path, bool caseSensitive) const noexcept
{
    return mRootProperty.FindHierarchical(path, caseSensitive);
}

KrzProperty KrzObject::GetFirstProperty() const noexcept
{
    return mRootProperty.GetHandle().GetNextDescendant();
}

KrzProperty KrzObject::GetNextProperty(const KrzProperty& property) const noexcept
{
    if (!property.IsValid()) return KrzProperty();
    return mRootProperty.GetHandle().GetNextDescendantAfter(property.GetHandle());
}

int KrzObject::GetPropertyCount() const noexcept
{
    int count = 0;
    for (KrzProperty property = GetFirstProperty(); property.IsValid(); property = GetNextProperty(property)) ++count;
    return count;
}

void KrzObject::CopyPropertyTree(const KrzProperty& from, const KrzProperty& to) noexcept
{
    for (KrzProperty child = from.GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetType() == KrzTypeCode::Reference) continue;
        KrzProperty copy = KrzProperty::CreateCopy(to, child, true);
        if (!copy.IsValid()) continue;
        copy.CopyValue(child);
        CopyPropertyTree(child, copy);
    }
}

void KrzObject::ApplyClassDefaults() noexcept
{
    KrzProperty classRoot = GetClassTemplateProperty();
    if (!classRoot.IsValid() || !mRootProperty.IsValid()) return;
    // Each copied property is first looked for by name: the index keeps that from scanning.
    KrzPropertyRef table = mRootProperty.GetHandle();
    table.BeginNameIndex();
    CopyPropertyTree(classRoot, mRootProperty);
    table.EndNameIndex();
}

void KrzObject::CopyProperties(const KrzObject* other) noexcept
{
    if (!other || other == this || !mRootProperty.IsValid()) return;
    KrzPropertyRef table = mRootProperty.GetHandle();
    table.BeginNameIndex();
    CopyPropertyTree(other->mRootProperty, mRootProperty);
    table.EndNameIndex();
}

bool KrzObject::ContentEquals(const KrzObject& other) const noexcept
{
    if (GetClassInfo() != other.GetClassInfo()) return false;
    if (GetPropertyCount() != other.GetPropertyCount()) return false;
    KrzProperty mine = GetFirstProperty();
    KrzProperty theirs = other.GetFirstProperty();
    for (; mine.IsValid(); mine = GetNextProperty(mine), theirs = other.GetNextProperty(theirs)) {
        if (mine.GetType() == KrzTypeCode::Reference) continue;
        if (theirs.IsValid() && std::strcmp(mine.GetNameText(), theirs.GetNameText()) == 0) {
            if (!mine.CompareValue(theirs)) return false;
            continue;
        }
        KrzPropertyRef dataType = mine.GetPropertyDataType();
        KrzProperty match = other.FindProperty(mine.GetNameText(), dataType, true);
        if (!match.IsValid() || !mine.CompareValue(match)) return false;
    }
    return true;
}

void KrzObject::ResetConnectionCaches() noexcept
{
    if (mRootProperty.IsValid()) mRootProperty.ClearConnectCache();
}

// ---------------------------------------------------------------------------------------------
// Content off-loading

int KrzObject::LoadContent() noexcept
{
    KrzIOChannel* channel = GetContentPeripheral();
    if (!channel) return 0;
    if (TestFlags(FlagContentLoaded)) {
        ++mContentLoadCount;
        return 2;
    }
    if (!channel->LoadContent(this)) return 0;
    SetFlags(FlagContentLoaded, true);
    ++mContentLoadCount;
    return 1;
}

int KrzObject::UnloadContent() noexcept
{
    KrzIOChannel* channel = GetContentPeripheral();
    if (!channel) return 0;
    if (!TestFlags(FlagContentLoaded)) return 2;
    if (mContentLoadCount > 0) --mContentLoadCount;
    if (mContentLoadCount >= 1) return 0;
    if (!channel->UnloadContent(this)) return 0;
    DiscardContent();
    SetFlags(FlagContentLoaded, false);
    return 1;
}

int KrzObject::ReleaseContentReference() noexcept
{
    if (mContentLoadCount > 0) --mContentLoadCount;
    return mContentLoadCount;
}

// ---------------------------------------------------------------------------------------------
// User data

void KrzObject::SetUserDataPointer(std::uint64_t key, void* value) noexcept
{
    for (int i = 0; i < mUserDataCount; ++i) {
        if (mUserData[i].key == key) {
            mUserData[i].value = value;
            return;
        }
    }
    if (mUserDataCount == INT32_MAX) return;
    void* grown = KrzRealloc(mUserData, (static_cast<std::size_t>(mUserDataCount) + 1) * sizeof(UserDataEntry));
    if (!grown) return;
    mUserData = static_cast<UserDataEntry*>(grown);
    mUserData[mUserDataCount++] = UserDataEntry{key, value};
}

void* KrzObject::GetUserDataPointer(std::uint64_t key) const noexcept
{
    for (int i = 0; i < mUserDataCount; ++i) {
        if (mUserData[i].key == key) return mUserData[i].value;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Implementations

bool KrzObject::AddImplementation(KrzImplementation* implementation) noexcept
{
    if (!implementation || !mRootProperty.IsValid()) return false;
    return mRootProperty.ConnectDestinationObject(KrzGetObjectRoles().fromImplementation(implementation));
}

bool KrzObject::RemoveImplementation(KrzImplementation* implementation) noexcept
{
    if (!implementation || !mRootProperty.IsValid()) return false;
    if (mDefaultImplementation == implementation) mDefaultImplementation = nullptr;
    return mRootProperty.DisconnectDestinationObject(KrzGetObjectRoles().fromImplementation(implementation));
}

bool KrzObject::SetDefaultImplementation(KrzImplementation* implementation) noexcept
{
    if (!implementation ||
        !mRootProperty.IsConnectedDestinationObject(KrzGetObjectRoles().fromImplementation(implementation))) {
        return false;
    }
    mDefaultImplementation = implementation;
    return true;
}

KrzImplementation* KrzObject::GetDefaultImplementation() const noexcept
{
    return mDefaultImplementation;
}

int KrzObject::GetImplementationCount(const KrzImplementationFilter* filter) const noexcept
{
    const KrzClassInfo& implementationClass = *KrzGetObjectRoles().implementation;
    const int all = GetDstObjectCount(implementationClass);
    if (!filter) return all;
    int accepted = 0;
    for (int i = 0; i < all; ++i) {
        if (filter->Match(GetDstObject(implementationClass, i))) ++accepted;
    }
    return accepted;
}

KrzImplementation* KrzObject::GetImplementation(int index, const KrzImplementationFilter* filter) const noexcept
{
    const KrzObjectRoles& roles = KrzGetObjectRoles();
    if (!filter) return roles.toImplementation(GetDstObject(*roles.implementation, index));
    const int all = GetDstObjectCount(*roles.implementation);
    for (int i = 0; i < all; ++i) {
        KrzObject* implementation = GetDstObject(*roles.implementation, i);
        if (filter->Match(implementation) && index-- == 0) return roles.toImplementation(implementation);
    }
    return nullptr;
}

} // namespace krzsdk
