// kiv::IImage: the host's in-memory raster image. Stand-in for the Quv_Image interface with three
// 8-bit layouts: format 0 holds four bytes per pixel (red, green, blue, alpha: alpha last), format 1
// three (red, green, blue; opaque), format 6 one (a single channel, L8). Rows run top to bottom
// without padding. No mipmaps beyond level 0, no compressed layouts (isCompressed is false for every
// image of the stand-in), no colour management.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv {

enum ImageFormat : int {
    kImageFormatRGBA8 = 0,
    kImageFormatRGB8 = 1,
    kImageFormatL8 = 6,
};

class IImage {
public:
    // What the alpha channel needs: 1 opaque (no alpha, or all 255), 2 cut-out (only 0 and 255),
    // 3 translucent (other values), 4 unused (all 0: a padding byte rather than coverage).
    enum AlphaHint : int { kAlphaOpaque = 1, kAlphaCutOut = 2, kAlphaTranslucent = 3, kAlphaUnused = 4 };

    virtual ~IImage() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    virtual int format() const = 0;
    virtual std::uint32_t bytesPerPixel() const = 0;
    virtual std::size_t byteCount() const = 0;
    virtual const std::uint8_t* data() const = 0;
    virtual std::uint8_t* data() = 0;
    virtual int computeAlphaHint() const = 0;
    // Whether the pixels are stored in a block-compressed layout.
    virtual bool isCompressed() const { return false; }
};

} // namespace kiv
