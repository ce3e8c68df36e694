// The curve-point evaluation: span search, B-spline basis and the weighted sum.
#include "components/cache/KrzNurbsCurvePoint.h"

#include <cstdint>

namespace krzsdk {

namespace {

// The largest span in [degree, spanLimit - 1] whose knot is not above u; u on knot spanLimit (the
// end of the last span) belongs to the last span. Every step halves the range, so unordered or NaN
// knots still end the search.
int FindSpan(int spanLimit, int degree, double u, const double* knots) noexcept
{
    if (u == knots[spanLimit]) return spanLimit - 1;
    int low = degree;
    int high = spanLimit;
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        if (u < knots[mid]) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return low;
}

int PointIndex(int index, int count, int form) noexcept
{
    if (index < count) return index;
    switch (form) {
    case 2: return index % count;
    case 1: return 0;
    default: return count - 1;
    }
}

} // namespace

KrzVector4 EvaluateNurbsCurvePoint(int spanLimit, int controlPointCount, int form, int degree, double u,
                                   const double* knots, int knotCount, const KrzVector4* controlPoints) noexcept
{
    const KrzVector4 none(0.0, 0.0, 0.0, -1.0);
    if (!knots || !controlPoints || controlPointCount < 1) return none;
    if (degree < 0 || degree > kKrzMaxEvaluatedCurveDegree || spanLimit <= degree) return none;
    if (std::int64_t(spanLimit) + (degree > 1 ? degree : 1) > knotCount) return none;

    const int span = FindSpan(spanLimit, degree, u, knots);
    // Cox-de Boor in the triangular form; a zero-length knot interval contributes nothing.
    double basis[kKrzMaxEvaluatedCurveDegree + 1];
    double left[kKrzMaxEvaluatedCurveDegree + 1];
    double right[kKrzMaxEvaluatedCurveDegree + 1];
    basis[0] = 1.0;
    for (int j = 1; j <= degree; ++j) {
        left[j] = u - knots[span + 1 - j];
        right[j] = knots[span + j] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double denominator = right[r + 1] + left[j - r];
            const double term = denominator != 0.0 ? basis[r] / denominator : 0.0;
            basis[r] = saved + right[r + 1] * term;
            saved = left[j - r] * term;
        }
        basis[j] = saved;
    }

    KrzVector4 sum(0.0, 0.0, 0.0, 0.0);
    for (int j = 0; j <= degree; ++j) {
        const KrzVector4& point = controlPoints[PointIndex(span - degree + j, controlPointCount, form)];
        sum.x += basis[j] * point.x;
        sum.y += basis[j] * point.y;
        sum.z += basis[j] * point.z;
        sum.w += basis[j] * point.w;
    }
    if (sum.w == 0.0) return KrzVector4(sum.x, sum.y, sum.z, -1.0);
    return KrzVector4(sum.x / sum.w, sum.y / sum.w, sum.z / sum.w, 1.0);
}

KrzVector4 EvaluateNurbsCurvePoint(int spanLimit, int controlPointCount, int form, int degree, double u,
                                   const double* knots, const KrzVector4* controlPoints) noexcept
{
    const std::int64_t vouched = std::int64_t(spanLimit) + (degree > 1 ? degree : 1);
    const int knotCount = vouched > INT32_MAX ? INT32_MAX : vouched < 0 ? 0 : static_cast<int>(vouched);
    return EvaluateNurbsCurvePoint(spanLimit, controlPointCount, form, degree, u, knots, knotCount, controlPoints);
}

} // namespace krzsdk
