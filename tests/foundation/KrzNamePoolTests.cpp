// Name pool and named id table.
#include "foundation/KrzNamePool.h"
#include "foundation/KrzNamedIdTable.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <string>

using namespace krzsdk;

TEST(KrzNamePoolTest, InternsEqualTextsToOneHandle)
{
    ASSERT_TRUE(KrzNamePool::Create());
    const KrzNameHandle a = KrzNamePool::Intern("Lcl Translation");
    const std::string copy = "Lcl Translation";
    EXPECT_EQ(KrzNamePool::Intern(copy.c_str()), a);
    EXPECT_NE(KrzNamePool::Intern("lcl translation"), a);
    EXPECT_STREQ(a.GetText(), "Lcl Translation");
    EXPECT_EQ(KrzNamePool::Find("Lcl Translation"), a);
    EXPECT_TRUE(KrzNamePool::Find("Lcl Rotation").IsNull());
    EXPECT_EQ(KrzNamePool::Find("Lcl TranslationXYZ", 15), a);
    EXPECT_TRUE(KrzNamePool::InternText(nullptr).IsNull());
    EXPECT_EQ(KrzNamePool::Intern(nullptr), KrzNamePool::Intern(""));
    // Many names keep their handles while the pool grows.
    for (int i = 0; i < 2000; ++i) KrzNamePool::Intern(("name" + std::to_string(i)).c_str());
    EXPECT_EQ(KrzNamePool::Find("Lcl Translation"), a);
    EXPECT_EQ(KrzNamePool::Intern("name1234"), KrzNamePool::Find("name1234"));
    KrzNamePool::Destroy();
}

TEST(KrzNamePoolTest, NoPoolGivesNullHandles)
{
    KrzNamePool::Destroy();
    EXPECT_FALSE(KrzNamePool::Exists());
    EXPECT_TRUE(KrzNamePool::Intern("Anything").IsNull());
    EXPECT_STREQ(KrzNameHandle().GetText(), "");
    EXPECT_EQ(KrzNamePool::GetCount(), 0);
}

TEST(KrzNamePoolTest, FailedAllocationsInsertNothing)
{
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([](int) {
        if (!KrzNamePool::Create()) {
            EXPECT_FALSE(KrzNamePool::Exists());
            return;
        }
        const KrzNameHandle first = KrzNamePool::Intern("First");
        const KrzNameHandle second = KrzNamePool::Intern("Second");
        EXPECT_EQ(KrzNamePool::Find("First"), first);
        EXPECT_EQ(KrzNamePool::GetCount(), (first.IsNull() ? 0 : 1) + (second.IsNull() ? 0 : 1));
        KrzNamePool::Destroy();
    });
    EXPECT_TRUE(result.completed);
}

TEST(KrzNamedIdTableTest, PairsGetStableIdsInRequestOrder)
{
    const std::int32_t start = KrzNamedIdTable::GetId("map1", "UVMapName");
    const std::int32_t other = KrzNamedIdTable::GetId("map2", "UVMapName");
    EXPECT_EQ(other, start + 1);
    EXPECT_EQ(KrzNamedIdTable::GetId("map1", "UVMapName"), start);
    const std::int32_t otherCategory = KrzNamedIdTable::GetId("map1", "Other");
    EXPECT_EQ(otherCategory, other + 1);
    EXPECT_EQ(KrzNamedId("map1", "UVMapName"), KrzNamedId("map1", "UVMapName"));
    EXPECT_NE(KrzNamedId("map1", "UVMapName"), KrzNamedId("map1", "Other"));
    // The split between text and category is part of the key.
    EXPECT_NE(KrzNamedIdTable::GetId("ab", "c"), KrzNamedIdTable::GetId("a", "bc"));
}
