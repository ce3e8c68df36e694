// Little pieces of a fuzz input: bytes, little-endian 32-bit integers and doubles, zeros once the
// input runs out. Shared by the targets that build objects from the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace krzfuzz {

struct ByteCursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::int32_t Int()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t(Byte()) << (8 * i);
        return static_cast<std::int32_t>(value);
    }
    double Double()
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= std::uint64_t(Byte()) << (8 * i);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    std::size_t Left() const { return at < size ? size - at : 0; }
    // Any trivially copyable value, from its bytes in the machine's order.
    template <typename T>
    T Read()
    {
        unsigned char bytes[sizeof(T)];
        for (unsigned char& b : bytes) b = Byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
};

// A coordinate of the design-geometry targets from one or two bytes: mostly a grid of `step`
// units with a fine part of 1/1024, sometimes a value the tools must refuse or survive (NaN,
// infinities, 1e300, 1e-300).
template <typename NextByte>
double Coordinate(NextByte&& next, double step)
{
    const std::uint8_t code = next();
    switch (code) {
    case 0xF0: return std::numeric_limits<double>::quiet_NaN();
    case 0xF1: return std::numeric_limits<double>::infinity();
    case 0xF2: return -std::numeric_limits<double>::infinity();
    case 0xF3: return 1e300;
    case 0xF4: return 1e-300;
    default: break;
    }
    return static_cast<double>(static_cast<std::int8_t>(code)) * step + next() * (1.0 / 1024.0);
}

} // namespace krzfuzz
