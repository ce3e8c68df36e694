// The scene: fixed members, member lists, current stack, time-warp sets, copy, clone, clear,
// destruction and the whole-scene tear-down.
#include "scene/scene/KrzSceneClass.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzLayerContainer.h"
#include "objects/KrzConnectNotification.h"
#include "objects/KrzManager.h"
#include "objects/KrzObjectFilter.h"
#include "objects/detail/KrzObjectQueries.h"
#include "objects/detail/KrzReleaseBatch.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"
#include "scene/scene/detail/KrzClassBlueprint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzScene)

namespace {

constexpr const char* kRootNodeName = "RootNode";
constexpr const char* kEvaluatorName = "KrzSdkSceneEvaluator";
constexpr const char* kGlobalSettingsName = "GlobalSettings";

template <typename T>
T* NewOwned() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

template <typename T>
void DeleteOwned(T* object) noexcept
{
    if (!object) return;
    object->~T();
    KrzFree(object);
}

// Typed views of the members (what GetMemberCount and GetMember answer for a class filter).
int CountOf(const KrzScene& scene, const KrzClassInfo& classId) noexcept
{
    return detail::KrzSourceObjectCountOfClass(scene.GetRootProperty(), classId);
}

template <typename T>
T* MemberOf(const KrzScene& scene, int index) noexcept
{
    if (index < 0) return nullptr;
    return static_cast<T*>(detail::KrzSourceObjectOfClass(scene.GetRootProperty(), T::ClassId, index));
}

template <typename T>
T* FindMemberOf(const KrzScene& scene, const char* name) noexcept
{
    if (!name) return nullptr;
    return static_cast<T*>(scene.GetRootProperty().FindSourceObject(KrzObjectFilter::ObjectClass(T::ClassId), name, 0));
}

template <typename T>
bool AddMemberOf(KrzScene& scene, T* object) noexcept
{
    return object && scene.AddMember(object);
}

template <typename T>
bool RemoveMemberOf(KrzScene& scene, T* object) noexcept
{
    return object && scene.RemoveMember(object);
}

template <typename T>
void FillArrayOf(const KrzScene& scene, KrzArray<T*>& out) noexcept
{
    out.Free();
    const KrzObjectFilter filter = KrzObjectFilter::ObjectClass(T::ClassId);
    const int count = scene.GetMemberCount(filter);
    if (count <= 0 || !out.Resize(count)) return;
    for (int i = 0; i < count; ++i) out[i] = static_cast<T*>(scene.GetMember(filter, i));
}

template <typename T>
void DestroyMemberOf(KrzScene& scene, int index) noexcept
{
    if (T* member = MemberOf<T>(scene, index)) member->Destroy(false);
}

// The object whose root is the source at `index` of the plain list (what the list's object view
// holds, read without building or searching one); null for a property.
KrzObject* ObjectAtSource(const KrzProperty& root, int index) noexcept
{
    const KrzPropertyRef end = root.GetSource(index).GetHandle();
    if (!end.GetTable() || end.GetId() != 0) return nullptr;
    KrzObject* owner = end.GetOwner();
    return owner && owner->IsA(KrzObject::ClassId) ? owner : nullptr;
}

// Property links standing after the last member that are passed over on the plain list.
constexpr int kTrailingLinksRead = 8;

// The scene's last member (what GetMember(GetMemberCount() - 1) answers), read off the plain list
// while only a few property links stand after it: the member view would be built over the whole
// scene, or kept in step with every removal, only to answer this.
KrzObject* LastMember(KrzScene& scene, const KrzProperty& root) noexcept
{
    const int count = root.GetSourceCount();
    for (int i = count - 1; i >= 0 && i >= count - kTrailingLinksRead; --i) {
        if (KrzObject* member = ObjectAtSource(root, i)) return member;
    }
    if (count <= kTrailingLinksRead) return nullptr;
    const int members = scene.GetMemberCount();
    return members > 0 ? scene.GetMember(members - 1) : nullptr;
}

// Destroys the last member again and again; stops should a destroyed member stay connected. The
// newest member goes first, as it would were the scene built and undone: its links are the last
// entries of the lists it is in (the scene's, its parent's, its material's), so that each removal
// moves nothing, where taking the first member would leave it to the members it owns to leave
// from the middle of the scene's list (a read scene lists all nodes before their attributes).
void DestroyAllMembers(KrzScene& scene, bool recursive) noexcept
{
    // The views by class (nodes, settings, ...) would each be kept in step with every removal.
    scene.ResetConnectionCaches();
    const KrzProperty root = scene.GetRootProperty();
    for (int count = root.GetSourceCount(); count > 0;) {
        KrzObject* member = LastMember(scene, root);
        if (!member) break;
        member->Destroy(recursive);
        const int left = root.GetSourceCount();
        if (left >= count) break;
        count = left;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

// A member made with the scene as container that did not get connected (memory short) is
// destroyed again: the scene could not find it.
template <typename T>
T* KeepIfMember(KrzScene& scene, T* object) noexcept
{
    if (object && !scene.IsMember(object)) {
        object->Destroy(false);
        return nullptr;
    }
    return object;
}

bool KrzScene::CreateFixedMembers() noexcept
{
    KrzManager* manager = GetManager();
    if (!manager) return false;
    mRootNode = KeepIfMember(*this, KrzNode::Create(this, kRootNodeName));
    if (!mRootNode) return false;
    mLightSettings = NewOwned<KrzSceneLightSettings>();
    if (!mLightSettings || !mLightSettings->HasRecord()) return false;
    void* memory = KrzMalloc(sizeof(KrzSceneCameraSettings));
    if (!memory) return false;
    mCameraSettings = new (memory) KrzSceneCameraSettings(manager, this);
    if (!mCameraSettings->WasSetUpWhole()) return false;
    if (!KeepIfMember(*this, KrzGlobalSettings::Create(this, kGlobalSettingsName))) return false;
    mEvaluator = KeepIfMember(*this, static_cast<KrzAnimEvaluator*>(KrzAnimEvalClassic::Create(this, kEvaluatorName)));
    mCurrentStack = nullptr;
    // What callers will ask for must be found.
    return mEvaluator != nullptr && GetGlobalSettings() != nullptr && GetNodeCount() == 1;
}

namespace {

// The classes an empty scene is made of, by their id variables (document information lives on
// with the manager's libraries).
const KrzClassInfo* const kEmptySceneClasses[] = {&KrzScene::ClassId, &KrzNode::ClassId, &KrzCamera::ClassId,
                                                  &KrzGlobalSettings::ClassId, &KrzAnimEvalClassic::ClassId};
constexpr int kEmptySceneClassCount = sizeof(kEmptySceneClasses) / sizeof(kEmptySceneClasses[0]);

} // namespace

// The class templates of one scene's creation (the manager's last scene went with their last
// objects).
class KrzScene::Templates : public detail::KrzBlueprintScope {
public:
    // `only`: of that one class alone (the others are left as they are).
    explicit Templates(const KrzScene& scene, const KrzClassInfo* only = nullptr) noexcept
        : KrzBlueprintScope(scene.GetClassInfo() == KrzScene::ClassId ? scene.GetManager() : nullptr,
                            kEmptySceneClasses, kEmptySceneClassCount, only)
    {
    }
};

bool KrzScene::InitProperties(KrzObject* source) noexcept
{
    Templates templates(*this);
    const bool made = InitPropertiesWith(source, templates.Prepared());
    templates.Finish(made);
    return made;
}

bool KrzScene::InitPropertiesWith(KrzObject* source, bool prepared) noexcept
{
    if (!KrzDocument::InitProperties(source)) return false;
    if (!prepared || !CreateFixedMembers()) {
        // The allocator runs only the object part of the tear-down: the rest goes here.
        DeleteSettings();
        DestroyAllMembers(*this, false);
        mRootNode = nullptr;
        mEvaluator = nullptr;
        SetDocumentInfo(nullptr);
        return false;
    }
    if (source && source->IsA(KrzScene::ClassId) && source != this) {
        const KrzScene& other = *static_cast<const KrzScene*>(source);
        if (other.mLightSettings) *mLightSettings = *other.mLightSettings;
        if (other.mCameraSettings) *mCameraSettings = *other.mCameraSettings;
        KrzGlobalSettings* mine = GetGlobalSettings();
        KrzGlobalSettings* theirs = other.GetGlobalSettings();
        if (mine && theirs) mine->Copy(*theirs);
    }
    return true;
}

void KrzScene::DeleteSettings() noexcept
{
    DeleteOwned(mLightSettings);
    mLightSettings = nullptr;
    DeleteOwned(mCameraSettings);
    mCameraSettings = nullptr;
}

void KrzScene::ReleaseTimeWarpSets() noexcept
{
    const int count = mTimeWarpSets.GetCount();
    for (int i = 0; i < count; ++i) {
        KrzTimeWarpSet* set = static_cast<KrzTimeWarpSet*>(mTimeWarpSets.GetAt(i));
        if (set && --set->mRefCount <= 0) DeleteOwned(set);
    }
    mTimeWarpSets.Clear();
}

void KrzScene::DestroyUnsharedThumbnail() noexcept
{
    KrzDocumentInfo* info = GetDocumentInfo();
    KrzThumbnail* thumbnail = info ? info->GetSceneThumbnail() : nullptr;
    if (!thumbnail) return;
    const KrzProperty root = thumbnail->GetRootProperty();
    const int links = root.GetSourceCount() + root.GetDestinationCount();
    if (links <= 1) thumbnail->Destroy(false);
}

void KrzScene::Destruct(bool recursive) noexcept
{
    if (!mDestroyingAll) {
        mEvaluator = nullptr;
        mCurrentStack = nullptr;
        DeleteSettings();
        ReleaseTimeWarpSets();
        ClearTakeInfos();
        DestroyUnsharedThumbnail();
        // The scene owns every member; the object part would destroy them too, one by one with
        // an ownership query each, and recursively only when asked.
        if (!KrzObject::GetFastDestroy()) DestroyAllMembers(*this, false);
    }
    mRootNode = nullptr;
    KrzDocument::Destruct(recursive);
}

// ---------------------------------------------------------------------------------------------
// Connections

bool KrzScene::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    // A cached stack or evaluator that leaves the scene (as it does when destroyed) is forgotten.
    if (notification && notification->kind == KrzConnectNotification::DisconnectEnd && notification->succeeded &&
        notification->source && notification->destination && *notification->destination == GetRootProperty()) {
        KrzObject* leaving = notification->source->GetObject();
        if (leaving && leaving == mCurrentStack) mCurrentStack = nullptr;
        if (!mKeepingFixedMembers && leaving) {
            if (leaving == static_cast<KrzObject*>(mEvaluator)) mEvaluator = nullptr;
            if (leaving == mRootNode) mRootNode = nullptr;
        }
    }
    return KrzDocument::ConnectionNotify(notification);
}

// ---------------------------------------------------------------------------------------------
// Fixed members and the current stack

KrzGlobalSettings* KrzScene::GetGlobalSettings() const noexcept
{
    return MemberOf<KrzGlobalSettings>(*this, 0);
}

KrzAnimStack* KrzScene::GetCurrentAnimationStack() noexcept
{
    if (mCurrentStack) return mCurrentStack;
    const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
    const int count = GetMemberCount(stacks);
    if (count >= 2) {
        const KrzString active = ActiveAnimStackName.GetString();
        for (int i = 0; i < count && !mCurrentStack; ++i) {
            KrzObject* stack = GetMember(stacks, i);
            if (stack && std::strcmp(stack->GetName(), active.Text()) == 0) mCurrentStack = static_cast<KrzAnimStack*>(stack);
        }
    }
    if (!mCurrentStack && count > 0) mCurrentStack = static_cast<KrzAnimStack*>(GetMember(stacks, 0));
    return mCurrentStack;
}

void KrzScene::SetCurrentAnimationStack(KrzAnimStack* stack) noexcept
{
    if (stack == mCurrentStack) return;
    mCurrentStack = stack;
    if (mEvaluator) mEvaluator->ResetState();
}

// ---------------------------------------------------------------------------------------------
// Member lists

int KrzScene::GetNodeCount() const noexcept { return CountOf(*this, KrzNode::ClassId); }
KrzNode* KrzScene::GetNode(int index) const noexcept { return MemberOf<KrzNode>(*this, index); }

KrzNode* KrzScene::FindNode(const char* name) const noexcept
{
    if (!name) return nullptr;
    const KrzObjectFilter nodes = KrzObjectFilter::ObjectClass(KrzNode::ClassId);
    const int count = GetMemberCount(nodes);
    for (int i = 0; i < count; ++i) {
        KrzObject* node = GetMember(nodes, i);
        if (node && std::strcmp(node->GetName(), name) == 0) return static_cast<KrzNode*>(node);
    }
    return nullptr;
}

bool KrzScene::AddNode(KrzNode* node) noexcept { return AddMemberOf(*this, node); }
bool KrzScene::RemoveNode(KrzNode* node) noexcept { return RemoveMemberOf(*this, node); }

int KrzScene::GetGeometryCount() const noexcept { return CountOf(*this, KrzGeometry::ClassId); }
KrzGeometry* KrzScene::GetGeometry(int index) const noexcept { return MemberOf<KrzGeometry>(*this, index); }
bool KrzScene::AddGeometry(KrzGeometry* geometry) noexcept { return AddMemberOf(*this, geometry); }
bool KrzScene::RemoveGeometry(KrzGeometry* geometry) noexcept { return RemoveMemberOf(*this, geometry); }

int KrzScene::GetMaterialCount() const noexcept { return CountOf(*this, KrzSurfaceMaterial::ClassId); }
KrzSurfaceMaterial* KrzScene::GetMaterial(int index) const noexcept { return MemberOf<KrzSurfaceMaterial>(*this, index); }
KrzSurfaceMaterial* KrzScene::FindMaterial(const char* name) const noexcept
{
    return FindMemberOf<KrzSurfaceMaterial>(*this, name);
}
bool KrzScene::AddMaterial(KrzSurfaceMaterial* material) noexcept { return AddMemberOf(*this, material); }
bool KrzScene::RemoveMaterial(KrzSurfaceMaterial* material) noexcept { return RemoveMemberOf(*this, material); }

int KrzScene::GetTextureCount() const noexcept { return CountOf(*this, KrzTexture::ClassId); }
KrzTexture* KrzScene::GetTexture(int index) const noexcept { return MemberOf<KrzTexture>(*this, index); }
KrzTexture* KrzScene::FindTexture(const char* name) const noexcept { return FindMemberOf<KrzTexture>(*this, name); }
bool KrzScene::AddTexture(KrzTexture* texture) noexcept { return AddMemberOf(*this, texture); }
bool KrzScene::RemoveTexture(KrzTexture* texture) noexcept { return RemoveMemberOf(*this, texture); }

int KrzScene::GetVideoCount() const noexcept { return CountOf(*this, KrzVideo::ClassId); }
KrzVideo* KrzScene::GetVideo(int index) const noexcept { return MemberOf<KrzVideo>(*this, index); }
bool KrzScene::AddVideo(KrzVideo* video) noexcept { return AddMemberOf(*this, video); }
bool KrzScene::RemoveVideo(KrzVideo* video) noexcept { return RemoveMemberOf(*this, video); }

int KrzScene::GetGenericNodeCount() const noexcept { return CountOf(*this, KrzGenericNode::ClassId); }
KrzGenericNode* KrzScene::GetGenericNode(int index) const noexcept { return MemberOf<KrzGenericNode>(*this, index); }
KrzGenericNode* KrzScene::FindGenericNode(const char* name) const noexcept
{
    return FindMemberOf<KrzGenericNode>(*this, name);
}
bool KrzScene::AddGenericNode(KrzGenericNode* node) noexcept { return AddMemberOf(*this, node); }
bool KrzScene::RemoveGenericNode(KrzGenericNode* node) noexcept { return RemoveMemberOf(*this, node); }

int KrzScene::GetPoseCount() const noexcept { return CountOf(*this, KrzPose::ClassId); }
KrzPose* KrzScene::GetPose(int index) const noexcept { return MemberOf<KrzPose>(*this, index); }
bool KrzScene::AddPose(KrzPose* pose) noexcept { return AddMemberOf(*this, pose); }
bool KrzScene::RemovePose(KrzPose* pose) noexcept { return RemoveMemberOf(*this, pose); }
bool KrzScene::RemovePose(int index) noexcept { return RemovePose(GetPose(index)); }

int KrzScene::GetCharacterCount() const noexcept { return CountOf(*this, KrzCharacter::ClassId); }
KrzCharacter* KrzScene::GetCharacter(int index) const noexcept { return MemberOf<KrzCharacter>(*this, index); }

int KrzScene::CreateCharacter(const char* name) noexcept
{
    KrzCharacter* character = KrzCharacter::Create(GetManager(), name);
    if (!character) return -1;
    AddMember(character);
    return GetCharacterCount() - 1;
}

void KrzScene::DestroyCharacter(int index) noexcept { DestroyMemberOf<KrzCharacter>(*this, index); }

int KrzScene::GetControlSetPlugCount() const noexcept { return CountOf(*this, KrzControlSetPlug::ClassId); }
KrzControlSetPlug* KrzScene::GetControlSetPlug(int index) const noexcept
{
    return MemberOf<KrzControlSetPlug>(*this, index);
}

int KrzScene::CreateControlSetPlug(const char* name) noexcept
{
    KrzControlSetPlug* plug = KrzControlSetPlug::Create(GetManager(), name);
    if (!plug) return -1;
    AddMember(plug);
    return GetControlSetPlugCount() - 1;
}

void KrzScene::DestroyControlSetPlug(int index) noexcept { DestroyMemberOf<KrzControlSetPlug>(*this, index); }

int KrzScene::GetCharacterPoseCount() const noexcept { return CountOf(*this, KrzCharacterPose::ClassId); }
KrzCharacterPose* KrzScene::GetCharacterPose(int index) const noexcept
{
    return MemberOf<KrzCharacterPose>(*this, index);
}

int KrzScene::CreateCharacterPose(const char* name) noexcept
{
    KrzCharacterPose* pose = KrzCharacterPose::Create(this, name);
    if (!pose) return -1;
    if (!IsMember(pose)) AddMember(pose);
    return GetCharacterPoseCount() - 1;
}

void KrzScene::DestroyCharacterPose(int index) noexcept { DestroyMemberOf<KrzCharacterPose>(*this, index); }

void KrzScene::FillTextureArray(KrzArray<KrzTexture*>& textures) const noexcept { FillArrayOf(*this, textures); }
void KrzScene::FillMaterialArray(KrzArray<KrzSurfaceMaterial*>& materials) const noexcept
{
    FillArrayOf(*this, materials);
}
void KrzScene::FillPoseArray(KrzArray<KrzPose*>& poses) const noexcept { FillArrayOf(*this, poses); }

int KrzScene::GetNurbsSurfaceNodeTotal() const noexcept
{
    const KrzObjectFilter surfaces = KrzObjectFilter::ObjectClass(KrzNurbsSurface::ClassId);
    const int count = GetMemberCount(surfaces);
    int total = 0;
    for (int i = 0; i < count; ++i) {
        if (KrzObject* surface = GetMember(surfaces, i)) total += surface->GetSrcObjectCount(KrzNode::ClassId);
    }
    return total;
}

// ---------------------------------------------------------------------------------------------
// Bounding box

bool KrzScene::ComputeBoundingBox(KrzVector4& minimum, KrzVector4& maximum, KrzVector4& centre, bool flaggedOnly,
                                  const KrzTimeValue& time) noexcept
{
    constexpr double largest = 1.7976931348623157e308;
    bool collected = false;
    bool answered = false;
    const int count = GetNodeCount();
    for (int i = 0; i < count; ++i) {
        KrzNode* node = GetNode(i);
        if (!node || !node->Show.GetBool()) continue;
        if (flaggedOnly && !node->IsSelected()) continue;
        if (!collected) {
            centre = KrzVector4(0.0, 0.0, 0.0, 0.0);
            minimum = KrzVector4(largest, largest, largest, 0.0);
            maximum = KrzVector4(-largest, -largest, -largest, 0.0);
            collected = true;
        }
        KrzVector4 low;
        KrzVector4 high;
        KrzVector4 middle;
        if (!node->EvaluateBoundingBox(low, high, middle, time)) continue;
        for (int axis = 0; axis < 3; ++axis) {
            const double smaller = low[axis] < high[axis] ? low[axis] : high[axis];
            const double larger = low[axis] < high[axis] ? high[axis] : low[axis];
            if (smaller < minimum[axis]) minimum[axis] = smaller;
            if (larger > maximum[axis]) maximum[axis] = larger;
        }
        answered = true;
    }
    if (!answered) return false;
    centre = (minimum + maximum) / 2.0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Time-warp sets

KrzTimeWarpSet* KrzScene::AddTakeTimeWarpSet(const char* takeName) noexcept
{
    KrzTimeWarpSet* set = NewOwned<KrzTimeWarpSet>();
    if (!set) return nullptr;
    if (!mTimeWarpSets.Add(takeName, set)) {
        DeleteOwned(set);
        return nullptr;
    }
    return set;
}

KrzTimeWarpSet* KrzScene::GetTakeTimeWarpSet(const char* takeName) noexcept
{
    return static_cast<KrzTimeWarpSet*>(mTimeWarpSets.Find(takeName));
}

// ---------------------------------------------------------------------------------------------
// Copy and clone

KrzObject& KrzScene::Copy(const KrzObject& other) noexcept
{
    if (!IsSameClass(&other)) return *this;
    KrzScene& source = const_cast<KrzScene&>(static_cast<const KrzScene&>(other));
    KrzDocument::Copy(other);
    if (mLightSettings && source.mLightSettings) *mLightSettings = *source.mLightSettings;
    if (mCameraSettings && source.mCameraSettings) *mCameraSettings = *source.mCameraSettings;
    KrzGlobalSettings* mine = GetGlobalSettings();
    KrzGlobalSettings* theirs = source.GetGlobalSettings();
    if (mine && theirs) mine->Copy(*theirs);
    ReleaseTimeWarpSets();
    const int count = source.mTimeWarpSets.GetCount();
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        KrzTimeWarpSet* set = static_cast<KrzTimeWarpSet*>(source.mTimeWarpSets.GetAt(i, &name));
        if (set && mTimeWarpSets.Add(name, set)) ++set->mRefCount;
    }
    return *this;
}

KrzObject* KrzScene::Clone(int copyType, KrzObject* container, void* cloneSet) noexcept
{
    (void)copyType;
    KrzManager* manager = GetManager();
    if (!manager) return nullptr;
    KrzScene* clone = KrzScene::Create(manager, GetName());
    if (!clone) return nullptr;
    clone->Copy(*this);
    if (clone->mRootNode) clone->mRootNode->Destroy(false);
    clone->mRootNode = nullptr;

    KrzCopySet localSet;
    KrzCopySet& set = cloneSet ? *static_cast<KrzCopySet*>(cloneSet) : localSet;
    KrzCloneMap engine;
    const KrzCopyEntry entry(KrzCopyEntry::SourceUseClones, KrzCopyEntry::DestinationKeepOutside,
                             KrzCopyEntry::CopyIndependent);
    const KrzObjectFilter anyObject = KrzObjectFilter::ObjectClass(KrzObject::ClassId);
    KrzGlobalSettings* globalSettings = GetGlobalSettings();
    KrzArray<KrzObject*> keptAside;
    bool ok = !anyObject.IsNull();
    const int count = GetMemberCount();
    engine.BeginDependencyBatch();  // nothing leaves the set until the members are in
    for (int i = 0; ok && i < count; ++i) {
        KrzObject* member = GetMember(i);
        if (!member || member == globalSettings) continue;
        if (engine.IsBoundDeformerPart(member)) {
            ok = keptAside.Add(member) >= 0;
            continue;
        }
        engine.AddDependents(set, member, entry, anyObject, 255);
        ok = KrzCopySetInsert(set, member, entry);
    }
    engine.EndDependencyBatch();
    // Handled elsewhere: cloned after the others.
    for (KrzObject* member : keptAside) KrzCopySetRemove(set, member);
    for (int i = 0; ok && i < keptAside.GetCount(); ++i) {
        engine.AddDependents(set, keptAside[i], entry, anyObject, 255);
        ok = KrzCopySetInsert(set, keptAside[i], entry);
    }
    keptAside.Free();
    // Nothing else refers to the source's global settings: the clone has its own.
    if (ok && globalSettings) KrzCopySetRemove(set, globalSettings);

    if (!ok || !engine.CloneSet(set, clone)) {
        clone->Destroy(true);
        return nullptr;
    }
    if (container) container->GetRootProperty().ConnectSourceObject(clone);
    KrzObject* root = clone->GetRootProperty().FindSourceObject(kRootNodeName, 0);
    if (root && root->IsA(KrzNode::ClassId)) clone->mRootNode = static_cast<KrzNode*>(root);
    return clone;
}

// ---------------------------------------------------------------------------------------------
// Clear

bool KrzScene::Clear() noexcept
{
    mCurrentStack = nullptr;
    KrzNode* root = mRootNode;
    KrzAnimEvaluator* evaluator = mEvaluator;
    mKeepingFixedMembers = 1;
    if (root) RemoveMember(root);
    if (evaluator) RemoveMember(evaluator);
    mKeepingFixedMembers = 0;
    // A camera setup cut short fails the clearing; the rest still runs, so that the scene keeps
    // its fixed members and drops every other one, and the next clearing sets the camera up again.
    bool camerasRestored = true;
    if (mCameraSettings) {
        camerasRestored = mCameraSettings->RestoreDefaults();
        // The switcher's node goes with the members below.
        mCameraSettings->ForgetCameraSwitcher();
    }
    // One by one without cascading: every object a member owns is a member itself (connecting
    // moves it into the scene), and a cascade down a deep node chain would run out of stack.
    DestroyAllMembers(*this, false);
    if (mLightSettings) mLightSettings->RestoreDefaults();
    ActiveAnimStackName.SetString(KrzString());
    // The sets name curves the clear just destroyed.
    ReleaseTimeWarpSets();
    ClearTakeInfos();
    const bool result = KrzDocument::Clear();

    if (root) AddMember(root);
    if (evaluator) {
        evaluator->ResetState();
        AddMember(evaluator);
    } else {
        mEvaluator = KrzAnimEvalClassic::Create(this, kEvaluatorName);
    }
    bool settingsMade = true;
    if (KrzManager* manager = GetManager()) {
        // The settings of the manager's only scene went with their class template.
        Templates templates(*this, &KrzGlobalSettings::ClassId);
        KrzGlobalSettings* settings = templates.Prepared() ? KrzGlobalSettings::Create(manager, kGlobalSettingsName) : nullptr;
        // Settings the scene did not take belong to nothing: they would stay in the manager as a
        // second, unowned settings object until it ends.
        if (settings && !AddMember(settings)) {
            settings->Destroy();
            settings = nullptr;
        }
        settingsMade = settings != nullptr;
        templates.Finish(settingsMade);
        if (KrzAnimEvaluator* shared = manager->PeekDefaultEvaluator()) shared->ResetState();
    }
    return result && camerasRestored && settingsMade;
}

// ---------------------------------------------------------------------------------------------
// Whole-scene tear-down

namespace {

// The dependency order of CollectObjectsInOrder. With `dropViews`, each object's filtered views
// go as the walk reads its sources (its memory is at hand then): a tear-down that removes every
// link would otherwise keep them in step with each removal, or drop them in a pass of its own.
bool CollectInDependencyOrder(KrzScene* scene, KrzArray<KrzObject*>& objects, bool dropViews) noexcept
{
    KrzObject* const sceneObject = scene;
    objects.Free();
    // Pass 1 visits every object reachable through source connections once, numbering objects as
    // they are reached and keeping each one's sources as numbers; pass 2 and the loop check then
    // work on these arrays alone, without going back to the objects or to a hashed look-up.
    // Explicit stacks: chains may be deep.
    detail::KrzPointerCounts numbers;  // object -> its number + 1, hashed: the walk meets the whole scene
    KrzArray<KrzObject*> reached;     // by number
    KrzArray<std::int32_t> holders;   // by number: links from walked objects
    KrzArray<std::int32_t> firstEdge; // by number: where its sources start in `edges`
    KrzArray<std::int32_t> edgeCount; // by number
    KrzArray<std::int32_t> edges;     // source numbers, each object's run in source order
    KrzArray<std::int32_t> pending;
    std::int32_t* self = numbers.FindOrInsert(sceneObject);
    bool ok = self != nullptr && reached.Add(sceneObject) >= 0 && holders.Add(0) >= 0 && firstEdge.Add(0) >= 0 &&
              edgeCount.Add(0) >= 0 && pending.Add(0) >= 0;
    if (ok) *self = 1;
    while (ok && pending.GetCount() > 0) {
        const std::int32_t number = pending[pending.GetCount() - 1];
        pending.RemoveLast();
        if (dropViews) reached[number]->ResetConnectionCaches();
        const KrzProperty root = reached[number]->GetRootProperty();
        const int count = root.GetSourceCount();
        firstEdge[number] = edges.GetCount();
        for (int i = 0; ok && i < count; ++i) {
            KrzObject* source = ObjectAtSource(root, i);
            if (!source) continue;
            bool inserted = false;
            std::int32_t* slot = numbers.FindOrInsert(source, &inserted);
            if (!slot) {
                ok = false;
                break;
            }
            if (inserted) {
                *slot = reached.GetCount() + 1;
                ok = reached.Add(source) >= 0 && holders.Add(0) >= 0 && firstEdge.Add(0) >= 0 &&
                     edgeCount.Add(0) >= 0 && pending.Add(*slot - 1) >= 0;
                if (!ok) break;
            }
            ++holders[*slot - 1];
            ok = edges.Add(*slot - 1) >= 0;
        }
        if (ok) edgeCount[number] = edges.GetCount() - firstEdge[number];
    }
    // Pass 2: an object is emitted once every holder in the walk has been.
    KrzArray<std::uint8_t> emitted;
    ok = ok && emitted.Resize(reached.GetCount()) && objects.Reserve(reached.GetCount());  // zeroed
    if (ok) {
        emitted[0] = 1;
        ok = objects.Add(sceneObject) >= 0 && pending.Add(0) >= 0;
    }
    while (ok && pending.GetCount() > 0) {
        const std::int32_t number = pending[pending.GetCount() - 1];
        pending.RemoveLast();
        // In reverse, so that the first source is walked first.
        for (std::int32_t e = firstEdge[number] + edgeCount[number] - 1; ok && e >= firstEdge[number]; --e) {
            const std::int32_t source = edges[e];
            if (--holders[source] != 0 || emitted[source]) continue;
            emitted[source] = 1;
            ok = objects.Add(reached[source]) >= 0 && pending.Add(source) >= 0;
        }
    }
    // Objects held along a loop never reach a count of 0: they follow in walk order.
    for (int i = 0; ok && i < reached.GetCount(); ++i) {
        if (!emitted[i]) ok = objects.Add(reached[i]) >= 0;
    }
    for (KrzArray<std::int32_t>* list : {&holders, &firstEdge, &edgeCount, &edges, &pending}) list->Free();
    emitted.Free();
    reached.Free();
    if (!ok) objects.Free();
    return ok;
}

} // namespace

bool KrzScene::CollectObjectsInOrder(KrzArray<KrzObject*>& objects) noexcept
{
    return CollectInDependencyOrder(this, objects, false);
}

void KrzScene::DestroyAll() noexcept
{
    KrzManager* manager = GetManager();
    if (!manager) {
        Destroy(true);
        return;
    }
    manager->BeginDeferredRemoval();
    // Destruction follows the dependency order, scattered over the heap; the memory goes back
    // afterwards in address order.
    detail::KrzBeginReleaseBatch();
    mEvaluator = nullptr;
    mCurrentStack = nullptr;
    mRootNode = nullptr;
    // Before the objects are collected: the settings destroy the switcher's node, which may be a
    // member, and a collected object must not go twice.
    DeleteSettings();
    ReleaseTimeWarpSets();
    ClearTakeInfos();
    DestroyUnsharedThumbnail();
    KrzArray<KrzObject*> objects;
    if (!CollectInDependencyOrder(this, objects, true)) {
        objects.Free();
        Destroy(true);
        manager->EndDeferredRemoval();
        detail::KrzEndReleaseBatch();
        return;
    }

    const bool switchBefore = KrzObject::GetFastDestroy();
    KrzObject::SetFastDestroy(true);
    // Every collected object loses all its links and goes (its filtered views went while it was
    // collected). Links go in address order (only the order of destruction is kept), so that the
    // pass reads memory in the order the heap holds it.
    KrzArray<KrzObject*> byAddress;
    const KrzArray<KrzObject*>* linkOrder = &objects;
    if (byAddress.Resize(objects.GetCount())) {
        for (int i = 0; i < objects.GetCount(); ++i) byAddress[i] = objects[i];
        std::sort(byAddress.begin(), byAddress.end(), std::less<KrzObject*>());
        linkOrder = &byAddress;
    }
    for (KrzObject* object : *linkOrder) {
        const KrzProperty root = object->GetRootProperty();
        root.DisconnectAllSources();
        root.DisconnectAllDestinations();
    }
    byAddress.Free();
    KrzArray<KrzObject*> documents;
    KrzArray<KrzScene*> poseScenes;
    for (int i = 1; i < objects.GetCount(); ++i) {
        KrzObject* object = objects[i];
        if (object->IsA(KrzDocument::ClassId)) {
            if (documents.Add(object) < 0) object->Destroy(false);
            continue;
        }
        if (object->IsA(KrzCharacterPose::ClassId)) {
            if (KrzScene* inner = static_cast<KrzCharacterPose*>(object)->TakePoseScene()) {
                if (poseScenes.Add(inner) < 0) {
                    KrzObject::SetFastDestroy(switchBefore);
                    inner->DestroyAll();
                    KrzObject::SetFastDestroy(true);
                }
            }
        }
        object->Destroy(false);
    }
    objects.Free();
    for (KrzObject* document : documents) {
        if (document->IsA(KrzScene::ClassId)) {
            KrzObject::SetFastDestroy(switchBefore);
            static_cast<KrzScene*>(document)->DestroyAll();
            KrzObject::SetFastDestroy(true);
        } else {
            document->Destroy(false);
        }
    }
    documents.Free();
    if (poseScenes.GetCount() > 0) {
        manager->BeginDeferredRemoval();
        KrzObject::SetFastDestroy(switchBefore);
        for (KrzScene* inner : poseScenes) inner->DestroyAll();
        KrzObject::SetFastDestroy(true);
        manager->EndDeferredRemoval();
    }
    poseScenes.Free();

    mDestroyingAll = 1;
    Destroy(true);
    KrzObject::SetFastDestroy(switchBefore);
    manager->EndDeferredRemoval();
    detail::KrzEndReleaseBatch();
}

} // namespace krzsdk
