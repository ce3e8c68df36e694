// A manager for one test, destroyed with it, and small vector checks.
#pragma once

#include "foundation/math/KrzVector.h"
#include "objects/KrzManager.h"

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

} // namespace krztest
