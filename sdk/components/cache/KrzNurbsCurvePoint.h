// EvaluateNurbsCurvePoint: one point of a NURBS curve from its knots and control points, as the
// curve sampling and the point caches use it, with its two steps: the knot-span search
// (KrzNurbsFindSpan) and the non-zero basis functions of a span (KrzNurbsBasisFunctions). The control points' x, y, z and w are each summed
// with the basis values and x, y, z are divided by the summed w; the result's w is 1, or -1 when
// there is no point (a zero weight sum, or input that does not describe a curve).
#pragma once

#include "foundation/math/KrzVector.h"

namespace krzsdk {

// Degrees above this are not evaluated: their basis costs grow with the square of the degree and
// no curve a file describes sensibly needs them.
constexpr int kKrzMaxEvaluatedCurveDegree = 63;

// `spanLimit` is the number of control points the spans run over (the count when open, the
// count + 1 when closed, the count + degree when periodic): the spans are degree ... spanLimit - 1
// and u on knot spanLimit, the end of the last span, belongs to the last span. `form`: 0 open
// (control-point indices past the last read the last point), 1 closed (they read point 0), 2
// periodic (they wrap around).
// Safe for untrusted input: `knots` holds `knotCount` values and `controlPoints` holds
// `controlPointCount` points; no span (spanLimit <= degree), a degree outside
// 0 ... kKrzMaxEvaluatedCurveDegree, fewer than spanLimit + max(degree, 1) knots, no control point
// or a null array give w = -1 and read nothing. NaN or unordered knots give some point or w = -1.
KrzVector4 EvaluateNurbsCurvePoint(int spanLimit, int controlPointCount, int form, int degree, double u,
                                   const double* knots, int knotCount, const KrzVector4* controlPoints) noexcept;

// The same where the caller vouches for the knots: they hold at least spanLimit + max(degree, 1)
// values.
KrzVector4 EvaluateNurbsCurvePoint(int spanLimit, int controlPointCount, int form, int degree, double u,
                                   const double* knots, const KrzVector4* controlPoints) noexcept;

// The span of u among spans degree ... n (n is the last span): u on knot n + 1 belongs to span n,
// values outside the knots to the first or the last span. U holds at least n + 2 values.
int KrzNurbsFindSpan(int n, int degree, double u, const double* U) noexcept;
// The degree + 1 basis values of the span at u into N (Cox-de Boor, triangular form); a zero-length
// knot interval contributes 0. At the end of the last span (u on knot n + 1) of a curve that is not
// periodic the last value is exactly 1. U holds span + degree + 1 values; N holds degree + 1. A
// negative degree fills nothing; when work memory cannot be had N is filled with zeros.
void KrzNurbsBasisFunctions(int n, int form, int degree, int span, double u, const double* U, double* N) noexcept;
// The point at u of the curve whose last span is n, as EvaluateNurbsCurvePoint with spanLimit n + 1;
// a negative degree gives (0, 0, 0, -1).
void KrzNurbsCurvePoint(int n, int controlPointCount, int form, int degree, double u, const double* U,
                        const KrzVector4* P, KrzVector4& result) noexcept;

} // namespace krzsdk
