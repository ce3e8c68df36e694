/*
 * Pins down how a status object pairs a code with a message. Set takes the message from a fixed
 * table and turns codes outside it into success, while SetCode stores the code as given and
 * formats its own text, falling back to the table when there is no format. The remaining tests
 * cover the length limit and running out of memory, where the code must survive even if the
 * message is lost.
 */
#include "foundation/KrzStatus.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <string>

#if defined(__clang__)
// Formats that are no literals (null, empty) are the cases under test.
#pragma clang diagnostic ignored "-Wformat-security"
#endif

using namespace krzsdk;

namespace {

// Makes code values that have no enumerator, such as 42 or -1.
KrzStatusCode Code(int value) { return static_cast<KrzStatusCode>(value); }

TEST(KrzStatus, SetFillsTheStandardMessage)
{
    const char* messages[] = {"",
                              "Unknown error",
                              "Insufficient memory",
                              "Invalid parameter",
                              "Index out of range",
                              "Invalid password",
                              "Unsupported file version",
                              "Invalid file",
                              "Malformed scene"};
    for (int code = 0; code <= 8; ++code) {
        KrzStatus status;
        // Leaves "previous 1" behind, so a Set that did not replace the message would be noticed,
        // above all for code 0, whose text is empty.
        status.SetCode(KrzStatusCode::UnknownError, "previous %d", 1);
        status.Set(Code(code));
        EXPECT_EQ(status.code, Code(code));
        EXPECT_STREQ(status.Message(), messages[code]);
    }
    // 9 is the first value past the table. The earlier InvalidFile has to be cleared too, both
    // code and text.
    for (int code : {9, -1, 1000}) {
        KrzStatus status;
        status.Set(KrzStatusCode::InvalidFile);
        status.Set(Code(code));
        EXPECT_EQ(status.code, KrzStatusCode::Success) << code;
        EXPECT_STREQ(status.Message(), "");
    }
}

TEST(KrzStatus, SetCodeFormatsOrFallsBackToTheStandardMessage)
{
    KrzStatus status;
    const char* noFormat = nullptr;
    status.SetCode(KrzStatusCode::InvalidFile, noFormat);
    EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
    EXPECT_STREQ(status.Message(), "Invalid file");
    status.SetCode(KrzStatusCode::InvalidFile, "%s", "");
    EXPECT_STREQ(status.Message(), "");  // a format that yields nothing is still a format
    // An empty format counts as no format, unlike the "%s" above, which is a real format with an
    // empty result.
    const char* emptyFormat = "";
    status.SetCode(KrzStatusCode::InvalidFile, emptyFormat);
    EXPECT_STREQ(status.Message(), "Invalid file");

    status.SetCode(KrzStatusCode::UnknownError, "Cannot open \"%s\" (%d)", "a.krz", 2);
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    EXPECT_STREQ(status.Message(), "Cannot open \"a.krz\" (2)");
    status.SetCode(Code(42), "custom");  // unknown codes are stored as given
    EXPECT_EQ(status.code, Code(42));
    EXPECT_STREQ(status.Message(), "custom");

    const KrzStatus copy(status);
    KrzStatus assigned;
    assigned = copy;
    EXPECT_EQ(assigned.code, Code(42));
    EXPECT_STREQ(assigned.Message(), "custom");
    assigned.Clear();
    EXPECT_EQ(assigned.code, KrzStatusCode::Success);
    EXPECT_STREQ(assigned.Message(), "");

    // The constructor stores only the code; unlike Set, it does not fill in "Invalid parameter".
    const KrzStatus bare(KrzStatusCode::InvalidParameter);
    EXPECT_EQ(bare.code, KrzStatusCode::InvalidParameter);
    EXPECT_STREQ(bare.Message(), "");
}

TEST(KrzStatus, LongMessagesAreCut)
{
    const std::string text(5000, 'q');
    KrzStatus status;
    status.SetCode(KrzStatusCode::UnknownError, "%s", text.c_str());
    EXPECT_EQ(status.code, KrzStatusCode::UnknownError);
    // The first 4096 characters are kept and the other 904 dropped, without an error.
    EXPECT_EQ(std::string(status.Message()), text.substr(0, 4096));
}

TEST(KrzStatus, AllocationFailureKeepsTheCode)
{
    const auto result = krztest::KrzFailEachAllocation([](int) {
        KrzStatus status;
        status.SetCode(KrzStatusCode::InvalidFile, "bad chunk %d", 7);
        EXPECT_EQ(status.code, KrzStatusCode::InvalidFile);
        const std::string message = status.Message();
        // The message is either whole or empty, never a part of the text, and Message() must not
        // return null, since a std::string is built from it.
        EXPECT_TRUE(message.empty() || message == "bad chunk 7") << message;
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
