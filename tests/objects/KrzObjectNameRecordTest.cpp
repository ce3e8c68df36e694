#include "objects/KrzObjectNameRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KrzTestAllocHooks.h"

using krzsdk::KrzArray;
using krzsdk::KrzObjectNameRecord;
using krzsdk::KrzString;

namespace {

TEST(KrzObjectNameRecord, NamesAndRenaming)
{
    KrzObjectNameRecord record("Cube");
    EXPECT_STREQ(record.GetInitialName(), "Cube");
    EXPECT_STREQ(record.GetName(), "Cube");
    EXPECT_FALSE(record.IsRenamed());
    record.SetName("Sphere");
    EXPECT_TRUE(record.IsRenamed());
    EXPECT_STREQ(record.GetInitialName(), "Cube");
    record.SetInitialName("Sphere");
    EXPECT_FALSE(record.IsRenamed());

    record.SetNameSpacePrefix("ns:");
    record.SetReservedText("r");
    const KrzObjectNameRecord copy(record);
    KrzObjectNameRecord assigned;
    EXPECT_TRUE(assigned.GetName().IsEmpty());
    assigned = record;
    for (const KrzObjectNameRecord* r : {&copy, static_cast<const KrzObjectNameRecord*>(&assigned)}) {
        EXPECT_STREQ(r->GetNameSpacePrefix(), "ns:");
        EXPECT_STREQ(r->GetReservedText(), "r");
        EXPECT_STREQ(r->GetName(), "Sphere");
        EXPECT_STREQ(r->GetInitialName(), "Sphere");
    }
}

TEST(KrzObjectNameRecord, SplitNameSpacePrefixGoesFromLastToFirst)
{
    krztest::KrzTestAllocGuard guard;
    const struct {
        const char* prefix;
        std::vector<std::string> parts;
    } cases[] = {
        {"a:b:c", {"c", "b", "a"}}, {"abc", {"abc"}}, {":x", {"x", ""}},
        {"x:", {"", "x"}}, {"", {}}, {"a::b", {"b", "", "a"}},
    };
    KrzObjectNameRecord record("n");
    KrzArray<KrzString*> parts;
    for (const auto& c : cases) {
        record.SetNameSpacePrefix(c.prefix);
        EXPECT_TRUE(record.SplitNameSpacePrefix(':', parts));
        std::vector<std::string> got;
        for (KrzString* part : parts) got.push_back(part->Text());
        EXPECT_EQ(got, c.parts) << c.prefix;
        KrzObjectNameRecord::ReleaseSplitParts(parts);
    }
}

TEST(KrzObjectNameRecord, FailedSplitLeavesNoParts)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzObjectNameRecord record("n");
        {
            krztest::KrzAllocFailurePause pause;
            record.SetNameSpacePrefix("one:two:three");
        }
        KrzArray<KrzString*> parts;
        if (record.SplitNameSpacePrefix(':', parts)) {
            EXPECT_EQ(parts.GetCount(), 3);
            KrzObjectNameRecord::ReleaseSplitParts(parts);
        } else {
            EXPECT_EQ(parts.GetCount(), 0);
        }
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
