// Small helpers for the curve-core tests: seconds to ticks, key records of each kind, and a
// fixture that holds the process-wide key pools for its test.
#pragma once

#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzKeyPools.h"

#include <gtest/gtest.h>

#include <cstring>

namespace krztest {

inline krzsdk::KrzTimeValue Sec(double seconds)
{
    krzsdk::KrzTimeValue time;
    time.SetSecondDouble(seconds);
    return time;
}

inline std::uint32_t Bits(float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

inline float Float(std::uint32_t word)
{
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

inline krzsdk::TzCurveKey LinearKey(float value)
{
    krzsdk::TzCurveKey key;
    key.value = value;
    key.flags = krzsdk::TzKeyFlags::Linear;
    key.data[2] = krzsdk::TzKeyData::DefaultWeightWord;
    return key;
}

// A cubic key in the given tangent mode with its right slope (word 0) and next-left slope (word 1).
inline krzsdk::TzCurveKey CubicKey(float value, std::uint32_t mode, float word0 = 0.0f, float word1 = 0.0f)
{
    krzsdk::TzCurveKey key;
    key.value = value;
    key.flags = krzsdk::TzKeyFlags::Cubic | mode;
    key.data[0] = Bits(word0);
    key.data[1] = Bits(word1);
    key.data[2] = krzsdk::TzKeyData::DefaultWeightWord;
    return key;
}

// Sets the pools up for the test when no manager holds them, and tears down what it set up.
class TzPoolFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        mOwnPools = !krzsdk::TzKeyPoolsExist();
        if (mOwnPools) {
            ASSERT_TRUE(krzsdk::TzKeyPoolSetUp());
        }
    }
    // After the derived fixture's curves are gone.
    ~TzPoolFixture() override
    {
        if (mOwnPools) krzsdk::TzKeyPoolTearDown();
    }

private:
    bool mOwnPools = false;
};

} // namespace krztest
