// Name pool and named id table.
#include "foundation/KrzNamePool.h"
#include "foundation/KrzNamedIdTable.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace krzsdk;

TEST(KrzNamePoolTest, InternsEqualTextsToOneHandle)
{
    // The pool is a single global object: it must exist before names are interned, and each test
    // destroys it so the next one starts empty.
    ASSERT_TRUE(KrzNamePool::Create());
    const KrzNameHandle a = KrzNamePool::Intern("Lcl Translation");
    // A separate buffer with the same text shows that names are matched by content, not by
    // address.
    const std::string copy = "Lcl Translation";
    EXPECT_EQ(KrzNamePool::Intern(copy.c_str()), a);
    EXPECT_NE(KrzNamePool::Intern("lcl translation"), a);
    EXPECT_STREQ(a.GetText(), "Lcl Translation");
    EXPECT_EQ(KrzNamePool::Find("Lcl Translation"), a);
    EXPECT_TRUE(KrzNamePool::Find("Lcl Rotation").IsNull());
    // Only the first 15 characters count, which is exactly "Lcl Translation".
    EXPECT_EQ(KrzNamePool::Find("Lcl TranslationXYZ", 15), a);
    // The two functions differ on null: InternText returns a null handle, while Intern treats null
    // as the empty text.
    EXPECT_TRUE(KrzNamePool::InternText(nullptr).IsNull());
    EXPECT_EQ(KrzNamePool::Intern(nullptr), KrzNamePool::Intern(""));
    // Many names keep their handles while the pool grows.
    for (int i = 0; i < 2000; ++i) KrzNamePool::Intern(("name" + std::to_string(i)).c_str());
    EXPECT_EQ(KrzNamePool::Find("Lcl Translation"), a);
    EXPECT_EQ(KrzNamePool::Intern("name1234"), KrzNamePool::Find("name1234"));
    KrzNamePool::Destroy();
}

// Nodes are packed into blocks and the slots are rebuilt from them on growth: texts of every size
// (empty, longer than a block, sharing long prefixes) keep their handle, text and length.
TEST(KrzNamePoolTest, HandlesSurviveGrowthForTextsOfEverySize)
{
    // Clears any pool left by another test, since the count below must start from zero. Destroying
    // when there is no pool is allowed.
    KrzNamePool::Destroy();
    ASSERT_TRUE(KrzNamePool::Create());
    // The two long texts differ only in their last character, so a comparison that stopped early
    // would merge them.
    std::vector<std::string> texts = {"", std::string(100000, 'x'), std::string(100000, 'x') + "y"};
    // The number at the end keeps every text distinct while the run of p varies from 0 to 36: i =
    // 0 gives "0" and i = 38 gives "p38".
    for (int i = 0; i < 3000; ++i) texts.push_back(std::string(static_cast<std::size_t>(i % 37), 'p') + std::to_string(i));
    std::vector<KrzNameHandle> handles;
    for (const std::string& text : texts) handles.push_back(KrzNamePool::Intern(text.c_str()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_FALSE(handles[i].IsNull()) << i;
        EXPECT_EQ(handles[i].GetLength(), texts[i].size()) << i;
        EXPECT_EQ(std::string(handles[i].GetText()), texts[i]) << i;
        EXPECT_EQ(KrzNamePool::Find(texts[i].data(), texts[i].size()), handles[i]) << i;
        EXPECT_EQ(KrzNamePool::Intern(texts[i].c_str()), handles[i]) << i;
    }
    // Three special texts and 3000 generated ones, all distinct, make 3003.
    EXPECT_EQ(KrzNamePool::GetCount(), static_cast<std::int32_t>(texts.size()));
    KrzNamePool::Destroy();
}

// Allocations fail while the slots grow and while blocks are added: every name interned keeps
// being found, none that failed is, and the count says how many made it.
TEST(KrzNamePoolTest, FailedGrowthKeepsEveryInternedName)
{
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([](int) {
        // When the pool itself cannot be created there is nothing to clean up, so the run ends
        // here.
        if (!KrzNamePool::Create()) return;
        std::vector<std::string> texts;
        std::vector<KrzNameHandle> handles;
        for (int i = 0; i < 260; ++i) {
            // The padding cycles through 0, 40, 80, 120 and 160 characters, so that blocks fill up
            // at uneven points.
            texts.push_back("name" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 5) * 40, 'z'));
            handles.push_back(KrzNamePool::Intern(texts.back().c_str()));
        }
        std::int32_t interned = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // A null handle means this name lost its allocation; finding it anyway would mean that
            // a half-made entry was left behind.
            if (handles[i].IsNull()) {
                EXPECT_TRUE(KrzNamePool::Find(texts[i].c_str()).IsNull()) << i;
                continue;
            }
            ++interned;
            EXPECT_EQ(KrzNamePool::Find(texts[i].c_str()), handles[i]) << i;
            EXPECT_STREQ(handles[i].GetText(), texts[i].c_str()) << i;
        }
        EXPECT_EQ(KrzNamePool::GetCount(), interned);
        // The pool must be gone before the run ends, or its memory would count as a leak in the
        // balance check.
        KrzNamePool::Destroy();
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

TEST(KrzNamePoolTest, NoPoolGivesNullHandles)
{
    KrzNamePool::Destroy();
    EXPECT_FALSE(KrzNamePool::Exists());
    EXPECT_TRUE(KrzNamePool::Intern("Anything").IsNull());
    // A null handle yields an empty string rather than a null pointer, so its text can be used
    // without a check.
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
        // Holds for a failed name too: Find then returns a null handle, which equals the null
        // handle in first.
        EXPECT_EQ(KrzNamePool::Find("First"), first);
        // Each name that got a handle adds one, so the count is 0, 1 or 2 depending on which
        // allocation failed.
        EXPECT_EQ(KrzNamePool::GetCount(), (first.IsNull() ? 0 : 1) + (second.IsNull() ? 0 : 1));
        KrzNamePool::Destroy();
    });
    EXPECT_TRUE(result.completed);
}

TEST(KrzNamedIdTableTest, PairsGetStableIdsInRequestOrder)
{
    // The first id is read rather than assumed, because the table is global and other code may
    // already have taken ids.
    const std::int32_t start = KrzNamedIdTable::GetId("map1", "UVMapName");
    const std::int32_t other = KrzNamedIdTable::GetId("map2", "UVMapName");
    EXPECT_EQ(other, start + 1);
    EXPECT_EQ(KrzNamedIdTable::GetId("map1", "UVMapName"), start);
    const std::int32_t otherCategory = KrzNamedIdTable::GetId("map1", "Other");
    // Asking again for a known pair used up no id, so the new pair gets the one right after map2.
    EXPECT_EQ(otherCategory, other + 1);
    EXPECT_EQ(KrzNamedId("map1", "UVMapName"), KrzNamedId("map1", "UVMapName"));
    EXPECT_NE(KrzNamedId("map1", "UVMapName"), KrzNamedId("map1", "Other"));
    // The split between text and category is part of the key.
    EXPECT_NE(KrzNamedIdTable::GetId("ab", "c"), KrzNamedIdTable::GetId("a", "bc"));
}
