// Curve-node evaluation (warps, layer blending, quaternion roots, candidates), layers and
// candidates (creation, solving, keying, snapshots), and the rotation interpolation of Euler
// rotation nodes.
#include "TzCurveNodeTestSupport.h"

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"

#include <cmath>

using namespace krzsdk;
using namespace krztest;

namespace {

using TzCurveNodeEvaluateTest = TzNodeFixture;
using TzCurveNodeLayerTest = TzNodeFixture;
using TzCurveNodeRotationTest = TzNodeFixture;

// Multiplying by this turns degrees into radians and dividing turns them back. Quaternions use the
// half angle, so sin(45 * kDegree) and cos(45 * kDegree) stand for a turn of 90 degrees.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A single-valued node whose layer `id` holds a constant `value` (layer 0: the node itself).
void SetLayerValue(TzCurveNode* root, std::int32_t id, float value)
{
    // The second argument creates the layer when it is missing, so callers need no CreateLayer
    // first. A failed ASSERT in a void helper leaves only the helper; the calling test runs on.
    TzCurveNode* layer = root->GetLayer(id, true);
    ASSERT_NE(layer, nullptr);
    // Keys left from an earlier value would turn the constant into a ramp. After the clear a
    // single key remains, and a curve with one key gives its value at any time.
    layer->GetCurve()->KeyClear();
    layer->GetCurve()->KeyAdd(Sec(0), LinearKey(value));
}

double One(TzCurveNode* node, double seconds, bool candidates = false)
{
    // The start value is one that no expectation here uses, so an Evaluate that writes nothing
    // shows up as a failure instead of passing as 0.
    double value = -999.0;
    node->Evaluate(&value, Sec(seconds), nullptr, candidates);
    return value;
}

// The angle of a rotation about the third axis, from a quaternion.
double ZAngle(const KrzQuaternion& q)
{
    // For a turn of a about the third axis z is sin(a/2) and w is cos(a/2), so twice the arc
    // tangent gives a. The ratio cancels the length, so the quaternion need not be normalised.
    // Negating all the components moves the result by 360 degrees.
    return 2.0 * std::atan2(q.z, q.w) / kDegree;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Evaluation

TEST_F(TzCurveNodeEvaluateTest, ChannelsFillTheBufferInWalkOrder)
{
    TzCurveNode* model = Keep(TzCurveNode::Create("model", nullptr, 0, 0));
    model->AddChannel(Vector("T", "Lcl Translation", 1, {MakeCurve({{0, 1}}), MakeCurve({{0, 2}}), MakeCurve({{0, 3}})}));
    model->AddChannel(Vector("R", "Lcl Rotation", 2, {MakeCurve({{0, 10}}), MakeCurve({{0, 20}}), MakeCurve({{0, 30}})}));
    model->AddChannel(Vector("S", "Lcl Scaling", 3, {MakeCurve({{0, 4}}), MakeCurve({{0, 5}}), MakeCurve({{0, 6}})}));
    ASSERT_EQ(model->GetValueCount(), 9);
    double values[10] = {};
    // The tenth slot is a guard: nine values are expected, and an evaluation that writes one too
    // many would overwrite the -1 checked below.
    values[9] = -1.0;
    std::int32_t hint = 0;
    // The returned pointer is one past the last value written, which lets a caller chain nodes
    // into one buffer. Here that is nine doubles on.
    EXPECT_EQ(model->Evaluate(values, Sec(0), &hint, false), values + 9);
    const double expected[9] = {1, 2, 3, 10, 20, 30, 4, 5, 6};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(values[i], expected[i]) << i;
    EXPECT_EQ(values[9], -1.0);
    TzCurveNode* empty = Keep(TzCurveNode::Create("empty", nullptr, 0, 0));
    // With no curve and no channels nothing is written, so the pointer comes back where it
    // started.
    EXPECT_EQ(empty->Evaluate(values, Sec(0), nullptr, false), values);
}

TEST_F(TzCurveNodeEvaluateTest, TimeWarpsRemapTheTime)
{
    TzCurveNode* node = Keep(Leaf("v", MakeCurve({{0, 0}, {10, 10}})));
    TzCurveNode* warp = TzCurveNode::Create("warp", Trait("TimeWarp"), 0, 0);
    // The warp's value is read as a time in seconds. It is constant at 2, so a request for 7 s
    // reads the node's curve at 2 s, and the ramp through (0, 0) and (10, 10) gives 2.
    warp->SetCurve(MakeCurve({{0, 2.0f}}), false);
    node->SetTimeWarp(warp);
    EXPECT_NEAR(One(node, 7.0, true), 2.0, 1e-5);
    KrzTimeValue cached;
    node->GetCurve()->GetCachedTime(cached);
    // 2 s is 92372316000 ticks, at 46186158000 ticks per second. The curve's cache and the node's
    // candidate both carry the warped time, not the 7 s that was asked for.
    EXPECT_EQ(cached.Get(), 92372316000LL);
    EXPECT_EQ(node->GetCandidateTime().Get(), 92372316000LL);

    // A warp whose value leaves the tick range (or is not a number) saturates.
    for (float value : {1e30f, -1e30f, std::nanf("")}) {
        warp->GetCurve()->KeyWriteValue(0, value);
        const double result = One(node, 3.0);
        // A saturated time lies before the first key or after the last, where the ramp holds its
        // end values 0 and 10. NaN is not less than 0, so this line expects it at the upper end,
        // like 1e30.
        EXPECT_EQ(result, value < 0 ? 0.0 : 10.0) << value;
    }
}

TEST_F(TzCurveNodeEvaluateTest, LayersBlendByTheLayerType)
{
    TzCurveNode* sum = Keep(Leaf("v", MakeCurve({{0, 1.0f}}), 0));
    // Layer type 0 adds, so 1 + 0.5 gives 1.5. Asking with candidates must blend the same way,
    // which the second check covers.
    SetLayerValue(sum, 1, 0.5f);
    EXPECT_DOUBLE_EQ(One(sum, 0), 1.5);
    EXPECT_DOUBLE_EQ(One(sum, 0, true), 1.5);

    TzCurveNode* product = Keep(Leaf("v", MakeCurve({{0, 2.0f}}), 3));
    // Layer type 3 multiplies: 2 × 3 gives 6.
    SetLayerValue(product, 1, 3.0f);
    EXPECT_DOUBLE_EQ(One(product, 0), 6.0);

    // Each blend is by the type of the node on its left: 1 + (2 × 3), not (1 + 2) × 3.
    TzCurveNode* mixed = Keep(Leaf("v", MakeCurve({{0, 1.0f}}), 0));
    SetLayerValue(mixed, 1, 2.0f);
    SetLayerValue(mixed, 2, 3.0f);
    // Only layer 1 changes its type; the root stays additive. The upper pair is blended first by
    // layer 1's type, 2 × 3 = 6, and the root then adds its 1 to make 7. Blending from the bottom
    // up would give 9.
    mixed->FindLayer(1)->SetLayerType(3, nullptr);
    EXPECT_DOUBLE_EQ(One(mixed, 0), 7.0);

    // Only the values both nodes of a pair produce are blended.
    TzCurveNode* translation = Keep(Vector("T", "Lcl Translation", 0, {MakeCurve({{0, 1}}), MakeCurve({{0, 2}}), MakeCurve({{0, 3}})}));
    TzCurveNode* short_ = TzCurveNode::Create("T", Trait("Lcl Translation"), 0, 1);
    // This layer has a single channel against the three of the node below it. The first value
    // becomes 1 + 10 = 11, while 2 and 3 have no partner and pass through unchanged.
    short_->AddChannel(Leaf("X", MakeCurve({{0, 10}}), 0, 1));
    translation->SetLayerChannel(short_, true);
    double values[3] = {};
    translation->Evaluate(values, Sec(0), nullptr, false);
    EXPECT_DOUBLE_EQ(values[0], 11.0);
    EXPECT_DOUBLE_EQ(values[1], 2.0);
    EXPECT_DOUBLE_EQ(values[2], 3.0);
}

TEST_F(TzCurveNodeEvaluateTest, RotationAndQuaternionLayersCompose)
{
    // Euler layers: matrices multiplied, angles back.
    TzCurveNode* rotation = Keep(Vector("R", "Lcl Rotation", 2, {MakeCurve({{0, 0}}), MakeCurve({{0, 0}}), MakeCurve({{0, 30}})}));
    TzCurveNode* layer = rotation->CreateLayer(1, true);
    ASSERT_NE(layer, nullptr);
    // The new layer has its own set of channels, so index 2 is its third axis and not the root's.
    // Two turns about one axis compose to their sum, 30 + 45 = 75, which gives a plain number to
    // compare with although the blend goes through matrices.
    layer->GetChannel(2)->GetCurve()->KeyAdd(Sec(0), LinearKey(45.0f));
    double angles[3] = {};
    rotation->Evaluate(angles, Sec(0), nullptr, false);
    EXPECT_NEAR(angles[0], 0.0, 1e-9);
    EXPECT_NEAR(angles[2], 75.0, 1e-9);

    // A quaternion root gives the three angles of its blended quaternion.
    const double s = std::sin(45.0 * kDegree), c = std::cos(45.0 * kDegree);
    // The components are in the order x, y, z, w. With the sine and cosine of 45 degrees in the
    // last two, the root holds a turn of 90 degrees about the third axis.
    TzCurveNode* quaternion = Keep(Vector("Q", "Lcl Quaternion", 4,
                                         {MakeCurve({{0, 0}}), MakeCurve({{0, 0}}), MakeCurve({{0, float(s)}}), MakeCurve({{0, float(c)}})}));
    TzCurveNode* identity = quaternion->CreateLayer(1, true);
    ASSERT_NE(identity, nullptr);
    // The identity needs w = 1, so the layer's fourth channel cannot default to 0 like the other
    // three. A layer without keys then leaves the blend as it was.
    EXPECT_EQ(identity->GetChannel(3)->GetCurve()->GetDefaultValue(), 1.0f) << "a quaternion layer starts at the identity";
    // The root has four channels but reports three values, because evaluating it yields angles.
    // Buffers for it are sized by this count and not by the number of channels.
    ASSERT_EQ(quaternion->GetValueCount(), 3);
    quaternion->Evaluate(angles, Sec(0), nullptr, false);
    EXPECT_NEAR(angles[2], 90.0, 1e-4);
    double layerValues[4] = {};
    // Evaluating one layer skips the conversion to angles and gives the four raw components, so
    // this buffer has to hold four doubles where the root's needs three.
    EXPECT_EQ(quaternion->EvaluateLayer(layerValues, Sec(0), 1, nullptr), layerValues + 4);
    EXPECT_EQ(layerValues[3], 1.0);
}

TEST_F(TzCurveNodeEvaluateTest, CandidatesCacheARepeatedEvaluation)
{
    TzCurveNode* node = Keep(Vector("T", "Lcl Translation", 0, {MakeCurve({{0, 0}, {10, 10}}), MakeCurve({{0, 5}}), MakeCurve({{0, 6}})}));
    double values[3] = {};
    // The evaluation leaves its result behind as a cached candidate. The cache state goes to 2,
    // while the candidate state stays at 1 because nobody set a value by hand.
    node->EvaluateWithCandidates(values, Sec(2), nullptr);
    EXPECT_EQ(node->GetCandidateCacheState(), 2);
    EXPECT_EQ(node->GetCandidateState(), 1) << "an evaluation only caches";
    EXPECT_NEAR(values[0], 2.0, 1e-5);

    // The cached candidate answers at its time without reading a curve.
    node->GetChannel(0)->GetCurve()->KeyWriteValue(1, 100.0f);
    node->EvaluateWithCandidates(values, Sec(2), nullptr);
    EXPECT_NEAR(values[0], 2.0, 1e-5);
    node->Evaluate(values, Sec(2), nullptr, false);
    EXPECT_NEAR(values[0], 20.0, 1e-4);
    // A different time misses the cache, so the edited curve is read, 4 s × 10 = 40, and the new
    // result replaces the cached one.
    node->EvaluateWithCandidates(values, Sec(4), nullptr);
    EXPECT_NEAR(values[0], 40.0, 1e-4);
    // With this set the time is no longer compared: the 40 cached at 4 s also answers at 9 s,
    // where the curve itself would give 90.
    node->SetCandidateAtAnyTime(true);
    node->EvaluateWithCandidates(values, Sec(9), nullptr);
    EXPECT_NEAR(values[0], 40.0, 1e-4);
    double copy[4] = {};
    EXPECT_EQ(node->CopyCachedCandidate(copy), copy + 3);
    EXPECT_NEAR(copy[0], 40.0, 1e-4);
    node->ClearCandidate(0, true);
    EXPECT_EQ(node->GetCandidateCacheState(), 1);
    // After the clear there is nothing to copy, and the unmoved pointer is how a caller can tell.
    // With a valid cache the same call returned copy + 3.
    EXPECT_EQ(node->CopyCachedCandidate(copy), copy);
}

TEST_F(TzCurveNodeEvaluateTest, NodesWithMoreValuesThanCandidateSlotsNeverCache)
{
    // An own curve and four channels (five values), and a matrix of sixteen.
    TzCurveNode* five = Keep(Vector("Q", "Number", 0, {MakeCurve({{0, 1}}), MakeCurve({{0, 2}}), MakeCurve({{0, 3}}), MakeCurve({{0, 4}})}));
    // The node's own curve counts as a value beside those of its channels, 1 + 4 = 5, which is
    // already too many to cache.
    five->SetCurve(MakeCurve({{0, 9}}), false);
    TzCurveNode* matrix = Keep(TzCurveNode::Create("M", Trait("Matrix"), 0, 0));
    for (int i = 0; i < 16; ++i) matrix->AddChannel(Leaf("e", MakeCurve({{0, float(i)}})));
    double values[16] = {};
    for (TzCurveNode* node : {five, matrix}) {
        node->EvaluateWithCandidates(values, Sec(1), nullptr);
        EXPECT_EQ(node->GetCandidateCacheState(), 1) << node->GetName();
        // Setting a candidate by hand is refused in the same way as caching an evaluation, so the
        // state stays at 1 and the evaluation that follows still reads the curves.
        node->SetCandidate(Sec(1), values, 0);
        EXPECT_EQ(node->GetCandidateCacheState(), 1) << node->GetName();
        node->EvaluateWithCandidates(values, Sec(1), nullptr);
    }
    // The matrix is last in the loop, so the buffer holds its elements here: element 15 has the
    // constant 15. The node is evaluated in full even though it cannot cache.
    EXPECT_EQ(values[15], 15.0);
    EXPECT_EQ(matrix->GetChannel(15)->GetCandidateCacheState(), 2) << "the channels keep their own";
}

// ---------------------------------------------------------------------------------------------
// Layers and candidates

TEST_F(TzCurveNodeLayerTest, EnsureLayerKeepsTheChainInOrder)
{
    TzCurveNode* root = Keep(Leaf("v", MakeCurve({})));
    // Layer ids may have gaps. Starting with 3 makes the later calls insert into the middle of the
    // chain instead of only appending.
    root->CreateLayer(3, true);
    root->EnsureLayer(1);
    ASSERT_EQ(LayerIds(root), (std::vector<std::int32_t>{0, 1, 3}));
    root->EnsureLayer(2);
    EXPECT_EQ(LayerIds(root), (std::vector<std::int32_t>{0, 1, 2, 3}));
    // An id that already exists, a negative id and 0, which is the root itself, all leave the
    // chain as it is.
    root->EnsureLayer(1);
    root->EnsureLayer(-1);
    root->EnsureLayer(0);
    EXPECT_EQ(LayerIds(root), (std::vector<std::int32_t>{0, 1, 2, 3}));
    root->EnsureLayer(5);
    EXPECT_EQ(LayerIds(root), (std::vector<std::int32_t>{0, 1, 2, 3, 5}));
    // The lookup is exact: a gap in the ids gives null and not the nearest layer. The predecessor,
    // by contrast, is the node just before in the chain, so for 3 it is 2.
    EXPECT_EQ(root->FindLayer(4), nullptr);
    EXPECT_EQ(root->FindLayer(-1), nullptr);
    EXPECT_EQ(root->FindLayerPredecessor(3)->GetLayerId(), 2);
    // With false the layer is unlinked but kept alive and handed back as the root of its own
    // chain. The caller has to destroy it, as done below.
    TzCurveNode* removed = root->RemoveLayer(2, false);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->GetLayerRoot(), removed);
    TzCurveNode::Destroy(removed);
    // Layer 0 is the root that the rest of the chain hangs on, so it cannot be removed; the other
    // layers stay in place.
    EXPECT_EQ(root->RemoveLayer(0, true), nullptr);
    EXPECT_EQ(LayerIds(root), (std::vector<std::int32_t>{0, 1, 3, 5}));

    // Without flag 0x40 every layer operation works on layer 0.
    TzCurveNode* flat = Keep(Leaf("v", MakeCurve({})));
    flat->SetLayered(false);
    EXPECT_EQ(flat->CreateLayer(1, true), nullptr);
    // On a node that is not layered the lookup returns the node itself for an id that does not
    // exist. A result other than null is therefore no proof that the layer is there.
    EXPECT_EQ(flat->FindLayer(7), flat);
}

TEST_F(TzCurveNodeLayerTest, NewLayersStartAtTheNeutralValues)
{
    TzCurveNode* scaling = Keep(Vector("S", "Lcl Scaling", 3, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    TzCurveNode* translation = Keep(Vector("T", "Lcl Translation", 1, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    const float colour[3] = {0.1f, 0.2f, 0.3f};
    // The colour is set before the layer is created, because creation is the moment at which the
    // layer's channels take it over from the channels below.
    translation->GetChannel(1)->SetCurveColor(colour);
    for (TzCurveNode* node : {scaling, translation}) {
        TzCurveNode* layer = node->CreateLayer(1, true);
        ASSERT_NE(layer, nullptr);
        // The neutral value is the one that leaves a blend unchanged: 1 for the multiplying
        // scaling layer and 0 for the translation. A new layer with any other default would move
        // the object before it had a key.
        const float expected = node == scaling ? 1.0f : 0.0f;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(layer->GetChannel(i)->GetCurve()->GetDefaultValue(), expected);
    }
    EXPECT_EQ(translation->GetLayerChannel()->GetChannel(1)->GetCurveColor()[2], 0.3f);
    double neutral[3] = {};
    EXPECT_EQ(scaling->NeutralValues(neutral), neutral + 3);
    EXPECT_EQ(neutral[1], 1.0);
}

TEST_F(TzCurveNodeLayerTest, ACandidateWithoutKeysBecomesTheConstantValue)
{
    TzCurveNode* node = Keep(Leaf("v", MakeCurve({})));
    const double value = 2.5;
    // There are no keys to protect, so the value goes straight into the curve's default and the
    // node changes for good. The returned pointer is one past the values consumed.
    EXPECT_EQ(node->SetCandidate(Sec(1), &value, 0), &value + 1);
    EXPECT_EQ(node->GetCurve()->GetDefaultValue(), 2.5f);
    EXPECT_EQ(node->GetCandidateState(), 2);
    node->ClearCandidate(0, true);
    // The 2.5 outlives the cleared candidate because it is now the curve's default. Evaluating at
    // 7 s with candidates also refills the cache, which the next query relies on.
    EXPECT_EQ(One(node, 7.0, true), 2.5);
    double out = 0.0;
    KrzTimeValue time;
    EXPECT_EQ(node->GetCandidate(&out, &time, 0), &out);
    EXPECT_EQ(out, 2.5) << "the curve's cached value";
    EXPECT_EQ(time, Sec(7));
    // On failure the output is still overwritten, here with the additive neutral 0. Callers must
    // look at the returned pointer and not at the value.
    EXPECT_EQ(node->GetCandidate(&out, &time, -1), nullptr);
    EXPECT_EQ(out, 0.0) << "no such layer: the neutral value";
}

TEST_F(TzCurveNodeLayerTest, KeyingACandidateSolvesTheLayerValue)
{
    struct Case {
        std::int32_t layerType;
        float base;
        float upper;
        double wanted;
        float keyed;
    };
    // Both cases want a total and expect the value that layer 1 must hold to reach it. Additive: 3
    // - 1 = 2. Multiplying: 16 / 2 = 8. The layer's former value, 0.5 or 4, does not enter the
    // result.
    for (const Case& c : {Case{0, 1.0f, 0.5f, 3.0, 2.0f}, Case{3, 2.0f, 4.0f, 16.0, 8.0f}}) {
        TzCurveNode* node = Keep(Leaf("v", MakeCurve({{0, c.base}}), c.layerType));
        SetLayerValue(node, 1, c.upper);
        node->SetCandidate(Sec(1), &c.wanted, 0);
        std::int32_t hint = 0;
        // The infinite time means that no time is given, and the key lands at the candidate's own
        // time of 1 s. The call for the neutral value further down passes 2 s instead.
        EXPECT_TRUE(node->KeyCandidate(&hint, 1, nullptr, false, TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto, 0, true,
                                       KrzTimeValue(KrzTimeValue::InfiniteTicks), 0.0));
        TzCurve* layerCurve = node->FindLayer(1)->GetCurve();
        // Keying adds to the layer: its key at 0 s stays and the solved one becomes index 1.
        ASSERT_EQ(layerCurve->KeyGetCount(), 2) << c.layerType;
        EXPECT_EQ(layerCurve->KeyGetTime(1), Sec(1));
        EXPECT_FLOAT_EQ(layerCurve->KeyGetValue(1), c.keyed) << c.layerType;
        // Keying uses up the candidate. The state is back at 1, so the evaluation below proves
        // that the keys alone reach the wanted value.
        EXPECT_EQ(node->GetCandidateState(), 1);
        EXPECT_NEAR(One(node, 1.0), c.wanted, 1e-5);
    }

    // The neutral value keys what changes nothing.
    TzCurveNode* node = Keep(Leaf("v", MakeCurve({{0, 1.0f}})));
    SetLayerValue(node, 1, 0.5f);
    node->KeyCandidate(nullptr, 1, nullptr, true, TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto, 0, true, Sec(2), 0.0);
    // No candidate is set on this node; the flag asks for the neutral value, which is 0 for an
    // additive layer. At 2 s the sum is then the base's own 1.
    EXPECT_EQ(node->FindLayer(1)->GetCurve()->Evaluate(Sec(2)), 0.0f);
}

TEST_F(TzCurveNodeLayerTest, CandidatesOfRotationsAndQuaternionsAreSolvedAsEvaluationBlends)
{
    // Euler: the wanted angles are reached through the layer below.
    TzCurveNode* rotation = Keep(Vector("R", "Lcl Rotation", 2, {MakeCurve({{0, 10}}), MakeCurve({{0, 20}}), MakeCurve({{0, 30}})}));
    rotation->CreateLayer(1, true);
    const double wanted[3] = {15.0, -40.0, 75.0};
    // The candidate holds the angles of the finished blend, not those of one layer. With a turned
    // base they cannot be subtracted axis by axis, so the layer value has to be solved by
    // composing rotations.
    rotation->SetCandidate(Sec(1), wanted, 0);
    double angles[3] = {};
    rotation->EvaluateWithCandidates(angles, Sec(1), nullptr);
    // An exact comparison works because the stored angles come back as given. After keying they
    // pass through float keys and a conversion to angles, hence the allowance of 1e-3 below.
    EXPECT_EQ(angles[1], -40.0) << "the candidate answers";
    rotation->KeyCandidate(nullptr, 1, nullptr, false, TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto, 0, true,
                           KrzTimeValue(KrzTimeValue::InfiniteTicks), 0.0);
    rotation->Evaluate(angles, Sec(1), nullptr, false);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(angles[j], wanted[j], 1e-3) << j;

    // Quaternion: the candidate holds angles, the layer keys a quaternion that composes to them.
    const double s = std::sin(20.0 * kDegree), c = std::cos(20.0 * kDegree);
    TzCurveNode* quaternion = Keep(Vector("Q", "Lcl Quaternion", 4,
                                         {MakeCurve({{0, float(s)}}), MakeCurve({{0, 0}}), MakeCurve({{0, 0}}), MakeCurve({{0, float(c)}})}));
    quaternion->CreateLayer(1, true);
    const double target[3] = {30.0, 10.0, -50.0};
    // Three angles are read although the node has four channels, so the candidate of a quaternion
    // root has the same form as its evaluated result. The conversion to a quaternion happens when
    // it is keyed.
    EXPECT_EQ(quaternion->SetCandidate(Sec(1), target, 0), target + 3);
    EXPECT_EQ(quaternion->GetCandidateValues()[2], -50.0);
    quaternion->KeyCandidate(nullptr, 1, nullptr, false, TzKeyFlags::Cubic, TzKeyFlags::TangeantAuto, 0, true,
                             KrzTimeValue(KrzTimeValue::InfiniteTicks), 0.0);
    quaternion->Evaluate(angles, Sec(1), nullptr, false);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(angles[j], target[j], 1e-3) << j;
    double layerValues[4] = {};
    quaternion->EvaluateLayer(layerValues, Sec(1), 1, nullptr);
    // The keyed layer must be of unit length, as composing with a longer or shorter quaternion
    // would scale the result. The margin covers rounding to float keys.
    EXPECT_NEAR(std::sqrt(layerValues[0] * layerValues[0] + layerValues[1] * layerValues[1] +
                          layerValues[2] * layerValues[2] + layerValues[3] * layerValues[3]),
                1.0, 1e-5);
}

TEST_F(TzCurveNodeLayerTest, SolvingAroundAZeroProductGivesTheNeutralValue)
{
    TzCurveNode* node = Keep(Leaf("v", MakeCurve({{0, 0.0f}}), 3));
    SetLayerValue(node, 1, 5.0f);
    const double total = 4.0;
    double solved = -1.0;
    node->SolveLayerValues(&solved, &total, Sec(0), 1, nullptr);
    // Layer 1 would have to satisfy 0 × x = 4, which no value can, so the solver falls back to the
    // multiplying neutral 1 instead of dividing by zero.
    EXPECT_EQ(solved, 1.0);
    node->SolveLayerValues(&solved, &total, Sec(0), 0, nullptr);
    // Solving for layer 0 divides by the layer above instead: 4 / 5 = 0.8.
    EXPECT_DOUBLE_EQ(solved, 0.8);
}

TEST_F(TzCurveNodeLayerTest, SyncLayerChainCopiesStructureAndContent)
{
    TzCurveNode* source = Keep(Leaf("v", MakeCurve({{0, 1.0f}})));
    SetLayerValue(source, 2, 2.0f);
    SetLayerValue(source, 5, 5.0f);
    TzCurveNode* target = Keep(Leaf("v", MakeCurve({})));
    // The target starts with layers 0, 1 and 2 against the source's 0, 2 and 5, so one sync has to
    // drop a layer, keep one and add one.
    target->EnsureLayer(1);
    target->EnsureLayer(2);
    target->SyncLayerChain(source, false);
    EXPECT_EQ(LayerIds(target), (std::vector<std::int32_t>{0, 2, 5}));
    EXPECT_EQ(target->FindLayer(5)->GetCurve()->KeyGetValue(0), 5.0f);
    // A copied layer must point to the root of its new chain. One that still named the source
    // would lead later layer operations into the wrong node.
    EXPECT_EQ(target->FindLayer(5)->GetLayerRoot(), target);
    EXPECT_EQ(source->FindLayer(5)->GetCurve()->KeyGetCount(), 1) << "copied, not moved";

    TzCurveNode* copy = Keep(Leaf("v", MakeCurve({})));
    copy->CopyFrom(source, true);
    EXPECT_EQ(LayerIds(copy), (std::vector<std::int32_t>{0, 2, 5}));
    EXPECT_EQ(copy->GetCurve()->KeyGetValue(0), 1.0f);
    EXPECT_EQ(source->GetCurve(), nullptr) << "moved";
    // The moved chain evaluates as a whole: 1 + 2 + 5 = 8.
    EXPECT_DOUBLE_EQ(One(copy, 0), 8.0);
}

TEST_F(TzCurveNodeLayerTest, SnapshotsOfCandidates)
{
    TzCurveNode* node = Keep(Vector("T", "Lcl Translation", 0, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    const double first[3] = {1, 2, 3};
    node->SetCandidate(Sec(1), first, 0);
    TzCurveNodeCandidateRecord record;
    ASSERT_TRUE(node->SaveCandidates(&record));
    EXPECT_EQ(record.candidateState, 2);
    // The record has entries for the channels too, since each channel carries a candidate of its
    // own beside the node's three values.
    ASSERT_NE(record.channels[2], nullptr);

    // The node is changed in both respects the record covers, its candidate and its chain of
    // layers, so that restoring has something to undo.
    node->ClearCandidate(0, true);
    node->EnsureLayer(3);
    node->RestoreCandidates(&record, true);
    EXPECT_EQ(LayerIds(node), (std::vector<std::int32_t>{0})) << "a layer added since is dropped";
    EXPECT_EQ(node->GetCandidateState(), 2);
    EXPECT_EQ(node->GetCandidateValues()[2], 3.0);
    EXPECT_EQ(node->GetChannel(1)->GetCandidateValues()[0], 2.0);
    double values[3] = {};
    node->EvaluateWithCandidates(values, Sec(1), nullptr);
    EXPECT_EQ(values[2], 3.0);
}

// ---------------------------------------------------------------------------------------------
// Rotation interpolation

namespace {

TzCurveNode* Rotation(std::initializer_list<std::pair<double, float>> z, bool cubic = false)
{
    // The other two axes get keys at 0 and 1 s as well, although they stay at 0. Orientation
    // interpolation works between keys, and a single key on the first channel switches it off.
    return Vector("R", "Lcl Rotation", 2, {MakeCurve({{0, 0}, {1, 0}}, cubic), MakeCurve({{0, 0}, {1, 0}}, cubic), MakeCurve(z, cubic)});
}

} // namespace

TEST_F(TzCurveNodeRotationTest, InterpolatedOrientationsTakeTheShortWay)
{
    TzCurveNode* node = Keep(Rotation({{0, 0}, {1, 350}}));
    double angles[3] = {};
    node->Evaluate(angles, Sec(0.5), nullptr, false);
    EXPECT_NEAR(angles[2], 175.0, 1e-4) << "mode 0 evaluates the channels one by one";
    for (std::uint16_t mode : {1, 2, 3}) {
        node->SetQuaternionInterpolation(mode);
        node->Evaluate(angles, Sec(0.5), nullptr, false);
        EXPECT_NEAR(angles[0], 0.0, 1e-6) << mode;
        // 350 degrees is the same orientation as -10, so the short way from 0 passes -5 at the
        // middle. Each channel on its own goes the long way through 175.
        EXPECT_NEAR(angles[2], -5.0, mode == 1 ? 0.2 : 1e-6) << mode;
        node->Evaluate(angles, Sec(1), nullptr, false);
        // On the key the curve's own 350 is returned and not the equal -10, so the angle jumps by
        // a full turn next to the key while the orientation does not.
        EXPECT_NEAR(angles[2], 350.0, 1e-4) << "on a key: the curves' own values";
    }
    node->SetQuaternionInterpolation(7);
    node->Evaluate(angles, Sec(0.5), nullptr, false);
    EXPECT_NEAR(angles[2], 175.0, 1e-4) << "an unknown mode evaluates the channels";

    // One key on the first channel: per channel whatever the mode.
    TzCurveNode* single = Keep(Vector("R", "Lcl Rotation", 2, {MakeCurve({{0, 0}}), MakeCurve({{0, 0}}), MakeCurve({{0, 0}, {1, 350}})}));
    single->SetQuaternionInterpolation(2);
    single->Evaluate(angles, Sec(0.5), nullptr, false);
    EXPECT_NEAR(angles[2], 175.0, 1e-4);
}

TEST_F(TzCurveNodeRotationTest, ClassicLinearKeysAreNotNormalisedAndConstantKeysHold)
{
    TzCurveNode* node = Keep(Rotation({{0, 0}, {1, 90}}));
    node->SetQuaternionInterpolation(1);
    double angles[3] = {};
    node->Evaluate(angles, Sec(0.25), nullptr, false);
    const double s = std::sin(45.0 * kDegree), c = std::cos(45.0 * kDegree);
    // The expected value mixes the components of the two end quaternions, 0.75 of the identity and
    // 0.25 of the 90 degree turn. That gives about 21.6 degrees, where a slerp gives 22.5.
    const double expected = ZAngle(KrzQuaternion(0, 0, 0.25 * s, 0.75 + 0.25 * c));
    EXPECT_NEAR(angles[2], expected, 1e-6);
    EXPECT_GT(std::fabs(angles[2] - 22.5), 0.5) << "not the slerp";

    // Tangent-dependent mode on a constant key: the first orientation, or the next one with 0x100.
    TzCurveNode* held = Keep(Rotation({{0, 10}, {1, 80}}));
    held->SetQuaternionInterpolation(4);
    // The key starting the segment is made constant on each of the three channels, so the whole
    // orientation is held and not a single angle.
    for (int c2 = 0; c2 < 3; ++c2) held->GetChannel(c2)->GetCurve()->KeySetInterpolation(0, TzKeyFlags::Constant);
    held->Evaluate(angles, Sec(0.5), nullptr, false);
    EXPECT_NEAR(angles[2], 10.0, 1e-6);
    // Changing the first channel alone is enough to switch the result from 10 to 80: its key
    // decides for all three axes.
    held->GetChannel(0)->GetCurve()->KeySetConstantMode(0, TzKeyFlags::ConstantNext);
    held->Evaluate(angles, Sec(0.5), nullptr, false);
    EXPECT_NEAR(angles[2], 80.0, 1e-6);
}

TEST_F(TzCurveNodeRotationTest, SegmentControlPointsAndCandidates)
{
    TzCurveNode* node = Keep(Rotation({{0, 20}, {1, 80}}));
    node->SetQuaternionInterpolation(2);
    double c0[4], c1[4], c2[4], c3[4];
    ASSERT_TRUE(node->GetSegmentControlQuaternions(Sec(0.5), c0, c1, c2, c3));
    EXPECT_NEAR(ZAngle(KrzQuaternion(c0[0], c0[1], c0[2], c0[3])), 20.0, 1e-6);
    EXPECT_NEAR(ZAngle(KrzQuaternion(c3[0], c3[1], c3[2], c3[3])), 80.0, 1e-6);
    // A linear segment is also described as a cubic Bezier. Inner points at one and two thirds of
    // the way make that curve run along the straight line, so linear and cubic keys can share one
    // form.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(c1[i], c0[i] + (c3[i] - c0[i]) / 3.0, 1e-9) << "linear keys: thirds";
    // A time on a key lies in no segment, so the call reports false and its four outputs must not
    // be used.
    EXPECT_FALSE(node->GetSegmentControlQuaternions(Sec(0), c0, c1, c2, c3)) << "on a key";

    double angles[3] = {};
    node->EvaluateWithCandidates(angles, Sec(0.5), nullptr);
    EXPECT_NEAR(angles[2], 50.0, 1e-6);
    EXPECT_EQ(node->GetChannel(2)->GetCandidateCacheState(), 2);
    // The angles of the interpolated orientation are handed down to the channels as their
    // candidates, so asking a channel at this time agrees with its parent.
    EXPECT_NEAR(node->GetChannel(2)->GetCandidateValues()[0], 50.0, 1e-6);
    KrzTimeValue cached;
    node->GetChannel(2)->GetCurve()->GetCachedTime(cached);
    EXPECT_EQ(cached.Get(), KrzTimeValue::InfiniteTicks) << "the curves' caches are cleared";
}

TEST(TzQuaternionArrays, SlerpDoubleAndBezier)
{
    const double a[4] = {0, 0, 0, 1};
    const double b[4] = {0, 0, -std::sin(5 * kDegree), -std::cos(5 * kDegree)};  // -10 degrees, far hemisphere
    double out[4];
    // The second input is the negative of (0, 0, sin 5°, cos 5°) and stands for the same
    // orientation as 10 degrees. Its dot product with the identity is below zero, so the slerp
    // flips the sign, and the middle is at 5 degrees.
    QuaternionSlerp(out, a, b, 0.5);
    EXPECT_NEAR(ZAngle(KrzQuaternion(out[0], out[1], out[2], out[3])), 5.0, 1e-9) << "the near way, sign folded";
    // Equal inputs have an angle of 0 between them, and the plain slerp formula would divide by
    // its sine.
    QuaternionSlerp(out, a, a, 0.3);
    EXPECT_DOUBLE_EQ(out[3], 1.0);
    QuaternionDouble(out, a, b);
    // Doubling reflects the first quaternion across the second, 2(a·b)b - a. With the identity as
    // a, the dot product is b[3], which gives the 2 × b[3]² - 1 compared here.
    EXPECT_NEAR(out[3], 2 * b[3] * b[3] - 1.0, 1e-12);
    const double p[4][2] = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    double point[2];
    QuaternionBezier(point, p[0], p[1], p[2], p[3], 0.5, 2);
    // At 0.5 the four weights are 1/8, 3/8, 3/8 and 1/8: x is 3/8 + 9/8 + 4/8 = 2 and y is 6/8 +
    // 6/8 = 1.5. The last argument is the number of components, so the helper also works on these
    // pairs.
    EXPECT_DOUBLE_EQ(point[0], 2.0);
    EXPECT_DOUBLE_EQ(point[1], 1.5);
    VectorAdd(point, p[1], p[2], 2);
    EXPECT_EQ(point[0], 4.0);
    VectorScale(point, p[3], 0.5, 2);
    EXPECT_EQ(point[0], 2.0);
    EXPECT_EQ(QuaternionDot(p[1], p[2], 2), 7.0);
}
