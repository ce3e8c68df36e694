// RuxoAlignmentCDG::MathUtils: tolerant comparisons. Numbers compare by
// absolute difference, points by Euclidean distance; each answers false when
// a value or the tolerance is NaN.
#pragma once

#include "Quv_Platform/Vec.h"

#include <cmath>

namespace RuxoAlignmentCDG::MathUtils {

inline constexpr double kDefaultTolerance = 1e-9;

inline bool fuzzyEqual(double a, double b, double tol = kDefaultTolerance) {
    if (a == b) return !std::isnan(tol);  // equal infinities too
    return std::abs(a - b) <= tol;
}
inline bool fuzzyEqual(const kiv::Vec<2, double>& a, const kiv::Vec<2, double>& b, double tol = kDefaultTolerance) {
    return (a - b).length() <= tol;
}
inline bool fuzzyEqual(const kiv::Vec<3, double>& a, const kiv::Vec<3, double>& b, double tol = kDefaultTolerance) {
    return (a - b).length() <= tol;
}
// a <= b, or a exceeds b by at most tol.
inline bool fuzzyLessThanEq(double a, double b, double tol = kDefaultTolerance) { return a <= b + tol; }
inline bool fuzzyZero(double x, double tol = kDefaultTolerance) { return std::abs(x) <= tol; }

} // namespace RuxoAlignmentCDG::MathUtils
