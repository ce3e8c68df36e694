// The Twofish core in both byte orders and the enciphering channel stacked on a memory channel.
#include "KrzIOTestUtil.h"
#include "io/fieldfile/KrzBinaryTokenStream.h"
#include "io/fieldfile/KrzTwofish.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace krzsdk;
using krztest::Bytes;
using krztest::KrzMemoryChannel;

namespace {

using Block = std::array<unsigned char, 16>;

Block FromHex(const char* hex)
{
    Block block{};
    for (int i = 0; i < 16; ++i) {
        unsigned value = 0;
        std::sscanf(hex + 2 * i, "%2x", &value);
        block[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value);
    }
    return block;
}

} // namespace

TEST(KrzTwofish, StandardOrdersPassThePublishedVectors)
{
    // The published 128-bit chain: each key is the previous plaintext, each plaintext the previous
    // ciphertext, starting from zeros.
    const char* const kChain[] = {"9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419",
                                  "019F9809DE1711858FAAC3A3BA20FBC3"};
    Block key{}, plain{};
    for (const char* expected : kChain) {
        KrzTwofish cipher;
        cipher.SetKey(key.data());
        Block out{}, back{};
        cipher.EncryptBlock(plain.data(), out.data());
        EXPECT_EQ(out, FromHex(expected));
        cipher.DecryptBlock(out.data(), back.data());
        EXPECT_EQ(back, plain);
        key = plain;
        plain = out;
    }
}

TEST(KrzTwofish, FileVariantIsPinnedAndInvertible)
{
    Block key{}, plain{};
    for (int i = 0; i < 16; ++i) {
        key[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
        plain[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0x10 + i);
    }
    // Recorded from the file variant (big-endian blocks, bytes from the most significant end); files
    // written before must keep deciphering, so this value never changes.
    const Block kRecorded = {0xDF, 0x94, 0x75, 0xFC, 0xCC, 0x32, 0x4C, 0xEC,
                             0x67, 0x89, 0xB1, 0x52, 0x22, 0xB0, 0x95, 0x43};
    KrzTwofish variant(KrzTwofish::BlockOrder::BigEndian, KrzTwofish::ByteOrder::MostSignificantFirst);
    variant.SetKey(key.data());
    Block out{}, back{};
    variant.EncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, kRecorded);
    variant.DecryptBlock(out.data(), back.data());
    EXPECT_EQ(back, plain);
    // It is not the standard cipher.
    KrzTwofish standard;
    standard.SetKey(key.data());
    Block standardOut{};
    standard.EncryptBlock(plain.data(), standardOut.data());
    EXPECT_NE(standardOut, out);
}

namespace {

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Writes `data` through a new enciphering channel at `base` over `prefix`, returns the channel bytes.
Bytes Encipher(const Bytes& prefix, const Bytes& data)
{
    KrzMemoryChannel memory(prefix);
    memory->Seek(0, 2);
    KrzBinaryTokenStream cipher(kKey, memory->Tell(), memory.get(), KrzTokenStream::WriteMode, false);
    EXPECT_EQ(cipher.Write(data.data(), static_cast<std::int64_t>(data.size())), static_cast<std::int64_t>(data.size()));
    EXPECT_TRUE(cipher.FlushCached());
    return memory.Contents();
}

Bytes Decipher(const Bytes& file, std::int64_t base, std::int64_t count)
{
    KrzMemoryChannel memory(file);
    memory->Seek(base, 0);
    KrzBinaryTokenStream cipher(kKey, base, memory.get(), KrzTokenStream::ReadMode, false);
    Bytes out(static_cast<std::size_t>(count));
    out.resize(static_cast<std::size_t>(cipher.Read(out.data(), count)));
    return out;
}

} // namespace

TEST(KrzBinaryTokenStream, WholeBlocksAfterTheBaseRoundTrip)
{
    const Bytes prefix = {'h', 'e', 'a', 'd', 'e', 'r', '!'};
    Bytes data(20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(100 + i);
    const Bytes file = Encipher(prefix, data);
    ASSERT_EQ(file.size(), prefix.size() + 32);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), file.begin()));
    EXPECT_NE(0, std::memcmp(file.data() + prefix.size(), data.data(), 16));
    // The 20 bytes, then the 12 zero bytes of the last block, then nothing.
    const Bytes back = Decipher(file, static_cast<std::int64_t>(prefix.size()), 64);
    ASSERT_EQ(back.size(), 32u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    for (std::size_t i = 20; i < 32; ++i) EXPECT_EQ(back[i], 0);
}

TEST(KrzBinaryTokenStream, OverwriteInsideABlockKeepsItsOtherBytes)
{
    Bytes data(48);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
    KrzMemoryChannel memory;
    {
        KrzBinaryTokenStream cipher(kKey, 0, memory.get(), KrzTokenStream::WriteMode, false);
        cipher.Write(data.data(), 48);
        // Back into the middle block: it is deciphered, changed and enciphered again.
        ASSERT_EQ(cipher.Seek(20, 0), 0);
        const unsigned char patch[3] = {0xAA, 0xBB, 0xCC};
        cipher.Write(patch, 3);
        EXPECT_EQ(cipher.Tell(), 23);
        EXPECT_TRUE(cipher.FlushCached());
    }
    const Bytes file = memory.Contents();
    ASSERT_EQ(file.size(), 48u);
    const Bytes back = Decipher(file, 0, 48);
    Bytes expected = data;
    expected[20] = 0xAA;
    expected[21] = 0xBB;
    expected[22] = 0xCC;
    EXPECT_EQ(back, expected);
}

TEST(KrzBinaryTokenStream, EdgesOfTheData)
{
    // A file that ends at the base has no block; a cut block ends the data.
    const Bytes prefix = {1, 2, 3};
    EXPECT_TRUE(Decipher(prefix, 3, 16).empty());
    Bytes file = Encipher(prefix, Bytes(40, 7));
    file.resize(file.size() - 5);
    EXPECT_EQ(Decipher(file, 3, 64).size(), 32u);

    // Origin 2 is the parent's end; the parent's state shows through.
    KrzMemoryChannel memory(Encipher({}, Bytes(16, 9)));
    KrzBinaryTokenStream cipher(kKey, 0, memory.get(), KrzTokenStream::ReadMode, false);
    EXPECT_EQ(cipher.Seek(0, 2), 0);
    EXPECT_EQ(cipher.Tell(), 16);
    EXPECT_TRUE(cipher.IsOpen());
    EXPECT_FALSE(cipher.Truncate(0));
    EXPECT_EQ(cipher.GetSize(), 0);
}

// After a seek the parent's position is unknown: block 0 is then read from, and written to, its
// own place like every other block, not wherever the parent happens to stand.
TEST(KrzBinaryTokenStream, BlockZeroAfterASeekGoesToItsOwnPlace)
{
    const Bytes prefix = {'p', 'r', 'e', 'f', 'i', 'x'};
    const std::int64_t base = static_cast<std::int64_t>(prefix.size());
    Bytes data(48);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(200 - i);
    {
        KrzMemoryChannel memory(Encipher(prefix, data));
        memory->Seek(base, 0);
        KrzBinaryTokenStream cipher(kKey, base, memory.get(), KrzTokenStream::ReadMode, false);
        unsigned char out[20] = {};
        ASSERT_EQ(cipher.Read(out, 20), 20);
        ASSERT_EQ(cipher.Seek(base + 3, 0), 0);
        ASSERT_EQ(cipher.Read(out, 5), 5);
        EXPECT_TRUE(std::equal(out, out + 5, data.begin() + 3));
    }
    KrzMemoryChannel memory(prefix);
    memory->Seek(0, 2);
    {
        KrzBinaryTokenStream cipher(kKey, base, memory.get(), KrzTokenStream::WriteMode, false);
        ASSERT_EQ(cipher.Write(data.data(), 32), 32);
        ASSERT_EQ(cipher.Seek(base, 0), 0);
        const Bytes again(16, 0x5A);
        ASSERT_EQ(cipher.Write(again.data(), 16), 16);
        ASSERT_EQ(cipher.Seek(base + 40, 0), 0);
        EXPECT_TRUE(cipher.FlushCached());
    }
    const Bytes file = memory.Contents();
    ASSERT_EQ(file.size(), prefix.size() + 32);
    Bytes expected(32, 0x5A);
    std::copy(data.begin() + 16, data.begin() + 32, expected.begin() + 16);
    EXPECT_EQ(Decipher(file, base, 32), expected);
}
