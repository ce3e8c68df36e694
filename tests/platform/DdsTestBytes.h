// DDS bytes for the image tests and the image fuzz seeds: the 128-byte header ("DDS ", the 124-byte
// header, its pixel format) of an uncompressed image, to which callers append the pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace ddstest {

inline std::vector<std::uint8_t> DdsHeader(std::uint32_t width, std::uint32_t height, std::uint32_t flags,
                                           std::uint32_t fourCC, std::uint32_t bits, std::uint32_t red,
                                           std::uint32_t green, std::uint32_t blue, std::uint32_t alpha)
{
    std::vector<std::uint8_t> file(128, 0);
    auto put = [&file](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    file[0] = 'D', file[1] = 'D', file[2] = 'S', file[3] = ' ';
    put(4, 124);
    put(12, height);
    put(16, width);
    put(76, 32);  // pixel format size
    put(80, flags);
    put(84, fourCC);
    put(88, bits);
    put(92, red);
    put(96, green);
    put(100, blue);
    put(104, alpha);
    return file;
}

// A8R8G8B8: blue, green, red, alpha bytes per pixel.
inline std::vector<std::uint8_t> DdsArgbHeader(std::uint32_t width, std::uint32_t height)
{
    return DdsHeader(width, height, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
}

} // namespace ddstest
