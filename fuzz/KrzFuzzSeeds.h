// Seed corpus writing shared by the fuzz targets: with KRZ_FUZZ_WRITE_SEEDS naming a folder, a
// target's LLVMFuzzerInitialize writes its seeds there and exits, 0 when every seed was written and
// 1 otherwise, so that scripts/fuzz never fuzzes from a corpus it silently failed to build.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace krzfuzz {

// Writes one seed file; false when it could not be written whole.
inline bool WriteSeed(const char* folder, const std::string& name, const void* bytes, std::size_t size)
{
    const std::string path = std::string(folder) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// The folder to write seeds to, or null when no seeds are asked for.
inline const char* SeedFolder() { return std::getenv("KRZ_FUZZ_WRITE_SEEDS"); }

// Writes the texts as seed-0, seed-1, ... and exits when seeds are asked for; returns otherwise.
inline void WriteTextSeedsIfAsked(std::initializer_list<std::string_view> seeds)
{
    const char* folder = SeedFolder();
    if (!folder) return;
    bool ok = true;
    int index = 0;
    for (std::string_view seed : seeds) {
        ok = WriteSeed(folder, "seed-" + std::to_string(index++), seed.data(), seed.size()) && ok;
    }
    std::exit(ok ? 0 : 1);
}

} // namespace krzfuzz
