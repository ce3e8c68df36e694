/*
 * Pins down the arithmetic, comparison and clean-up rules of the two- and four-component vectors,
 * mainly at values where they are easy to break: NaN, infinity, negative zero and zero length.
 * Much of it concerns w, which takes part in plain arithmetic but is left out of equality, length
 * and the dot product. VecNear with a tolerance of 0 is used where w has to be checked too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KrzMathTestUtil.h"
#include "foundation/math/KrzVector.h"

using namespace krzsdk;
using krztest::VecNear;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kMax = 1.7976931348623157e308;
}  // namespace

TEST(KrzVector4, ConstructionSetsPointConvention) {
    EXPECT_TRUE(VecNear(KrzVector4(), KrzVector4(0, 0, 0, 0), 0));
    // A vector made from three components is a point with w = 1, while the default constructor
    // leaves w at 0. Assignment follows the same rule and replaces the old w of 7.
    EXPECT_EQ(KrzVector4(KrzVectorTemplate3<double>(1, 2, 3)).w, 1.0);
    KrzVector4 assigned(0, 0, 0, 7);
    assigned = KrzVectorTemplate3<double>(4, 5, 6);
    EXPECT_TRUE(VecNear(assigned, KrzVector4(4, 5, 6, 1), 0));

    // The stored four-component form converts both ways without loss.
    const KrzVectorTemplate4<double> stored = KrzVector4(1, 2, 3, 4);
    EXPECT_EQ(stored, KrzVectorTemplate4<double>(1, 2, 3, 4));
    EXPECT_TRUE(VecNear(KrzVector4(stored), KrzVector4(1, 2, 3, 4), 0));
}

TEST(KrzVector4, CrossProductAndNormalize) {
    // The result gets w = 1 although both operands have w = 0.
    EXPECT_TRUE(VecNear(KrzVector4(1, 0, 0, 0).CrossProduct(KrzVector4(0, 1, 0, 0)), KrzVector4(0, 0, 1, 1), 0));

    KrzVector4 zero(0, 0, 0, 5);
    // With zero length there is nothing to divide by: the call returns 0 and leaves the vector
    // alone, including w.
    EXPECT_EQ(zero.Normalize(), 0.0);
    EXPECT_TRUE(VecNear(zero, KrzVector4(0, 0, 0, 5), 0));

    KrzVector4 v(3, 0, 4, 7);
    // The length is sqrt(9 + 16) = 5. The w of 7 is neither counted nor scaled.
    EXPECT_EQ(v.Normalize(), 5.0);
    EXPECT_TRUE(VecNear(v, KrzVector4(0.6, 0, 0.8, 7), 1e-15));

    KrzVector2 zero2;
    EXPECT_EQ(zero2.Normalize(), 0.0);
    // The two-component version also returns 0 but leaves NaN in both components, so callers have
    // to look at the returned length before using the vector.
    EXPECT_TRUE(std::isnan(zero2.x) && std::isnan(zero2.y));
}

TEST(KrzVector4, EqualityWithinToleranceRejectsNaN) {
    // The tolerance is 1e-6 per component: 5e-7 passes and 2e-6 does not. The boundary case
    // compares with 0 because the difference is then exactly 1e-6, without rounding.
    struct Case {
        KrzVector4 a, b;
        bool equal;
    } cases[] = {
        {{1, 2, 3, 0}, {1 + 5e-7, 2, 3, 9}, true},    // w is not compared
        {{1, 2, 3, 0}, {1 + 2e-6, 2, 3, 0}, false},
        {{1, 2, 0, 0}, {1, 2, 1e-6, 0}, true},     // the tolerance itself is still equal
        {{kNaN, 2, 3, 0}, {1, 2, 3, 0}, false},       // a broken value never passes for a valid one
        {{1, 2, 3, 0}, {1, kNaN, 3, 0}, false},
        {{kNaN, 2, 3, 0}, {kNaN, 2, 3, 0}, false},
        {{1, 2, 3, kNaN}, {1, 2, 3, 0}, true},        // ... but w still does not count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.x << " " << c.a.y << " vs " << c.b.x << " " << c.b.y;
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    EXPECT_FALSE(KrzVector2(kNaN, 0) == KrzVector2(kNaN, 0));
    EXPECT_TRUE(KrzVector2(1, 2) == KrzVector2(1, 2));
}

TEST(KrzVector4, CompareAndIsZeroAreBitwiseAtZeroTolerance) {
    const KrzVector4 positive(0, 0, 0, 0), negative(-0.0, 0, 0, 0);
    // Zero and negative zero compare equal as numbers but differ in their sign bit, which a
    // tolerance of 0 takes into account.
    EXPECT_NE(positive.Compare(negative, 0.0), 0);
    EXPECT_EQ(positive.Compare(negative, 1e-6), 0);
    // The result is 1 although 0 is less than 1, so it reports a difference here and not an
    // ordering.
    EXPECT_EQ(positive.Compare(KrzVector4(1, 0, 0, 0), 0.5), 1);
    // Ordered comparisons with NaN are false, so no difference counts as exceeding this tolerance.
    EXPECT_EQ(positive.Compare(KrzVector4(1, 0, 0, 0), kNaN), 0);

    // The argument is the number of leading components to test. Negative zero does not pass as
    // zero.
    EXPECT_FALSE(negative.IsZero(3));
    EXPECT_TRUE(positive.IsZero(4));
    EXPECT_TRUE(KrzVector4(0, 0, 0, 1).IsZero(3));
    EXPECT_FALSE(KrzVector4(0, 0, 0, 1).IsZero(9));  // limited to the four components
    EXPECT_TRUE(KrzVector2(0, 1).IsZero(1));
    EXPECT_FALSE(KrzVector2(0, 1).IsZero(5));
}

TEST(KrzVector4, ZeroNonFiniteKeepsLargestFiniteAndW) {
    KrzVector4 v(kInf, kNaN, kMax, kInf);
    v.ZeroNonFinite();
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, kMax);
    // Clean-up covers x, y and z only, so the infinite w stays.
    EXPECT_EQ(v.w, kInf);

    KrzVector2 v2(-kInf, -kMax);
    v2.ZeroNonFinite();
    EXPECT_EQ(v2.x, 0.0);
    EXPECT_EQ(v2.y, -kMax);
}

TEST(KrzVector4, ArithmeticUsesAllFourComponents) {
    const KrzVector4 a(1, 2, 3, 4);
    EXPECT_TRUE(VecNear(a * 2.0, KrzVector4(2, 4, 6, 8), 0));
    // Adding a scalar reaches w too: 4 becomes 5.
    EXPECT_TRUE(VecNear(a + 1.0, KrzVector4(2, 3, 4, 5), 0));
    EXPECT_TRUE(VecNear(a / KrzVector4(1, 2, 3, 4), KrzVector4(1, 1, 1, 1), 0));
    EXPECT_TRUE(VecNear(-a, KrzVector4(-1, -2, -3, -4), 0));
    // The dot product leaves w out: 1 + 2 + 3 = 6, where including it would give 406.
    EXPECT_EQ(a.DotProduct(KrzVector4(1, 1, 1, 100)), 6.0);
    EXPECT_TRUE(std::isinf((a / 0.0).x));
    // The product of two vectors is taken per component, (1 * 3, 2 * 4), and is not a dot product.
    EXPECT_TRUE(KrzVector2(1, 2) * KrzVector2(3, 4) == KrzVector2(3, 8));
}
