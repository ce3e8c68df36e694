// kiv::ImageUtil: creation and layout conversion of in-memory images. Stand-in for the Quv_Image
// utilities for the layouts of IImage.h; no scaling, no mipmap generation, no channel extraction
// beyond what the conversions need.
#pragma once

#include "Quv_Image/IImage.h"

#include <cstdint>
#include <memory>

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
    static std::shared_ptr<IImage> CreateConvertedImage(const std::shared_ptr<const IImage>& image, int format);
};

} // namespace kiv
