/*
 * Holds pixels in a zero-filled vector behind the IImage interface and does per-pixel work on
 * them: layout conversion, channel extraction, alpha filling and luminance. New images come from
 * CreateImage, which enforces the size and format limits, so the other functions just pass its
 * null on. Sources are reached through IImage alone, and their byte count is checked against their
 * dimensions before a pixel is read. The loader and decompression entry points forward to
 * ImageIO::Load and to the conversion.
 */
#include "Quv_Image/ImageUtil.h"

#include "Quv_Image/ImageIO.h"

#include <new>
#include <vector>

namespace kiv {
namespace {

// Size and layout are fixed at construction, so the byte count keeps matching them. Callers can
// change the pixels but not resize them.
class MemoryImage : public IImage {
public:
    MemoryImage(std::uint32_t width, std::uint32_t height, int format)
        : m_width(width), m_height(height), m_format(format),
          m_pixels(std::size_t(width) * height * BytesPerPixel(format))
    {
    }

    std::uint32_t width() const override { return m_width; }
    std::uint32_t height() const override { return m_height; }
    int format() const override { return m_format; }
    std::uint32_t bytesPerPixel() const override { return BytesPerPixel(m_format); }
    // Static because the constructor needs it to size the vector. An unknown format would count as
    // 3 bytes; CreateImage lets none through.
    static std::uint32_t BytesPerPixel(int format) { return format == kImageFormatRGBA8 ? 4 : (format == kImageFormatL8 ? 1 : 3); }
    std::size_t byteCount() const override { return m_pixels.size(); }
    const std::uint8_t* data() const override { return m_pixels.data(); }
    std::uint8_t* data() override { return m_pixels.data(); }

    int computeAlphaHint() const override
    {
        if (m_format != kImageFormatRGBA8) return kAlphaOpaque;
        bool all255 = true, all0 = true, onlyExtremes = true;
        // Starts at the first alpha byte and steps from pixel to pixel. Values 0 and 255 together
        // give cut-out; a single 128 makes the image translucent.
        for (std::size_t i = 3; i < m_pixels.size(); i += 4) {
            const std::uint8_t alpha = m_pixels[i];
            all255 = all255 && alpha == 255;
            all0 = all0 && alpha == 0;
            onlyExtremes = onlyExtremes && (alpha == 0 || alpha == 255);
        }
        if (all255) return kAlphaOpaque;
        // Has to precede the cut-out test, since an image whose alpha is 0 throughout also passes
        // onlyExtremes.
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
    // The product is formed in 64 bits, where two 32-bit sides cannot overflow. 8192 x 8192 is
    // just accepted, 8193 x 8192 is not; only the product counts, so 65536 x 1024 passes too.
    if (width == 0 || height == 0 || std::uint64_t(width) * height > kMaxPixels) return nullptr;
    if (format != kImageFormatRGBA8 && format != kImageFormatRGB8 && format != kImageFormatL8) return nullptr;
    try {
        return std::make_shared<MemoryImage>(width, height, format);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The result is a separate image even when the format stays the same, so changing it leaves the
// source alone.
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
        const std::uint8_t* pixel = source + i * from;
        std::uint8_t* into = target + i * to;
        if (to == 1) {
            // One channel from colour: the luminance.
            into[0] = from == 1 ? pixel[0] : Luminance(pixel);
            continue;
        }
        // A single-channel source has one byte to read, so index 0 serves all three colours: grey
        // 40 becomes 40 40 40, plus 255 for RGBA.
        for (std::uint32_t c = 0; c < 3; ++c) into[c] = pixel[from == 1 ? 0 : c];
        if (to == 4) into[3] = from == 4 ? pixel[3] : 255;
    }
    return out;
}

void ImageUtil::ClearAlpha(const std::shared_ptr<IImage>& image)
{
    if (!image || image->format() != kImageFormatRGBA8) return;
    const std::size_t pixels = std::size_t(image->width()) * image->height();
    if (image->byteCount() < pixels * 4) return;
    std::uint8_t* data = image->data();
    for (std::size_t i = 0; i < pixels; ++i) data[i * 4 + 3] = 255;
}

std::shared_ptr<IImage> ImageUtil::ExtractColorChannel(const std::shared_ptr<const IImage>& image, int channel)
{
    if (!image || channel < 0 || channel > 4) return nullptr;
    const std::uint32_t step = image->bytesPerPixel();
    const std::size_t pixels = std::size_t(image->width()) * image->height();
    if (image->byteCount() < pixels * step) return nullptr;
    std::shared_ptr<IImage> out = CreateImage(image->width(), image->height(), kImageFormatL8, 1, false);
    if (!out) return nullptr;
    const std::uint8_t* source = image->data();
    std::uint8_t* target = out->data();
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* pixel = source + i * step;
        // Tested first because the branches below read up to three or four bytes per pixel. The
        // one channel stands for red, green, blue and luminance alike; only alpha is made up as
        // 255.
        if (step == 1) {
            target[i] = channel == 3 ? 255 : pixel[0];
        } else if (channel == 4) {
            target[i] = Luminance(pixel);
        } else if (channel == 3) {
            target[i] = step == 4 ? pixel[3] : 255;
        } else {
            target[i] = pixel[channel];
        }
    }
    return out;
}

// The shared request has no effect; the caller gets its own level 0 copy even if the format
// already matches.
std::shared_ptr<IImage> ImageUtil::CreateMipmaps(const std::shared_ptr<const IImage>& image, int format, bool /*shared*/)
{
    return CreateConvertedImage(image, format);
}

// Adding 128 before the shift rounds to the nearest value. White gives 65408 >> 8 = 255, so the
// result always fits a byte; 10, 20, 30 gives 4768 >> 8 = 18.
std::uint8_t ImageUtil::Luminance(const std::uint8_t* rgb)
{
    // Rec. 601 weights in fixed point (they sum to 256).
    return static_cast<std::uint8_t>((77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2] + 128u) >> 8);
}

std::shared_ptr<IImage> ImageLoader::Load(const std::wstring& path) { return ImageIO::Load(path); }

std::shared_ptr<IImage> ImageDXT::DecompressImage(const std::shared_ptr<const IImage>& image, int format)
{
    return ImageUtil::CreateConvertedImage(image, format);
}

} // namespace kiv
