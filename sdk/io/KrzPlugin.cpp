// Plug-ins, their containers and the library loading behind them.
#include "io/KrzPlugin.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzSystem.h"
#include "objects/KrzObject.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// The module pointer as the 64-bit number handed to the library entries. Registration and
// unregistration get the same value for the same module.
std::uint64_t HandleValue(void* module) noexcept
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(module));
}

// Must run while the module is still loaded, since the entry is looked up in it by name. The entry
// is optional: a library that exports only the registration one is passed over here.
void CallUnregistration(void* module, KrzPluginContainer* container) noexcept
{
    auto unregister =
        reinterpret_cast<KrzPluginUnregistrationFunc>(KrzGetProcAddress(module, "KRZPluginUnregistration"));
    if (unregister) unregister(container, HandleValue(module));
}

int CompareNames(const void* a, const void* b)
{
    // The sorted elements are themselves char pointers, so the arguments point to pointers and
    // need one more dereference before the compare.
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Link nodes

void KrzPluginLink::Unlink() noexcept
{
    // A null next marks a node that is in no list, which makes a repeated call harmless. In a list
    // both neighbours exist, because the list is a ring closed by the container's head.
    if (!next) return;
    next->previous = previous;
    previous->next = next;
    next = previous = nullptr;
}

// ---------------------------------------------------------------------------------------------
// KrzPlugin

KrzPlugin::KrzPlugin(const KrzPluginDef& definition, std::uint64_t moduleHandle) noexcept
    : mDefinition(definition), mModuleHandle(moduleHandle)
{}

// Leaves whatever list holds the plug-in, so no container walks a dead node. Terminate is not
// called from here.
KrzPlugin::~KrzPlugin()
{
    mLink.Unlink();
    mEventHandlers.Clear();
}

void KrzPlugin::WriteBegin(KrzDocument*) {}
void KrzPlugin::StoreParameters(KrzObject*) {}
void KrzPlugin::WriteEnd(KrzDocument*) {}
void KrzPlugin::ReadBegin(KrzDocument*) {}
void KrzPlugin::RestoreParameters(KrzObject*) {}
void KrzPlugin::ReadEnd(KrzDocument*) {}

bool KrzPlugin::Initialize(const KrzPluginData& data) noexcept
{
    // A plug-in already running keeps its first data and settings; the new data is ignored and the
    // answer is true.
    if (mInitialized) return mInitialized;
    mData = data;
    // One left by a failed start belongs to the manager, which destroys it with its objects.
    mSettings = data.manager ? KrzObject::Create(data.manager, "PluginSettings") : nullptr;
    // On false the flag stays clear, so a later call starts over with fresh data and new settings.
    mInitialized = SpecificInitialize();
    return mInitialized;
}

bool KrzPlugin::Terminate() noexcept
{
    if (!mInitialized) return false;
    const bool result = SpecificTerminate();
    // Settings go only after SpecificTerminate, which may still use them. The flag is cleared
    // below even when that call reports false.
    if (mSettings) mSettings->Destroy();
    mSettings = nullptr;
    mInitialized = false;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Containers

KrzPluginContainerBase::KrzPluginContainerBase() noexcept
{
    // The head is a sentinel: an empty list is the head pointing to itself, so adding and
    // unlinking need no null or end cases.
    mHead.next = mHead.previous = &mHead;
}

KrzPluginContainerBase::~KrzPluginContainerBase()
{
    // The plug-ins themselves belong to their libraries.
    while (mHead.next != &mHead) mHead.next->Unlink();
    mEventHandlers.Clear();
}

// Appends at the tail, just before the head. A plug-in has one link, so adding it takes it out of
// its former list first: with A, B in the list, adding A again gives B, A.
void KrzPluginContainer::Add(KrzPlugin* plugin) noexcept
{
    if (!plugin) return;
    KrzPluginLink& link = plugin->mLink;
    link.Unlink();
    link.owner = plugin;
    link.previous = mHead.previous;
    link.next = &mHead;
    mHead.previous->next = &link;
    mHead.previous = &link;
}

void KrzPluginContainer::Remove(KrzPlugin* plugin) noexcept
{
    for (KrzPluginLink* node = mHead.next; node != &mHead; node = node->next) {
        if (node->owner != plugin) continue;
        // Unlink nulls the node's next, so the walk must end here and not step on from it.
        node->Unlink();
        return;
    }
}

int KrzPluginContainer::GetPluginCount() const noexcept
{
    int count = 0;
    for (const KrzPluginLink* node = mHead.next; node != &mHead; node = node->next) ++count;
    return count;
}

std::int32_t KrzPluginContainer::Load(const KrzPluginData& data) noexcept
{
    mStatus = StatusNone;
    mData = data;
    if (!mData.eventHandlers) mData.eventHandlers = &mEventHandlers;
    if (!mData.container) mData.container = this;

    // Cleared before Register, so that a refusal from an earlier load does not count for this one.
    mRefused = false;
    const bool registered = Register(mData);

    KrzPluginContainer* target = mData.container;
    // Failed plug-ins are gathered and removed after the walk; removing one inside it would null
    // the next pointer the loop is about to follow.
    KrzArray<KrzPlugin*> failed;
    int total = 0;
    bool remembered = true;
    // Covers everything in the target container, also plug-ins added before this load; those
    // already initialized answer true at once.
    for (KrzPluginLink* node = target->mHead.next; node != &target->mHead; node = node->next) {
        ++total;
        if (node->owner->Initialize(mData)) continue;
        // If the failure cannot be recorded, the plug-in stays in the list, but the flag still
        // keeps the status from claiming full success.
        if (failed.Add(node->owner) < 0) remembered = false;
    }
    if (total == 0) {
        if (!registered && mRefused) mStatus = StatusRefused;
        return mStatus;
    }
    // With three plug-ins: no failure gives StatusAllInitialized, three give StatusAllFailed, one
    // gives StatusSomeFailed. One failure that could not be recorded also gives StatusSomeFailed.
    mStatus = failed.GetCount() == 0 && remembered ? StatusAllInitialized
              : failed.GetCount() == total         ? StatusAllFailed
                                                   : StatusSomeFailed;
    for (KrzPlugin* plugin : failed) target->Remove(plugin);
    failed.Free();
    return mStatus;
}

// Terminates the plug-ins before Unregister, which may unload the code they run. The loop reads
// each node's next after Terminate, so a plug-in must not leave the list while terminating.
void KrzPluginContainer::Unload() noexcept
{
    KrzPluginContainer* target = mData.container ? mData.container : this;
    for (KrzPluginLink* node = target->mHead.next; node != &target->mHead; node = node->next) {
        node->owner->Terminate();
    }
    Unregister(mData);
    mStatus = StatusNone;
}

void KrzPluginContainer::ClearPluginHandlers(const KrzPluginData& data) noexcept
{
    if (data.eventHandlers) data.eventHandlers->Clear();
    // The container's own handlers are cleared as well when the load used others; the test avoids
    // clearing the same set twice.
    if (data.eventHandlers != &mEventHandlers) mEventHandlers.Clear();
}

// ---------------------------------------------------------------------------------------------
// Every library of one folder

KrzPluginLibrary::KrzPluginLibrary(const char* folder, const char* extension) noexcept
    : mFolder(folder), mExtension(extension ? extension : "so")
{}

KrzPluginLibrary* KrzPluginLibrary::Create(const char* folder, const char* extension) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzPluginLibrary));
    return memory ? ::new (memory) KrzPluginLibrary(folder, extension) : nullptr;
}

// Counterpart of Create: the memory came from KrzMalloc, so the destructor is run by hand and the
// block returned with KrzFree.
void KrzPluginLibrary::Destroy() noexcept
{
    this->~KrzPluginLibrary();
    KrzFree(this);
}

KrzPluginLibrary::~KrzPluginLibrary()
{
    // Called here and not left to the base destructor, where this class's Unregister could no
    // longer be reached.
    Unload();
    mModules.Free();
}

bool KrzPluginLibrary::Register(const KrzPluginData& data)
{
    // Only an absolute folder without a pattern: a relative one would load whatever the current
    // folder holds, and every path handed to the loader must name a file, never a search.
    const char* folder = mFolder.Text();
    if (folder[0] != '/' || std::strchr(folder, '*') || !KrzDirectoryExists(folder)) {
        RefuseRegistration();
        return false;
    }

    KrzArray<char*> names;
    KrzFolderIterator iterator;
    for (bool more = iterator.Open(folder); more; more = iterator.Next()) {
        if (iterator.IsFolder()) continue;
        const KrzString name = iterator.GetName();
        const char* dot = std::strrchr(name.Text(), '.');
        // Only the part after the last dot counts, case included: with "so", "a.b.so" is taken and
        // "a.so.1" is not.
        if (!dot || std::strcmp(dot + 1, mExtension.Text()) != 0) continue;
        char* copy = KrzStrDup(name.Text());
        if (!copy) continue;
        if (names.Add(copy) < 0) KrzFree(copy);
    }
    iterator.Close();
    // Name order, so the plug-ins come in the same order on every file system.
    names.Sort(&CompareNames);

    bool registered = false;
    for (const char* name : names) {
        KrzString path(folder);
        // The root folder already ends in its slash: "/" gives "/a.so", while "/opt/p" gives
        // "/opt/p/a.so".
        if (path.Length() > 1) path += "/";
        path += name;
        if (!KrzIsRegularFile(path)) continue;
        void* module = KrzLoadLibrary(path);
        if (!module) continue;
        auto registration =
            reinterpret_cast<KrzPluginRegistrationFunc>(KrzGetProcAddress(module, "KRZPluginRegistration"));
        // Kept only while it can be unregistered again: a library without the entry goes at once.
        if (!registration || mModules.Add(module) < 0) {
            KrzFreeLibrary(module);
            continue;
        }
        registration(data.container ? data.container : this, HandleValue(module));
        registered = true;
    }
    for (char* name : names) KrzFree(name);
    names.Free();
    return registered;
}

void KrzPluginLibrary::Unregister(const KrzPluginData& data)
{
    KrzPluginContainer* container = data.container ? data.container : this;
    // Three passes in a fixed order: every library unregisters, then the handlers are cleared, and
    // only then are modules freed, since plug-ins and handlers may point into any library's code.
    for (void* module : mModules) CallUnregistration(module, container);
    ClearPluginHandlers(data);
    for (void* module : mModules) KrzFreeLibrary(module);
    mModules.Free();
}

// ---------------------------------------------------------------------------------------------
// One library file

KrzPluginLibraryEntry::KrzPluginLibraryEntry(const char* path) noexcept : mPath(path) {}

KrzPluginLibraryEntry* KrzPluginLibraryEntry::Create(const char* path) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzPluginLibraryEntry));
    return memory ? ::new (memory) KrzPluginLibraryEntry(path) : nullptr;
}

void KrzPluginLibraryEntry::Destroy() noexcept
{
    this->~KrzPluginLibraryEntry();
    KrzFree(this);
}

KrzPluginLibraryEntry::~KrzPluginLibraryEntry()
{
    Unload();
}

bool KrzPluginLibraryEntry::Register(const KrzPluginData& data)
{
    // One library at a time: a second load without an unload between registers nothing, and does
    // not count as refused.
    if (mModule) return false;
    // A bare name would make the loader search the system's library folders.
    KrzString path = std::strchr(mPath.Text(), '/') ? mPath : KrzString("./") + mPath;
    // The emptiness test looks at mPath, because path has become "./" by then for an empty name.
    void* module = !mPath.IsEmpty() && KrzIsRegularFile(path) ? KrzLoadLibrary(path) : nullptr;
    auto registration = module ? reinterpret_cast<KrzPluginRegistrationFunc>(
                                     KrzGetProcAddress(module, "KRZPluginRegistration"))
                               : nullptr;
    if (!registration) {
        // No plug-in library there: the load says so instead of passing for one without plug-ins.
        if (module) KrzFreeLibrary(module);
        RefuseRegistration();
        return false;
    }
    mModule = module;
    registration(data.container ? data.container : this, HandleValue(module));
    return true;
}

void KrzPluginLibraryEntry::Unregister(const KrzPluginData& data)
{
    if (!mModule) return;
    CallUnregistration(mModule, data.container ? data.container : this);
    ClearPluginHandlers(data);
    // The handle is dropped only when the library was really freed; until then Register keeps
    // answering false and a later Unregister tries again.
    if (KrzFreeLibrary(mModule)) mModule = nullptr;
}

} // namespace krzsdk
