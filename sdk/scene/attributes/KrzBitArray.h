// KrzBitArray: a growable set of bit flags indexed from 0 (bit i is bit i mod 8 of byte i / 8, least
// significant first). Bytes past the last bit ever set are 0. A growth that cannot allocate keeps the
// buffer and every bit as they were and reports false; nothing throws.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzBitArray {
public:
    // Empty; a non-zero bitCount grows the buffer to bitCount / 8 + 1 bytes at once.
    explicit KrzBitArray(unsigned bitCount = 0) noexcept;
    virtual ~KrzBitArray();

    KrzBitArray(const KrzBitArray&) = delete;
    KrzBitArray& operator=(const KrzBitArray&) = delete;

    // Reallocates to n + n mod 4 bytes (at least 4); new bytes are 0, so old bits survive any growth.
    // False, with nothing changed, when the size passes INT32_MAX bytes or the allocation fails.
    bool Grow(unsigned n) noexcept;

    // Set or clear bit i, growing to i / 8 + 1 bytes first when byte i / 8 lies past the buffer.
    // False when that growth failed (the array is then unchanged).
    bool Set(unsigned i) noexcept;
    bool Reset(unsigned i) noexcept;

    // Every byte of the buffer becomes 0xFF or 0; nothing without a buffer.
    void SetAll(bool value) noexcept;

    bool Test(unsigned i) const noexcept;

    // Bit positions, or -1 when there is none. Walk a set with FirstSet, then NextSet of each result.
    std::int64_t FirstSet() const noexcept;
    std::int64_t LastSet() const noexcept;
    // Lowest set bit above i; -1 also for i = UINT_MAX (-1 as unsigned) and when i + 1 is past the buffer.
    std::int64_t NextSet(unsigned i) const noexcept;
    // Highest set bit below i; -1 for i = 0 and i = UINT_MAX.
    std::int64_t PreviousSet(unsigned i) const noexcept;

    std::int32_t ByteCount() const noexcept { return byteCount; }

    // Readable as they are; changed only through the operations above.
    unsigned char* bits = nullptr;
    std::int32_t byteCount = 0;

private:
    bool GrowToHold(unsigned i) noexcept;
};

} // namespace krzsdk
