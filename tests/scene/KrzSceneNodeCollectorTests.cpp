// The node collector of the scene conversions (modes, excluded kinds, curve nodes per stack) and
// the "Krz_Root" top node: recognised, inserted once and removed through the conversions.
#include "KrzSceneTestSupport.h"

#include "foundation/KrzSceneUnit.h"
#include "foundation/math/KrzAxisConvention.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/deformation/KrzSceneNodeCollector.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <string>
#include <vector>

namespace krztest {
namespace {

using namespace krzsdk;

// Gives each test a fresh scene. The tests build their node trees below its root node, most of
// them through Child, and compare the results by name.
class SceneNodeCollectorTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        root = scene->GetRootNode();
    }
    // Creates the node in the scene and then links it below the parent, after the children already
    // there. Tests rely on that order, since the collector reports siblings in it.
    KrzNode* Child(KrzNode* parent, const char* name, std::int32_t inherit = 0)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        parent->AddChild(node);
        node->SetInheritType(inherit);
        return node;
    }
    // Lists the names in the order of collection, so a comparison checks the visiting order as
    // well as the set of nodes.
    static std::vector<std::string> Names(const KrzSceneNodeCollector& collector)
    {
        std::vector<std::string> names;
        for (int i = 0; i < collector.GetNodes().GetCount(); ++i) names.push_back(collector.GetNodes()[i]->GetName());
        return names;
    }
    // Gives the three transform properties of the node curve nodes in the stack's first layer.
    static void Animate(KrzNode* node, KrzAnimLayer* layer)
    {
        // A failed assertion leaves only this helper, not the calling test, which then goes on
        // with curve nodes missing.
        for (KrzProperty* property : {&node->LclTranslation, &node->LclRotation, &node->LclScaling})
            ASSERT_NE(property->GetCurveNode(layer, true), nullptr);
    }
    KrzScene* scene = nullptr;
    KrzNode* root = nullptr;
};

TEST_F(SceneNodeCollectorTest, ChildrenWithoutExcludedKindsAndTheirCurveNodesPerStack)
{
    KrzNode* a = Child(root, "a");
    KrzNode* camera = Child(root, "camera");
    camera->SetNodeAttribute(KrzCamera::Create(manager, "cameraAttribute"));
    KrzNode* c = Child(root, "c");
    Child(a, "below a");
    KrzAnimStack* first = KrzAnimStack::Create(scene, "Take 1");
    KrzAnimLayer* firstLayer = KrzAnimLayer::Create(first, "base");
    KrzAnimStack* second = KrzAnimStack::Create(scene, "Take 2");
    KrzAnimLayer* secondLayer = KrzAnimLayer::Create(second, "base");
    // The camera node is animated too. If exclusion dropped only the node and not its curve nodes,
    // the counts below would be 6 instead of 4.
    for (KrzNode* node : {a, camera, c}) {
        Animate(node, firstLayer);
        Animate(node, secondLayer);
    }

    KrzArray<std::int32_t> excluded;
    excluded.Add(static_cast<std::int32_t>(KrzNodeAttributeKind::Camera));
    KrzSceneNodeCollector collector(root, KrzSceneNodeCollector::ModeChildren, &excluded);
    EXPECT_EQ(collector.GetRoot(), root);
    EXPECT_EQ(Names(collector), (std::vector<std::string>{"a", "c"}));
    // Two kept nodes times two stacks make four entries. They are grouped by node and then by
    // stack: 0 and 1 are a in the first and second stack, 2 and 3 are c, so entry 3 is c in the
    // second stack.
    ASSERT_EQ(collector.GetTranslationCurveNodes().GetCount(), 4);
    EXPECT_EQ(collector.GetRotationCurveNodes().GetCount(), 4);
    EXPECT_EQ(collector.GetScalingCurveNodes().GetCount(), 4);
    EXPECT_EQ(collector.GetTranslationCurveNodes()[0], a->LclTranslation.GetCurveNodeInStack(first));
    EXPECT_EQ(collector.GetTranslationCurveNodes()[1], a->LclTranslation.GetCurveNodeInStack(second));
    EXPECT_EQ(collector.GetScalingCurveNodes()[3], c->LclScaling.GetCurveNodeInStack(second));

    // A node without an attribute is never excluded; with no kinds given nothing is.
    KrzNodeCollector all(root, KrzSceneNodeCollector::ModeChildren);
    // The three are a, camera and c. The node below a is a grandchild of the root, which this mode
    // does not reach.
    EXPECT_EQ(all.GetNodes().GetCount(), 3);
}

TEST_F(SceneNodeCollectorTest, DescendantsInVisitingOrderAndExcludedSubtrees)
{
    KrzNode* a = Child(root, "a");
    KrzNode* a1 = Child(a, "a1");
    Child(a1, "a11");
    Child(a, "a2");
    KrzNode* light = Child(root, "light");
    light->SetNodeAttribute(KrzLight::Create(manager, "lightAttribute"));
    Child(light, "under light");
    KrzNode* b = Child(root, "b");
    // An excluded node one level down, with a sibling after it, shows that skipping its subtree
    // does not end the walk of the remaining children of b.
    KrzNode* hiddenBelow = Child(b, "b light");
    hiddenBelow->SetNodeAttribute(KrzLight::Create(manager, "lightAttribute2"));
    Child(hiddenBelow, "under b light");
    Child(b, "b2");

    KrzArray<std::int32_t> excluded;
    excluded.Add(static_cast<std::int32_t>(KrzNodeAttributeKind::Light));
    KrzSceneNodeCollector collector;
    collector.CollectFromScene(scene, KrzSceneNodeCollector::ModeDescendants, &excluded);
    // Parents come before their children, and a subtree is finished before the next sibling: a11
    // precedes a2. The two nodes under the lights carry no light themselves; they are missing
    // because exclusion cuts off the whole subtree.
    EXPECT_EQ(Names(collector), (std::vector<std::string>{"a", "a1", "a11", "a2", "b", "b2"}));
    // No stacks: no curve nodes.
    EXPECT_EQ(collector.GetTranslationCurveNodes().GetCount(), 0);
    EXPECT_EQ(collector.GetScalingCurveNodes().GetCount(), 0);
    // Collecting again appends.
    collector.Collect(a, KrzSceneNodeCollector::ModeChildren);
    // Six nodes from the first call plus a1 and a2, the direct children of a, make eight.
    EXPECT_EQ(collector.GetNodes().GetCount(), 8);
    collector.Clear();
    EXPECT_EQ(collector.GetNodes().GetCount(), 0);
    // A null root is accepted and collects nothing.
    collector.Collect(nullptr, KrzSceneNodeCollector::ModeDescendants);
    EXPECT_EQ(collector.GetNodes().GetCount(), 0);
}

// This mode starts at the grandchildren of the given root and picks nodes by their inherit type,
// at whatever depth they lie.
TEST_F(SceneNodeCollectorTest, NonInheritingNodesBelowTheChildren)
{
    constexpr std::int32_t Rrs = 2;
    KrzNode* child = Child(root, "child", Rrs);  // never tested itself
    Child(child, "rrs grandchild", Rrs);
    // This node is not collected itself, but the walk must still go on below it to find the next
    // one.
    KrzNode* inheriting = Child(child, "inheriting grandchild", 0);
    Child(inheriting, "rrs below inheriting", Rrs);
    Child(inheriting, "rsrs below inheriting", 1);
    KrzSceneNodeCollector collector(root, KrzSceneNodeCollector::ModeNonInheritingBelowChildren);
    // Of the four nodes below child, only the two with inherit type 2 are listed; types 0 and 1
    // are passed over.
    EXPECT_EQ(Names(collector), (std::vector<std::string>{"rrs grandchild", "rrs below inheriting"}));
    // Outside a scene a node has no inheritance of its own to keep.
    EXPECT_FALSE(KrzSceneNodeCollector::HasOwnScaleInheritance(KrzNode::Create(manager, "loose")));
    // Inherit type 0 inside a scene counts as an inheritance of its own, which is why the mode
    // above left this node out. A null node is answered with false.
    EXPECT_TRUE(KrzSceneNodeCollector::HasOwnScaleInheritance(inheriting));
    EXPECT_FALSE(KrzSceneNodeCollector::HasOwnScaleInheritance(nullptr));
}

// A walk that used one call frame per level could run out of stack on a chain of 20000 links, so
// the collector has to keep its pending nodes elsewhere.
TEST_F(SceneNodeCollectorTest, DeepChainsAreWalkedWithoutRecursion)
{
    KrzNode* parent = Child(root, "top");
    for (int i = 0; i < 20000; ++i) parent = Child(parent, "link");
    KrzSceneNodeCollector collector(root, KrzSceneNodeCollector::ModeDescendants);
    // The top node and 20000 links make 20001 nodes. The deepest link comes last, at index 20000,
    // because parents are visited first.
    EXPECT_EQ(collector.GetNodes().GetCount(), 20001);
    EXPECT_EQ(collector.GetNodes()[20000], parent);
}

TEST_F(SceneNodeCollectorTest, RootNodesByName)
{
    // The marker may stand anywhere in the name and its case counts: a suffix or a prefix still
    // matches, while "krz_root" and the bare "Root" do not.
    const struct {
        const char* name;
        bool root;
    } cases[] = {{"Krz_Root", true}, {"Krz_Root1", true}, {"My Krz_Root", true}, {"Root", false}, {"krz_root", false}};
    for (const auto& row : cases) {
        KrzNode* node = KrzNode::Create(manager, row.name);
        EXPECT_EQ(KrzRootNodeUtility::IsRootNode(node), row.root) << row.name;
        // Both functions have to give the same answer for a name, or one part of the code would
        // treat a node as a root node and another would not.
        EXPECT_EQ(KrzNodeNameHasRootMarker(node), row.root) << row.name;
    }
    EXPECT_FALSE(KrzRootNodeUtility::IsRootNode(nullptr));
}

// Records what the conversions are asked to do.
struct RecordingConversions : KrzAxisSceneConversion, KrzUnitSceneConversion {
    // One recorded call. Values that a conversion is not given stay at their defaults, such as a
    // scale of 0 or a null node. The child names are copied at the time of the call, because the
    // children are moved afterwards and the node may be gone by the time a test looks.
    struct Call {
        std::string what;
        KrzAxisConvention target;
        KrzAxisConvention source;
        double targetScale = 0.0;
        double sourceScale = 0.0;
        KrzNode* node = nullptr;
        std::vector<std::string> children;
    };
    // A null node gives an empty list: the loop condition tests the pointer before it asks for the
    // child count.
    static std::vector<std::string> ChildrenOf(KrzNode* node)
    {
        std::vector<std::string> names;
        for (int i = 0; node && i < node->GetChildCount(); ++i) names.push_back(node->GetChild(i)->GetName());
        return names;
    }
    void ApplyToScene(const KrzAxisConvention& target, KrzScene*) override { calls.push_back({"scene", target, {}, 0, 0, nullptr, {}}); }
    void ApplyToSceneThroughRoot(const KrzAxisConvention& target, KrzScene*, KrzNode* node) override
    {
        calls.push_back({"axis through root", target, {}, 0, 0, node, ChildrenOf(node)});
    }
    void ApplyToChildren(const KrzAxisConvention& target, KrzNode* node, const KrzAxisConvention& source) override
    {
        calls.push_back({"axis below", target, source, 0, 0, node, ChildrenOf(node)});
    }
    void RescaleHierarchy(const KrzSceneUnit& target, KrzNode* node, const KrzSceneUnit& source,
                          const KrzUnitRescaleOptions& options) override
    {
        // The options are checked here because a Call has no field for them. A removal that
        // rescaled only part of the hierarchy would fail at this point.
        EXPECT_TRUE(options.scaleNonInheritingNodes && options.scaleLimits && options.scaleClusters &&
                    options.scaleLightIntensity && options.scalePhotometricProperties && options.scaleCameraClipPlanes);
        calls.push_back({"unit below", {}, {}, target.GetScaleFactor(), source.GetScaleFactor(), node, ChildrenOf(node)});
    }
    // This conversion is given no source unit, so the recorded source scale stays 0.
    void RescaleSceneByRootNode(const KrzSceneUnit& target, KrzScene*, KrzNode* node,
                                const KrzUnitRescaleOptions&) override
    {
        calls.push_back({"unit through root", {}, {}, target.GetScaleFactor(), 0, node, ChildrenOf(node)});
    }
    // This override and the next accept a call without recording it, so the call counts in the
    // tests cover the other five only.
    void ApplyMultiplier(const KrzSceneUnit&, KrzNode*, bool) override {}
    void RescaleScene(const KrzSceneUnit&, KrzScene*, const KrzUnitRescaleOptions&) override {}
    // Stands in for the installed conversions while it lives.
    RecordingConversions() : axis(KrzGetAxisSceneConversion()), unit(KrzGetUnitSceneConversion())
    {
        // The initialisers above have already saved the installed conversions. Installing first
        // would save this object instead, and the destructor would then put back a pointer to
        // itself.
        KrzSetAxisSceneConversion(this);
        KrzSetUnitSceneConversion(this);
    }
    // The recorder is a local variable of a test. Without this step the installed pointers would
    // outlive it, and the next conversion would call a destroyed object.
    ~RecordingConversions() override
    {
        KrzSetAxisSceneConversion(axis);
        KrzSetUnitSceneConversion(unit);
    }
    // The two saved pointers are only handed back on destruction; the recorder does not own them.
    KrzAxisSceneConversion* axis;
    KrzUnitSceneConversion* unit;
    std::vector<Call> calls;
};

TEST_F(SceneNodeCollectorTest, RootNodeRemovedAfterConvertingItsChildren)
{
    scene->GetGlobalSettings()->SetSceneUnit(KrzSceneUnit::Metre);
    const KrzAxisConvention sceneAxis(KrzAxisPreset::YUpRightHanded);
    scene->GetGlobalSettings()->SetAxisConvention(sceneAxis);
    KrzNode* marker = Child(root, "Krz_Root");
    // The rotation and the scaling of the marker are what the removal reads: -90 degrees about x
    // tells the axis system of its children, 2.5 their unit.
    marker->LclRotation.SetVector({-90.0, 0.0, 0.0});
    marker->LclScaling.SetVector({2.5, 2.5, 2.5});
    Child(marker, "first");
    Child(marker, "second");
    Child(root, "stays");

    // Installed after the scene is built, so the list holds only what the removal asks for.
    RecordingConversions conversions;
    ASSERT_TRUE(KrzRootNodeUtility::RemoveAllRootNodes(scene));
    // One root node leads to two calls on that node, first the axes and then the unit.
    ASSERT_EQ(conversions.calls.size(), 2u);
    const auto& axis = conversions.calls[0];
    EXPECT_EQ(axis.what, "axis below");
    // The children were in the system the rotation tells; they are converted from it into the
    // scene's, which keeps their world positions.
    EXPECT_TRUE(axis.source == KrzAxisConvention(KrzAxisPreset::ZUpRightHanded));
    EXPECT_TRUE(axis.target == sceneAxis);
    EXPECT_EQ(axis.node, marker);
    EXPECT_EQ(axis.children, (std::vector<std::string>{"first", "second"}));  // before the move
    const auto& unit = conversions.calls[1];
    EXPECT_EQ(unit.what, "unit below");
    // A metre has scale factor 100, and the marker's scaling of 2.5 makes the unit of its children
    // 250. They are then rescaled from 250 to the scene's 100.
    EXPECT_NEAR(unit.sourceScale, 100.0 * 2.5, 1e-9);
    EXPECT_EQ(unit.targetScale, 100.0);
    // The children moved up in their order; the root node is gone.
    EXPECT_EQ(RecordingConversions::ChildrenOf(root), (std::vector<std::string>{"stays", "first", "second"}));
    EXPECT_EQ(root->FindChild("Krz_Root", false), nullptr);

    EXPECT_FALSE(KrzRootNodeUtility::RemoveAllRootNodes(nullptr));
    EXPECT_TRUE(KrzRootNodeUtility::RemoveAllRootNodes(scene));  // none left: nothing happens
    // Still the two calls from the first removal: neither the null scene nor the scene without
    // root nodes reached a conversion.
    EXPECT_EQ(conversions.calls.size(), 2u);

    // The rotation decides the children's system: +90 and any other angle the +Y preset; none
    // keeps the scene's own system, which needs no axis conversion.
    const struct {
        double rx;
        bool converted;
    } angles[] = {{90.0, true}, {0.0, false}, {45.0, true}};
    // The scene is switched to Z up so that the Y-up source expected for 90 and 45 degrees differs
    // from the scene's own system.
    scene->GetGlobalSettings()->SetAxisConvention(KrzAxisConvention(KrzAxisPreset::ZUpRightHanded));
    for (const auto& row : angles) {
        // Each row looks at the first and last call, so those of the row before must be gone.
        conversions.calls.clear();
        KrzNode* another = Child(root, "Krz_Root2");
        another->LclRotation.SetVector({row.rx, 0.0, 0.0});
        ASSERT_TRUE(KrzRootNodeUtility::RemoveAllRootNodes(scene));
        ASSERT_FALSE(conversions.calls.empty());
        // With a rotation of 0 the axis call is left out and the unit call comes first. The unit
        // call is made for each row, although no scaling was set on these markers.
        EXPECT_EQ(conversions.calls[0].what == "axis below", row.converted) << row.rx;
        if (row.converted) {
            EXPECT_TRUE(conversions.calls[0].source == KrzAxisConvention(KrzAxisPreset::YUpRightHanded)) << row.rx;
        }
        EXPECT_EQ(conversions.calls.back().what, "unit below");
    }
}

TEST_F(SceneNodeCollectorTest, InsertRootNodeKeepsOneRootNode)
{
    Child(root, "a");
    Child(root, "b");
    // Read from the scene itself, so that the first insertion asks for exactly what the scene
    // already has.
    const KrzAxisConvention current = scene->GetGlobalSettings()->GetAxisConvention();
    const KrzSceneUnit unit = scene->GetGlobalSettings()->GetSceneUnit();
    RecordingConversions conversions;
    // Already in the axis system and unit: no node.
    EXPECT_TRUE(KrzRootNodeUtility::InsertRootNode(scene, current, unit, KrzUnitRescaleAll));
    EXPECT_EQ(RecordingConversions::ChildrenOf(root), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(conversions.calls.empty());

    const KrzAxisConvention zUp(KrzAxisPreset::ZUpRightHanded);
    // The second round starts with the marker of the first in place. It has to be taken out before
    // a new one goes in; otherwise the root would hold two, or the new marker would hold the old
    // one instead of a and b.
    for (int round = 0; round < 2; ++round) {
        conversions.calls.clear();
        ASSERT_TRUE(KrzRootNodeUtility::InsertRootNode(scene, zUp, KrzSceneUnit::Metre, KrzUnitRescaleAll));
        ASSERT_EQ(root->GetChildCount(), 1);
        KrzNode* marker = root->GetChild(0);
        EXPECT_STREQ(marker->GetName(), "Krz_Root");
        EXPECT_EQ(marker->GetScene(), scene);
        EXPECT_EQ(RecordingConversions::ChildrenOf(marker), (std::vector<std::string>{"a", "b"}));
        // Only the last two calls are checked, since taking out the earlier marker may put calls
        // of its own in front of them.
        ASSERT_GE(conversions.calls.size(), 2u);
        EXPECT_EQ(conversions.calls[conversions.calls.size() - 2].what, "axis through root");
        EXPECT_EQ(conversions.calls.back().what, "unit through root");
        // Both children must already be below the marker, which itself must be in the scene, when
        // the insertion returns; the unit conversion is given that same node.
        EXPECT_EQ(conversions.calls.back().node, marker);
        EXPECT_EQ(conversions.calls.back().targetScale, 100.0);
    }
    EXPECT_FALSE(KrzRootNodeUtility::InsertRootNode(nullptr, zUp, KrzSceneUnit::Metre, KrzUnitRescaleAll));
}

// With the scene's own conversions: inserting twice leaves one root node, the first taken out and
// converted back first; taking the roots out bakes their transform into the children. Every node
// keeps its world position throughout.
TEST_F(SceneNodeCollectorTest, RootNodesKeepEveryWorldPosition)
{
    scene->GetGlobalSettings()->SetAxisConvention(KrzAxisConvention(KrzAxisPreset::YUpRightHanded));
    scene->GetGlobalSettings()->SetSceneUnit(KrzSceneUnit::Centimetre);
    KrzNode* a = Child(root, "a");
    KrzNode* b = Child(a, "b");
    KrzNode* c = Child(root, "c");
    a->LclTranslation.SetVector({0.0, 1.0, 0.0});
    b->LclTranslation.SetVector({0.0, 0.0, 2.0});
    c->LclTranslation.SetVector({3.0, 0.0, 0.0});
    c->LclRotation.SetVector({0.0, 30.0, 0.0});
    const KrzTimeValue stored(KrzTimeValue::InfiniteTicks);
    // Evaluates the nodes anew on each call, always in the order a, b, c, so that two results can
    // be compared index by index after the tree has changed.
    auto world = [&] {
        std::vector<KrzVector4> points;
        for (KrzNode* node : {a, b, c}) points.push_back(node->EvaluateGlobalTransform(stored).GetTranslation());
        return points;
    };
    // The trace gives the index of the failing node: 0 for a, 1 for b, 2 for c. The tolerance
    // allows for rounding in the rotations and scalings.
    auto expectWorld = [&](const std::vector<KrzVector4>& expected) {
        const std::vector<KrzVector4> now = world();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(now[i][k], expected[i][k], 1e-9);
        }
    };
    // Counts only direct children of the scene's root node; a marker nested inside another would
    // not show up here.
    auto roots = [&] {
        int count = 0;
        for (int i = 0; i < root->GetChildCount(); ++i) count += KrzRootNodeUtility::IsRootNode(root->GetChild(i)) ? 1 : 0;
        return count;
    };
    const KrzAxisConvention zUp(KrzAxisPreset::ZUpRightHanded);
    ASSERT_TRUE(KrzRootNodeUtility::InsertRootNode(scene, zUp, KrzSceneUnit::Metre, KrzUnitRescaleAll));
    ASSERT_EQ(roots(), 1);
    // Up was y, now z; a centimetre is a hundredth of a metre.
    const std::vector<KrzVector4> converted = world();
    EXPECT_NEAR(converted[0].z, 0.01, 1e-9);
    // Before the conversion b lies at (0, 1, 2) centimetres in the world. Turning Y up into Z up
    // sends z = 2 to y = -2, and in metres that is -0.02.
    EXPECT_NEAR(converted[1].y, -0.02, 1e-9);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(KrzRootNodeUtility::InsertRootNode(scene, zUp, KrzSceneUnit::Metre, KrzUnitRescaleAll));
        EXPECT_EQ(roots(), 1);
        // A single child also shows that a and c are below the marker and not next to it.
        EXPECT_EQ(root->GetChildCount(), 1);
        expectWorld(converted);
    }
    ASSERT_TRUE(KrzRootNodeUtility::RemoveAllRootNodes(scene));
    EXPECT_EQ(roots(), 0);
    EXPECT_EQ(RecordingConversions::ChildrenOf(root), (std::vector<std::string>{"a", "c"}));
    // Removing the marker does not go back to Y up: the scene stays in the system that the
    // insertion gave it.
    EXPECT_TRUE(scene->GetGlobalSettings()->GetAxisConvention() == zUp);
    expectWorld(converted);
}

} // namespace
} // namespace krztest
