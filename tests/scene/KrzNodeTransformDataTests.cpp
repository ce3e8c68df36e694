/*
 * Checks the transform arithmetic behind nodes without creating a manager or a scene. It covers
 * clamping to limits, rotation wrapped in pre- and post-rotation, pivot offsets, and the way a
 * parent's scaling reaches a child. Most operations are checked against hand-worked numbers, and
 * conversions that have an inverse are also run backwards to recover the input. Setters keep flag
 * bits in step with the values, and the tests read those bits directly.
 */
#include "scene/animation/KrzNodeTransformData.h"

#include "KrzSceneTestSupport.h"

#include <cmath>
#include <limits>

using namespace krzsdk;
using krztest::ExpectXYZ;

// Only the x axis has limits switched on, so y and z must come through as -5 whatever the bounds
// are. In the second case 7 lies below the minimum 10 and above the maximum 5, and the answer is
// 5.
TEST(KrzRangeLimits, ApplyTable)
{
    struct Case {
        bool minX, maxX, active;
        double min, max, component, expected;
    } cases[] = {
        {true, false, false, 0.0, 0.0, -5.0, 0.0},   // below the minimum
        {true, true, false, 10.0, 5.0, 7.0, 5.0},    // minimum above maximum: the maximum wins
        {false, false, true, 0.0, 1.0, 7.0, 7.0},    // active bit alone clamps nothing
        {false, true, false, 0.0, 1.0, 3.0, 1.0},    // above the maximum
        {true, true, false, -1.0, 1.0, 0.5, 0.5},    // inside
    };
    for (const Case& c : cases) {
        KrzRangeLimits limits;
        limits.SetActive(c.active);
        limits.SetMinActive(c.minX, false, false);
        limits.SetMaxActive(c.maxX, false, false);
        limits.SetMin(c.min, 0.0, 0.0);
        limits.SetMax(c.max, 0.0, 0.0);
        const KrzVector4 result = limits.Apply(KrzVector4(c.component, -5.0, -5.0, 1.0));
        EXPECT_DOUBLE_EQ(result.x, c.expected);
        EXPECT_DOUBLE_EQ(result.y, -5.0);  // no bit on the other axes
        EXPECT_DOUBLE_EQ(result.z, -5.0);
    }
    KrzRangeLimits nan;
    nan.SetMinActive(true, true, true);
    // A NaN comes out as NaN even with a minimum active; it is not replaced by the bound.
    EXPECT_TRUE(std::isnan(nan.Apply(KrzVector4(std::nan(""), 0.0, 0.0, 0.0)).x));
}

TEST(KrzRangeLimits, BitsAndFlags)
{
    KrzRangeLimits limits;
    EXPECT_EQ(limits.GetFlags(), 0);
    EXPECT_FALSE(limits.GetAnyAxisActive());
    limits.SetMaxActive(false, false, true);
    // The z maximum alone sets 0x40, and that is enough for GetAnyAxisActive even though SetActive
    // has not been called.
    EXPECT_EQ(limits.GetFlags(), 0x40);
    EXPECT_TRUE(limits.GetAnyAxisActive());
    limits.SetActive(true);
    limits.SetMinYActive(true);
    // The sum of three bits: 0x40 for the z maximum, 0x04 for the y minimum and 0x01 for the
    // active switch.
    EXPECT_EQ(limits.GetFlags(), 0x45);
    bool x, y, z;
    limits.GetMinActive(x, y, z);
    EXPECT_TRUE(!x && y && !z);
}

// All rotations are about z, so the angles simply add up and the expected values can be worked out
// by hand. The post-rotation enters inverted.
TEST(KrzRotationSpace, PreAndPostRotationSurroundTheOrderedRotation)
{
    KrzRotationSpace space;
    KrzMatrix m;
    space.RotationToMatrix(m, KrzVector4(0.0, 0.0, 30.0, 0.0));
    ExpectXYZ(m.GetRotationPartEuler(), 0.0, 0.0, 30.0);
    EXPECT_EQ(space.GetFlags(), 0);

    space.SetPreRotation(KrzVector4(0.0, 0.0, 90.0, 0.0));
    space.SetPostRotation(KrzVector4(0.0, 0.0, 20.0, 0.0));
    // Bit 1 stands for a pre-rotation and bit 2 for a post-rotation. Setting the pre-rotation back
    // to zero clears its bit and leaves 2.
    EXPECT_EQ(space.GetFlags(), 3);
    space.RotationToMatrix(m, KrzVector4(0.0, 0.0, 30.0, 0.0));
    ExpectXYZ(m.GetRotationPartEuler(), 0.0, 0.0, 100.0);  // 90 + 30 - 20 about one axis
    KrzVector4 back(0.0, 0.0, 0.0, 0.0);
    // Undoes both outer rotations: 100 - 90 + 20 gives the 30 that was put in.
    space.MatrixToRotation(back, m);
    ExpectXYZ(back, 0.0, 0.0, 30.0);
    space.SetPreRotation(KrzVector4(0.0, 0.0, 0.0, 0.0));
    EXPECT_EQ(space.GetFlags(), 2);
}

TEST(KrzNodeTransformData, RotationPivotTurnsTheOffset)
{
    KrzNodeTransformData data;
    data.SetRotationPivot(KrzVector4(1.0, 0.0, 0.0, 0.0));
    EXPECT_TRUE(data.HasRotationPivot());
    KrzMatrix rotation;
    rotation.SetRotationPart(KrzVector4(0.0, 0.0, 90.0, 0.0));
    KrzVector4 offset;
    data.GetPivotOffset(offset, rotation, KrzMatrix());
    // The offset is the pivot minus the turned pivot: 90 degrees about z takes (1, 0, 0) to (0, 1,
    // 0), which leaves (1, -1, 0).
    ExpectXYZ(offset, 1.0, -1.0, 0.0);
    KrzVector4 position;
    data.AddPivotOffset(position, KrzVector4(5.0, 0.0, 0.0, 0.0), rotation, KrzMatrix());
    ExpectXYZ(position, 6.0, -1.0, 0.0);
    KrzVector4 translation;
    // Must be given the same rotation and scaling as AddPivotOffset, since the offset is computed
    // from them and then subtracted.
    data.RemovePivotOffset(translation, position, rotation, KrzMatrix());
    ExpectXYZ(translation, 5.0, 0.0, 0.0);
}

// Moving the inner translations out to the left gives position = t + Roff + Rp + R(Soff + Sp - Rp
// - S Sp). The values are uneven on purpose of coverage: no term is zero as a whole, so a missing
// one changes the result.
TEST(KrzNodeTransformData, PivotOffsetMatchesTheComposedLocalTransform)
{
    // T(t + Roff + Rp) R T(Soff + Sp - Rp) S T(-Sp) against the offset form, for one point.
    KrzNodeTransformData data;
    const KrzVector4 roff(1.0, 2.0, 3.0, 0.0), rp(0.5, -1.0, 2.0, 0.0), soff(-2.0, 0.0, 1.0, 0.0), sp(1.0, 1.0, -1.0, 0.0);
    data.SetRotationOffset(roff);
    data.SetRotationPivot(rp);
    data.SetScalingOffset(soff);
    data.SetScalingPivot(sp);
    // Each of the four pivot vectors has its own bit, and all four are non-zero here.
    EXPECT_EQ(data.GetPivotFlags(), 0xF);
    KrzMatrix r;
    r.SetRotationPart(KrzVector4(10.0, 20.0, 30.0, 0.0));
    KrzMatrix s;
    s.SetScaling(KrzVector4(2.0, 3.0, 0.5, 0.0));
    auto T = [](const KrzVector4& v) {
        KrzMatrix m;
        m.SetTranslationOnly(v);
        return m;
    };
    const KrzVector4 t(4.0, 5.0, 6.0, 0.0);
    const KrzMatrix composed = T(t + roff + rp) * r * T(soff + sp - rp) * s * T(KrzVector4(0.0, 0.0, 0.0, 0.0) - sp);
    KrzVector4 position;
    data.AddPivotOffset(position, t, r, s);
    const KrzMatrix offsetForm = T(position) * r * s;
    // Compare returns 0 when the matrices agree within the tolerance, which absorbs rounding from
    // the different order of multiplication.
    EXPECT_EQ(composed.Compare(offsetForm, 1e-9), 0);
    // A NaN component counts as non-zero; zero clears the bit.
    data.SetScalingPivot(KrzVector4(0.0, std::nan(""), 0.0, 0.0));
    EXPECT_TRUE(data.HasScalingPivot());
    data.SetScalingPivot(KrzVector4(0.0, 0.0, 0.0, 0.0));
    EXPECT_FALSE(data.HasScalingPivot());
}

TEST(KrzNodeTransformData, ScaleShearAndCompositionByInheritType)
{
    KrzMatrix parent;
    parent.SetScaling(KrzVector4(2.0, 1.0, 1.0, 0.0));
    parent.SetTranslationOnly(KrzVector4(9.0, 9.0, 9.0, 1.0));  // ignored
    KrzMatrix localScaling;
    localScaling.SetScaling(KrzVector4(1.0, 3.0, 1.0, 0.0));
    KrzMatrix localRotation;
    localRotation.SetRotationPart(KrzVector4(0.0, 0.0, 90.0, 0.0));
    const KrzVector4 parentLocalScaling(2.0, 1.0, 1.0, 0.0);

    // The parent scales x by 2 and the child scales y by 3. Type 0 keeps them apart as 2 and 3. In
    // type 1 the child's 90 degree turn brings the parent's x scaling onto y, giving 2 * 3 = 6.
    // Type 2 divides the parent's 2 by its own local 2, leaving only the child's 3.
    struct Case {
        int type;
        KrzVector4 row0, row1;
    } cases[] = {
        {0, {2.0, 0.0, 0.0, 0.0}, {0.0, 3.0, 0.0, 0.0}},
        {1, {1.0, 0.0, 0.0, 0.0}, {0.0, 6.0, 0.0, 0.0}},  // the parent scaling turned into the child's axes
        {2, {1.0, 0.0, 0.0, 0.0}, {0.0, 3.0, 0.0, 0.0}},  // the parent's own scaling removed
        {7, {1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        KrzNodeTransformData data;
        data.SetInheritType(c.type);
        KrzMatrix ss;
        data.ComputeScaleShear(ss, parent, localScaling, localRotation, parentLocalScaling);
        ExpectXYZ(ss.GetRow(0), c.row0.x, c.row0.y, c.row0.z);
        ExpectXYZ(ss.GetRow(1), c.row1.x, c.row1.y, c.row1.z);
        ExpectXYZ(ss.GetTranslation(), 0.0, 0.0, 0.0);

        KrzMatrix global;
        // A marker value: for type 7 ComposeGlobal must leave the matrix alone, and -1 can't be
        // confused with the translation 1, 2, 3 written for the other types.
        global.SetTranslationOnly(KrzVector4(-1.0, -1.0, -1.0, 1.0));
        data.ComposeGlobal(global, KrzVector4(1.0, 2.0, 3.0, 0.0), localRotation, ss);
        if (c.type == 7) ExpectXYZ(global.GetTranslation(), -1.0, -1.0, -1.0);  // untouched
        else ExpectXYZ(global.GetTranslation(), 1.0, 2.0, 3.0);
    }
}

TEST(KrzNodeTransformData, RotationMatrixUsesTheSpaceOnlyWhenLimitsAsk)
{
    KrzNodeTransformData data;
    data.SetPreRotation(KrzVector4(0.0, 0.0, 90.0, 0.0));
    data.SetRotationOrder(6);
    // Order 6 is not kept as given; it reads back as 0.
    EXPECT_EQ(data.GetRotationOrder(), 0);
    const KrzVector4 angles(0.0, 0.0, 10.0, 0.0);
    // The pre-rotation of 90 is applied only if the limits are active and either the limit-only
    // switch is off or the caller asks for it. The result is then 90 + 10 = 100, otherwise the
    // plain 10.
    struct Case {
        bool active, limitsOnly, request;
        double z;
    } cases[] = {{false, false, false, 10.0}, {true, false, false, 100.0}, {true, true, false, 10.0},
                 {true, true, true, 100.0}};
    for (const Case& c : cases) {
        data.GetRotationLimits().SetActive(c.active);
        data.SetUseRotationSpaceForLimitOnly(c.limitsOnly);
        KrzMatrix m;
        data.GetRotationMatrix(m, angles, c.request);
        ExpectXYZ(m.GetRotationPartEuler(), 0.0, 0.0, c.z);
        KrzVector4 back(0.0, 0.0, 0.0, 0.0);
        // The request flag must match the one used to build the matrix. With a mismatch in the
        // limit-only cases, the 90 degrees would be left in or taken out once too often.
        data.GetRotationVector(back, m, c.request);
        ExpectXYZ(back, 0.0, 0.0, 10.0);
    }
}
