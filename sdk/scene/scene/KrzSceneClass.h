// KrzScene: the document that holds one 3D scene. Beyond its members it owns a root node
// "RootNode", a global settings object "GlobalSettings" and an evaluator "KrzSdkSceneEvaluator"
// (all three members from creation on), light and camera settings (owned by pointer, never
// members), the current animation stack (forgotten when that stack leaves) and per-take time-warp
// sets shared with copies by reference count. Typed member lists are views of the members.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzVector.h"
#include "scene/scene/KrzDocument.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimEvaluator;
class KrzAnimStack;
class KrzCharacter;
class KrzCharacterPose;
class KrzControlSetPlug;
class KrzGenericNode;
class KrzGeometry;
class KrzGlobalSettings;
class KrzIOSettings;
class KrzNode;
class KrzPose;
class KrzSceneCameraSettings;
class KrzSceneLightSettings;
class KrzSurfaceMaterial;
class KrzTexture;
class KrzVideo;

// The time-warp curves of one take read from an older file, shared by reference count.
struct KrzTimeWarpSet {
    KrzTimeWarpSet() noexcept : mCurves(20) {}
    KrzSortedPointerMap mCurves;
    std::int32_t mRefCount = 1;
};

class KrzScene : public KrzDocument {
    KRZ_OBJECT_CLASS(KrzScene, KrzDocument)

    // Object operations.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    KrzObject* Clone(int copyType, KrzObject* container = nullptr, void* cloneSet = nullptr) noexcept override;
    // False (the scene is not made) when a fixed member cannot be created.
    bool InitProperties(KrzObject* source) noexcept override;
    void Destruct(bool recursive) noexcept override;
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;
    // Back to a fresh scene's state, keeping the root node and the evaluator objects.
    bool Clear() noexcept override;

    // Destroys the scene and everything reachable from it through source connections, each
    // object once, without cascading destruction.
    void DestroyAll() noexcept;
    // The scene, then every object reachable through source connections so that each comes
    // after all objects that hold it (objects on a loop of holders come last, in walk order).
    // False when memory ran short (the array is then emptied).
    bool CollectObjectsInOrder(KrzArray<KrzObject*>& objects) noexcept;

    // Fixed members.
    KrzNode* GetRootNode() const noexcept { return mRootNode; }
    KrzGlobalSettings* GetGlobalSettings() const noexcept;
    KrzAnimEvaluator* GetAnimationEvaluator() const noexcept { return mEvaluator; }
    // Replaces the stored pointer only.
    void SetAnimationEvaluator(KrzAnimEvaluator* evaluator) noexcept { mEvaluator = evaluator; }
    KrzSceneLightSettings* GetSceneLightSettings() const noexcept { return mLightSettings; }
    KrzSceneCameraSettings* GetSceneCameraSettings() const noexcept { return mCameraSettings; }

    // The cached stack; else, among two or more, the first named by "ActiveAnimStackName"; else
    // the first stack; null without stacks.
    KrzAnimStack* GetCurrentAnimationStack() noexcept;
    // A change resets the evaluator's state.
    void SetCurrentAnimationStack(KrzAnimStack* stack) noexcept;

    // Member lists: null out of range; add and remove connect and disconnect only.
    int GetNodeCount() const noexcept;
    KrzNode* GetNode(int index) const noexcept;
    KrzNode* FindNode(const char* name) const noexcept;
    bool AddNode(KrzNode* node) noexcept;
    bool RemoveNode(KrzNode* node) noexcept;
    int GetGeometryCount() const noexcept;
    KrzGeometry* GetGeometry(int index) const noexcept;
    bool AddGeometry(KrzGeometry* geometry) noexcept;
    bool RemoveGeometry(KrzGeometry* geometry) noexcept;
    int GetMaterialCount() const noexcept;
    KrzSurfaceMaterial* GetMaterial(int index) const noexcept;
    KrzSurfaceMaterial* FindMaterial(const char* name) const noexcept;
    bool AddMaterial(KrzSurfaceMaterial* material) noexcept;
    bool RemoveMaterial(KrzSurfaceMaterial* material) noexcept;
    int GetTextureCount() const noexcept;
    KrzTexture* GetTexture(int index) const noexcept;
    KrzTexture* FindTexture(const char* name) const noexcept;
    bool AddTexture(KrzTexture* texture) noexcept;
    bool RemoveTexture(KrzTexture* texture) noexcept;
    int GetVideoCount() const noexcept;
    KrzVideo* GetVideo(int index) const noexcept;
    bool AddVideo(KrzVideo* video) noexcept;
    bool RemoveVideo(KrzVideo* video) noexcept;
    int GetGenericNodeCount() const noexcept;
    KrzGenericNode* GetGenericNode(int index) const noexcept;
    KrzGenericNode* FindGenericNode(const char* name) const noexcept;
    bool AddGenericNode(KrzGenericNode* node) noexcept;
    bool RemoveGenericNode(KrzGenericNode* node) noexcept;
    int GetPoseCount() const noexcept;
    KrzPose* GetPose(int index) const noexcept;
    bool AddPose(KrzPose* pose) noexcept;
    bool RemovePose(KrzPose* pose) noexcept;
    bool RemovePose(int index) noexcept;
    // Create: the new member's index, -1 when it could not be made; destroy: nothing out of range.
    int GetCharacterCount() const noexcept;
    KrzCharacter* GetCharacter(int index) const noexcept;
    int CreateCharacter(const char* name) noexcept;
    void DestroyCharacter(int index) noexcept;
    int GetControlSetPlugCount() const noexcept;
    KrzControlSetPlug* GetControlSetPlug(int index) const noexcept;
    int CreateControlSetPlug(const char* name) noexcept;
    void DestroyControlSetPlug(int index) noexcept;
    int GetCharacterPoseCount() const noexcept;
    KrzCharacterPose* GetCharacterPose(int index) const noexcept;
    int CreateCharacterPose(const char* name) noexcept;
    void DestroyCharacterPose(int index) noexcept;

    // Each empties the array and fills it with the members in order.
    void FillTextureArray(KrzArray<KrzTexture*>& textures) const noexcept;
    void FillMaterialArray(KrzArray<KrzSurfaceMaterial*>& materials) const noexcept;
    void FillPoseArray(KrzArray<KrzPose*>& poses) const noexcept;
    // The number of nodes connected to the scene's NURBS surfaces, summed over the surfaces.
    int GetNurbsSurfaceNodeTotal() const noexcept;

    // Box of the meshes of the nodes whose "Show" is true (and, with flaggedOnly, whose mark flag
    // is set) at a time, as the nodes answer it. False, the outputs untouched, when no node is
    // collected; false with the starting bounds when none of them has a mesh.
    bool ComputeBoundingBox(KrzVector4& minimum, KrzVector4& maximum, KrzVector4& centre, bool flaggedOnly = false,
                            const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks)) noexcept;
    static bool ComputeBounds(KrzScene* scene, KrzVector4& minimum, KrzVector4& maximum, KrzVector4& centre,
                              bool flaggedOnly = false,
                              const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks)) noexcept
    {
        return scene && scene->ComputeBoundingBox(minimum, maximum, centre, flaggedOnly, time);
    }

    // Scene-wide conversions between storage conventions; each changes the scene in place and
    // reports nothing. Index entries that name nothing become -1 and are never used as indices.
    // Texture elements of every geometry's layers as connections of its nodes (geometries that no
    // node holds lose them); and back, from the node's textures.
    void ConnectTextureElementsToNodes() noexcept;
    void TextureLayerElementsToConnections() noexcept { ConnectTextureElementsToNodes(); }
    void BuildTextureElementsFromNodes() noexcept;
    // One channel (14-30) of a geometry: connected to node `nodeIndex` of those holding it, or
    // built from the first node's textures.
    void ConnectTextureChannelToNode(KrzGeometry* geometry, int nodeIndex, int channel) noexcept;
    void BuildTextureChannelFromNode(KrzGeometry* geometry, int channel) noexcept;
    // Materials carrying "YmraAssetReferenceID" give way to plain objects with that reference,
    // one per material, and are destroyed.
    void ReplaceAssetMaterials() noexcept;
    // Material elements from the first node's materials; the second form only in index mode.
    void BuildMaterialElementsFromNodes() noexcept;
    void ConvertIndexMaterialElements() noexcept;
    // Material elements in index form of every geometry a node holds: index k becomes the position
    // of the node's k-th material in the element's direct array (appended when absent), -1 when
    // the node has fewer materials.
    void ResolveMaterialLayerElementIndices() noexcept;
    // Older files: skeleton children of non-skeleton parents below `node` stop inheriting scale (Rrs
    // becomes RSrs) when the readers marked them.
    void FixSkeletonRootInheritType(KrzNode* node) noexcept;
    // Rrs scaling inheritance below `node` turned into RSrs with compensated scaling and curves.
    void ConvertRrsToRSrs(KrzNode* node, KrzIOSettings* settings) noexcept;
    // Nodes sharing an attribute share the AND of their "Show" values.
    void SyncInstancedShow() noexcept;
    void ConvertNurbsSurfaces() noexcept;
    void DetachNurbsCurves() noexcept;
    void ComputePolygonVertexNormals() noexcept;

    // Time-warp sets by take name (any case). Add: null when memory is short.
    KrzTimeWarpSet* AddTakeTimeWarpSet(const char* takeName) noexcept;
    KrzTimeWarpSet* GetTakeTimeWarpSet(const char* takeName) noexcept;

private:
    void ReleaseTimeWarpSets() noexcept;
    // Destroys the information's thumbnail when nothing but the information holds it.
    void DestroyUnsharedThumbnail() noexcept;
    void DeleteSettings() noexcept;
    bool CreateFixedMembers() noexcept;
    class Templates;
    // InitProperties once the class templates are in place; `prepared` false fails it.
    bool InitPropertiesWith(KrzObject* source, bool prepared) noexcept;

    KrzNode* mRootNode = nullptr;
    KrzSceneLightSettings* mLightSettings = nullptr;
    KrzSceneCameraSettings* mCameraSettings = nullptr;
    KrzAnimEvaluator* mEvaluator = nullptr;
    KrzAnimStack* mCurrentStack = nullptr;
    KrzSortedNameMap mTimeWarpSets{20, false};
    // Set while Clear takes the root and the evaluator out on purpose, and while DestroyAll tears
    // the scene down (its own steps are done then).
    std::uint8_t mKeepingFixedMembers = 0;
    std::uint8_t mDestroyingAll = 0;
};

} // namespace krzsdk
