// kiv::ImageIO: loading and saving images. Stand-in for the Quv_Image codecs: PNG (libpng) and JPEG
// (libjpeg) both ways, and uncompressed 32-bit DDS files (level 0 of any byte-aligned channel
// layout) for reading only. The file kind is taken from the content when loading and from the
// extension (".png", ".jpg", ".jpeg") when saving. Safe for untrusted files: a damaged, cut or
// oversized file gives no image (a JPEG that ends early is refused, not filled in).
#pragma once

#include "Quv_Image/IImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kiv {

class ImageIO {
public:
    // The image in `format` (0 or 1), or in the file's own layout for -1 (format 0 when it has an
    // alpha channel, otherwise 1). Null when the file cannot be read or decoded.
    static std::shared_ptr<IImage> Load(const std::wstring& path, int format = -1);
    // The same from bytes in memory.
    static std::shared_ptr<IImage> Decode(const std::uint8_t* data, std::size_t size, int format = -1);
    // Writes the image as the path's extension says (JPEG at quality 90 drops alpha). The file is
    // written whole or not at all: false leaves an earlier file as it was.
    static bool Save(const std::shared_ptr<const IImage>& image, const std::wstring& path);
    static bool Save(const IImage& image, const std::wstring& path);
};

} // namespace kiv
