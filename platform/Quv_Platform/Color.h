// kiv::Color: an 8-bit RGBA colour of the host. Stand-in for the Quv_Platform value type:
// four channels stored red, green, blue, alpha; no colour spaces.
#pragma once

#include <cstdint>

namespace kiv {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend bool operator==(const Color& x, const Color& y) {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }
};

} // namespace kiv
