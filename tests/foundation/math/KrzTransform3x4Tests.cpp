/*
 * Checks a 3x4 affine transform against points worked out by hand and against a second route to
 * the same result, such as a general rotation beside a single-axis one, or two inversion methods
 * side by side. The helpers build small transforms from a default-constructed one, which is the
 * identity, and PointNear does the comparing. Translate, Rotate and Scale calls act in the
 * transform's own frame, so the last such call is the first to act on a point. Calls that write
 * onto their own input get separate checks, because the order of reads and writes matters there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/math/KrzTransform3x4.h"

using namespace krzsdk;

namespace {

const double kPi = 3.141592653589793;

::testing::AssertionResult PointNear(const KrzPoint3D& a, const KrzPoint3D& b, double tolerance = 1e-12) {
    // A NaN coordinate fails these comparisons and so counts as a mismatch. A tolerance of 0
    // demands equal coordinates.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

KrzTransform3x4 Translation(const KrzPoint3D& v) {
    KrzTransform3x4 t;
    t.Translate(v);
    return t;
}

KrzTransform3x4 RotationZ(double angle) {
    KrzTransform3x4 t;
    t.RotateZ(angle);
    return t;
}

// Two rotations, unequal scales and an offset leave no symmetry that could hide swapped rows,
// columns or factors. The translation comes first, so the later local changes leave the origin at
// (1, -2, 3).
KrzTransform3x4 SomeTransform() {
    KrzTransform3x4 t;
    t.Translate(1, -2, 3);
    t.RotateX(0.3);
    t.RotateY(-1.1);
    t.Scale(2, 0.5, 3);
    return t;
}

}  // namespace

TEST(KrzTransform3x4, CompositionAppliesTheFirstArgumentFirst) {
    KrzTransform3x4 composed;
    // (1, 0, 0) turns to (0, 1, 0) and then shifts to (1, 1, 0). With the arguments swapped below,
    // it shifts to (2, 0, 0) first and then turns to (0, 2, 0).
    composed.Compose(RotationZ(kPi / 2), Translation({1, 0, 0}));
    EXPECT_TRUE(PointNear(composed.TransformPoint({1, 0, 0}), {1, 1, 0}));
    composed.Compose(Translation({1, 0, 0}), RotationZ(kPi / 2));
    EXPECT_TRUE(PointNear(composed.TransformPoint({1, 0, 0}), {0, 2, 0}));

    // Pre and post multiplication, also with the transform itself as the argument.
    const KrzTransform3x4 a = SomeTransform(), b = RotationZ(0.7);
    KrzTransform3x4 pre = a, post = a, expectedPre, expectedPost;
    // PreMultiply(b) makes b act after the existing transform and PostMultiply(b) makes it act
    // before, hence the swapped arguments in the two Compose calls.
    pre.PreMultiply(b);
    expectedPre.Compose(a, b);
    post.PostMultiply(b);
    expectedPost.Compose(b, a);
    EXPECT_TRUE(pre.EqualsWithin(expectedPre, 1e-15));
    EXPECT_TRUE(post.EqualsWithin(expectedPost, 1e-15));
    const KrzPoint3D p(0.3, 0.2, -0.9);
    EXPECT_TRUE(PointNear(post.TransformPoint(p), a.TransformPoint(b.TransformPoint(p))));

    KrzTransform3x4 squared = a, expectedSquare;
    expectedSquare.Compose(a, a);
    // The argument is the object being written, so entries overwritten too early would spoil the
    // remaining sums. The Compose call below goes further: both inputs are also the destination.
    squared.PostMultiply(squared);
    EXPECT_TRUE(squared.EqualsWithin(expectedSquare, 1e-12));
    squared = a;
    squared.Compose(squared, squared);
    EXPECT_TRUE(squared.EqualsWithin(expectedSquare, 1e-12));
}

// Writing a result onto its own input must still give the transformed value.
TEST(KrzTransform3x4, OutputMayBeTheInput) {
    const KrzTransform3x4 t = SomeTransform();
    const KrzPoint3D p(1, 2, 3);
    KrzPoint3D inPlace = p;
    // If x were stored before y and z are computed, those two would be built from the new x.
    t.TransformPoint(inPlace, inPlace);
    EXPECT_TRUE(PointNear(inPlace, t.TransformPoint(p)));
    inPlace = p;
    t.TransformVector(inPlace, inPlace);
    EXPECT_TRUE(PointNear(inPlace, t.TransformVector(p)));

    KrzPoint4D h(1, 2, 3, 0.5);
    t.TransformHomogeneous(h, h);
    // The weight scales only the translation: with w = 0.5 half of the origin is added to the
    // rotated and scaled vector, and w itself passes through.
    EXPECT_TRUE(PointNear({h.x, h.y, h.z}, t.TransformVector(p) + t.GetOrigin() * 0.5));
    EXPECT_EQ(h.w, 0.5);

    const KrzLine3D line({1, 0, 0}, KrzUnitVector3D(0, 1, 1));
    KrzLine3D lineInPlace = line, lineOut;
    t.TransformLine(line, lineOut);
    t.TransformLine(lineInPlace, lineInPlace);
    EXPECT_TRUE(lineInPlace == lineOut);
    // The unequal scales in SomeTransform change the length of a direction, so it has to be
    // normalized again after the transform.
    EXPECT_NEAR(lineOut.direction.Vector().Length(), 1.0, 1e-15);

    KrzSegment3D segment({0, 0, 0}, {1, 1, 1});
    // The expected end is taken first because the next call overwrites the segment.
    const KrzPoint3D end = t.TransformPoint(segment.End());
    t.TransformSegment(segment, segment);
    EXPECT_TRUE(PointNear(segment.End(), end));

    KrzBox3D box({0, 0, 0}, {1, 1, 1}), boxOut;
    t.TransformBox(box, boxOut);
    t.TransformBox(box, box);
    EXPECT_TRUE(box == boxOut);
}

TEST(KrzTransform3x4, LocalRotationsAreRightHanded) {
    // A quarter turn about `axis` must carry `from` to `to`. Two vectors per axis fix the turning
    // sense: x carries y to z, y carries z to x, and z carries x to y.
    struct Case {
        int axis;
        KrzPoint3D from, to;
    } cases[] = {
        {0, {0, 1, 0}, {0, 0, 1}}, {0, {0, 0, 1}, {0, -1, 0}}, {1, {0, 0, 1}, {1, 0, 0}},
        {1, {1, 0, 0}, {0, 0, -1}}, {2, {1, 0, 0}, {0, 1, 0}},  {2, {0, 1, 0}, {-1, 0, 0}},
    };
    const KrzUnitVector3D axes[3] = {KrzUnitVector3D::XAxis(), KrzUnitVector3D::YAxis(), KrzUnitVector3D::ZAxis()};
    for (const Case& c : cases) {
        KrzTransform3x4 t;
        if (c.axis == 0) t.RotateX(kPi / 2);
        if (c.axis == 1) t.RotateY(kPi / 2);
        if (c.axis == 2) t.RotateZ(kPi / 2);
        EXPECT_TRUE(PointNear(t.TransformVector(c.from), c.to, 1e-15)) << "axis " << c.axis;
        KrzTransform3x4 general;
        // The general axis formula has to agree with the dedicated single-axis methods, entry by
        // entry.
        general.RotateAboutAxis(kPi / 2, axes[c.axis]);
        EXPECT_TRUE(general.EqualsWithin(t, 1e-15)) << "axis " << c.axis;
    }

    // Changes compose in the local frame: translating after a rotation moves along the rotated axes.
    KrzTransform3x4 t = RotationZ(kPi / 2);
    t.Translate(1, 0, 0);
    EXPECT_TRUE(PointNear(t.GetOrigin(), {0, 1, 0}, 1e-15));
    // The scale acts before the earlier rotation and shift: (1, 0, 0) becomes (2, 0, 0), turns to
    // (0, 2, 0) and moves by the origin (0, 1, 0) to (0, 3, 0).
    t.ScaleUniform(2);
    EXPECT_TRUE(PointNear(t.TransformPoint({1, 0, 0}), {0, 3, 0}, 1e-15));

    KrzTransform3x4 aboutLine;
    aboutLine.RotateAboutLine(kPi / 2, KrzLine3D({1, 1, 0}, KrzUnitVector3D::ZAxis()));
    // (1, 1, 5) lies on the line and stays put. (2, 1, 0) is offset from it by (1, 0, 0), which
    // turns to (0, 1, 0) and gives (1, 2, 0).
    EXPECT_TRUE(PointNear(aboutLine.TransformPoint({1, 1, 5}), {1, 1, 5}));
    EXPECT_TRUE(PointNear(aboutLine.TransformPoint({2, 1, 0}), {1, 2, 0}));
}

TEST(KrzTransform3x4, RotateBetweenAndReflect) {
    const KrzUnitVector3D x = KrzUnitVector3D::XAxis();
    KrzTransform3x4 opposite;
    // Opposite directions have a zero cross product, which gives no rotation axis. The half turn
    // is expected about x.Perpendicular(), so that vector must come out unchanged.
    opposite.RotateBetween(x, -x);
    EXPECT_TRUE(PointNear(opposite.TransformVector({1, 0, 0}), {-1, 0, 0}));
    EXPECT_TRUE(PointNear(opposite.TransformVector(x.Perpendicular()), x.Perpendicular()));
    KrzTransform3x4 same;
    same.RotateBetween(x, x);
    EXPECT_TRUE(same == KrzTransform3x4());
    KrzTransform3x4 general;
    const KrzUnitVector3D to(1, 2, -3);
    general.RotateBetween(KrzUnitVector3D(0, 1, 1), to);
    EXPECT_TRUE(PointNear(general.TransformVector(KrzUnitVector3D(0, 1, 1)), to));

    KrzTransform3x4 mirror;
    mirror.Reflect(KrzPlane3D({1, 0, 0}, KrzUnitVector3D::XAxis()));
    // The mirror plane is x = 1. A point at x = 3 is 2 in front of it and lands 2 behind it, at x
    // = -1.
    EXPECT_TRUE(PointNear(mirror.TransformPoint({3, 5, 7}), {-1, 5, 7}));
    // A reflection reverses handedness, which shows as a negative determinant.
    EXPECT_LT(mirror.Determinant(), 0);
}

TEST(KrzTransform3x4, InversesAndNormalMatrices) {
    KrzTransform3x4 zero;
    zero.SetZero();
    KrzTransform3x4 copy = zero;
    // A refused inversion returns false and must leave the matrix as it was.
    EXPECT_FALSE(copy.InvertElimination());
    EXPECT_TRUE(copy == zero);
    KrzTransform3x4 tiny;
    // The determinant is 1e-13, not zero, yet it is small enough to count as not invertible.
    tiny.Scale(1e-13, 1, 1);
    copy = tiny;
    EXPECT_FALSE(copy.InvertCofactors());
    EXPECT_TRUE(copy == tiny);
    EXPECT_FALSE(tiny.IsInvertible());
    EXPECT_TRUE(zero.Inverse() == zero);

    // The fixed seed makes a build repeat the same matrices on each run, so a failure can be
    // reproduced.
    std::mt19937 random(99);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (int i = 0; i < 20; ++i) {
        KrzTransform3x4 t;
        t.SetColumns({value(random), value(random), value(random)}, {value(random), value(random), value(random)},
                     {value(random), value(random), value(random)}, {value(random), value(random), value(random)});
        if (!t.IsInvertible()) continue;
        KrzTransform3x4 byElimination = t, byCofactors = t, product;
        ASSERT_TRUE(byElimination.InvertElimination());
        ASSERT_TRUE(byCofactors.InvertCofactors());
        // Matrices close to singular magnify rounding, so the tolerance is much wider than in the
        // other tests.
        EXPECT_TRUE(byElimination.EqualsWithin(byCofactors, 1e-9));
        product.Compose(byElimination, t);
        EXPECT_TRUE(product.EqualsWithin(KrzTransform3x4(), 1e-9));
    }

    // Under a non-uniform scaling a plane's normal stays perpendicular to the transformed plane.
    KrzTransform3x4 stretch;
    // Seen from a point, the rotation acts first and the stretch along y second, so the plane is
    // tilted before it is stretched.
    stretch.Scale(1, 4, 1);
    stretch.RotateZ(0.5);
    const KrzPlane3D plane = KrzPlane3D::FromOriginAndVectors({0, 0, 0}, {1, 1, 0}, {0, 0, 1});
    KrzPlane3D moved;
    stretch.TransformPlane(plane, moved);
    EXPECT_NEAR(moved.normal.Dot(stretch.TransformVector({1, 1, 0})), 0.0, 1e-12);
    EXPECT_NEAR(moved.normal.Vector().Length(), 1.0, 1e-15);
    // Starting from false means a call that does not set the flag is caught by the check.
    bool ok = false;
    const KrzTransform3x4 normal = stretch.NormalMatrix(ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(PointNear(normal.GetOrigin(), {0, 0, 0}, 0));

    KrzTransform3x4 mirror;
    mirror.Scale(-1, 1, 1);
    const KrzTransform3x4 oriented = mirror.OrientedNormalMatrix(ok);
    EXPECT_TRUE(ok);
    // The inverse transpose of this mirror is the mirror itself, (-1, 1, 1). Its determinant is
    // negative, so the oriented form flips the sign and gives (1, -1, -1).
    EXPECT_TRUE(PointNear(oriented.TransformVector({1, 1, 1}), {1, -1, -1}));
    mirror.NormalMatrix(ok);
    zero.NormalMatrix(ok);
    EXPECT_FALSE(ok);

    KrzPlaneFrame3D frame({0, 0, 0}, KrzUnitVector3D::ZAxis(), {1, 0, 0}, {0, 1, 0}), frameOut;
    KrzTransform3x4 shear;
    // The first column is the origin and the others are the images of x, y and z. The frame's v
    // goes to (1, 1, 0), which is no longer at right angles to u, so the frame has to be made
    // orthogonal again.
    shear.SetColumns({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1});
    shear.TransformPlaneFrame(frame, frameOut);
    EXPECT_NEAR(frameOut.u.Dot(frameOut.v), 0.0, 1e-12);
    EXPECT_TRUE(PointNear(frameOut.normal.Vector(), {0, 0, 1}));
}

TEST(KrzTransform3x4, BoxesAndSpecialMatrices) {
    KrzBox3D box({0, 0, 0}, {1, 1, 1}), out;
    RotationZ(kPi / 4).TransformBox(box, out);
    const double h = std::sqrt(0.5);
    // Turned by 45 degrees, the unit square has corners (0, 0), (h, h), (0, 2h) and (-h, h), which
    // gives the bounds checked here.
    EXPECT_TRUE(PointNear(out.low, {-h, 0, 0}));
    EXPECT_TRUE(PointNear(out.high, {h, 2 * h, 1}));
    // `out` still holds the previous box, so the empty result has to be written over it.
    RotationZ(kPi / 4).TransformBox(KrzBox3D(), out);
    EXPECT_TRUE(out.IsEmpty());

    KrzTransform3x4 outer;
    outer.OuterProduct({1, 2, 3}, {0, 1, 0});
    // The product scales the second vector by the dot product of the first with the input: 1 + 2 +
    // 3 = 6 along y.
    EXPECT_TRUE(PointNear(outer.TransformVector({1, 1, 1}), {0, 6, 0}, 0));
    KrzTransform3x4 cross;
    cross.CrossProductMatrix({0, 0, 1});
    // The input vector is the left operand of the cross product; swapping the operands would flip
    // the sign.
    EXPECT_TRUE(PointNear(cross.TransformVector({1, 0, 0}), KrzPoint3D(1, 0, 0).Cross({0, 0, 1}), 0));
    EXPECT_TRUE(PointNear(cross.TransformVector({0, 1, 0}), KrzPoint3D(0, 1, 0).Cross({0, 0, 1}), 0));

    KrzTransform3x4 t = SomeTransform();
    const KrzPoint3D x = t.TransformVector({1, 0, 0});
    t.Transpose3x3();
    // Column 0 held the image of the x axis, so its y entry moves from row 1, column 0 to row 0,
    // column 1. The translation is cleared as well.
    EXPECT_EQ(t.Get(0, 1), x.y);
    EXPECT_TRUE(PointNear(t.GetOrigin(), {0, 0, 0}, 0));

    // Three axis columns followed by the origin: (1, 1, 1) maps to (1 + 4, 2 + 5, 3 + 6).
    const float floats[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6};
    KrzTransform3x4 fromFloat;
    fromFloat.FromFloat(floats);
    EXPECT_TRUE(PointNear(fromFloat.TransformPoint({1, 1, 1}), {5, 7, 9}, 0));
    EXPECT_DOUBLE_EQ(fromFloat.Determinant(), 6.0);
    // Each inner array is a column. The nines sit in the bottom row, which a 3x4 transform does
    // not keep, so they must not affect the result.
    const double columns[4][4] = {{1, 0, 0, 9}, {0, 2, 0, 9}, {0, 0, 3, 9}, {4, 5, 6, 1}};
    KrzTransform3x4 fromMatrix;
    fromMatrix.FromMatrix4(columns);
    EXPECT_TRUE(fromMatrix == fromFloat);
    // A default transform is the identity, so the all-zero matrix has to be built with SetZero.
    EXPECT_TRUE((fromMatrix - fromFloat) * 3.0 == [] {
        KrzTransform3x4 z;
        z.SetZero();
        return z;
    }());
    KrzTransform3x4 diagonal;
    diagonal.SetDiagonal(2);
    EXPECT_DOUBLE_EQ(diagonal.Determinant(), 8.0);
}
