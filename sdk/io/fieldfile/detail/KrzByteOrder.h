// Loads and stores of little- and big-endian integers at unaligned byte addresses, and in-place
// element swapping. Callers guarantee that the bytes addressed exist.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace krzsdk::detail {

static_assert(std::endian::native == std::endian::little, "the loads and stores assume a little-endian host");

inline std::uint16_t KrzSwap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
inline std::uint32_t KrzSwap32(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t KrzSwap64(std::uint64_t v) { return __builtin_bswap64(v); }

// Reads an unsigned value of `width` bytes (1, 2, 4 or 8) stored little-endian, or big-endian
// when `bigEndian` is set.
inline std::uint64_t KrzLoadUInt(const void* bytes, int width, bool bigEndian)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    // The header and value widths in one load each (the host is little-endian).
    if (width == 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return bigEndian ? KrzSwap64(v) : v;
    }
    if (width == 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return bigEndian ? KrzSwap32(v) : v;
    }
    std::uint64_t value = 0;
    if (bigEndian) {
        for (int i = 0; i < width; ++i) value = (value << 8) | p[i];
    } else {
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | p[i];
    }
    return value;
}

// Stores the low `width` bytes of `value` in the chosen byte order.
inline void KrzStoreUInt(void* bytes, std::uint64_t value, int width, bool bigEndian)
{
    auto* p = static_cast<unsigned char*>(bytes);
    if (width == 8) {
        const std::uint64_t v = bigEndian ? KrzSwap64(value) : value;
        std::memcpy(p, &v, 8);
        return;
    }
    if (width == 4) {
        const auto low = static_cast<std::uint32_t>(value);
        const std::uint32_t v = bigEndian ? KrzSwap32(low) : low;
        std::memcpy(p, &v, 4);
        return;
    }
    for (int i = 0; i < width; ++i) {
        unsigned char byte = static_cast<unsigned char>(value >> (8 * i));
        p[bigEndian ? width - 1 - i : i] = byte;
    }
}

// Copies `count` elements of `size` bytes (2, 4 or 8; other sizes copy nothing) from `source` to
// `target`, reversing the bytes of each. The two areas are the same (in place) or do not overlap.
// One pass over both, sixteen bytes a step where the processor has vector registers.
void KrzCopySwapped(void* target, const void* source, std::uint64_t count, int size) noexcept;

// Reverses the bytes of each of `count` elements of `size` bytes (2, 4 or 8) in place.
inline void KrzSwapElements(void* data, std::uint64_t count, int size)
{
    KrzCopySwapped(data, data, count, size);
}

} // namespace krzsdk::detail
