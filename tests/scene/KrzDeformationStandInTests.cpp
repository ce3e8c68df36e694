// Skins, clusters, blend-shape channels and shapes, weighted maps and their index mapping, curve
// nodes with channels and curves, and the deformation evaluator.
#include "KrzSceneTestSupport.h"
#include "KrzTestAllocHooks.h"

#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/KrzDeformEvaluator.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

namespace krztest {
namespace {

using namespace krzsdk;

// Checks deformation objects and the animation curves that drive them, through their public calls
// and mostly one small object graph per test. The first tests build skins, clusters, blend-shape
// channels and index mappings straight from the manager and follow the arrays that must stay
// parallel to each other. The allocation test stands outside the fixture and repeats mapping calls
// while allocations fail. The later tests share a scene, stack, layer and node built in SetUp,
// because property curves are looked up per layer.
class DeformationTest : public SceneTest {};

TEST_F(DeformationTest, SkinClustersAndBlendList)
{
    KrzSkin* skin = KrzSkin::Create(manager, "skin");
    KrzCluster* first = KrzCluster::CreateIn(skin, "first");
    EXPECT_EQ(skin->GetClusterCount(), 1);  // made in the skin: connected to it
    // A cluster created in the manager belongs to no skin until AddCluster connects it. It then
    // takes index 1 behind the one created in the skin, and index 2 is one past the end and reads
    // null.
    KrzCluster* second = KrzCluster::Create(manager, "second");
    EXPECT_TRUE(skin->AddCluster(second));
    EXPECT_FALSE(skin->AddCluster(nullptr));
    EXPECT_EQ(skin->GetCluster(1), second);
    EXPECT_EQ(skin->GetCluster(2), nullptr);
    // Removal hands back the cluster it took out and null when the cluster is no longer there, so
    // the repeated call must leave the count at 1.
    EXPECT_EQ(skin->RemoveCluster(first), first);
    EXPECT_EQ(skin->RemoveCluster(first), nullptr);
    EXPECT_EQ(skin->GetClusterCount(), 1);

    // A skin without a blend list has a null index pointer, not an empty array. A negative count
    // is refused before anything is stored.
    EXPECT_EQ(skin->BlendIndices(), nullptr);
    EXPECT_FALSE(skin->SetBlendCount(-1));
    ASSERT_TRUE(skin->SetBlendCount(3));
    EXPECT_EQ(skin->BlendIndexCount(), 3);
    EXPECT_EQ(skin->BlendWeights()[2], 0.0);
    // The last of the three weights is written through the pointer and looked for again in the
    // clone, which shows that the list is copied over its full length.
    skin->BlendWeights()[2] = 0.5;
    KrzSkin* copy = static_cast<KrzSkin*>(skin->Clone(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetDeformerType(), KrzDeformer::TypeSkin);
    ASSERT_EQ(copy->BlendIndexCount(), 3);
    EXPECT_EQ(copy->BlendWeights()[2], 0.5);
}

TEST_F(DeformationTest, ClusterPairsLinksAndMatrices)
{
    KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
    EXPECT_FALSE(cluster->AddControlPointIndex(-1, 1.0));
    EXPECT_TRUE(cluster->AddControlPointIndex(4, 0.25));
    EXPECT_TRUE(cluster->AddControlPointIndex(9, 0.75));
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
    cluster->GetControlPointIndices()[0] = 5;  // writable in place
    EXPECT_EQ(cluster->GetControlPointWeights()[1], 0.75);
    // Growing from 2 to 3 pairs keeps the earlier ones, including the 5 written in place, and
    // fills the new index with 0. The refused count of -2 further down must leave all three.
    EXPECT_TRUE(cluster->SetControlPointCount(3));
    EXPECT_EQ(cluster->GetControlPointIndices()[0], 5);
    EXPECT_EQ(cluster->GetControlPointIndices()[2], 0);
    EXPECT_FALSE(cluster->SetControlPointCount(-2));
    EXPECT_EQ(cluster->GetControlPointIndicesCount(), 3);

    EXPECT_EQ(cluster->GetLinkMode(), KrzCluster::LinkAdditive);
    EXPECT_TRUE(cluster->SetLinkMode(3));  // kept as given
    EXPECT_EQ(cluster->GetLinkMode(), 3);
    EXPECT_TRUE(cluster->SetLinkMode(KrzCluster::LinkTotalOne));
    EXPECT_EQ(cluster->GetLinkMode(), KrzCluster::LinkTotalOne);

    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* bone = KrzNode::Create(scene, "bone");
    KrzNode* other = KrzNode::Create(scene, "other");
    KrzNode* model = KrzNode::Create(scene, "model");
    // A cluster holds one link, so the second SetLink replaces the bone. The associate model is
    // kept apart from it, which is why the link is read again after SetAssociateModel.
    EXPECT_TRUE(cluster->SetLink(bone));
    EXPECT_TRUE(cluster->SetLink(other));
    EXPECT_EQ(cluster->GetLink(), other);
    EXPECT_TRUE(cluster->SetAssociateModel(model));
    EXPECT_EQ(cluster->GetAssociateModel(), model);
    EXPECT_EQ(cluster->GetLink(), other);
    EXPECT_FALSE(cluster->SetLink(nullptr));  // changes nothing
    EXPECT_EQ(cluster->GetLink(), other);

    KrzMatrix link;
    // Only the link matrix is set. The transform matrix has to stay identity, since the two are
    // stored separately.
    link.SetTranslation(KrzVector4(1.0, 2.0, 3.0, 0.0));
    cluster->SetTransformLinkMatrix(link);
    cluster->SetUserData("id", "text");
    EXPECT_TRUE(cluster->GetTransformMatrix().IsIdentity());
    // The clone is made after the pairs, link mode, user data and link matrix have been changed,
    // so a field the copy forgot would show up with its default.
    KrzCluster* copy = static_cast<KrzCluster*>(cluster->Clone(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->GetTransformLinkMatrix() == link);
    EXPECT_STREQ(copy->GetUserDataID().Text(), "id");
    EXPECT_STREQ(copy->GetUserData().Text(), "text");
    EXPECT_EQ(copy->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(copy->GetLinkMode(), KrzCluster::LinkTotalOne);
}

TEST_F(DeformationTest, ChannelFullWeightsFollowTheirTargets)
{
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    KrzBlendShapeChannel* otherChannel = KrzBlendShapeChannel::Create(manager, "other");
    KrzShape* a = KrzShape::Create(manager, "a");
    KrzShape* b = KrzShape::Create(manager, "b");
    KrzShape* c = KrzShape::Create(manager, "c");
    EXPECT_TRUE(channel->DeformPercent.GetFlag(0x2));
    EXPECT_EQ(channel->GetDeformPercent(), 0.0);
    EXPECT_FALSE(channel->AttachTarget(nullptr, 10.0));
    // Weights run parallel to targets: a, b, c go with 40, 70, 100. The rest of the test changes
    // the targets and checks that the weights move with them.
    EXPECT_TRUE(channel->AttachTarget(a, 40.0));
    EXPECT_TRUE(channel->AttachTarget(b, 70.0));
    EXPECT_TRUE(channel->AttachTarget(c, 100.0));
    EXPECT_EQ(a->GetChannel(), channel);

    // Moving b to another channel takes its entry out of both lists here. That leaves a, c with
    // 40, 100, so c and its weight both slide from index 2 to 1, and b arrives in the other
    // channel with 55.
    EXPECT_TRUE(b->SetChannel(otherChannel, 55.0));
    EXPECT_EQ(b->GetChannel(), otherChannel);
    ASSERT_EQ(channel->TargetCount(), 2);
    ASSERT_EQ(channel->TargetFullWeightCount(), 2);
    EXPECT_EQ(channel->TargetAt(1), c);
    EXPECT_EQ(channel->TargetFullWeights()[1], 100.0);  // c's weight moved down with c
    EXPECT_EQ(otherChannel->TargetFullWeightAt(0), 55.0);

    // The negative index is refused without being stored, so the count after the next call is 1.
    EXPECT_FALSE(a->AddControlPointIndex(-3));
    EXPECT_TRUE(a->AddControlPointIndex(2));
    EXPECT_EQ(a->ControlPointIndexCount(), 1);
    // This empties the indices and also detaches a from its channel. The channel must drop the 40
    // that belonged to a and keep the 100 of c.
    a->ClearIndicesAndChannel();
    EXPECT_EQ(a->ControlPointIndexCount(), 0);
    EXPECT_EQ(a->ControlPointIndices(), nullptr);
    EXPECT_EQ(a->GetChannel(), nullptr);
    EXPECT_EQ(channel->TargetFullWeightCount(), 1);
    EXPECT_EQ(channel->TargetFullWeightAt(0), 100.0);
    // Reading a weight beyond the end gives 0.0 instead of failing.
    EXPECT_EQ(channel->TargetFullWeightAt(5), 0.0);

    KrzBlendShape* blendShape = KrzBlendShape::Create(manager, "blend");
    EXPECT_TRUE(blendShape->AttachChannel(channel));
    EXPECT_EQ(blendShape->ChannelAt(0), channel);
    // The second detach finds nothing connected and has to report that as false.
    EXPECT_TRUE(blendShape->DetachChannel(channel));
    EXPECT_FALSE(blendShape->DetachChannel(channel));
}

TEST_F(DeformationTest, IndexMappingRelationsAndNormalising)
{
    // Side 0 has two elements and side 1 has three. There is no side 2, so its element count reads
    // 0.
    KrzIndexMapping mapping(2, 3);
    EXPECT_EQ(mapping.ElementCount(0), 2);
    EXPECT_EQ(mapping.ElementCount(1), 3);
    EXPECT_EQ(mapping.ElementCount(2), 0);
    // The side 0 element comes first and the side 1 element second. Valid ranges are 0 to 1 and 0
    // to 2, so 2 and 3 are each just past the end.
    EXPECT_FALSE(mapping.AddRelation(2, 0, 1.0));
    EXPECT_FALSE(mapping.AddRelation(0, 3, 1.0));
    EXPECT_FALSE(mapping.AddRelation(-1, 0, 1.0));
    // Element 2 of side 1 ends up with the weights 3 and -2. Its plain sum is 1, and its sum of
    // absolute values is 5.
    ASSERT_TRUE(mapping.AddRelation(0, 0, 1.0));
    ASSERT_TRUE(mapping.AddRelation(0, 2, 3.0));
    ASSERT_TRUE(mapping.AddRelation(1, 2, -2.0));
    EXPECT_EQ(mapping.RelationCount(1, 2), 2);
    EXPECT_EQ(mapping.WeightSum(1, 2, false), 1.0);
    EXPECT_EQ(mapping.WeightSum(1, 2, true), 5.0);
    int other = 0;
    double weight = 0.0;
    // Element 0 of side 0 has relations 0 and 1, so asking for 2 fails. The failure still writes
    // -1 to the other element, replacing the 0 it was set to.
    EXPECT_FALSE(mapping.RelationAt(0, 0, 2, &other, &weight));
    EXPECT_EQ(other, -1);

    // Each side 0 element is divided by its absolute total. Element 0 has 1 and 3, total 4, giving
    // 0.25 and 0.75; element 1 has only -2, total 2, giving 1. The same values must then be
    // readable from side 1.
    mapping.NormalizeSide(0, true);
    EXPECT_DOUBLE_EQ(mapping.WeightSum(0, 0, false), 1.0);
    ASSERT_TRUE(mapping.RelationAt(1, 2, 0, &other, &weight));
    EXPECT_EQ(other, 0);
    EXPECT_DOUBLE_EQ(weight, 0.75);  // mirrored entry scaled alike
    ASSERT_TRUE(mapping.RelationAt(1, 2, 1, &other, &weight));
    EXPECT_EQ(other, 1);
    EXPECT_DOUBLE_EQ(weight, 1.0);  // absolute normalising gives |w / total|

    KrzGeometryWeightedMap* map = KrzGeometryWeightedMap::Create(manager, "map");
    EXPECT_EQ(map->Mapping(), nullptr);
    // The map takes a copy of the mapping, so the local object stays with the test. Passing null
    // later removes the copy.
    ASSERT_TRUE(map->ReplaceMapping(&mapping));
    ASSERT_NE(map->Mapping(), nullptr);
    EXPECT_NE(map->Mapping(), &mapping);
    EXPECT_EQ(map->Mapping()->RelationCount(0, 0), 2);
    KrzGeometryWeightedMap* copy = static_cast<KrzGeometryWeightedMap*>(map->Clone(0));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Mapping(), nullptr);
    EXPECT_EQ(copy->Mapping()->RelationCount(1, 2), 2);
    EXPECT_TRUE(map->ReplaceMapping(nullptr));
    EXPECT_EQ(map->Mapping(), nullptr);
}

TEST(KrzIndexMappingAllocation, AFailedGrowthLeavesBothSidesInStep)
{
    const auto result = KrzFailEachAllocation([](int) {
        KrzIndexMapping* mapping = KrzIndexMapping::Create(3, 2);
        if (!mapping) return;
        // The six steps give the pairs (0,0), (1,1), (2,0), (0,1), (1,0), (2,1), each once.
        // Results are not checked, because an allocation may fail at any of them.
        for (int i = 0; i < 6; ++i) mapping->AddRelation(i % 3, i % 2, 0.5);
        int near = 0;
        int far = 0;
        // Every relation is listed once on each side. Both totals must therefore agree however
        // many of the six additions succeeded.
        for (int e = 0; e < 3; ++e) near += mapping->RelationCount(0, e);
        for (int e = 0; e < 2; ++e) far += mapping->RelationCount(1, e);
        EXPECT_EQ(near, far);
        // Duplicate may itself run out of memory and return null, in which case there is nothing
        // to compare or destroy.
        if (KrzIndexMapping* copy = mapping->Duplicate()) {
            EXPECT_EQ(copy->RelationCount(0, 0), mapping->RelationCount(0, 0));
            KrzIndexMapping::Destroy(copy);
        }
        KrzIndexMapping::Destroy(mapping);
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

// A scene with one stack "Take" and its base layer.
class CurveNodeTest : public SceneTest {
protected:
    // The base SetUp runs before anything is created from its manager. After that the order
    // follows containment: the stack needs the scene, and the layer needs the stack.
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        stack = KrzAnimStack::Create(scene, "Take");
        layer = KrzAnimLayer::Create(stack, "Base");
        node = KrzNode::Create(scene, "node");
    }
    // Adds one default key per given time and returns the same curve, so a freshly created curve
    // can be keyed inside an expression. The curve must not be null.
    static KrzAnimCurve* Keyed(KrzAnimCurve* curve, std::initializer_list<std::int64_t> times)
    {
        for (std::int64_t t : times) curve->GetCore()->KeyAdd(KrzTimeValue(t), TzCurveKey{});
        return curve;
    }
    KrzScene* scene = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* layer = nullptr;
    KrzNode* node = nullptr;
};

TEST_F(CurveNodeTest, StacksLayersAndPropertyCurveNodes)
{
    // Stack names are matched with case, and a null name finds nothing.
    EXPECT_EQ(scene->FindAnimStack("Take"), stack);
    EXPECT_EQ(scene->FindAnimStack("take"), nullptr);
    EXPECT_EQ(scene->FindAnimStack(nullptr), nullptr);
    EXPECT_EQ(stack->AnimLayerAt(0), layer);
    EXPECT_EQ(stack->AnimLayerAt(1), nullptr);

    const KrzProperty translation = node->FindProperty("Lcl Translation");
    ASSERT_TRUE(translation.IsValid());
    // With false the call only looks, so it returns null as long as no curve node exists. With
    // true it creates one, and asking again returns the same node instead of a second.
    EXPECT_EQ(translation.GetCurveNode(layer, false), nullptr);
    KrzAnimCurveNode* curveNode = translation.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    EXPECT_EQ(translation.GetCurveNode(layer, true), curveNode);
    EXPECT_TRUE(layer->IsMember(curveNode));
    ASSERT_EQ(curveNode->GetChannelsCount(), 3);
    EXPECT_STREQ(curveNode->GetChannel(2).GetName().Text(), "Z");
    EXPECT_EQ(curveNode->GetChannelIndex("Y"), 1);
    // Channel names are unique within a curve node, so adding "Y" again gives -1.
    EXPECT_EQ(curveNode->AddChannel("Y"), -1);
    EXPECT_FALSE(curveNode->GetChannel(3).IsValid());
    // No channel is named like a three-valued property.
    EXPECT_EQ(translation.GetCurve(layer, true), nullptr);
    // The X curve is created on the curve node that already exists for this layer, where X is
    // channel 0.
    KrzAnimCurve* x = translation.GetCurve(layer, "X", nullptr, true);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(curveNode->GetCurve(0), x);
    // The X curve exists by now, but the lookup with "elsewhere" does not find it. A null layer
    // gives no curve even when creation is asked for.
    EXPECT_EQ(translation.GetCurve(layer, "X", "elsewhere", false), nullptr);
    EXPECT_EQ(translation.GetCurve(nullptr, "X", nullptr, true), nullptr);
}

TEST_F(CurveNodeTest, CurvesOfChannelsAndTheirInterval)
{
    KrzAnimCurveNode* curveNode = KrzAnimCurveNode::Create(layer, "node");
    // AddChannel returns the index of the new channel. The second argument of GetChannelValue
    // comes back when the channel does not exist, as for 7 below.
    ASSERT_EQ(curveNode->AddChannel("A", 2.5), 0);
    ASSERT_EQ(curveNode->AddChannel("B"), 1);
    EXPECT_EQ(curveNode->GetChannelValue(0), 2.5);
    EXPECT_EQ(curveNode->GetChannelValue(7, -1.0), -1.0);

    // A node without curves has no interval. The call returns false and must leave the caller's
    // span as it was.
    KrzTimeRange span{KrzTimeValue(100), KrzTimeValue(200)};
    EXPECT_FALSE(curveNode->GetAnimationInterval(span));
    EXPECT_EQ(span.start, KrzTimeValue(100));
    // A curve without keys does not count as animation, so neither the node nor the curve has an
    // interval yet.
    KrzAnimCurve* empty = curveNode->CreateCurve(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(curveNode->IsAnimated());
    EXPECT_FALSE(empty->GetTimeInterval(span));

    KrzAnimCurve* late = Keyed(KrzAnimCurve::Create(manager, "late"), {50, 90});
    KrzAnimCurve* early = Keyed(KrzAnimCurve::Create(manager, "early"), {10, 30});
    EXPECT_TRUE(curveNode->ConnectToChannel(late, 0));
    EXPECT_FALSE(curveNode->IsAnimated());  // the first curve of channel 0 has no keys
    EXPECT_TRUE(curveNode->ConnectToChannel(early, 1));
    // Only channels 0 and 1 exist here, so connecting to 2 is refused.
    EXPECT_FALSE(curveNode->ConnectToChannel(early, 2));
    EXPECT_TRUE(curveNode->IsAnimated());
    // With the empty curve gone, the curve keyed at 50 and 90 becomes the first of channel 0.
    // Disconnecting the empty one again finds nothing.
    EXPECT_TRUE(curveNode->DisconnectFromChannel(empty, 0));
    EXPECT_FALSE(curveNode->DisconnectFromChannel(empty, 0));
    EXPECT_EQ(curveNode->GetCurveCount(0), 1);

    KrzTimeRange own{};
    ASSERT_TRUE(late->GetTimeInterval(own));
    EXPECT_EQ(own.start, KrzTimeValue(50));
    EXPECT_EQ(own.stop, KrzTimeValue(90));
    // Starting with the ends reversed lets any key time widen the span. The curves cover 50 to 90
    // and 10 to 30, so the result is 10 to 90.
    span = KrzTimeRange{KrzTimeValue(KrzTimeValue::InfiniteTicks), KrzTimeValue(KrzTimeValue::MinusInfiniteTicks)};
    ASSERT_TRUE(curveNode->GetAnimationInterval(span));
    EXPECT_EQ(span.start, KrzTimeValue(10));
    EXPECT_EQ(span.stop, KrzTimeValue(90));
    // The span is widened, never narrowed.
    span = KrzTimeRange{KrzTimeValue(20), KrzTimeValue(200)};
    // The start moves from 20 to 10, while 200 stays because the last key at 90 already lies
    // inside.
    ASSERT_TRUE(curveNode->GetAnimationInterval(span));
    EXPECT_EQ(span.start, KrzTimeValue(10));
    EXPECT_EQ(span.stop, KrzTimeValue(200));

    // A curve may animate channels of several curve nodes; a move makes it the channel's first.
    KrzAnimCurveNode* second = KrzAnimCurveNode::Create(layer, "second");
    ASSERT_EQ(second->AddChannel("C"), 0);
    EXPECT_TRUE(second->ConnectToChannel(early, 0, false));
    EXPECT_EQ(curveNode->GetCurveCount(1), 1);
    // Passing true puts this curve in front of the one connected before it, without taking it away
    // from channel 0 of the first node.
    EXPECT_TRUE(second->ConnectToChannel(late, 0, true));
    EXPECT_EQ(curveNode->GetCurveCount(0), 1);
    EXPECT_EQ(second->GetCurveCount(0), 2);
    EXPECT_EQ(second->GetCurve(0, 0), late);

    auto* nodeCopy = static_cast<KrzAnimCurveNode*>(curveNode->Clone(0));
    ASSERT_NE(nodeCopy, nullptr);
    ASSERT_EQ(nodeCopy->GetChannelsCount(), 2);
    EXPECT_EQ(nodeCopy->GetChannelValue(0), 2.5);

    KrzAnimCurve* copy = KrzAnimCurve::Create(manager, "copy");
    copy->CopyFrom(*late);
    EXPECT_EQ(copy->KeyGetCount(), 2);
}

TEST_F(CurveNodeTest, DeformPercentCurveAndTheEvaluatorStandIn)
{
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(manager, "channel");
    // No channel name is needed here, because the curve node of this property has a channel with
    // the property's own name. The three-channel translation above has none.
    KrzAnimCurve* curve = channel->DeformPercent.GetCurve(layer, true);
    ASSERT_NE(curve, nullptr);
    KrzAnimCurveNode* curveNode = channel->DeformPercent.GetCurveNode(layer);
    ASSERT_NE(curveNode, nullptr);
    EXPECT_STREQ(curveNode->GetName(), "DeformPercent");
    EXPECT_EQ(curveNode->GetChannelIndex("DeformPercent"), 0);
    EXPECT_EQ(channel->DeformPercent.GetCurve(layer, false), curve);

    KrzMesh* mesh = KrzMesh::Create(manager, "mesh");
    KrzVector4 points[2] = {KrzVector4(1.0, 2.0, 3.0, 1.0), KrzVector4(4.0, 5.0, 6.0, 1.0)};
    KrzDeformEvaluator evaluator;
    // Prepare fails here, so both apply calls must refuse as well and leave the caller's points
    // untouched.
    EXPECT_FALSE(evaluator.Prepare(node, mesh));
    EXPECT_FALSE(evaluator.IsPrepared());
    EXPECT_FALSE(evaluator.ApplyBlendShapes(points, 2, KrzTimeValue(0)));
    EXPECT_FALSE(evaluator.ApplySkinDeformation(points, 2, KrzTimeValue(0)));
    ExpectXYZ(points[1], 4.0, 5.0, 6.0);
}

} // namespace
} // namespace krztest
