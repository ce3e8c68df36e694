// Chunk names and the diagnostic dump of chunk and key headers.
#include "Krz3dsTestSupport.h"

#include <set>

using namespace krzsdk;

namespace krz3ds {
namespace {

using NamesDumpTest = Krz3dsTest;

TEST_F(NamesDumpTest, EveryKnownIdHasItsNameAndEveryOtherValueIsUnknown)
{
    // The last entry is 0x14D4D, whose low 16 bits equal the M3DMAGIC id. It must still be
    // unknown, so the lookup has to compare the whole 32-bit value.
    const struct {
        std::uint32_t id;
        const char* name;
    } cases[] = {
        {0x4D4D, "M3DMAGIC"}, {0x3D3D, "MDATA"}, {0xB000, "KFDATA"}, {0xFFFF, "DUMMY"},
        {0x1234, "UNKNOWN_CHUNK"}, {0x0000, "NULL_CHUNK"}, {0x0C3C, "C_SXP_SELFI_MASKDATA"},
        {0xCA50, "C_DXFNAME_SRC "}, {0x80F0, "PARENT_NAME"}, {0xA351, "MAT_MAP_TILING"},
        {0x10000 + 0x4D4D, "UNKNOWN_CHUNK"},
    };
    for (const auto& c : cases) EXPECT_STREQ(Krz3dsChunkName(c.id), c.name) << std::hex << c.id;
    std::set<std::string> names;
    int known = 0;
    // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and never end
    // the loop.
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        const std::string name = Krz3dsChunkName(id);
        if (name == "UNKNOWN_CHUNK") continue;
        ++known;
        names.insert(name);
    }
    EXPECT_EQ(known, kKrz3dsChunkNameCount);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kKrz3dsChunkNameCount));  // the names are unique
}

TEST_F(NamesDumpTest, ChunkHeaderLinesAreIndentedByDepth)
{
    Krz3dsChunk chunk{};
    chunk.id = 0x4D4D;
    chunk.length = 1234;
    EXPECT_EQ(Captured([&](std::FILE* s) { Krz3dsDumpChunkHeader(s, &chunk, 1); }),
              "\n|  Chunk M3DMAGIC (4d4dH) \n|  Length is 1234 (000004d2H) \n");
    EXPECT_EQ(Captured([&](std::FILE* s) { Krz3dsDumpChunkHeader(s, &chunk, 0); }),
              "\nChunk M3DMAGIC (4d4dH) \nLength is 1234 (000004d2H) \n");
    // Each level adds the three characters of one bar and two spaces, up to 14 levels: 14 x 3 =
    // 42, and 15 or 40000 stay at 42. A negative depth gives an empty indent.
    const struct {
        int depth;
        std::size_t length;
    } depths[] = {{0, 0}, {1, 3}, {14, 42}, {15, 42}, {-3, 0}, {40000, 42}};
    for (const auto& d : depths) EXPECT_EQ(std::string(Krz3dsDumpIndent(d.depth)).size(), d.length) << d.depth;
    EXPECT_STREQ(Krz3dsDumpIndent(2), "|  |  ");
}

TEST_F(NamesDumpTest, KeyHeaderLinesShowTheValuesOfTheirFlagBits)
{
    Krz3dsKeyHeader key{};
    key.frame = 20;
    // 0x05 is bits 0 and 2, which select tension and bias. The 0x1A used further down is bits 1, 3
    // and 4: continuity, ease to and ease from.
    key.flags = 0x05;
    key.tension = 0.5f;
    key.bias = -0.25f;
    key.continuity = 7;  // not flagged: not shown
    EXPECT_EQ(Captured([&](std::FILE* s) { Krz3dsDumpKeyHeader(s, &key, 2); }),
              "|  |  Frame 20, Tens 0.50, Bias -0.25\n");
    key.flags = 0;
    EXPECT_EQ(Captured([&](std::FILE* s) { Krz3dsDumpKeyHeader(s, &key, 0); }), "Frame 20\n");
    key.flags = 0x1A;
    key.easeTo = 1;
    // 0.125 is held exactly, halfway between 0.12 and 0.13; the expected text rounds the tie to
    // the even digit.
    key.easeFrom = 0.125f;
    EXPECT_EQ(Captured([&](std::FILE* s) { Krz3dsDumpKeyHeader(s, &key, 0); }),
              "Frame 20, Cont 7.00, Ease to 1.00, Ease from 0.12\n");
}

} // namespace
} // namespace krz3ds
