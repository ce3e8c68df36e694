// Little pieces of a fuzz input: bytes, little-endian 32-bit integers and doubles, zeros once the
// input runs out. Shared by the targets that build objects from the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

} // namespace krzfuzz
