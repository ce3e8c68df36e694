// Node collection for scene conversions and the "Krz_Root" top node.
#include "scene/deformation/KrzSceneNodeCollector.h"

#include "foundation/KrzSceneUnit.h"
#include "foundation/KrzTime.h"
#include "foundation/math/KrzAxisConvention.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

constexpr std::int32_t kInheritRrs = 2;
const char* const kRootNodeName = "Krz_Root";

KrzScene* SceneOf(const KrzNode* node) noexcept
{
    return static_cast<KrzScene*>(node->GetDstObject(KrzScene::ClassId, 0));
}

} // namespace

KrzSceneNodeCollector::KrzSceneNodeCollector(KrzNode* root, int mode,
                                             const KrzArray<std::int32_t>* excludedTypes) noexcept
{
    Collect(root, mode, excludedTypes);
}

KrzSceneNodeCollector::~KrzSceneNodeCollector()
{
    Clear();
}

void KrzSceneNodeCollector::Clear() noexcept
{
    mTranslationCurveNodes.Free();
    mRotationCurveNodes.Free();
    mScalingCurveNodes.Free();
    mNodes.Free();
    mRoot = nullptr;
}

bool KrzSceneNodeCollector::HasOwnScaleInheritance(const KrzNode* node) noexcept
{
    return node && SceneOf(node) && node->GetInheritType() != kInheritRrs;
}

bool KrzSceneNodeCollector::IsExcluded(const KrzNode* node) const noexcept
{
    if (!mExcluded || mExcluded->GetCount() == 0) return false;
    const KrzNodeAttribute* attribute = node->GetNodeAttribute();
    return attribute && mExcluded->Find(static_cast<std::int32_t>(attribute->GetAttributeType()), 0) >= 0;
}

void KrzSceneNodeCollector::Collect(KrzNode* root, int mode, const KrzArray<std::int32_t>* excludedTypes) noexcept
{
    mRoot = root;
    if (!root) return;
    mExcluded = excludedTypes;
    mVisited.Clear();
    mVisited.Insert(root);
    const int count = root->GetChildCount();
    for (int i = 0; i < count; ++i) {
        KrzNode* child = root->GetChild(i);
        if (!child || !mVisited.Insert(child)) continue;
        if (mode == ModeNonInheritingBelowChildren) {
            const int grandchildren = child->GetChildCount();
            for (int g = 0; g < grandchildren; ++g) CollectBelow(child->GetChild(g), mode);
            continue;
        }
        if (IsExcluded(child)) continue;
        Append(child);
        if (mode != ModeDescendants) continue;
        const int grandchildren = child->GetChildCount();
        for (int g = 0; g < grandchildren; ++g) CollectBelow(child->GetChild(g), mode);
    }
    mExcluded = nullptr;
    mVisited.Clear();
    mStackScene = nullptr;
    mStacks.Free();
}

void KrzSceneNodeCollector::CollectFromScene(KrzScene* scene, int mode,
                                             const KrzArray<std::int32_t>* excludedTypes) noexcept
{
    if (scene) Collect(scene->GetRootNode(), mode, excludedTypes);
}

void KrzSceneNodeCollector::CollectBelow(KrzNode* start, int mode) noexcept
{
    // Depth first, each node before its children, children in order; an explicit stack keeps deep
    // hierarchies off the call stack.
    KrzArray<KrzNode*> pending;
    if (!start || pending.Add(start) < 0) return;
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        if (!mVisited.Insert(node) || IsExcluded(node)) continue;
        const bool skipped =
            mode == ModeNonInheritingBelowChildren && (HasOwnScaleInheritance(node) || node->GetParent() == mRoot);
        if (!skipped) {
            Append(node);
            if (mode == ModeChildren) continue;
        }
        for (int i = node->GetChildCount() - 1; i >= 0; --i) {
            if (KrzNode* child = node->GetChild(i)) pending.Add(child);
        }
    }
    pending.Free();
}

void KrzSceneNodeCollector::Append(KrzNode* node) noexcept
{
    mNodes.Add(node);
    CollectCurveNodes(node);
}

void KrzSceneNodeCollector::CollectCurveNodes(KrzNode* node) noexcept
{
    KrzScene* scene = SceneOf(node);
    if (!scene) return;
    if (scene != mStackScene) {
        // The stack of each name, as the scene's first stack of that name.
        mStacks.Free();
        mStackScene = scene;
        KrzArray<KrzString*> names;
        scene->FillAnimStackNameArray(names);
        for (int i = 0; i < names.GetCount(); ++i) {
            mStacks.Add(scene->FindAnimStack(names[i]->Text()));
            names[i]->~KrzString();
            KrzFree(names[i]);
        }
        names.Free();
    }
    for (int i = 0; i < mStacks.GetCount(); ++i) {
        KrzAnimStack* stack = mStacks[i];
        if (!stack) continue;
        if (KrzAnimCurveNode* curveNode = node->LclTranslation.GetCurveNodeInStack(stack)) mTranslationCurveNodes.Add(curveNode);
        if (KrzAnimCurveNode* curveNode = node->LclRotation.GetCurveNodeInStack(stack)) mRotationCurveNodes.Add(curveNode);
        if (KrzAnimCurveNode* curveNode = node->LclScaling.GetCurveNodeInStack(stack)) mScalingCurveNodes.Add(curveNode);
    }
}

// ---------------------------------------------------------------------------------------------
// KrzRootNodeUtility

bool KrzRootNodeUtility::IsRootNode(const KrzNode* node) noexcept
{
    return node && std::strstr(node->GetName(), kRootNodeName) != nullptr;
}

bool KrzNodeNameHasRootMarker(const KrzNode* node) noexcept
{
    return KrzRootNodeUtility::IsRootNode(node);
}

namespace {

// The system the children of a root node are in, read from the transform it carries.
struct RootSystem {
    KrzAxisConvention axis;
    KrzSceneUnit unit;
};

// Takes every root node out; the hierarchy below each is converted by the transform it carried
// into the scene's system, so every node keeps its world position. `first` receives the system
// the first root's children were in: the scene's before that root was put in.
bool RemoveRoots(KrzScene* scene, RootSystem* first) noexcept
{
    KrzNode* top = scene ? scene->GetRootNode() : nullptr;
    if (!top) return false;
    KrzArray<KrzNode*> roots;
    for (int i = 0; i < top->GetChildCount(); ++i) {
        KrzNode* child = top->GetChild(i);
        if (KrzRootNodeUtility::IsRootNode(child)) roots.Add(child);
    }
    if (roots.GetCount() == 0) return true;
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    const KrzAxisConvention axis = settings ? settings->GetAxisConvention() : KrzAxisConvention();
    const KrzSceneUnit unit = settings ? settings->GetSceneUnit() : KrzSceneUnit();
    for (int r = 0; r < roots.GetCount(); ++r) {
        KrzNode* root = roots[r];
        const KrzMatrix global = root->EvaluateGlobalTransform(KrzTimeValue(KrzTimeValue::InfiniteTicks), 0, false, false);
        const KrzVector4 rotation = global.GetRotation();
        double scale = global.GetScaling().x;
        if (std::fabs(scale) <= 1e-6) scale = 1.0;
        const double rx = rotation.x;
        KrzAxisConvention target(KrzAxisPreset::YUpRightHanded);
        if (std::fabs(rx + 90.0) <= 1e-6) {
            target = KrzAxisConvention(KrzAxisPreset::ZUpRightHanded);
        } else if (std::fabs(rx) <= 1e-6) {
            target = axis;
        }
        const KrzSceneUnit targetUnit(unit.GetScaleFactor() * scale, 1.0);
        if (r == 0 && first) *first = RootSystem{target, targetUnit};
        // The children are in the system the root's transform carried them out of: they are
        // converted from it into the scene's, as the root no longer does it for them.
        axis.ApplyToChildren(root, target);
        unit.RescaleHierarchy(root, targetUnit, KrzUnitRescaleAll);
        // Each move takes the current first child, so the children keep their order under the
        // scene's root (moving from the last one, as appends, would reverse them every time).
        for (int c = root->GetChildCount(); c > 0; --c) {
            if (!top->AddChild(root->GetChild(0))) break;
        }
        top->RemoveChild(root);
        root->Destroy();
    }
    roots.Free();
    return true;
}

} // namespace

bool KrzRootNodeUtility::RemoveAllRootNodes(KrzScene* scene) noexcept
{
    return RemoveRoots(scene, nullptr);
}

bool KrzRootNodeUtility::InsertRootNode(KrzScene* scene, const KrzAxisConvention& axisConvention,
                                        const KrzSceneUnit& sceneUnit,
                                        const KrzUnitRescaleOptions& conversionOptions) noexcept
{
    RootSystem before{KrzAxisConvention(), KrzSceneUnit()};
    bool hadRoot = false;
    if (KrzNode* top = scene ? scene->GetRootNode() : nullptr) {
        for (int i = 0; i < top->GetChildCount() && !hadRoot; ++i) hadRoot = IsRootNode(top->GetChild(i));
    }
    if (!scene || !RemoveRoots(scene, &before)) return false;
    KrzGlobalSettings* settings = scene->GetGlobalSettings();
    // A root put in earlier is converted back first: the scene returns to the system it had
    // before, and a second insertion with the same system puts one root in again.
    if (hadRoot && settings) {
        before.axis.ApplyToScene(scene);
        before.unit.RescaleScene(scene, KrzUnitRescaleAll);
    }
    if (settings && settings->GetAxisConvention() == axisConvention && settings->GetSceneUnit() == sceneUnit) return true;
    // Made in the scene, so that it is one of its nodes like those it holds.
    KrzNode* root = KrzNode::Create(scene, kRootNodeName);
    KrzNode* top = scene->GetRootNode();
    if (!root || !top) return false;
    const int count = top->GetChildCount();
    for (int i = 0; i < count; ++i) {
        if (KrzNode* child = top->GetChild(0)) root->AddChild(child);
    }
    top->AddChild(root);
    axisConvention.ApplyToSceneThroughRoot(scene, root);
    sceneUnit.RescaleSceneByRootNode(scene, root, conversionOptions);
    return true;
}

} // namespace krzsdk
