/*
 * Checks quaternion arithmetic, its agreement with the matrix rotation block, the six Euler
 * orders, slerp and the angles between directions. Expected rotations come from axis matrices
 * written out in the helpers, so a sign or order mistake in the tested code is not repeated on
 * both sides. Quaternions are often compared through their rotation blocks, since q and -q stand
 * for one rotation. Helpers take angles in degrees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "KrzMathTestUtil.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"

using namespace krzsdk;
using krztest::MatNear;
using krztest::QuatNear;
using krztest::Vec3Near;
using krztest::VecNear;

namespace {

// Sine and cosine of 45 degrees. A quaternion holds half the angle, so (0, 0, kHalfSqrt2,
// kHalfSqrt2) is a quarter turn about z.
const double kHalfSqrt2 = std::sqrt(0.5);

// Row-form rotation about one axis, written out independently of the code under test.
KrzMatrix AxisRotation(int axis, double degrees) {
    const double a = degrees * 0.017453292519943295, c = std::cos(a), s = std::sin(a);
    // Indexed by axis: 0 is x, 1 is y, 2 is z. Row i is where axis i ends up; for 90 degrees about
    // z, row 0 becomes (0, 1, 0).
    const double rows[3][4][4] = {
        {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}},
        {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}},
        {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
    };
    return krztest::MatrixFromRows(rows[axis]);
}

// Indexed by the order value; each entry lists its axes from the first applied to the last.
const int kOrderAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

// R_first(a0) * R_second(a1) * R_third(a2) as an ordinary product, in the SDK's operand order
// (A * B applies B first, so the first rotation is the rightmost operand).
KrzMatrix OrderedProduct(int order, const KrzVector4& a) {
    // The components of a go by position in the sequence, not by axis. For order 2, with axes y,
    // z, x, a.x turns about y, a.y about z and a.z about x.
    const int* axes = kOrderAxes[order];
    return AxisRotation(axes[2], a.z) * AxisRotation(axes[1], a.y) * AxisRotation(axes[0], a.x);
}

// Starts from an identity matrix, so translation and last column stay neutral and whole matrices
// can be compared.
KrzMatrix BlockOf(const KrzQuaternion& q) {
    KrzMatrix m;
    m.SetRotationPartFromQuaternion(q);
    return m;
}

}  // namespace

TEST(KrzQuaternion, ScalarOperationsAndProduct) {
    EXPECT_TRUE(QuatNear(KrzQuaternion(), KrzQuaternion(0, 0, 0, 1), 0));
    const KrzQuaternion q(1, 2, 3, 4);
    // Adding a number changes only w, 4 + 2 = 6, while multiplying and dividing act on all four
    // components.
    EXPECT_TRUE(QuatNear(q + 2.0, KrzQuaternion(1, 2, 3, 6), 0));
    EXPECT_TRUE(QuatNear(q * 2.0, KrzQuaternion(2, 4, 6, 8), 0));
    EXPECT_TRUE(QuatNear(q / 2.0, KrzQuaternion(0.5, 1, 1.5, 2), 0));

    const KrzQuaternion qz90(0, 0, kHalfSqrt2, kHalfSqrt2);
    // Two quarter turns make a half turn: w = 0.5 - 0.5 = 0 and z = 0.5 + 0.5 = 1.
    EXPECT_TRUE(QuatNear(qz90 * qz90, KrzQuaternion(0, 0, 1, 0), 1e-15));

    // The output of Product may be either operand.
    const KrzQuaternion a(0.1, 0.2, 0.3, 0.9), b(-0.4, 0.5, 0.2, 0.7);
    const KrzQuaternion expected = a * b;
    KrzQuaternion left = a;
    // The result goes into the second argument, here the left operand itself; the next case
    // aliases the right operand instead. Both need the four components worked out before the first
    // one is stored.
    left.Product(b, left);
    EXPECT_TRUE(QuatNear(left, expected, 1e-15));
    KrzQuaternion right = b;
    a.Product(right, right);
    EXPECT_TRUE(QuatNear(right, expected, 1e-15));
    KrzQuaternion self = a;
    self *= self;
    EXPECT_TRUE(QuatNear(self, a * a, 1e-15));

    // Division undoes the right-hand factor, so b has to stand last in the product.
    EXPECT_TRUE(QuatNear((a * b) / b, a, 1e-12));
}

TEST(KrzQuaternion, InverseAndAxisAngle) {
    KrzQuaternion two(0, 0, 0, 2);
    // Works in place and divides by the squared length: 2 / 4 = 0.5. A plain conjugate would leave
    // w at 2.
    two.Inverse();
    EXPECT_TRUE(QuatNear(two, KrzQuaternion(0, 0, 0, 0.5), 0));
    KrzQuaternion zero(0, 0, 0, 0);
    // There is no inverse for zero, and the value stays as it is instead of turning into NaN.
    zero.Inverse();
    EXPECT_TRUE(QuatNear(zero, KrzQuaternion(0, 0, 0, 0), 0));
    // The zero quaternion gives the identity block.
    EXPECT_TRUE(MatNear(BlockOf(KrzQuaternion(0, 0, 0, 0)), KrzMatrix(), 0));

    const KrzQuaternion qz(KrzVector4(0, 0, 1), 90);
    EXPECT_TRUE(Vec3Near(BlockOf(qz).GetRow(0), KrzVector4(0, 1, 0), 1e-15));
    // The axis is not normalised before use, the result is.
    const KrzQuaternion longAxis(KrzVector4(0, 0, 5), 90);
    // The half angle gives z = 5 * 0.7071 against w = 0.7071, and normalising yields z of about
    // 0.98. That is a turn of roughly 157 degrees instead of 90, so callers who want the stated
    // angle must pass a unit axis.
    EXPECT_NEAR(longAxis.Length(), 1.0, 1e-15);
    EXPECT_GT(longAxis.z, qz.z);
}

TEST(KrzQuaternion, MatchesTheMatrixConventions) {
    // Block of q1 (x) q2 is block(q1) * block(q2): q2 applies first.
    const KrzQuaternion q1(KrzVector4(1, 2, 3), 40), q2(KrzVector4(-2, 0, 1), 75);
    // The axes are not of unit length, so the actual angles differ from 40 and 75, but the product
    // rule holds for whatever rotations result.
    EXPECT_TRUE(MatNear(BlockOf(q1 * q2), BlockOf(q1) * BlockOf(q2), 1e-12));

    // Euler XYZ equals qZ (x) qY (x) qX, and the matrix round trip keeps it.
    const KrzVector4 angles(20, -35, 110);
    const KrzQuaternion fromAxes = KrzQuaternion(KrzVector4(0, 0, 1), angles.z) *
                                   KrzQuaternion(KrzVector4(0, 1, 0), angles.y) *
                                   KrzQuaternion(KrzVector4(1, 0, 0), angles.x);
    const KrzMatrix trs(KrzVector4(1, 2, 3), angles, KrzVector4(2, 2, 2));
    KrzQuaternion fromMatrix = trs.GetQuaternion();
    // The extraction may return either sign for the same rotation, so the signs are aligned before
    // components are compared.
    if (fromMatrix.w * fromAxes.w < 0) fromMatrix = -fromMatrix;
    EXPECT_TRUE(QuatNear(fromMatrix, fromAxes, 1e-12));

    KrzMatrix block;
    block.SetRotationPart(angles);
    // Compared as blocks, so the sign of the extracted quaternion does not matter here.
    EXPECT_TRUE(MatNear(BlockOf(block.GetRotationPartQuaternion()), block, 1e-12));
    // Each branch of the block-to-quaternion conversion (trace and the three diagonals).
    const KrzVector4 branches[] = {{170, 0, 0}, {0, 170, 0}, {0, 0, 170}, {180, 0, 0}, {10, 20, 30}};
    // For 170 degrees about one axis the trace of the 3x3 block is 1 + 2 cos 170, about -0.97, and
    // w is only cos 85, about 0.087. Dividing by so small a w would lose accuracy; at 180 degrees
    // it is zero.
    for (const KrzVector4& r : branches) {
        block.SetRotationPart(r);
        EXPECT_TRUE(MatNear(BlockOf(block.GetRotationPartQuaternion()), block, 1e-12)) << r.x << r.y << r.z;
    }

    // w starts at 1 to show that the call overwrites it with 0.
    KrzVector4 euler(0, 0, 0, 1);
    euler.SetEulerFromQuaternion(fromAxes);
    EXPECT_TRUE(VecNear(euler, KrzVector4(20, -35, 110, 0), 1e-9));

    // The quaternion constructor keeps the rotation exactly; the setter goes through Euler
    // angles; both give the same block.
    const KrzVector4 t(1, 2, 3), s(2, 3, 4);
    KrzMatrix viaEuler;
    viaEuler.SetTranslationQuaternionScaling(t, fromAxes, s);
    EXPECT_TRUE(MatNear(KrzMatrix(t, fromAxes, s), viaEuler, 1e-12));
}

TEST(KrzQuaternion, AllSixEulerOrdersRoundTrip) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(20261215);
    // Stopping short of 180 avoids the seam where 180 and -180 are the same angle and the returned
    // sign could differ.
    std::uniform_real_distribution<double> angle(-179.0, 179.0);
    std::uniform_real_distribution<double> middle(-85.0, 85.0);  // away from gimbal lock
    for (int order = 0; order < 6; ++order) {
        for (int i = 0; i < 50; ++i) {
            const KrzVector4 a(angle(random), middle(random), angle(random), 0);
            KrzMatrix m;
            m.SetRotationOrdered(a, order);
            ASSERT_TRUE(MatNear(m, OrderedProduct(order, a), 1e-12)) << "order " << order;
            // The middle angle lies within 85 degrees, so the second solution, with 180 minus that
            // angle in the middle, is out of range and the three inputs must come back unchanged.
            const KrzVector4 back = m.GetEulerOrdered(order);
            ASSERT_TRUE(Vec3Near(back, a, 1e-9)) << "order " << order << " angles " << a.x << " " << a.y << " " << a.z;
        }
    }
    // Order 0 is exactly the XYZ convention of the affine matrix.
    const KrzVector4 a(12, 34, 56);
    KrzMatrix ordered, xyz;
    ordered.SetRotationOrdered(a, KrzEulerXYZ);
    xyz.SetRotationPart(a);
    EXPECT_TRUE(MatNear(ordered, xyz, 1e-15));
}

TEST(KrzQuaternion, EulerOrdersAtGimbalLockAndOutOfRange) {
    for (int order = 0; order < 6; ++order) {
        KrzMatrix m;
        m.SetRotationOrdered(KrzVector4(25, 90, 40), order);
        const KrzVector4 back = m.GetEulerOrdered(order);
        // At the lock the first and third turns share an axis, so the third angle is reported as 0
        // and the first carries both. The angles 25 and 40 cannot return, and the rebuilt matrix
        // is compared instead.
        EXPECT_EQ(back.z, 0.0) << "order " << order;
        KrzMatrix rebuilt;
        rebuilt.SetRotationOrdered(back, order);
        EXPECT_TRUE(MatNear(rebuilt, m, 1e-9)) << "order " << order;
    }
    const KrzVector4 a(10, 20, 30);
    KrzMatrix reference;
    reference.SetRotationOrdered(a, 0);
    // Values outside 0 to 5 behave as order 0, both when setting and when reading.
    for (int order : {6, 7, -1}) {
        KrzMatrix m;
        m.SetRotationOrdered(a, order);
        EXPECT_TRUE(MatNear(m, reference, 0)) << order;
        EXPECT_TRUE(Vec3Near(reference.GetEulerOrdered(order), a, 1e-9)) << order;
    }
    // Odd orders negate the result, so w comes back as -0.
    KrzMatrix odd;
    odd.SetRotationOrdered(a, KrzEulerZYX);
    // A plain comparison with 0 would accept either zero, so the sign bit is examined.
    EXPECT_TRUE(std::signbit(odd.GetEulerOrdered(KrzEulerZYX).w));
    EXPECT_STREQ(KrzGetRotationOrderText(KrzEulerYXZ), "Euler YXZ");
    EXPECT_STREQ(KrzGetRotationOrderText(KrzSphericXYZ), "Spheric XYZ");
    // An order without a name yields a null pointer, which callers have to check before using the
    // text.
    EXPECT_EQ(KrzGetRotationOrderText(7), nullptr);
}

TEST(KrzQuaternion, SlerpAtIdentityAndAntipode) {
    const KrzQuaternion identity;
    const KrzQuaternion qz90(0, 0, kHalfSqrt2, kHalfSqrt2);
    // Halfway to 90 degrees is 45, whose half angle gives sin 22.5 = 0.3827 and cos 22.5 = 0.9239.
    EXPECT_TRUE(QuatNear(identity.Slerp(qz90, 0.5), KrzQuaternion(0, 0, 0.3826834323650898, 0.9238795325112867), 1e-15));
    EXPECT_TRUE(QuatNear(identity.Slerp(qz90, 0.0), identity, 1e-15));
    EXPECT_TRUE(QuatNear(identity.Slerp(qz90, 1.0), qz90, 1e-15));
    // The shorter arc: the negated end point (the same rotation) gives the same path.
    EXPECT_TRUE(QuatNear(identity.Slerp(-qz90, 0.5), identity.Slerp(qz90, 0.5), 1e-15));

    const KrzQuaternion half(0.5, 0.5, 0.5, 0.5);
    // The dot product is -1, so no arc is singled out. The midpoint is the quaternion (-y, x, -w,
    // z), which is perpendicular to the start.
    EXPECT_TRUE(QuatNear(half.Slerp(-half, 0.5), KrzQuaternion(-0.5, 0.5, -0.5, 0.5), 1e-15));
    EXPECT_EQ(half.Slerp(-half, 1.0).w, 0.5);

    for (double t : {0.0, 0.25, 1.0}) {
        EXPECT_TRUE(QuatNear(identity.Slerp(KrzQuaternion(0, 0, 0, -1), t), KrzQuaternion(0, 0, 0, -1), 0)) << t;
    }

    const KrzMatrix a(KrzVector4(5, 5, 5), KrzVector4(0, 0, 0), KrzVector4(2, 2, 2));
    const KrzMatrix b(KrzVector4(0, 0, 0), KrzVector4(0, 0, 90), KrzVector4(1, 1, 1));
    // Only the rotation is interpolated. Translation and scaling come from the argument b, so the
    // results are 0 and 1 and not the averages 2.5 and 1.5.
    const KrzMatrix mid = a.Slerp(b, 0.5);
    EXPECT_TRUE(Vec3Near(mid.GetRotation(), KrzVector4(0, 0, 45), 1e-9));
    EXPECT_TRUE(Vec3Near(mid.GetTranslation(), KrzVector4(0, 0, 0), 0));
    EXPECT_TRUE(Vec3Near(mid.GetScaling(), KrzVector4(1, 1, 1), 1e-12));
}

TEST(KrzQuaternion, SphericAnglesAndDirections) {
    KrzQuaternion q;
    q.FromSphericAngles(KrzVector4(10, 20, 30));
    EXPECT_TRUE(Vec3Near(q.ToSphericAngles(), KrzVector4(10, 20, 30), 1e-9));
    EXPECT_NEAR(q.Length(), 1.0, 1e-15);

    struct Case {
        KrzVector4 b, c, expected;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 90}},
        {{1, 0, 0}, {-1, 0, 0}, {180, 0, 0}},
        {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {-90, 0, 0}},
    };
    for (const Case& c : cases) {
        // w is preset to 42 because this call must leave it alone, unlike SetEulerFromQuaternion,
        // which sets it to 0. Lengths do not matter either: (1, 0, 0) and (2, 0, 0) give no turn.
        KrzVector4 out(7, 7, 7, 42);
        EXPECT_TRUE(KrzVector4(0, 0, 0).EulerBetweenDirections(c.b, c.c, out));
        EXPECT_TRUE(Vec3Near(out, c.expected, 1e-9)) << c.c.x << " " << c.c.y << " " << c.c.z;
        EXPECT_EQ(out.w, 42.0);
    }
    // From another origin the directions are taken relative to it.
    KrzVector4 out;
    // Relative to (1, 1, 1) the two points lie along x and y, which makes a quarter turn about z.
    KrzVector4(1, 1, 1).EulerBetweenDirections(KrzVector4(2, 1, 1), KrzVector4(1, 2, 1), out);
    EXPECT_TRUE(Vec3Near(out, KrzVector4(0, 0, 90), 1e-9));

    KrzVector4 e(1, 2, 3, 1);
    e.SetEulerFromQuaternion(KrzQuaternion());
    EXPECT_TRUE(VecNear(e, KrzVector4(0, 0, 0, 0), 0));

    KrzQuaternion between;
    between.SetFromDirections(KrzVector4(1, 0, 0), KrzVector4(0, 2, 0));
    // Normalised before comparing, so the length that SetFromDirections leaves is not part of this
    // check.
    between.Normalize();
    EXPECT_TRUE(QuatNear(between, KrzQuaternion(0, 0, kHalfSqrt2, kHalfSqrt2), 1e-15));
}

TEST(KrzQuaternion, CompareAndEquality) {
    const KrzQuaternion a(0, 0, 0, 1);
    KrzQuaternion b(-0.0, 0, 0, 1);
    // As with the matrices, tolerance 0 tells -0.0 from 0.0 while the operators allow 1e-6 per
    // component.
    EXPECT_NE(a.Compare(b, 0.0), 0);
    EXPECT_EQ(a.Compare(b, 1e-6), 0);
    EXPECT_TRUE(a == KrzQuaternion(1e-6, 0, 0, 1));
    EXPECT_TRUE(a != KrzQuaternion(0, 0, 0, 1 + 2e-6));
}
