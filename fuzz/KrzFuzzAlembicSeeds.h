// Seeds of the Alembic fuzz targets from the public sample archives (Alembic of the samples
// folder) and the malformed archives beside them.
#pragma once

#include "KrzFuzzReaderSeeds.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace krzfuzz {

// The longest input of an Alembic target's run (the -max_len of its .flags file). Every sample
// archive fits in it; so do all but the two largest malformed ones (133 KB and 238 KB), which are
// left out: with them in the corpus a run read under 150 inputs a second, without them thousands,
// and it reaches more of the reader within the same time.
inline constexpr std::size_t kLargestAlembicSeed = 33792;

// Writes the sample archives as seeds, and the malformed ones that fit (named "malformed<file>");
// false when a sample archive is longer than the limit or a seed could not be written.
inline bool WriteAlembicSampleSeeds(const char* folder)
{
    const std::filesystem::path samples = SampleFolder("Alembic");
    if (samples.empty()) return true;
    bool ok = true;
    for (const char* sub : {"", "malformed"}) {
        const std::filesystem::path from = samples / sub;
        std::error_code error;
        if (!std::filesystem::is_directory(from, error)) continue;
        for (const auto& item : std::filesystem::directory_iterator(from)) {
            if (!item.is_regular_file()) continue;
            const std::string name = std::string(sub) + item.path().filename().string();
            const std::string bytes = FileBytes(item.path());
            if (*sub != '\0' && bytes.size() > kLargestAlembicSeed) {
                std::fprintf(stderr, "seed %s left out: %zu bytes, more than the %zu of -max_len\n", name.c_str(), bytes.size(),
                             kLargestAlembicSeed);
                continue;
            }
            ok = WriteSeedWithin(folder, name, bytes, kLargestAlembicSeed) && ok;
        }
    }
    return ok;
}

} // namespace krzfuzz
