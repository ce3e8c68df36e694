#include "foundation/detail/KrzKeyedHash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using krzsdk::detail::KrzKeyedHash;
using krzsdk::detail::KrzKeyedHashFolded;

namespace {

std::string AsciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::uint64_t Folded(const std::string& text) { return KrzKeyedHashFolded(text.data(), text.size()); }
std::uint64_t Plain(const std::string& text) { return KrzKeyedHash(text.data(), text.size()); }

} // namespace

// Folding must touch exactly 'A'-'Z', in every position of a word and of the short tail, and leave
// the neighbours of the range and bytes with the high bit set (whose low bits look like letters).
TEST(KrzKeyedHash, FoldedHashEqualsHashOfLowerCase)
{
    const std::string alphabet = std::string("@AZ[`az{mQ\x01\x7f", 12) + "\xc1\xda\xe1\xfa";
    for (std::size_t length = 0; length <= 19; ++length) {
        for (std::size_t shift = 0; shift < alphabet.size(); ++shift) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) text += alphabet[(i + shift) % alphabet.size()];
            EXPECT_EQ(Folded(text), Plain(AsciiLower(text))) << length << " " << shift;
            EXPECT_EQ(Folded(text), Folded(AsciiLower(text)));
        }
    }
    // Bytes above 0x7f differ from their 0x20 neighbours: not folded.
    EXPECT_NE(Folded("\xc1\xc1\xc1"), Folded("\xe1\xe1\xe1"));
    EXPECT_NE(Folded("\xda"), Folded("\xfa"));
    EXPECT_NE(Folded("@"), Folded("`"));
    EXPECT_NE(Folded("["), Folded("{"));
}

// Every byte counts, the length too (a zero byte is not the end), and the value is stable within
// the process.
TEST(KrzKeyedHash, EveryByteAndTheLengthCount)
{
    const std::string base = "abcdefghijklmnopqrstu";
    std::set<std::uint64_t> seen;
    for (std::size_t length = 0; length <= base.size(); ++length) {
        const std::string text = base.substr(0, length);
        EXPECT_EQ(Plain(text), Plain(std::string(text)));
        EXPECT_TRUE(seen.insert(Plain(text)).second) << length;
        for (std::size_t i = 0; i < length; ++i) {
            std::string changed = text;
            changed[i] = static_cast<char>(changed[i] ^ 0x01);
            EXPECT_NE(Plain(changed), Plain(text)) << length << " " << i;
            EXPECT_NE(Folded(changed), Folded(text)) << length << " " << i;
        }
    }
    EXPECT_NE(Plain(std::string("a", 1)), Plain(std::string("a\0", 2)));
    EXPECT_NE(Plain(std::string()), Plain(std::string("\0", 1)));
}
