// Cache data files over arbitrary bytes in both forms: the header, every time group, channel
// searches, sizes and typed reads, time searches. Counts from the file never size a buffer before
// the data chunk behind them was checked.
#include "KrzFuzzSeeds.h"

#include "components/cache/qc/OvCacheChannel.h"
#include "components/cache/qc/OvCacheFileIO.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

const std::string& DataPath()
{
    static const std::string path = "/tmp/ov_cache_data_fuzz_" + std::to_string(::getpid());
    static const bool removedAtExit = std::atexit([] { std::remove(DataPath().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

void Walk(const char16_t* format)
{
    OvCacheFileIffIO io(OvCacheRead, format);
    const OvWString name(DataPath().c_str(), OvEncodingUtf8);
    if (!io.Open(name)) return;
    for (int group = 0; group < 64 && io.NextTimeGroup(); ++group) {
        std::int32_t time = 0;
        io.ReadTime(time);
        for (int channel = 0; channel < 64; ++channel) {
            OvWString channelName;
            if (!io.ReadChannelName(channelName)) break;
            const std::uint32_t count = io.ReadSize();
            for (std::int32_t type = 2; type <= 6; ++type) {
                if (!io.NextChunkHolds(type, count)) continue;
                std::vector<unsigned char> buffer(OvCacheElementBytes(type) * count + 1);
                io.ReadTyped(type, buffer.data(), static_cast<std::int32_t>(count));
                break;
            }
        }
        io.LeaveTimeGroup();
    }
    std::int32_t found = 0;
    io.SeekToTime(0, found);
    io.FindChannel(u"points");
    io.Rewind();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) {
        OvCacheFileIffIO io(OvCacheWrite, u"qcc");
        const std::string seed = std::string(folder) + "/seed-0";
        const double points[6] = {1, 2, 3, 4, 5, 6};
        const bool ok = io.Open(OvWString(seed.c_str(), OvEncodingUtf8)) && io.WriteHeader(u"0.1", 0, 1) && io.BeginTimeGroup() &&
                        io.WriteTime(250) && io.WriteChannelName(u"points") && io.WriteDoubleVectorArray(points, 2) &&
                        io.EndTimeGroup() && io.Close();
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (std::FILE* file = std::fopen(DataPath().c_str(), "wb")) {
        std::fwrite(input, 1, size, file);
        std::fclose(file);
    }
    // Compressed input would start a filter program; the data-file reading is fuzzed here.
    if (size >= 2 && input[0] == 0x1F && input[1] == 0x9D) return 0;
    Walk(u"qcc");
    Walk(u"qcx");
    Walk(u"any");
    return 0;
}
