/*
 * Tests image saving, loading, decoding and pixel conversion with small images built in memory.
 * Files go into a folder that the fixture makes afresh for each test and removes afterwards.
 * Expected pixels are either the source image's own bytes or values worked out from a fixed
 * gradient formula. Bad input has to give a null image or a false result, and a failed save has to
 * leave the existing file alone.
 */
#include "DdsTestBytes.h"

#include "Quv_Image/ImageIO.h"
#include "Quv_Image/ImageUtil.h"
#include "Quv_Platform/StringUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kiv::IImage;
using kiv::ImageIO;
using kiv::ImageUtil;
using Bytes = std::vector<std::uint8_t>;

// Byte c of pixel i is i * 20 + c * 60, cut to eight bits, so pixel 1 in RGBA is 20, 80, 140, 200.
// The new image is used without a null check, so pass only sizes and formats that CreateImage
// accepts.
std::shared_ptr<IImage> Gradient(int format, std::uint32_t width = 4, std::uint32_t height = 3)
{
    std::shared_ptr<IImage> image = ImageUtil::CreateImage(width, height, format, 1, false);
    const std::uint32_t step = image->bytesPerPixel();
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        for (std::uint32_t c = 0; c < step; ++c) image->data()[i * step + c] = static_cast<std::uint8_t>(i * 20 + c * 60);
    }
    return image;
}

// A file that cannot be opened gives an empty vector, not an error. Binary mode keeps the bytes
// free of newline translation.
Bytes ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using ddstest::DdsHeader;

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// by the next.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, because a member would start at 0 again with every fixture object. The process
        // id in the name keeps test programs running side by side apart.
        static std::atomic<int> counter{0};
        folder = fs::temp_directory_path() / ("quvimage_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // With an error code, remove_all reports a failed removal here instead of throwing out of
        // the teardown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Gives the wide form that ImageIO takes; direct checks with std::filesystem use folder / name
    // instead.
    std::wstring Path(const std::string& name) const { return kiv::Utf8ToW((folder / name).string()); }
    fs::path folder;
};

TEST_F(ImageTest, PngAndJpegRoundTrip)
{
    // Both rounds use the same file name, so the second save also has to replace an existing file.
    for (int format : {kiv::kImageFormatRGBA8, kiv::kImageFormatRGB8}) {
        const std::shared_ptr<IImage> image = Gradient(format);
        ASSERT_TRUE(ImageIO::Save(image, Path("a.png")));
        const std::shared_ptr<IImage> back = ImageIO::Load(Path("a.png"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->format(), format);
        EXPECT_EQ(back->width(), 4u);
        EXPECT_EQ(back->height(), 3u);
        // PNG is lossless, so all bytes must match: 48 for the 4 x 3 RGBA image and 36 for RGB.
        EXPECT_EQ(Bytes(back->data(), back->data() + back->byteCount()), Bytes(image->data(), image->data() + image->byteCount()));
    }
    // JPEG is lossy and opaque; asked for four bytes it gives alpha 255.
    const std::shared_ptr<IImage> flat = ImageUtil::CreateImage(8, 8, kiv::kImageFormatRGBA8, 1, false);
    // One flat colour keeps the JPEG error within the tolerance of 3. Alpha 7 differs from 255, so
    // the check below shows that it was not carried through.
    for (std::size_t i = 0; i < 64; ++i) {
        flat->data()[i * 4] = 200, flat->data()[i * 4 + 1] = 100, flat->data()[i * 4 + 2] = 50, flat->data()[i * 4 + 3] = 7;
    }
    // The upper-case extension must be recognised too.
    ASSERT_TRUE(ImageIO::Save(flat, Path("b.JPG")));
    const std::shared_ptr<IImage> jpeg = ImageIO::Load(Path("b.JPG"), kiv::kImageFormatRGBA8);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_NEAR(jpeg->data()[0], 200, 3);
    EXPECT_NEAR(jpeg->data()[2], 50, 3);
    EXPECT_EQ(jpeg->data()[3], 255);
    // With no format asked for, the three-byte form comes back.
    EXPECT_EQ(ImageIO::Load(Path("b.JPG"))->format(), kiv::kImageFormatRGB8);
    EXPECT_EQ(jpeg->computeAlphaHint(), IImage::kAlphaOpaque);
}

TEST_F(ImageTest, DamagedOrCutFilesGiveNoImage)
{
    ASSERT_TRUE(ImageIO::Save(Gradient(kiv::kImageFormatRGBA8, 64, 64), Path("a.png")));
    ASSERT_TRUE(ImageIO::Save(Gradient(kiv::kImageFormatRGB8, 64, 64), Path("a.jpg")));
    for (const char* name : {"a.png", "a.jpg"}) {
        const Bytes whole = ReadFile(folder / name);
        // The whole file has to decode first; otherwise the null results below would prove
        // nothing.
        ASSERT_NE(ImageIO::Decode(whole.data(), whole.size()), nullptr) << name;
        // The cuts take off one byte, then half, then all but 12 bytes. For a PNG those 12 are the
        // 8-byte signature and the first chunk's length.
        for (std::size_t cut : {whole.size() - 1, whole.size() / 2, std::size_t(12)}) {
            EXPECT_EQ(ImageIO::Decode(whole.data(), cut), nullptr) << name << " cut at " << cut;
        }
        Bytes damaged = whole;
        // Starting at 16 leaves the PNG signature and the first chunk's name intact, so the data
        // is still recognised as PNG and must fail on its content. XOR with a non-zero value
        // changes every byte it touches.
        for (std::size_t i = 16; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
        EXPECT_EQ(ImageIO::Decode(damaged.data(), damaged.size()), nullptr) << name;
    }
    // Scan data ended by a marker halfway: libjpeg would fill the rest in grey and call it whole.
    const Bytes jpeg = ReadFile(folder / "a.jpg");
    Bytes ended(jpeg.begin(), jpeg.begin() + jpeg.size() / 2 + jpeg.size() / 4);
    // FF D9 is the JPEG end-of-image marker. About three quarters of the file stands before it
    // (750 of 1000 bytes, say), so the stream looks closed although rows are missing.
    ended.push_back(0xFF);
    ended.push_back(0xD9);
    EXPECT_EQ(ImageIO::Decode(ended.data(), ended.size()), nullptr);
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(ImageIO::Decode(text.data(), text.size()), nullptr);
    EXPECT_EQ(ImageIO::Decode(nullptr, 10), nullptr);
    EXPECT_EQ(ImageIO::Load(Path("missing.png")), nullptr);
    // An empty name makes the path the folder itself, so this loads a directory.
    EXPECT_EQ(ImageIO::Load(Path("")), nullptr);
}

TEST_F(ImageTest, UncompressedThirtyTwoBitDdsFilesAreRead)
{
    // B, G, R, A bytes (A8R8G8B8) and R, G, B, X bytes (X8B8G8R8: no alpha flag).
    Bytes argb = ddstest::DdsArgbHeader(2, 1);
    argb.insert(argb.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    const std::shared_ptr<IImage> a = ImageIO::Decode(argb.data(), argb.size());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->format(), kiv::kImageFormatRGBA8);
    // Red and blue trade places and alpha stays: 1, 2, 3, 4 becomes 3, 2, 1, 4.
    EXPECT_EQ(Bytes(a->data(), a->data() + 8), (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    // The red mask covers the lowest byte, which comes first in the little-endian file, so the
    // colours keep their order. With an alpha mask of 0 the stored fourth byte, 0, is ignored and
    // reads as 255.
    Bytes xbgr = DdsHeader(1, 1, 0x40, 0, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    xbgr.insert(xbgr.end(), {9, 8, 7, 0});
    const std::shared_ptr<IImage> x = ImageIO::Decode(xbgr.data(), xbgr.size(), kiv::kImageFormatRGBA8);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Bytes(x->data(), x->data() + 4), (Bytes{9, 8, 7, 255}));

    struct Refused {
        const char* why;
        Bytes file;
    };
    // Leaves 7 of the 8 pixel bytes that a 2 x 1 image needs.
    Bytes cut = argb;
    cut.pop_back();
    // The mask 0x0FF00000 covers bits 20 to 27 and so straddles two bytes. 60000 x 60000 x 4 is
    // 14,400,000,000 bytes, more than 32 bits can count, so the size check needs wider arithmetic.
    // The last row keeps 100 bytes of the 128-byte header.
    Refused refused[] = {
        {"compressed", DdsHeader(1, 1, 0x4, 0x31545844, 0, 0, 0, 0, 0)},
        {"24-bit", DdsHeader(1, 1, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0)},
        {"mask not a byte", DdsHeader(1, 1, 0x40, 0, 32, 0x0FF00000, 0xFF00, 0xFF, 0)},
        {"pixels cut", cut},
        {"size beyond the bytes", DdsHeader(60000, 60000, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0)},
        {"zero size", DdsHeader(0, 4, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0)},
        {"header cut", Bytes(argb.begin(), argb.begin() + 100)},
    };
    for (const Refused& r : refused) EXPECT_EQ(ImageIO::Decode(r.file.data(), r.file.size()), nullptr) << r.why;
}

TEST_F(ImageTest, AlphaHintsAndConversions)
{
    struct Case {
        std::vector<std::uint8_t> alphas;
        int hint;
    };
    // The alphas decide the hint: all 255 is opaque, a mix of 0 and 255 is cut-out, all 0 is
    // unused, and a value in between, such as 128, is translucent.
    const Case cases[] = {{{255, 255}, IImage::kAlphaOpaque}, {{0, 255}, IImage::kAlphaCutOut},
                          {{0, 0}, IImage::kAlphaUnused}, {{255, 128}, IImage::kAlphaTranslucent}};
    for (const Case& c : cases) {
        std::shared_ptr<IImage> image = ImageUtil::CreateImage(2, 1, kiv::kImageFormatRGBA8, 1, false);
        // Bytes 3 and 7 are the alphas of the two four-byte pixels.
        image->data()[3] = c.alphas[0];
        image->data()[7] = c.alphas[1];
        EXPECT_EQ(image->computeAlphaHint(), c.hint);
    }
    const std::shared_ptr<IImage> rgb = Gradient(kiv::kImageFormatRGB8, 2, 1);
    EXPECT_EQ(rgb->computeAlphaHint(), IImage::kAlphaOpaque);
    const std::shared_ptr<IImage> rgba = ImageUtil::CreateConvertedImage(rgb, kiv::kImageFormatRGBA8);
    ASSERT_NE(rgba, nullptr);
    // The colour bytes are kept and 255 is put in after each group of three.
    EXPECT_EQ(Bytes(rgba->data(), rgba->data() + 8), (Bytes{0, 60, 120, 255, 20, 80, 140, 255}));
    EXPECT_EQ(ImageUtil::CreateConvertedImage(rgba, kiv::kImageFormatRGB8)->byteCount(), 6u);
    EXPECT_EQ(ImageUtil::CreateConvertedImage(nullptr, 0), nullptr);
    EXPECT_EQ(ImageUtil::CreateImage(0, 5, 0, 1, false), nullptr);
    // 65536 x 65536 is 2^32 pixels, a product that wraps to 0 in 32-bit arithmetic, so the limit
    // must be tested before or without such a wrap.
    EXPECT_EQ(ImageUtil::CreateImage(65536, 65536, 0, 1, false), nullptr);
    EXPECT_EQ(ImageUtil::CreateImage(2, 2, 7, 1, false), nullptr);
}

TEST_F(ImageTest, SingleChannelImagesAndAlphaClearing)
{
    // Pixels (0, 60, 120, 180) and (20, 80, 140, 200).
    const std::shared_ptr<IImage> rgba = Gradient(kiv::kImageFormatRGBA8, 2, 1);
    const std::shared_ptr<IImage> rgb = Gradient(kiv::kImageFormatRGB8, 2, 1);
    // Channels 0 to 3 pick a byte of the pixel and 4 gives its luminance. An RGB image has no
    // alpha byte, so channel 3 reads as 255 there.
    const struct {
        std::shared_ptr<IImage> image;
        int channel;
        Bytes pixels;
    } cases[] = {
        {rgba, 0, {0, 20}},    {rgba, 2, {120, 140}}, {rgba, 3, {180, 200}},
        {rgba, 4, {ImageUtil::Luminance(rgba->data()), ImageUtil::Luminance(rgba->data() + 4)}},
        {rgb, 3, {255, 255}},  {rgb, 1, {60, 80}},
    };
    for (const auto& c : cases) {
        const std::shared_ptr<IImage> single = ImageUtil::ExtractColorChannel(c.image, c.channel);
        ASSERT_NE(single, nullptr) << c.channel;
        EXPECT_EQ(single->format(), kiv::kImageFormatL8);
        EXPECT_EQ(single->bytesPerPixel(), 1u);
        EXPECT_EQ(Bytes(single->data(), single->data() + single->byteCount()), c.pixels) << c.channel;
    }
    EXPECT_EQ(ImageUtil::ExtractColorChannel(rgba, 5), nullptr);
    EXPECT_EQ(ImageUtil::ExtractColorChannel(nullptr, 0), nullptr);
    // These pixels hold three bytes, so Luminance must not read a fourth. Black and white have to
    // reach exactly 0 and 255, with no loss from rounding.
    const Bytes grey = {0, 0, 0};
    EXPECT_EQ(ImageUtil::Luminance(grey.data()), 0);
    const Bytes white = {255, 255, 255};
    EXPECT_EQ(ImageUtil::Luminance(white.data()), 255);

    // One channel back to colour repeats it; a single-channel image is not saved.
    const std::shared_ptr<IImage> single = ImageUtil::ExtractColorChannel(rgba, 1);
    // Channel 1 held 60 and 80; each is copied to red, green and blue, and alpha becomes 255.
    const std::shared_ptr<IImage> back = ImageUtil::CreateConvertedImage(single, kiv::kImageFormatRGBA8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Bytes(back->data(), back->data() + 8), (Bytes{60, 60, 60, 255, 80, 80, 80, 255}));
    EXPECT_FALSE(ImageIO::Save(single, Path("single.png")));

    // This changes the image in place, so it has to follow the checks that rely on alphas 180 and
    // 200.
    ImageUtil::ClearAlpha(rgba);
    EXPECT_EQ(rgba->computeAlphaHint(), IImage::kAlphaOpaque);
    EXPECT_EQ(rgba->data()[0], 0);
    ImageUtil::ClearAlpha(rgb);  // nothing to clear
    EXPECT_EQ(Bytes(rgb->data(), rgb->data() + 6), (Bytes{0, 60, 120, 20, 80, 140}));
    EXPECT_FALSE(rgba->isCompressed());
    // An image that is not compressed is converted to the requested format instead of being
    // refused.
    const std::shared_ptr<IImage> plain = kiv::ImageDXT::DecompressImage(rgb, kiv::kImageFormatRGBA8);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->format(), kiv::kImageFormatRGBA8);

    ASSERT_TRUE(ImageIO::Save(rgb, Path("loaded.png")));
    const std::shared_ptr<IImage> loaded = kiv::ImageLoader::Load(Path("loaded.png"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->format(), kiv::kImageFormatRGB8);
    EXPECT_EQ(kiv::ImageLoader::Load(Path("missing.png")), nullptr);
}

TEST_F(ImageTest, AFailedSaveLeavesTheOldFile)
{
    // The file on disk starts as RGBA; the later attempt uses an RGB image, so a write that got
    // through would change the bytes compared below.
    const std::shared_ptr<IImage> image = Gradient(kiv::kImageFormatRGBA8);
    ASSERT_TRUE(ImageIO::Save(image, Path("keep.png")));
    const Bytes before = ReadFile(folder / "keep.png");
    fs::create_directories(folder / "keep.png.part");  // the write cannot start
    EXPECT_FALSE(ImageIO::Save(Gradient(kiv::kImageFormatRGB8), Path("keep.png")));
    EXPECT_EQ(ReadFile(folder / "keep.png"), before);
    // An extension that cannot be written is refused, and the last check makes sure no empty file
    // stays behind.
    EXPECT_FALSE(ImageIO::Save(image, Path("a.tga")));
    // Missing parent folders are not created; the save fails instead.
    EXPECT_FALSE(ImageIO::Save(image, Path("no/such/folder.png")));
    EXPECT_FALSE(ImageIO::Save(std::shared_ptr<const IImage>(), Path("null.png")));
    EXPECT_FALSE(fs::exists(folder / "a.tga"));
}

} // namespace
