// kiv::BBox<N, T>: an axis-aligned box of the host (lower and upper corner). Stand-in for the
// Quv_Platform value type. A default box is empty: lower corner +infinity, upper -infinity, so
// that growing it by any box gives that box. No intersection or containment tests.
#pragma once

#include "Quv_Platform/Vec.h"

#include <algorithm>
#include <limits>

namespace kiv {

template <int N, typename T>
struct BBox {
    BBox() {
        for (int i = 0; i < N; ++i) {
            lower[i] = std::numeric_limits<T>::infinity();
            upper[i] = -std::numeric_limits<T>::infinity();
        }
    }
    BBox(const Vec<N, T>& lowerCorner, const Vec<N, T>& upperCorner) : lower(lowerCorner), upper(upperCorner) {}

    // True when some axis has lower > upper (or a NaN bound).
    bool isEmpty() const {
        for (int i = 0; i < N; ++i)
            if (!(lower[i] <= upper[i])) return true;
        return false;
    }
    // Moves the lower corner down and the upper corner up, axis by axis, to take in `other`.
    void extend(const BBox& other) {
        for (int i = 0; i < N; ++i) {
            lower[i] = std::min(lower[i], other.lower[i]);
            upper[i] = std::max(upper[i], other.upper[i]);
        }
    }
    friend bool operator==(const BBox& a, const BBox& b) { return a.lower == b.lower && a.upper == b.upper; }

    Vec<N, T> lower;
    Vec<N, T> upper;
};

} // namespace kiv
