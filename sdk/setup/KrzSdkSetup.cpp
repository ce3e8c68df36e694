// What the first and every manager fill in from the layers above the object model: the SDK-wide
// services, each manager's format registry, external-reference manager, built-in libraries and
// default evaluator, the ownership rule of destruction and the classes the object base treats by
// role. The manager reaches these through objects/detail/KrzSdkSetup.h.
#include "objects/detail/KrzSdkSetup.h"

#include "components/alembic/KrzAlembicCache.h"
#include "foundation/KrzMemory.h"
#include "geometry/KrzLayerContainer.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzPlugin.h"
#include "io/KrzStandardOptions.h"
#include "io/KrzXRefManager.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimKeyStorage.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/deformation/KrzPose.h"
#include "scene/deformation/KrzSceneConversion.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzShading.h"
#include "setup/KrzNativeFormats.h"

#include <new>

namespace krzsdk {

// ---------------------------------------------------------------------------------------------
// SDK-wide services

bool KrzCreateSdkServices() noexcept
{
    // The whole-scene axis and unit conversions of the foundation's value types.
    KrzSetAxisSceneConversion(&KrzGetSceneAxisConversion());
    KrzSetUnitSceneConversion(&KrzGetSceneUnitConversion());
    // Key storage that already exists makes this return false, so a second call needs
    // KrzDestroySdkServices in between. The conversions above are set in either case.
    return !KrzAnimKeyStorage::Exists() && KrzAnimKeyStorage::Create();
}

void KrzDestroySdkServices() noexcept
{
    // Undoes only the key storage; this function leaves the axis and unit conversions registered.
    KrzAnimKeyStorage::Destroy();
}

bool KrzSdkServicesAreClear() noexcept
{
    // All three must be gone: the key storage, the curve key hooks and the binding functions. One
    // leftover is enough for false.
    return !KrzAnimKeyStorage::Exists() && KrzGetAnimCurveKeyHooks() == nullptr &&
           !KrzBindingFunctionsRegistered();
}

void KrzCleanupSdkLibraries() noexcept
{
    KrzAlembicShutdown();
}

// ---------------------------------------------------------------------------------------------
// What every manager owns

KrzFormatRegistry* KrzCreateFormatRegistry(KrzManager* manager) noexcept
{
    // Filled first, so that the native classes are in the table by the time the registry is
    // created. This runs for each manager, and the install returns early when the readers are
    // already there.
    KrzInstallNativeFormats();
    return KrzFormatRegistry::Create(manager);
}

void KrzDestroyFormatRegistry(KrzFormatRegistry* registry) noexcept
{
    if (registry) registry->Destroy();
}

KrzXRefManager* KrzCreateXRefManager() noexcept
{
    // The object is built in place in KrzMalloc memory, so it must be released through
    // KrzDestroyXRefManager and not with delete. Failed memory gives null and no constructor runs.
    void* memory = KrzMalloc(sizeof(KrzXRefManager));
    return memory ? ::new (memory) KrzXRefManager() : nullptr;
}

void KrzDestroyXRefManager(KrzXRefManager* xrefManager) noexcept
{
    if (!xrefManager) return;
    // The counterpart of the placement new in KrzCreateXRefManager: the destructor is called by
    // hand, and only then may the memory go back.
    xrefManager->~KrzXRefManager();
    KrzFree(xrefManager);
}

// Builds the root under the manager and the other two under the root. If the root fails, system
// and user keep whatever the caller had in them; if only the system library fails, the user
// library is still attempted.
void KrzCreateManagerLibraries(KrzManager* manager, KrzLibrary*& root, KrzLibrary*& system, KrzLibrary*& user) noexcept
{
    root = KrzLibrary::Create(manager, "Krz Libraries");
    if (!root) return;
    root->SetFlags(KrzObject::FlagSystem, true);
    system = KrzLibrary::Create(root, "Krz System Libraries");
    if (system) system->SetFlags(KrzObject::FlagSystem, true);
    user = KrzLibrary::Create(root, "Krz User   Libraries");
    if (user) user->SetFlags(KrzObject::FlagSystem, true);
}

void KrzDestroyManagerLibrary(KrzLibrary* library) noexcept
{
    if (library) library->Destroy(false);
}

KrzNotificationLog* KrzCreateManagerNotificationLog(KrzManager* manager, const char* logName,
                                                    const char* headerText) noexcept
{
    return KrzNotificationLog::CreateForManager(manager, logName, headerText);
}

void KrzDestroyManagerNotificationLog(KrzManager* manager) noexcept
{
    KrzNotificationLog::DestroyForManager(manager);
}

void KrzCreateMissingBindPose(KrzManager* manager, KrzScene* scene) noexcept
{
    KrzPose::CreateMissingBindPose(manager, scene);
}

int KrzCountBindPoses(const KrzScene* scene) noexcept
{
    return KrzPose::CountBindPoses(scene);
}

KrzPluginContainer* KrzCreatePluginFolderContainer(const char* folder, const char* extension) noexcept
{
    return KrzPluginLibrary::Create(folder, extension);
}

KrzPluginContainer* KrzCreatePluginFileContainer(const char* path) noexcept
{
    return KrzPluginLibraryEntry::Create(path);
}

int KrzLoadPluginContainer(KrzPluginContainer* container, KrzManager* manager) noexcept
{
    // A null container is reported as StatusNone, without an attempt to load.
    if (!container) return KrzPluginContainer::StatusNone;
    KrzPluginData data;
    data.manager = manager;
    return container->Load(data);
}

void KrzUnloadPluginContainer(KrzPluginContainer* container) noexcept
{
    if (container) container->Unload();
}

void KrzDestroyPluginContainer(KrzPluginContainer* container) noexcept
{
    if (!container) return;
    // Each container unloads itself first in its destructor.
    container->~KrzPluginContainer();
    KrzFree(container);
}

void KrzEmitPluginContainerEvent(KrzPluginContainer* container, const KrzEventBase& event) noexcept
{
    if (container) container->GetEventHandlers().Emit(event);
}

// Calls visit for the plugins in list order and stops at the first false, which becomes the
// result. A null container counts as an empty list and gives true.
bool KrzVisitContainerPlugins(KrzPluginContainer* container, bool (*visit)(KrzPlugin* plugin, void* context),
                              void* context) noexcept
{
    if (!container) return true;
    const KrzPluginLink* head = container->GetPluginList();
    // The list is a ring whose head holds no plugin, so the walk starts behind the head and ends
    // on reaching it again; in an empty list head->next is the head itself. The next link is read
    // after visit returns, so visit must not remove the plugin it is given.
    for (const KrzPluginLink* node = head->next; node != head; node = node->next) {
        if (!visit(node->owner, context)) return false;
    }
    return true;
}

const char* KrzPluginNameOf(const KrzPlugin* plugin) noexcept
{
    // No plugin gives an empty string, so the caller gets no null pointer for it.
    return plugin ? plugin->GetName() : "";
}

const char* KrzPluginVersionOf(const KrzPlugin* plugin) noexcept
{
    return plugin ? plugin->GetVersion() : "";
}

void KrzGiveNotificationLogEmitter(KrzNotificationLog* log, KrzMessageEmitter* emitter) noexcept
{
    if (log) log->SetMessageDispatcher(emitter);
}

void KrzFillStandardIOSettings(KrzIOSettings* settings, bool import) noexcept
{
    KrzBuildStandardIOSettings(settings, import);
}

void KrzBuildReaderOptions(KrzManager* manager, KrzIOSettings* settings) noexcept
{
    // A null manager and a manager without a registry end the same way: nothing is built and the
    // settings stay as they are.
    if (KrzFormatRegistry* registry = manager ? manager->GetFormatRegistry() : nullptr)
        registry->BuildReaderOptions(settings);
}

void KrzBuildWriterOptions(KrzManager* manager, KrzIOSettings* settings) noexcept
{
    if (KrzFormatRegistry* registry = manager ? manager->GetFormatRegistry() : nullptr)
        registry->BuildWriterOptions(settings);
}

KrzPropertyEvaluator* KrzCreateDefaultEvaluator(KrzManager* manager) noexcept
{
    KrzAnimEvaluator* evaluator = KrzAnimEvalClassic::Create(manager, "KrzSdkDefaultEvaluator");
    // A failed creation is passed on as null, so the flag is set only on an evaluator that exists.
    if (evaluator) evaluator->SetFlags(KrzObject::FlagSystem, true);
    return evaluator;
}

KrzPropertyEvaluator* KrzSceneEvaluatorOf(KrzObject* object) noexcept
{
    // An object that is null or belongs to no scene has no evaluator, and the result is null.
    KrzScene* scene = object ? object->GetScene() : nullptr;
    return scene ? scene->GetAnimationEvaluator() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Ownership rule of destruction

bool KrzDestroysWithoutOwnedSources(const KrzObject* object) noexcept
{
    // The object is read without a null test, so the caller must pass one.
    return object->IsA(KrzCharacterPose::ClassId);
}

// Answers whether source counts as owned by owner. The owner's class is tested in a fixed order
// and the first match decides; defaultAnswer comes back where no rule applies. A null on either
// side gives false, whatever the default.
bool KrzManager::IsOwnedSource(const KrzObject* owner, const KrzObject* source, bool defaultAnswer) noexcept
{
    if (!owner || !source) return false;
    // A scene owns its sources whatever their class, so the default is not consulted.
    if (owner->IsA(KrzScene::ClassId)) return true;
    if (owner->IsA(KrzNode::ClassId)) {
        // An attribute can be shared between nodes and must then outlive any one of them: with one
        // destination node the count 1 is below 2 and the attribute is owned, with two nodes it is
        // not.
        if (source->IsA(KrzNodeAttribute::ClassId)) return source->GetDstObjectCount(KrzNode::ClassId) < 2;
        if (source->IsA(KrzConstraint::ClassId) || source->IsA(KrzDeformer::ClassId)) return true;
        return defaultAnswer;
    }
    if (owner->IsA(KrzGeometry::ClassId)) {
        if (source->IsA(KrzDeformer::ClassId) || source->IsA(KrzGeometryWeightedMap::ClassId)) return true;
        return defaultAnswer;
    }
    // A cluster is owned in any case; other sources of a skin follow the default.
    if (owner->IsA(KrzSkin::ClassId)) return source->IsA(KrzCluster::ClassId) ? true : defaultAnswer;
    return defaultAnswer;
}

// ---------------------------------------------------------------------------------------------
// Classes by role

namespace {

// Gives static_cast a form whose address can be stored in the table below. The cast is unchecked,
// so the object's class must be known beforehand, and it needs the full class definitions, which
// this file includes.
template <typename To, typename From>
To* Convert(From* object) noexcept
{
    return static_cast<To*>(object);
}

// The initialiser goes by position, so the entries must stay in the order of the members of
// KrzObjectRoles.
const KrzObjectRoles kObjectRoles = {
    &KrzDocument::ClassId,
    &KrzScene::ClassId,
    &KrzLibrary::ClassId,
    &KrzImplementation::ClassId,
    &Convert<KrzDocument, KrzObject>,
    &Convert<KrzObject, KrzDocument>,
    &Convert<KrzScene, KrzObject>,
    &Convert<KrzLibrary, KrzObject>,
    &Convert<KrzImplementation, KrzObject>,
    &Convert<KrzObject, KrzImplementation>,
    &KrzNode::ClassId,
    &Convert<KrzNode, KrzObject>,
};

} // namespace

const KrzObjectRoles& KrzGetObjectRoles() noexcept
{
    return kObjectRoles;
}

} // namespace krzsdk
