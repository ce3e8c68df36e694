/*
 * Checks how an axis convention, made from a preset or from signed up and front numbers, turns
 * into axes, signs and handedness, and how two conventions give a mapping for points, matrices and
 * translation limits. The mapping is tested twice, through the conversion matrix and through
 * direct vector conversion, and both must agree. Scene conversion passes through one globally
 * installed object, so the last test swaps in a recorder and has to restore the previous object
 * before it ends.
 */
#include <gtest/gtest.h>

#include <limits>

#include "KrzMathTestUtil.h"
#include "foundation/math/KrzAxisConvention.h"

using namespace krzsdk;
using krztest::Vec3Near;

TEST(KrzAxisConvention, PresetsHoldTheirFields) {
    // Axes are numbered 0 to 2 for X, Y and Z, and signs are 1 or -1. The left-handed presets 5
    // and 6 differ from preset 1 in the sign of the coordinate axis and in the handedness flag,
    // nothing else.
    struct Case {
        int preset;
        int upAxis, upSign, frontAxis, frontSign, coordAxis, coordSign;
        bool leftHanded;
    } cases[] = {
        {0, 2, 1, 1, -1, 0, 1, false}, {1, 1, 1, 2, 1, 0, 1, false}, {2, 2, 1, 1, -1, 0, 1, false},
        {3, 1, 1, 2, 1, 0, 1, false},  {4, 1, 1, 2, 1, 0, 1, false}, {5, 1, 1, 2, 1, 0, -1, true},
        {6, 1, 1, 2, 1, 0, -1, true},
    };
    for (const Case& c : cases) {
        const KrzAxisConvention a(c.preset);
        EXPECT_EQ(a.GetUpAxis(), c.upAxis) << c.preset;
        EXPECT_EQ(a.GetUpSign(), c.upSign) << c.preset;
        EXPECT_EQ(a.GetFrontAxis(), c.frontAxis) << c.preset;
        EXPECT_EQ(a.GetFrontSign(), c.frontSign) << c.preset;
        EXPECT_EQ(a.GetCoordAxis(), c.coordAxis) << c.preset;
        EXPECT_EQ(a.GetCoordSign(), c.coordSign) << c.preset;
        EXPECT_EQ(a.IsLeftHanded(), c.leftHanded) << c.preset;
    }
    // Preset 3 is the default, and preset numbers outside the table, such as 9 and -1, fall back
    // to it.
    EXPECT_TRUE(KrzAxisConvention() == KrzAxisConvention(3));
    EXPECT_TRUE(KrzAxisConvention(2, 2, 0) == KrzAxisConvention(KrzAxisPreset::DefaultYUpRightHanded));
    EXPECT_TRUE(KrzAxisConvention(9) == KrzAxisConvention(3));
    EXPECT_TRUE(KrzAxisConvention(-1) == KrzAxisConvention(3));
    EXPECT_TRUE(KrzAxisConvention(0) != KrzAxisConvention(1));
}

TEST(KrzAxisConvention, ArgumentsOutOfRangeGiveTheDefault) {
    const int minimum = std::numeric_limits<int>::min();
    const int maximum = std::numeric_limits<int>::max();
    // Up accepts 1 to 3 and front 1 or 2, each with either sign. The smallest int is included
    // because it has no positive counterpart: negating it to get a magnitude would overflow.
    const int cases[][2] = {{0, 1}, {4, 1}, {-4, 1}, {2, 0}, {2, 3}, {2, -3},
                            {minimum, 1}, {2, minimum}, {maximum, 1}, {2, maximum}};
    for (const auto& c : cases) {
        // The third argument asks for a left-handed system, yet the right-handed default is
        // expected. Bad arguments therefore discard the handedness too.
        EXPECT_TRUE(KrzAxisConvention(c[0], c[1], 1) == KrzAxisConvention()) << c[0] << " " << c[1];
    }
}

TEST(KrzAxisConvention, ConstructionFromVectors) {
    // Front 1 or 2 picks the first or second axis left over once up is taken. With up 3, X and Y
    // remain, so front -2 means negative Y. In a right-handed system the coordinate axis is up
    // cross front: Z cross -Y gives +X. Any nonzero system value, such as 5, means left-handed and
    // flips that sign.
    struct Case {
        int up, front, system;
        int upAxis, upSign, frontAxis, frontSign, coordAxis, coordSign;
    } cases[] = {
        {+2, +2, 0, 1, 1, 2, 1, 0, 1},    {+3, -2, 0, 2, 1, 1, -1, 0, 1},  {+2, +2, 1, 1, 1, 2, 1, 0, -1},
        {+1, +1, 0, 0, 1, 1, 1, 2, 1},    {-2, +1, 0, 1, -1, 0, 1, 2, 1},  {+3, +1, 0, 2, 1, 0, 1, 1, 1},
        {-3, -1, 5, 2, -1, 0, -1, 1, -1},
    };
    for (const Case& c : cases) {
        const KrzAxisConvention a(c.up, c.front, c.system);
        EXPECT_EQ(a.GetUpAxis(), c.upAxis);
        EXPECT_EQ(a.GetUpSign(), c.upSign);
        EXPECT_EQ(a.GetFrontAxis(), c.frontAxis);
        EXPECT_EQ(a.GetFrontSign(), c.frontSign);
        EXPECT_EQ(a.GetCoordAxis(), c.coordAxis) << c.up << " " << c.front;
        EXPECT_EQ(a.GetCoordSign(), c.coordSign) << c.up << " " << c.front << " " << c.system;
        EXPECT_EQ(a.IsLeftHanded(), c.system != 0) << c.up << " " << c.front;
        // The up and front vectors read back as they were given.
        int sign = 0;
        // The vector number is 1-based and comes back as a magnitude, with its sign in the out
        // parameter. The sign starts at 0, a value that no valid result has.
        EXPECT_EQ(a.GetUpVector(sign), c.up < 0 ? -c.up : c.up);
        EXPECT_EQ(sign, c.up < 0 ? -1 : 1);
        EXPECT_EQ(a.GetFrontVector(sign), c.front < 0 ? -c.front : c.front);
        EXPECT_EQ(sign, c.front < 0 ? -1 : 1);
    }
    // Arguments out of range give the default convention.
    for (const auto& bad : {std::pair{0, 1}, std::pair{4, 1}, std::pair{2, 0}, std::pair{2, 3}, std::pair{-7, -2}})
        EXPECT_TRUE(KrzAxisConvention(bad.first, bad.second, 0) == KrzAxisConvention()) << bad.first << bad.second;
}

TEST(KrzAxisConvention, BasisAndConversionMatrices) {
    KrzMatrix basis;
    KrzAxisConvention(0).GetBasisMatrix(basis);
    // The rows are the coordinate, up and front axes in that order. Preset 0 has X, Z and negative
    // Y.
    const double expected[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
    EXPECT_TRUE(krztest::MatNear(basis, krztest::MatrixFromRows(expected), 0));

    // A point is split along the source axes and rebuilt along the target's. From preset 1 to 0,
    // (1, 2, 3) has coordinate 1, up 2 and front 3. Up is now Z and front is -Y, which gives (1,
    // -3, 2).
    struct Case {
        int source, target;
        KrzVector4 point, mapped;
    } cases[] = {
        {1, 0, {1, 2, 3}, {1, -3, 2}},   // Y up to Z up
        {0, 1, {1, -3, 2}, {1, 2, 3}},   // and back
        {1, 5, {1, 2, 3}, {-1, 2, 3}},   // right- to left-handed flips the coordinate axis
        {3, 4, {1, 2, 3}, {1, 2, 3}},    // equal conventions
        {5, 0, {1, 2, 3}, {-1, -3, 2}},
    };
    for (const Case& c : cases) {
        const KrzAxisConvention source(c.source), target(c.target);
        KrzGeneralMatrix conversion;
        target.GetConversionMatrixFrom(source, conversion);
        // Tolerance 0 is possible because the mapping just swaps components and changes signs, so
        // no rounding occurs.
        EXPECT_TRUE(Vec3Near(conversion.TransformPointProjective(c.point), c.mapped, 0))
            << c.source << " -> " << c.target;
        EXPECT_TRUE(Vec3Near(target.ConvertVectorFrom(source, c.point), c.mapped, 0)) << c.source << " -> " << c.target;
        // Row 3 holds the translation, and a change of axes must not move the origin.
        EXPECT_TRUE(Vec3Near(conversion.GetRow(3), KrzVector4(0, 0, 0), 0));
    }

    // Vector mapping and conversion matrix agree for every pair of a few conventions.
    const KrzAxisConvention conventions[] = {KrzAxisConvention(0), KrzAxisConvention(1), KrzAxisConvention(5),
                                             KrzAxisConvention(-1, 2, 0), KrzAxisConvention(3, 1, 1),
                                             KrzAxisConvention(-2, -1, 0)};
    // Three different magnitudes make a swapped axis visible, and the negative value makes a lost
    // sign visible.
    const KrzVector4 p(0.5, -7, 3);
    for (const KrzAxisConvention& s : conventions)
        for (const KrzAxisConvention& t : conventions) {
            KrzGeneralMatrix conversion;
            t.GetConversionMatrixFrom(s, conversion);
            EXPECT_TRUE(Vec3Near(conversion.TransformPointProjective(p), t.ConvertVectorFrom(s, p), 0));
        }
}

TEST(KrzAxisConvention, TranslationLimitsFollowTheAxes) {
    // Y up to Z up maps (x, y, z) to (x, -z, y): the new Y limits are the old Z limits reversed.
    KrzVector4 lower(-1, -2, -3, 0), upper(10, 20, 30, 0);
    bool lowerActive[3] = {true, false, true}, upperActive[3] = {false, true, false};
    // The limits and flags are changed in place. Old Z runs from -3 to 30, so the new Y runs from
    // -30 to 3, and its flags trade places as well: the old lower Z flag, true, becomes the upper
    // Y flag.
    KrzAxisConvention(0).ConvertLimitsFrom(KrzAxisConvention(1), lower, upper, lowerActive, upperActive);
    EXPECT_TRUE(Vec3Near(lower, KrzVector4(-1, -30, -2), 0));
    EXPECT_TRUE(Vec3Near(upper, KrzVector4(10, 3, 20), 0));
    EXPECT_TRUE(lowerActive[0] && !lowerActive[1] && !lowerActive[2]);
    EXPECT_TRUE(!upperActive[0] && upperActive[1] && upperActive[2]);
    // Negating an axis without exchanging its ends would leave the lower limit above the upper
    // one.
    for (int axis = 0; axis < 3; ++axis) EXPECT_LT(lower[axis], upper[axis]);
}

namespace {
// Counts the calls that get through and keeps the last target. It does not touch the scene and
// node pointers, which lets the test pass made-up addresses.
struct RecordingConversion : KrzAxisSceneConversion {
    int scenes = 0, roots = 0, children = 0;
    KrzAxisConvention lastTarget;
    void ApplyToScene(const KrzAxisConvention& target, KrzScene*) override {
        ++scenes;
        lastTarget = target;
    }
    void ApplyToSceneThroughRoot(const KrzAxisConvention& target, KrzScene*, KrzNode*) override {
        ++roots;
        lastTarget = target;
    }
    void ApplyToChildren(const KrzAxisConvention& target, KrzNode*, const KrzAxisConvention&) override {
        ++children;
        lastTarget = target;
    }
};
}  // namespace

TEST(KrzAxisConvention, SceneConversionGoesThroughTheInstalledLayer) {
    auto* scene = reinterpret_cast<KrzScene*>(0x10);
    auto* node = reinterpret_cast<KrzNode*>(0x20);
    const KrzAxisConvention target(0);
    // The set-up installs the scene layer's conversion with the first manager: stood aside here.
    KrzAxisSceneConversion* const installed = KrzGetAxisSceneConversion();
    // Has to happen before the first call below, because the regular conversion could dereference
    // the made-up scene pointer.
    KrzSetAxisSceneConversion(nullptr);

    target.ApplyToScene(scene);  // nothing installed: nothing happens

    RecordingConversion recorder;
    KrzSetAxisSceneConversion(&recorder);
    // A null scene, a null root and an unchanged convention are filtered out before the installed
    // object is called, so the counters stay at 0.
    target.ApplyToScene(nullptr);
    target.ApplyToSceneThroughRoot(scene, nullptr);
    target.ApplyToChildren(node, target);  // unchanged convention
    EXPECT_EQ(recorder.scenes + recorder.roots + recorder.children, 0);

    target.ApplyToScene(scene);
    target.ApplyToSceneThroughRoot(scene, node);
    target.ApplyToChildren(node, KrzAxisConvention(1));
    EXPECT_EQ(recorder.scenes, 1);
    EXPECT_EQ(recorder.roots, 1);
    EXPECT_EQ(recorder.children, 1);
    EXPECT_TRUE(recorder.lastTarget == target);
    // The recorder is a local object, so leaving it installed would keep a dangling pointer after
    // the test returns. The saved conversion goes back last, for tests that run later in the same
    // process.
    KrzSetAxisSceneConversion(nullptr);
    EXPECT_EQ(KrzGetAxisSceneConversion(), nullptr);
    KrzSetAxisSceneConversion(installed);
}
