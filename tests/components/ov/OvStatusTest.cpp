// Statuses, file information, system error texts and file times.
#include "components/ov/OvStatus.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace krzsdk;

TEST(OvStatus, CodesCarryTheirTableTexts)
{
    const OvStatus success = OvStatus::ForCode(0);
    EXPECT_EQ(success.code, 0);
    // A status without a message answers null from Message() but an empty string from Text(), so
    // only Text() can be printed unchecked.
    EXPECT_EQ(success.Message(), nullptr);
    EXPECT_STREQ(success.Text(), "");
    struct Case {
        std::int32_t code;
        const char* text;
    } cases[] = {
        {1, "Not Implemented"},       {2, "File Exists"},
        {3, "End Of File"},           {4, "An I/O problem has occurred"},
        {7, "No Overwrite permission"}, {8, "File is not open"},
        {9, "File is open"},          {10, "Resource is not a directory"},
        {12, "The path is too long"}, {13, "The directory is not empty"},
        {14, "ErrSyscall"},           {18, "File does not exist"},
        {19, "Cannot become the parent of a root directory"},
    };
    for (const Case& c : cases) {
        const OvStatus status = OvStatus::ForCode(c.code);
        EXPECT_EQ(status.code, c.code);
        EXPECT_STREQ(status.Text(), c.text);
    }
    // Codes on either side of the table, -1 and 20, keep no message instead of reading beyond it.
    EXPECT_EQ(OvStatus::ForCode(-1).Message(), nullptr);
    EXPECT_EQ(OvStatus::ForCode(20).Message(), nullptr);
}

TEST(OvStatus, EqualityLooksAtCodeAndMessage)
{
    EXPECT_EQ(OvStatus::ForCode(4), OvStatus::ForCode(4));
    // The code is the same, but one side has the table text and the other none. The cast is needed
    // because a bare nullptr fits both the narrow and the wide format.
    EXPECT_NE(OvStatus::ForCode(4), OvStatus(4, static_cast<const char*>(nullptr)));
    EXPECT_NE(OvStatus::ForCode(4), OvStatus::ForCode(3));
    // An empty message that is present differs from none.
    const OvStatus emptyMessage(4, "%s", "");
    // "%s" with an empty argument formats to a message of length zero, whereas an empty format
    // stores no message and so equals a null one.
    ASSERT_NE(emptyMessage.Message(), nullptr);
    EXPECT_NE(emptyMessage, OvStatus(4, ""));
    EXPECT_EQ(OvStatus(4, ""), OvStatus(4, static_cast<const char*>(nullptr)));
}

TEST(OvStatus, MessagesAreFormattedAndCopiedDeeply)
{
    OvStatus narrow(5, "value %d of %s", 3, "x");
    EXPECT_STREQ(narrow.Text(), "value 3 of x");
    // The wide format takes a wide argument for %S, and the result is still read as narrow text.
    OvStatus wide(-1, u"path %S", u"/tmp/a");
    EXPECT_STREQ(wide.Text(), "path /tmp/a");
    OvStatus copy(narrow);
    narrow = wide;
    EXPECT_STREQ(copy.Text(), "value 3 of x");
    EXPECT_STREQ(narrow.Text(), "path /tmp/a");
    // Different addresses prove that assignment copied the characters. A shared pointer would be
    // freed twice when both statuses end.
    EXPECT_NE(narrow.Message(), wide.Message());
    copy.Swap(narrow);
    EXPECT_EQ(copy.code, -1);
    EXPECT_EQ(narrow.code, 5);
    OvStatus* heap = OvStatusNewCopy(copy);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(*heap, copy);
    // The heap copy belongs to the caller and goes back through the matching delete function.
    OvStatusDelete(heap);
}

TEST(OvStatus, SurvivesFailedAllocations)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        OvStatus status(4, "message %d", 1);
        EXPECT_EQ(status.code, 4);
        OvStatus copy(status);
        EXPECT_EQ(copy.code, 4);
        // When memory runs out the code survives but the message may be lost. Equality also looks
        // at the message, so the two are compared only if both have one.
        if (copy.Message() && status.Message()) {
            EXPECT_EQ(copy, status);
        }
    });
    EXPECT_TRUE(result.completed);
}

TEST(OvStatus, SystemErrorTexts)
{
    EXPECT_STREQ(OvSystemErrorText(ENOENT).Utf8CStr(), "No such file or directory");
    // An unknown number gets a fixed text that ends with the number itself.
    EXPECT_STREQ(OvSystemErrorText(99999).Utf8CStr(), "An unknown WIN32 error occurred: 99999");
    errno = EACCES;
    EXPECT_STREQ(OvLastErrorText().Utf8CStr(), "Permission denied");
    // Building the text must not disturb errno, or a caller could not inspect the error
    // afterwards.
    EXPECT_EQ(errno, EACCES);
}

TEST(OvStatus, UnixTimeFromFileTime)
{
    // File times count 100-nanosecond steps from 1601, and this value is the start of 1970. Ten
    // million steps make one second.
    EXPECT_EQ(OvUnixTimeFromFileTime(116444736000000000ull), 0);
    EXPECT_EQ(OvUnixTimeFromFileTime(116444736010000000ull), 1);
    EXPECT_EQ(OvUnixTimeFromFileTime(116444735990000000ull), -1);
    EXPECT_EQ(OvUnixTimeFromFileTime(116444735995000000ull), 0);  // toward zero
    EXPECT_EQ(OvUnixTimeFromFileTime(0), -11644473600);
    // The full unsigned range has to work: 18446744073709551615 / 10000000 = 1844674407370, less
    // 11644473600 gives 1833029933770. Read as signed, the input would be -1.
    EXPECT_EQ(OvUnixTimeFromFileTime(~0ull), 1833029933770);
}

TEST(OvFileInfo, ResetClearsEverything)
{
    OvFileInfo info;
    // The fields get values other than their defaults first, otherwise Reset could do nothing and
    // still pass.
    info.SetExists(true);
    info.SetIsFile(true);
    info.SetSize(5);
    info.SetModified(9);
    info.SetOwner(OvString("me"));
    info.Reset();
    EXPECT_FALSE(info.exists);
    EXPECT_FALSE(info.isFile);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.modified, 0);
    EXPECT_TRUE(info.owner.IsEmpty());
}
