// kiv::Color: the host's 8-bit colour (red, green, blue, alpha, in that order in memory). Stand-in
// for the Quv_VisAPI value type: no colour spaces, no premultiplication.
#pragma once

#include <array>
#include <cstdint>

namespace kiv {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    constexpr Color() = default;
    constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha) {}
    // From the four bytes of an effect colour.
    constexpr Color(const std::array<std::uint8_t, 4>& rgba) : r(rgba[0]), g(rgba[1]), b(rgba[2]), a(rgba[3]) {}

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

} // namespace kiv
