// OBJ face corners: what the general scanner reads from each form, and the plain-form scanner
// giving exactly the same numbers wherever it accepts a corner (it may decline, never differ).
#include "formats/polymodel/obj/KrzObjFaceCorner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace krztest {
namespace {

using krzsdk::detail::KrzObjCornerNumbers;
using krzsdk::detail::KrzObjScanCorner;
using krzsdk::detail::KrzObjScanPlainCorner;

std::string Describe(bool read, const KrzObjCornerNumbers& n)
{
    if (!read) return "refused";
    std::string text = std::to_string(n.vertex);
    text += n.uvRead ? " t" + std::to_string(n.uv) : " -";
    text += n.normalRead ? " n" + std::to_string(n.normal) : " -";
    return text;
}

std::string General(const std::string& token)
{
    KrzObjCornerNumbers numbers;
    return Describe(KrzObjScanCorner(token.data(), token.size(), numbers), numbers);
}

// The plain scanner over `token` followed by `after`: its reading, or "declined"; `consumed`
// gets how far it moved.
std::string Plain(const std::string& token, const std::string& after, std::size_t& consumed)
{
    const std::string text = token + after;
    const char* p = text.data();
    KrzObjCornerNumbers numbers;
    const bool read = KrzObjScanPlainCorner(p, text.data() + text.size(), numbers);
    consumed = static_cast<std::size_t>(p - text.data());
    return read ? Describe(true, numbers) : "declined";
}

TEST(ObjFaceCorner, FormsAsTheGeneralScannerReadsThem)
{
    struct Case {
        const char* token;
        const char* general;
        bool plain;  // the plain scanner takes it
    };
    const Case cases[] = {
        {"7", "7 - -", true},
        {"-3", "-3 - -", true},
        {"+4", "4 - -", true},
        {"7/2", "7 t2 -", true},
        {"7/2/5", "7 t2 n5", true},
        {"7//5", "7 - n5", true},
        {"-1/-1/-1", "-1 t-1 n-1", true},
        {"7/0/0", "7 t0 n0", true},              // zero indices resolve to none later
        {"123456789/1/1", "123456789 t1 n1", true},
        {"0", "refused", false},
        {"-0/1/1", "refused", false},
        {"x", "refused", false},
        {"/1/1", "refused", false},
        {"7/", "7 - -", false},
        {"7/2/", "7 t2 -", false},
        {"7//", "7 - -", false},
        {"7/x/5", "7 - n5", false},
        {"7/2//5", "7 - n5", false},            // "//" anywhere: normal only
        {"7/2/5/9", "7 t2 n5", false},
        {"7a/2/5", "7 t2 n5", false},           // digits end the number, the rest up to "/" is skipped
        {"1234567890", "1234567890 - -", false},
        {"99999999999/1", "2147483647 t1 -", false},  // clamped as "%d" does
        {"+-5", "refused", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(General(c.token), c.general);
        std::size_t consumed = 0;
        const std::string plain = Plain(c.token, "", consumed);
        if (c.plain) {
            EXPECT_EQ(plain, c.general);
            EXPECT_EQ(consumed, std::string(c.token).size());
        } else {
            EXPECT_EQ(plain, "declined");
            EXPECT_EQ(consumed, 0u);
        }
    }
}

TEST(ObjFaceCorner, PlainCornerEndsAtWhiteSpaceOnly)
{
    for (const char* after : {" 2/2/2", "\t", "\r", "\n", "\v", "\f"}) {
        std::size_t consumed = 0;
        EXPECT_EQ(Plain("7/2/5", after, consumed), "7 t2 n5");
        EXPECT_EQ(consumed, 5u);
    }
    for (const char* after : {"x", "/", ".5", "#"}) {
        std::size_t consumed = 0;
        EXPECT_EQ(Plain("7/2/5", after, consumed), "declined") << after;
        EXPECT_EQ(consumed, 0u);
    }
}

TEST(ObjFaceCorner, PlainScannerNeverDiffersFromTheGeneralOne)
{
    std::mt19937_64 random(76);
    const char alphabet[] = "0123456789//--+x";
    std::uniform_int_distribution<int> length(1, 14);
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    int accepted = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string token;
        for (int k = length(random); k > 0; --k) token += alphabet[pick(random)];
        std::size_t consumed = 0;
        const std::string plain = Plain(token, " 1", consumed);
        if (plain == "declined") continue;
        ++accepted;
        ASSERT_EQ(consumed, token.size()) << token;
        ASSERT_EQ(plain, General(token)) << token;
    }
    EXPECT_GT(accepted, 1000);  // the comparison saw plain corners, not only declined ones
}

} // namespace
} // namespace krztest
