/*
 * Checks the pivot sets of a node and their exchange with the node's properties, its transform
 * data and its limits. A set holds a record only once something other than a default is stored,
 * and values of set 0 are passed on to the transform data while set 1 is kept apart.
 * UpdatePivotsFromProperties and UpdatePropertiesFromPivots copy in opposite directions, so the
 * order in which a test writes and updates decides which side wins. The later tests drive the same
 * data through KrzNodeRangeLimits, which can also derive limits from the current pose.
 */
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"

#include "KrzSceneTestSupport.h"

using namespace krzsdk;
using krztest::ExpectXYZ;

namespace {

// Gives each test a fresh node without a scene, so every one starts from untouched pivot sets.
class PivotTest : public krztest::SceneTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, since the node is made from the fixture's `manager`.
        SceneTest::SetUp();
        node = KrzNode::Create(manager, "n");
    }
    KrzNode* node = nullptr;
};

} // namespace

TEST_F(PivotTest, StoreRuleCreatesRecordsOnlyForNonDefaultValues)
{
    // Reading an untouched set gives defaults without making a record. The default is 1 on each
    // axis for a scaling and 0 for an offset or pivot, which is why (1, 1, 1) counts as nothing to
    // store further down.
    ExpectXYZ(node->GetGeometricScaling(0), 1.0, 1.0, 1.0);
    ExpectXYZ(node->GetRotationOffset(0), 0.0, 0.0, 0.0);
    node->SetRotationPivot(1, KrzVector4(0.0, 0.0, 0.0, 0.0));
    EXPECT_EQ(node->GetPivots().GetRecord(1), nullptr);
    EXPECT_TRUE(node->GetPivots().IsUntouched(1));
    node->SetRotationPivot(1, KrzVector4(1.0, 2.0, 3.0, 0.0));
    ASSERT_NE(node->GetPivots().GetRecord(1), nullptr);
    // The same zero vector that made no record at the start is stored now, because the set already
    // has one. Skipping it as a default would leave the old (1, 2, 3) in place.
    node->SetRotationPivot(1, KrzVector4(0.0, 0.0, 0.0, 0.0));  // stored: the set is touched
    ExpectXYZ(node->GetRotationPivot(1), 0.0, 0.0, 0.0);
    EXPECT_NE(node->GetPivots().GetRecord(1)->mVectors[KrzNodePivot::RotationPivot], nullptr);
    node->SetGeometricScaling(0, KrzVector4(1.0, 1.0, 1.0, 0.0));
    EXPECT_EQ(node->GetPivots().GetRecord(0), nullptr);
    // Set 1 vectors never reach the transform data; set 0 ones do.
    ExpectXYZ(node->GetTransformData().GetRotationPivot(), 0.0, 0.0, 0.0);
    node->SetRotationPivot(0, KrzVector4(0.0, 10.0, 0.0, 0.0));
    EXPECT_TRUE(node->GetTransformData().HasRotationPivot());
}

TEST_F(PivotTest, SetIndicesOutsideTheModelChangeNothing)
{
    // Only sets 0 and 1 exist. Writes to any other index are dropped and reads give the defaults:
    // zero vectors, order 0 and state 1.
    for (int set : {-1, 2, 100}) {
        node->SetRotationOffset(set, KrzVector4(5.0, 5.0, 5.0, 0.0));
        node->SetRotationOrder(set, 3);
        node->SetUseRotationSpaceForLimitOnly(set, true);
        node->SetQuaternionInterpolation(set, 2);
        node->SetPivotState(set, 0);
        ExpectXYZ(node->GetRotationOffset(set), 0.0, 0.0, 0.0);
        EXPECT_EQ(node->GetRotationOrder(set), 0);
        EXPECT_EQ(node->GetPivotState(set), 1);
    }
    // An index out of range must not be bent to the nearest set either: set 0, the property and
    // the transform data are all still untouched.
    EXPECT_EQ(node->GetPivots().GetRecord(0), nullptr);
    EXPECT_EQ(node->QuaternionInterpolate.GetEnum(), 0);
    ExpectXYZ(node->GetTransformData().GetRotationOffset(), 0.0, 0.0, 0.0);
}

TEST_F(PivotTest, StatesOrdersAndFlags)
{
    node->SetPivotState(1, 0);
    // Once a set is in state 0, a later write of 1 is not taken, so the state read back is still
    // 0.
    node->SetPivotState(1, 1);
    EXPECT_EQ(node->GetPivotState(1), 0);
    // Order 6 is kept in the pivot set, but the transform data gets 0 in its place; order 4 is
    // passed on unchanged. Code that needs the exact order has to read it from the set.
    node->SetRotationOrder(0, 6);
    EXPECT_EQ(node->GetRotationOrder(0), 6);
    EXPECT_EQ(node->GetTransformData().GetRotationOrder(), 0);
    node->SetRotationOrder(0, 4);
    EXPECT_EQ(node->GetTransformData().GetRotationOrder(), 4);
    node->SetUseRotationSpaceForLimitOnly(0, true);
    EXPECT_TRUE(node->GetTransformData().GetUseRotationSpaceForLimitOnly());
    node->SetQuaternionInterpolation(0, 3);
    EXPECT_EQ(node->QuaternionInterpolate.GetEnum(), 3);
    EXPECT_EQ(node->GetQuaternionInterpolation(0), 3);
    EXPECT_TRUE(node->SetInheritType(2));
    EXPECT_EQ(node->GetTransformData().GetInheritType(), 2);
    EXPECT_EQ(node->GetInheritType(), 2);
    // The flag has no place of its own: it is the active flag of the rotation limits, and both
    // ways of reading it must agree.
    EXPECT_TRUE(node->SetRotationActive(true));
    EXPECT_TRUE(node->GetRotationLimits().GetActive());
    EXPECT_TRUE(node->GetRotationActive());

    KrzNode* child = KrzNode::Create(manager, "c");
    node->AddChild(child);
    // Sets the state on the node and on what is below it; a null top is accepted and does nothing.
    KrzNode::SetPivotStateRecursive(node, 0, 0);
    EXPECT_EQ(child->GetPivotState(0), 0);
    KrzNode::SetPivotStateRecursive(nullptr, 0, 0);

    KrzVector4 out;
    // The angle is stored in one property per axis, so there is no room for a fourth component:
    // the 9 is dropped and w comes back as 0.
    node->SetPreferedAngle(KrzVector4(1.0, 2.0, 3.0, 9.0));
    node->GetPreferedAngle(out);
    ExpectXYZ(out, 1.0, 2.0, 3.0);
    EXPECT_EQ(out.w, 0.0);
    EXPECT_DOUBLE_EQ(node->PreferedAngleY.GetDouble(), 2.0);
}

TEST_F(PivotTest, UpdatePivotsFromPropertiesCopiesOnlyWhenSomethingIsSet)
{
    // Set 1 holds a value but the properties are all at their defaults, so the first update has
    // nothing to copy and must leave both sets alone.
    node->SetRotationOffset(1, KrzVector4(4.0, 4.0, 4.0, 0.0));
    node->UpdatePivotsFromProperties();
    EXPECT_EQ(node->GetPivots().GetRecord(0), nullptr);
    ExpectXYZ(node->GetRotationOffset(1), 4.0, 4.0, 4.0);  // set 1 left alone

    node->RotationPivot.SetVector({0.0, 10.0, 0.0});
    node->GeometricScaling.SetVector({2.0, 2.0, 2.0});
    node->RotationOrder.SetEnum(6);
    node->RotationSpaceForLimitOnly.SetBool(true);
    // Now that properties differ from their defaults, the update rewrites the pivots as a whole:
    // set 0 takes the values and set 1 loses its (4, 4, 4). Anything stored only in set 1 does not
    // survive this call.
    node->UpdatePivotsFromProperties();
    ExpectXYZ(node->GetRotationPivot(0), 0.0, 10.0, 0.0);
    ExpectXYZ(node->GetGeometricScaling(0), 2.0, 2.0, 2.0);
    EXPECT_EQ(node->GetRotationOrder(0), 6);
    EXPECT_TRUE(node->GetUseRotationSpaceForLimitOnly(0));
    ExpectXYZ(node->GetTransformData().GetRotationPivot(), 0.0, 10.0, 0.0);
    ExpectXYZ(node->GetRotationOffset(1), 0.0, 0.0, 0.0);  // set 1 reset
}

TEST_F(PivotTest, LimitsCopyAllOrNone)
{
    node->UpdatePivotsFromProperties();
    EXPECT_EQ(node->GetTranslationLimits().GetFlags(), 0);
    node->ScalingMax.SetVector({1.0, 1.0, 1.0});
    node->UpdatePivotsFromProperties();
    // ScalingMax default (1, 1, 1) differs from the empty record: all three records are written.
    ExpectXYZ(node->GetScalingLimits().GetMax(), 1.0, 1.0, 1.0);

    node->GetTranslationLimits().SetMin(5.0, 5.0, 5.0);  // a record that the properties do not say
    node->GetRotationLimits().SetMax(7.0, 7.0, 7.0);
    // A single differing flag on the translation is enough for all three kinds of limits to be
    // rewritten. The hand-set 5s and 7s both fall back to the zeros that the properties hold,
    // although no rotation property was touched.
    node->TranslationMinY.SetBool(true);
    node->UpdatePivotsFromProperties();
    EXPECT_TRUE(node->GetTranslationLimits().GetMinYActive());
    ExpectXYZ(node->GetTranslationLimits().GetMin(), 0.0, 0.0, 0.0);
    ExpectXYZ(node->GetRotationLimits().GetMax(), 0.0, 0.0, 0.0);

    node->GetRotationLimits().SetMax(7.0, 7.0, 7.0);
    // Copying the other way first brings the properties into step with the record, so the 7s
    // outlast the update that follows. Without this line they would be lost as they were above.
    node->UpdatePropertiesFromPivots();
    ExpectXYZ(KrzVector4(node->RotationMax.GetVector()), 7.0, 7.0, 7.0);
    node->UpdatePivotsFromProperties();  // now equal: nothing rewritten
    ExpectXYZ(node->GetRotationLimits().GetMax(), 7.0, 7.0, 7.0);
}

TEST_F(PivotTest, PropertiesFromPivotsRoundTrip)
{
    node->SetRotationOffset(0, KrzVector4(1.0, 2.0, 3.0, 0.0));
    node->SetGeometricTranslation(0, KrzVector4(4.0, 5.0, 6.0, 0.0));
    node->SetRotationOrder(0, 3);
    node->UpdatePropertiesFromPivots();
    ExpectXYZ(KrzVector4(node->RotationOffset.GetVector()), 1.0, 2.0, 3.0);
    ExpectXYZ(KrzVector4(node->GeometricTranslation.GetVector()), 4.0, 5.0, 6.0);
    EXPECT_EQ(node->RotationOrder.GetEnum(), 3);

    KrzNode* other = KrzNode::Create(manager, "other");
    other->Copy(*node);
    // Clears whatever pivot records the copy may have brought along. What is read afterwards can
    // then have come only from the copied properties.
    other->ResetPivots();
    other->UpdatePivotsFromProperties();
    ExpectXYZ(other->GetRotationOffset(0), 1.0, 2.0, 3.0);
    EXPECT_EQ(other->GetRotationOrder(0), 3);
}

TEST_F(PivotTest, QuaternionInterpolationReachesTheBaseLayerCurveNodes)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* member = KrzNode::Create(scene, "member");
    ASSERT_TRUE(scene->CreateAnimStack("take"));
    KrzAnimStack* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    KrzAnimLayer* base = stack->AnimLayerAt(0);
    ASSERT_NE(base, nullptr);
    KrzAnimCurveNode* curveNode = KrzAnimCurveNode::Create(scene, "R");
    // Both links are needed for the lookup by stack: the curve node must belong to a layer of the
    // stack and feed the property. A property without a curve node, or a null stack, gives null.
    base->AddMember(curveNode);
    member->LclRotation.ConnectSourceObject(curveNode);
    EXPECT_EQ(member->LclRotation.GetCurveNodeInStack(stack), curveNode);
    EXPECT_EQ(member->LclTranslation.GetCurveNodeInStack(stack), nullptr);
    EXPECT_EQ(member->LclRotation.GetCurveNodeInStack(nullptr), nullptr);

    member->QuaternionInterpolate.SetEnum(4);
    // The value goes from the node's property to the curve node found on the base layer. The curve
    // node refuses 6 afterwards and keeps the 4.
    member->UpdatePivotsFromProperties();
    EXPECT_EQ(curveNode->GetQuaternionInterpolation(), 4);
    EXPECT_FALSE(curveNode->SetQuaternionInterpolation(6));
    EXPECT_EQ(curveNode->GetQuaternionInterpolation(), 4);
}

TEST_F(PivotTest, RangeLimitsWrapper)
{
    // The first argument of most calls picks the kind of limit: 0 for translation, 1 for rotation,
    // 2 for scaling.
    KrzNodeRangeLimits limits(node);
    EXPECT_DOUBLE_EQ(limits.GetAxisLength(), 1.0);
    EXPECT_TRUE(limits.GetAuto(0));
    limits.SetAuto(1, true);
    EXPECT_FALSE(node->GetUseRotationSpaceForLimitOnly(0));
    // Automatic is the opposite of active. Turning it off for the rotation makes those limits
    // active and also has the rotation space used for limits only; turning it on above left that
    // flag alone.
    limits.SetAuto(1, false);
    EXPECT_TRUE(node->GetRotationLimits().GetActive());
    EXPECT_TRUE(node->GetUseRotationSpaceForLimitOnly(0));

    limits.SetEnable(2, true);
    // 0x7e covers the six bits from 0x2 to 0x40, which are switched together. The step with
    // SetMinXActive shows that 0x2 is the one for the minimum's x.
    EXPECT_EQ(node->GetScalingLimits().GetFlags() & 0x7e, 0x7e);
    limits.SetEnable(2, false);
    EXPECT_EQ(node->GetScalingLimits().GetFlags() & 0x7e, 0);
    node->GetScalingLimits().SetMinXActive(true);
    // One active bit is enough for the kind to count as enabled, so enabling it again changes
    // nothing: the flags stay 0x2 and are not filled up to 0x7e.
    limits.SetEnable(2, true);  // some bits already count as enabled
    EXPECT_EQ(node->GetScalingLimits().GetFlags() & 0x7e, 0x2);

    // A default for the translation sets the minimum and maximum to the same point, whereas one
    // for the rotation is stored as the pre-rotation of set 0.
    limits.SetDefault(0, KrzVector4(1.0, 2.0, 3.0, 0.0));
    ExpectXYZ(limits.GetMin(0), 1.0, 2.0, 3.0);
    ExpectXYZ(limits.GetMax(0), 1.0, 2.0, 3.0);
    EXPECT_EQ(limits.GetDefault(0).w, 1.0);
    limits.SetDefault(1, KrzVector4(0.0, 45.0, 0.0, 0.0));
    ExpectXYZ(node->GetPreRotation(0), 0.0, 45.0, 0.0);

    limits.SetRotationType(0);
    EXPECT_EQ(node->GetRotationOrder(0), 6);
    EXPECT_EQ(node->GetTransformData().GetRotationOrder(), 0);
    EXPECT_EQ(limits.GetRotationType(), 0);
    EXPECT_EQ(limits.GetRotationClampType(), 1);

    // Kinds outside 0 to 2 ignore writes and read as automatic, not enabled and zero. A wrapper
    // around a null node likewise ignores the write and answers as automatic.
    for (int kind : {-1, 3}) {
        limits.SetMin(kind, KrzVector4(9.0, 9.0, 9.0, 0.0));
        ExpectXYZ(limits.GetMin(kind), 0.0, 0.0, 0.0);
        EXPECT_TRUE(limits.GetAuto(kind));
        EXPECT_FALSE(limits.GetEnable(kind));
    }
    KrzNodeRangeLimits none(nullptr);
    none.SetAuto(0, false);
    EXPECT_TRUE(none.GetAuto(0));
    ExpectXYZ(none.GetEndPointTranslation(nullptr), 0.0, 0.0, 0.0);
}

TEST_F(PivotTest, UpdateAutomaticFromThePose)
{
    KrzNodeRangeLimits limits(node);
    node->LclTranslation.SetVector({1.0, 0.0, 0.0});
    limits.UpdateAutomatic(node);  // a root: nothing
    ExpectXYZ(node->GetTranslationLimits().GetMin(), 0.0, 0.0, 0.0);
    ExpectXYZ(limits.GetEndPointTranslation(node), 0.0, 0.0, 0.0);

    KrzNode* parent = KrzNode::Create(manager, "parent");
    parent->AddChild(node);
    KrzNode* child = KrzNode::Create(manager, "end");
    child->LclTranslation.SetVector({0.0, 2.0, 0.0});
    node->AddChild(child);
    node->LclScaling.SetVector({2.0, 2.0, 2.0});
    // With a parent and a child in place the current pose becomes the limits: the translation
    // gives its minimum (1, 0, 0) and the scaling its maximum (2, 2, 2). The axis length is that
    // of the child's local translation (0, 2, 0), so 2 and not 4: the node's own scaling is not
    // multiplied in.
    limits.UpdateAutomatic(node);
    ExpectXYZ(node->GetTranslationLimits().GetMin(), 1.0, 0.0, 0.0);
    ExpectXYZ(node->GetScalingLimits().GetMax(), 2.0, 2.0, 2.0);
    EXPECT_NEAR(limits.GetAxisLength(), 2.0, 1e-12);
    EXPECT_EQ(node->GetRotationOrder(0), 0);
    // The frame's X axis points at the end: pre-rotation turns the parent's X onto +Y.
    KrzMatrix pre;
    pre.SetRotationPart(node->GetPreRotation(0));
    ExpectXYZ(pre.GetRow(0), 0.0, 1.0, 0.0, 1e-9);

    // Turning automatic off for all three kinds leaves the update nothing it may write, so the
    // minimum keeps the old 1 although the node has moved to 3.
    limits.SetAuto(0, false);
    limits.SetAuto(1, false);
    limits.SetAuto(2, false);
    node->LclTranslation.SetVector({3.0, 0.0, 0.0});
    limits.UpdateAutomatic(node);  // all active: nothing
    ExpectXYZ(node->GetTranslationLimits().GetMin(), 1.0, 0.0, 0.0);
}

TEST_F(PivotTest, EndPointGroupsByAttribute)
{
    KrzSkeleton* bone = KrzSkeleton::Create(manager, "bone");
    node->AddNodeAttribute(bone);
    KrzNode* plain = KrzNode::Create(manager, "plain");
    plain->LclTranslation.SetVector({0.0, 0.0, 9.0});
    KrzNode* skeletonChild = KrzNode::Create(manager, "skeleton");
    skeletonChild->LclTranslation.SetVector({0.0, 3.0, 0.0});
    skeletonChild->AddNodeAttribute(KrzSkeleton::Create(manager, "b2"));
    node->AddChild(plain);
    node->AddChild(skeletonChild);
    KrzNodeRangeLimits limits(node);
    // The plain child comes first and lies farther away, yet the skeleton child is chosen, because
    // its attribute matches that of the node.
    ExpectXYZ(limits.GetEndPointTranslation(node), 0.0, 3.0, 0.0);  // the type-0 skeleton child
    // With the node's own skeleton of type 1 no child matches any more, and all of them are
    // considered. The result is the plain child's translation alone; a mean of the two would be
    // (0, 1.5, 4.5).
    bone->SetSkeletonType(1);
    ExpectXYZ(limits.GetEndPointTranslation(node), 0.0, 0.0, 9.0);  // no such group: all children
}

namespace {

// True if SharedDefault can be called on T from outside the class. Access is checked as part of
// the requirement, so a private member makes this false and not a compile error; a type without
// such a member gives false as well.
template <typename T>
concept ReachesSharedPivotDefault = requires { T::SharedDefault(); };

} // namespace

// The record every untouched set reads is shared by all nodes of all managers: no caller can reach
// it to write, and what one node reads of an untouched set stays the defaults whatever other nodes
// store or reset.
TEST_F(PivotTest, UntouchedSetsReadTheSharedDefaultsUnchanged)
{
    static_assert(!ReachesSharedPivotDefault<KrzNodePivots>);
    KrzNode* other = KrzNode::Create(manager, "other");
    KrzNodePivots& pivots = other->GetPivots();
    // Reading an untouched set hands out a reference to the shared record, not a copy. Index 7 of
    // another node must lead to the same address, since sets that do not exist read the same
    // defaults.
    const KrzNodePivot& shared = node->GetPivots().GetForRead(1);
    EXPECT_EQ(&pivots.GetForRead(7), &shared);
    // Storing gives `other` a record of its own, and the two resets let go of it again. Neither
    // step may write to the shared record, which the reference taken before still shows with no
    // vector stored and order 0.
    ASSERT_TRUE(pivots.StoreVector(0, KrzNodePivot::RotationPivot, KrzVector4(1.0, 2.0, 3.0, 0.0)));
    pivots.Reset();
    other->ResetPivots();
    EXPECT_EQ(shared.mVectors[KrzNodePivot::RotationPivot], nullptr);
    ExpectXYZ(shared.Get(KrzNodePivot::GeometricScaling), 1.0, 1.0, 1.0);
    EXPECT_EQ(shared.mRotationOrder, 0);
}
