// EvaluateNurbsCurvePoint: one point of a NURBS curve from its knots and control points, as the
// curve sampling and the point caches use it. The control points' x, y, z and w are each summed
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

} // namespace krzsdk
