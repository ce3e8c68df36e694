// Curve filters of both levels, the key hooks and processor creation, time warps and layer merging.
#include "../KrzSceneTestSupport.h"
#include "TzCurveTestSupport.h"

#include "foundation/KrzDataTypeTraits.h"
#include "foundation/KrzSortedPointerMap.h"
#include "KrzTestAllocHooks.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/core/KrzAnimCurveDefaultKey.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/filters/KrzAnimFilters.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimHandles.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/animation/timewarp/KrzTimeWarps.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

using Keys = std::vector<std::pair<double, float>>;

// Fixture that builds curves from short lists of (seconds, value) pairs and reads them back as
// plain numbers, so a test can state input and result in the same form. The curves are created in
// scene and no test destroys them itself.
class CurveFilterTest : public SceneTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the scene is created from manager.
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
    }
    void TearDown() override
    {
        // A static call: these settings are shared between tests, so they are put back here before
        // the next fixture starts.
        KrzFilterSettings::RestoreDefaults();
        SceneTest::TearDown();
    }
    // Keys go into the core curve in list order, with times in seconds. The default kind gives
    // linear keys; any other kind gives cubic ones. An empty list yields a curve without keys,
    // which many refusal checks rely on.
    KrzAnimCurve* Curve(const Keys& keys, std::uint32_t kind = TzKeyFlags::Linear)
    {
        // The empty name matters in TimeWarpNodes, where an unnamed curve takes the label passed
        // to the maker.
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        for (const auto& key : keys) {
            // Just bits 8 to 11 of kind reach CubicKey, so the interpolation bits of a caller's
            // flags are dropped and the tangent bits stay.
            TzCurveKey record = kind == TzKeyFlags::Linear ? LinearKey(key.second) : CubicKey(key.second, kind & 0xf00);
            curve->GetTzCurve()->KeyAdd(Sec(key.first), record);
        }
        return curve;
    }
    static std::vector<double> Times(KrzAnimCurve* curve)
    {
        std::vector<double> out;
        for (int i = 0; i < curve->KeyGetCount(); ++i) out.push_back(curve->KeyGetTime(i).GetSecondDouble());
        return out;
    }
    static std::vector<float> Values(KrzAnimCurve* curve)
    {
        std::vector<float> out;
        for (int i = 0; i < curve->KeyGetCount(); ++i) out.push_back(curve->KeyGetValue(i));
        return out;
    }
    // The size check is an ASSERT so that the loop never indexes past a shorter result. It leaves
    // this helper but not the calling test, which goes on after the recorded failure.
    static void ExpectTimes(KrzAnimCurve* curve, const std::vector<double>& expected)
    {
        const std::vector<double> actual = Times(curve);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << i;
    }
    // The order must be strict: two keys on one tick fail here. Curves with no key or one key pass
    // without a comparison.
    static void ExpectRising(KrzAnimCurve* curve)
    {
        for (int i = 1; i < curve->KeyGetCount(); ++i) EXPECT_LT(curve->KeyGetTime(i - 1), curve->KeyGetTime(i));
    }
    KrzScene* scene = nullptr;
};

// A filter that records the curves it saw and fails on the second.
class RecordingFilter : public KrzCurveFilter {
public:
    using KrzCurveFilter::Apply;
    // Overriding this one overload would hide the inherited ones, hence the using declaration
    // above. The result depends on how many entries seen holds after the push, not on the curve:
    // the first call gives true, the second false, the third true again. Clearing seen starts the
    // count over.
    bool Apply(KrzAnimCurve* curve, KrzStatus*) noexcept override
    {
        seen.push_back(curve);
        return seen.size() != 2;
    }
    // Nothing in the filter empties this list, so a test that reuses the filter clears it first.
    std::vector<KrzAnimCurve*> seen;
};

// Global because the create hook is a plain function pointer and cannot carry state. The test that
// uses it sets it to 0 first.
int gCreatedKeys = 0;
// Counts the call and hands on to the default creator, so the keys made while the hook is set are
// ordinary ones.
KrzAnimCurveKeyBase* CountingCreate()
{
    ++gCreatedKeys;
    return KrzDefaultKeyCreate();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Framework

TEST_F(CurveFilterTest, SpanDefaultsResetAndKeyRanges)
{
    RecordingFilter filter;
    // The open span is symmetric, plus and minus 2^63 - 1 ticks, so its lower end lies one above
    // the smallest 64-bit value.
    EXPECT_EQ(filter.GetStartTime().Get(), -9223372036854775807LL);
    EXPECT_EQ(filter.GetStopTime().Get(), 9223372036854775807LL);
    filter.SetStartTime(Sec(1));
    filter.SetStopTime(Sec(2));
    // Reset has to bring back the open span after both ends were changed, not just one of them.
    filter.Reset();
    EXPECT_EQ(filter.GetStartTime().Get(), -9223372036854775807LL);
    EXPECT_EQ(filter.GetStopTime().Get(), 9223372036854775807LL);

    KrzAnimCurve* empty = Curve({});
    // With no keys there is no valid index, and -1 says so at both ends. Callers must test for it
    // before they use the index.
    EXPECT_EQ(filter.GetStartKeyIndex(empty), -1);
    EXPECT_EQ(filter.GetStopKeyIndex(empty), -1);

    KrzAnimCurve* curve = Curve({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    // This reducer never filters here. It stands for the core level, whose span-to-index rounding
    // differs from that of the scene level.
    KrzAnimConstantKeyReducer core;
    // The time span in seconds, then the first and last key index expected from the scene-level
    // and the core-level filter.
    struct Case {
        double start, stop;
        int sceneStart, sceneStop, coreStart, coreStop;
    };
    // Keys lie at 0, 1, 2 and 3 s. For the span 0.5 to 1.5 s the scene filter widens to keys 0 and
    // 2, while the core filter cuts the stop position 1.5 down to key 1. Spans wholly outside the
    // keys clamp to the nearest end key and do not give -1.
    const Case cases[] = {
        {-1e9, 1e9, 0, 3, 0, 3},   // unbounded
        {0.5, 1.5, 0, 2, 0, 1},    // floor and ceiling against truncation
        {-5, -4, 0, 0, 0, 0},      // before the first key
        {7, 8, 3, 3, 3, 3},        // after the last key
    };
    for (const Case& c : cases) {
        // The values of plus and minus 1e9 in the table are markers for an open end and are
        // replaced by the infinite times, not converted from seconds.
        filter.SetStartTime(c.start < -1e8 ? KrzTimeValue::MinusInfinite : Sec(c.start));
        filter.SetStopTime(c.stop > 1e8 ? KrzTimeValue::Infinite : Sec(c.stop));
        // Both filters get identical ticks, so a difference in the indices comes from their
        // rounding alone.
        core.SetStartTime(filter.GetStartTime());
        core.SetStopTime(filter.GetStopTime());
        EXPECT_EQ(filter.GetStartKey(curve), c.sceneStart) << c.start;
        EXPECT_EQ(filter.GetStopKey(curve), c.sceneStop) << c.stop;
        EXPECT_EQ(core.GetStartKey(curve->GetTzCurve()), c.coreStart) << c.start;
        EXPECT_EQ(core.GetStopKey(curve->GetTzCurve()), c.coreStop) << c.stop;
    }
}

TEST_F(CurveFilterTest, AggregateFormsVisitEveryCurveAndReportAFailure)
{
    RecordingFilter filter;
    KrzAnimCurve* curves[3] = {Curve({{0, 1}}), Curve({{0, 2}}), Curve({{0, 3}})};
    // The second curve fails, yet the walk goes on: seen ends with 3 entries and the joint result
    // is false. Stopping at the first failure would leave 2.
    EXPECT_FALSE(filter.Apply(curves, 3, nullptr));
    ASSERT_EQ(filter.seen.size(), 3u);
    EXPECT_EQ(filter.seen[2], curves[2]);
    EXPECT_TRUE(filter.CanApply(curves, 3, nullptr));
    // An array of length 0 counts as success, since no curve failed.
    EXPECT_TRUE(filter.Apply(curves, 0, nullptr));
    // The casts choose the overload; a bare nullptr would fit several pointer types. A null stack
    // is refused, not treated as an empty one.
    EXPECT_FALSE(filter.Apply(static_cast<KrzAnimStack*>(nullptr), nullptr));
    EXPECT_FALSE(filter.CanApply(static_cast<KrzObject*>(scene), static_cast<KrzAnimStack*>(nullptr), nullptr));

    // A node whose channels have no keys never reaches the filter.
    KrzNode* node = KrzNode::Create(scene, "n");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
    ASSERT_NE(curveNode, nullptr);
    // The channel does have a curve, but one without keys, so the refusal below is about missing
    // keys and not about a missing curve.
    curveNode->ConnectToChannel(Curve({}), 0);
    // Emptied so that the final check sees just the calls made for the curve node.
    filter.seen.clear();
    EXPECT_FALSE(filter.Apply(curveNode, nullptr));
    EXPECT_FALSE(filter.CanApply(curveNode, nullptr));
    EXPECT_TRUE(filter.seen.empty());
}

TEST_F(CurveFilterTest, ContinuityOffset)
{
    // The nines show that the offset is written even when the function returns false: equal angles
    // must overwrite them with 0.
    KrzVector4 offset(9, 9, 9, 0);
    EXPECT_FALSE(KrzCurveFilter::ComputeContinuityOffset(0, offset, KrzVector4(10, 20, 30, 0), KrzVector4(10, 20, 30, 0)));
    ExpectXYZ(offset, 0, 0, 0);
    // From 10 to 730 degrees is two full turns, so the offset is 720 and the result stays false:
    // whole turns alone are enough to join the two angles.
    EXPECT_FALSE(KrzCurveFilter::ComputeContinuityOffset(0, offset, KrzVector4(0, 0, 10, 0), KrzVector4(0, 0, 730, 0)));
    ExpectXYZ(offset, 0, 0, 720);
    // Half turns about all three axes cancel out, so 180, 180, 180 is the same orientation as 0,
    // 0, 0, although no single angle differs by a whole turn. This is the case that returns true.
    EXPECT_TRUE(KrzCurveFilter::ComputeContinuityOffset(0, offset, KrzVector4(180, 180, 180, 0), KrzVector4(0, 0, 0, 0)));
    // Damaged angles give finite offsets.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KrzCurveFilter::ComputeContinuityOffset(0, offset, KrzVector4(nan, 1e308, -1e308, 0), KrzVector4(0, 0, 0, 0));
    EXPECT_TRUE(std::isfinite(offset.x) && std::isfinite(offset.y) && std::isfinite(offset.z));
}

TEST_F(CurveFilterTest, KeyHooksAreReplacedAndRestoredByANewFirstManager)
{
    // The counter is global and may hold a count from an earlier run of this test in the same
    // process.
    gCreatedKeys = 0;
    KrzAnimCurve::SetKeyCreateHook(&CountingCreate);
    KrzAnimCurve::SetKeyCreateHook(nullptr); // keeps the hook
    { KrzAnimCurveKey key(Sec(1), 2.0f); }
    // One count proves two things: the hook was used for the key above, and passing null did not
    // put the default creator back.
    EXPECT_EQ(gCreatedKeys, 1);
    // The scene came from this manager, so the rest of the test creates its objects on the new
    // manager instead.
    manager->Destroy();
    // Stored in the fixture's own member, so that the base tear-down works on the living manager.
    manager = KrzManager::Create();
    { KrzAnimCurveKey key(Sec(1), 2.0f); }
    // Still 1 after another key was made: the new manager brought the default creator back, so
    // CountingCreate was not called.
    EXPECT_EQ(gCreatedKeys, 1);

    // New curves have the default extrapolation, whatever their source had.
    KrzAnimCurve* source = KrzAnimCurve::Create(manager, "a");
    // Both values differ from the defaults, so that Copy can be seen to carry them over while the
    // curve created afterwards starts with 1.
    source->SetPreExtrapolationType(3);
    source->SetPostRepetitionCount(4);
    KrzAnimCurve* copy = KrzAnimCurve::Create(manager, "b");
    copy->Copy(*source);
    EXPECT_EQ(copy->GetPreExtrapolation(), 3);
    EXPECT_EQ(copy->GetPostExtrapolationCount(), 4);
    EXPECT_EQ(KrzAnimCurve::Create(manager, "c")->GetPreExtrapolation(), 1);

    // Creation without a parent object gives null. The cast picks the object overload.
    EXPECT_EQ(KrzProcessor::Create(static_cast<KrzObject*>(nullptr), "p"), nullptr);
    KrzProcessor* processor = KrzProcessor::Create(manager, "p");
    ASSERT_NE(processor, nullptr);
    EXPECT_STREQ(processor->GetName(), "p");
}

// ---------------------------------------------------------------------------------------------
// Unroll

TEST_F(CurveFilterTest, UnrollKeepsConsecutiveTriplesTogether)
{
    struct Case {
        std::vector<float> z;
        double start;  // seconds; below 0: unbounded
        std::vector<float> expected;
    };
    // Unbounded, the first key is brought near zero and the next follows it: 350 becomes -10 and
    // 10 stays; 710 becomes -10 and 720 becomes 0. With the span starting at 1 s, the key at 0 s
    // is left alone, 350 keeps its value as the reference, and 10 turns into 370, which is 20
    // degrees on instead of 340 back.
    const Case cases[] = {
        {{350, 10}, -1, {-10, 10}},
        {{710, 720}, -1, {-10, 0}},
        {{0, 350, 10}, 1, {0, 350, 370}},
    };
    for (const Case& c : cases) {
        // The keys lie one second apart on all three curves, so that index i gives a full x, y, z
        // triple.
        Keys zKeys, flat;
        for (std::size_t i = 0; i < c.z.size(); ++i) {
            zKeys.push_back({double(i), c.z[i]});
            flat.push_back({double(i), 0.0f});
        }
        // The order in the array is x, y, z, and the unrolled values are expected in the last
        // entry.
        KrzAnimCurve* curves[3] = {Curve(flat), Curve(flat), Curve(zKeys)};
        KrzUnrollFilter filter;
        if (c.start >= 0) filter.SetStartTime(Sec(c.start));
        KrzStatus status;
        EXPECT_TRUE(filter.Apply(curves, 3, &status)) << status.Message();
        const std::vector<float> z = Values(curves[2]);
        ASSERT_EQ(z.size(), c.expected.size());
        for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], c.expected[i], 1e-3) << c.z[0] << " " << i;
        // The flat curves must stay at 0. If one key took the equivalent triple with half turns on
        // x and y, the z values alone might not show it.
        for (KrzAnimCurve* curve : {curves[0], curves[1]})
            for (float v : Values(curve)) EXPECT_NEAR(v, 0.0f, 1e-3);
    }
}

TEST_F(CurveFilterTest, UnrollRefusals)
{
    KrzUnrollFilter filter;
    KrzStatus status;
    // The count is checked apart from the contents: two valid curves give the count message, three
    // entries with a null among them give a different one.
    KrzAnimCurve* two[2] = {Curve({{0, 1}}), Curve({{0, 1}})};
    EXPECT_FALSE(filter.Apply(two, 2, &status));
    EXPECT_STREQ(status.Message(), "Number of animation curves is not 3");
    KrzAnimCurve* withNull[3] = {two[0], nullptr, two[1]};
    EXPECT_FALSE(filter.Apply(withNull, 3, &status));
    EXPECT_STREQ(status.Message(), "Not enough animation curves found");
    // Three curves without keys are refused as well, which differs from the single-key case below,
    // where there is nothing to do but the result is true.
    KrzAnimCurve* empty[3] = {Curve({}), Curve({}), Curve({})};
    EXPECT_FALSE(filter.Apply(empty, 3, &status));
    EXPECT_STREQ(status.Message(), "No keys");
    // One key in the span: unchanged, true.
    KrzAnimCurve* one[3] = {Curve({{0, 0}}), Curve({{0, 0}}), Curve({{0, 700}})};
    // Unrolling compares a key with the one before it, so a single key has no partner and even 700
    // is not brought near zero.
    EXPECT_TRUE(filter.Apply(one, 3, &status));
    EXPECT_FLOAT_EQ(one[2]->KeyGetValue(0), 700.0f);

    // The test path keeps the reference on the key before a flip.
    EXPECT_GT(KrzUnrollFilter::PathQuality(KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 10, 0)), 0.9);
    // The angles 180, 180, 181 give the orientation of 0, 0, 1. The rotation is just 1 degree, yet
    // each angle travels about 180, so the quality falls below 0.25, the default tolerance of the
    // filter.
    EXPECT_LT(KrzUnrollFilter::PathQuality(KrzVector4(0, 0, 0, 0), KrzVector4(180, 180, 180, 0) + KrzVector4(0, 0, 1, 0)), 0.25);
}

TEST_F(CurveFilterTest, CoreUnrollAndItsRefusals)
{
    KrzAnimCurve* x = Curve({{0, 0}, {1, 0}});
    KrzAnimCurve* y = Curve({{0, 0}, {1, 0}});
    KrzAnimCurve* z = Curve({{0, 350}, {1, 10}});
    // These are the curves' own cores, not copies, which is why the result can be read back
    // through z.
    TzCurve* cores[3] = {x->GetTzCurve(), y->GetTzCurve(), z->GetTzCurve()};
    KrzAnimUnrollFilter filter;
    // The core filter takes no status argument but keeps its own, read through GetStatus.
    EXPECT_TRUE(filter.Apply(cores, 3));
    EXPECT_NEAR(z->KeyGetValue(0), -10.0f, 1e-3);
    EXPECT_NEAR(z->KeyGetValue(1), 10.0f, 1e-3);
    EXPECT_FALSE(filter.Apply(cores, 2));
    EXPECT_STREQ(filter.GetStatus().Message(), "Works only on rotation CurveNodes");
    // A lone curve is refused, because a rotation can be unrolled only with its three angles
    // together.
    EXPECT_FALSE(filter.Apply(cores[0]));
}

// ---------------------------------------------------------------------------------------------
// Key synchronizers

TEST_F(CurveFilterTest, KeySyncGivesEveryCurveTheKeyTimesOfTheOthers)
{
    KrzAnimCurve* a = Curve({{0, 0}, {1, 10}});
    KrzAnimCurve* b = Curve({{0.5, 3}});
    KrzAnimCurve* c = Curve({});
    // With no keys to interpolate, the default value is what the curve evaluates to, so the keys
    // it gains must have the value 7.
    c->GetTzCurve()->SetDefaultValue(7.0f);
    KrzAnimCurve* curves[3] = {a, b, c};
    KrzKeySyncFilter filter;
    KrzStatus status;
    // True here means that there is work to do, and the message gives the reason for it. Once the
    // curves agree, the same call returns false with an empty message.
    EXPECT_TRUE(filter.CanApply(curves, 3, &status));
    EXPECT_STREQ(status.Message(), "Key count is different in the Curves to be filtered");
    EXPECT_TRUE(filter.Apply(curves, 3, &status));
    for (KrzAnimCurve* curve : curves) ExpectTimes(curve, {0, 0.5, 1});
    // The new key lies halfway between 0 at 0 s and 10 at 1 s, hence 5. The curve with its single
    // key at 0.5 s holds that value on both sides, so its new key at 0 s is 3.
    EXPECT_NEAR(a->KeyGetValue(1), 5.0f, 1e-4);
    EXPECT_NEAR(b->KeyGetValue(0), 3.0f, 1e-6);
    EXPECT_NEAR(c->KeyGetValue(2), 7.0f, 1e-6);
    // Inserting the key must not bend the curve: a quarter of the way along it still gives 2.5.
    EXPECT_NEAR(a->Evaluate(Sec(0.25)), 2.5f, 1e-4);
    EXPECT_FALSE(filter.CanApply(curves, 3, &status));
    EXPECT_STREQ(status.Message(), "");
    // A single curve has no other to take key times from, so nothing changes and the result is
    // false.
    EXPECT_FALSE(filter.Apply(curves, 1, &status));
    EXPECT_STREQ(status.Message(), "No key were changed by filter");

    // The span bounds what is shared; a key at the largest tick ends the walk.
    KrzAnimCurve* d = Curve({{0, 0}, {1, 1}, {2, 2}});
    KrzAnimCurve* e = Curve({});
    e->GetTzCurve()->KeyAdd(KrzTimeValue(KrzTimeValue::InfiniteTicks), LinearKey(1));
    KrzAnimCurve* pair[2] = {d, e};
    // The shared times are 1 s, 2 s and the largest tick. The key at 0 s lies before the span and
    // is not passed on, so the first curve ends with 4 keys and the second with 3.
    filter.SetStartTime(Sec(1));
    filter.SetStopTime(KrzTimeValue::Infinite);
    EXPECT_TRUE(filter.Apply(pair, 2, nullptr));
    EXPECT_EQ(d->KeyGetCount(), 4);
    EXPECT_EQ(e->KeyGetCount(), 3);
    ExpectRising(d);
    ExpectRising(e);
}

TEST_F(CurveFilterTest, CoreKeySyncLimitOfTwentyCurves)
{
    // The two counts stand on either side of the limit: 20 curves are accepted, 21 are refused.
    for (int count : {20, 21}) {
        // The cast picks one of the Create overloads, since a bare null would not say which type
        // is meant.
        TzCurveNode* node = TzCurveNode::Create("n", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
        for (int i = 0; i < count; ++i) {
            TzCurveNode* channel = TzCurveNode::Create("c", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
            TzCurve* curve = TzCurve::Create();
            // Each channel has one key, at its own second, so no two channels share a time. After
            // the synchronization of 20 channels each curve must hold 20 keys.
            curve->KeyAdd(Sec(i), LinearKey(float(i)));
            channel->SetCurve(curve, false);
            node->AddChannel(channel);
        }
        KrzAnimKeySyncFilter filter;
        EXPECT_EQ(filter.Apply(node, false), count == 20);
        if (count == 21)
            EXPECT_STREQ(filter.GetStatus().Message(), "Curve count is too high. No support above 20 curves");
        else
            EXPECT_EQ(node->GetChannel(7)->GetCurve()->KeyGetCount(), 20);
        TzCurveNode::Destroy(node);
    }
}

// ---------------------------------------------------------------------------------------------
// Constant key reducers

TEST_F(CurveFilterTest, ConstantKeyReducerRemovesThePlateauInterior)
{
    // The plateau runs from 1 to 6 s. A key goes only if the two keys on either side have its
    // value as well: for the key at 3 s these are 1, 2, 4 and 5 s, so it goes; the key at 2 s has
    // the 0 at 0 s in its window and stays. The keys at 3 and 4 s are therefore removed.
    KrzAnimCurve* curve = Curve({{0, 0}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 0}});
    KrzConstantKeyReducer reducer;
    EXPECT_TRUE(reducer.Apply(curve, nullptr));
    ExpectTimes(curve, {0, 1, 2, 5, 6, 7});
    const std::vector<float> values = Values(curve);
    EXPECT_EQ(values, (std::vector<float>{0, 5, 5, 5, 5, 0}));

    // Many plateaus in one pass.
    Keys keys;
    // Each group of 8 keys is a 0, six fives and a 0, so it loses the same two keys as above and
    // keeps 6. The sum of 300 shows that removing keys in one group does not shift the choice in
    // the next.
    for (int p = 0; p < 50; ++p)
        for (int k = 0; k < 8; ++k) keys.push_back({p * 8.0 + k, (k == 0 || k == 7) ? 0.0f : 5.0f});
    KrzAnimCurve* many = Curve(keys);
    EXPECT_TRUE(reducer.Apply(many, nullptr));
    EXPECT_EQ(many->KeyGetCount(), 50 * 6);
    ExpectRising(many);
}

TEST_F(CurveFilterTest, ConstantKeyReducerEdgeCasesAtBothLevels)
{
    // Whether one key is to be kept, whether the core reducer is used, then the key count left and
    // the value of the curve after it.
    struct Case {
        bool keepOne, core;
        int keys;
        float value;
    };
    // All four keys are equal, so they all can go. If the last key may go too, the levels differ:
    // the scene-level curve then evaluates to 0, while the core-level curve still gives 4 without
    // a key.
    const Case cases[] = {{true, false, 1, 4}, {false, false, 0, 0}, {true, true, 1, 4}, {false, true, 0, 4}};
    for (const Case& c : cases) {
        KrzAnimCurve* curve = Curve({{0, 4}, {1, 4}, {2, 4}, {3, 4}});
        if (c.core) {
            KrzAnimConstantKeyReducer reducer;
            reducer.SetKeepOneKey(c.keepOne);
            EXPECT_TRUE(reducer.Apply(curve->GetTzCurve()));
        } else {
            KrzConstantKeyReducer reducer;
            reducer.SetKeepOneKey(c.keepOne);
            EXPECT_TRUE(reducer.Apply(curve, nullptr));
        }
        EXPECT_EQ(curve->KeyGetCount(), c.keys) << c.keepOne << c.core;
        // Evaluated at 2 s, where a key used to be, so the value comes from the remaining key or
        // from the curve without keys.
        EXPECT_FLOAT_EQ(curve->GetTzCurve()->Evaluate(Sec(2)), c.value) << c.keepOne << c.core;
    }

    KrzConstantKeyReducer reducer;
    KrzStatus status;
    EXPECT_FALSE(reducer.Apply(Curve({}), &status));
    EXPECT_STREQ(status.Message(), "No key to be filtered");
    // With both end keys protected, a curve of two equal keys has nothing left to remove, and the
    // call still reports success.
    reducer.SetKeepFirstAndLastKeys(true);
    KrzAnimCurve* two = Curve({{0, 1}, {1, 1}});
    EXPECT_TRUE(reducer.Apply(two, nullptr));
    EXPECT_EQ(two->KeyGetCount(), 2);
    // The reducer is used again below. If the end keys stayed protected, those at 0 and 6 s would
    // remain and the count would be 7 instead of 5.
    reducer.Reset();

    // A cubic user-tangent key blocks every key whose window holds it.
    KrzAnimCurve* blocked = Curve({{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}});
    // The whole record is replaced, its time included, so the time must be set again to keep the
    // key at 3 s.
    blocked->GetTzCurve()->KeySet(3, [] {
        TzCurveKey key = CubicKey(5, TzKeyFlags::TangeantUser);
        key.time = Sec(3);
        return key;
    }());
    EXPECT_TRUE(reducer.Apply(blocked, nullptr));
    // The windows reach two keys to each side, so the user key at 3 s protects the keys from 1 to
    // 5 s. Those at 0 and 6 s go, which makes the user key the one with index 2.
    EXPECT_EQ(blocked->KeyGetCount(), 5);
    EXPECT_FLOAT_EQ(blocked->GetTzCurve()->KeyGetTime(2).GetSecondDouble(), 3.0);
}

TEST_F(CurveFilterTest, ConstantKeyReducerChoosesThePrecisionByName)
{
    // The first name is the node's own and the second its parent's; either can decide. The results
    // are 1 for rotation, 2 for scaling, 3 for translation and 0 when neither name is known. The
    // parent name may be null.
    EXPECT_EQ(KrzFilterSteps::PrecisionKind("Lcl Rotation", ""), 1);
    EXPECT_EQ(KrzFilterSteps::PrecisionKind("X", "R"), 1);
    EXPECT_EQ(KrzFilterSteps::PrecisionKind("X", "Lcl Scaling"), 2);
    EXPECT_EQ(KrzFilterSteps::PrecisionKind("T", nullptr), 3);
    EXPECT_EQ(KrzFilterSteps::PrecisionKind("Other", "Thing"), 0);

    // Core level: "X" under "R" reduces within the rotation precision, others within the
    // translation precision.
    auto make = [](const char* name) {
        TzCurveNode* node = TzCurveNode::Create(name, static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
        TzCurveNode* x = TzCurveNode::Create("X", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
        TzCurve* curve = TzCurve::Create();
        // A plateau with a ripple of 0.005. That counts as constant within the rotation precision
        // but not within the finer translation precision.
        const float values[] = {0, 5, 5.005f, 5, 5.005f, 5, 5, 0};
        for (int i = 0; i < 8; ++i) curve->KeyAdd(Sec(i), LinearKey(values[i]));
        x->SetCurve(curve, false);
        node->AddChannel(x);
        return node;
    };
    TzCurveNode* rotation = make("R");
    TzCurveNode* translation = make("T");
    KrzAnimConstantKeyReducer reducer;
    // The curve sits on the channel below this node, and the second argument lets the filter go
    // down to it.
    reducer.Apply(rotation, true);
    reducer.Apply(translation, true);
    // The same eight keys give two results: under R the keys at 3 and 4 s are removed, under T the
    // ripple keeps all eight.
    EXPECT_EQ(rotation->GetChannel(0)->GetCurve()->KeyGetCount(), 6);
    EXPECT_EQ(translation->GetChannel(0)->GetCurve()->KeyGetCount(), 8);
    TzCurveNode::Destroy(rotation);
    TzCurveNode::Destroy(translation);

    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzConstantKeyReducer fromOptions;
    // The settings object is newly created, so these are the values a reader of untouched options
    // receives.
    fromOptions.SetFromOptions(false, settings);
    EXPECT_TRUE(fromOptions.GetKeepOneKey());
    EXPECT_DOUBLE_EQ(fromOptions.GetRotationPrecision(), 0.009);
    EXPECT_DOUBLE_EQ(fromOptions.GetTranslationPrecision(), 9e-5);
}

// ---------------------------------------------------------------------------------------------
// Bezier fit

TEST_F(CurveFilterTest, BezierFit)
{
    KrzBezierFitFilter filter;
    KrzStatus status;
    // A straight line: one segment meets every key.
    Keys line;
    // 21 keys from 0 to 2 s that rise by 10 per second, which is where the value of 10 at 1 s
    // comes from.
    for (int i = 0; i <= 20; ++i) line.push_back({i * 0.1, float(i)});
    KrzAnimCurve* straight = Curve(line);
    EXPECT_TRUE(filter.Apply(straight, &status)) << status.Message();
    // The two end keys alone are enough for a straight line, so the 19 between them disappear.
    EXPECT_EQ(straight->KeyGetCount(), 2);
    EXPECT_NEAR(straight->Evaluate(Sec(1.0)), 10.0f, 1e-3);

    // A bump with tolerance 0: every key that differs comes back; keys outside the span stay.
    Keys bump;
    for (int i = 0; i <= 40; ++i) bump.push_back({i * 0.1, float(std::sin(i * 0.3) * 10)});
    KrzAnimCurve* wave = Curve(bump);
    filter.SetTolerance(0.0);
    filter.SetStartTime(Sec(1.0));
    filter.SetStopTime(Sec(3.0));
    EXPECT_TRUE(filter.Apply(wave, &status));
    ExpectRising(wave);
    // The comparison covers the whole curve, not just the span from 1 to 3 s, so it also catches a
    // change to keys outside the span or a jump at its ends.
    for (int i = 0; i <= 40; ++i)
        EXPECT_NEAR(wave->Evaluate(Sec(i * 0.1)), bump[i].second, 1e-3) << i;

    filter.Reset();
    // A segment needs two keys, so one key leaves nothing to fit. A span that begins after the
    // last key is refused with a message of its own.
    EXPECT_FALSE(filter.Apply(Curve({{0, 1}}), &status));
    EXPECT_STREQ(status.Message(), "No key were changed by filter");
    filter.SetStartTime(Sec(5));
    EXPECT_FALSE(filter.Apply(Curve({{0, 1}, {1, 2}}), &status));
    EXPECT_STREQ(status.Message(), "Invalid Time Span. No key were changed by filter");

    // A key whose slopes differ on its two sides becomes a broken user key.
    filter.Reset();
    filter.SetTolerance(0.01);
    // The slope is 1 up to the key at 2 s and -2 after it. One smooth tangent cannot fit both
    // sides there.
    KrzAnimCurve* corner = Curve({{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, -2}});
    EXPECT_TRUE(filter.Apply(corner, &status));
    bool broken = false;
    // The tangent mode is masked before the comparison, so that other flag bits of the key do not
    // spoil the match.
    for (int i = 0; i < corner->KeyGetCount(); ++i)
        broken = broken || (corner->KeyGetTangentMode(i) & TzKeyFlags::TangentModeMask) == TzKeyFlags::TangeantUserBreak;
    EXPECT_TRUE(broken);
}

// ---------------------------------------------------------------------------------------------
// Scale, time shift, resample

TEST_F(CurveFilterTest, ScaleFilter)
{
    KrzScaleFilter filter;
    KrzStatus status;
    KrzAnimCurve* curve = Curve({{0, 1}, {1, 2}, {2, 3}});
    filter.SetScale(2);
    EXPECT_TRUE(filter.Apply(curve, &status));
    EXPECT_EQ(Values(curve), (std::vector<float>{2, 4, 6}));
    filter.SetScale(1);
    // A curve without keys is refused, and the message carries the filter's name as a prefix,
    // unlike that of the key synchronizer.
    EXPECT_FALSE(filter.Apply(Curve({}), &status));
    EXPECT_STREQ(status.Message(), "FilterScale, No key were changed by filter");

    // The list is empty, so the kind passed here has no effect. The loop below adds the cubic
    // keys, because each needs user tangents with different values on its two sides.
    KrzAnimCurve* cubic = Curve({}, TzKeyFlags::Cubic);
    for (int i = 0; i < 3; ++i) {
        TzCurveKey key = CubicKey(float(i), TzKeyFlags::TangeantUser, 2.0f, 3.0f);
        cubic->GetTzCurve()->KeyAdd(Sec(i), key);
    }
    // Read before the filter changes the curve in place. The scale of -1 must negate the slopes as
    // well as the value, each on its own side and without swapping them; otherwise the curve
    // between the keys would no longer be the mirror image.
    const float right = cubic->KeyGetRightDerivative(2), left = cubic->KeyGetLeftDerivative(2);
    filter.SetScale(-1);
    EXPECT_TRUE(filter.Apply(cubic, &status));
    EXPECT_FLOAT_EQ(cubic->KeyGetValue(2), -2.0f);
    EXPECT_FLOAT_EQ(cubic->KeyGetRightDerivative(2), -right);
    EXPECT_FLOAT_EQ(cubic->KeyGetLeftDerivative(2), -left);
}

TEST_F(CurveFilterTest, TimeShiftAndScale)
{
    struct Case {
        double shift, scale;
        std::vector<double> keys, expected;
        bool result;
    };
    // The shift comes first, then the scale: with 1 and 2 the key at 2 s goes to (2 + 1) * 2 = 6
    // s. A scale of -1 acts like 1: with a shift of -3 the keys 0 and 1 go to -3 and -2, and with
    // no shift nothing is left to do, so the result is false.
    const Case cases[] = {
        {1, 1, {0, 2}, {1, 3}, true},
        {1, 2, {0, 2}, {2, 6}, true},
        {0, 2, {1, 3}, {2, 6}, true},
        {0, -1, {1, 3}, {1, 3}, false},
        {5, 1, {0, 1, 2}, {5, 6, 7}, true},
        {-3, -1, {0, 1}, {-3, -2}, true},
    };
    for (const Case& c : cases) {
        Keys keys;
        for (double t : c.keys) keys.push_back({t, 1.0f});
        KrzAnimCurve* curve = Curve(keys);
        KrzTimeShiftScaleFilter filter;
        filter.SetStartTime(Sec(100)); // the span is not consulted
        filter.SetShift(Sec(c.shift));
        filter.SetScale(c.scale);
        KrzStatus status;
        EXPECT_EQ(filter.Apply(curve, &status), c.result) << c.shift << " " << c.scale;
        // Checked for the refused case as well, where the key times must be the old ones.
        ExpectTimes(curve, c.expected);
    }

    // Leaving the tick range or two keys on one tick: nothing changes.
    KrzAnimCurve* edge = Curve({});
    edge->GetTzCurve()->KeyAdd(KrzTimeValue(0), LinearKey(0));
    // This key lies 807 ticks below the largest value, so the shift of 1000 would overflow it. The
    // key at 0 could move, but the filter refuses the whole curve instead of moving a part of it.
    edge->GetTzCurve()->KeyAdd(KrzTimeValue(9223372036854775000LL), LinearKey(1));
    KrzTimeShiftScaleFilter filter;
    filter.SetShift(KrzTimeValue(1000));
    KrzStatus status;
    EXPECT_FALSE(filter.Apply(edge, &status));
    EXPECT_EQ(edge->KeyGetTime(1).Get(), 9223372036854775000LL);
    KrzAnimCurve* close = Curve({});
    close->GetTzCurve()->KeyAdd(KrzTimeValue(1), LinearKey(0));
    close->GetTzCurve()->KeyAdd(KrzTimeValue(2), LinearKey(1));
    filter.SetShift(KrzTimeValue(0));
    // Ticks 1 and 2 both become 0 at this scale. Two keys cannot share one tick, so the call is
    // refused and the old times remain.
    filter.SetScale(1e-12);
    EXPECT_FALSE(filter.Apply(close, &status));
    EXPECT_EQ(close->KeyGetTime(1).Get(), 2);

    // The coarse forms report nothing.
    KrzAnimCurve* curves[1] = {Curve({})};
    filter.SetShift(Sec(1));
    // Removes the text of the refusal above, so that an empty message shows this form wrote none.
    status.Clear();
    EXPECT_FALSE(filter.Apply(curves, 1, &status));
    EXPECT_STREQ(status.Message(), "");
}

TEST_F(CurveFilterTest, Resample)
{
    KrzResampleFilter filter;
    KrzStatus status;
    KrzAnimCurve* curve = Curve({{0, 0}, {1, 4}});
    // The curve rises by 4 in one second, so a sample after a quarter of it has the value 1.
    filter.SetPeriod(Sec(0.25));
    EXPECT_TRUE(filter.Apply(curve, &status)) << status.Message();
    ExpectTimes(curve, {0, 0.25, 0.5, 0.75, 1});
    EXPECT_NEAR(curve->KeyGetValue(1), 1.0f, 1e-5);

    KrzAnimCurve* spanned = Curve({{0, 0}, {1, 10}});
    filter.SetPeriod(Sec(0.1));
    // Inside the span the samples lie at 0.1, 0.2, 0.3 and 0.4 s, and the end of the span, 0.45 s,
    // gets a key although it is off the period. The old keys at 0 and 1 s lie outside and stay.
    filter.SetStartTime(Sec(0.1));
    filter.SetStopTime(Sec(0.45));
    EXPECT_TRUE(filter.Apply(spanned, &status));
    ExpectTimes(spanned, {0, 0.1, 0.2, 0.3, 0.4, 0.45, 1});

    KrzAnimCurve* aligned = Curve({{0, 0}, {10, 10}});
    // Drops the span of the case before. The period is set again afterwards, since Reset may not
    // keep it.
    filter.Reset();
    filter.SetPeriod(Sec(1));
    filter.SetAlignToPeriod(true);
    // With alignment the first sample is the next whole multiple of the period, 3 s instead of 2.5
    // s. It has index 1 because the key at 0 s lies before the span and stays.
    filter.SetStartTime(Sec(2.5));
    EXPECT_TRUE(filter.Apply(aligned, &status));
    EXPECT_NEAR(aligned->KeyGetTime(1).GetSecondDouble(), 3.0, 1e-9);

    // One refused set-up: the period in ticks, whether the curve has no keys, whether the span
    // starts and stops at one time, and the message expected.
    struct Refusal {
        std::int64_t period;
        bool emptyCurve, equalSpan;
        const char* message;
    };
    const Refusal refusals[] = {
        {0, false, false, "Bad period"},
        {-1, false, false, "Bad period"},
        {1, false, false, "Bad period"},  // one tick over an hour: more samples than keys can hold
        {1000, true, false, "Bad interval"},
        {1000, false, true, "Bad interval"},
    };
    for (const Refusal& r : refusals) {
        KrzAnimCurve* target = r.emptyCurve ? Curve({}) : Curve({{0, 0}, {3600, 1}});
        KrzResampleFilter resample;
        resample.SetPeriod(KrzTimeValue(r.period));
        if (r.equalSpan) {
            resample.SetStartTime(Sec(1));
            resample.SetStopTime(Sec(1));
        }
        EXPECT_FALSE(resample.Apply(target, &status));
        EXPECT_STREQ(status.Message(), r.message);
        // A refusal must leave the curve alone, so the counts are still those the curve was made
        // with.
        EXPECT_EQ(target->KeyGetCount(), r.emptyCurve ? 0 : 2);
    }
}

TEST_F(CurveFilterTest, ScaleCompensation)
{
    KrzScaleCompensateFilter filter;
    KrzStatus status;
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    // The child comes first in the array and the parent second. The child is divided by the
    // parent, 4 / 2 = 2, at each sample; the other order would give 0.5.
    KrzAnimCurve* child = Curve({{0, 4}, {1, 4}});
    KrzAnimCurve* parent = Curve({{0, 2}, {1, 2}});
    KrzAnimCurve* curves[2] = {child, parent};
    EXPECT_TRUE(filter.ApplyCompensation(curves, 2, settings, &status));
    EXPECT_EQ(child->KeyGetCount(), 31); // 0 to 1 s every 1/30 s
    for (int i = 0; i < child->KeyGetCount(); ++i) EXPECT_NEAR(child->KeyGetValue(i), 2.0f, 1e-5);
    // The settings are required: the same two curves that worked above are refused without them.
    EXPECT_FALSE(filter.ApplyCompensation(curves, 2, nullptr, &status));
    EXPECT_FALSE(filter.ApplyCompensation(curves, 1, settings, &status));
    EXPECT_STREQ(status.Message(), "This filter only works on 2 curves");
    // The form for a single curve is refused, since the filter needs the parent's scaling to
    // divide by.
    EXPECT_FALSE(filter.Apply(child, &status));
}

// ---------------------------------------------------------------------------------------------
// Gimbal killers

TEST_F(CurveFilterTest, GimbalKillersInsertKeysAlongTheShortestRotation)
{
    // Both levels must insert keys at the same times and with the same values, so one set of
    // expectations serves the two.
    for (bool core : {false, true}) {
        KrzAnimCurve* curves[3] = {Curve({{0, 0}, {1, 0}}), Curve({{0, 0}, {1, 0}}), Curve({{0, 0}, {1, 20}})};
        if (core) {
            TzCurve* cores[3] = {curves[0]->GetTzCurve(), curves[1]->GetTzCurve(), curves[2]->GetTzCurve()};
            KrzAnimGimbleKiller filter;
            EXPECT_TRUE(filter.Apply(cores, 3)) << filter.GetStatus().Message();
        } else {
            KrzGimbleKillerFilter filter;
            KrzStatus status;
            EXPECT_TRUE(filter.Apply(curves, 3, &status)) << status.Message();
        }
        for (KrzAnimCurve* curve : curves) ExpectTimes(curve, {0, 0.25, 0.625, 1});
        // The inserted keys lie on the even turn from 0 to 20 degrees: 20 * 0.25 = 5 and 20 *
        // 0.625 = 12.5.
        EXPECT_NEAR(curves[2]->KeyGetValue(1), 5.0f, 0.05);
        EXPECT_NEAR(curves[2]->KeyGetValue(2), 12.5f, 0.05);
    }

    KrzGimbleKillerFilter filter;
    KrzStatus status;
    // The turn of 90 degrees is large, but the keys are half a millisecond apart, which is too
    // close for another key between them.
    KrzAnimCurve* close[3] = {Curve({{0, 0}, {0.0005, 0}}), Curve({{0, 0}, {0.0005, 0}}), Curve({{0, 0}, {0.0005, 90}})};
    EXPECT_TRUE(filter.Apply(close, 3, &status));
    EXPECT_EQ(close[2]->KeyGetCount(), 2);

    // Keys added by the synchronization past the old count are visited and kept.
    KrzAnimCurve* sparse[3] = {Curve({{0, 0}, {1, 0}}), Curve({{0, 0}, {0.5, 0}, {1, 0}}), Curve({{0, 0}, {1, 0}})};
    EXPECT_TRUE(filter.Apply(sparse, 3, &status));
    for (KrzAnimCurve* curve : sparse) ExpectTimes(curve, {0, 0.5, 1});

    KrzAnimCurve* four[4] = {sparse[0], sparse[1], sparse[2], sparse[0]};
    EXPECT_FALSE(filter.Apply(four, 4, &status));
    EXPECT_STREQ(status.Message(), "Not enough animation curves");
    // One curve without keys is enough for the refusal, even if the other two have some.
    KrzAnimCurve* empty[3] = {Curve({}), Curve({{0, 1}}), Curve({{0, 1}})};
    EXPECT_FALSE(filter.Apply(empty, 3, &status));
    EXPECT_STREQ(status.Message(), "No keys");

    // Damaged values stay bounded.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    KrzAnimCurve* damaged[3] = {Curve({{0, 0}, {1000, nan}, {2000, 1e30f}}), Curve({{0, 0}, {1000, inf}, {2000, 0}}),
                                Curve({{0, 0}, {1000, -inf}, {2000, 3e38f}})};
    // The result is left open on purpose: the damaged curves may be filtered or refused, but the
    // number of keys must stay bounded and their times must rise.
    filter.Apply(damaged, 3, &status);
    for (KrzAnimCurve* curve : damaged) {
        EXPECT_LT(curve->KeyGetCount(), 5000);
        ExpectRising(curve);
    }

    // Core level: a node without "X", "Y", "Z" channels.
    TzCurveNode* node = TzCurveNode::Create("R", static_cast<const KrzDataTypeTraits*>(nullptr), 2, 0);
    KrzAnimGimbleKiller core;
    EXPECT_FALSE(core.Apply(node, true));
    EXPECT_STREQ(core.GetStatus().Message(), "CurveNode does not have 3 childs");
    TzCurveNode::Destroy(node);
}

// ---------------------------------------------------------------------------------------------
// Time warps and layer merging

TEST_F(CurveFilterTest, TimeWarpNodes)
{
    KrzCurveNodeHandle handle;
    // A node is not an animation curve, so no warp is made and the handle stays empty, just as for
    // null.
    MakeTimeWarpNode(handle, KrzNode::Create(scene, "n"), "TimeWarp0");
    EXPECT_TRUE(handle.IsNull());
    MakeTimeWarpNode(handle, nullptr, "TimeWarp0");
    EXPECT_TRUE(handle.IsNull());

    KrzAnimCurve* curve = Curve({{0, 0}, {2, 1}});
    MakeTimeWarpNode(handle, curve, "TimeWarp0");
    ASSERT_FALSE(handle.IsNull());
    EXPECT_STREQ(handle.GetUserName(), "TimeWarp0");
    // The warp node uses the core of the given curve itself and not a copy, so the curve's keys
    // are the warp's keys.
    EXPECT_EQ(handle.Get()->GetCurve(), curve->GetTzCurve());
    EXPECT_STREQ(handle.Get()->GetDataTypeName(), "TimeWarp");

    // A core that still holds the warp keeps it alive after the maker lets go.
    TzCurveNode* user = TzCurveNode::Create("u", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
    user->SetTimeWarp(handle.Get());
    // Lets go of the maker's hold while the other node still refers to the warp. The checks after
    // it show that neither this step nor the end of that node takes the keys from the curve, which
    // the scene still uses.
    handle.Destroy();
    EXPECT_EQ(curve->KeyGetCount(), 2);
    ASSERT_NE(user->GetTimeWarp(), nullptr);
    TzCurveNode::Destroy(user);
    EXPECT_EQ(curve->KeyGetCount(), 2);

    KrzAnimCurve* named = KrzAnimCurve::Create(scene, "Warp");
    MakeTimeWarpNode(handle, named, "TimeWarp1");
    // The curve's own name wins; the label passed in is used only for a curve without a name.
    EXPECT_STREQ(handle.GetUserName(), "Warp");
    handle.Destroy();
}

TEST_F(CurveFilterTest, MergedBaseLayerIsTheWarpedBlendOfTheLayers)
{
    TzCurveNode* node = TzCurveNode::Create("n", KrzDataTypeTraits::FindByName("Number"), 0, 0);
    TzCurve* base = TzCurve::Create();
    // The base runs from 0 to 10 and the layer from 1 to 3, both over one second. The warp maps 0
    // to 2 s onto 0 to 1 s, so at 1 s the sum is taken at 0.5 s: 5 + 2 = 7.
    base->KeyAdd(Sec(0), LinearKey(0));
    base->KeyAdd(Sec(1), LinearKey(10));
    node->SetCurve(base, true);
    TzCurveNode* layer = node->CreateLayer(1, false);
    ASSERT_NE(layer, nullptr);
    // The layer has no curve to put keys into until this call.
    layer->EnsureCurves();
    ASSERT_NE(layer->GetCurve(), nullptr);
    layer->GetCurve()->KeyAdd(Sec(0), LinearKey(1));
    layer->GetCurve()->KeyAdd(Sec(1), LinearKey(3));
    TzCurveNode* warp = TzCurveNode::CreateByTypeName("", "w", "TimeWarp", 0, 0);
    TzCurve* warpCurve = TzCurve::Create();
    warpCurve->KeyAdd(Sec(0), LinearKey(0));
    warpCurve->KeyAdd(Sec(2), LinearKey(1));
    warp->SetCurve(warpCurve, true);
    // A reference held by the test, so that the warp outlives its use by the node and can be
    // destroyed explicitly at the end.
    warp->AddReference();
    node->SetTimeWarp(warp);

    // The blend has to be sampled before the merge, because the merge rewrites the curve of the
    // base layer. Afterwards that curve alone, read without warp or layers, must give the same 61
    // values.
    std::vector<double> expected;
    for (int i = 0; i <= 60; ++i) {
        double value[4] = {0, 0, 0, 0};
        node->Evaluate(value, Sec(i / 30.0), nullptr, false);
        expected.push_back(value[0]);
    }
    MergeCurveNodeLayers(node, node->GetTimeWarp());
    for (int i = 0; i <= 60; ++i) EXPECT_NEAR(node->GetCurve()->Evaluate(Sec(i / 30.0)), expected[i], 1e-4) << i;
    // At 2 s the warp has reached 1 s, where the base gives 10 and the layer 3.
    EXPECT_NEAR(expected[60], 13.0, 1e-4);

    // Without keys anywhere the base layer stays.
    TzCurveNode* bare = TzCurveNode::Create("b", KrzDataTypeTraits::FindByName("Number"), 0, 0);
    TzCurve* own = TzCurve::Create();
    bare->SetCurve(own, true);
    MergeCurveNodeLayers(bare, nullptr);
    // The pointer itself is compared: the curve must not be replaced by an empty new one.
    EXPECT_EQ(bare->GetCurve(), own);
    TzCurveNode::Destroy(bare);

    // The node lets go of the warp first, then the test drops its own reference, and only then is
    // the warp destroyed, so nothing points to it when it goes.
    node->SetTimeWarp(nullptr);
    warp->DropReference();
    TzCurveNode::Destroy(warp);
    TzCurveNode::Destroy(node);
}

TEST_F(CurveFilterTest, MergingAWarpOnlyNodeChangesNothing)
{
    KrzNode* node = KrzNode::Create(scene, "n");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
    ASSERT_NE(curveNode, nullptr);
    // The run of equal values would lose keys in a reduction, so an unchanged count of 5 shows
    // that the curve was not processed.
    KrzAnimCurve* x = Curve({{0, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}});
    curveNode->ConnectToChannel(x, 0);
    MergeLayersAndTimeWarps(node, layer);
    EXPECT_EQ(x->KeyGetCount(), 5);
    // A null node and a null layer are both accepted and have no effect.
    MergeLayersAndTimeWarps(nullptr, layer);
    MergeLayersAndTimeWarps(node, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Matrix converter

TEST_F(CurveFilterTest, MatrixConverterNineCurves)
{
    Keys ramp{{0, 0}, {1, 30}};
    KrzAnimCurve* curves[9];
    // The nine curves are translation x, y, z, rotation x, y, z and scaling x, y, z. The first six
    // ramp from 0 to 30, and the scaling stays at 1.
    for (int c = 0; c < 9; ++c) curves[c] = Curve(c >= 6 ? Keys{{0, 1}, {1, 1}} : ramp);
    KrzMatrixConverterFilter filter;
    KrzStatus status;
    EXPECT_FALSE(filter.Apply(curves, 8, &status));
    EXPECT_STREQ(status.Message(), "9 curves required");
    // Period 0 while the curves have keys: nothing to sample with.
    EXPECT_FALSE(filter.Apply(curves, 9, &status));
    EXPECT_STREQ(status.Message(), "No key were changed by filter");
    EXPECT_EQ(curves[0]->KeyGetCount(), 2);

    KrzTimeValue period;
    period.SetSecondDouble(1.0 / 30.0);
    filter.SetResamplingPeriod(period);
    KrzMatrix offset;
    offset.SetTranslationOnly(KrzVector4(5, 0, 0));
    // Moves the source by 5 along x. The x translation is therefore 5 higher throughout, 0 to 5
    // and 30 to 35, while the rotation keeps its end value of 30.
    filter.SetSourceMatrix(0, offset);
    EXPECT_TRUE(filter.Apply(curves, 9, &status)) << status.Message();
    // One second at 30 samples per second has 30 steps and so 31 keys. The last one must fall
    // exactly on the tick of 1 s, without the rounding of 30 added periods.
    EXPECT_EQ(curves[0]->KeyGetCount(), 31);
    EXPECT_EQ(curves[0]->KeyGetTime(30), Sec(1));
    EXPECT_NEAR(curves[0]->KeyGetValue(0), 5.0f, 1e-4);
    EXPECT_NEAR(curves[0]->KeyGetValue(30), 35.0f, 1e-3);
    EXPECT_NEAR(curves[3]->KeyGetValue(30), 30.0f, 1e-3);
    ExpectRising(curves[4]);

    // A rotation pivot brings the translation into the conversion.
    filter.SetConvertTranslation(false);
    KrzMatrix pivot;
    pivot.SetTranslationOnly(KrzVector4(0, 1, 0));
    filter.SetSourceMatrix(11, pivot);
    EXPECT_TRUE(filter.Apply(curves, 9, &status));
    EXPECT_TRUE(filter.GetConvertTranslation());
    // Setting one source matrix leaves the others as identity.
    EXPECT_TRUE(filter.GetSourceMatrix(13).IsIdentity());
}

TEST_F(CurveFilterTest, MatrixConverterThreeNodes)
{
    KrzNode* node = KrzNode::Create(scene, "n");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    // The filter expects the nodes in the order translation, rotation, scaling, the same order as
    // in the nine-curve form.
    KrzAnimCurveNode* nodes[3] = {layer->CreateCurveNode(node->LclTranslation), layer->CreateCurveNode(node->LclRotation),
                                  layer->CreateCurveNode(node->LclScaling)};
    for (KrzAnimCurveNode* n : nodes) ASSERT_NE(n, nullptr);
    KrzMatrixConverterFilter filter;
    KrzStatus status;
    EXPECT_TRUE(filter.CanApply(nodes, &status));
    // Identical setups: nothing converted, the curves made for the channels removed again.
    EXPECT_FALSE(filter.Apply(nodes, &status));
    EXPECT_STREQ(status.Message(), "No key were changed by filter");
    // The channels had no curves before, so none may remain after a conversion that changed
    // nothing.
    for (KrzAnimCurveNode* n : nodes)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(n->GetCurve(c), nullptr);

    // A static scaling of 0 is read as 1.
    for (int c = 0; c < 3; ++c) nodes[2]->SetChannelValue(c, 0.0);
    nodes[0]->SetChannelValue(0, 2.0);
    // Source and destination are still identical, which would end the call early as above; this
    // makes the conversion run all the same.
    filter.SetForceApply(true);
    EXPECT_TRUE(filter.Apply(nodes, &status)) << status.Message();
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(nodes[2]->GetChannelValue(c), 1.0f, 1e-6);
    EXPECT_NEAR(nodes[0]->GetChannelValue(0), 2.0f, 1e-6);
    // A missing node is refused even with the forced conversion still on.
    KrzAnimCurveNode* missing[3] = {nodes[0], nullptr, nodes[2]};
    EXPECT_FALSE(filter.Apply(missing, &status));
}

TEST_F(CurveFilterTest, BindTimeWarpThroughTheTakeTable)
{
    KrzNode* node = KrzNode::Create(scene, "n");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
    ASSERT_NE(curveNode, nullptr);
    KrzAnimCurve* warpCurve = Curve({{0, 0}, {1, 2}});
    // The warp curve hangs on the root property of the curve node. That connection is what leads
    // BindTimeWarp from the curve node to the warp curve.
    ASSERT_TRUE(curveNode->GetRootProperty().ConnectSourceObject(warpCurve));
    KrzCurveNodeHandle warp;
    MakeTimeWarpNode(warp, warpCurve, "TimeWarp0");
    // The binding goes through two tables that share a key: the take's table pairs 5 with the warp
    // curve, and this map pairs 5 with the core warp node. Both store pointers as integers, so the
    // casts on each side must match.
    KrzSortedPointerMap map(20);
    map.Add(reinterpret_cast<const void*>(std::uintptr_t(5)), reinterpret_cast<std::uintptr_t>(warp.Get()));
    TzCurveNode* target = TzCurveNode::Create("t", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
    KrzCurveNodeHandle handle(target);

    // Not in the take's table: the link stays as it was.
    BindTimeWarp(curveNode, handle, &map);
    EXPECT_EQ(target->GetTimeWarp(), nullptr);
    // The table has the name of the stack that holds the curve node's layer; this is how the take
    // is found.
    KrzTimeWarpSet* table = scene->AddTakeTimeWarpSet("Take");
    ASSERT_NE(table, nullptr);
    table->mCurves.Add(reinterpret_cast<const void*>(std::uintptr_t(5)), reinterpret_cast<std::uintptr_t>(warpCurve));
    BindTimeWarp(curveNode, handle, &map);
    EXPECT_EQ(target->GetTimeWarp(), warp.Get());
    BindTimeWarp(nullptr, handle, &map);

    // The target goes before the warp it refers to, and the curve must still have its keys after
    // both are gone.
    TzCurveNode::Destroy(target);
    warp.Destroy();
    EXPECT_EQ(warpCurve->KeyGetCount(), 2);
}

TEST_F(CurveFilterTest, RotationNodeForms)
{
    KrzNode* node = KrzNode::Create(scene, "n");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    KrzAnimCurveNode* rotation = layer->CreateCurveNode(node->LclRotation);
    KrzAnimCurveNode* translation = layer->CreateCurveNode(node->LclTranslation);
    ASSERT_NE(rotation, nullptr);
    ASSERT_NE(translation, nullptr);
    KrzAnimCurve* curves[3] = {Curve({{0, 0}, {1, 0}}), Curve({{0, 0}, {1, 0}}), Curve({{0, 0}, {1, 20}})};
    for (int c = 0; c < 3; ++c) rotation->ConnectToChannel(curves[c], c);
    // The translation node gets keys, so that it is refused for its kind and not for being empty.
    translation->ConnectToChannel(Curve({{0, 1}, {1, 2}}), 0);

    KrzGimbleKillerFilter gimbal;
    KrzStatus status;
    EXPECT_FALSE(gimbal.Apply(translation, &status));
    EXPECT_STREQ(status.Message(), "Not a Rotation node");
    EXPECT_TRUE(gimbal.CanApply(rotation, &status));
    EXPECT_TRUE(gimbal.Apply(rotation, &status)) << status.Message();
    ExpectTimes(curves[2], {0, 0.25, 0.625, 1});
    // After an Euler node, four curves are refused.
    KrzAnimCurve* four[4] = {curves[0], curves[1], curves[2], curves[0]};
    EXPECT_FALSE(gimbal.Apply(four, 4, &status));
    EXPECT_STREQ(status.Message(), "Not enough animation curves");

    KrzUnrollFilter unroll;
    EXPECT_FALSE(unroll.Apply(translation, &status));
    EXPECT_STREQ(status.Message(), "Not an Euler rotation node");
    // The gimbal filter left four keys, so index 3 is the one at 1 s. Its predecessor is 12.5, and
    // the nearest turn of 350 to that is -10.
    curves[2]->KeySetValue(3, 350.0f);
    EXPECT_TRUE(unroll.Apply(rotation, &status)) << status.Message();
    EXPECT_NEAR(curves[2]->KeyGetValue(3), -10.0f, 1e-3);
    ExpectRising(curves[2]);
}

TEST_F(CurveFilterTest, UnrollTestPathKeepsTheReferenceBeforeAFlip)
{
    // Near gimbal lock a large Euler step can be a tiny rotation: such a key does not become the
    // reference when the path is tested.
    const KrzVector4 base(0, 89, 0, 0);
    const KrzVector4 a(40, 89, -40, 0), b(40, 89, 40, 0);
    // Which of the two triples is the tiny rotation depends on the sign convention of the angles,
    // so the one with the lower quality is taken instead of fixing it here.
    const KrzVector4 flip = KrzUnrollFilter::PathQuality(base, a) < KrzUnrollFilter::PathQuality(base, b) ? a : b;
    // The test is meaningful only if this key falls below the tolerance, so it stops otherwise.
    ASSERT_LT(KrzUnrollFilter::PathQuality(base, flip), 0.25);
    std::vector<float> withPath, withoutPath;
    // With the path test the flipped key is passed over and x at 0 s stays the reference: 190 is
    // nearer to 0 as -170. Without it the reference is the flipped key at 40, from where 190 is
    // 150 away and needs no turn, so the two results differ.
    for (bool testPath : {true, false}) {
        KrzAnimCurve* curves[3] = {Curve({{0, 0}, {1, float(flip.x)}, {2, 190}}), Curve({{0, 89}, {1, 89}, {2, 89}}),
                                   Curve({{0, 0}, {1, float(flip.z)}, {2, 0}})};
        KrzUnrollFilter filter;
        filter.SetTestForPath(testPath);
        EXPECT_EQ(filter.GetQualityTolerance(), 0.25);
        EXPECT_TRUE(filter.Apply(curves, 3, nullptr));
        // The flipped key keeps its own value in both runs; what changes is its use as a reference
        // for the next key.
        EXPECT_NEAR(curves[0]->KeyGetValue(1), flip.x, 1e-3);
        (testPath ? withPath : withoutPath) = Values(curves[0]);
    }
    EXPECT_NEAR(withPath[2], -170.0f, 1e-3);
    EXPECT_NE(withPath[2], withoutPath[2]);
}

// Under each failing allocation a core-level filter finishes or leaves the curves as they were, and
// frees all it took.
TEST(CurveFilterAllocationTest, FiltersUnderFailingAllocationsFinishOrChangeNothing)
{
    // Each run sets up the key pools and tears them down again, which would not work out if
    // somebody else held them.
    if (TzKeyPoolsExist()) GTEST_SKIP() << "the pools are held elsewhere";
    auto times = [](TzCurve* curve) {
        std::vector<std::int64_t> out;
        for (int i = 0; i < curve->KeyGetCount(); ++i) out.push_back(curve->KeyGetTime(i).Get());
        return out;
    };
    // 0 is the key synchronizer, 1 the gimbal killer and 2 the constant key reducer.
    for (int which = 0; which < 3; ++which) {
        // The function runs again and again with another allocation failing, so it builds its
        // curves anew each time and leaves nothing behind.
        const KrzFailEachResult result = KrzFailEachAllocation([&](int) {
            TzCurve* cores[3];
            {
                // Keeps the set-up out of the experiment. The pause ends with this block, so
                // failures can strike again by the time the filter runs.
                KrzAllocFailurePause pause;
                TzKeyPoolSetUp();
                for (int c = 0; c < 3; ++c) {
                    cores[c] = TzCurve::Create();
                    // The three curves are shifted by a third of a second each, so none of their
                    // 60 keys coincide and a full synchronization gives 3 * 60 = 180 keys.
                    for (int i = 0; i < 60; ++i)
                        cores[c]->KeyAdd(Sec(i + c / 3.0), LinearKey(c == 2 ? float(i * 20 % 360) : float(i % 4 == 0)));
                }
            }
            const std::vector<std::int64_t> before = times(cores[0]);
            bool done = false;
            if (which == 0) {
                KrzAnimKeySyncFilter filter;
                done = filter.Apply(cores, 3);
                if (done) {
                    EXPECT_EQ(cores[0]->KeyGetCount(), 180);
                }
            } else if (which == 1) {
                KrzAnimGimbleKiller filter;
                done = filter.Apply(cores, 3);
            } else {
                KrzAnimConstantKeyReducer filter;
                done = filter.Apply(cores, 3);
            }
            // A synchronization that gave up must leave the key times as they were, with no
            // half-inserted set.
            if (!done && which == 0) {
                EXPECT_EQ(times(cores[0]), before);
            }
            for (int c = 0; c < 3; ++c) {
                // Rising key times are required of each filter, whether it finished or gave up.
                for (int i = 1; i < cores[c]->KeyGetCount(); ++i) EXPECT_LT(cores[c]->KeyGetTime(i - 1), cores[c]->KeyGetTime(i));
                TzCurve::Destroy(cores[c]);
            }
            // Comes after the curves are destroyed, since their keys live in the pools.
            TzKeyPoolTearDown();
        }, 5000);
        EXPECT_TRUE(result.completed) << which;
    }
}
