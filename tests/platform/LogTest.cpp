/*
 * Checks the shared log through its static functions: which levels pass the threshold, and that an
 * added record keeps its fields. The fixture clears the records and sets the threshold to 0 around
 * each test, because that state outlives the test object.
 */
#include "Quv_Platform/Log.h"

#include <gtest/gtest.h>

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kiv::Log::clear();
        kiv::Log::setThreshold(0);
    }
    void TearDown() override {
        kiv::Log::clear();
        kiv::Log::setThreshold(0);
    }
};

TEST_F(LogTest, ThresholdDecidesWhatDoAddAllowsAndAddKeepsEveryField) {
    EXPECT_TRUE(kiv::Log::DoAdd(1));
    kiv::Log::setThreshold(4);
    EXPECT_FALSE(kiv::Log::DoAdd(3));
    EXPECT_TRUE(kiv::Log::DoAdd(4));
    EXPECT_TRUE(kiv::Log::DoAdd(5));

    kiv::Log::Add(5, L"text", "file.cpp", 12, "kiv::Thing::op");
    // Null file and function pointers are accepted and come back as empty strings.
    kiv::Log::Add(4, L"", nullptr, 0, nullptr);
    auto records = kiv::Log::records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 5);
    EXPECT_EQ(records[0].text, L"text");
    EXPECT_EQ(records[0].file, "file.cpp");
    EXPECT_EQ(records[0].line, 12);
    EXPECT_EQ(records[0].function, "kiv::Thing::op");
    EXPECT_EQ(records[1].file, "");
    EXPECT_EQ(records[1].function, "");
}

} // namespace
