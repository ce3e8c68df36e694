// KrzManager: the entry point of the scene SDK. Every object is created through a manager and stays
// registered with it until it is destroyed; the manager owns its format registry, external-reference
// manager, the three built-in libraries and its notification log. The first manager builds the
// SDK-wide state (class registry, key storage, name pool, content channels) and becomes the default
// manager; the last one tears that state down. Threads: the SDK is driven by one thread at a time;
// managers share that process-wide state, so not even separate managers may be used from two
// threads at once (README, "Threads"). The state outlives static destruction. Nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "objects/KrzClassInfo.h"
#include "objects/KrzDataType.h"

#include <cstdint>

namespace krzsdk {

namespace detail {
class KrzSmallBlockPool;
}
class KrzObject;
class KrzIOSettings;
class KrzFormatRegistry;
class KrzNotificationLog;
class KrzAnimEvaluator;
class KrzPropertyEvaluator;
class KrzXRefManager;
class KrzLibrary;
class KrzLocalizationManager;
class KrzMessageEmitter;
class KrzPlugin;
class KrzEventBase;
class KrzString;
class KrzScene;

// A (file type, file subtype) pair to look up; null texts count as empty.
struct KrzFileTypeKey {
    const char* fileTypeName;
    const char* fileSubTypeName;
};

// Orders class ids by file type name, then file subtype name (unsigned bytes).
struct KrzFileTypeOrder {
    static int Compare(const KrzClassInfo& a, const KrzClassInfo& b) noexcept;
    static int Compare(const KrzClassInfo& a, const KrzFileTypeKey& b) noexcept;
};
using KrzFileTypeClassMap = KrzRedBlackTree<KrzClassInfo, KrzFileTypeOrder>;

// Orders class ids by class name (unsigned bytes, case-sensitive).
struct KrzClassNameOrder {
    static int Compare(const KrzClassInfo& a, const KrzClassInfo& b) noexcept;
    static int Compare(const KrzClassInfo& a, const char* name) noexcept;
};
using KrzClassNameMap = KrzRedBlackTree<KrzClassInfo, KrzClassNameOrder>;

class KrzManager {
public:
    // Null when memory is short.
    static KrzManager* Create() noexcept;
    // Destructor, then the memory is released.
    virtual void Destroy() noexcept;

    virtual KrzIOSettings* GetIOSettings() const noexcept { return mIOSettings; }
    virtual void SetIOSettings(KrzIOSettings* settings) noexcept { mIOSettings = settings; }
    // A prepared option tree the I/O layer keeps for this manager (opaque here), released with
    // the function given with it when another replaces it and when the manager goes. False (the
    // caller still owns it) when the manager has no record to keep it in.
    bool SetIOSettingsPrototype(void* prototype, void (*release)(void*) noexcept) noexcept;
    void* GetIOSettingsPrototype() const noexcept;

    // The standard option trees of a settings object: the import (true) or export (false) base
    // tree, its shared options and its "FileFormat" group; then the options of every registered
    // reader or writer. Running them again keeps one option per path and sets the defaults again.
    void FillIOSettings(KrzIOSettings* settings, bool import) noexcept;
    void AddReaderOptions(KrzIOSettings* settings) noexcept;
    void AddWriterOptions(KrzIOSettings* settings) noexcept;
    void BuildIOSettingsTrees(KrzIOSettings* settings, bool import) noexcept { FillIOSettings(settings, import); }
    void FillIOSettingsForReaders(KrzIOSettings* settings) noexcept { AddReaderOptions(settings); }
    void FillIOSettingsForWriters(KrzIOSettings* settings) noexcept { AddWriterOptions(settings); }

    KrzManager(const KrzManager&) = delete;
    KrzManager& operator=(const KrzManager&) = delete;

    static KrzManager* GetDefaultManager() noexcept;
    static const char* GetVersion(bool full = true) noexcept;
    static void GetFileFormatVersion(int& major, int& minor, int& revision) noexcept;

    // Objects.
    KrzObject* CreateObject(const KrzClassInfo& classId, const char* name, KrzObject* container = nullptr,
                            KrzObject* source = nullptr) noexcept;
    // False when the object could not be added (memory short); it then is not registered.
    bool RegisterObject(KrzObject* object) noexcept;
    void UnregisterObject(KrzObject* object) noexcept;
    void RegisterObjects(const KrzArray<KrzObject*>& objects) noexcept;
    void UnregisterObjects(const KrzArray<KrzObject*>& objects) noexcept;
    int GetDocumentCount() const noexcept { return mDocuments.GetCount() - mHoleCount[0]; }
    KrzObject* GetDocument(int index) const noexcept;
    int GetObjectCount() const noexcept { return mObjects.GetCount() - mHoleCount[1]; }
    KrzObject* GetObject(int index) const noexcept;
    void BeginDeferredRemoval() noexcept { ++mDeferralDepth; }
    void EndDeferredRemoval() noexcept;
    void DestroyNonSystemObjects() noexcept;
    // Whether destroying `owner` also destroys its source `source`; `defaultAnswer` otherwise.
    static bool IsOwnedSource(const KrzObject* owner, const KrzObject* source, bool defaultAnswer) noexcept;

    // Where the connection points of this manager's objects are allocated; null without one.
    detail::KrzSmallBlockPool* GetConnectionPointPool() noexcept;
    // The same for the connection records of their property tables.
    detail::KrzSmallBlockPool* GetConnectionRecordPool() noexcept;
    // The ends of the manager's pose list (the poses link themselves, in creation order): a node
    // that goes leaves the poses of its own manager only. Null without one.
    struct ObjectList {
        KrzObject* first = nullptr;
        KrzObject* last = nullptr;
    };
    ObjectList* GetPoseList() noexcept;

    // Services.
    KrzFormatRegistry* GetFormatRegistry() const noexcept { return mFormatRegistry; }
    KrzXRefManager* GetXRefManager() const noexcept;
    KrzLibrary* GetRootLibrary() const noexcept;
    KrzLibrary* GetSystemLibraries() const noexcept;
    KrzLibrary* GetUserLibraries() const noexcept;
    KrzNotificationLog* GetNotificationLog() const noexcept { return mNotificationLog; }
    void SetNotificationLog(KrzNotificationLog* log) noexcept { mNotificationLog = log; }
    // The manager's notification log, made and opened on the first call (later calls answer the
    // same log); null when memory is short. Destroy closes and deletes it (the destructor runs it).
    KrzNotificationLog* CreateNotificationLog(const char* logName, const char* headerText) noexcept;
    void DestroyNotificationLog() noexcept;
    // Collects the scene's skinned meshes that no bind pose holds, with their clusters' links,
    // into one new bind pose "KrzSDKBindPose" of the scene.
    void CreateMissingBindPose(KrzScene* scene) noexcept;
    // The scene's bind poses (rest poses not counted); 0 for null.
    int GetBindPoseCount(KrzScene* scene) noexcept;
    KrzAnimEvaluator* GetDefaultEvaluator() noexcept;
    // The same evaluator as the object model sees it (objects/KrzPropertyEvaluator.h).
    // The default evaluator when one was made, else null.
    KrzPropertyEvaluator* PeekDefaultPropertyEvaluator() const noexcept;
    KrzPropertyEvaluator* GetDefaultPropertyEvaluator() noexcept;
    // The default evaluator when it exists; never creates it.
    KrzAnimEvaluator* PeekDefaultEvaluator() const noexcept;
    // The translation of a text id from the first catalogue manager whose current catalogue holds
    // it; the default text, or the id itself when the default is null, when none does.
    const char* Localize(const char* textId, const char* defaultText = nullptr) const noexcept;
    // Catalogue managers are not owned: whoever adds one removes it before it goes. -1 when the
    // list cannot grow.
    int AddLocalization(KrzLocalizationManager* localization) noexcept;
    void RemoveLocalization(KrzLocalizationManager* localization) noexcept;
    int GetLocalizationCount() const noexcept { return mLocalizations.GetCount(); }
    // True when every catalogue manager switched; false when one failed or there is none.
    bool SetLanguage(const char* language) noexcept;

    // Plug-ins. A folder must be absolute; its regular files with the extension (exactly; null:
    // "so") are loaded in name order. False when every plug-in found failed to start, when the
    // folder was refused (relative, a pattern, or no folder) or the loader could not be made; an
    // existing folder without plug-ins answers true. The loader is kept whatever the outcome.
    bool AddPluginFolder(const char* folder, const char* extension = nullptr) noexcept;
    // One library file; a path without "/" names a file in the current folder. False also when
    // the path names no library with a registration entry.
    bool AddPluginLibrary(const char* path) noexcept;
    // Unloads and destroys every loader in the order they were added; true.
    bool RemoveAllPlugins() noexcept;
    // Hands the event to every handler of every loader whose type matches; true.
    bool EmitPluginEvent(const KrzEventBase& event) noexcept;
    // Appends every plug-in, loader by loader, each in list order; false when out grew short.
    bool GetPlugins(KrzArray<KrzPlugin*>& out) const noexcept;
    int GetPluginCount() const noexcept;
    // The first plug-in whose name and version equal the texts byte for byte; null when none.
    KrzPlugin* FindPlugin(const char* name, const char* version) const noexcept;
    bool RegisterPluginFolder(const char* folder, const char* extension = nullptr) noexcept
    {
        return AddPluginFolder(folder, extension);
    }
    bool RegisterPluginFile(const char* path) noexcept { return AddPluginLibrary(path); }
    void UnloadAllPlugins() noexcept { RemoveAllPlugins(); }

    // Scene references read from files; each carries the system flag while listed.
    int AddReference(KrzObject* object) noexcept;
    bool RemoveReference(KrzObject* object) noexcept;
    int GetReferenceCount() const noexcept { return mReferences.GetCount(); }
    // Null outside 0 ... count - 1.
    KrzObject* GetReference(int index) const noexcept;
    bool ClearReferenceFlag(KrzObject* object) noexcept;

    // The manager's emitter, made on first use (null when memory is short). The manager owns it.
    KrzMessageEmitter* GetMessageEmitter() noexcept;
    // Installs the emitter (null: a new default one), moving the listeners of the current one to
    // it in order; the current one is destroyed. An emitter handed in must come from KrzMalloc
    // (placement-constructed): the manager destroys it and releases it with KrzFree. True.
    bool SetMessageEmitter(KrzMessageEmitter* emitter) noexcept;

    // Name made of a type prefix and a name: the name after its first "::" (all of it without
    // one), preceded by the prefix when both are non-empty.
    static void PrefixName(KrzString& out, const char* prefix, const char* name) noexcept;
    // The XML parser's global clean-up. The last manager does not run it on its own: a host
    // that uses the XML library itself calls this once it is done with the library too.
    static void* CleanupGlobals() noexcept;

    // Class registry.
    static KrzClassInfo FindClass(const char* name) noexcept;
    KrzClassInfo FindClassByFileType(const char* fileTypeName, const char* fileSubTypeName) const noexcept;
    // A name that is already registered returns the registered record (nothing new is built).
    KrzClassInfo RegisterRuntimeClass(const char* name, const KrzClassInfo& parent, KrzAllocateFunction allocate,
                                      const char* fileTypeName, const char* fileSubTypeName) noexcept;
    bool RegisterClassRecord(const KrzClassInfo& classId) noexcept;
    KrzClassInfo SetClassAllocator(const KrzClassInfo& classId, KrzAllocateFunction allocate) noexcept;
    void UnregisterClass(const KrzClassInfo& classId) noexcept;
    static int GetClassCount() noexcept;
    static KrzClassInfo GetNextClass(const KrzClassInfo& classId) noexcept;

    // Data-type registry (process-wide; see objects/KrzDataType.h). The first manager registers
    // the built-in types and the last one destroys every registered type.
    static bool RegisterDataTypes() noexcept;
    static void UnregisterDataTypes() noexcept;
    // A name already known (any case, or a legacy name) adds nothing and answers a data type that
    // is not registered, named and typed as asked; the caller owns it (KrzDataType::Destroy).
    static KrzDataType AddDataType(const char* name, KrzTypeCode typeCode) noexcept;
    static int GetDataTypeCount() noexcept;
    static KrzDataType GetDataType(int index) noexcept;
    static KrzDataType GetDataTypeFromName(const char* name) noexcept;

protected:
    KrzManager() noexcept;
    virtual ~KrzManager();

private:
    struct Registry;

    void RegisterClasses() noexcept;
    void FillFileTypeMapFromTable() noexcept;
    static void UnregisterClasses() noexcept;
    void DestroyRegisteredObjects() noexcept;
    void FlushDeferredRemovals() noexcept;
    void SettleDeferredRemovals(int which) noexcept;
    bool RemovePendingAtTheirSlots(int which) noexcept;
    bool InsertFileType(const KrzClassInfo& classId) noexcept;
    KrzArray<KrzObject*>& ListOf(int which) noexcept { return which == 0 ? mDocuments : mObjects; }
    bool AppendToList(int which, KrzObject* object) noexcept;
    void RemoveFromList(int which, KrzObject* object) noexcept;
    // Closes the empty slots and, unless removals are pending, tells each object its slot again.
    void CompactList(int which) noexcept;
    KrzObject* LiveAt(int which, int index) const noexcept;

    KrzArray<KrzObject*> mObjects;
    KrzArray<KrzObject*> mDocuments;
    KrzIOSettings* mIOSettings = nullptr;
    KrzFormatRegistry* mFormatRegistry = nullptr;
    KrzNotificationLog* mNotificationLog = nullptr;
    KrzArray<KrzLocalizationManager*> mLocalizations;
    KrzMessageEmitter* mMessageEmitter = nullptr;
    KrzArray<KrzObject*> mReferences;
    KrzPropertyEvaluator* mDefaultEvaluator = nullptr;
    KrzObject* mDefaultEvaluatorObject = nullptr;  // the same evaluator, as its registered object
    KrzArray<KrzObject*> mPendingObjects;
    KrzArray<KrzObject*> mPendingDocuments;
    std::int32_t mDeferralDepth = 0;
    // An unregistered object empties its slot (each object knows its slot); the lists are closed
    // up once half of them is empty, or before an index is read while empty slots stand between
    // live ones. Per list (documents, objects): the empty slots, and those in front of the first
    // live one. While the registered objects are torn down, slots are only emptied.
    bool mTearingDown = false;
    int mHoleCount[2] = {0, 0};
    int mFirstLiveSlot[2] = {0, 0};
    // Per list: its live objects are known to stand in ascending address order (as a deferred
    // removal leaves them), so the next one can take its objects out by binary search.
    bool mListSorted[2] = {false, false};
    KrzArray<int> mPendingSlots[2];  // beside the pending lists: each object's slot when it went
    // Set while DestroyNonSystemObjects holds kept objects outside the lists.
    KrzArray<KrzObject*>* mKeptObjects = nullptr;
    KrzArray<KrzObject*>* mKeptDocuments = nullptr;
    Registry* mRegistry = nullptr;
};

} // namespace krzsdk
