// NURBS curve points: the span search at the ends and on repeated knots, the basis on zero-length
// intervals, the wrap-around of closed and periodic curves, zero weight sums, and points inside the
// last span of a clamped cubic against de Boor's algorithm.
#include "components/cache/KrzNurbsCurvePoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace krzsdk;

// de Boor's algorithm on the homogeneous points, then the division by the weight.
KrzVector4 DeBoor(int span, int degree, double u, const std::vector<double>& U, const std::vector<KrzVector4>& P)
{
    // Only the degree + 1 points that act on the span are copied, P[span - degree] to P[span], so
    // span must be at least degree.
    std::vector<KrzVector4> d;
    for (int j = 0; j <= degree; ++j) d.push_back(P[span - degree + j]);
    // Within a round j runs downwards, because d[j] needs d[j - 1] from the previous round.
    // Counting upwards would blend in values that were already overwritten.
    for (int r = 1; r <= degree; ++r)
        for (int j = degree; j >= r; --j) {
            const int i = span - degree + j;
            // Each divisor covers the whole of [U[span], U[span + 1]], so it is positive as long
            // as that span has length. For span 5, degree 3, u = 2.5 on the clamped knots, the
            // first round has i = 5 at j = 3 and alpha = (2.5 - 2) / (3 - 2) = 0.5.
            const double alpha = (u - U[i]) / (U[i + degree - r + 1] - U[i]);
            d[j] = KrzVector4(d[j - 1].x * (1 - alpha) + d[j].x * alpha, d[j - 1].y * (1 - alpha) + d[j].y * alpha,
                              d[j - 1].z * (1 - alpha) + d[j].z * alpha, d[j - 1].w * (1 - alpha) + d[j].w * alpha);
        }
    const KrzVector4& h = d[degree];
    return KrzVector4(h.x / h.w, h.y / h.w, h.z / h.w, 1.0);
}

// The coordinates are stored already multiplied by the weight, as the homogeneous sums need them.
// For i = 4 the weight is 2, so the plain point (4, 1, 6) becomes (8, 2, 12, 2). The weights grow
// from 1 and stay positive.
std::vector<KrzVector4> Points(int count)
{
    std::vector<KrzVector4> points;
    for (int i = 0; i < count; ++i) {
        const double w = 1.0 + 0.25 * i;
        points.emplace_back(i * w, (i * i % 5) * w, (10 - i) * w, w);
    }
    return points;
}

TEST(NurbsCurvePoint, SpanSearch)
{
    // With n = 5 and degree 3 there are 5 + 3 + 2 = 10 knots, and the usable spans are 3 to 5. For
    // example 1.5 lies between U[4] = 1 and U[5] = 2, hence span 4.
    const double clamped[] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    EXPECT_EQ(KrzNurbsFindSpan(5, 3, 3.0, clamped), 5) << "the last knot lies in span n";
    EXPECT_EQ(KrzNurbsFindSpan(5, 3, 0.0, clamped), 3);
    EXPECT_EQ(KrzNurbsFindSpan(5, 3, 1.5, clamped), 4);
    EXPECT_EQ(KrzNurbsFindSpan(5, 3, 2.999, clamped), 5);
    // Parameters outside the knots are held to the first or last usable span, so the point and
    // knot indices derived from the span stay within their arrays.
    EXPECT_EQ(KrzNurbsFindSpan(5, 3, -4.0, clamped), 3);
    EXPECT_EQ(KrzNurbsFindSpan(5, 3, 9.0, clamped), 5);
    // NaN compares false with every knot, so the search must still end, and it must end on a
    // usable span.
    EXPECT_EQ(KrzNurbsFindSpan(5, 3, std::nan(""), clamped), 5);
    // Knots 4 and 5 are both 1, which makes span 4 empty. A parameter of exactly 1 belongs to span
    // 5, from 1 to 2.
    const double repeated[] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
    EXPECT_EQ(KrzNurbsFindSpan(5, 3, 1.0, repeated), 5) << "never the zero-length span";
}

TEST(NurbsCurvePoint, BasisOnRepeatedKnotsAndAtTheEnd)
{
    const double repeated[] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
    double N[4];
    for (double u : {0.0, 0.5, 1.0, 1.5}) {
        const int span = KrzNurbsFindSpan(5, 3, u, repeated);
        KrzNurbsBasisFunctions(5, 0, 3, span, u, repeated, N);
        double sum = 0;
        for (double value : N) {
            // A repeated knot can make a divisor of the recurrence zero, and 0/0 would spread NaN
            // through N. The basis functions must also sum to 1 at each parameter, or the curve
            // would drift away from its points.
            EXPECT_TRUE(std::isfinite(value)) << u;
            sum += value;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << u;
    }
    const double clamped[] = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    // At the last knot the whole weight falls on the last function, so a clamped curve ends
    // exactly on its last control point. The comparisons are exact because no rounding is
    // tolerated there.
    KrzNurbsBasisFunctions(5, 0, 3, 5, 3.0, clamped, N);
    EXPECT_EQ(N[3], 1.0);
    EXPECT_EQ(N[0] + N[1] + N[2], 0.0);
    // Halfway through the last span the recurrence gives N[3] = 0.5 * 0.5 * 0.5 = 0.125, so the
    // end value of 1 must not be applied to the whole span.
    KrzNurbsBasisFunctions(5, 0, 3, 5, 2.5, clamped, N);
    EXPECT_LT(N[3], 1.0) << "inside the last span the scheme's value stands";
}

TEST(NurbsCurvePoint, ClampedCubicLastSpanMatchesDeBoor)
{
    const std::vector<double> U{0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
    const std::vector<KrzVector4> P = Points(6);
    // With n = 5 and six points, the indices 0 to 5 all exist and nothing wraps, so these forms
    // must give the same curve.
    for (int form : {0, 1, 5}) {
        for (double u : {0.0, 0.3, 1.0, 2.0, 2.25, 2.5, 2.9, 3.0}) {
            KrzVector4 point;
            KrzNurbsCurvePoint(5, 6, form, 3, u, U.data(), P.data(), point);
            // The reference takes its span from the same search as the tested code, so this loop
            // checks the blending only. SpanSearch checks the spans themselves.
            const KrzVector4 expected = DeBoor(KrzNurbsFindSpan(5, 3, u, U.data()), 3, u, U, P);
            EXPECT_NEAR(point.x, expected.x, 1e-9) << form << " " << u;
            EXPECT_NEAR(point.y, expected.y, 1e-9) << form << " " << u;
            EXPECT_NEAR(point.z, expected.z, 1e-9) << form << " " << u;
            EXPECT_EQ(point.w, 1.0);
        }
    }
    KrzVector4 end;
    KrzNurbsCurvePoint(5, 6, 0, 3, 3.0, U.data(), P.data(), end);
    EXPECT_NEAR(end.x, P[5].x / P[5].w, 1e-12);
}

TEST(NurbsCurvePoint, ClosedAndPeriodicWrap)
{
    std::vector<double> U;
    // Evenly spaced knots make the span number equal to the whole part of the parameter: 6.5 lies
    // in span 6 and 8.25 in span 8. Sixteen knots are enough for the larger case, which needs 8 +
    // 3 + 2 = 13.
    for (int i = 0; i < 16; ++i) U.push_back(i);
    const std::vector<KrzVector4> P = Points(6);
    double N[4];
    // Closed: the last span n = 6 reads points 3, 4, 5 and 0.
    const double uClosed = 6.5;
    KrzNurbsBasisFunctions(6, 1, 3, 6, uClosed, U.data(), N);
    KrzVector4 sum(0, 0, 0, 0);
    const int closed[] = {3, 4, 5, 0};
    // The expected point is summed in homogeneous form and divided only in the comparisons.
    // Dividing each point first would lose the effect of the weights.
    for (int j = 0; j < 4; ++j) sum += P[closed[j]] * N[j];
    KrzVector4 point;
    KrzNurbsCurvePoint(6, 6, 1, 3, uClosed, U.data(), P.data(), point);
    EXPECT_NEAR(point.x, sum.x / sum.w, 1e-12);
    EXPECT_NEAR(point.z, sum.z / sum.w, 1e-12);
    // Periodic: the last span n = 8 reads 5, 6, 7, 8 as 5, 0, 1, 2.
    const double uPeriodic = 8.25;
    KrzNurbsBasisFunctions(8, 2, 3, 8, uPeriodic, U.data(), N);
    sum = KrzVector4(0, 0, 0, 0);
    // The indices are taken modulo the six points: 6, 7 and 8 become 0, 1 and 2. Here n = 8 is the
    // point count plus the degree minus one.
    const int periodic[] = {5, 0, 1, 2};
    for (int j = 0; j < 4; ++j) sum += P[periodic[j]] * N[j];
    KrzNurbsCurvePoint(8, 6, 2, 3, uPeriodic, U.data(), P.data(), point);
    EXPECT_NEAR(point.x, sum.x / sum.w, 1e-12);
    EXPECT_NEAR(point.y, sum.y / sum.w, 1e-12);
}

TEST(NurbsCurvePoint, NoPoint)
{
    const double U[] = {0, 0, 1, 1};
    // At 0.5 both linear basis functions are 0.5, so the weights 1 and -1 cancel. The undivided x,
    // 0.5 * 1 + 0.5 * 4 = 2.5, is kept, and w = -1 tells the caller that no division took place.
    const KrzVector4 P[] = {KrzVector4(1, 2, 3, 1), KrzVector4(4, 5, 6, -1)};
    KrzVector4 point;
    KrzNurbsCurvePoint(1, 2, 0, 1, 0.5, U, P, point);
    EXPECT_EQ(point.w, -1.0) << "weights summing to 0";
    EXPECT_DOUBLE_EQ(point.x, 2.5);
    // A negative degree also reports w = -1, but it clears the coordinates, so the 2.5 left in
    // point by the previous call must be gone.
    KrzNurbsCurvePoint(1, 2, 0, -1, 0.5, U, P, point);
    EXPECT_EQ(point.x, 0.0);
    EXPECT_EQ(point.w, -1.0);
}

} // namespace
