// A manager for one test, destroyed with it, and small vector checks.
#pragma once

#include "foundation/math/KrzVector.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"

#include <gtest/gtest.h>

namespace krztest {

// Gives each test a manager of its own and offers checks that compare vectors, objects and camera
// settings. A derived fixture runs this SetUp first and then creates its objects in the manager,
// which TearDown destroys after the test body. The object checks walk two property lists in step,
// so they depend on order as well as on content. ExpectFreshCameras builds on ExpectSameValues for
// the camera nodes. A failed ASSERT in a helper ends that helper alone, and the calling test goes
// on.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override { manager = krzsdk::KrzManager::Create(); }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the pointer may still
        // be null here.
        if (manager) manager->Destroy();
    }
    krzsdk::KrzManager* manager = nullptr;
};

// The tolerance is absolute and applies to each component; w is not compared.
inline void ExpectXYZ(const krzsdk::KrzVector4& actual, double x, double y, double z, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

// Two objects of one class hold the same properties in the same order, with the same values
// wherever a value compares (compounds and references hold none).
inline void ExpectSameValues(const krzsdk::KrzObject& actual, const krzsdk::KrzObject& expected)
{
    using krzsdk::KrzProperty;
    using krzsdk::KrzTypeCode;
    KrzProperty mine = actual.GetFirstProperty();
    KrzProperty theirs = expected.GetFirstProperty();
    // Stops at the end of the shorter list; the check after the loop catches the leftover. With
    // five properties against four, mine is still valid and theirs is not.
    for (; mine.IsValid() && theirs.IsValid(); mine = actual.GetNextProperty(mine), theirs = expected.GetNextProperty(theirs)) {
        // Fatal, because once the names differ the lists are out of step and later comparisons
        // would pair unrelated properties.
        ASSERT_STREQ(mine.GetNameText(), theirs.GetNameText());
        const KrzTypeCode type = mine.GetType();
        if (type == KrzTypeCode::None || type == KrzTypeCode::Reference) continue;
        EXPECT_TRUE(mine.CompareValue(theirs)) << mine.GetNameText();
    }
    EXPECT_EQ(mine.IsValid(), theirs.IsValid());
}

// Every property of each producer camera as a fresh scene's camera has it: value and
// own-or-inherited state; the last up direction too; and its node's values.
inline void ExpectFreshCameras(const krzsdk::KrzSceneCameraSettings& settings, const krzsdk::KrzSceneCameraSettings& fresh)
{
    using namespace krzsdk;
    using Getter = KrzCamera* (KrzSceneCameraSettings::*)() const noexcept;
    for (const Getter get : {&KrzSceneCameraSettings::GetCameraProducerPerspective, &KrzSceneCameraSettings::GetCameraProducerFront,
                             &KrzSceneCameraSettings::GetCameraProducerBack, &KrzSceneCameraSettings::GetCameraProducerLeft,
                             &KrzSceneCameraSettings::GetCameraProducerRight, &KrzSceneCameraSettings::GetCameraProducerTop,
                             &KrzSceneCameraSettings::GetCameraProducerBottom}) {
        const KrzCamera* mine = (settings.*get)();
        const KrzCamera* theirs = (fresh.*get)();
        ASSERT_NE(mine, nullptr);
        ASSERT_NE(theirs, nullptr);
        // Names the camera in each failure, since all seven pass through the same checks. A
        // missing node is tolerated until the assertion further down.
        SCOPED_TRACE(mine->GetNode(0) ? mine->GetNode(0)->GetName() : "no node");
        KrzProperty other = theirs->GetFirstProperty();
        for (KrzProperty p = mine->GetFirstProperty(); p.IsValid(); p = mine->GetNextProperty(p)) {
            ASSERT_TRUE(other.IsValid()) << p.GetNameText();
            EXPECT_STREQ(p.GetNameText(), other.GetNameText());
            if (p.GetType() != KrzTypeCode::Reference) {
                EXPECT_TRUE(p.CompareValue(other)) << p.GetNameText();
            }
            // An equal value can still be stored on the object instead of inherited, which the
            // value comparison alone would not show.
            EXPECT_EQ(p.GetValueInheritType(), other.GetValueInheritType()) << p.GetNameText();
            other = theirs->GetNextProperty(other);
        }
        EXPECT_FALSE(other.IsValid());
        const KrzVector4& last = mine->GetLastUpDirection();
        // Compared with fixed numbers, not with the fresh camera, so an error common to both still
        // fails.
        EXPECT_EQ(last.x, 0.0);
        EXPECT_EQ(last.y, 1.0);
        EXPECT_EQ(last.z, 0.0);
        EXPECT_EQ(last.w, 1.0);
        ASSERT_TRUE(mine->GetNode(0) && theirs->GetNode(0));
        ExpectSameValues(*mine->GetNode(0), *theirs->GetNode(0));
        EXPECT_EQ(mine->GetNode(0)->LclTranslation.GetVector(), theirs->GetNode(0)->LclTranslation.GetVector());
        EXPECT_FALSE(mine->GetNode(0)->Show.GetBool());
        EXPECT_EQ(mine->GetNode(0)->Visibility.GetDouble(), 0.0);
    }
}

} // namespace krztest
