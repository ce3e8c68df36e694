/*
 * Turns PNG, JPEG and DDS bytes into in-memory images and writes images back as PNG or JPEG.
 * Loading reads the file whole and hands it to Decode, which picks a decoder by the leading
 * signature bytes; each decoder settles the output layout and checks the dimensions before it asks
 * ImageUtil for an image to fill. When saving, the extension picks an encoder, the result is built
 * in memory and it reaches the disk through a neighbouring temporary file. Failures end as null or
 * false. libjpeg reports its errors by longjmp, so the two functions that drive it free their
 * buffers by hand.
 */
#include "Quv_Image/ImageIO.h"

#include "Quv_Image/ImageUtil.h"
#include "Quv_Platform/StringUtils.h"

#include <algorithm>
#include <csetjmp>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include <png.h>
// jpeglib.h expects size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace kiv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Larger files are not images this module reads.
constexpr std::uint64_t kMaxFileSize = std::uint64_t(1) << 30;

// Measures the file by seeking to its end, then reads it in one call. Each step runs only while ok
// holds, so a single fclose serves success and failure alike. An empty file succeeds with an empty
// vector, which Decode then turns away by its size test.
bool readWholeFile(const std::wstring& path, Bytes& out)
{
    if (path.empty()) return false;
    std::FILE* file = std::fopen(ToUtf8(path).c_str(), "rb");
    if (file == nullptr) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    // A file of exactly 1 << 30 (1073741824) bytes is still read, one byte more is refused. The
    // last seek goes back to the start: measuring left the position at the end, where fread would
    // get nothing.
    ok = ok && size >= 0 && std::uint64_t(size) <= kMaxFileSize && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            out.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            // Caught here rather than passed on, so that the handle is still closed below.
            ok = false;
        }
    }
    ok = ok && std::fread(out.data(), 1, out.size(), file) == out.size();
    std::fclose(file);
    return ok;
}

// Writes beside the target and renames over it, so that a failure leaves the old file whole.
bool writeWholeFile(const std::wstring& path, const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path target(ToUtf8(path));
    std::filesystem::path temporary = target;
    temporary += ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
    // fwrite: a full disk can show up here first.
    const bool closed = std::fclose(file) == 0;
    std::error_code error;
    if (written && closed) {
        // The temporary lies in the target's own directory, which keeps the rename within one file
        // system. A failed rename falls through to the removal below, just as a short write does.
        std::filesystem::rename(temporary, target, error);
        if (!error) return true;
    }
    std::filesystem::remove(temporary, error);
    return false;
}

// Resolves -1 by whether the source has alpha; format is written only on success. The
// single-channel layout is refused although IImage knows it, so the decoders have just steps of 3
// and 4 bytes to handle.
bool wantedFormat(int asked, bool hasAlpha, int& format)
{
    if (asked == -1) asked = hasAlpha ? kImageFormatRGBA8 : kImageFormatRGB8;
    if (asked != kImageFormatRGBA8 && asked != kImageFormatRGB8) return false;
    format = asked;
    return true;
}

// --- PNG ---------------------------------------------------------------------------------------

// Whether the data holds the PNG end chunk with its CRC: a file cut after its pixel data decodes
// whole otherwise, and a cut file is refused all the same.
bool hasPngEnd(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t kEnd[4] = {'I', 'E', 'N', 'D'};
    // Searching backwards finds the last occurrence of the name, since the same four letters may
    // also turn up earlier inside other chunks. The CRC is tested for presence, not value: in 1000
    // bytes a name ending at 996 leaves 4 and passes, while the same data cut by one byte leaves 3
    // and fails.
    const std::reverse_iterator<const std::uint8_t*> first(data + size), last(data);
    const auto found = std::search(first, last, std::rbegin(kEnd), std::rend(kEnd));
    if (found == last) return false;
    // The reversed match ends at the name's last letter: its base is just past the name.
    const std::size_t afterName = static_cast<std::size_t>(found.base() - data);
    return size - afterName >= 4;
}

std::shared_ptr<IImage> decodePng(const std::uint8_t* data, std::size_t size, int asked)
{
    if (!hasPngEnd(data, size)) return nullptr;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) return nullptr;
    int format = 0;
    // Here png.format still describes the file, so its alpha flag tells what the file holds.
    // Further down the same field is overwritten with the layout wanted from libpng.
    if (!wantedFormat(asked, (png.format & PNG_FORMAT_FLAG_ALPHA) != 0, format) || png.width == 0 || png.height == 0 ||
        std::uint64_t(png.width) * png.height > ImageUtil::kMaxPixels) {
        // Until finish_read has been called, an early exit has to release the reader itself.
        png_image_free(&png);
        return nullptr;
    }
    // Has to precede the size comparison, because PNG_IMAGE_SIZE derives the bytes per pixel from
    // this field: 5 x 2 pixels as RGB make 30 bytes on both sides.
    png.format = format == kImageFormatRGBA8 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // When a file with alpha is read as RGB and no background colour is given, libpng composes
    // onto what the buffer already holds. The new image starts as zeros, so transparent areas come
    // out black.
    std::shared_ptr<IImage> image = ImageUtil::CreateImage(png.width, png.height, format, 1, false);
    if (!image || image->byteCount() != PNG_IMAGE_SIZE(png)) {
        png_image_free(&png);
        return nullptr;
    }
    // finish_read frees the reader on every path.
    if (!png_image_finish_read(&png, nullptr, image->data(), 0, nullptr)) return nullptr;
    return image;
}

// Expects one of the two colour layouts: anything but RGBA is described to libpng as RGB. Save
// guarantees this before calling.
bool encodePng(const IImage& image, Bytes& out)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width();
    png.height = image.height();
    png.format = image.format() == kImageFormatRGBA8 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports how many bytes the PNG needs. The row stride of 0
    // means rows without padding, which is how IImage stores them.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.data(), 0, nullptr) || size == 0) {
        png_image_free(&png);
        return false;
    }
    try {
        out.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool written = png_image_write_to_memory(&png, out.data(), &size, 0, image.data(), 0, nullptr) != 0;
    png_image_free(&png);
    if (!written) return false;
    // The second call puts the number of bytes really written into size, so the vector is cut to
    // that length.
    out.resize(size);
    return true;
}

// --- JPEG --------------------------------------------------------------------------------------

struct JpegErrors {
    // Must stay the first member: libjpeg hands the callbacks a pointer to this manager, and they
    // cast it back to the enclosing JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // Raised by jpegMessage and polled by decodeJpegPixels between its steps, since a warning,
    // unlike an error, returns to libjpeg.
    bool cutShort;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp branch of the
// function that owns the JpegErrors and skips destructors on the way.
[[noreturn]] void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Warnings are not printed. Scan data that ends early or cannot be decoded is a failure: libjpeg
// fills the rest of the image in grey and would hand back a whole image made of that fill.
void jpegMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    // libjpeg gives warnings a negative level; zero and above are trace messages.
    if (level >= 0) return;
    switch (errors->manager.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        errors->cutShort = true;
        break;
    // Other warnings leave the flag alone and decoding goes on.
    default:
        break;
    }
}

void jpegSilent(j_common_ptr) {}

// jpeg_std_error fills the whole table, so it has to run before the overrides. The jump target is
// not set here: a caller must pass its own setjmp before the first libjpeg call that can fail.
void setUpErrors(JpegErrors& errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.emit_message = jpegMessage;
    errors.manager.output_message = jpegSilent;
    errors.cutShort = false;
}

// RGB pixels (malloc'd, the caller frees) or null. Only plain C objects live here: the error path
// leaves through longjmp.
unsigned char* decodeJpegPixels(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    // Changed after setjmp and read after longjmp; without volatile its value in the error branch
    // would be indeterminate.
    unsigned char* volatile pixels = nullptr;
    // Zeroed before setjmp, so that if jpeg_create_decompress itself fails, the destroy call in
    // the error branch meets a null memory manager and does nothing.
    std::memset(&info, 0, sizeof info);
    setUpErrors(errors);
    info.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    // info.mem exists only once the decompressor has been created, so the limit cannot be set
    // earlier.
    info.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        std::uint64_t(info.image_width) * info.image_height > ImageUtil::kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // Belongs between the two calls: reading the header chooses a default output colour space and
    // starting fixes it. Grey files are expanded to three channels; for CMYK libjpeg has no
    // conversion to RGB and ends in jpegFail.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // A progressive file is read whole here: damage found on the way fails before the pixels exist.
    if (errors.cutShort || info.output_components != 3 || info.output_width != info.image_width || info.output_height != info.image_height) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    // At the pixel limit of 1 << 26 the buffer takes 201326592 bytes, well within size_t
    // arithmetic.
    const std::size_t stride = std::size_t(info.output_width) * 3;
    pixels = static_cast<unsigned char*>(std::malloc(stride * info.output_height));
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    while (info.output_scanline < info.output_height && !errors.cutShort) {
        // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew for
        // each call.
        JSAMPROW row = pixels + stride * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    }
    const bool complete = info.output_scanline == info.output_height && !errors.cutShort;
    // Finishing before the last row is an error in libjpeg, hence the condition. Finishing also
    // reads on to the end marker and can raise cutShort then, which is why the flag is tested once
    // more below.
    if (complete) jpeg_finish_decompress(&info);
    width = info.output_width;
    height = info.output_height;
    jpeg_destroy_decompress(&info);
    if (!complete || errors.cutShort) {
        std::free(pixels);
        return nullptr;
    }
    return pixels;
}

std::shared_ptr<IImage> decodeJpeg(const std::uint8_t* data, std::size_t size, int asked)
{
    int format = 0;
    // JPEG carries no alpha, so -1 becomes RGB. A refused layout is found here, before any
    // decoding is paid for.
    if (!wantedFormat(asked, false, format)) return nullptr;
    std::uint32_t width = 0, height = 0;
    unsigned char* pixels = decodeJpegPixels(data, size, width, height);
    if (pixels == nullptr) return nullptr;
    std::shared_ptr<IImage> image = ImageUtil::CreateImage(width, height, format, 1, false);
    if (image) {
        const std::size_t count = std::size_t(width) * height;
        std::uint8_t* out = image->data();
        const std::uint32_t step = image->bytesPerPixel();
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(out + i * step, pixels + i * 3, 3);
            // Asking for RGBA is allowed; the missing alpha is made opaque.
            if (step == 4) out[i * 4 + 3] = 255;
        }
    }
    std::free(pixels);
    return image;
}

// JPEG bytes (malloc'd by libjpeg, the caller frees) of RGB or RGBA pixels; null on failure.
unsigned char* encodeJpegBytes(const IImage& image, unsigned long& size)
{
    jpeg_compress_struct info;
    JpegErrors errors;
    // libjpeg grows the buffer through its address, so it lives in memory across the longjmp.
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    unsigned char* volatile row = nullptr;
    std::memset(&info, 0, sizeof info);
    setUpErrors(errors);
    info.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(row);
        std::free(buffer);
        return nullptr;
    }
    jpeg_create_compress(&info);
    // A null buffer with length 0 makes libjpeg allocate the output itself and grow it as needed.
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = image.width();
    info.image_height = image.height();
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and also reset the quality, so the colour space is set
    // before this call and the quality after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    const std::uint32_t step = image.bytesPerPixel();
    row = static_cast<unsigned char*>(std::malloc(std::size_t(image.width()) * 3));
    if (row == nullptr) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return nullptr;
    }
    // libjpeg refuses a side longer than 65500 pixels at this point, which leads to the setjmp
    // branch and a null result, although the pixel limit alone would allow such an image.
    jpeg_start_compress(&info, TRUE);
    const std::uint8_t* pixels = image.data();
    while (info.next_scanline < info.image_height) {
        const std::uint8_t* source = pixels + std::size_t(info.next_scanline) * image.width() * step;
        // Copies three bytes out of each step, so for RGBA the fourth is left behind: alpha is
        // dropped, not blended.
        for (std::uint32_t x = 0; x < image.width(); ++x) std::memcpy(row + x * 3, source + x * step, 3);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::free(row);
    // length is final only after jpeg_finish_compress has flushed the output; on failure the
    // caller's size stays untouched.
    size = length;
    return buffer;
}

// --- DDS ---------------------------------------------------------------------------------------

std::uint32_t readLe32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned first, since a plain byte shifted by 24 would be a signed
    // int and could reach its sign bit. The bytes 7C 00 00 00 give 124.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The byte a channel mask selects within a little-endian 32-bit pixel: 0-3, or -1 for a mask that
// is empty (-2: not one whole byte).
int maskByte(std::uint32_t mask)
{
    if (mask == 0) return -1;
    // 0x00FF0000 equals 0xFF << 16 and gives 2; 0x000003FF spans more than one byte, matches no
    // shift and gives -2.
    for (int byte = 0; byte < 4; ++byte)
        if (mask == 0xFFu << (8 * byte)) return byte;
    return -2;
}

// Level 0 of an uncompressed 32-bit DDS file ("DDS ", a 124-byte header, the pixels).
std::shared_ptr<IImage> decodeDds(const std::uint8_t* data, std::size_t size, int asked)
{
    constexpr std::size_t kHeader = 4 + 124;
    constexpr std::uint32_t kPixelFormatAlpha = 0x1, kPixelFormatFourCC = 0x4, kPixelFormatRgb = 0x40;
    // This size test covers the header reads below, the furthest of which, the alpha mask, ends at
    // byte 108. It also keeps size - kHeader from wrapping.
    if (size < kHeader || readLe32(data + 4) != 124) return nullptr;
    const std::uint32_t height = readLe32(data + 12);
    const std::uint32_t width = readLe32(data + 16);
    const std::uint8_t* pixelFormat = data + 4 + 72;
    if (readLe32(pixelFormat) != 32) return nullptr;
    const std::uint32_t flags = readLe32(pixelFormat + 4);
    const std::uint32_t bits = readLe32(pixelFormat + 12);
    if ((flags & kPixelFormatFourCC) != 0 || (flags & kPixelFormatRgb) == 0 || bits != 32) return nullptr;
    const int red = maskByte(readLe32(pixelFormat + 16));
    const int green = maskByte(readLe32(pixelFormat + 20));
    const int blue = maskByte(readLe32(pixelFormat + 24));
    // Without the alpha flag the mask is ignored and -1 stands for opaque. Only -2, a mask that is
    // not one whole byte, is refused below.
    const int alpha = (flags & kPixelFormatAlpha) != 0 ? maskByte(readLe32(pixelFormat + 28)) : -1;
    if (red < 0 || green < 0 || blue < 0 || alpha == -2) return nullptr;
    if (width == 0 || height == 0 || std::uint64_t(width) * height > ImageUtil::kMaxPixels) return nullptr;
    const std::uint64_t needed = std::uint64_t(width) * height * 4;
    // Bytes beyond level 0 are accepted and ignored: a 2 x 2 image needs 16 bytes after the
    // header, whatever follows.
    if (size - kHeader < needed) return nullptr;
    int format = 0;
    if (!wantedFormat(asked, alpha >= 0, format)) return nullptr;
    std::shared_ptr<IImage> image = ImageUtil::CreateImage(width, height, format, 1, false);
    if (!image) return nullptr;
    const std::uint8_t* source = data + kHeader;
    std::uint8_t* out = image->data();
    const std::uint32_t step = image->bytesPerPixel();
    const std::size_t count = std::size_t(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* pixel = source + i * 4;
        // With masks for blue, green, red, alpha in memory order, red is 2, green 1, blue 0 and
        // alpha 3, so the bytes 10 20 30 40 become 30 20 10 40.
        out[i * step] = pixel[red];
        out[i * step + 1] = pixel[green];
        out[i * step + 2] = pixel[blue];
        if (step == 4) out[i * step + 3] = alpha >= 0 ? pixel[alpha] : 255;
    }
    return image;
}

// Done by hand so that the result does not depend on the current locale.
wchar_t lowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring lowerExtension(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'/');
    const std::size_t dot = path.find_last_of(L'.');
    // A dot before the last slash belongs to a directory: "a.b/c" has no extension, while
    // "x/Photo.old.PNG" gives ".png".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::wstring();
    std::wstring extension = path.substr(dot);
    for (wchar_t& c : extension) c = lowerAscii(c);
    return extension;
}

} // namespace

std::shared_ptr<IImage> ImageIO::Decode(const std::uint8_t* data, std::size_t size, int format)
{
    // Four bytes are the least that the JPEG and DDS tests below look at; the PNG test checks for
    // its eight itself.
    if (data == nullptr || size < 4) return nullptr;
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return decodePng(data, size, format);
    if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return decodeJpeg(data, size, format);
    if (std::memcmp(data, "DDS ", 4) == 0) return decodeDds(data, size, format);
    return nullptr;
}

std::shared_ptr<IImage> ImageIO::Load(const std::wstring& path, int format)
{
    Bytes bytes;
    if (!readWholeFile(path, bytes)) return nullptr;
    return Decode(bytes.data(), bytes.size(), format);
}

bool ImageIO::Save(const IImage& image, const std::wstring& path)
{
    if (path.empty() || image.width() == 0 || image.height() == 0) return false;
    // Both encoders read at least three bytes per pixel, so a single-channel image must be turned
    // away before it reaches them.
    if (image.format() != kImageFormatRGBA8 && image.format() != kImageFormatRGB8) return false;
    // The encoders walk the raw pixels by width, height and step without looking at byteCount, so
    // a short buffer has to be caught here.
    if (image.byteCount() < std::size_t(image.width()) * image.height() * image.bytesPerPixel()) return false;
    const std::wstring extension = lowerExtension(path);
    if (extension == L".png") {
        Bytes bytes;
        // Encoding completes in memory first, so a failed encode does not touch the disk.
        return encodePng(image, bytes) && writeWholeFile(path, bytes.data(), bytes.size());
    }
    if (extension == L".jpg" || extension == L".jpeg") {
        unsigned long size = 0;
        unsigned char* bytes = encodeJpegBytes(image, size);
        if (bytes == nullptr) return false;
        const bool written = writeWholeFile(path, bytes, size);
        std::free(bytes);
        return written;
    }
    return false;
}

bool ImageIO::Save(const std::shared_ptr<const IImage>& image, const std::wstring& path)
{
    return image && Save(*image, path);
}

} // namespace kiv
