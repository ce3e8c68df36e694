// Plotting layered curve nodes: the value arithmetic of layer types, blending, isolating and
// scanning layers, stepping through key times, merging stepped layers, following a reference, and
// PlotCurveNodeLayers itself.
#include "TzCurveNodeTestSupport.h"

#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzCurveNodePlot.h"

#include <cmath>
#include <cstdint>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// TzPlotOps is a class of its own and TzPlot an alias of it. Both groups of tests share one
// fixture but are reported as separate suites, since the suite name comes from the text given to
// TEST_F.
class TzPlotOps : public TzNodeFixture {};
using TzPlot = TzPlotOps;

// In ticks, this is 1/120 s at 46186158000 ticks per second. It is the gap expected where merging
// turns one key into two.
constexpr std::int64_t kFrame = 384884650;

TzCurve* ConstantCurve(std::initializer_list<std::pair<double, float>> keys, bool next)
{
    TzCurve* curve = TzCurve::Create();
    for (const auto& key : keys) {
        TzCurveKey record;
        record.value = key.second;
        // A plain constant key holds its own value until the next key. With ConstantNext the
        // segment takes the value of the key that follows.
        record.flags = TzKeyFlags::Constant | (next ? TzKeyFlags::ConstantNext : 0u);
        record.data[2] = TzKeyData::DefaultWeightWord;
        curve->KeyAdd(Sec(key.first), record);
    }
    return curve;
}

std::vector<double> KeySeconds(const TzCurve* curve)
{
    std::vector<double> times;
    // A null curve gives an empty list, so a missing curve can be compared with an expected empty
    // one.
    for (std::int32_t i = 0; curve && i < curve->KeyGetCount(); ++i) times.push_back(curve->KeyGetTime(i).GetSecondDouble());
    return times;
}

void ExpectSeconds(const TzCurve* curve, std::vector<double> expected)
{
    const std::vector<double> times = KeySeconds(curve);
    // The sizes have to agree before the loop indexes both lists. A mismatch leaves this helper
    // only, and the calling test carries on.
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-9) << i;
}

} // namespace

TEST_F(TzPlotOps, ValueArithmeticByLayerType)
{
    // Both arrays have four entries so that one pair serves the nodes of three values and the
    // quaternion; the former use just the first three.
    const double a[4] = {1, 2, 3, 4}, b[4] = {0.5, 0.5, 0.5, 0.5};
    double out[4] = {};
    TzCurveNode* additive = Keep(Vector("A", "Number", 0, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    additive->CombineLayerValues(out, a, b);
    EXPECT_EQ(out[0], 1.5);
    EXPECT_EQ(out[2], 3.5);
    // An inverse is the value that brings the blend back to neutral: -2 for an additive 2, and 1/2
    // or 1/4 for the multiplying 2 and 4 below.
    additive->InvertLayerValues(out, a);
    EXPECT_EQ(out[1], -2.0);
    TzCurveNode* multiplicative = Keep(Vector("S", "Number", 3, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    const double factors[3] = {2, 4, 0.5}, zero[3] = {0, 4, 0.5};
    multiplicative->InvertLayerValues(out, factors);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.25);
    EXPECT_EQ(out[2], 2.0);
    // A factor 0 has no inverse: the neutral 1.
    multiplicative->InvertLayerValues(out, zero);
    EXPECT_EQ(out[0], 1.0);
    TzCurveNode* quaternion = Keep(Vector("Q", "Number", 4, {MakeCurve({}), MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    quaternion->InvertLayerValues(out, a);
    // The quaternion inverse only flips the signs of x, y and z. The input (1, 2, 3, 4) is not of
    // unit length and w comes back as 4, so there is no division by the length.
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[3], 4.0);
    const double identity[4] = {0, 0, 0, 1};
    quaternion->CombineLayerValues(out, a, identity);
    // Composing with the identity returns the input exactly, even at this length, so the result is
    // not normalised either.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], a[i]);
    TzCurveNode* euler = Keep(Vector("R", "Lcl Rotation", 2, {MakeCurve({}), MakeCurve({}), MakeCurve({})}));
    const double thirty[3] = {0, 0, 30}, sixty[3] = {0, 0, 60};
    euler->CombineLayerValues(out, thirty, sixty);
    EXPECT_NEAR(out[2], 90.0, 1e-9);
    euler->InvertLayerValues(out, thirty);
    EXPECT_NEAR(out[2], -30.0, 1e-9);
}

TEST_F(TzPlotOps, BlendingSplittingAndIsolatingLayers)
{
    TzCurveNode* node = Keep(Leaf("V", MakeCurve({{0, 1}}), 0, 0));
    TzCurveNode* one = node->CreateLayer(1, true);
    one->GetCurve()->KeyAdd(Sec(0), LinearKey(2.0f));
    // The layer is created through layer 1 and not through the root, yet it joins the same chain.
    // The values 1, 2 and 4 give a different sum for each choice of layers, so a wrong choice
    // cannot pass unnoticed.
    TzCurveNode* three = one->CreateLayer(3, true);
    three->GetCurve()->KeyAdd(Sec(0), LinearKey(4.0f));
    double v = 0.0;
    // A null list blends the whole chain, 1 + 2 + 4 = 7. The list of 0 and 3 below leaves out
    // layer 1 and gives 1 + 4 = 5.
    node->BlendLayers(&v, Sec(0), nullptr, 0, nullptr);
    EXPECT_EQ(v, 7.0);
    const std::int32_t ids[2] = {0, 3};
    const TzLayerIdList list{2, ids};
    v = 0.0;
    node->BlendLayers(&v, Sec(0), &list, 0, nullptr);
    EXPECT_EQ(v, 5.0);
    KrzArray<TzCurveNode*> below, above;
    // Layer 1 itself goes into neither array. That is needed for the next step, where its value is
    // the unknown to be solved from the layers on both sides.
    TzCurveNode::SplitLayers(node, nullptr, 1, below, above);
    ASSERT_EQ(below.GetCount(), 1);
    EXPECT_EQ(below[0], node);
    ASSERT_EQ(above.GetCount(), 1);
    EXPECT_EQ(above[0], three);
    // The layer value that makes the blend 10: 10 - 1 - 4.
    const double total = 10.0;
    double isolated = 0.0;
    node->IsolateLayerValue(&isolated, &total, Sec(0), below, above, nullptr);
    EXPECT_EQ(isolated, 5.0);
    below.Free();
    above.Free();
}

TEST_F(TzPlotOps, InterpolationScansAndKeyCursors)
{
    TzCurveNode* empty = Keep(Leaf("E", MakeCurve({})));
    // A curve without keys answers false, so an empty node does not count as stepped.
    EXPECT_FALSE(empty->AllKeysInterpolatedBy(TzKeyFlags::Constant, true));
    TzCurveNode* stepped = Keep(Leaf("C", ConstantCurve({{0, 1}, {1, 2}}, false)));
    EXPECT_TRUE(stepped->AllKeysInterpolatedBy(TzKeyFlags::Constant, true));
    // One linear key among the constant ones is enough to turn the answer to false.
    stepped->GetCurve()->KeyAdd(Sec(2), LinearKey(3.0f));
    EXPECT_FALSE(stepped->AllKeysInterpolatedBy(TzKeyFlags::Constant, true));

    TzCurve* a = MakeCurve({{0, 0}, {1, 0}, {3, 0}});
    TzCurve* b = MakeCurve({{1, 0}, {2, 0}});
    TzKeyCursorGroup groups[2];
    // The curves sit in different groups and different slots, so a result has to name the right
    // group and not just the right time.
    groups[0].curves[0] = a;
    groups[1].curves[1] = b;
    KrzArray<TzCursorRef> found;
    KrzTimeValue next;
    // The search is strictly after the given time: from 0 s the next key is at 1 s. Both curves
    // have one there, so two references are reported.
    TzNextKeyTimeAcrossCurves(&next, Sec(0), groups, 2, &found);
    EXPECT_EQ(next, Sec(1));
    EXPECT_EQ(found.GetCount(), 2);
    // After 1 s the candidates are 3 s in the first curve and 2 s in the second, so only the
    // second is reported. The count of 1 shows that the list is refilled on each call and not
    // extended.
    TzNextKeyTimeAcrossCurves(&next, Sec(1), groups, 2, &found);
    EXPECT_EQ(next, Sec(2));
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_EQ(found[0].group, 1);
    // No key lies after 3 s, and infinity says so. The call is repeated to check that asking again
    // at the end gives the same answer; a null list is accepted when only the time matters.
    TzNextKeyTimeAcrossCurves(&next, Sec(3), groups, 2, nullptr);
    TzNextKeyTimeAcrossCurves(&next, Sec(3), groups, 2, nullptr);
    EXPECT_EQ(next.Get(), KrzTimeValue::InfiniteTicks);
    found.Free();
    // These two curves were never given to a node, so the test has to destroy them itself.
    TzCurve::Destroy(a);
    TzCurve::Destroy(b);
}

TEST_F(TzPlotOps, MergingSteppedLayers)
{
    // Both layers have a "next" key at 1 s: one key with ConstantNext.
    TzCurveNode* both = Keep(Leaf("V", ConstantCurve({{1, 1}}, true)));
    both->CreateLayer(1, true)->SetCurve(ConstantCurve({{1, 2}}, true), true);
    TzCurveNode* out = Keep(Leaf("Out", TzCurve::Create()));
    out->MergeSteppedLayers(both, Sec(0), Sec(5));
    ASSERT_EQ(out->GetCurve()->KeyGetCount(), 1);
    // The merged key holds the blend of both layers, 1 + 2 = 3.
    EXPECT_EQ(out->GetCurve()->KeyGetValue(0), 3.0f);
    EXPECT_EQ(out->GetCurve()->KeyGetFlags(0) & (TzKeyFlags::InterpolationMask | TzKeyFlags::ConstantNext),
              TzKeyFlags::Constant | TzKeyFlags::ConstantNext);
    // Only one layer has the key: a standard key and a second one a frame later.
    TzCurveNode* one = Keep(Leaf("V", ConstantCurve({{1, 1}}, true)));
    one->CreateLayer(1, true)->SetCurve(ConstantCurve({{0, 2}}, false), true);
    TzCurveNode* out2 = Keep(Leaf("Out", TzCurve::Create()));
    // Starting at 0.5 s leaves the other layer's key at 0 s outside the range. The key at 1 s is
    // then the only key time to merge, and the two keys found below both come from it.
    out2->MergeSteppedLayers(one, Sec(0.5), Sec(5));
    const TzCurve* curve = out2->GetCurve();
    ASSERT_EQ(curve->KeyGetCount(), 2);
    EXPECT_EQ(curve->KeyGetTime(1).Get() - curve->KeyGetTime(0).Get(), kFrame);
    EXPECT_EQ(curve->KeyGetFlags(0) & TzKeyFlags::ConstantNext, 0u);
}

TEST_F(TzPlotOps, FollowingAReference)
{
    // Tangents matching the reference stay; others become user-broken.
    TzCurve* reference = MakeCurve({{0, 0}, {1, 1}});
    TzCurve curve;
    // The derivatives of 1 equal the slope of the reference, which rises from 0 to 1 within a
    // second, so there is nothing to correct on this curve.
    curve.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 1.0f, 1.0f));
    curve.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantUser, 1.0f, 1.0f));
    curve.FitKeyTangents(0, reference, Sec(0.01), 0.01);
    EXPECT_EQ(curve.KeyGetFlags(0) & TzKeyFlags::TangentModeMask, TzKeyFlags::TangeantUser);
    TzCurve steep;
    steep.KeyAdd(Sec(0), CubicKey(0.0f, TzKeyFlags::TangeantUser, 5.0f, 5.0f));
    steep.KeyAdd(Sec(1), CubicKey(1.0f, TzKeyFlags::TangeantUser, 5.0f, 5.0f));
    steep.FitKeyTangents(0, reference, Sec(0.01), 0.01);
    EXPECT_EQ(steep.KeyGetFlags(0) & TzKeyFlags::TangentModeMask, TzKeyFlags::TangeantUserBreak);
    // The slope of 5 has been replaced by the reference's slope of 1. The mode is broken because
    // each side of the key is fitted on its own.
    EXPECT_NEAR(steep.KeyGetRightDerivative(0), 1.0, 1e-4);
    // A null reference and a key index past the end must both be ignored. There is nothing to
    // compare afterwards; the calls only have to return.
    steep.FitKeyTangents(0, nullptr, Sec(0.01), 0.01);
    steep.FitKeyTangents(7, reference, Sec(0.01), 0.01);

    // Subdivisions 2: the middle is tested; a difference refines both halves further.
    TzCurve* bump = MakeCurve({{0, 0}, {0.5, 4}, {1, 0}}, true);
    TzCurve flat;
    flat.KeyAdd(Sec(0), LinearKey(0.0f));
    flat.KeyAdd(Sec(1), LinearKey(0.0f));
    // At 0.5 s the flat curve has 0 against the reference's 4, far over the tolerance of 0.25, so
    // a key is added there. The halves are then tested in turn, which brings the count above
    // three.
    flat.RefineSpan(Sec(0), Sec(1), bump, 0.25, 2, false, Sec(0.01), 1.0, false, nullptr, nullptr);
    EXPECT_GT(flat.KeyGetCount(), 3);
    EXPECT_NEAR(flat.Evaluate(Sec(0.5)), 4.0, 1e-6);
    TzCurve same;
    same.CopyFrom(bump, true);
    same.RefineSpan(Sec(0), Sec(1), bump, 0.25, 2, false, Sec(0.01), 1.0, false, nullptr, nullptr);
    // A curve that already matches the reference gets no new keys, so refining it leaves the count
    // alone.
    EXPECT_EQ(same.KeyGetCount(), 3);
    TzCurve::Destroy(reference);
    TzCurve::Destroy(bump);
}

// --- PlotCurveNodeLayers ---------------------------------------------------------------------------

TEST_F(TzPlot, SamplesAtThePeriodUntilPastStop)
{
    struct Case {
        double stop;
        std::vector<double> seconds;
    };
    // Sampling ends with the first sample past the stop: 1.25 for a stop of 1.0, but 1.0 for a
    // stop of 0.9. That last key keeps the value right up to the stop. A stop before the start
    // gives no samples.
    const Case cases[] = {{1.0, {0, 0.25, 0.5, 0.75, 1.0, 1.25}}, {0.9, {0, 0.25, 0.5, 0.75, 1.0}}, {-1.0, {}}};
    for (const Case& c : cases) {
        TzCurveNode* node = Keep(Leaf("V", MakeCurve({{0, 0}, {2, 2}})));
        // The output starts with a key at 5 s that is in none of the expected lists. Plotting
        // therefore has to clear the old keys, even when it has no sample to write.
        TzCurveNode* output = Keep(Leaf("Out", MakeCurve({{5, 5}})));
        PlotCurveNodeLayers(node, nullptr, 0, 0, Sec(0), Sec(c.stop), Sec(0.25), output, nullptr, false, nullptr);
        ExpectSeconds(output->GetCurve(), c.seconds);
        if (!c.seconds.empty()) {
            EXPECT_NEAR(output->GetCurve()->KeyGetValue(1), 0.25, 1e-6);
        }
    }
}

TEST_F(TzPlot, LayersTimeWarpsAndReferences)
{
    // Two additive layers holding 1 and 2: every sample is 3.
    TzCurveNode* node = Keep(Leaf("V", MakeCurve({{0, 1}, {1, 1}})));
    // A single key makes this layer constant, so each sample is the base's 1 plus 2.
    node->CreateLayer(1, true)->GetCurve()->KeyAdd(Sec(0), LinearKey(2.0f));
    TzCurveNode* output = Keep(Leaf("Out", MakeCurve({})));
    PlotCurveNodeLayers(node, nullptr, 0, 0, Sec(0), Sec(1), Sec(0.5), output, nullptr, false, nullptr);
    for (std::int32_t i = 0; i < output->GetCurve()->KeyGetCount(); ++i) EXPECT_EQ(output->GetCurve()->KeyGetValue(i), 3.0f);

    // A warp of twice the time: the key at t holds the value at 2t.
    TzCurveNode* ramp = Keep(Leaf("Ramp", MakeCurve({{0, 0}, {10, 10}})));
    TzCurveNode* warp = Leaf("Warp", MakeCurve({{0, 0}, {10, 20}}));
    ramp->SetTimeWarp(warp);
    TzCurveNode* warped = Keep(Leaf("Out", MakeCurve({})));
    // The true passed here makes the plot go through the warp. Samples fall at 0, 1, 2 and 3 s,
    // the last being the one past the stop, and the key at 1 s reads the ramp at 2 s.
    PlotCurveNodeLayers(ramp, nullptr, 0, 0, Sec(0), Sec(2), Sec(1), warped, nullptr, true, nullptr);
    ASSERT_EQ(warped->GetCurve()->KeyGetCount(), 4);
    EXPECT_NEAR(warped->GetCurve()->KeyGetValue(1), 2.0, 1e-5);
    EXPECT_NEAR(warped->GetCurve()->KeyGetValue(2), 4.0, 1e-5);

    // Relative to a reference: the target layer's values that make the blend follow it.
    TzCurveNode* reference = Keep(Leaf("Ref", MakeCurve({{0, 10}, {1, 10}})));
    TzCurveNode* isolated = Keep(Leaf("Out", MakeCurve({})));
    PlotCurveNodeLayers(node, nullptr, 1, 0, Sec(0), Sec(1), Sec(0.5), isolated, reference, false, nullptr);
    ASSERT_GT(isolated->GetCurve()->KeyGetCount(), 0);
    // The target is layer 1 and the reference holds 10. The base supplies 1, so the layer needs 9;
    // its own present value of 2 is left out of the calculation.
    EXPECT_EQ(isolated->GetCurve()->KeyGetValue(0), 9.0f);
}

TEST_F(TzPlot, SmartPlottingSamplesAroundTheLayersKeys)
{
    // The key at 0.1 s falls on the 1/30 s grid, as its third step, while the one at 0.35 s lies
    // between two steps. This covers a key that meets a sample as well as one that does not.
    TzCurveNode* node = Keep(Leaf("V", MakeCurve({{0.1, 1}, {0.35, 3}})));
    KrzPlotOptions options;
    options.smartPlot = true;
    options.useSampledCurves = true;
    // Fitting and refining would change the keys after sampling, so they are switched off to leave
    // the bare sample times for checking.
    options.fitTangents = false;
    options.refineKeys = false;
    TzCurveNode* output = Keep(Leaf("Out", MakeCurve({})));
    PlotCurveNodeLayers(node, nullptr, 0, 0, Sec(0), Sec(0.5), Sec(1.0 / 30), output, nullptr, false, &options);
    const std::vector<double> times = KeySeconds(output->GetCurve());
    auto has = [&](double t) {
        for (double x : times)
            if (std::fabs(x - t) < 1e-9) return true;
        return false;
    };
    // This matches the default key window of 1/120 s. Samples are expected just before, at and
    // just after each key, so that a sharp change there is not smoothed over, and the first one in
    // the list belongs to the start of the range.
    const double w = 1.0 / 120;
    for (double t : {w, 0.1 - w, 0.1, 0.1 + w, 0.35 - w, 0.35, 0.35 + w, 1.0 / 30, 2.0 / 30}) EXPECT_TRUE(has(t)) << t;
    // Strictly rising times also prove that the key at 0.1 s and the grid step at the same time
    // were merged into one sample.
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);

    // Without the sampled curves the key node keeps the layers' key times (and what refining adds).
    options.useSampledCurves = false;
    options.refineKeys = true;
    options.fitTangents = true;
    TzCurveNode* keys = Keep(Leaf("Out", MakeCurve({})));
    PlotCurveNodeLayers(node, nullptr, 0, 0, Sec(0), Sec(0.5), Sec(1.0 / 30), keys, nullptr, false, &options);
    const std::vector<double> kept = KeySeconds(keys->GetCurve());
    EXPECT_LT(kept.size(), times.size());
    // The allowance of 0.25 is the default refinement tolerance, which is how far the reduced
    // curve may stray from the layers.
    EXPECT_NEAR(keys->GetCurve()->Evaluate(Sec(0.2)), node->GetCurve()->Evaluate(Sec(0.2)), 0.25);
}

TEST_F(TzPlot, FlagsAndRefusals)
{
    // Bit 0x10: the target layer's curve is replaced by the samples, keeping its colour.
    TzCurveNode* node = Keep(Leaf("V", MakeCurve({{0, 1}, {1, 1}})));
    TzCurveNode* layer = node->CreateLayer(1, true);
    layer->GetCurve()->KeyAdd(Sec(0), LinearKey(2.0f));
    const float blue[3] = {0.0f, 0.0f, 1.0f};
    layer->GetCurve()->SetColor(blue);
    // No output node is passed because the samples go back into layer 1. They fall at 0, 0.5, 1
    // and 1.5 s, which makes the four keys checked below, and each is the old blend 1 + 2 = 3.
    PlotCurveNodeLayers(node, nullptr, 1, KrzPlotFlags::ReplaceTarget, Sec(0), Sec(1), Sec(0.5), nullptr, nullptr, false, nullptr);
    ASSERT_EQ(layer->GetCurve()->KeyGetCount(), 4);
    EXPECT_EQ(layer->GetCurve()->KeyGetValue(0), 3.0f);
    EXPECT_EQ(layer->GetCurve()->GetColor()[2], 1.0f);

    // Bits 0x8 and 0x10 with stop before start leave the target layer as it was.
    PlotCurveNodeLayers(node, nullptr, 1, KrzPlotFlags::ReplaceTarget, Sec(1), Sec(0), Sec(0.5), nullptr, nullptr, false, nullptr);
    PlotCurveNodeLayers(node, nullptr, 1, KrzPlotFlags::PasteIntoTarget, Sec(1), Sec(0), Sec(0.5), nullptr, nullptr, false, nullptr);
    EXPECT_EQ(layer->GetCurve()->KeyGetCount(), 4);

    // Bit 0x2 removes the listed layers.
    const std::int32_t ids[1] = {1};
    const TzLayerIdList list{1, ids};
    TzCurveNode* output = Keep(Leaf("Out", MakeCurve({})));
    // The list names layer 1 while the target is the root, so only the upper layer goes and the
    // root is left without a chain.
    PlotCurveNodeLayers(node, &list, 0, KrzPlotFlags::RemoveLayers, Sec(0), Sec(1), Sec(0.5), output, nullptr, false, nullptr);
    EXPECT_EQ(node->GetLayerChannel(), nullptr);

    // Bit 0x4 resets the span to the neutral value.
    TzCurveNode* resettable = Keep(Leaf("V", MakeCurve({{0, 5}, {10, 5}})));
    PlotCurveNodeLayers(resettable, nullptr, 1, KrzPlotFlags::ResetLayers, Sec(2), Sec(4), Sec(1), nullptr, nullptr, false, nullptr);
    // Inside the span from 2 to 4 s the value is the additive neutral 0. At 8 s it is still 5, so
    // the reset has to key the borders of the span to keep it from spreading.
    EXPECT_NEAR(resettable->GetCurve()->Evaluate(Sec(3)), 0.0, 1e-6);
    EXPECT_NEAR(resettable->GetCurve()->Evaluate(Sec(8)), 5.0, 1e-6);

    // A period of 0, an infinite bound or too many samples: nothing at all.
    TzCurveNode* untouched = Keep(Leaf("Out", MakeCurve({{0, 7}})));
    PlotCurveNodeLayers(resettable, nullptr, 0, 0, Sec(0), Sec(1), KrzTimeValue(0), untouched, nullptr, false, nullptr);
    PlotCurveNodeLayers(resettable, nullptr, 0, 0, Sec(0), KrzTimeValue(KrzTimeValue::InfiniteTicks), Sec(1), untouched,
                        nullptr, false, nullptr);
    // A million seconds at one tick per sample would be about 4.6 × 10^16 samples, so the request
    // has to be turned down before anything is allocated or cleared.
    PlotCurveNodeLayers(resettable, nullptr, 0, 0, Sec(0), Sec(1e6), KrzTimeValue(1), untouched, nullptr, false, nullptr);
    ASSERT_EQ(untouched->GetCurve()->KeyGetCount(), 1);
    // A refused request differs from an empty range: the output keeps its old key instead of being
    // cleared.
    EXPECT_EQ(untouched->GetCurve()->KeyGetValue(0), 7.0f);
}

TEST_F(TzPlot, SteppedLayersMergeWithoutSampling)
{
    TzCurveNode* node = Keep(Leaf("V", ConstantCurve({{0, 1}, {1, 2}}, false)));
    node->CreateLayer(1, true)->SetCurve(ConstantCurve({{0, 10}, {1, 20}}, false), true);
    KrzPlotOptions options;
    options.smartPlot = true;
    TzCurveNode* output = Keep(Leaf("Out", MakeCurve({})));
    PlotCurveNodeLayers(node, nullptr, 0, 0, Sec(0), Sec(2), Sec(1.0 / 30), output, nullptr, false, &options);
    // With constant keys throughout, the blend changes only at key times, so two keys describe it
    // fully and the 1/30 s grid adds nothing.
    ExpectSeconds(output->GetCurve(), {0, 1});
    // At 1 s the layers step to 2 and 20, which add up to 22.
    EXPECT_EQ(output->GetCurve()->KeyGetValue(1), 22.0f);
}

TEST(KrzPlotRecords, Defaults)
{
    const KrzPlotSettings settings;
    // The default bounds are infinite, and plotting refuses an infinite bound, so a caller has to
    // put real times here before using the settings.
    EXPECT_EQ(settings.start.Get(), KrzTimeValue::MinusInfiniteTicks);
    EXPECT_EQ(settings.stop.Get(), KrzTimeValue::InfiniteTicks);
    EXPECT_EQ(settings.period, Sec(0.03333333333333333));
    // The window is a quarter of the default period, 1/120 s against 1/30 s, so the samples around
    // a key fit between two steps of the grid.
    EXPECT_EQ(settings.options.keyWindow, Sec(0.008333333333333333));
    EXPECT_FALSE(settings.options.smartPlot);
    EXPECT_TRUE(settings.options.refineKeys);
    EXPECT_EQ(settings.options.refinementSubdivisions, 2);
    EXPECT_EQ(settings.options.refinementTolerance, 0.25);
}
