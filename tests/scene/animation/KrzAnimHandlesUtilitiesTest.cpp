// Curve and curve-node handles, the animation utilities, the dual quaternion, and curve-node trees
// going through the stored form and coming back as scene curves.
#include "../KrzSceneTestSupport.h"
#include "TzCurveNodeTestSupport.h"
#include "TzStoredFormTestSupport.h"

#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/evaluation/KrzDualQuaternion.h"
#include "scene/animation/objects/KrzAnimHandles.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/objects/KrzAnimUtilities.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <string>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// Builds a small scene for each test and exercises the animation code against it. The fixture
// supplies a scene with one stack, one layer and one node, and tests put keyed curves on the
// node's transform properties through that layer. Handle tests follow who owns a curve core as it
// is set, adopted, copied and released. Utility tests check sharing, span copying and resampling
// by key counts, times and values. The last tests write curve-node trees to bytes, read them back
// and compare the result with the source, key by key or by evaluating scene curves.
class AnimToolsTest : public SceneTest {
protected:
    void SetUp() override
    {
        // The base class has to be set up first, because the scene below is created from the
        // manager. The later objects follow the same dependency order: the stack needs the scene
        // and the layer needs the stack.
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        stack = KrzAnimStack::Create(scene, "Take");
        base = KrzAnimLayer::Create(stack, "Base");
        node = KrzNode::Create(scene, "node");
    }
    // Gets or creates the channel's curve on the base layer and adds one key per given second.
    // Values come from the key's position, so they are repeatable and not monotonic: the first
    // five are 3, 6, 2, 5 and 1, for example 3 * 3 % 7 = 2 for the third.
    KrzAnimCurve* Keyed(const KrzProperty& property, const char* channel, std::initializer_list<double> seconds)
    {
        KrzAnimCurve* curve = property.GetCurve(base, channel, nullptr, true);
        int value = 0;
        for (double s : seconds) {
            const int index = curve->KeyAdd(Sec(s));
            curve->KeySetValue(index, static_cast<float>(++value * 3 % 7));
        }
        return curve;
    }
    // GoogleTest constructs a new fixture object for each test, so these pointers and the keys
    // hung below them do not carry over from one test to the next.
    KrzScene* scene = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* base = nullptr;
    KrzNode* node = nullptr;
};

// Scene curves holding copies of two cores, compared through the interface.
bool CoresEqual(KrzScene* scene, const TzCurve* a, const TzCurve* b)
{
    // Two temporary scene curves receive the key data, so the cores themselves are not handed
    // over. The casts to the concrete type are unchecked and rely on what Create returns.
    auto* x = static_cast<KrzAnimCurveTzCurve*>(KrzAnimCurve::Create(scene, ""));
    auto* y = static_cast<KrzAnimCurveTzCurve*>(KrzAnimCurve::Create(scene, ""));
    // The handle takes a mutable pointer, hence the const_cast; the core is the source of the copy
    // here.
    KrzCurveHandle::CopyIntoSceneCurve(x, KrzCurveHandle(const_cast<TzCurve*>(a)));
    KrzCurveHandle::CopyIntoSceneCurve(y, KrzCurveHandle(const_cast<TzCurve*>(b)));
    const bool equal = AnimCurvesEqual(x, y);
    // The temporaries are destroyed before returning so that repeated comparisons do not pile up
    // curves in the scene.
    x->Destroy();
    y->Destroy();
    return equal;
}

} // namespace

// --- Handles ---------------------------------------------------------------------------------------

TEST_F(AnimToolsTest, NullHandlesAnswerNothing)
{
    KrzCurveNodeHandle none;
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(none.GetUserName(), nullptr);
    EXPECT_TRUE(none.GetTimeWarp().IsNull());
    EXPECT_TRUE(none.FindLayer(1).IsNull());
    EXPECT_EQ(none.GetChannelCount(), 0);
    EXPECT_EQ(none.GetChannel(0), nullptr);
    EXPECT_EQ(none.GetCurve(-1), nullptr);
    EXPECT_TRUE(none.FindChannel("X").IsNull());
    EXPECT_FALSE(none.Store(nullptr));
    // These calls return nothing to check. The test passes if they come back from a null handle
    // and null arguments without crashing.
    none.Retrieve(nullptr);
    none.SetCurve(nullptr, 0);
    none.Destroy();
    EXPECT_TRUE(KrzCurveNodeHandle::FromSceneCurveNode(nullptr).IsNull());
    KrzCurveNodeHandle::ReleaseSceneCore(nullptr);
    EXPECT_TRUE(KrzCurveNodeHandle::RetrieveNew(nullptr).IsNull());

    // A curve handle on an object of another class is null; its settings are the curve defaults.
    KrzCurveHandle other(node);
    EXPECT_TRUE(other.IsNull());
    EXPECT_EQ(other.GetPreExtrapolation(), 1);
    EXPECT_EQ(other.GetPostExtrapolationCount(), 0);
    EXPECT_EQ(other.KeyGetCount(), 0);
    EXPECT_EQ(other.GetTzCurve(), nullptr);
    other.SetDefaultValue(3.0f);
    other.Destroy();
}

TEST_F(AnimToolsTest, NodeAndCurveHandles)
{
    KrzCurveNodeHandle created = KrzCurveNodeHandle::Create("N");
    ASSERT_FALSE(created.IsNull());
    EXPECT_STREQ(created.GetUserName(), "N");
    created.Get()->AddChannel(TzCurveNode::Create("X", nullptr, 0, 0));
    TzCurve* own = TzCurve::Create();
    // Index -1 addresses the node's own curve, and indices from 0 address the curves of its
    // channels. With a single channel, both 1 and -2 are out of range and give null.
    created.SetCurve(own, -1);
    EXPECT_EQ(created.GetCurve(-1), own);
    EXPECT_EQ(created.GetCurve(1), nullptr);
    EXPECT_EQ(created.GetCurve(-2), nullptr);
    TzCurve* x = TzCurve::Create();
    created.SetCurve(x, 0);
    EXPECT_EQ(created.GetCurve(0), x);
    EXPECT_EQ(created.FindChannel("X").Get(), created.GetChannel(0));
    created.Destroy();
    EXPECT_TRUE(created.IsNull());

    // A node without channels lets go of its curve: it may be shared.
    TzCurve* shared = TzCurve::Create();
    shared->KeyAppend(Sec(0), 2.0f);
    KrzCurveNodeHandle leaf = KrzCurveNodeHandle::Create("Leaf");
    leaf.SetCurve(shared, -1);
    leaf.Destroy();
    // Reads the key after the leaf is gone. The value 2 can still be there only if destroying the
    // leaf left the curve alive.
    EXPECT_EQ(shared->KeyGetValue(0), 2.0f);

    // A scene-curve handle adopts a core; a bare-core handle does not.
    KrzCurveHandle bare(shared);
    TzCurve* spare = TzCurve::Create();
    // The bare handle ignores the adoption and keeps its own core, so spare is still free to be
    // adopted by the scene curve below.
    bare.AdoptTzCurve(spare);
    EXPECT_EQ(bare.GetTzCurve(), shared);
    EXPECT_EQ(bare.KeyGetCount(), 1);
    auto* sceneCurve = static_cast<KrzAnimCurveTzCurve*>(KrzAnimCurve::Create(scene, "c"));
    // Set before the adoption, so reading 3 afterwards shows that the scene curve's extrapolation
    // is not replaced by that of the adopted core.
    sceneCurve->SetPreExtrapolation(3);
    KrzCurveHandle handle(sceneCurve);
    ASSERT_TRUE(handle.IsSceneCurve());
    handle.AdoptTzCurve(spare);
    EXPECT_EQ(handle.GetTzCurve(), spare);
    EXPECT_EQ(handle.GetPreExtrapolation(), 3);
    // This copies and does not adopt: the scene curve gains the one key, while shared stays with
    // the bare handle. That is why the bare handle can be destroyed separately afterwards.
    KrzCurveHandle::CopyIntoSceneCurve(sceneCurve, bare);
    EXPECT_EQ(handle.KeyGetCount(), 1);
    EXPECT_EQ(handle.GetDefaultValue(), shared->GetDefaultValue());
    // Must stay below the default-value check, which still reads shared.
    bare.Destroy();
    EXPECT_TRUE(bare.IsNull());
    // For a scene curve, destroying through the handle removes the scene object itself. The count
    // of zero holds because no other curve has been made in this scene yet; Keyed is first called
    // below.
    handle.Destroy();
    EXPECT_EQ(scene->GetSrcObjectCount(KrzAnimCurve::ClassId), 0);

    // The core of a scene curve node, built on request and released again.
    Keyed(node->LclTranslation, "Y", {0, 1});
    KrzAnimCurveNode* curveNode = node->LclTranslation.GetCurveNode(base, false);
    KrzCurveNodeHandle core = KrzCurveNodeHandle::FromSceneCurveNode(curveNode);
    ASSERT_EQ(core.GetChannelCount(), 3);
    // Channel 1 is Y, the one that was keyed. The core refers to the same curve core as the scene
    // curve node, not to a copy.
    EXPECT_EQ(core.GetCurve(1), curveNode->GetCurve(1)->GetTzCurve());
    KrzCurveNodeHandle::ReleaseSceneCore(curveNode);
    // After the release GetCore has to report null, which also shows that this call does not build
    // the core again.
    EXPECT_EQ(curveNode->GetCore(true), nullptr);
}

// --- Utilities -------------------------------------------------------------------------------------

TEST_F(AnimToolsTest, AnimatedPropertiesAndChannels)
{
    EXPECT_FALSE(HasAnimatedProperty(nullptr));
    KrzAnimCurve* curve = node->LclRotation.GetCurve(base, "Y", nullptr, true);
    EXPECT_FALSE(HasAnimatedProperty(node));  // a curve without keys
    // The same curve now has one key, and that alone turns the answer to true.
    curve->KeyAdd(Sec(0));
    EXPECT_TRUE(HasAnimatedProperty(node));
    EXPECT_TRUE(IsPropertyChannelAnimated(node, "Lcl Rotation", "Y"));
    EXPECT_FALSE(IsPropertyChannelAnimated(node, "Lcl Rotation", "W"));
    EXPECT_FALSE(IsPropertyChannelAnimated(node, "Lcl Rotation", ""));  // channel 0 has no curve
    EXPECT_FALSE(IsPropertyChannelAnimated(node, nullptr, "Y"));
    // Once X has a keyed curve, the channel 0 query that failed above succeeds.
    node->LclRotation.GetCurve(base, "X", nullptr, true)->KeyAdd(Sec(0));
    EXPECT_TRUE(IsPropertyChannelAnimated(node, "Lcl Rotation", ""));
}

TEST_F(AnimToolsTest, SharingCurvesAcrossProperties)
{
    KrzAnimCurve* curve = Keyed(node->LclTranslation, "X", {0, 1});
    KrzNode* other = KrzNode::Create(scene, "other");
    // The destination comes first and the source second. The destination gets a curve node on the
    // base layer that is connected to the same curve object.
    ShareAnimationCurves(other->LclTranslation, node->LclTranslation, stack);
    KrzAnimCurveNode* shared = other->LclTranslation.GetCurveNode(base, false);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetCurve(0), curve);
    // Writing 42 through the source's pointer and reading it through the other property proves
    // that the curve is shared and was not duplicated.
    curve->KeySetValue(1, 42.0f);
    EXPECT_EQ(shared->GetCurve(0)->KeyGetValue(1), 42.0f);
    // A null stack has to be tolerated; there is no result to check.
    ShareAnimationCurves(other->LclTranslation, node->LclTranslation, nullptr);
}

TEST_F(AnimToolsTest, CopyingTimeSpansOfAStack)
{
    Keyed(node->LclTranslation, "X", {0, 1, 2});
    KrzStackSpan first{KrzString("First"), Sec(0), Sec(1)};
    KrzStackSpan second{KrzString("Second"), Sec(1), Sec(2)};
    KrzStackSpan* spans[2] = {&first, &second};
    KrzArray<KrzAnimStack*> stacks;
    // The return value is an error flag: 1 for a null scene or zero spans, 0 for success. The
    // count of 2 further down also shows that the rejected calls added no stacks.
    EXPECT_EQ(CopyStackTimeSpans(nullptr, 2, spans, stack, stacks), 1);
    EXPECT_EQ(CopyStackTimeSpans(scene, 0, spans, stack, stacks), 1);
    ASSERT_EQ(CopyStackTimeSpans(scene, 2, spans, stack, stacks), 0);
    ASSERT_EQ(stacks.GetCount(), 2);
    // Span ends are inclusive and times are not shifted to zero. Of the keys at 0, 1 and 2
    // seconds, the first span keeps 0 and 1 and the second keeps 1 and 2, so the key at 1 second
    // lands in both copies.
    const double expected[2][2] = {{0, 1}, {1, 2}};
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(stacks[s]->LocalStart.GetTime(), spans[s]->start);
        EXPECT_EQ(stacks[s]->ReferenceStop.GetTime(), spans[s]->stop);
        KrzAnimLayer* layer = stacks[s]->AnimLayerAt(0);
        ASSERT_NE(layer, nullptr);
        // The copy hangs on the same node property as the original; passing the new stack's layer
        // is what selects it.
        KrzAnimCurveNode* copy = node->LclTranslation.GetCurveNode(layer, false);
        ASSERT_NE(copy, nullptr);
        const KrzAnimCurve* curve = copy->GetCurve(0);
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->KeyGetCount(), 2);
        EXPECT_EQ(curve->KeyGetTime(0), Sec(expected[s][0]));
        EXPECT_EQ(curve->KeyGetTime(1), Sec(expected[s][1]));
    }
    stacks.Free();
}

TEST_F(AnimToolsTest, ComparingAndResamplingSceneCurves)
{
    KrzAnimCurve* curve = Keyed(node->LclTranslation, "X", {0, 1, 2});
    KrzAnimCurve* copy = KrzAnimCurve::Create(scene, "copy");
    copy->CopyFrom(*curve, true);
    copy->SetValue(curve->GetValue());
    EXPECT_TRUE(AnimCurvesEqual(curve, copy));
    // A different tangent mode on a single key is enough to make the curves unequal, even with the
    // key times and values unchanged.
    copy->KeySetTangentMode(1, TzKeyFlags::TangeantUser);
    EXPECT_FALSE(AnimCurvesEqual(curve, copy));
    EXPECT_FALSE(AnimCurvesEqual(curve, nullptr));

    KrzAnimCurve* ticks = KrzAnimCurve::Create(scene, "ticks");
    ticks->KeyAdd(KrzTimeValue(0));
    ticks->KeyAdd(KrzTimeValue(30));
    // Samples fall on multiples of the period, not on the start plus multiples of it. With period
    // 4 and range 5 to 20 the start rounds up to 8, giving keys at 8, 12, 16 and 20. The old keys
    // at 0 and 30 lie outside the range and are gone.
    ResampleAnimCurveInPlace(ticks, KrzTimeValue(4), KrzTimeValue(5), KrzTimeValue(20), true);
    ASSERT_EQ(ticks->KeyGetCount(), 4);
    EXPECT_EQ(ticks->KeyGetTime(0).Get(), 8);
    EXPECT_EQ(ticks->KeyGetTime(3).Get(), 20);

    KrzAnimCurve* sampled = KrzAnimCurve::Create(scene, "sampled");
    // Both ends are included: 0 to 2 seconds in steps of 0.5 gives five keys, and key 1 sits at
    // 0.5 seconds.
    ResampleAnimCurve(curve, sampled, Sec(0), Sec(2), Sec(0.5), TzKeyFlags::Linear, 0, true);
    ASSERT_EQ(sampled->KeyGetCount(), 5);
    EXPECT_NEAR(sampled->KeyGetValue(1), curve->Evaluate(Sec(0.5)), 1e-6);
    // A zero period could never advance from start to stop, so the call must return and leave the
    // target with five keys.
    ResampleAnimCurve(curve, sampled, Sec(0), Sec(2), KrzTimeValue(0), TzKeyFlags::Linear, 0, true);
    EXPECT_EQ(sampled->KeyGetCount(), 5);
    copy->KeySetRightDerivative(1, 0.5f);
    // The sample at index 2 falls at 2 * 0.5 = 1 second, exactly on the source key that was given
    // a user tangent, and takes over that mode. The sample at index 0 falls on a key that was left
    // automatic.
    ResampleAnimCurveKeepingTangents(copy, sampled, Sec(0), Sec(2), Sec(0.5), false);
    ASSERT_EQ(sampled->KeyGetCount(), 5);
    EXPECT_EQ(sampled->KeyGetTangentMode(2), TzKeyFlags::TangeantUser);
    EXPECT_EQ(sampled->KeyGetTangentMode(0), TzKeyFlags::TangeantAuto);

    KrzVector4 out;
    // Measured from the origin, the targets first lie in the same direction and then in opposite
    // ones. The cross product is zero in both cases, so the angle must still come out as exactly 0
    // and 180 degrees.
    EXPECT_TRUE(KrzVector4(0, 0, 0, 0).EulerBetweenTargets(KrzVector4(1, 0, 0, 0), KrzVector4(2, 0, 0, 0), out));
    EXPECT_EQ(out.x, 0.0);
    KrzVector4(0, 0, 0, 0).EulerBetweenTargets(KrzVector4(1, 0, 0, 0), KrzVector4(-3, 0, 0, 0), out);
    EXPECT_EQ(out.x, 180.0);
}

// --- Dual quaternion -------------------------------------------------------------------------------

TEST(KrzDualQuaternionTest, RigidTransforms)
{
    const KrzDualQuaternion moved(KrzQuaternion(0, 0, 0, 1), KrzVector4(1, 2, 3, 0));
    const KrzVector4 t = moved.GetTranslation();
    EXPECT_NEAR(t.x, 1.0, 1e-12);
    EXPECT_NEAR(t.z, 3.0, 1e-12);
    // The translation was passed in with w = 0 but is returned as a point, with w = 1.
    EXPECT_EQ(t.w, 1.0);
    const KrzVector4 p = moved.TransformPoint(KrzVector4(0, 0, 0, 1));
    EXPECT_NEAR(p.y, 2.0, 1e-12);
    EXPECT_EQ(p.w, 1.0);

    const double s = std::sqrt(0.5);
    // Components are in x, y, z, w order. With s = sin 45° = cos 45° this is a 90 degree turn
    // about z, which takes (1, 0, 0) to (0, 1, 0).
    const KrzDualQuaternion turned(KrzQuaternion(0, 0, s, s), KrzVector4(0, 0, 0, 0));
    const KrzVector4 q = turned.TransformPoint(KrzVector4(1, 0, 0, 1));
    EXPECT_NEAR(q.x, 0.0, 1e-12);
    EXPECT_NEAR(q.y, 1.0, 1e-12);

    KrzDualQuaternion zero(0, 0, 0, 0, 1, 2, 3, 4);
    // The real part has length zero, so there is nothing to divide by. Normalize has to leave the
    // dual part as it was, here with y still 2.
    zero.Normalize();
    EXPECT_EQ(zero.GetDual().y, 2.0);

    const KrzDualQuaternion both(KrzQuaternion(0, 0, s, s), KrzVector4(1, -2, 0.5, 0));
    KrzDualQuaternion inverse = both;
    inverse.Inverse();
    const KrzDualQuaternion product = inverse.Product(both);
    // Rounding in the inverse and the product is absorbed by the tolerant equality: the lines
    // below show that a difference of 0.0000005 counts as equal and 0.000002 does not.
    EXPECT_EQ(product, KrzDualQuaternion(0, 0, 0, 1, 0, 0, 0, 0));

    const KrzDualQuaternion a(0, 0, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(a, KrzDualQuaternion(0.0000005, 0, 0, 1, 0, 0, 0, 0));
    EXPECT_NE(a, KrzDualQuaternion(0.000002, 0, 0, 1, 0, 0, 0, 0));
    // Adding a scalar reaches both halves: the real w goes from 1 to 2 and the dual w from 0 to 1.
    const KrzDualQuaternion sum = a + 1.0;
    EXPECT_EQ(sum.GetReal().w, 2.0);
    EXPECT_EQ(sum.GetDual().w, 1.0);
}

// --- Trees through the stored form -----------------------------------------------------------------

namespace {

// Keys of every kind the key version keeps: constants, linear, auto (flat, broken, balanced),
// user, user-break and TCB.
TzCurve* EveryKind(int version, float offset)
{
    TzCurve* curve = TzCurve::Create();
    TzCurveKey constant;
    constant.flags = TzKeyFlags::Constant | TzKeyFlags::ConstantNext;
    constant.value = offset;
    // The second constant key reuses this struct, so the weight word carries over to it. Only the
    // flags and the value are set again.
    constant.data[2] = TzKeyData::DefaultWeightWord;
    curve->KeyAdd(Sec(0), constant);
    constant.flags = TzKeyFlags::Constant;
    constant.value = offset + 1.0f;
    curve->KeyAdd(Sec(1), constant);
    curve->KeyAdd(Sec(2), LinearKey(offset + 2.0f));
    curve->KeyAdd(Sec(3), CubicKey(offset + 1.5f, TzKeyFlags::TangeantAuto));
    if (version >= 4005) {
        // The last argument, -20, is what balances the next key: it acts as that key's left value
        // and cancels its right value of 20.
        curve->KeyAdd(Sec(4), CubicKey(offset + 0.5f, TzKeyFlags::TangeantAutoBreak, 12.5f, -20.0f));
        // A balanced auto key: its left auto value (the previous key's) and right one cancel.
        curve->KeyAdd(Sec(5), CubicKey(offset + 2.5f, TzKeyFlags::TangeantAuto, 20.0f, 0.0f));
    }
    curve->KeyAdd(Sec(6), CubicKey(offset + 3.0f, TzKeyFlags::TangeantUser, 0.5f, -1.25f));
    curve->KeyAdd(Sec(7), CubicKey(offset + 1.0f, TzKeyFlags::TangeantUserBreak, 2.0f, 0.25f));
    TzCurveKey tcb;
    tcb.flags = TzKeyFlags::Cubic | TzKeyFlags::TangeantTCB;
    tcb.value = offset;
    // A TCB key stores its three parameters as float bit patterns in the data words. The third one
    // occupies data[2], the slot that holds the weight word in the constant keys above.
    tcb.data[0] = Bits(0.25f);
    tcb.data[1] = Bits(-0.5f);
    tcb.data[2] = Bits(0.75f);
    curve->KeyAdd(Sec(8), tcb);
    // An auto key after a TCB key must not touch the TCB key's bias.
    if (version >= 4005) curve->KeyAdd(Sec(8.5), CubicKey(offset + 0.25f, TzKeyFlags::TangeantAuto));
    curve->KeyAdd(Sec(9), LinearKey(offset - 1.0f));
    return curve;
}

TzCurveNode* TransformTree(int version)
{
    TzCurveNode* root = TzCurveNode::Create("Model", nullptr, 0, 0);
    const char* types[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    const std::int32_t layerTypes[3] = {1, 2, 3};
    for (int n = 0; n < 3; ++n) {
        TzCurveNode* child = Vector(types[n], types[n], layerTypes[n],
                                    {EveryKind(version, 1.0f * n), EveryKind(version, 2.0f), EveryKind(version, -1.0f)});
        root->AddChannel(child);
        // Each property also gets a layer with id 1 and its own three curves, so the tree holds 3
        // * (3 + 3) = 18 curves and the layer chain is stored as well.
        TzCurveNode* layer = child->CreateLayer(1, true);
        for (int c = 0; c < 3; ++c) layer->GetChannel(c)->ReplaceCurve(EveryKind(version, 0.5f * c));
    }
    return root;
}

void CompareTrees(KrzScene* scene, TzCurveNode* a, TzCurveNode* b, const std::string& where)
{
    // A failed ASSERT leaves just this call, so the callers go on with the sibling channels. It
    // also guards the recursion below, which may pass a null layer for b.
    ASSERT_NE(b, nullptr) << where;
    ASSERT_EQ(a->GetChannelCount(), b->GetChannelCount()) << where;
    EXPECT_EQ(a->GetLayerType(), b->GetLayerType()) << where;
    EXPECT_EQ(a->GetLayerId(), b->GetLayerId()) << where;
    if (a->GetCurve()) {
        ASSERT_NE(b->GetCurve(), nullptr) << where;
        EXPECT_TRUE(CoresEqual(scene, a->GetCurve(), b->GetCurve())) << where;
    }
    // The equal channel counts asserted above make the index valid for both trees. The path grows
    // with each level, so a failure names the version, the format and the branch.
    for (std::int32_t c = 0; c < a->GetChannelCount(); ++c)
        CompareTrees(scene, a->GetChannel(c), b->GetChannel(c), where + "/" + a->GetChannel(c)->GetName());
    if (a->GetLayerChannel()) CompareTrees(scene, a->GetLayerChannel(), b->GetLayerChannel(), where + "@layer");
}

} // namespace

TEST_F(AnimToolsTest, TransformTreesRoundTripInEveryWrittenVersion)
{
    // Four versions in two formats make eight round trips. The version goes both to the tree
    // builder and to Store, so that a tree holds just the key kinds its version keeps.
    for (int version : {4004, 4005, 4007, 4009}) {
        for (bool binary : {true, false}) {
            TzCurveNode* tree = TransformTree(version);
            const auto bytes = StoredBytes(binary, [&](KrzFieldFile& file) {
                tree->Store(&file, false, true, true, "Channel", true, version);
            });
            StoredReader reader(bytes);
            TzCurveNode* back = TzCurveNode::RetrieveNew(&reader.File(), false, true);
            // The status is read after the retrieval, so it covers the whole read and not merely
            // the opening of the data.
            EXPECT_EQ(reader.Status().code, KrzStatusCode::Success) << reader.Message();
            CompareTrees(scene, tree, back, std::to_string(version) + (binary ? " binary" : " text"));
            TzCurveNode::Destroy(back);
            TzCurveNode::Destroy(tree);
        }
    }
}

TEST_F(AnimToolsTest, ANodeStoredThroughItsHandleEvaluatesAsBeforeAsSceneCurves)
{
    // Translation, rotation and scaling of a node, keys of several kinds, evenly spaced.
    const KrzProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
    const char* axes[3] = {"X", "Y", "Z"};
    std::vector<KrzAnimCurve*> originals;
    for (int p = 0; p < 3; ++p) {
        for (int a = 0; a < 3; ++a) {
            KrzAnimCurve* curve = Keyed(*properties[p], axes[a], {0, 0.5, 1, 1.5, 2});
            // Mixes key kinds within each curve: key 1 gets a user tangent with slope 2, 4 or 6 by
            // axis, key 3 is linear on Y and cubic elsewhere, and key 2 becomes a TCB key whose
            // value 1 + p replaces the one from Keyed.
            curve->KeySetTangentMode(1, TzKeyFlags::TangeantUser);
            curve->KeySetRightDerivative(1, 2.0f * (a + 1));
            curve->KeySetInterpolation(3, a == 1 ? TzKeyFlags::Linear : TzKeyFlags::Cubic);
            curve->KeySetTCB(2, Sec(1), 1.0f + p, 0.25f, 0.0f, -0.25f);
            originals.push_back(curve);
        }
    }
    // A tree "Model" whose channels are the curve nodes' cores (borrowed, not owned).
    TzCurveNode* root = TzCurveNode::Create("Model", nullptr, 0, 0);
    // Set before any channel is added: the cores belong to the scene curve nodes, and the root
    // must not destroy them along with itself.
    root->SetBorrowingChannels(TzCurveNode::FlagBorrowedChannels);
    KrzAnimCurveNode* curveNodes[3];
    for (int p = 0; p < 3; ++p) {
        curveNodes[p] = properties[p]->GetCurveNode(base, false);
        ASSERT_NE(curveNodes[p], nullptr);
        root->AddChannel(KrzCurveNodeHandle::FromSceneCurveNode(curveNodes[p]).Get());
    }
    const auto bytes = StoredBytes(true, [&](KrzFieldFile& file) { EXPECT_TRUE(KrzCurveNodeHandle(root).Store(&file)); });
    // The root goes first because it still points at the cores, which are released right after.
    TzCurveNode::Destroy(root);
    for (KrzAnimCurveNode* curveNode : curveNodes) KrzCurveNodeHandle::ReleaseSceneCore(curveNode);

    // Read back; each channel's curve moves into a new scene curve.
    StoredReader reader(bytes);
    KrzCurveNodeHandle back = KrzCurveNodeHandle::RetrieveNew(&reader.File());
    ASSERT_EQ(back.GetChannelCount(), 3);
    std::vector<KrzAnimCurve*> restored;
    for (int p = 0; p < 3; ++p) {
        KrzCurveNodeHandle property(back.GetChannel(p));
        ASSERT_EQ(property.GetChannelCount(), 3);
        for (int a = 0; a < 3; ++a) {
            KrzCurveNodeHandle axis(property.GetChannel(a));
            KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "restored");
            KrzCurveHandle(curve).AdoptTzCurve(axis.GetCurve(-1));
            // The scene curve now owns this core. Detaching it from the axis keeps back.Destroy()
            // below from reaching a curve that is still in use.
            axis.SetCurve(nullptr, -1);
            // Pushed in the same property-then-axis order as the originals, so index p * 3 + a
            // matches in both vectors; index 4 is rotation Y.
            restored.push_back(curve);
        }
    }
    back.Destroy();
    for (std::size_t i = 0; i < originals.size(); ++i) {
        ASSERT_EQ(restored[i]->KeyGetCount(), originals[i]->KeyGetCount()) << i;
        // The range runs half a second past the keys on both sides, so extrapolation is compared
        // too. The step 0.125 is exact in binary, so the loop hits the key times precisely and
        // includes 2.5, for 25 samples per curve.
        for (double t = -0.5; t <= 2.5; t += 0.125)
            EXPECT_NEAR(restored[i]->Evaluate(Sec(t)), originals[i]->Evaluate(Sec(t)), 1e-5) << i << " at " << t;
    }
}
