/*
 * Checks the light settings of a scene: ambient, fog and shadow values that are clamped as they
 * are stored, and an array of shadow planes that grows as planes are added. The first tests go
 * through the plain setters, the growth of the array and assignment between two objects. The last
 * one repeats adding and assigning while allocations fail, and accepts only a complete result or
 * the previous state.
 */
#include "foundation/KrzStatus.h"
#include "scene/scene/KrzSceneLightSettings.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

using namespace krzsdk;

TEST(SceneLightSettings, DefaultsAndClamps)
{
    KrzSceneLightSettings settings;
    EXPECT_EQ(settings.GetAmbientColor(), KrzColor(0.4, 0.4, 0.4, 0.0));
    EXPECT_FALSE(settings.GetFogEnable());
    EXPECT_EQ(settings.GetFogColor(), KrzColor(1.0, 1.0, 1.0, 0.0));
    EXPECT_EQ(settings.GetFogStart(), 0.3);
    EXPECT_EQ(settings.GetFogEnd(), 1000.0);
    EXPECT_EQ(settings.GetFogDensity(), 0.002);
    EXPECT_EQ(settings.GetShadowPlaneCount(), 0);

    // The start is held between zero and the current end. With the end at 1000, 2000 is stored as
    // 1000 and -5 as 0.
    settings.SetFogStart(2000.0);
    EXPECT_EQ(settings.GetFogStart(), 1000.0);
    settings.SetFogStart(-5.0);
    EXPECT_EQ(settings.GetFogStart(), 0.0);
    // The end cannot drop below the start, so the start goes back to 0.3 first; the 0.1 asked for
    // then becomes 0.3.
    settings.SetFogStart(0.3);
    settings.SetFogEnd(0.1);
    EXPECT_EQ(settings.GetFogEnd(), 0.3);
    settings.SetShadowIntensity(500.0);
    EXPECT_EQ(settings.GetShadowIntensity(), 300.0);
    settings.SetShadowIntensity(-1.0);
    EXPECT_EQ(settings.GetShadowIntensity(), 0.0);
    settings.SetAmbientColor(KrzColor(0.1, 0.2, 0.3, 2.0));
    EXPECT_EQ(settings.GetAmbientColor()[3], 1.0);

    settings.SetFogEnable(true);
    settings.SetFogMode(7);
    settings.RestoreDefaults();
    EXPECT_FALSE(settings.GetFogEnable());
    EXPECT_EQ(settings.GetFogMode(), 0);
    EXPECT_EQ(settings.GetFogEnd(), 1000.0);
}

TEST(SceneLightSettings, PlanesGrowByDoublingAndKeepTheirOrder)
{
    KrzSceneLightSettings settings;
    // Capacity after each add: the third plane doubles 2 to 4, the fourth still fits, the fifth
    // doubles 4 to 8.
    const int capacities[] = {1, 2, 4, 4, 8};
    for (int i = 0; i < 5; ++i) {
        KrzShadowPlane plane;
        plane.mOrigin = KrzVector4(i, 0.0, 0.0, 0.0);
        EXPECT_EQ(settings.AddShadowPlane(plane), i);
        EXPECT_EQ(settings.GetShadowPlaneCapacity(), capacities[i]);
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(settings.GetShadowPlane(i)->mOrigin.x, i);
    EXPECT_TRUE(settings.GetShadowPlane(0)->mEnable);
    EXPECT_EQ(settings.GetShadowPlane(0)->mNormal.y, 1.0);
    KrzStatus status;
    EXPECT_EQ(settings.GetShadowPlane(5, &status), nullptr);
    EXPECT_EQ(status.code, KrzStatusCode::IndexOutOfRange);
    EXPECT_EQ(settings.GetShadowPlane(-1, &status), nullptr);
    settings.GetShadowPlane(2)->mEnable = false;
    EXPECT_FALSE(settings.GetShadowPlane(2)->mEnable);
}

TEST(SceneLightSettings, AssignmentCopiesStoredValuesAndPlanes)
{
    KrzSceneLightSettings source;
    KrzSceneLightSettings target;
    for (int i = 0; i < 3; ++i) target.AddShadowPlane(KrzShadowPlane());
    target = source;
    EXPECT_EQ(target.GetShadowPlaneCount(), 0);

    source.SetFogEnd(50.0);
    source.SetFogStart(20.0);
    source.SetUseShadow(true);
    KrzShadowPlane plane;
    plane.mOrigin = KrzVector4(4.0, 5.0, 6.0, 0.0);
    source.AddShadowPlane(plane);
    source.AddShadowPlane(plane);
    source.AddShadowPlane(plane);
    target = source;
    EXPECT_EQ(target.GetFogStart(), 20.0);
    EXPECT_EQ(target.GetFogEnd(), 50.0);
    EXPECT_TRUE(target.GetUseShadow());
    ASSERT_EQ(target.GetShadowPlaneCount(), 3);
    // A copy is sized to the planes it receives: 3 here, while three adds give the source a
    // capacity of 4.
    EXPECT_EQ(target.GetShadowPlaneCapacity(), 3);
    EXPECT_EQ(target.GetShadowPlane(2)->mOrigin.z, 6.0);

    // Self-assignment must not release the planes before they are copied.
    KrzSceneLightSettings& self = target;
    target = self;
    EXPECT_EQ(target.GetShadowPlaneCount(), 3);
}

TEST(SceneLightSettings, AFailedGrowthLeavesThePlanesUnchanged)
{
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([](int) {
        KrzSceneLightSettings settings;
        KrzSceneLightSettings other;
        for (int i = 0; i < 3; ++i) {
            const int before = settings.GetShadowPlaneCount();
            const int index = settings.AddShadowPlane(KrzShadowPlane());
            // A negative index reports a failed add, which must leave the count as it was.
            EXPECT_EQ(settings.GetShadowPlaneCount(), index < 0 ? before : before + 1);
        }
        const int kept = other.GetShadowPlaneCount();
        other = settings;
        // Assignment takes over all planes or keeps the old count; a count in between would be a
        // partial copy.
        EXPECT_TRUE(other.GetShadowPlaneCount() == settings.GetShadowPlaneCount() ||
                    other.GetShadowPlaneCount() == kept);
    });
    EXPECT_TRUE(result.completed);
}
