// Small comparison helpers shared by the math tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzVector.h"

namespace krztest {

// Both pointers must give access to four doubles. The first component out of tolerance ends the
// comparison, and the message prints both sets in full.
inline ::testing::AssertionResult Near4(const double* a, const double* b, double tolerance) {
    for (int i = 0; i < 4; ++i) {
        // The negated form matters: a NaN makes <= false and so fails here, whereas testing for >
        // would let it pass.
        if (!(std::fabs(a[i] - b[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "component " << i << ": (" << a[0] << ", " << a[1] << ", " << a[2]
                                                 << ", " << a[3] << ") vs (" << b[0] << ", " << b[1] << ", " << b[2]
                                                 << ", " << b[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The w component takes part as well.
inline ::testing::AssertionResult VecNear(const krzsdk::KrzVector4& a, const krzsdk::KrzVector4& b,
                                          double tolerance = 1e-9) {
    return Near4(a.Buffer(), b.Buffer(), tolerance);
}

// x, y, z only.
inline ::testing::AssertionResult Vec3Near(const krzsdk::KrzVector4& a, const krzsdk::KrzVector4& b,
                                           double tolerance = 1e-9) {
    // Setting w to 0 on copies removes it from the comparison and leaves the arguments untouched.
    krzsdk::KrzVector4 a3 = a, b3 = b;
    a3.w = b3.w = 0.0;
    return Near4(a3.Buffer(), b3.Buffer(), tolerance);
}

// Signs count: q and -q describe the same rotation but are reported as different.
inline ::testing::AssertionResult QuatNear(const krzsdk::KrzQuaternion& a, const krzsdk::KrzQuaternion& b,
                                           double tolerance = 1e-9) {
    return Near4(a.Buffer(), b.Buffer(), tolerance);
}

// Works for a matrix type whose Buffer() gives sixteen elements; both arguments must have the same
// type.
template <typename Matrix>
::testing::AssertionResult MatNear(const Matrix& a, const Matrix& b, double tolerance = 1e-9) {
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(a.Buffer()[i] - b.Buffer()[i]) <= tolerance)) {
            // The flat index is shown as row and column, so element 6 appears as [1][2].
            return ::testing::AssertionFailure() << "element [" << i / 4 << "][" << i % 4 << "]: " << a.Buffer()[i]
                                                 << " vs " << b.Buffer()[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// Taking the array by reference keeps its 4 by 4 size in the type, so other dimensions do not
// compile.
inline krzsdk::KrzMatrix MatrixFromRows(const double (&rows)[4][4]) {
    krzsdk::KrzMatrix m;
    for (int i = 0; i < 4; ++i) m.SetRow(i, krzsdk::KrzVector4(rows[i][0], rows[i][1], rows[i][2], rows[i][3]));
    return m;
}

}  // namespace krztest
