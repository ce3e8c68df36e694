// kiv::ImageUtil: creation, layout conversion and channel work on in-memory images; kiv::ImageLoader
// loads an image file, kiv::ImageDXT undoes block compression. Stand-in for the Quv_Image utilities
// for the layouts of IImage.h; no scaling, no mipmap levels beyond the first.
#pragma once

#include "Quv_Image/IImage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kiv {

class ImageUtil {
public:
    // Largest pixel count an image may have (8192 x 8192).
    static constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;

    // A new image; its bytes are zero. `levels` mipmap levels are asked for, only level 0 is kept;
    // `shared` asks for memory shared with a device, which this stand-in does not have. Null for a
    // zero or too large size, an unknown format or exhausted memory.
    static std::shared_ptr<IImage> CreateImage(std::uint32_t width, std::uint32_t height, int format,
                                               std::uint32_t levels, bool shared);
    // A copy in another layout (format 1 to 0 gains alpha 255; 0 to 1 drops alpha). Null for a null
    // image, an unknown format or exhausted memory.
    // Format 6 to colour repeats the channel; colour to format 6 takes the luminance.
    static std::shared_ptr<IImage> CreateConvertedImage(const std::shared_ptr<const IImage>& image, int format);
    // Every alpha value of a format-0 image becomes 255; other images stay as they are.
    static void ClearAlpha(const std::shared_ptr<IImage>& image);
    // A format-6 image of one channel: 0 red, 1 green, 2 blue, 3 alpha (255 without one), 4 the
    // luminance. Null for a null image, another channel or exhausted memory.
    static std::shared_ptr<IImage> ExtractColorChannel(const std::shared_ptr<const IImage>& image, int channel);
    // The image with its mipmap chain in `format` (shared with a device when `shared`). The stand-in
    // keeps level 0 only: a copy in that layout. Null as CreateConvertedImage gives it.
    static std::shared_ptr<IImage> CreateMipmaps(const std::shared_ptr<const IImage>& image, int format, bool shared);
    // Rec. 601 luminance of red, green and blue bytes.
    static std::uint8_t Luminance(const std::uint8_t* rgb);
};

class ImageLoader {
public:
    // The file's image in its own layout (ImageIO::Load), or null.
    static std::shared_ptr<IImage> Load(const std::wstring& path);
};

class ImageDXT {
public:
    // The image's pixels in `format`; the stand-in holds no compressed layout, so this is the
    // layout conversion. Null as CreateConvertedImage gives it.
    static std::shared_ptr<IImage> DecompressImage(const std::shared_ptr<const IImage>& image, int format);
};

} // namespace kiv
