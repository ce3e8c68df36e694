/*
 * Exercises the general 4x4 matrix: inverse, product, projection, comparison, splitting into
 * translation, rotation, shear and scaling, and view matrices. Points are treated as row vectors,
 * so translation sits in row 3 and column 3 matters for projection. Most results are checked by
 * rebuilding or multiplying back instead of by comparing parts, and degenerate input must give
 * defined values instead of NaN. The affine matrix class serves as a reference where both can
 * express the same transform.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "KrzMathTestUtil.h"
#include "foundation/math/KrzGeneralMatrix.h"

using namespace krzsdk;
using krztest::MatNear;
using krztest::QuatNear;
using krztest::Vec3Near;
using krztest::VecNear;

namespace {
// Lets a test write a matrix as it reads on paper, row by row, with the translation in the last
// row.
KrzGeneralMatrix FromRows(const double (&r)[4][4]) {
    return KrzGeneralMatrix(r[0][0], r[0][1], r[0][2], r[0][3], r[1][0], r[1][1], r[1][2], r[1][3], r[2][0], r[2][1],
                            r[2][2], r[2][3], r[3][0], r[3][1], r[3][2], r[3][3]);
}
}  // namespace

TEST(KrzGeneralMatrix, InverseWorkedExampleAndSingularCases) {
    const double m[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {1, 2, 3, 1}};
    // The scales invert to 1/2, 1/4 and 1/8, and the translation is negated and scaled by them:
    // -1/2, -2/4 and -3/8.
    const double inv[4][4] = {{0.5, 0, 0, 0}, {0, 0.25, 0, 0}, {0, 0, 0.125, 0}, {-0.5, -0.5, -0.375, 1}};
    EXPECT_TRUE(MatNear(FromRows(m).Inverse(), FromRows(inv), 1e-15));

    const double zero[4][4] = {};
    const double equalRows[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 9}, {1, 2, 3, 4}, {0, 1, 0, 1}};
    // A singular matrix inverts to the exact identity, which is what the default constructor
    // gives. The result alone does not tell a caller that the inversion failed.
    EXPECT_TRUE(MatNear(FromRows(zero).Inverse(), KrzGeneralMatrix(), 0));
    EXPECT_TRUE(MatNear(FromRows(equalRows).Inverse(), KrzGeneralMatrix(), 0));

    // A projective matrix (column 3 in use) that needs row exchanges.
    const double projective[4][4] = {{0, 2, 1, 0.5}, {3, 0, 1, 0}, {1, 1, 0, 2}, {4, 0, 2, 1}};
    // The first element is 0, so elimination cannot start with row 0 and has to exchange rows
    // first.
    const KrzGeneralMatrix p = FromRows(projective);
    EXPECT_TRUE(MatNear(p * p.Inverse(), KrzGeneralMatrix(), 1e-12));
    EXPECT_TRUE(MatNear(p.Inverse() * p, KrzGeneralMatrix(), 1e-12));

    // The fixed seed makes the generator repeat its sequence on each run. The tolerance below is
    // wider because a random matrix may be close to singular.
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    for (int i = 0; i < 20; ++i) {
        KrzGeneralMatrix r;
        for (int k = 0; k < 16; ++k) r.Buffer()[k] = value(random);
        EXPECT_TRUE(MatNear(r * r.Inverse(), KrzGeneralMatrix(), 1e-9));
    }
}

TEST(KrzGeneralMatrix, ProductOrderAndAffineAgreement) {
    const KrzGeneralMatrix translate(KrzVector4(1, 0, 0), KrzVector4(0, 0, 0), KrzVector4(1, 1, 1));
    const KrzGeneralMatrix rotate(KrzVector4(0, 0, 0), KrzVector4(0, 0, 90), KrzVector4(1, 1, 1));
    const KrzVector4 p(1, 0, 0);
    // The right-hand factor acts first. Rotating (1, 0, 0) by 90 degrees about Z gives (0, 1, 0),
    // and moving by 1 in X gives (1, 1, 0). In the other order the point moves to (2, 0, 0) and
    // then turns to (0, 2, 0).
    EXPECT_TRUE(Vec3Near((translate * rotate).TransformPointProjective(p), KrzVector4(1, 1, 0), 1e-15));
    EXPECT_TRUE(Vec3Near((rotate * translate).TransformPointProjective(p), KrzVector4(0, 2, 0), 1e-15));

    const KrzMatrix a(KrzVector4(1, 2, 3), KrzVector4(10, 20, 30), KrzVector4(1, 2, 3));
    const KrzMatrix b(KrzVector4(-1, 0, 4), KrzVector4(-50, 5, 0), KrzVector4(2, 1, 1));
    EXPECT_TRUE(MatNear(KrzGeneralMatrix(a) * KrzGeneralMatrix(b), KrzGeneralMatrix(a * b), 1e-12));
    EXPECT_TRUE(KrzGeneralMatrix(a) == a);

    KrzGeneralMatrix self(a);
    // Here the operand is also the destination, so the product must not overwrite elements it
    // still has to read.
    self *= self;
    EXPECT_TRUE(MatNear(self, KrzGeneralMatrix(a * a), 1e-12));

    const KrzQuaternion q(KrzVector4(1, 1, 0), 30);
    EXPECT_TRUE(MatNear(KrzGeneralMatrix(KrzVector4(1, 2, 3), q, KrzVector4(2, 2, 2)),
                        KrzGeneralMatrix(KrzMatrix(KrzVector4(1, 2, 3), q, KrzVector4(2, 2, 2))), 0));
}

TEST(KrzGeneralMatrix, DeterminantProjectionAndCompare) {
    KrzGeneralMatrix m;
    m.Set(3, 3, 0.0);
    // Element (3, 3) is 0, which would make a full 4x4 determinant 0. The expected 1 shows that
    // this element does not enter the result.
    EXPECT_EQ(m.Determinant(), 1.0);

    KrzGeneralMatrix halving;
    halving.Set(3, 3, 2.0);
    // The fourth component passed in, 9, is ignored. The result is divided by the computed w of 2,
    // and its own fourth component is set to 1.
    EXPECT_TRUE(VecNear(halving.TransformPointProjective(KrzVector4(1, 2, 3, 9)), KrzVector4(0.5, 1, 1.5, 1), 0));

    KrzGeneralMatrix negativeZero;
    negativeZero.Set(2, 1, -0.0);
    // Compare returns 0 for equal matrices. Tolerance 0 is stricter than ==, since it tells -0.0
    // from 0.0, while a small positive tolerance accepts them.
    EXPECT_NE(KrzGeneralMatrix().Compare(negativeZero, 0.0), 0);
    EXPECT_EQ(KrzGeneralMatrix().Compare(negativeZero, 1e-6), 0);
    EXPECT_EQ(KrzGeneralMatrix().Compare(KrzMatrix(), 0.0), 0);

    KrzGeneralMatrix columns;
    columns.SetColumn(3, KrzVector4(1, 2, 3, 4));
    EXPECT_TRUE(VecNear(columns.GetColumn(3), KrzVector4(1, 2, 3, 4), 0));
    EXPECT_TRUE(VecNear(columns.Transpose().GetRow(3), KrzVector4(1, 2, 3, 4), 0));
}

TEST(KrzGeneralMatrix, GetElementsSplitsTheTransform) {
    // The scales come back without sign, and one common sign is -1 when an odd number of them was
    // negative.
    struct Case {
        KrzVector4 t, r, s;
        double sign;
    } cases[] = {
        {{1, 2, 3}, {10, 20, 30}, {1, 2, 3}, 1},
        {{0, 0, 0}, {0, 0, 0}, {-1, 1, 1}, -1},
        {{-4, 5, 6}, {-30, 45, 60}, {2, -3, 4}, -1},
    };
    for (const Case& c : cases) {
        const KrzGeneralMatrix m(c.t, c.r, c.s);
        KrzVector4 t, r, shear, s;
        double sign = 0;
        m.GetElements(t, r, shear, s, sign);
        EXPECT_EQ(sign, c.sign);
        EXPECT_TRUE(VecNear(t, KrzVector4(c.t.x, c.t.y, c.t.z, 1), 1e-12));
        EXPECT_TRUE(Vec3Near(s, KrzVector4(std::fabs(c.s.x), std::fabs(c.s.y), std::fabs(c.s.z)), 1e-12));
        EXPECT_TRUE(Vec3Near(shear, KrzVector4(0, 0, 0), 1e-12));
        // The unsigned scaling, the sign and the rotation rebuild the matrix.
        const KrzGeneralMatrix rebuilt(t, r, s * sign);
        // The sign multiplies all three scales, so the rotation can differ from the input. Scaling
        // by (-1, 1, 1) returns as (-1, -1, -1) with a half turn about X. That is why the rebuilt
        // matrix is compared and not the angles.
        EXPECT_TRUE(MatNear(rebuilt, m, 1e-9));

        KrzQuaternion q;
        m.GetElements(t, q, shear, s, sign);
        EXPECT_TRUE(MatNear(KrzGeneralMatrix(t, q, s * sign), m, 1e-9));
    }

    // Shear is reported relative to the scaling.
    const double sheared[4][4] = {{1, 0, 0, 0}, {2, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    KrzVector4 t, r, shear, s;
    double sign = 0;
    // Row 1 is (2, 1, 0), which is twice row 0 plus (0, 1, 0), so the first shear value is 2.
    FromRows(sheared).GetElements(t, r, shear, s, sign);
    EXPECT_TRUE(Vec3Near(shear, KrzVector4(2, 0, 0), 1e-12));

    // A zero row or dependent rows leave a zero scale: no NaN anywhere, sign untouched.
    const double flat[4][4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    // 7 is no possible sign, so finding it afterwards proves that the call left the variable
    // alone. Row 1 is twice row 0 and nothing remains once that part is removed, hence the scales
    // (1, 0, 0).
    sign = 7;
    FromRows(flat).GetElements(t, r, shear, s, sign);
    EXPECT_EQ(sign, 7);
    for (const KrzVector4* v : {&t, &r, &shear, &s})
        EXPECT_TRUE(std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
    EXPECT_TRUE(Vec3Near(s, KrzVector4(1, 0, 0), 0));
}

TEST(KrzGeneralMatrix, LookAtMapsEyeToOriginAndTargetOntoTheAxis) {
    const KrzVector4 eye(1, 2, 5), target(1, 2, 0), up(0, 1, 0);
    KrzGeneralMatrix view;
    view.SetLookAt(eye, target, up);
    EXPECT_TRUE(Vec3Near(view.TransformPointProjective(eye), KrzVector4(0, 0, 0), 1e-12));
    // The target is 5 units from the eye and lands on positive Z at that distance. The reversed
    // form puts it at -5.
    EXPECT_TRUE(Vec3Near(view.TransformPointProjective(target), KrzVector4(0, 0, 5), 1e-12));
    EXPECT_TRUE(VecNear(view.GetColumn(3), KrzVector4(0, 0, 0, 1), 0));

    KrzGeneralMatrix reversed;
    reversed.SetLookAtReversed(eye, target, up);
    EXPECT_TRUE(Vec3Near(reversed.TransformPointProjective(target), KrzVector4(0, 0, -5), 1e-12));

    KrzGeneralMatrix toward;
    // The direction has length 5 and is not normalised by the caller, yet the matrix must match
    // the look-at one.
    toward.SetLookToward(eye, target - eye, up);
    EXPECT_TRUE(MatNear(toward, view, 1e-15));
    KrzGeneralMatrix towardReversed;
    towardReversed.SetLookTowardReversed(eye, target - eye, up);
    EXPECT_TRUE(MatNear(towardReversed, reversed, 1e-15));

    // An up vector parallel to the direction gives zero side axes, not NaN.
    KrzGeneralMatrix degenerate;
    // The cross product of two parallel vectors is zero, and dividing it by its length would give
    // NaN. Column 0 holds the side axis and stays zero.
    degenerate.SetLookToward(eye, KrzVector4(0, 1, 0), up);
    EXPECT_TRUE(Vec3Near(degenerate.GetColumn(0), KrzVector4(0, 0, 0), 0));
}
