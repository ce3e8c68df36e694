// Manager lifetime, the SDK-wide state, the creation road, object registration and deferred
// removal. What the layers above fill in (and the ownership rule of destruction) comes from the
// assembly unit through objects/detail/KrzSdkSetup.h.
#include "objects/KrzManager.h"

#include "foundation/KrzIOChannel.h"
#include "foundation/KrzLocalization.h"
#include "foundation/KrzMessageEmitter.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzNamePool.h"
#include "foundation/KrzTime.h"
#include "objects/KrzObject.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzPropertyEvaluator.h"
#include "objects/detail/KrzConnectionOwnerLink.h"
#include "objects/detail/KrzManagerRegistry.h"
#include "objects/detail/KrzPropertyOwnerLink.h"
#include "objects/detail/KrzSdkGlobals.h"
#include "objects/detail/KrzSdkSetup.h"

#include <libxml/parser.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

constexpr int kCurrentFileVersion = 7500;

template <typename T>
T* CreateWithRuntimeMemory() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? ::new (memory) T() : nullptr;
}

template <typename T>
void DestroyWithRuntimeMemory(T*& object) noexcept
{
    if (!object) return;
    object->~T();
    KrzFree(object);
    object = nullptr;
}

// The object layer's answers to the property and connection layers.
bool OwnerIsConstructed(const KrzObject* owner)
{
    return owner && owner->TestFlags(KrzObject::FlagConstructed);
}

bool OwnerPropertyNotify(KrzObject* owner, int code, const KrzProperty& property)
{
    if (!owner) return true;
    const bool answer = owner->PropertyNotify(code, property);
    if (code == 1 && KrzAnyPropertyRecordsHeld()) {
        // A value cached at the present time would hide the write; an evaluator not made yet,
        // or no evaluator holding any record, has nothing to forget.
        if (KrzPropertyEvaluator* evaluator = KrzSceneEvaluatorOf(owner)) evaluator->PropertyWritten(property);
        KrzManager* manager = owner->GetManager();
        if (KrzPropertyEvaluator* fallback = manager ? manager->PeekDefaultPropertyEvaluator() : nullptr)
            fallback->PropertyWritten(property);
    }
    return answer;
}

const char* OwnerName(const KrzObject* owner)
{
    return owner ? owner->GetName() : "";
}

KrzPropertyRef OwnerRootProperty(KrzObject* owner)
{
    return owner ? owner->GetRootProperty().GetHandle() : KrzPropertyRef();
}

KrzPropertyEvaluator* OwnerEvaluator(KrzObject* owner)
{
    if (!owner) return nullptr;
    // A scene's objects evaluate through the scene's own evaluator.
    if (KrzPropertyEvaluator* evaluator = KrzSceneEvaluatorOf(owner)) return evaluator;
    KrzManager* manager = owner->GetManager();
    return manager ? manager->GetDefaultPropertyEvaluator() : nullptr;
}

bool OwnerConnectionNotify(KrzObject* owner, KrzConnectNotification* notification)
{
    return owner ? owner->ConnectionNotify(notification) : true;
}

KrzClassInfo OwnerClass(const KrzObject* owner)
{
    return owner ? owner->GetRuntimeClassInfo() : KrzClassInfo();
}

KrzClassInfo ObjectBaseClass()
{
    return KrzObject::ClassId;
}

detail::KrzSmallBlockPool* OwnerPointPool(KrzObject* owner)
{
    KrzManager* manager = owner ? owner->GetManager() : nullptr;
    return manager ? manager->GetConnectionPointPool() : nullptr;
}

detail::KrzSmallBlockPool* OwnerRecordPool(KrzObject* owner)
{
    KrzManager* manager = owner ? owner->GetManager() : nullptr;
    return manager ? manager->GetConnectionRecordPool() : nullptr;
}

const KrzPropertyOwnerLink kPropertyOwnerLink = {&OwnerIsConstructed, &OwnerPropertyNotify, &OwnerName,
                                                 &OwnerRootProperty, &OwnerEvaluator};
const KrzConnectionOwnerLink kConnectionOwnerLink = {&OwnerConnectionNotify, &OwnerClass, &ObjectBaseClass,
                                                     &OwnerPointPool, &OwnerRecordPool};

// The order subtracting leaves a list in: by address, as unsigned numbers.
int CompareAddresses(const void* a, const void* b) noexcept
{
    const std::uintptr_t x = reinterpret_cast<std::uintptr_t>(*static_cast<KrzObject* const*>(a));
    const std::uintptr_t y = reinterpret_cast<std::uintptr_t>(*static_cast<KrzObject* const*>(b));
    return (x > y) - (x < y);
}

bool IsDocument(const KrzObject* object) noexcept
{
    return object->IsA(*KrzGetObjectRoles().document);
}

// A listed object keeps its slot together with the list it went into (0 documents, 1 objects):
// its class can change after registration, and it must leave the list it is in. -1: not listed.
std::int32_t ListedAt(int which, int slot) noexcept
{
    return slot * 2 + which;
}

int SlotOf(std::int32_t listed) noexcept
{
    return listed < 0 ? -1 : listed >> 1;
}

// Destroys one object that the caller has already taken out of the lists. A character pose goes
// with the fast-destroy switch on, so what it would own survives it.
void DestroyListedObject(KrzObject* object, bool switchBefore) noexcept
{
    if (KrzDestroysWithoutOwnedSources(object)) {
        KrzObject::SetFastDestroy(true);
        object->Destroy(false);
        KrzObject::SetFastDestroy(switchBefore);
        return;
    }
    object->Destroy(false);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifetime

KrzManager* KrzManager::Create() noexcept
{
    void* memory = KrzMalloc(sizeof(KrzManager));
    if (!memory) return nullptr;
    return ::new (memory) KrzManager();
}

bool KrzManager::SetIOSettingsPrototype(void* prototype, void (*release)(void*) noexcept) noexcept
{
    if (!mRegistry) return false;
    void* previous = mRegistry->ioSettingsPrototype;
    void (*releasePrevious)(void*) noexcept = mRegistry->releaseIOSettingsPrototype;
    mRegistry->ioSettingsPrototype = prototype;
    mRegistry->releaseIOSettingsPrototype = release;
    if (previous && previous != prototype && releasePrevious) releasePrevious(previous);
    return true;
}

void* KrzManager::GetIOSettingsPrototype() const noexcept
{
    return mRegistry ? mRegistry->ioSettingsPrototype : nullptr;
}

void KrzManager::Destroy() noexcept
{
    this->~KrzManager();
    KrzFree(this);
}

KrzManager::KrzManager() noexcept
{
    KrzSdkGlobals& globals = KrzGetSdkGlobals();
    const bool first = globals.managerCount == 0;
    if (first) {
        if (KrzGetGlobalTimeMode() == KrzTimeMode::Default) KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
        globals.sdkServicesCreated = KrzCreateSdkServices();
        globals.namePoolCreated = !KrzNamePool::Exists() && KrzNamePool::Create();
        if (!globals.fileChannel) globals.fileChannel = CreateWithRuntimeMemory<KrzFileChannel>();
        if (!globals.nullChannel) globals.nullChannel = CreateWithRuntimeMemory<KrzNullChannel>();
        globals.previousPropertyLink = KrzGetPropertyOwnerLink();
        globals.previousConnectionLink = KrzGetConnectionOwnerLink();
        KrzSetPropertyOwnerLink(&kPropertyOwnerLink);
        KrzSetConnectionOwnerLink(&kConnectionOwnerLink);
        globals.defaultManager = this;
    }
    globals.managers.Add(this);

    mRegistry = CreateWithRuntimeMemory<Registry>();
    if (mRegistry) mRegistry->xrefManager = KrzCreateXRefManager();
    mFormatRegistry = KrzCreateFormatRegistry(this);

    if (first) {
        RegisterClasses();
        RegisterDataTypes();
    } else {
        // A later manager resolves the built-in classes by file type like the first one.
        FillFileTypeMapFromTable();
    }

    if (mRegistry) {
        KrzCreateManagerLibraries(this, mRegistry->rootLibrary, mRegistry->systemLibrary, mRegistry->userLibrary);
    }

    ++globals.managerCount;
}

KrzManager::~KrzManager()
{
    KrzSdkGlobals& globals = KrzGetSdkGlobals();
    const bool last = globals.managerCount == 1;

    // Plug-ins go first, while the objects and the registry they may use still stand.
    RemoveAllPlugins();

    if (mRegistry) {
        for (KrzLibrary** library : {&mRegistry->userLibrary, &mRegistry->systemLibrary, &mRegistry->rootLibrary}) {
            KrzDestroyManagerLibrary(*library);
            *library = nullptr;
        }
    }

    // Removals still deferred would leave destroyed objects in the lists; flush them and destroy
    // the rest without deferring, so each object ends once.
    FlushDeferredRemovals();
    DestroyRegisteredObjects();

    mDefaultEvaluator = nullptr;
    mDefaultEvaluatorObject = nullptr;
    KrzDestroyManagerNotificationLog(this);
    // Before the data types and the name pool its definitions use.
    if (mRegistry) SetIOSettingsPrototype(nullptr, nullptr);

    if (last) {
        // Data types before the class records: nothing that uses them is left by now.
        UnregisterDataTypes();
        UnregisterClasses();
    }

    KrzDestroyFormatRegistry(mFormatRegistry);
    mFormatRegistry = nullptr;
    if (mRegistry) {
        mRegistry->pluginLoaders.Free();
        KrzDestroyXRefManager(mRegistry->xrefManager);
        mRegistry->xrefManager = nullptr;
    }
    DestroyWithRuntimeMemory(mRegistry);

    if (globals.defaultManager == this) globals.defaultManager = nullptr;
    globals.managers.RemoveValue(this);
    if (last) {
        if (globals.namePoolCreated) KrzNamePool::Destroy();
        if (globals.sdkServicesCreated) KrzDestroySdkServices();
        globals.namePoolCreated = false;
        globals.sdkServicesCreated = false;
        DestroyWithRuntimeMemory(globals.fileChannel);
        DestroyWithRuntimeMemory(globals.nullChannel);
        KrzQueryRegistry::Destroy();
        KrzSetPropertyOwnerLink(globals.previousPropertyLink);
        KrzSetConnectionOwnerLink(globals.previousConnectionLink);
        globals.previousPropertyLink = nullptr;
        globals.previousConnectionLink = nullptr;
        globals.managers.Free();
        // The XML parser's global clean-up and the HDF5 close are left to CleanupGlobals: the
        // host may use those libraries itself, and a clean-up here would pull them from under it.
    }

    --globals.managerCount;
    DestroyWithRuntimeMemory(mMessageEmitter);
    mObjects.Free();
    mDocuments.Free();
    mLocalizations.Free();
    mReferences.Free();
    mPendingObjects.Free();
    mPendingDocuments.Free();
    mPendingSlots[0].Free();
    mPendingSlots[1].Free();
}

void* KrzManager::CleanupGlobals() noexcept
{
    xmlCleanupParser();
    KrzCleanupSdkLibraries();
    return nullptr;
}

KrzManager* KrzManager::GetDefaultManager() noexcept
{
    return KrzGetSdkGlobals().defaultManager;
}

const char* KrzManager::GetVersion(bool full) noexcept
{
    return full ? "2017.1 Release (244292)" : "2017.1";
}

void KrzManager::GetFileFormatVersion(int& major, int& minor, int& revision) noexcept
{
    major = kCurrentFileVersion / 1000;
    minor = kCurrentFileVersion % 1000 / 100;
    revision = kCurrentFileVersion % 100;
}

// ---------------------------------------------------------------------------------------------
// Objects

KrzObject* KrzManager::CreateObject(const KrzClassInfo& classId, const char* name, KrzObject* container,
                                    KrzObject* source) noexcept
{
    KrzObject* object = classId.Allocate(this, name, source);
    if (!object) return nullptr;
    object->SetRuntimeClassInfo(source ? source->GetRuntimeClassInfo() : classId);

    // An object that cannot be placed where it was asked for, or registered, is not handed out;
    // nor is one whose name texts could not be stored (it would go on nameless).
    const bool named = !name || !*name || (*object->GetName() && *object->GetInitialName());
    bool placed = named;
    if (placed && container) {
        KrzProperty root = container->GetRootProperty();
        placed = root.IsValid() && root.ConnectSourceObject(object);
    }
    if (!placed || !RegisterObject(object)) {
        object->Destruct(false);
        object->ReleaseMemory();
        return nullptr;
    }
    return object;
}

bool KrzManager::RegisterObject(KrzObject* object) noexcept
{
    if (!object) return false;
    return AppendToList(IsDocument(object) ? 0 : 1, object);
}

bool KrzManager::AppendToList(int which, KrzObject* object) noexcept
{
    KrzArray<KrzObject*>& list = ListOf(which);
    const int slot = list.Add(object);
    if (slot < 0) return false;
    object->mManagerSlot = ListedAt(which, slot);
    if (slot > 0 && (list[slot - 1] == nullptr || reinterpret_cast<std::uintptr_t>(list[slot - 1]) >
                                                        reinterpret_cast<std::uintptr_t>(object))) {
        mListSorted[which] = false;
    }
    return true;
}

void KrzManager::RemoveFromList(int which, KrzObject* object) noexcept
{
    KrzArray<KrzObject*>& list = ListOf(which);
    int slot = SlotOf(object->mManagerSlot);
    // Every listed object knows a slot (possibly stale); one without is not listed, and
    // searching the whole list for it would cost its length.
    if (slot < 0) return;
    if (slot >= list.GetCount() || list[slot] != object) {
        // A stale hint (slots not told after a close-up while removals were pending).
        slot = list.GetCount() > 0 ? list.FindBackward(object, list.GetCount() - 1) : -1;
        if (slot < 0) return;
    }
    object->mManagerSlot = -1;
    list[slot] = nullptr;
    ++mHoleCount[which];
    int& firstLive = mFirstLiveSlot[which];
    while (firstLive < list.GetCount() && list[firstLive] == nullptr) ++firstLive;
    if (mTearingDown) return;
    while (list.GetCount() > 0 && list[list.GetCount() - 1] == nullptr) {
        list.RemoveLast();
        --mHoleCount[which];
    }
    if (firstLive > list.GetCount()) firstLive = list.GetCount();
    if (mHoleCount[which] > 32 && mHoleCount[which] * 2 > list.GetCount()) CompactList(which);
}

void KrzManager::CompactList(int which) noexcept
{
    KrzArray<KrzObject*>& list = ListOf(which);
    // Pending removals leave destroyed objects in the list, which must not be written to.
    const bool tellSlots = (which == 0 ? mPendingDocuments : mPendingObjects).GetCount() == 0;
    int kept = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        KrzObject* object = list[i];
        if (object == nullptr) continue;
        if (tellSlots) object->mManagerSlot = ListedAt(which, kept);
        list[kept++] = object;
    }
    list.RemoveRange(kept, list.GetCount() - kept);
    mHoleCount[which] = 0;
    mFirstLiveSlot[which] = 0;
}

KrzObject* KrzManager::LiveAt(int which, int index) const noexcept
{
    const KrzArray<KrzObject*>& list = which == 0 ? mDocuments : mObjects;
    if (index < 0 || index >= list.GetCount() - mHoleCount[which]) return nullptr;
    // Empty slots only in front are skipped; others are closed up first.
    if (mHoleCount[which] != mFirstLiveSlot[which]) const_cast<KrzManager*>(this)->CompactList(which);
    return list[mFirstLiveSlot[which] + index];
}

void KrzManager::UnregisterObject(KrzObject* object) noexcept
{
    if (!object) return;
    // The default evaluator is an ordinary object; once it goes, it must not be answered again.
    if (mDefaultEvaluator && object == mDefaultEvaluatorObject) {
        mDefaultEvaluator = nullptr;
        mDefaultEvaluatorObject = nullptr;
    }
    // The list it was put in, whatever its class says now; one not listed is told by its class.
    const std::int32_t listed = object->mManagerSlot;
    const bool document = listed >= 0 ? (listed & 1) == 0 : IsDocument(object);
    // A kept system object can still go as the owned source of one that is destroyed; it must not
    // come back into the lists afterwards.
    if (KrzArray<KrzObject*>* kept = document ? mKeptDocuments : mKeptObjects) kept->RemoveValue(object);
    if (!mTearingDown && mDeferralDepth > 0) {
        // The slot is recorded while the object can still tell it; a failed record only costs
        // the batch's end a sort.
        if ((document ? mPendingDocuments : mPendingObjects).Add(object) >= 0) {
            mPendingSlots[document ? 0 : 1].Add(SlotOf(listed));
            return;
        }
        // Not recorded (memory short): the object leaves its list now, or the list would keep
        // it after it is freed.
    }
    RemoveFromList(document ? 0 : 1, object);
}

void KrzManager::RegisterObjects(const KrzArray<KrzObject*>& objects) noexcept
{
    for (KrzObject* object : objects) RegisterObject(object);
}

void KrzManager::UnregisterObjects(const KrzArray<KrzObject*>& objects) noexcept
{
    for (KrzObject* object : objects) UnregisterObject(object);
}

KrzObject* KrzManager::GetDocument(int index) const noexcept
{
    return LiveAt(0, index);
}

KrzObject* KrzManager::GetObject(int index) const noexcept
{
    return LiveAt(1, index);
}

void KrzManager::EndDeferredRemoval() noexcept
{
    if (mDeferralDepth <= 0) return;
    SettleDeferredRemovals(0);
    SettleDeferredRemovals(1);
    --mDeferralDepth;
}

// The list ends sorted by address without the pending objects, as subtracting them leaves it. They
// leave at the slots they had when they were unregistered, so that a nested batch costs what it
// removed rather than a sort of the whole list; a list out of order then sorts what is left.
void KrzManager::SettleDeferredRemovals(int which) noexcept
{
    KrzArray<KrzObject*>& pending = which == 0 ? mPendingDocuments : mPendingObjects;
    if (RemovePendingAtTheirSlots(which)) {
        if (mListSorted[which]) return;
        // Subtracting would sort the whole list first; the removals are done, so only what
        // is left is sorted (after a scene's tear-down, a few objects instead of all of them).
        CompactList(which);
        ListOf(which).Sort(&CompareAddresses);
        CompactList(which);
        mListSorted[which] = true;
        return;
    }
    ListOf(which).Subtract(pending);
    mPendingSlots[which].Free();
    // The subtraction sorts the list and drops the empty slots: every slot is told anew.
    CompactList(which);
    mListSorted[which] = true;
}

// False, changing nothing, when a pending object is not found at its recorded slot (slots moved
// while removals were pending).
bool KrzManager::RemovePendingAtTheirSlots(int which) noexcept
{
    KrzArray<KrzObject*>& list = ListOf(which);
    KrzArray<KrzObject*>& pending = which == 0 ? mPendingDocuments : mPendingObjects;
    KrzArray<int>& slots = mPendingSlots[which];
    if (pending.GetCount() == 0) return true;
    if (slots.GetCount() != pending.GetCount()) return false;
    for (int i = 0; i < pending.GetCount(); ++i) {
        const int slot = slots[i];
        // An object without a slot is not listed (as its own removal assumes): nothing to do.
        if (slot < 0) continue;
        if (slot >= list.GetCount() || list[slot] != pending[i]) return false;
    }
    for (int slot : slots) {
        if (slot < 0 || list[slot] == nullptr) continue;  // not listed, or pending twice
        list[slot] = nullptr;
        ++mHoleCount[which];
    }
    pending.Free();
    slots.Free();
    int& firstLive = mFirstLiveSlot[which];
    while (firstLive < list.GetCount() && list[firstLive] == nullptr) ++firstLive;
    while (list.GetCount() > 0 && list[list.GetCount() - 1] == nullptr) {
        list.RemoveLast();
        --mHoleCount[which];
    }
    if (firstLive > list.GetCount()) firstLive = list.GetCount();
    if (mHoleCount[which] > 32 && mHoleCount[which] * 2 > list.GetCount()) CompactList(which);
    return true;
}

void KrzManager::FlushDeferredRemovals() noexcept
{
    if (mPendingDocuments.GetCount() > 0) {
        mDocuments.Subtract(mPendingDocuments);
        mPendingSlots[0].Free();
        CompactList(0);
        mListSorted[0] = true;
    }
    if (mPendingObjects.GetCount() > 0) {
        mObjects.Subtract(mPendingObjects);
        mPendingSlots[1].Free();
        CompactList(1);
        mListSorted[1] = true;
    }
}

void KrzManager::DestroyRegisteredObjects() noexcept
{
    const std::int32_t depth = mDeferralDepth;
    mDeferralDepth = 0;
    const bool switchBefore = KrzObject::GetFastDestroy();
    mTearingDown = true;
    for (int which = 0; which < 2; ++which) {
        KrzArray<KrzObject*>& list = which == 0 ? mDocuments : mObjects;
        // In list order; objects destroyed on the way (owned sources) leave empty slots, and
        // objects created on the way are appended and reached as well.
        int& firstLive = mFirstLiveSlot[which];
        while (firstLive < list.GetCount()) {
            const int slot = firstLive;
            KrzObject* object = list[slot];
            // The object's own unregistration finds it right at the first live slot.
            if (object) DestroyListedObject(object, switchBefore);
            // An object of another manager does not unregister itself here.
            if (list[slot] == object) {
                list[slot] = nullptr;
                ++mHoleCount[which];
            }
            while (firstLive < list.GetCount() && list[firstLive] == nullptr) ++firstLive;
        }
    }
    mTearingDown = false;
    mFirstLiveSlot[0] = mFirstLiveSlot[1] = 0;
    mHoleCount[0] = mHoleCount[1] = 0;
    mDocuments.Free();
    mObjects.Free();
    mDeferralDepth = depth;
}

void KrzManager::DestroyNonSystemObjects() noexcept
{
    if (mDefaultEvaluator) mDefaultEvaluator->ResetState();
    FlushDeferredRemovals();
    CompactList(0);
    CompactList(1);

    KrzArray<KrzObject*> keptDocuments;
    KrzArray<KrzObject*> keptObjects;
    struct Pass {
        KrzArray<KrzObject*>* list;
        KrzArray<KrzObject*>* kept;
    };
    for (Pass pass : {Pass{&mDocuments, &keptDocuments}, Pass{&mObjects, &keptObjects}}) {
        for (int i = pass.list->GetCount() - 1; i >= 0; --i) {
            KrzObject* object = pass.list->GetAt(i);
            if (!object->TestFlags(KrzObject::FlagSystem)) continue;
            // Kept in its list when the keep list cannot grow: it must not be destroyed.
            if (pass.kept->Add(object) < 0) continue;
            pass.list->RemoveAt(i);
        }
    }
    CompactList(0);  // the removals above moved slots
    CompactList(1);

    mKeptObjects = &keptObjects;
    mKeptDocuments = &keptDocuments;
    DestroyRegisteredObjects();
    mKeptObjects = nullptr;
    mKeptDocuments = nullptr;

    for (KrzObject* object : keptObjects) AppendToList(1, object);
    for (KrzObject* object : keptDocuments) AppendToList(0, object);
    keptObjects.Free();
    keptDocuments.Free();
}

// ---------------------------------------------------------------------------------------------
// Services

KrzXRefManager* KrzManager::GetXRefManager() const noexcept
{
    return mRegistry ? mRegistry->xrefManager : nullptr;
}

KrzLibrary* KrzManager::GetRootLibrary() const noexcept
{
    return mRegistry ? mRegistry->rootLibrary : nullptr;
}

KrzLibrary* KrzManager::GetSystemLibraries() const noexcept
{
    return mRegistry ? mRegistry->systemLibrary : nullptr;
}

KrzLibrary* KrzManager::GetUserLibraries() const noexcept
{
    return mRegistry ? mRegistry->userLibrary : nullptr;
}

KrzAnimEvaluator* KrzManager::GetDefaultEvaluator() noexcept
{
    KrzPropertyEvaluator* evaluator = GetDefaultPropertyEvaluator();
    return evaluator ? evaluator->GetAnimEvaluator() : nullptr;
}

KrzAnimEvaluator* KrzManager::PeekDefaultEvaluator() const noexcept
{
    return mDefaultEvaluator ? mDefaultEvaluator->GetAnimEvaluator() : nullptr;
}

KrzPropertyEvaluator* KrzManager::PeekDefaultPropertyEvaluator() const noexcept
{
    return mDefaultEvaluator;
}

KrzPropertyEvaluator* KrzManager::GetDefaultPropertyEvaluator() noexcept
{
    if (mDefaultEvaluator) return mDefaultEvaluator;
    mDefaultEvaluator = KrzCreateDefaultEvaluator(this);
    mDefaultEvaluatorObject = mDefaultEvaluator ? mDefaultEvaluator->GetEvaluatorObject() : nullptr;
    return mDefaultEvaluator;
}

const char* KrzManager::Localize(const char* textId, const char* defaultText) const noexcept
{
    if (textId && *textId) {
        for (KrzLocalizationManager* localization : mLocalizations) {
            KrzLocalization* catalogue = localization ? localization->GetCurrentCatalogue() : nullptr;
            if (catalogue && catalogue->Contains(textId)) return catalogue->Lookup(textId, defaultText);
        }
    }
    return defaultText ? defaultText : textId;
}

int KrzManager::AddLocalization(KrzLocalizationManager* localization) noexcept
{
    return mLocalizations.Add(localization);
}

void KrzManager::RemoveLocalization(KrzLocalizationManager* localization) noexcept
{
    const int index = mLocalizations.Find(localization);
    if (index >= 0) mLocalizations.RemoveAt(index);
}

bool KrzManager::SetLanguage(const char* language) noexcept
{
    if (mLocalizations.GetCount() == 0) return false;
    bool all = true;
    for (KrzLocalizationManager* localization : mLocalizations) {
        if (!localization || !localization->SetCurrentLanguage(language)) all = false;
    }
    return all;
}

// ---------------------------------------------------------------------------------------------
// Plug-ins

namespace {

bool AppendPlugin(KrzPlugin* plugin, void* context) noexcept
{
    return static_cast<KrzArray<KrzPlugin*>*>(context)->Add(plugin) >= 0;
}

bool CountPlugin(KrzPlugin*, void* context) noexcept
{
    ++*static_cast<int*>(context);
    return true;
}

struct PluginQuery {
    const char* name;
    const char* version;
    KrzPlugin* found;
};

bool MatchPlugin(KrzPlugin* plugin, void* context) noexcept
{
    auto* query = static_cast<PluginQuery*>(context);
    if (std::strcmp(KrzPluginNameOf(plugin), query->name) != 0) return true;
    if (std::strcmp(KrzPluginVersionOf(plugin), query->version) != 0) return true;
    query->found = plugin;
    return false;
}

// Loads a new loader and keeps it whatever the outcome; false when every plug-in failed (status
// 2) or the loader refused its folder or library (status 4).
bool LoadAndKeep(KrzArray<KrzPluginContainer*>& loaders, KrzPluginContainer* loader, KrzManager* manager) noexcept
{
    if (!loader) return false;
    const int status = KrzLoadPluginContainer(loader, manager);
    if (loaders.Add(loader) < 0) {
        // Not kept, so not unloadable later: unload now rather than leave libraries behind.
        KrzDestroyPluginContainer(loader);
        return false;
    }
    return status != 2 && status != 4;
}

} // namespace

bool KrzManager::AddPluginFolder(const char* folder, const char* extension) noexcept
{
    // A relative folder would load whatever the current folder holds.
    if (!mRegistry || !folder || folder[0] != '/') return false;
    return LoadAndKeep(mRegistry->pluginLoaders, KrzCreatePluginFolderContainer(folder, extension), this);
}

bool KrzManager::AddPluginLibrary(const char* path) noexcept
{
    if (!mRegistry || !path) return false;
    return LoadAndKeep(mRegistry->pluginLoaders, KrzCreatePluginFileContainer(path), this);
}

bool KrzManager::RemoveAllPlugins() noexcept
{
    if (!mRegistry) return true;
    KrzArray<KrzPluginContainer*>& loaders = mRegistry->pluginLoaders;
    for (KrzPluginContainer* loader : loaders) KrzUnloadPluginContainer(loader);
    for (KrzPluginContainer* loader : loaders) KrzDestroyPluginContainer(loader);
    loaders.Free();
    return true;
}

bool KrzManager::EmitPluginEvent(const KrzEventBase& event) noexcept
{
    if (!mRegistry) return true;
    for (KrzPluginContainer* loader : mRegistry->pluginLoaders) KrzEmitPluginContainerEvent(loader, event);
    return true;
}

bool KrzManager::GetPlugins(KrzArray<KrzPlugin*>& out) const noexcept
{
    if (!mRegistry) return true;
    for (KrzPluginContainer* loader : mRegistry->pluginLoaders) {
        if (!KrzVisitContainerPlugins(loader, &AppendPlugin, &out)) return false;
    }
    return true;
}

int KrzManager::GetPluginCount() const noexcept
{
    int count = 0;
    if (!mRegistry) return 0;
    for (KrzPluginContainer* loader : mRegistry->pluginLoaders) KrzVisitContainerPlugins(loader, &CountPlugin, &count);
    return count;
}

KrzPlugin* KrzManager::FindPlugin(const char* name, const char* version) const noexcept
{
    if (!mRegistry || !name || !version) return nullptr;
    PluginQuery query{name, version, nullptr};
    for (KrzPluginContainer* loader : mRegistry->pluginLoaders) {
        if (!KrzVisitContainerPlugins(loader, &MatchPlugin, &query)) break;
    }
    return query.found;
}

// ---------------------------------------------------------------------------------------------
// References, messages, names

int KrzManager::AddReference(KrzObject* object) noexcept
{
    if (!object) return -1;
    const int index = mReferences.Add(object);
    if (index >= 0) object->SetFlags(KrzObject::FlagSystem, true);
    return index;
}

bool KrzManager::RemoveReference(KrzObject* object) noexcept
{
    const int index = mReferences.Find(object);
    if (index < 0) return false;
    mReferences.RemoveAt(index);
    return true;
}

KrzObject* KrzManager::GetReference(int index) const noexcept
{
    return index >= 0 && index < mReferences.GetCount() ? mReferences[index] : nullptr;
}

bool KrzManager::ClearReferenceFlag(KrzObject* object) noexcept
{
    if (object) object->SetFlags(KrzObject::FlagSystem, false);
    return true;
}

KrzNotificationLog* KrzManager::CreateNotificationLog(const char* logName, const char* headerText) noexcept
{
    if (mNotificationLog) return mNotificationLog;
    return KrzCreateManagerNotificationLog(this, logName, headerText);
}

void KrzManager::DestroyNotificationLog() noexcept
{
    KrzDestroyManagerNotificationLog(this);
}

void KrzManager::CreateMissingBindPose(KrzScene* scene) noexcept
{
    KrzCreateMissingBindPose(this, scene);
}

int KrzManager::GetBindPoseCount(KrzScene* scene) noexcept
{
    return KrzCountBindPoses(scene);
}

KrzMessageEmitter* KrzManager::GetMessageEmitter() noexcept
{
    if (!mMessageEmitter) mMessageEmitter = CreateWithRuntimeMemory<KrzMessageEmitter>();
    return mMessageEmitter;
}

bool KrzManager::SetMessageEmitter(KrzMessageEmitter* emitter) noexcept
{
    if (emitter && emitter == mMessageEmitter) return true;
    KrzArray<KrzMessageListener*> listeners;
    if (mMessageEmitter) {
        const int count = mMessageEmitter->GetListenerCount();
        for (int i = 0; i < count; ++i) listeners.Add(mMessageEmitter->GetListener(i));
        DestroyWithRuntimeMemory(mMessageEmitter);
    }
    mMessageEmitter = emitter ? emitter : CreateWithRuntimeMemory<KrzMessageEmitter>();
    if (mMessageEmitter) {
        for (KrzMessageListener* listener : listeners) mMessageEmitter->AddListener(listener);
    }
    listeners.Free();
    if (mNotificationLog) KrzGiveNotificationLogEmitter(mNotificationLog, mMessageEmitter);
    return true;
}

void KrzManager::PrefixName(KrzString& out, const char* prefix, const char* name) noexcept
{
    const char* rest = name ? name : "";
    if (const char* separator = std::strstr(rest, "::")) rest = separator + 2;
    out = rest;
    if (*rest && prefix && *prefix) {
        KrzString joined(prefix);
        joined += rest;
        out = joined;
    }
}

} // namespace krzsdk
