// KrzNode: an element of the node tree, with its transform properties, two pivot sets
// (KrzNodePivot, KrzNodePivots) of which set 0 is mirrored into the transform data that the
// evaluator reads, its attributes, materials, look-at target, children and character links.
// Parent, children, attributes, materials and targets are connections; a node owns none of them.
// KrzGenericNode: a node-like object outside the tree.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzStatus.h"
#include "foundation/KrzTime.h"
#include "objects/KrzObject.h"
#include "scene/animation/KrzNodeTransformData.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/detail/KrzChildNameIndex.h"

#include <cstdint>

namespace krzsdk {

namespace detail {
class KrzPointerSet;
} // namespace detail

class KrzAnimEvaluator;
class KrzAnimLayer;
class KrzAnimStack;
class KrzCharacter;
class KrzSurfaceMaterial;
class KrzNull;
class KrzMarker;
class KrzSkeleton;
class KrzCamera;
class KrzCameraStereo;
class KrzLight;
class KrzOpticalReference;
class KrzLODGroup;
class KrzCachedEffect;
class KrzGeometry;
class KrzMesh;
class KrzNurbs;
class KrzPatch;
class KrzNurbsCurve;
class KrzTrimNurbsSurface;
class KrzNurbsSurface;
class KrzSubDiv;
class KrzLine;

// One pivot set. Null vectors read as their default: zero, geometric scaling (1, 1, 1).
class KrzNodePivot {
public:
    enum Vector : int {
        RotationOffset,
        RotationPivot,
        PreRotation,
        PostRotation,
        ScalingOffset,
        ScalingPivot,
        GeometricTranslation,
        GeometricRotation,
        GeometricScaling,
        VectorCount
    };

    KrzNodePivot() noexcept = default;
    KrzNodePivot(const KrzNodePivot&) = delete;
    KrzNodePivot& operator=(const KrzNodePivot&) = delete;
    ~KrzNodePivot() { Reset(); }

    // Frees the vectors; order 0, flag 0, interpolation 0, state 1.
    void Reset() noexcept;
    // The stored vector or the default one.
    const KrzVector4& Get(int which) const noexcept;
    // False when the vector cannot be allocated.
    bool Store(int which, const KrzVector4& value) noexcept;
    static const KrzVector4& Default(int which) noexcept;

    KrzVector4* mVectors[VectorCount] = {};
    std::int32_t mRotationOrder = 0;
    std::uint8_t mRotationSpaceForLimitOnly = 0;
    std::int32_t mQuaternionInterpolation = 0;
    std::int32_t mPivotState = 1;
};

// The two pivot sets of a node (0 source, 1 destination). Sets are created on first store; an
// untouched set without a record reads the shared default record.
class KrzNodePivots {
public:
    KrzNodePivots() noexcept = default;
    KrzNodePivots(const KrzNodePivots&) = delete;
    KrzNodePivots& operator=(const KrzNodePivots&) = delete;
    ~KrzNodePivots();

    // Both records reset (kept), states 1, untouched flags set.
    void Reset() noexcept;
    // The record readers use; `set` outside 0-1 reads the shared default record.
    const KrzNodePivot& GetForRead(int set) const noexcept;
    // The record, created when missing; null for a set outside 0-1 or when memory is short.
    KrzNodePivot* GetForWrite(int set) noexcept;
    KrzNodePivot* GetRecord(int set) const noexcept { return ValidSet(set) ? mSets[set] : nullptr; }
    // Store rule: a default value into an untouched set is skipped; any other store clears the
    // untouched flag and stores a copy. False when nothing was stored.
    bool StoreVector(int set, int which, const KrzVector4& value) noexcept;
    bool StoreRotationOrder(int set, std::int32_t order) noexcept;
    bool StoreQuaternionInterpolation(int set, std::int32_t mode) noexcept;
    std::int32_t GetState(int set) const noexcept { return ValidSet(set) ? mStates[set] : 1; }
    void SetState(int set, std::int32_t state) noexcept;
    bool IsUntouched(int set) const noexcept { return ValidSet(set) ? mUntouched[set] != 0 : true; }
    void Touch(int set) noexcept
    {
        if (ValidSet(set)) mUntouched[set] = 0;
    }
    void SetNode(KrzNode* node) noexcept { mNode = node; }
    KrzNode* GetNode() const noexcept { return mNode; }
    static bool ValidSet(int set) noexcept { return set == 0 || set == 1; }

private:
    // What every untouched set without a record reads: the defaults, shared by all nodes of every
    // manager and never written.
    static const KrzNodePivot& SharedDefault() noexcept;

    KrzNodePivot* mSets[2] = {nullptr, nullptr};
    std::int32_t mStates[2] = {1, 1};
    std::uint8_t mUntouched[2] = {1, 1};
    KrzNode* mNode = nullptr;
};

class KrzNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzNode, KrzObject)

    enum CullingMode : std::int32_t { CullingOff = 0, CullingOnCCW = 1, CullingOnCW = 2 };
    enum : std::int32_t { eSourcePivot = 0, eDestinationPivot = 1 };

    // Object operations.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool InitProperties(KrzObject* source) noexcept override;
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;
    // The default attribute's file subtype (its type name); "Null" without one.
    const char* GetFileSubType() const noexcept override;
    const char* GetTypeName() const noexcept { return GetFileSubType(); }
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;
    bool PropertyNotify(int code, const KrzProperty& property) noexcept override;
    // Follows its own child list for the child index.
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;

    // Node tree.
    KrzNode* GetParent() const noexcept;
    // Moves the child from its old parent. Refuses null, this node and its ancestors.
    bool AddChild(KrzNode* child) noexcept;
    KrzNode* RemoveChild(KrzNode* child) noexcept;
    int GetChildCount(bool recursive = false) const noexcept;
    KrzNode* GetChild(int index) const noexcept;
    // Depth first, pre-order when recursive; byte-for-byte comparison. Among the direct children
    // by current name the answer comes from an index built on first use (long child lists).
    KrzNode* FindChild(const char* name, bool recursive = true, bool useInitialName = false) const noexcept;

    // Node attributes.
    int GetNodeAttributeCount() const noexcept;
    KrzNodeAttribute* GetNodeAttributeByIndex(int index) const noexcept;
    KrzNodeAttribute* GetNodeAttribute() const noexcept;
    int GetDefaultNodeAttributeIndex() const noexcept;
    bool SetDefaultNodeAttributeIndex(int index, KrzStatus* status = nullptr) noexcept;
    int GetNodeAttributeIndex(KrzNodeAttribute* attribute, KrzStatus* status = nullptr) const noexcept;
    // Returns the former default attribute, detached, or null.
    KrzNodeAttribute* SetNodeAttribute(KrzNodeAttribute* attribute) noexcept;
    bool AddNodeAttribute(KrzNodeAttribute* attribute, KrzStatus* status = nullptr) noexcept;
    KrzNodeAttribute* RemoveNodeAttribute(KrzNodeAttribute* attribute) noexcept;
    KrzNodeAttribute* RemoveNodeAttributeByIndex(int index) noexcept;

    // Typed attribute getters: the default attribute when it has the kind and class.
    KrzNull* GetNull() const noexcept;
    KrzMarker* GetMarker() const noexcept;
    KrzSkeleton* GetSkeleton() const noexcept;
    KrzCamera* GetCamera() const noexcept;
    KrzCameraStereo* GetCameraStereo() const noexcept;
    KrzCameraSwitcher* GetCameraSwitcher() const noexcept;
    KrzLight* GetLight() const noexcept;
    KrzOpticalReference* GetOpticalReference() const noexcept;
    KrzLODGroup* GetLodGroup() const noexcept;
    KrzCachedEffect* GetCachedEffect() const noexcept;
    KrzGeometry* GetGeometry() const noexcept;
    // These look past the default attribute (see the geometry search).
    KrzMesh* GetMesh() const noexcept;
    KrzNurbs* GetNurbs() const noexcept;
    KrzPatch* GetPatch() const noexcept;
    KrzNurbsCurve* GetNurbsCurve() const noexcept;
    KrzTrimNurbsSurface* GetTrimNurbsSurface() const noexcept;
    KrzNurbsSurface* GetNurbsSurface() const noexcept;
    KrzSubDiv* GetSubDiv() const noexcept;
    KrzLine* GetLine() const noexcept;

    // Look-at target and up object. A null node clears the property and gives false.
    bool SetTarget(KrzNode* node) noexcept;
    KrzNode* GetTarget() const noexcept;
    bool SetTargetUp(KrzNode* node) noexcept;
    KrzNode* GetTargetUp() const noexcept;
    void SetPostTargetRotation(const KrzVector4& rotation) noexcept { mPostTargetRotation = rotation; }
    const KrzVector4& GetPostTargetRotation() const noexcept { return mPostTargetRotation; }
    void SetTargetUpVector(const KrzVector4& vector) noexcept { mTargetUpVector = vector; }
    const KrzVector4& GetTargetUpVector() const noexcept { return mTargetUpVector; }

    // Visibility and display.
    bool SetVisibility(bool visible) noexcept;
    bool GetVisibility() const noexcept;
    void SetShadingMode(std::int32_t mode) noexcept { mShadingMode = mode; }
    std::int32_t GetShadingMode() const noexcept { return mShadingMode; }
    void SetCullingMode(std::int32_t mode) noexcept { mCullingMode = mode; }
    std::int32_t GetCullingMode() const noexcept { return mCullingMode; }
    void SetLegacyFileFlag(std::uint8_t flag) noexcept { mLegacyFile = flag; }
    std::uint8_t GetLegacyFileFlag() const noexcept { return mLegacyFile; }

    // Materials, in connection order. AddMaterial: the new index, -1 when not connected.
    int AddMaterial(KrzSurfaceMaterial* material) noexcept;
    bool RemoveMaterial(KrzSurfaceMaterial* material) noexcept;
    int GetMaterialCount() const noexcept;
    KrzSurfaceMaterial* GetMaterial(int index) const noexcept;
    void RemoveAllMaterials() noexcept;
    int GetMaterialIndex(const char* name) const noexcept;

    // Character links (not owned).
    int AddCharacterLink(KrzCharacter* character, int linkType, int nodeId, int extraIndex) noexcept;
    int RemoveCharacterLink(KrzCharacter* character, int linkType, int nodeId, int extraIndex) noexcept;
    int FindCharacterLink(KrzCharacter* character, int linkType, int nodeId, int extraIndex) const noexcept;
    int GetCharacterLinkCount() const noexcept { return mCharacterLinks.GetCount(); }
    bool GetCharacterLink(int index, KrzCharacter** character, int* linkType, int* nodeId,
                          int* extraIndex) const noexcept;

    // Pending child names (version 5 reader). GetChildName: null out of range.
    int AddChildName(const char* name) noexcept;
    const char* GetChildName(int index) const noexcept;
    int GetChildNameCount() const noexcept { return mChildNames.GetCount(); }

    // Clone with target, up object and attributes cloned too.
    KrzNode* CloneWithAttributes() noexcept;

    // Evaluation through the scene's evaluator, else the manager's default one. The references
    // stay valid until the evaluator's state is reset.
    KrzAnimEvaluator* GetAnimEvaluator() const noexcept;
    const KrzMatrix& EvaluateGlobalTransform(const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks),
                                             int pivotSet = 0, bool applyTarget = false, bool force = false) noexcept;
    const KrzMatrix& EvaluateLocalTransform(const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks),
                                            int pivotSet = 0, bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& EvaluateLocalTranslation(const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks),
                                               int pivotSet = 0, bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& EvaluateLocalRotation(const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks),
                                            int pivotSet = 0, bool applyTarget = false, bool force = false) noexcept;
    const KrzVector4& EvaluateLocalScaling(const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks),
                                           int pivotSet = 0, bool applyTarget = false, bool force = false) noexcept;

    // The geometric transform of a pivot set: an identity given its geometric translation, then
    // rotation, then scaling.
    KrzMatrix GetGeometricMatrix(int pivotSet = 0) const noexcept;

    // The time span of the node's animation (its properties, its default attribute's and its
    // descendants') in layer `layerIndex` of the stack, by default the scene's first stack. The
    // span starts empty (start the largest time, stop its negative); false when no curve node of
    // the layer contributed, or without scene, stack or layer.
    bool GetAnimationInterval(KrzTimeRange& span, KrzAnimStack* stack = nullptr, int layerIndex = 0) noexcept;
    // Widens the span by every curve node of the layer on the node, its default attribute and its
    // descendants (each node once); true when one contributed.
    static bool UniteAnimationInterval(KrzNode* node, KrzTimeRange& span, KrzAnimLayer* layer) noexcept;

    // Scene-space box of the node's mesh attributes at a time (all eight corners of each mesh's
    // box transformed; deformed bounds where a mesh deforms at a real time). Without a mesh: false,
    // minimum (L, L, L, 0), maximum (-L, -L, -L, 0), centre zero, L the largest finite double.
    bool EvaluateBoundingBox(KrzVector4& minimum, KrzVector4& maximum, KrzVector4& centre,
                             const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks)) noexcept;
    // The nearest hit of a ray on the node's all-triangle meshes, with w = 1; false (the point left
    // alone) when nothing is hit.
    bool EvaluateRayIntersection(KrzVector4& point, const KrzVector4& origin, const KrzVector4& direction,
                                 bool cullBackFaces = false,
                                 const KrzTimeValue& time = KrzTimeValue(KrzTimeValue::InfiniteTicks)) noexcept;
    // Turns `count` points copied from the geometry's control points into scene space: the rigid
    // transform (global times geometric) without deformers, at the infinite time, or when the
    // deformation cannot be prepared; else blend shapes, then the skin. With a vertex-cache
    // deformer at a real time the points are left as they are.
    static void EvaluateMeshPoints(KrzNode* node, KrzGeometry* geometry, const KrzTimeValue& time, KrzVector4* points,
                                   int count) noexcept;
    // Bounds of the mesh's deformed control points, in scene space. Bit 0: the mesh has a skin,
    // bit 1: blend-shape targets; 0, bounds (L, L, L, 0) and (-L, -L, -L, 0), without either or
    // when the deformation cannot be prepared.
    static int ComputeDeformedMeshBounds(KrzVector4& minimum, KrzVector4& maximum, const KrzTimeValue& time,
                                         KrzNode* node, KrzMesh* mesh) noexcept;

    // Pivot sets (set 0 or 1; any other set changes nothing and reads the defaults). The first six
    // vectors of set 0 are mirrored into the transform data.
    void SetRotationOffset(int set, const KrzVector4& vector) noexcept;
    const KrzVector4& GetRotationOffset(int set) const noexcept;
    void SetRotationPivot(int set, const KrzVector4& vector) noexcept;
    const KrzVector4& GetRotationPivot(int set) const noexcept;
    void SetPreRotation(int set, const KrzVector4& vector) noexcept;
    const KrzVector4& GetPreRotation(int set) const noexcept;
    void SetPostRotation(int set, const KrzVector4& vector) noexcept;
    const KrzVector4& GetPostRotation(int set) const noexcept;
    void SetScalingOffset(int set, const KrzVector4& vector) noexcept;
    const KrzVector4& GetScalingOffset(int set) const noexcept;
    void SetScalingPivot(int set, const KrzVector4& vector) noexcept;
    const KrzVector4& GetScalingPivot(int set) const noexcept;
    void SetGeometricTranslation(int set, const KrzVector4& vector) noexcept;
    KrzVector4& GetGeometricTranslation(int set, KrzVector4& out) const noexcept;
    KrzVector4 GetGeometricTranslation(int set) const noexcept;
    void SetGeometricRotation(int set, const KrzVector4& vector) noexcept;
    KrzVector4& GetGeometricRotation(int set, KrzVector4& out) const noexcept;
    KrzVector4 GetGeometricRotation(int set) const noexcept;
    void SetGeometricScaling(int set, const KrzVector4& vector) noexcept;
    KrzVector4& GetGeometricScaling(int set, KrzVector4& out) const noexcept;
    KrzVector4 GetGeometricScaling(int set) const noexcept;

    // A state of 1 is ignored.
    void SetPivotState(int set, std::int32_t state) noexcept;
    std::int32_t GetPivotState(int set, std::int32_t& state) const noexcept;
    std::int32_t GetPivotState(int set) const noexcept;
    static void SetPivotStateRecursive(KrzNode* node, int set, std::int32_t state) noexcept;
    // The set keeps the order as given; the transform data stores 0-5 (others as 0).
    void SetRotationOrder(int set, std::int32_t order) noexcept;
    std::int32_t GetRotationOrder(int set, std::int32_t& order) const noexcept;
    std::int32_t GetRotationOrder(int set) const noexcept;
    void SetUseRotationSpaceForLimitOnly(int set, bool on) noexcept;
    bool GetUseRotationSpaceForLimitOnly(int set) const noexcept;
    void SetQuaternionInterpolation(int set, std::int32_t mode) noexcept;
    std::int32_t GetQuaternionInterpolation(int set) const noexcept;
    bool SetInheritType(std::int32_t type) noexcept;
    std::int32_t GetInheritType(std::int32_t& type) const noexcept;
    std::int32_t GetInheritType() const noexcept;
    // The rotation limits' active flag, then the property.
    bool SetRotationActive(bool on) noexcept;
    // The property only.
    bool SetRotationActiveProperty(bool on) noexcept;
    bool GetRotationActive() const noexcept;

    KrzNodeTransformData& GetTransformData() noexcept { return mTransformData; }
    const KrzNodeTransformData& GetTransformData() const noexcept { return mTransformData; }
    KrzRangeLimits& GetTranslationLimits() noexcept { return mTransformData.GetTranslationLimits(); }
    KrzRangeLimits& GetRotationLimits() noexcept { return mTransformData.GetRotationLimits(); }
    KrzRangeLimits& GetScalingLimits() noexcept { return mTransformData.GetScalingLimits(); }
    KrzNodePivots& GetPivots() noexcept { return mPivots; }
    const KrzNodePivots& GetPivots() const noexcept { return mPivots; }

    // Three "Number" properties each (X, Y, Z); the getters give w = 0.
    void SetRotationStiffness(const KrzVector4& v) noexcept;
    KrzVector4& GetRotationStiffness(KrzVector4& out) const noexcept;
    void SetMinDampRange(const KrzVector4& v) noexcept;
    KrzVector4& GetMinDampRange(KrzVector4& out) const noexcept;
    void SetMaxDampRange(const KrzVector4& v) noexcept;
    KrzVector4& GetMaxDampRange(KrzVector4& out) const noexcept;
    void SetMinDampStrength(const KrzVector4& v) noexcept;
    KrzVector4& GetMinDampStrength(KrzVector4& out) const noexcept;
    void SetMaxDampStrength(const KrzVector4& v) noexcept;
    KrzVector4& GetMaxDampStrength(KrzVector4& out) const noexcept;
    void SetPreferedAngle(const KrzVector4& v) noexcept;
    KrzVector4& GetPreferedAngle(KrzVector4& out) const noexcept;

    // Properties into pivot set 0 and the limits (after reading a file), and back (before writing).
    void UpdatePivotsFromProperties() noexcept;
    void UpdatePropertiesFromPivots() noexcept;
    void UpdateTransformDataFromPivotSet(int set) noexcept;
    void ResetPivots() noexcept { mPivots.Reset(); }

    // Pivot conversion for targets that cannot hold pivots: on this node and every node below it,
    // the difference between pivot set 0 and set 1 goes into the local transforms, their curves
    // and the geometry pivots, and both sets end at their defaults. A frame rate that is not a
    // positive finite number samples at 30 per second.
    void ResetPivotSetAndConvertAnimation(double frameRate, bool keyReduce, bool keepPivots, bool resetLimits) noexcept;
    // The same under the name the motion writers use.
    void BakePivotsToAnimation(double frameRate, bool keyReduce, bool toNodeCentre, bool resetLimits) noexcept
    {
        ResetPivotSetAndConvertAnimation(frameRate, keyReduce, toNodeCentre, resetLimits);
    }
    // Set 0 or 1 back to its defaults here and below (the geometry pivots become the identity).
    void ResetPivotSet(int set) noexcept;
    // Rotation pivot and scaling offset of set 0 moved into the rotation offset, scaling pivot and
    // geometric translation, here and below, with the clusters and bind poses that follow them.
    void BakePivotsIntoOffset(const KrzVector4& offset) noexcept;
    // The per-node conversion here and then depth first below, each geometry shared by several
    // nodes converted once; a null stack converts every stack of the scene.
    void ConvertPivotAnimationRecursive(KrzAnimStack* stack, int targetSet, double frameRate, bool keyReduce) noexcept;
    void ConvertPivotAnimation(KrzAnimStack* stack, int targetSet, double frameRate, bool keyReduce,
                               detail::KrzPointerSet& visitedGeometries) noexcept;
    // Every limit of the node and of those below it switched off and cleared (scaling to 1).
    static void ResetLimitsRecursive(KrzNode* node) noexcept;

    // --- Channel test of the older native writers (KrzNodeChannels.cpp) ----------------------------
    // True when the object's own property of that name is animatable and one of its curve nodes
    // has, on the channel of that name, a curve with at least one key; false for a null name.
    // Textures and materials are asked the same way, hence the object.
    static bool IsChannelAnimated(const KrzObject* object, const char* propertyName, const char* channelName) noexcept;
    bool IsChannelAnimated(const char* propertyName, const char* channelName) const noexcept
    {
        return IsChannelAnimated(this, propertyName, channelName);
    }

    // Property handles, in member order.
    KrzProperty LclTranslation;
    KrzProperty LclRotation;
    KrzProperty LclScaling;
    KrzProperty Visibility;
    KrzProperty VisibilityInheritance;
    KrzProperty QuaternionInterpolate;
    KrzProperty RotationOffset;
    KrzProperty RotationPivot;
    KrzProperty ScalingOffset;
    KrzProperty ScalingPivot;
    KrzProperty TranslationActive;
    KrzProperty TranslationMin;
    KrzProperty TranslationMax;
    KrzProperty TranslationMinX;
    KrzProperty TranslationMinY;
    KrzProperty TranslationMinZ;
    KrzProperty TranslationMaxX;
    KrzProperty TranslationMaxY;
    KrzProperty TranslationMaxZ;
    KrzProperty RotationOrder;
    KrzProperty RotationSpaceForLimitOnly;
    KrzProperty RotationStiffnessX;
    KrzProperty RotationStiffnessY;
    KrzProperty RotationStiffnessZ;
    KrzProperty AxisLen;
    KrzProperty PreRotation;
    KrzProperty PostRotation;
    KrzProperty RotationActive;
    KrzProperty RotationMin;
    KrzProperty RotationMax;
    KrzProperty RotationMinX;
    KrzProperty RotationMinY;
    KrzProperty RotationMinZ;
    KrzProperty RotationMaxX;
    KrzProperty RotationMaxY;
    KrzProperty RotationMaxZ;
    KrzProperty InheritType;
    KrzProperty ScalingActive;
    KrzProperty ScalingMin;
    KrzProperty ScalingMax;
    KrzProperty ScalingMinX;
    KrzProperty ScalingMinY;
    KrzProperty ScalingMinZ;
    KrzProperty ScalingMaxX;
    KrzProperty ScalingMaxY;
    KrzProperty ScalingMaxZ;
    KrzProperty GeometricTranslation;
    KrzProperty GeometricRotation;
    KrzProperty GeometricScaling;
    KrzProperty MinDampRangeX;
    KrzProperty MinDampRangeY;
    KrzProperty MinDampRangeZ;
    KrzProperty MaxDampRangeX;
    KrzProperty MaxDampRangeY;
    KrzProperty MaxDampRangeZ;
    KrzProperty MinDampStrengthX;
    KrzProperty MinDampStrengthY;
    KrzProperty MinDampStrengthZ;
    KrzProperty MaxDampStrengthX;
    KrzProperty MaxDampStrengthY;
    KrzProperty MaxDampStrengthZ;
    KrzProperty PreferedAngleX;
    KrzProperty PreferedAngleY;
    KrzProperty PreferedAngleZ;
    KrzProperty LookAtProperty;
    KrzProperty UpVectorProperty;
    KrzProperty Show;
    KrzProperty NegativePercentShapeSupport;
    KrzProperty DefaultAttributeIndex;
    KrzProperty Freeze;
    KrzProperty LODBox;

private:
    // The declaration, property by property.
    void DeclareEach(bool force) noexcept;
    struct CharacterLink {
        KrzCharacter* character;
        std::int32_t linkType;
        std::int32_t nodeId;
        std::int32_t extraIndex;
    };

    void StorePivotVector(int set, int which, const KrzVector4& vector) noexcept;
    void MirrorVector(int which, const KrzVector4& vector) noexcept;
    KrzNodeAttribute* FindGeometryOfKind(KrzNodeAttributeKind kind, const KrzClassInfo& classId) const noexcept;
    KrzNodeAttribute* DefaultOfKind(KrzNodeAttributeKind kind, const KrzClassInfo& classId) const noexcept;
    bool LimitsMatchProperties() const noexcept;
    void CopyLimitsFromProperties() noexcept;
    void ApplyQuaternionInterpolationToStacks(std::int32_t mode) noexcept;

    std::int32_t mCullingMode = 0;
    std::uint8_t mLegacyFile = 0;
    KrzNodeTransformData mTransformData;
    KrzNodePivots mPivots;
    KrzArray<KrzString*> mChildNames;
    KrzVector4 mPostTargetRotation{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mTargetUpVector{0.0, 0.0, 0.0, 0.0};
    std::int32_t mShadingMode = 3;
    KrzArray<CharacterLink> mCharacterLinks;

    // The direct children by name: current while its version is the child list's, dropped when
    // a change of the list or a rename could not be followed (the next look-up builds it anew).
    detail::KrzChildNameIndex* ChildNameIndex() const noexcept;
    void FollowChildChange(const KrzConnectNotification& notification) noexcept;
    // Drops the records the evaluators keep of this node (its subtree follows them).
    void InvalidateEvaluation() noexcept;
    void ChildRenamed(KrzNode* child, bool before) noexcept;
    bool ChildIndexIsCurrent() const noexcept;
    static void NodeRenamed(KrzObject* object, bool before) noexcept;
    mutable detail::KrzChildNameIndexHolder mChildIndex;
};

// Moeller-Trumbore on x, y, z: the distance along the direction to the hit. A determinant within
// 1e-6 of zero (below 1e-6 when back faces are culled), a hit outside the triangle, or t <= 1e-6
// is a miss.
bool KrzRayTriangleIntersect(double& distance, const KrzVector4& origin, const KrzVector4& direction,
                             const KrzVector4& vertex0, const KrzVector4& vertex1, const KrzVector4& vertex2,
                             bool cullBackFaces) noexcept;

// `count` zeroed vectors from the SDK heap, with the count kept in front of them; null for a
// negative count or when memory is short. Released with KrzDeleteVector4Array.
KrzVector4* KrzNewVector4Array(int count) noexcept;
void KrzDeleteVector4Array(KrzVector4* array) noexcept;
// The count the array was made with; 0 for null.
int KrzVector4ArrayCount(const KrzVector4* array) noexcept;

// Carries only the properties its creator (a reader) gives it; type word "GenericNode".
class KrzGenericNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzGenericNode, KrzObject)
    KrzTextList& GetTypeWords(KrzTextList& list) const noexcept override;
};

} // namespace krzsdk
