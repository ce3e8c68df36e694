// NURBS curves (knot counts, spans, Bezier and clamped tests, sampling, lines made from samples),
// the curve-point evaluation, and lines (index lists and end positions).
#include "components/cache/KrzNurbsCurvePoint.h"
#include "scene/attributes/KrzSurfaces.h"

#include "../KrzSceneTestSupport.h"

#include <climits>
#include <cmath>
#include <vector>

using namespace krzsdk;

namespace {

class CurveKindsTest : public krztest::SceneTest {
protected:
    // A curve of `count` points along x (w = 1) with the given knots, which must be KnotCount() long.
    KrzNurbsCurve* Curve(int order, int form, int count, const std::vector<double>& knots)
    {
        KrzNurbsCurve* curve = KrzNurbsCurve::Create(manager, "curve");
        curve->SetOrder(order);
        EXPECT_TRUE(curve->SizeCurve(count, form));
        for (int i = 0; i < count; ++i) curve->SetControlPoint(KrzVector4(i, i % 2, 0, 1), i);
        EXPECT_EQ(curve->KnotCount(), static_cast<int>(knots.size()));
        for (std::size_t i = 0; i < knots.size() && curve->Knots(); ++i) curve->Knots()[i] = knots[i];
        return curve;
    }
};

const std::vector<double> kClampedCubic = {0, 0, 0, 0, 1, 1, 1, 1};

} // namespace

TEST_F(CurveKindsTest, NewCurveAndKnotCountsByForm)
{
    KrzNurbsCurve* curve = KrzNurbsCurve::Create(manager, "c");
    EXPECT_EQ(curve->GetOrder(), -1);
    EXPECT_EQ(curve->GetForm(), KrzNurbsCurve::Open);
    EXPECT_EQ(curve->GetDimension(), 3);
    EXPECT_TRUE(curve->RationalFlag());
    EXPECT_EQ(curve->Knots(), nullptr);
    EXPECT_EQ(curve->SpanCount(), -1);
    // Orders 0 and -1 give no negative total.
    EXPECT_EQ(curve->KnotCount(), 0);
    curve->SetOrder(0);
    curve->SetForm(KrzNurbsCurve::Periodic);
    EXPECT_EQ(curve->KnotCount(), 0);

    struct Row {
        int form;
        int knots;
        int spans;
        int points;
    };
    const Row rows[] = {{KrzNurbsCurve::Open, 8, 1, 4},      {KrzNurbsCurve::Closed, 9, 2, 4},
                        {KrzNurbsCurve::Periodic, 11, 4, 4}, {KrzNurbsCurve::Open, 10, 3, 6},
                        {KrzNurbsCurve::Closed, 11, 4, 6},   {KrzNurbsCurve::Periodic, 13, 6, 6}};
    curve->SetOrder(4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form * 10 + row.points);
        ASSERT_TRUE(curve->SizeCurve(row.points, row.form));
        EXPECT_EQ(curve->ControlPointCount(), row.points);
        EXPECT_EQ(curve->KnotCount(), row.knots);
        EXPECT_EQ(curve->KnotArraySize(), row.knots);
        EXPECT_EQ(curve->SpanCount(), row.spans);
    }

    // Refused with nothing changed: negative counts or orders, sizes past the limits.
    curve->SizeCurve(4, KrzNurbsCurve::Open);
    for (const auto& [order, count] : {std::pair{4, -1}, std::pair{-1, 4}, std::pair{4, INT_MAX}, std::pair{INT_MAX, 4}}) {
        curve->SetOrder(order);
        EXPECT_FALSE(curve->SizeCurve(count, KrzNurbsCurve::Periodic));
        EXPECT_EQ(curve->ControlPointCount(), 4);
        EXPECT_EQ(curve->KnotArraySize(), 8);
        EXPECT_EQ(curve->GetForm(), KrzNurbsCurve::Open);
    }
}

TEST_F(CurveKindsTest, BezierAndClampedTestsReadTheKnots)
{
    struct Row {
        int points;
        std::vector<double> knots;
        bool bezier;
        bool clamped;
    };
    const Row rows[] = {
        {4, kClampedCubic, true, true},
        {7, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, true, true},
        {5, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, false, true},  // K - 2 = 7 is not a multiple of 3
        {4, {0, 1, 2, 3, 4, 5, 6, 7}, false, false},
        {7, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.knots.size());
        KrzNurbsCurve* curve = Curve(4, KrzNurbsCurve::Open, row.points, row.knots);
        EXPECT_EQ(curve->IsPiecewiseBezier(), row.bezier);
        EXPECT_EQ(curve->IsClampedAtEnds(), row.clamped);
        // A vector shorter than the count (the order raised afterwards) is not read past.
        curve->SetOrder(6);
        EXPECT_FALSE(curve->IsPiecewiseBezier());
        EXPECT_FALSE(curve->IsClampedAtEnds());
    }
    KrzNurbsCurve* linear = Curve(1, KrzNurbsCurve::Open, 3, {0, 1, 2, 3});
    EXPECT_FALSE(linear->IsPiecewiseBezier());  // degree 0
}

TEST_F(CurveKindsTest, RationalWhenAWeightLeavesOne)
{
    KrzNurbsCurve* curve = Curve(2, KrzNurbsCurve::Open, 2, {0, 0, 1, 1});
    EXPECT_FALSE(curve->IsRational());
    curve->SetControlPoint(KrzVector4(0, 0, 0, 1.5), 1);
    EXPECT_TRUE(curve->IsRational());
}

TEST_F(CurveKindsTest, SamplesPerKnotRunWithTheLastRunOnce)
{
    KrzNurbsCurve* curve = Curve(4, KrzNurbsCurve::Open, 4, kClampedCubic);
    struct Row {
        int resolution;
        int samples;
    };
    for (const Row& row : {Row{10, 11}, Row{3, 4}, Row{0, 1}, Row{-5, 1}}) {
        SCOPED_TRACE(row.resolution);
        KrzArray<KrzVector4> out;
        out.Add(KrzVector4(9, 9, 9, 9));
        EXPECT_EQ(curve->SamplePoints(out, row.resolution), row.samples);
        ASSERT_EQ(out.GetCount(), row.samples + 1);
        // Appended after what the array held; the first sample at u = 0, the last at u = 1.
        EXPECT_EQ(out[0].w, 9.0);
        if (row.resolution > 0) krztest::ExpectXYZ(out[1], 0, 0, 0);
        krztest::ExpectXYZ(out.GetLast(), 3, 1, 0);
        EXPECT_EQ(out.GetLast().w, 1.0);
    }
    // Resolution 2: u = 0 and 0.5 of the cubic Bezier through (0,0) (1,1) (2,0) (3,1), then u = 1.
    KrzArray<KrzVector4> out;
    ASSERT_EQ(curve->SamplePoints(out, 2), 3);
    krztest::ExpectXYZ(out[1], 1.5, 0.5, 0);

    // A run that reaches the end of the knots is the last: order 1 and equal end knots.
    KrzNurbsCurve* steps = Curve(1, KrzNurbsCurve::Open, 3, {0, 1, 2, 2});
    KrzArray<KrzVector4> stepped;
    EXPECT_EQ(steps->SamplePoints(stepped, 2), 5);
    krztest::ExpectXYZ(stepped.GetLast(), 2, 0, 0);

    // Samples below 0 and zero weight sums are left out.
    KrzNurbsCurve* negative = Curve(2, KrzNurbsCurve::Open, 2, {-1, -1, 1, 1});
    KrzArray<KrzVector4> kept;
    EXPECT_EQ(negative->SamplePoints(kept, 4), 3);
    KrzNurbsCurve* weightless = Curve(2, KrzNurbsCurve::Open, 2, {0, 0, 1, 1});
    weightless->SetControlPoint(KrzVector4(0, 0, 0, 0), 0);
    weightless->SetControlPoint(KrzVector4(1, 0, 0, 0), 1);
    KrzArray<KrzVector4> none;
    EXPECT_EQ(weightless->SamplePoints(none, 4), 0);
    EXPECT_EQ(weightless->TessellateToLine(4), nullptr);
}

TEST_F(CurveKindsTest, DamagedCurvesSampleWithinTheirArrays)
{
    // Knots shorter than the count, no points, an order past the evaluated degrees, unordered
    // and NaN knots: some samples or none, never a read outside (the sanitizers watch).
    KrzNurbsCurve* curve = Curve(4, KrzNurbsCurve::Periodic, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    KrzArray<KrzVector4> out;
    EXPECT_GT(curve->SamplePoints(out, 3), 0);
    curve->SetOrder(9);
    curve->SamplePoints(out, 3);
    curve->SetOrder(1);
    curve->SamplePoints(out, 3);
    KrzNurbsCurve* unordered = Curve(3, KrzNurbsCurve::Closed, 3, {5, 1, NAN, 0, 2, -3, 7});
    unordered->SamplePoints(out, 4);
    KrzNurbsCurve* high = KrzNurbsCurve::Create(manager, "high");
    high->SetOrder(200);
    ASSERT_TRUE(high->SizeCurve(300, KrzNurbsCurve::Open));
    for (int i = 0; i < high->KnotCount(); ++i) high->Knots()[i] = i;
    EXPECT_EQ(high->SamplePoints(out, 2), 0);
    KrzNurbsCurve* empty = KrzNurbsCurve::Create(manager, "empty");
    empty->SetOrder(2);
    ASSERT_TRUE(empty->SizeCurve(0, KrzNurbsCurve::Open));
    EXPECT_EQ(empty->SamplePoints(out, 3), 0);
}

TEST_F(CurveKindsTest, TessellationMakesALineThroughTheSamples)
{
    KrzNurbsCurve* curve = Curve(4, KrzNurbsCurve::Open, 4, kClampedCubic);
    curve->SetName("bend");
    KrzLine* line = curve->TessellateToLine(10);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->GetName(), "bend");
    EXPECT_EQ(line->GetManager(), manager);
    ASSERT_EQ(line->ControlPointCount(), 11);
    ASSERT_EQ(line->IndexArraySize(), 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(line->PointIndexAt(i), i);
    ASSERT_EQ(line->EndPositionCount(), 1);
    EXPECT_EQ(line->EndPositionAt(0), 10);
    krztest::ExpectXYZ(line->GetControlPoint(10), 3, 1, 0);
    EXPECT_EQ(line->GetDstObjectCount(KrzObject::ClassId), 0);

    KrzNurbsCurve* bare = KrzNurbsCurve::Create(manager, "bare");
    EXPECT_EQ(bare->TessellateToLine(10), nullptr);
}

TEST_F(CurveKindsTest, CurvePointEvaluationWrapsIndicesByForm)
{
    const KrzVector4 points[3] = {{0, 0, 0, 1}, {2, 0, 0, 1}, {4, 4, 0, 1}};
    const double knots[] = {0, 1, 2, 3, 4, 5, 6};
    // Degree 1, spans 1 ... 3 over four points: halfway between points 1 and 2.
    krztest::ExpectXYZ(EvaluateNurbsCurvePoint(4, 3, 0, 1, 2.5, knots, 7, points), 3, 2, 0);
    // Span 3 reaches index 3: the last point (open), point 0 (closed), index 3 - 3 (periodic).
    krztest::ExpectXYZ(EvaluateNurbsCurvePoint(4, 3, 0, 1, 3.5, knots, 7, points), 4, 4, 0);
    krztest::ExpectXYZ(EvaluateNurbsCurvePoint(4, 3, 1, 1, 3.5, knots, 7, points), 2, 2, 0);
    krztest::ExpectXYZ(EvaluateNurbsCurvePoint(4, 3, 2, 1, 3.5, knots, 7, points), 2, 2, 0);
    // u on knot spanLimit ends the last span.
    krztest::ExpectXYZ(EvaluateNurbsCurvePoint(3, 3, 0, 1, 3.0, knots, 7, points), 4, 4, 0);
    EXPECT_EQ(EvaluateNurbsCurvePoint(3, 3, 0, 1, 3.0, knots, points).w, 1.0);

    // Weighted x, y, z divided by the weight sum; a zero sum gives w = -1 and the plain sums.
    const KrzVector4 weighted[2] = {{2, 0, 0, 2}, {0, 4, 0, 2}};
    const double linear[] = {0, 0, 1, 1};
    krztest::ExpectXYZ(EvaluateNurbsCurvePoint(2, 2, 0, 1, 0.5, linear, 4, weighted), 0.5, 1, 0);
    const KrzVector4 zero[2] = {{2, 0, 0, 0}, {0, 4, 0, 0}};
    const KrzVector4 point = EvaluateNurbsCurvePoint(2, 2, 0, 1, 0.5, linear, 4, zero);
    EXPECT_EQ(point.w, -1.0);
    krztest::ExpectXYZ(point, 1, 2, 0);

    // Input that describes no curve reads nothing and gives w = -1.
    EXPECT_EQ(EvaluateNurbsCurvePoint(4, 3, 0, 1, 1.0, knots, 4, points).w, -1.0);   // too few knots
    EXPECT_EQ(EvaluateNurbsCurvePoint(4, 3, 0, 1, 1.0, knots, 5, points).w, 1.0);
    EXPECT_EQ(EvaluateNurbsCurvePoint(1, 3, 0, 1, 1.0, knots, 7, points).w, -1.0);   // no span
    EXPECT_EQ(EvaluateNurbsCurvePoint(3, 0, 0, 1, 1.0, knots, 7, points).w, -1.0);   // no point
    EXPECT_EQ(EvaluateNurbsCurvePoint(3, 3, 0, -1, 1.0, knots, 7, points).w, -1.0);  // negative degree
    EXPECT_EQ(EvaluateNurbsCurvePoint(3, 3, 0, 1, 1.0, nullptr, 7, points).w, -1.0);
    EXPECT_EQ(EvaluateNurbsCurvePoint(200, 3, 0, kKrzMaxEvaluatedCurveDegree + 1, 1.0, knots, 7, points).w, -1.0);
    // Parameters outside the knots, NaN included, still end the span search.
    EXPECT_EQ(EvaluateNurbsCurvePoint(3, 3, 0, 1, -50.0, knots, 7, points).w, 1.0);
    EvaluateNurbsCurvePoint(3, 3, 0, 1, NAN, knots, 7, points);
}

TEST_F(CurveKindsTest, LineIndicesAndEndPositionsAreChecked)
{
    KrzLine* line = KrzLine::Create(manager, "l");
    EXPECT_FALSE(line->Renderable.GetBool());
    EXPECT_TRUE(line->Renderable.GetFlag(0x1));
    EXPECT_FALSE(line->Renderable.GetFlag(0x2));
    ASSERT_TRUE(line->SetControlPointCount(5));
    EXPECT_FALSE(line->AddPointIndex(7, false));
    EXPECT_FALSE(line->AddPointIndex(-1, false));
    EXPECT_EQ(line->IndexArraySize(), 0);
    EXPECT_FALSE(line->AddEndPosition(0));

    ASSERT_TRUE(line->SetIndexArraySize(5));
    EXPECT_TRUE(line->AddEndPosition(2));
    EXPECT_FALSE(line->AddEndPosition(2));
    EXPECT_FALSE(line->AddEndPosition(1));
    EXPECT_FALSE(line->AddEndPosition(5));
    EXPECT_FALSE(line->AddEndPosition(-1));
    EXPECT_EQ(line->EndPositionCount(), 1);

    // Position and point index both checked; an end position that would not increase fails
    // after the index is stored.
    EXPECT_TRUE(line->SetPointIndexAt(4, 0, false));
    EXPECT_FALSE(line->SetPointIndexAt(5, 1, false));
    EXPECT_FALSE(line->SetPointIndexAt(1, 5, false));
    EXPECT_FALSE(line->SetPointIndexAt(1, -1, false));
    EXPECT_FALSE(line->SetPointIndexAt(3, 1, true));
    EXPECT_EQ(line->PointIndexAt(1), 3);
    EXPECT_EQ(line->EndPositionCount(), 1);
    EXPECT_TRUE(line->SetPointIndexAt(2, 3, true));
    EXPECT_TRUE(line->AddPointIndex(1, true));
    EXPECT_TRUE(line->AddPointIndex(0, false));
    EXPECT_FALSE(line->AddEndPosition(3));
    const int ends[] = {2, 3, 5};
    ASSERT_EQ(line->EndPositionCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(line->EndPositionAt(i), ends[i]);
    EXPECT_EQ(line->EndPositionAt(3), -1);
    EXPECT_EQ(line->EndPositionAt(-1), -1);
    EXPECT_EQ(line->PointIndexAt(6), 0);
    EXPECT_EQ(line->PointIndexAt(7), -1);
    EXPECT_EQ(line->PointIndexAt(-1), -1);

    EXPECT_FALSE(line->SetIndexArraySize(-1));
    EXPECT_FALSE(line->SetIndexArraySize(INT_MAX));
    EXPECT_EQ(line->IndexArraySize(), 7);
    KrzLine* copy = KrzLine::Create(manager, "copy");
    copy->AddEndPosition(0);
    copy->Copy(*line);
    EXPECT_EQ(copy->IndexArraySize(), 7);
    EXPECT_EQ(copy->EndPositionAt(2), 5);
    EXPECT_EQ(copy->ControlPointCount(), 5);
    EXPECT_TRUE(line->SetIndexArraySize(0));
    EXPECT_EQ(line->IndexArraySize(), 0);
}
