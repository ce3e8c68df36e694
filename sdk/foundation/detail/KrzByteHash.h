// The fixed byte hash of the shading tables and the shader-file table: one step per byte taken
// as a signed value, then a final mix (32-bit unsigned arithmetic). Fixed, not keyed: where a
// table's iteration order is behaviour, it follows from this hash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk::detail {

inline std::uint32_t KrzByteHashStep(std::uint32_t h, const void* data, std::size_t length) noexcept
{
    const auto* bytes = static_cast<const std::int8_t*>(data);
    for (std::size_t i = 0; i < length; ++i) {
        h = (h + static_cast<std::uint32_t>(static_cast<std::int32_t>(bytes[i]))) * 1025u;
        h ^= h >> 16;
    }
    return h;
}

inline std::uint32_t KrzByteHashFinish(std::uint32_t h) noexcept
{
    h *= 9u;
    h ^= h >> 11;
    h *= 32769u;
    return h;
}

inline std::uint32_t KrzByteHash(const void* data, std::size_t length) noexcept
{
    return KrzByteHashFinish(KrzByteHashStep(0, data, length));
}

} // namespace krzsdk::detail
