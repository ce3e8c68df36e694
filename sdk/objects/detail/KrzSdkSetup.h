// The seam between the object model and the SDK's assembly unit (sdk/setup), which sits above
// every subsystem: the built-in class table and what the first and every manager fill in. The
// functions are declared here and defined in setup/; only the manager and the object base call
// them, so a manager never runs without its table.
#pragma once

#include "objects/KrzClassInfo.h"

namespace krzsdk {

class KrzDocument;
class KrzEventBase;
class KrzMessageEmitter;
class KrzNotificationLog;
class KrzPlugin;
class KrzPluginContainer;
class KrzFormatRegistry;
class KrzImplementation;
class KrzIOSettings;
class KrzLibrary;
class KrzManager;
class KrzObject;
class KrzPropertyEvaluator;
class KrzScene;
class KrzNode;
class KrzXRefManager;

// One row of the built-in class table.
struct KrzBuiltInClass {
    const char* name;
    KrzClassInfo* id;
    const KrzClassInfo* parent;    // null for the root class only
    KrzAllocateFunction allocate;  // null for abstract classes
    const char* fileTypeName;
    const char* fileSubTypeName;
    const char* objectTypePrefix;  // null: inherited
    // Runs right after the row's record is registered; null for most rows. It may point the
    // row's id at another record (a curve reports the curve class, not its implementation's).
    void (*afterRegistration)(const KrzBuiltInClass& row) noexcept;
};

// The rows in registration order; parents precede their children.
struct KrzBuiltInClassTable {
    const KrzBuiltInClass* rows;
    int count;

    const KrzBuiltInClass* begin() const noexcept { return rows; }
    const KrzBuiltInClass* end() const noexcept { return rows + count; }
};

KrzBuiltInClassTable KrzGetBuiltInClasses() noexcept;
// Removes what the rows' registration steps installed; runs before the class records go.
void KrzUnregisterBuiltInClassServices() noexcept;

// The process-wide services of the layers above that live while any manager does (the animation
// key storage). Create answers whether it made them: what it found in place belongs to whoever
// made it, and only what it made is destroyed again.
bool KrzCreateSdkServices() noexcept;
void KrzDestroySdkServices() noexcept;
// True when none of those services, nor anything a class registration step installed, is left.
bool KrzSdkServicesAreClear() noexcept;
// The global clean-up of the libraries the layers above use (see KrzManager::CleanupGlobals).
void KrzCleanupSdkLibraries() noexcept;

// What every manager owns besides its objects; each creation answers null when memory is short.
KrzFormatRegistry* KrzCreateFormatRegistry(KrzManager* manager) noexcept;
void KrzDestroyFormatRegistry(KrzFormatRegistry* registry) noexcept;
KrzXRefManager* KrzCreateXRefManager() noexcept;
void KrzDestroyXRefManager(KrzXRefManager* xrefManager) noexcept;
// The root library and its system and user libraries, all system objects.
void KrzCreateManagerLibraries(KrzManager* manager, KrzLibrary*& root, KrzLibrary*& system,
                               KrzLibrary*& user) noexcept;
void KrzDestroyManagerLibrary(KrzLibrary* library) noexcept;
// The manager's notification log, made, stored in the manager and opened; null when memory is short.
KrzNotificationLog* KrzCreateManagerNotificationLog(KrzManager* manager, const char* logName,
                                                    const char* headerText) noexcept;
void KrzDestroyManagerNotificationLog(KrzManager* manager) noexcept;
// The bind poses of a scene: the manager's missing one made, and the count.
void KrzCreateMissingBindPose(KrzManager* manager, KrzScene* scene) noexcept;
int KrzCountBindPoses(const KrzScene* scene) noexcept;
// Plug-in containers, which live in the I/O layer: a folder of libraries (null extension: the
// default one) or one library file; null when memory is short. Load answers the load status.
KrzPluginContainer* KrzCreatePluginFolderContainer(const char* folder, const char* extension) noexcept;
KrzPluginContainer* KrzCreatePluginFileContainer(const char* path) noexcept;
int KrzLoadPluginContainer(KrzPluginContainer* container, KrzManager* manager) noexcept;
// Unloads (plug-ins terminated and unregistered, libraries freed), then releases the container.
void KrzDestroyPluginContainer(KrzPluginContainer* container) noexcept;
void KrzUnloadPluginContainer(KrzPluginContainer* container) noexcept;
void KrzEmitPluginContainerEvent(KrzPluginContainer* container, const KrzEventBase& event) noexcept;
// Visits the container's plug-ins in list order until the visitor answers false; false then.
bool KrzVisitContainerPlugins(KrzPluginContainer* container, bool (*visit)(KrzPlugin* plugin, void* context),
                              void* context) noexcept;
const char* KrzPluginNameOf(const KrzPlugin* plugin) noexcept;
const char* KrzPluginVersionOf(const KrzPlugin* plugin) noexcept;
// Hands the manager's emitter to its notification log.
void KrzGiveNotificationLogEmitter(KrzNotificationLog* log, KrzMessageEmitter* emitter) noexcept;
// The option trees of a settings object (KrzManager::FillIOSettings, AddReaderOptions and
// AddWriterOptions): the standard import or export tree, then every reader's or writer's options.
void KrzFillStandardIOSettings(KrzIOSettings* settings, bool import) noexcept;
void KrzBuildReaderOptions(KrzManager* manager, KrzIOSettings* settings) noexcept;
void KrzBuildWriterOptions(KrzManager* manager, KrzIOSettings* settings) noexcept;
// The manager's default evaluator, a system object.
KrzPropertyEvaluator* KrzCreateDefaultEvaluator(KrzManager* manager) noexcept;
// The evaluator of the scene the object belongs to; null outside a scene or when it has none.
KrzPropertyEvaluator* KrzSceneEvaluatorOf(KrzObject* object) noexcept;
// Whether the manager's teardown destroys the object with the fast-destroy switch on, so that
// what it would own survives it.
bool KrzDestroysWithoutOwnedSources(const KrzObject* object) noexcept;

// The classes the object base and the manager treat by role, and the conversions between the
// object base and those classes, which the object model knows only by name.
struct KrzObjectRoles {
    const KrzClassInfo* document;
    const KrzClassInfo* scene;
    const KrzClassInfo* library;
    const KrzClassInfo* implementation;
    KrzDocument* (*toDocument)(KrzObject* object) noexcept;
    KrzObject* (*fromDocument)(KrzDocument* document) noexcept;
    KrzScene* (*toScene)(KrzObject* object) noexcept;
    KrzLibrary* (*toLibrary)(KrzObject* object) noexcept;
    KrzImplementation* (*toImplementation)(KrzObject* object) noexcept;
    KrzObject* (*fromImplementation)(KrzImplementation* implementation) noexcept;
    const KrzClassInfo* node;
    KrzNode* (*toNode)(KrzObject* object) noexcept;
};

const KrzObjectRoles& KrzGetObjectRoles() noexcept;

} // namespace krzsdk
