// Image files from untrusted bytes: PNG, JPEG and 32-bit DDS through the image module's decoder, in
// the file's own layout and in four-byte form. Fails when an image comes back whose size disagrees
// with its pixels, larger than the module allows, or with an alpha hint outside 1-4. Seeds are
// small images of each kind made by the module itself.
#include "KrzFuzzSeeds.h"

#include "../tests/platform/DdsTestBytes.h"

#include "Quv_Image/ImageIO.h"
#include "Quv_Image/ImageUtil.h"
#include "Quv_Platform/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Check(const std::shared_ptr<kiv::IImage>& image, int asked)
{
    if (!image) return;
    if (image->width() == 0 || image->height() == 0) std::abort();
    const std::uint64_t pixels = std::uint64_t(image->width()) * image->height();
    if (pixels > kiv::ImageUtil::kMaxPixels) std::abort();
    if (image->byteCount() != pixels * image->bytesPerPixel()) std::abort();
    if (asked >= 0 && image->format() != asked) std::abort();
    const int hint = image->computeAlphaHint();
    if (hint < 1 || hint > 4) std::abort();
}

// A small image of each kind, encoded by the module.
std::vector<Bytes> Seeds()
{
    std::vector<Bytes> seeds;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quvimage_seeds_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.png", "b.png", "c.jpg"}) {
        const int format = name[0] == 'a' ? kiv::kImageFormatRGBA8 : kiv::kImageFormatRGB8;
        std::shared_ptr<kiv::IImage> image = kiv::ImageUtil::CreateImage(5, 3, format, 1, false);
        for (std::size_t i = 0; i < image->byteCount(); ++i) image->data()[i] = static_cast<std::uint8_t>(i * 37);
        const std::filesystem::path path = folder / name;
        if (!kiv::ImageIO::Save(image, kiv::Utf8ToW(path.string()))) continue;
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(folder);
    // A 2 x 2 A8R8G8B8 DDS file.
    Bytes dds = ddstest::DdsArgbHeader(2, 2);
    dds.insert(dds.end(), 16, 0x40);
    seeds.push_back(dds);
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) {
        const std::vector<Bytes> seeds = Seeds();
        bool ok = seeds.size() == 4;
        int index = 0;
        for (const Bytes& seed : seeds) {
            ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(index++), seed.data(), seed.size()) && ok;
        }
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Check(kiv::ImageIO::Decode(data, size), -1);
    Check(kiv::ImageIO::Decode(data, size, kiv::kImageFormatRGBA8), kiv::kImageFormatRGBA8);
    return 0;
}
