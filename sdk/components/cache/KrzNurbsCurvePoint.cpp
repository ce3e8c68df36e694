// The curve-point evaluation: span search, B-spline basis and the weighted sum.
#include "components/cache/KrzNurbsCurvePoint.h"

#include "foundation/KrzMemory.h"

#include <cstdint>

namespace krzsdk {

namespace {

// Maps a basis index past the stored control points back onto them, so callers need not repeat
// points. With 4 points, index 5 gives point 1 when periodic (form 2), point 0 when closed (form
// 1) and point 3 otherwise.
int PointIndex(int index, int count, int form) noexcept
{
    if (index < count) return index;
    switch (form) {
    case 2: return index % count;
    case 1: return 0;
    default: return count - 1;  // open, and any form value that is neither closed nor periodic
    }
}

// The triangular scheme with caller-provided work arrays of degree + 1 values.
void Basis(int n, int form, int degree, int span, double u, const double* U, double* N, double* left, double* right) noexcept
{
    N[0] = 1.0;
    for (int j = 1; j <= degree; ++j) {
        // left and right hold the distances from u to the knots on either side of the span. They
        // are filled from index 1, and entry 0 is never read.
        left[j] = u - U[span + 1 - j];
        right[j] = U[span + j] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double denominator = right[r + 1] + left[j - r];
            // Repeated knots can make the denominator zero; such a term counts as 0 instead of
            // dividing.
            const double term = denominator != 0.0 ? N[r] / denominator : 0.0;
            N[r] = saved + right[r + 1] * term;
            // saved carries the other share of this term into the next entry, which lets N be
            // updated in place. For knots 0,0,0,1,1,1, degree 2 and u = 0.5, N goes from 1 to 0.5,
            // 0.5 and then to 0.25, 0.5, 0.25.
            saved = left[j - r] * term;
        }
        N[j] = saved;
    }
    // Only the very end of an open or closed curve takes the last control point outright: forcing
    // the value anywhere else in the last span would move those points off the curve.
    if (form != 2 && span == n && u == U[n + 1]) N[degree] = 1.0;
}

} // namespace

// Finds the span with U[span] <= u < U[span + 1] by bisection between degree and n + 1; n must be
// at least degree. With knots 0,0,0,1,2,2,2, degree 2 and n = 3, u = 0.5 gives 2 and u = 1.5 gives
// 3. For ordered knots, a u below the range ends at degree and one above it at n.
int KrzNurbsFindSpan(int n, int degree, double u, const double* U) noexcept
{
    // The half-open test in the loop can't match the end parameter, so it is assigned to the last
    // span here.
    if (u == U[n + 1]) return n;
    int low = degree;
    int high = n + 1;
    int mid = (low + high) / 2;
    // Every step halves the range, so unordered or NaN knots still end the search.
    while (!(U[mid] <= u && u < U[mid + 1])) {
        if (high - low <= 1) break;
        if (U[mid] > u) {
            high = mid;
        } else {
            low = mid;
        }
        mid = (low + high) / 2;
    }
    return mid;
}

// N must have room for degree + 1 values. Degrees beyond the local arrays use one heap block split
// into two halves, and if that allocation fails N is filled with zeros.
void KrzNurbsBasisFunctions(int n, int form, int degree, int span, double u, const double* U, double* N) noexcept
{
    if (degree < 0 || N == nullptr) return;
    double leftLocal[kKrzMaxEvaluatedCurveDegree + 1];
    double rightLocal[kKrzMaxEvaluatedCurveDegree + 1];
    double* left = leftLocal;
    double* right = rightLocal;
    double* block = nullptr;
    if (degree > kKrzMaxEvaluatedCurveDegree) {
        block = static_cast<double*>(KrzMalloc(2 * (std::size_t(degree) + 1) * sizeof(double)));
        if (block == nullptr) {
            for (int j = 0; j <= degree; ++j) N[j] = 0.0;
            return;
        }
        left = block;
        right = block + degree + 1;
    }
    Basis(n, form, degree, span, u, U, N, left, right);
    KrzFreeIfSet(block);
}

KrzVector4 EvaluateNurbsCurvePoint(int spanLimit, int controlPointCount, int form, int degree, double u,
                                   const double* knots, int knotCount, const KrzVector4* controlPoints) noexcept
{
    const KrzVector4 none(0.0, 0.0, 0.0, -1.0);
    if (!knots || !controlPoints || controlPointCount < 1) return none;
    // The degree limit protects the fixed arrays below, and spanLimit > degree gives the span
    // search a valid starting range.
    if (degree < 0 || degree > kKrzMaxEvaluatedCurveDegree || spanLimit <= degree) return none;
    // The search reads U[spanLimit] and the basis reads up to U[spanLimit - 1 + degree], so a
    // degree of 0 still needs one knot beyond spanLimit. The 64-bit sum cannot overflow.
    if (std::int64_t(spanLimit) + (degree > 1 ? degree : 1) > knotCount) return none;

    const int n = spanLimit - 1;
    const int span = KrzNurbsFindSpan(n, degree, u, knots);
    double basis[kKrzMaxEvaluatedCurveDegree + 1];
    double left[kKrzMaxEvaluatedCurveDegree + 1];
    double right[kKrzMaxEvaluatedCurveDegree + 1];
    Basis(n, form, degree, span, u, knots, basis, left, right);

    KrzVector4 sum(0.0, 0.0, 0.0, 0.0);
    for (int j = 0; j <= degree; ++j) {
        const KrzVector4& point = controlPoints[PointIndex(span - degree + j, controlPointCount, form)];
        // x, y and z are summed without multiplying by w, so control points must already carry
        // their weight: position 2 with weight 2 is stored as x = 4, w = 2.
        sum.x += basis[j] * point.x;
        sum.y += basis[j] * point.y;
        sum.z += basis[j] * point.z;
        sum.w += basis[j] * point.w;
    }
    // A zero weight sum leaves nothing to divide by, so the undivided sum is returned with w = -1,
    // the same mark the rejected inputs get.
    if (sum.w == 0.0) return KrzVector4(sum.x, sum.y, sum.z, -1.0);
    return KrzVector4(sum.x / sum.w, sum.y / sum.w, sum.z / sum.w, 1.0);
}

KrzVector4 EvaluateNurbsCurvePoint(int spanLimit, int controlPointCount, int form, int degree, double u,
                                   const double* knots, const KrzVector4* controlPoints) noexcept
{
    // Without a knot count, the caller must guarantee the number of knots the evaluation reads,
    // for example 6 for spanLimit 4 and degree 2. If the sum exceeds INT32_MAX, the clamped count
    // is too small and the other overload rejects the call.
    const std::int64_t vouched = std::int64_t(spanLimit) + (degree > 1 ? degree : 1);
    const int knotCount = vouched > INT32_MAX ? INT32_MAX : vouched < 0 ? 0 : static_cast<int>(vouched);
    return EvaluateNurbsCurvePoint(spanLimit, controlPointCount, form, degree, u, knots, knotCount, controlPoints);
}

void KrzNurbsCurvePoint(int n, int controlPointCount, int form, int degree, double u, const double* U,
                        const KrzVector4* P, KrzVector4& result) noexcept
{
    // n is the last span index, one less than spanLimit; the test keeps n + 1 from overflowing.
    result = n < INT32_MAX ? EvaluateNurbsCurvePoint(n + 1, controlPointCount, form, degree, u, U, P)
                           : KrzVector4(0.0, 0.0, 0.0, -1.0);
}

} // namespace krzsdk
