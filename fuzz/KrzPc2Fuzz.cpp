// PC2 files over arbitrary bytes: the header checks of the file object, every sample it then
// reads, and the point-cache object's open, ReadSample and GetPc2Frame. A header that passed its
// checks never makes a read go past the file, and no buffer is sized beyond the file's bytes.
#include "KrzFuzzFiles.h"
#include "KrzFuzzSeeds.h"

#include "components/cache/KrzCache.h"
#include "components/cache/KrzPc2CacheIO.h"
#include "foundation/KrzStatus.h"
#include "objects/KrzManager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

std::string Seed(std::int32_t points, std::int32_t samples)
{
    std::string out("POINTCACHE2", 12);
    auto word = [&out](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    };
    auto real = [&word](float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        word(bits);
    };
    word(1);
    word(static_cast<std::uint32_t>(points));
    real(2.0f);
    real(0.5f);
    word(static_cast<std::uint32_t>(samples));
    for (std::int32_t i = 0; i < points * samples * 3; ++i) real(static_cast<float>(i));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) {
        bool ok = true;
        const std::string seeds[] = {Seed(1, 1), Seed(3, 4), Seed(2, 2).substr(0, 40)};
        for (std::size_t i = 0; i < 3; ++i)
            ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(i), seeds[i].data(), seeds[i].size()) && ok;
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = krzfuzz::PrivateFolder("krz_pc2_fuzz") + "/input.pc2";
    if (!krzfuzz::SaveBytes(path, data, size)) return 0;

    KrzPc2CacheIO file;
    if (file.Open(path.c_str(), false)) {
        std::int32_t points = file.GetPointCount();
        // The header passed: the file holds every sample, so the block fits in the input.
        if (std::uint64_t(points) * 12u > size) std::abort();
        std::vector<float> values(std::size_t(points) * 3u);
        for (std::int32_t i = 0; i < file.GetSampleCount() && i < 16; ++i)
            if (!file.ReadFrame(i, values.data(), &points)) std::abort();
        file.ReadFrame(file.GetSampleCount(), values.data(), &points);
    }
    file.Close();

    static KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) return 0;
    KrzCache* cache = KrzCache::Create(manager, "fuzz");
    if (cache == nullptr) return 0;
    KrzStatus status;
    cache->SetFileType(KrzCachePc2);
    cache->SetFileNames("input.pc2", path.c_str());
    if (cache->OpenForReading(&status)) {
        float* sample = nullptr;
        std::uint32_t count = 0;
        for (int frame = -1; frame < 4; ++frame) {
            KrzTimeValue at;
            at.SetFrameCount(frame);
            cache->ReadSample(sample, count, at, 0);
        }
        const int valueCount = cache->GetPc2ValueCount(&status);
        std::vector<double> doubles(valueCount > 0 ? std::size_t(valueCount) : 1u);
        cache->GetPc2Frame(0, doubles.data(), static_cast<std::uint32_t>(valueCount / 3), &status);
        cache->GetPc2Frame(1, doubles.data(), 1, &status);
        cache->Close(&status);
    }
    cache->Destroy();
    return 0;
}
