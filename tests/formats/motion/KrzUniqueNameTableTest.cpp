// The unique name table: normalisation, numbering, look-ups, removal, long names, memory failure.
#include "KrzTestAllocHooks.h"

#include "formats/motion/KrzUniqueNameTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace krzsdk;

std::vector<std::string> AddAll(KrzUniqueNameTable& table, const std::vector<const char*>& names)
{
    std::vector<std::string> stored;
    std::uint64_t key = 1;
    for (const char* name : names) {
        const char* text = table.Add(name, key++);
        stored.push_back(text != nullptr ? text : "<null>");
    }
    return stored;
}

TEST(UniqueNameTableTest, NamesAreNormalisedAndNumberedUntilFree)
{
    struct Case {
        std::vector<const char*> names;
        std::vector<std::string> stored;
    };
    const Case kCases[] = {
        {{"Marker", "Marker", "Marker"}, {"Marker", "Marker 1", "Marker 2"}},
        {{"LFHD5", "LFHD5", "LFHD5"}, {"LFHD5", "LFHD6", "LFHD7"}},
        // Case is ignored when comparing and kept when storing: the folded hash finds "Marker".
        {{"Marker", "marker", "MARKER 1"}, {"Marker", "marker 1", "MARKER 2"}},
        {{"   ", " ", "Default"}, {"Default", "Default 1", "Default 2"}},
        {{"  Left Knee  "}, {"Left Knee"}},
        // A file-type ending keeps its digit; three characters must precede the run.
        {{"clip.mp4", "clip.mp4"}, {"clip.mp4", "clip.mp4 1"}},
        {{"clip.mp42", "clip.mp42"}, {"clip.mp42", "clip.mp43"}},
        {{"a.sd7", "a.sd7", "x.mpg3", "x.mpg3"}, {"a.sd7", "a.sd7 1", "x.mpg3", "x.mpg3 1"}},
        {{"ab12", "ab12"}, {"ab12", "ab13"}},
        // A number that another name already took is skipped.
        {{"T 1", "T", "T"}, {"T 1", "T", "T 2"}},
        {{"R9", "R10", "R9"}, {"R9", "R10", "R11"}},
        {{"", "x"}, {"<null>", "x"}},
        // Beyond 64 bits a digit run is no number.
        {{"N99999999999999999999", "N99999999999999999999"}, {"N99999999999999999999", "N99999999999999999999 1"}},
        {{"N9223372036854775806", "N9223372036854775806"}, {"N9223372036854775806", "N9223372036854775807"}},
        {{"N9223372036854775807", "N9223372036854775807"}, {"N9223372036854775807", "N9223372036854775807 1"}},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.stored.front());
        KrzUniqueNameTable table(8, 64);
        EXPECT_EQ(AddAll(table, entry.names), entry.stored);
    }
}

TEST(UniqueNameTableTest, KeysFindTextsAndRemovalFreesTheSlot)
{
    KrzUniqueNameTable table(0, 4);
    EXPECT_EQ(table.Add("x", 0), nullptr);  // key 0 is no key
    EXPECT_STREQ(table.Add("Marker", 11), "Marker");
    EXPECT_STREQ(table.Add("Marker", 12), "Marker 1");
    EXPECT_STREQ(table.Add("Marker", 13), "Marker 2");
    EXPECT_STREQ(table.Add("Other", 12), "Other");
    EXPECT_STREQ(table.NameForKey(11), "Marker");
    EXPECT_STREQ(table.NameForKey(12), "Other");  // the highest slot holding the key
    EXPECT_EQ(table.NameForKey(99), nullptr);
    EXPECT_EQ(table.FindKey("marker 2"), 13u);
    EXPECT_EQ(table.FindKey("Marker 3"), 0u);
    EXPECT_EQ(table.GetEntryTop(), 4);

    EXPECT_TRUE(table.Remove("MARKER 1"));
    EXPECT_FALSE(table.Remove("Marker 1"));
    EXPECT_STREQ(table.TextAt(1), "Empty Space");
    EXPECT_STREQ(table.TextAt(2), "Marker 2");
    EXPECT_EQ(table.TextAt(4), nullptr);
    EXPECT_EQ(table.TextAt(-1), nullptr);
    // The freed number and the freed slot are used again.
    EXPECT_STREQ(table.Add("Marker", 14), "Marker 1");
    EXPECT_STREQ(table.TextAt(1), "Marker 1");
    EXPECT_STREQ(table.Add("Marker", 15), "Marker 3");
    // Removing the top entries lowers the top.
    EXPECT_TRUE(table.Remove("Marker 3"));
    EXPECT_TRUE(table.Remove("Other"));
    EXPECT_EQ(table.GetEntryTop(), 3);
    table.Clear();
    EXPECT_EQ(table.GetEntryTop(), 0);
    EXPECT_EQ(table.FindKey("Marker"), 0u);
    EXPECT_STREQ(table.Add("Marker", 1), "Marker");
}

TEST(UniqueNameTableTest, LongNamesAreCutAtACharacterBoundary)
{
    // 1022 bytes, then a two-byte character that would end past the 1023rd byte.
    const std::string name = std::string(1022, 'a') + "\xC3\xA9" + "tail";
    char buffer[KrzUniqueNameBufferSize];
    std::int32_t suffix = -1;
    EXPECT_EQ(KrzNormaliseName(name.c_str(), buffer, suffix), 1022);
    EXPECT_EQ(suffix, 1022);
    KrzUniqueNameTable table(8, 64);
    const std::string first = table.Add(name.c_str(), 1);
    const std::string second = table.Add(name.c_str(), 2);
    EXPECT_EQ(first, std::string(1022, 'a'));
    // The number takes the room of the base's last characters (here the blank).
    EXPECT_EQ(second, std::string(1022, 'a') + "1");
    const std::string numbered = std::string(1023, 'b');
    EXPECT_EQ(std::string(table.Add((numbered + "7").c_str(), 3)), numbered);
    EXPECT_EQ(std::string(table.Add(numbered.c_str(), 4)), std::string(1022, 'b') + "1");
    EXPECT_EQ(std::string(table.Add(numbered.c_str(), 5)), std::string(1022, 'b') + "2");
}

TEST(UniqueNameTableTest, ManyEqualNamesStayDistinct)
{
    KrzUniqueNameTable table(8, 64);
    for (int i = 0; i < 3000; ++i) {
        const char* stored = table.Add(i % 2 == 0 ? "Marker" : "MARKER", static_cast<std::uint64_t>(i) + 1);
        ASSERT_NE(stored, nullptr);
        const std::string expected = i == 0 ? "Marker" : std::string(i % 2 == 0 ? "Marker " : "MARKER ") + std::to_string(i);
        ASSERT_EQ(stored, expected);
    }
    EXPECT_EQ(table.GetEntryCount(), 3000);
    EXPECT_EQ(table.FindKey("marker 2999"), 3000u);
}

TEST(UniqueNameTableTest, AFailedAllocationStoresNothing)
{
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([](int) {
        KrzUniqueNameTable table(2, 1);
        std::vector<std::string> stored;
        for (int i = 0; i < 40; ++i) {
            const char* text = table.Add("Name", static_cast<std::uint64_t>(i) + 1);
            if (text == nullptr) {
                EXPECT_EQ(table.GetEntryCount(), static_cast<int>(stored.size()));
                continue;
            }
            stored.push_back(text);
        }
        // Whatever was stored is unique and found again.
        for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_NE(table.FindKey(stored[i].c_str()), 0u);
        table.Remove(stored.empty() ? "x" : stored.back().c_str());
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
