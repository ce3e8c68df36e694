// Plug-ins: KrzPlugin (one per plug-in a library creates), the containers that load libraries and
// hold the plug-ins they register (KrzPluginLibrary: every library of one folder;
// KrzPluginLibraryEntry: one library file). Plug-ins are created and destroyed by their library
// only; a container links and unlinks them and clears the event handlers they attached before it
// frees their library. Nothing here is locked: loading and hooks run on the manager's thread.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "objects/KrzEventHandlerList.h"

#include <cstdint>

namespace krzsdk {

class KrzManager;
class KrzObject;
class KrzDocument;
class KrzPlugin;
class KrzPluginContainer;

struct KrzPluginDef {
    KrzString name;
    KrzString version;
};

// Registration data handed from a container to its plug-ins. A null list or container given to
// KrzPluginContainer::Load stands for the loading container's own.
struct KrzPluginData {
    KrzEventHandlerList* eventHandlers = nullptr;
    KrzManager* manager = nullptr;
    KrzPluginContainer* container = nullptr;
};

// A plug-in's place in a container's circular list; the head node has no owner.
struct KrzPluginLink {
    KrzPluginLink* next = nullptr;
    KrzPluginLink* previous = nullptr;
    KrzPlugin* owner = nullptr;

    bool IsLinked() const noexcept { return next != nullptr; }
    void Unlink() noexcept;
};

class KrzPlugin {
public:
    // The plug-in's own start-up and shut-down.
    virtual bool SpecificInitialize() = 0;
    virtual bool SpecificTerminate() = 0;
    // Hooks of the native readers and writers; the base does nothing.
    virtual void WriteBegin(KrzDocument* document);
    virtual void StoreParameters(KrzObject* parameters);
    virtual void WriteEnd(KrzDocument* document);
    virtual void ReadBegin(KrzDocument* document);
    virtual void RestoreParameters(KrzObject* parameters);
    virtual void ReadEnd(KrzDocument* document);
    // Reserved for the plug-in's own use; the SDK never calls it.
    virtual bool Reserved() = 0;
    // Unlinks the plug-in and destroys its own handlers.
    virtual ~KrzPlugin();

    KrzPlugin(const KrzPlugin&) = delete;
    KrzPlugin& operator=(const KrzPlugin&) = delete;

    // Once initialized, a further call returns the stored result and creates nothing.
    bool Initialize(const KrzPluginData& data) noexcept;
    // False when not initialized; otherwise SpecificTerminate's result, the settings destroyed.
    bool Terminate() noexcept;
    const KrzPluginData& GetData() const noexcept { return mData; }
    const KrzPluginDef& GetDefinition() const noexcept { return mDefinition; }
    const char* GetName() const noexcept { return mDefinition.name; }
    const char* GetVersion() const noexcept { return mDefinition.version; }
    std::uint64_t GetModuleHandle() const noexcept { return mModuleHandle; }
    bool IsInitialized() const noexcept { return mInitialized; }
    // The "PluginSettings" object made by Initialize; null while not initialized.
    KrzObject* GetSettings() const noexcept { return mSettings; }
    // Handlers the plug-in attaches for itself; destroyed with it.
    KrzEventHandlerList& GetEventHandlers() noexcept { return mEventHandlers; }

protected:
    KrzPlugin(const KrzPluginDef& definition, std::uint64_t moduleHandle) noexcept;

private:
    friend class KrzPluginContainer;

    KrzEventHandlerList mEventHandlers;
    KrzPluginLink mLink;
    bool mInitialized = false;
    KrzPluginData mData;
    KrzPluginDef mDefinition;
    std::uint64_t mModuleHandle;
    KrzObject* mSettings = nullptr;
};

// The event handler list and the plug-in list.
class KrzPluginContainerBase {
public:
    virtual ~KrzPluginContainerBase();
    KrzPluginContainerBase(const KrzPluginContainerBase&) = delete;
    KrzPluginContainerBase& operator=(const KrzPluginContainerBase&) = delete;

    KrzEventHandlerList& GetEventHandlers() noexcept { return mEventHandlers; }

protected:
    KrzPluginContainerBase() noexcept;

    KrzEventHandlerList mEventHandlers;
    KrzPluginLink mHead;
};

class KrzPluginContainer : public KrzPluginContainerBase {
public:
    // Load statuses. Refused: the registration turned the folder or library down (a path it
    // may not load, a folder that does not exist, a file that is no plug-in library), which an
    // empty folder (no plug-in, status 1) is not.
    enum : std::int32_t {
        StatusAllInitialized = 0,
        StatusNone = 1,
        StatusAllFailed = 2,
        StatusSomeFailed = 3,
        StatusRefused = 4,
    };

    ~KrzPluginContainer() override = default;
    // Loads the libraries and calls their registration entry; true when one registered.
    virtual bool Register(const KrzPluginData& data) = 0;
    // Calls the unregistration entries, clears the data's event handlers, then frees the libraries.
    virtual void Unregister(const KrzPluginData& data) = 0;

    // Links the plug-in at the end (first unlinking it from any list it is in).
    void Add(KrzPlugin* plugin) noexcept;
    // Unlinks the plug-in when it is in this list; it is not destroyed.
    void Remove(KrzPlugin* plugin) noexcept;
    const KrzPluginLink* GetPluginList() const noexcept { return &mHead; }
    int GetPluginCount() const noexcept;

    // Registers, then initializes every listed plug-in and unlinks those that failed; status 4
    // when the registration was refused and no plug-in is listed.
    std::int32_t Load(const KrzPluginData& data) noexcept;
    // Terminates every listed plug-in in order, then unregisters; status 1.
    void Unload() noexcept;
    std::int32_t GetStatus() const noexcept { return mStatus; }
    const KrzPluginData& GetData() const noexcept { return mData; }

protected:
    KrzPluginContainer() noexcept = default;

    // The handlers plug-ins attached live in their libraries' code: cleared before those go.
    void ClearPluginHandlers(const KrzPluginData& data) noexcept;
    // Called by Register when it turns its folder or library down.
    void RefuseRegistration() noexcept { mRefused = true; }

private:
    std::int32_t mStatus = StatusNone;
    bool mRefused = false;
    KrzPluginData mData;
};

// Every library with the extension in one absolute folder, loaded in name order.
class KrzPluginLibrary : public KrzPluginContainer {
public:
    // Null extension: "so". Null when memory is short. Destroy unloads and releases it.
    static KrzPluginLibrary* Create(const char* folder, const char* extension) noexcept;
    void Destroy() noexcept;
    ~KrzPluginLibrary() override;

    bool Register(const KrzPluginData& data) override;
    void Unregister(const KrzPluginData& data) override;

    const char* GetFolder() const noexcept { return mFolder; }
    const char* GetExtension() const noexcept { return mExtension; }
    int GetLibraryCount() const noexcept { return mModules.GetCount(); }

private:
    KrzPluginLibrary(const char* folder, const char* extension) noexcept;

    KrzString mFolder;
    KrzString mExtension;
    KrzArray<void*> mModules;
};

// One library file.
class KrzPluginLibraryEntry : public KrzPluginContainer {
public:
    static KrzPluginLibraryEntry* Create(const char* path) noexcept;
    void Destroy() noexcept;
    ~KrzPluginLibraryEntry() override;

    // False at once while a library is loaded.
    bool Register(const KrzPluginData& data) override;
    void Unregister(const KrzPluginData& data) override;

    const char* GetPath() const noexcept { return mPath; }
    bool IsLoaded() const noexcept { return mModule != nullptr; }

private:
    explicit KrzPluginLibraryEntry(const char* path) noexcept;

    void* mModule = nullptr;
    KrzString mPath;
};

// The entry points a plug-in library exports.
using KrzPluginRegistrationFunc = void (*)(KrzPluginContainer* container, std::uint64_t moduleHandle);
using KrzPluginUnregistrationFunc = void (*)(KrzPluginContainer* container, std::uint64_t moduleHandle);

} // namespace krzsdk
