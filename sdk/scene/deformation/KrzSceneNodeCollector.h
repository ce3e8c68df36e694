// The node collection behind the unit and axis conversions of a scene, and the extra top node
// ("Krz_Root") those conversions can go through. KrzSceneNodeCollector gathers the nodes whose
// transforms a conversion changes, with the curve nodes of their "Lcl Translation", "Lcl
// Rotation" and "Lcl Scaling" in the first layer of each animation stack; it owns only its lists.
// Walks meet each node once, without recursion.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/detail/KrzPointerSet.h"

#include <cstdint>

namespace krzsdk {

class KrzAnimCurveNode;
class KrzAnimStack;
class KrzAxisConvention;
class KrzNode;
class KrzScene;
class KrzSceneUnit;
struct KrzUnitRescaleOptions;

class KrzSceneNodeCollector {
public:
    enum Mode : int {
        // The root's children.
        ModeChildren = 0,
        // Every node below the root, each before its children.
        ModeDescendants = 1,
        // The nodes below the root's children that do not inherit their parent's scaling (Rrs).
        ModeNonInheritingBelowChildren = 2,
    };

    KrzSceneNodeCollector() noexcept = default;
    // Collects at once.
    KrzSceneNodeCollector(KrzNode* root, int mode, const KrzArray<std::int32_t>* excludedTypes = nullptr) noexcept;
    ~KrzSceneNodeCollector();
    KrzSceneNodeCollector(const KrzSceneNodeCollector&) = delete;
    KrzSceneNodeCollector& operator=(const KrzSceneNodeCollector&) = delete;

    // Appends to the lists. A node whose default attribute reports one of `excludedTypes` is left
    // out with all its descendants; a node without an attribute never is.
    void Collect(KrzNode* root, int mode, const KrzArray<std::int32_t>* excludedTypes = nullptr) noexcept;
    void CollectFromScene(KrzScene* scene, int mode, const KrzArray<std::int32_t>* excludedTypes = nullptr) noexcept;
    // Empties the lists.
    void Clear() noexcept;

    // True for a node in a scene whose inherit type is not Rrs.
    static bool HasOwnScaleInheritance(const KrzNode* node) noexcept;

    KrzNode* GetRoot() const noexcept { return mRoot; }
    const KrzArray<KrzNode*>& GetNodes() const noexcept { return mNodes; }
    // A curve node shared by several stacks is listed once per stack.
    const KrzArray<KrzAnimCurveNode*>& GetTranslationCurveNodes() const noexcept { return mTranslationCurveNodes; }
    const KrzArray<KrzAnimCurveNode*>& GetRotationCurveNodes() const noexcept { return mRotationCurveNodes; }
    const KrzArray<KrzAnimCurveNode*>& GetScalingCurveNodes() const noexcept { return mScalingCurveNodes; }

private:
    bool IsExcluded(const KrzNode* node) const noexcept;
    void CollectBelow(KrzNode* node, int mode) noexcept;
    void Append(KrzNode* node) noexcept;
    void CollectCurveNodes(KrzNode* node) noexcept;

    KrzArray<KrzAnimCurveNode*> mTranslationCurveNodes;
    KrzArray<KrzAnimCurveNode*> mRotationCurveNodes;
    KrzArray<KrzAnimCurveNode*> mScalingCurveNodes;
    KrzArray<KrzNode*> mNodes;
    KrzNode* mRoot = nullptr;
    // For one Collect: the excluded kinds, the nodes met, and the stacks of the last scene met
    // (most nodes share one scene).
    const KrzArray<std::int32_t>* mExcluded = nullptr;
    detail::KrzPointerSet mVisited;
    KrzScene* mStackScene = nullptr;
    KrzArray<KrzAnimStack*> mStacks;
};

// The earlier name of the collector.
using KrzNodeCollector = KrzSceneNodeCollector;

// Whether the node is a "Krz_Root" top node (KrzRootNodeUtility::IsRootNode).
bool KrzNodeNameHasRootMarker(const KrzNode* node) noexcept;

class KrzRootNodeUtility {
public:
    // True when the node's current name contains "Krz_Root"; false for null.
    static bool IsRootNode(const KrzNode* node) noexcept;
    // Takes every "Krz_Root" child of the scene's root node out: the hierarchy below it is
    // converted by the transform it carried, its children move up and it is destroyed. False for
    // a null scene or one without a root node.
    static bool RemoveAllRootNodes(KrzScene* scene) noexcept;
    // Removes the root nodes, then, unless the scene already has the axis system and unit, puts
    // all top nodes under a new "Krz_Root" and converts the scene through it. False for a null
    // scene or when the removal fails.
    static bool InsertRootNode(KrzScene* scene, const KrzAxisConvention& axisConvention,
                               const KrzSceneUnit& sceneUnit, const KrzUnitRescaleOptions& conversionOptions) noexcept;
};

} // namespace krzsdk
