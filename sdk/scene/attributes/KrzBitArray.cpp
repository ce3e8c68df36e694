// Bit array operations; scans go a byte at a time and skip zero bytes.
#include "scene/attributes/KrzBitArray.h"

#include <bit>
#include <cstring>

#include "foundation/KrzMemory.h"

namespace krzsdk {

namespace {

// Stores flags in a zero-filled byte buffer that grows on demand and finds set bits by scanning
// bytes up or down. Set and Reset go through GrowToHold, which calls Grow only when the byte is
// missing; tests and scans never allocate and treat bits past the buffer as clear. Positions are
// returned in 64 bits so that -1 stays distinct from every index.
constexpr unsigned kNoBit = ~0u;

// Lowest set bit of the byte at or above bit `fromBit` of it, or -1.
int LowestBitFrom(unsigned char byte, unsigned fromBit)
{
    // For byte 0x28 (bits 3 and 5) and fromBit 4 the mask leaves 0x20, giving 5.
    const unsigned masked = byte & (0xFFu << fromBit) & 0xFFu;
    return masked == 0 ? -1 : std::countr_zero(masked);
}

// Highest set bit of the byte at or below bit `toBit` of it, or -1.
int HighestBitTo(unsigned char byte, unsigned toBit)
{
    // For byte 0x28 and toBit 4 the mask is 0x1F, which leaves 0x08 and gives 3.
    const unsigned masked = byte & (0xFFu >> (7u - toBit));
    return masked == 0 ? -1 : 31 - std::countl_zero(masked);
}

} // namespace

KrzBitArray::KrzBitArray(unsigned bitCount) noexcept
{
    if (bitCount != 0) Grow(bitCount / 8 + 1);
}

KrzBitArray::~KrzBitArray()
{
    KrzFreeIfSet(bits);
    bits = nullptr;
    byteCount = 0;
}

bool KrzBitArray::Grow(unsigned n) noexcept
{
    // Computed in 64 bits so a large n cannot wrap before the limit test. Examples: 1 gives 4
    // bytes, 5 gives 6, 6 gives 8.
    std::int64_t size = std::int64_t(n) + n % 4;
    if (size < 4) size = 4;
    if (size > INT32_MAX) return false;
    auto* grown = static_cast<unsigned char*>(KrzRealloc(bits, static_cast<std::size_t>(size)));
    if (!grown) return false;
    // Only the added tail is cleared; a smaller n shrinks the buffer and drops the bits beyond it.
    if (size > byteCount) std::memset(grown + byteCount, 0, static_cast<std::size_t>(size - byteCount));
    bits = grown;
    byteCount = static_cast<std::int32_t>(size);
    return true;
}

bool KrzBitArray::GrowToHold(unsigned i) noexcept
{
    const unsigned byte = i / 8;
    if (bits && std::int64_t(byte) < byteCount) return true;
    return Grow(byte + 1);
}

bool KrzBitArray::Set(unsigned i) noexcept
{
    if (!GrowToHold(i)) return false;
    bits[i / 8] = static_cast<unsigned char>(bits[i / 8] | (1u << (i % 8)));
    return true;
}

bool KrzBitArray::Reset(unsigned i) noexcept
{
    // Clearing a bit past the buffer also grows it, so this can fail for lack of memory.
    if (!GrowToHold(i)) return false;
    bits[i / 8] = static_cast<unsigned char>(bits[i / 8] & ~(1u << (i % 8)));
    return true;
}

void KrzBitArray::SetAll(bool value) noexcept
{
    if (!bits) return;
    // Fills the spare bits too: an array built for 10 bits has 4 bytes, so after SetAll(true)
    // LastSet gives 31.
    std::memset(bits, value ? 0xFF : 0, static_cast<std::size_t>(byteCount));
}

bool KrzBitArray::Test(unsigned i) const noexcept
{
    if (!bits || std::int64_t(i / 8) >= byteCount) return false;
    return (bits[i / 8] >> (i % 8)) & 1u;
}

std::int64_t KrzBitArray::FirstSet() const noexcept
{
    if (!bits) return -1;
    for (std::int64_t byte = 0; byte < byteCount; ++byte) {
        if (bits[byte] != 0) return byte * 8 + std::countr_zero(unsigned(bits[byte]));
    }
    return -1;
}

std::int64_t KrzBitArray::LastSet() const noexcept
{
    if (!bits) return -1;
    for (std::int64_t byte = std::int64_t(byteCount) - 1; byte >= 0; --byte) {
        if (bits[byte] != 0) return byte * 8 + HighestBitTo(bits[byte], 7);
    }
    return -1;
}

std::int64_t KrzBitArray::NextSet(unsigned i) const noexcept
{
    if (!bits || i == kNoBit) return -1;
    // Widened before adding, and the search may start in the next byte: i = 7 starts at bit 0 of
    // byte 1.
    const std::int64_t from = std::int64_t(i) + 1;
    std::int64_t byte = from / 8;
    if (byte >= byteCount) return -1;
    const int inFirst = LowestBitFrom(bits[byte], unsigned(from % 8));
    if (inFirst >= 0) return byte * 8 + inFirst;
    for (++byte; byte < byteCount; ++byte) {
        if (bits[byte] != 0) return byte * 8 + std::countr_zero(unsigned(bits[byte]));
    }
    return -1;
}

std::int64_t KrzBitArray::PreviousSet(unsigned i) const noexcept
{
    if (!bits || i == 0 || i == kNoBit) return -1;
    std::int64_t from = std::int64_t(i) - 1;
    const std::int64_t lastBit = std::int64_t(byteCount) * 8 - 1;
    // An index far past the buffer starts from its last bit, which keeps the first byte read in
    // range.
    if (from > lastBit) from = lastBit;
    std::int64_t byte = from / 8;
    const int inFirst = HighestBitTo(bits[byte], unsigned(from % 8));
    if (inFirst >= 0) return byte * 8 + inFirst;
    for (--byte; byte >= 0; --byte) {
        if (bits[byte] != 0) return byte * 8 + HighestBitTo(bits[byte], 7);
    }
    return -1;
}

} // namespace krzsdk
