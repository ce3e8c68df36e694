// A manager for one test, destroyed with it, and small vector checks.
#pragma once

#include "foundation/math/KrzVector.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"

#include <gtest/gtest.h>

namespace krztest {

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override { manager = krzsdk::KrzManager::Create(); }
    void TearDown() override
    {
        if (manager) manager->Destroy();
    }
    krzsdk::KrzManager* manager = nullptr;
};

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
    for (; mine.IsValid() && theirs.IsValid(); mine = actual.GetNextProperty(mine), theirs = expected.GetNextProperty(theirs)) {
        ASSERT_STREQ(mine.GetNameText(), theirs.GetNameText());
        const KrzTypeCode type = mine.GetType();
        if (type == KrzTypeCode::None || type == KrzTypeCode::Reference) continue;
        EXPECT_TRUE(mine.CompareValue(theirs)) << mine.GetNameText();
    }
    EXPECT_EQ(mine.IsValid(), theirs.IsValid());
}

} // namespace krztest
