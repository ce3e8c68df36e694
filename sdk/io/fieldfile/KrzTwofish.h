// KrzTwofish: the Twofish block cipher (128-bit key, 16 rounds, one 16-byte block at a time) with
// its two byte orders as explicit parameters: how a block is loaded into four 32-bit words, and
// from which end the round function and the key schedule take the bytes of a word. The standard
// cipher is (little-endian blocks, least significant byte first); the native scene files use
// (big-endian blocks, most significant byte first). Key words are always the key bytes taken
// little-endian. Not a protection: the files only keep a legacy scrambling compatible.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzTwofish {
public:
    enum class BlockOrder { LittleEndian, BigEndian };
    enum class ByteOrder { LeastSignificantFirst, MostSignificantFirst };

    KrzTwofish(BlockOrder blockOrder = BlockOrder::LittleEndian,
               ByteOrder byteOrder = ByteOrder::LeastSignificantFirst) noexcept;

    // Expands the 16 key bytes: subkeys and the full key-dependent S-box table.
    void SetKey(const unsigned char key[16]) noexcept;
    // in and out may be the same 16 bytes.
    void EncryptBlock(const unsigned char in[16], unsigned char out[16]) const noexcept;
    void DecryptBlock(const unsigned char in[16], unsigned char out[16]) const noexcept;

    // Wipes the key material.
    ~KrzTwofish();

private:
    unsigned Byte(std::uint32_t word, int index) const noexcept;
    std::uint32_t G(std::uint32_t x, int first) const noexcept;
    std::uint32_t LoadWord(const unsigned char* p) const noexcept;
    void StoreWord(unsigned char* p, std::uint32_t word) const noexcept;

    BlockOrder mBlockOrder;
    ByteOrder mByteOrder;
    std::uint32_t mSubkeys[40] = {};
    std::uint32_t mSBox[4][256] = {};
};

} // namespace krzsdk
