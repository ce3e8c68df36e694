/*
 * Checks the 4x4 transform by building matrices from a translation, Euler angles in degrees and a
 * scaling, then comparing them with rows written by hand or with a second construction. Points act
 * as row vectors, so row i of the upper block is the image of axis i and row 3 holds the
 * translation. Setters that decompose and rebuild the matrix are compared within a tolerance,
 * while those that write one part are held to the untouched elements exactly. The tests share no
 * state but the process-wide gimbal lock threshold, which one of them changes and puts back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "KrzMathTestUtil.h"
#include "foundation/math/KrzMatrix.h"

using namespace krzsdk;
using krztest::MatNear;
using krztest::MatrixFromRows;
using krztest::Vec3Near;
using krztest::VecNear;

namespace {

bool AllFinite(const KrzMatrix& m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m.Buffer()[i])) return false;
    return true;
}

// Restores the process-wide threshold whatever a test does with it.
struct GimbalThresholdScope {
    // Read when the scope object is constructed, so the object has to be declared before the test
    // sets its own threshold.
    double saved = KrzGetGimbalLockThreshold();
    ~GimbalThresholdScope() { KrzSetGimbalLockThreshold(saved); }
};

}  // namespace

TEST(KrzMatrix, ComposesTranslationRotationScaling) {
    const KrzMatrix m(KrzVector4(1, 2, 3), KrzVector4(90, 0, 0), KrzVector4(1, 1, 1));
    const double expected[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, 2, 3, 1}};
    EXPECT_TRUE(MatNear(m, MatrixFromRows(expected), 1e-15));
    // The quarter turn about x takes (0, 1, 0) to (0, 0, 1), and adding the translation (1, 2, 3)
    // gives (1, 2, 4).
    EXPECT_TRUE(VecNear(m.TransformPoint(KrzVector4(0, 1, 0, 1)), KrzVector4(1, 2, 4, 1), 1e-15));
    // Row 3 stores 1 in its last column, but the translation is handed out as a vector with w = 0.
    EXPECT_EQ(m.GetTranslation().w, 0.0);

    // Scaling is applied first: row i is row i of the rotation times S_i.
    const KrzMatrix scaled(KrzVector4(0, 0, 0), KrzVector4(0, 0, 90), KrzVector4(2, 3, 4));
    // (1, 0, 0) is stretched to (2, 0, 0) and then turned onto y. In the opposite order the y
    // factor 3 would apply and the result would be (0, 3, 0).
    EXPECT_TRUE(VecNear(scaled.TransformPoint(KrzVector4(1, 0, 0, 1)), KrzVector4(0, 2, 0, 1), 1e-15));
    EXPECT_TRUE(VecNear(scaled.GetRow(1), KrzVector4(-3, 0, 0, 0), 1e-15));
}

TEST(KrzMatrix, ProductAppliesRightOperandFirst) {
    const KrzMatrix translate(KrzVector4(1, 0, 0), KrzVector4(0, 0, 0), KrzVector4(1, 1, 1));
    const KrzMatrix scale(KrzVector4(0, 0, 0), KrzVector4(0, 0, 0), KrzVector4(2, 2, 2));
    const KrzVector4 p(1, 0, 0, 1);
    // x = 1 is doubled to 2 and then moved to 3; in the swapped product it is moved to 2 first and
    // then doubled to 4.
    EXPECT_TRUE(VecNear((translate * scale).TransformPoint(p), KrzVector4(3, 0, 0, 1)));
    EXPECT_TRUE(VecNear((scale * translate).TransformPoint(p), KrzVector4(4, 0, 0, 1)));

    // In place, with the matrix itself as the right operand, gives the same product.
    const KrzMatrix m(KrzVector4(1, -2, 3), KrzVector4(10, 20, 30), KrzVector4(1, 2, 3));
    KrzMatrix squared = m;
    // Operand and destination are one object here, so a product that wrote elements while still
    // reading them would mix old and new values.
    squared *= squared;
    EXPECT_TRUE(MatNear(squared, m * m, 1e-12));
}

// The angles can be compared directly because each case has its y angle strictly between -90 and
// 90 and positive scale factors. Outside that range the same matrix has another, equally valid set
// of angles, and the extraction could return that one.
TEST(KrzMatrix, DecomposesWhatItComposes) {
    struct Case {
        KrzVector4 t, r, s;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
        {{1, 2, 3}, {10, 20, 30}, {1, 2, 3}},
        {{-5, 0.5, 7}, {-45, 60, -120}, {0.5, 4, 0.25}},
        {{0, 0, 1e3}, {170, -80, 5}, {3, 3, 3}},
    };
    for (const Case& c : cases) {
        const KrzMatrix m(c.t, c.r, c.s);
        EXPECT_TRUE(Vec3Near(m.GetTranslation(), c.t, 1e-12));
        EXPECT_TRUE(Vec3Near(m.GetRotation(), c.r, 1e-9)) << c.r.x << " " << c.r.y << " " << c.r.z;
        EXPECT_TRUE(Vec3Near(m.GetScaling(), c.s, 1e-12));
        EXPECT_EQ(m.GetRotation().w, 0.0);
        EXPECT_EQ(m.GetScaling().w, 0.0);

        // Each setter must give the matrix that a fresh construction with the one replaced part
        // gives, so the other two parts have to survive being extracted and composed again.
        KrzMatrix moved = m;
        moved.SetTranslation(KrzVector4(9, 8, 7));
        EXPECT_TRUE(MatNear(moved, KrzMatrix(KrzVector4(9, 8, 7), c.r, c.s), 1e-9));
        KrzMatrix rescaled = m;
        rescaled.SetScaling(KrzVector4(1, 1, 1));
        EXPECT_TRUE(MatNear(rescaled, KrzMatrix(c.t, c.r, KrzVector4(1, 1, 1)), 1e-9));
        KrzMatrix rotated = m;
        rotated.SetRotation(KrzVector4(5, 6, 7));
        EXPECT_TRUE(MatNear(rotated, KrzMatrix(c.t, KrzVector4(5, 6, 7), c.s), 1e-9));

        // The affine inverse undoes the transform.
        EXPECT_TRUE(MatNear(m.Inverse() * m, KrzMatrix(), 1e-9));
        EXPECT_TRUE(MatNear(m * m.Inverse(), KrzMatrix(), 1e-9));
    }
}

TEST(KrzMatrix, MirrorShowsAsThreeNegativeScaleFactors) {
    const KrzMatrix mirror(KrzVector4(0, 0, 0), KrzVector4(0, 0, 0), KrzVector4(-1, 1, 1));
    // diag(-1, 1, 1) equals a half turn about x, diag(1, -1, -1), with each row multiplied by -1.
    // The decomposition reports that form, so a mirror along one axis does not return the factors
    // it was built from.
    EXPECT_TRUE(Vec3Near(mirror.GetScaling(), KrzVector4(-1, -1, -1)));
    const KrzVector4 r = mirror.GetRotation();
    // 180 and -180 are the same half turn, so the sign is left open.
    EXPECT_NEAR(std::fabs(r.x), 180.0, 1e-9);
    EXPECT_NEAR(r.y, 0.0, 1e-9);
    EXPECT_NEAR(r.z, 0.0, 1e-9);
    EXPECT_FALSE(mirror.IsDeterminantPositive());

    // The reported factors and angles differ from the input, yet composing them again must restore
    // the same three rows.
    KrzMatrix moved = mirror;
    moved.SetTranslation(KrzVector4(1, 2, 3));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Vec3Near(moved.GetRow(i), mirror.GetRow(i), 1e-12)) << "row " << i;
    EXPECT_TRUE(Vec3Near(moved.GetTranslation(), KrzVector4(1, 2, 3)));
}

TEST(KrzMatrix, GimbalLockFoldsZIntoX) {
    GimbalThresholdScope restore;
    KrzMatrix locked;
    locked.SetRotationPart(KrzVector4(10, 90, 20));
    const KrzVector4 r = locked.GetRotation();
    // With y at 90 the rotation depends only on x minus z, so 10 and 20 fold into x = 10 - 20 =
    // -10 with z = 0. Rebuilding from the folded angles must give the same matrix.
    EXPECT_TRUE(Vec3Near(r, KrzVector4(-10, 90, 0), 1e-6));
    KrzMatrix rebuilt;
    rebuilt.SetRotationPart(r);
    EXPECT_TRUE(MatNear(rebuilt, locked, 1e-9));

    KrzMatrix steep;
    steep.SetRotationPart(KrzVector4(10, 70, 20));
    EXPECT_TRUE(Vec3Near(steep.GetRotation(), KrzVector4(10, 70, 20), 1e-9));
    // With this threshold the same 70 degree matrix is treated as locked. The folded x is then
    // atan2 of about -0.1533 and 0.9812, taken from rows 2 and 1 of column 1, which is -8.88 and
    // not -10, because away from 90 the x and z turns no longer merge fully.
    KrzSetGimbalLockThreshold(0.5);
    const KrzVector4 folded = steep.GetRotation();
    EXPECT_NEAR(folded.x, -8.8817, 1e-4);
    EXPECT_NEAR(folded.y, 70.0, 1e-9);
    EXPECT_EQ(folded.z, 0.0);
}

// A zero scale factor leaves a row without direction. The decomposition must keep the other
// axes and stay finite, so that replacing the translation keeps the block as it was.
TEST(KrzMatrix, ZeroScaleKeepsTheAxesThatCanBeKept) {
    // Covers each axis with a lone zero factor, two zeros at once, and a block that is entirely
    // zero.
    const KrzVector4 scales[] = {{0, 1, 1}, {2, 0, 3}, {1, 2, 0}, {0, 0, 2}, {0, 3, 0}, {0, 0, 0}};
    for (const KrzVector4& s : scales) {
        const KrzMatrix m(KrzVector4(1, 2, 3), KrzVector4(30, 40, 50), s);
        const KrzVector4 r = m.GetRotation();
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
        EXPECT_TRUE(Vec3Near(m.GetScaling(), s, 1e-12));

        KrzMatrix moved = m;
        moved.SetTranslation(KrzVector4(-4, -5, -6));
        EXPECT_TRUE(AllFinite(moved));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Vec3Near(moved.GetRow(i), m.GetRow(i), 1e-9)) << "row " << i << " scale " << s.x << s.y << s.z;
        EXPECT_TRUE(Vec3Near(moved.GetTranslation(), KrzVector4(-4, -5, -6)));

        // With zero rows there is no single right answer for the new rotation, so only finiteness
        // is asked for.
        KrzMatrix requat = m;
        requat.SetQuaternion(KrzQuaternion());
        EXPECT_TRUE(AllFinite(requat));
    }
}

TEST(KrzMatrix, InverseOfSingularIsIdentity) {
    // The determinant of the block is 1e-6 * 1e-6 * 1e-5 = 1e-17. It is not zero, yet it counts as
    // singular, and the result is the full identity without any trace of the translation (4, 5,
    // 6).
    const double nearlySingular[4][4] = {{1e-6, 0, 0, 0}, {0, 1e-6, 0, 0}, {0, 0, 1e-5, 0}, {4, 5, 6, 1}};
    EXPECT_TRUE(MatNear(MatrixFromRows(nearlySingular).Inverse(), KrzMatrix(), 0));
    const double zero[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 1}};
    EXPECT_TRUE(MatNear(MatrixFromRows(zero).Inverse(), KrzMatrix(), 0));
}

TEST(KrzMatrix, ScalarProductsAndTranspose) {
    const KrzMatrix m(KrzVector4(1, 2, 3), KrzVector4(0, 0, 0), KrzVector4(1, 1, 1));
    // The two forms differ: the binary product returns a matrix with zero translation, while the
    // in-place product below keeps (1, 2, 3). They cannot be swapped for one another.
    const KrzMatrix doubled = m * 2.0;
    EXPECT_TRUE(Vec3Near(doubled.GetTranslation(), KrzVector4(0, 0, 0), 0));
    EXPECT_TRUE(Vec3Near(doubled.GetRow(0), KrzVector4(2, 0, 0), 0));
    KrzMatrix inPlace = m;
    inPlace *= 2.0;
    EXPECT_TRUE(Vec3Near(inPlace.GetTranslation(), KrzVector4(1, 2, 3), 0));
    EXPECT_TRUE(Vec3Near(inPlace.GetRow(1), KrzVector4(0, 2, 0), 0));

    const KrzMatrix t = m.Transpose();
    EXPECT_TRUE(VecNear(t.GetColumn(3), KrzVector4(1, 2, 3, 1), 0));
    EXPECT_TRUE(VecNear(t.GetRow(3), KrzVector4(0, 0, 0, 1), 0));

    // Negation reaches the corner element too, so the result is no longer an affine matrix with 1
    // in that place.
    EXPECT_EQ((-m).Get(3, 3), -1.0);
}

TEST(KrzMatrix, CompareAndEquality) {
    KrzMatrix a, b;
    // 0.0 and -0.0 are equal as numbers, so the difference reported at tolerance 0 shows that the
    // sign of zero counts there.
    b.Buffer()[1] = -0.0;
    EXPECT_NE(a.Compare(b, 0.0), 0);
    EXPECT_EQ(a.Compare(b, 1e-6), 0);
    EXPECT_TRUE(a == b);
    // Element 5 is the 1 at row 1, column 1. One step of 1e-6 still passes operator==, a second
    // step to 2e-6 does not.
    b.Buffer()[5] += 1e-6;
    EXPECT_TRUE(a == b);
    b.Buffer()[5] += 1e-6;
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(b.IsIdentity());
    EXPECT_TRUE(b.IsIdentity(1e-5));
}

TEST(KrzMatrix, PartialSettersLeaveTheRestAlone) {
    const KrzMatrix m(KrzVector4(1, 2, 3), KrzVector4(10, 20, 30), KrzVector4(2, 2, 2));
    KrzMatrix rotated = m;
    rotated.SetRotationPart(KrzVector4(0, 0, 90));
    // Tolerance 0 demands that row 3 and column 3 are not even recomputed.
    EXPECT_TRUE(VecNear(rotated.GetRow(3), m.GetRow(3), 0));
    EXPECT_TRUE(VecNear(rotated.GetColumn(3), KrzVector4(0, 0, 0, 1), 0));
    EXPECT_TRUE(Vec3Near(rotated.GetRow(0), KrzVector4(0, 1, 0), 1e-15));  // the scaling is not kept

    KrzMatrix moved = m;
    // Unlike SetTranslation this does not decompose, so the rows with scaling 2 must come through
    // bit for bit in value.
    moved.SetTranslationOnly(KrzVector4(7, 8, 9));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(VecNear(moved.GetRow(i), m.GetRow(i), 0));

    // Shear is not representable: the decomposing setters rebuild perpendicular rows.
    const double sheared[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    KrzMatrix unsheared = MatrixFromRows(sheared);
    unsheared.SetTranslation(KrzVector4(1, 1, 1));
    // The rows start as (1, 0, 0) and (1, 1, 0) with a dot product of 1. Afterwards they are
    // perpendicular, while row 1 keeps its old length, the square root of 2.
    EXPECT_NEAR(unsheared.GetRow(0).DotProduct(unsheared.GetRow(1)), 0.0, 1e-12);
    EXPECT_NEAR(unsheared.GetRow(1).Length(), std::sqrt(2.0), 1e-12);
}

TEST(KrzMatrix, RotationAndScalingProducts) {
    const KrzMatrix m(KrzVector4(0, 0, 0), KrzVector4(0, 0, 30), KrzVector4(1, 1, 1));
    // Returns angles and leaves the matrix as it was: 30 and 15 about the same axis give 45.
    // RotateEuler below changes the matrix itself.
    EXPECT_TRUE(Vec3Near(m.MultiplyRotation(KrzVector4(0, 0, 15)), KrzVector4(0, 0, 45), 1e-9));
    const KrzMatrix s(KrzVector4(0, 0, 0), KrzVector4(0, 0, 0), KrzVector4(2, 3, 4));
    EXPECT_TRUE(Vec3Near(s.MultiplyScaling(KrzVector4(0.5, 2, 1)), KrzVector4(1, 6, 4), 1e-12));

    KrzMatrix turned = m;
    turned.RotateEuler(KrzVector4(0, 0, 60));
    EXPECT_TRUE(Vec3Near(turned.GetRotation(), KrzVector4(0, 0, 90), 1e-9));

    const KrzVectorTemplate4<KrzVectorTemplate4<double>> stored = m;
    // The outer index is the row. The element is -sin 30 = -0.5, so swapped indices would show up
    // as +0.5.
    EXPECT_EQ(stored[1][0], m.Get(1, 0));
    EXPECT_TRUE(MatNear(KrzMatrix(stored), m, 0));
}
