#include "Quv_Image/ImageUtil.h"

#include <new>
#include <vector>

namespace kiv {
namespace {

class MemoryImage : public IImage {
public:
    MemoryImage(std::uint32_t width, std::uint32_t height, int format)
        : m_width(width), m_height(height), m_format(format),
          m_pixels(std::size_t(width) * height * (format == kImageFormatRGBA8 ? 4 : 3))
    {
    }

    std::uint32_t width() const override { return m_width; }
    std::uint32_t height() const override { return m_height; }
    int format() const override { return m_format; }
    std::uint32_t bytesPerPixel() const override { return m_format == kImageFormatRGBA8 ? 4 : 3; }
    std::size_t byteCount() const override { return m_pixels.size(); }
    const std::uint8_t* data() const override { return m_pixels.data(); }
    std::uint8_t* data() override { return m_pixels.data(); }

    int computeAlphaHint() const override
    {
        if (m_format != kImageFormatRGBA8) return kAlphaOpaque;
        bool all255 = true, all0 = true, onlyExtremes = true;
        for (std::size_t i = 3; i < m_pixels.size(); i += 4) {
            const std::uint8_t alpha = m_pixels[i];
            all255 = all255 && alpha == 255;
            all0 = all0 && alpha == 0;
            onlyExtremes = onlyExtremes && (alpha == 0 || alpha == 255);
        }
        if (all255) return kAlphaOpaque;
        if (all0) return kAlphaUnused;
        return onlyExtremes ? kAlphaCutOut : kAlphaTranslucent;
    }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    int m_format;
    std::vector<std::uint8_t> m_pixels;
};

} // namespace

std::shared_ptr<IImage> ImageUtil::CreateImage(std::uint32_t width, std::uint32_t height, int format,
                                               std::uint32_t /*levels*/, bool /*shared*/)
{
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxPixels) return nullptr;
    if (format != kImageFormatRGBA8 && format != kImageFormatRGB8) return nullptr;
    try {
        return std::make_shared<MemoryImage>(width, height, format);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<IImage> ImageUtil::CreateConvertedImage(const std::shared_ptr<const IImage>& image, int format)
{
    if (!image) return nullptr;
    std::shared_ptr<IImage> out = CreateImage(image->width(), image->height(), format, 1, false);
    if (!out) return nullptr;
    const std::size_t pixels = std::size_t(image->width()) * image->height();
    const std::uint32_t from = image->bytesPerPixel();
    const std::uint32_t to = out->bytesPerPixel();
    if (image->byteCount() < pixels * from) return nullptr;
    const std::uint8_t* source = image->data();
    std::uint8_t* target = out->data();
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::uint32_t c = 0; c < 3; ++c) target[i * to + c] = source[i * from + c];
        if (to == 4) target[i * to + 3] = from == 4 ? source[i * from + 3] : 255;
    }
    return out;
}

} // namespace kiv
