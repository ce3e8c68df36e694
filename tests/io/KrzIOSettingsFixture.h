// A manager with one settings object named "IOSRoot", for the IO settings tests.
#pragma once

#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"

#include <gtest/gtest.h>

namespace krztest {

class KrzIOSettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        mManager = krzsdk::KrzManager::Create();
        ASSERT_NE(mManager, nullptr);
        mSettings = krzsdk::KrzIOSettings::Create(mManager, "IOSRoot");
        ASSERT_NE(mSettings, nullptr);
    }
    void TearDown() override
    {
        if (mManager) mManager->Destroy();
    }

    krzsdk::KrzManager* mManager = nullptr;
    krzsdk::KrzIOSettings* mSettings = nullptr;
};

} // namespace krztest
