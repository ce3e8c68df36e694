// Cache files from a fuzzed description and a fuzzed data file (one file, or one frame file):
// sample times, element counts and reads at fuzzed times under every interpolation.
#include "KrzFuzzSeeds.h"

#include "components/cache/qc/OvCacheFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

// The folder for one process's cache files. The trailing slash matters: callers append bare file
// names to the result.
const std::string& Folder()
{
    static const std::string path = "/tmp/ov_cache_file_fuzz_" + std::to_string(::getpid()) + "/";
    // create_directories answers false when the folder is already there, so the result is forced
    // to true and not taken as a failure.
    static const bool made = std::filesystem::create_directories(path) || true;
    // The error_code overload keeps a failed removal from throwing while the process is exiting.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }) == 0;
    (void)made;
    (void)removedAtExit;
    return path;
}

// Opening with "wb" empties the file first, so no bytes of a longer earlier input stay behind a
// shorter one.
void Put(const std::string& path, const std::uint8_t* bytes, std::size_t size)
{
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes, 1, size, file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // When a seed folder is given, the process writes its one seed and exits here, and no fuzzing
    // takes place.
    if (const char* folder = krzfuzz::SeedFolder()) {
        // Seeds: a 2-byte description length, the description, then a data file.
        const std::string description =
            R"(<Brunvale_Cache_File><cacheType Type="OneFile" Format="qcc"/><cacheTimePerFrame TimePerFrame="250"/>)"
            R"(<Channels><channel0 ChannelName="c" ChannelType="DoubleArray" ChannelInterpretation="" SamplingType="Irregular")"
            R"( SamplingRate="0" StartTime="0" EndTime="250"/></Channels></Brunvale_Cache_File>)";
        const std::string dataPath = Folder() + "seed.qc";
        OvCacheFileIffIO io(OvCacheWrite, u"qcc");
        const double value[1] = {10.0};
        bool ok = io.Open(OvWString(dataPath.c_str(), OvEncodingUtf8)) && io.WriteHeader(u"0.1", 0, 1);
        // Two time groups, at 0 and 250, match the TimePerFrame and EndTime of the description
        // above. Once a call fails, the && chain skips all later writes.
        for (std::int32_t t : {0, 250})
            ok = ok && io.BeginTimeGroup() && io.WriteTime(t) && io.WriteChannelName(u"c") && io.WriteDoubleArray(value, 1) &&
                 io.EndTimeGroup();
        ok = ok && io.Close();
        // The data file is read back only after io.Close(), so that the seed gets the finished
        // file.
        std::FILE* in = std::fopen(dataPath.c_str(), "rb");
        std::string data;
        char piece[4096];
        for (std::size_t got; in && (got = std::fread(piece, 1, sizeof piece, in)) > 0;) data.append(piece, got);
        if (in) std::fclose(in);
        std::string seed;
        // The low byte goes first, as LLVMFuzzerTestOneInput reads it: a length of 300 (0x012C) is
        // stored as 0x2C, 0x01. Two bytes limit the description to 65535 bytes.
        seed += static_cast<char>(description.size() & 0xFF);
        seed += static_cast<char>(description.size() >> 8);
        seed += description + data;
        ok = ok && krzfuzz::WriteSeed(folder, "seed-0", seed.data(), seed.size());
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size < 3) return 0;
    // Clamped to what follows the prefix, so both parts stay inside the input. With size 10 and a
    // prefix of FF FF, 65535 becomes 8 and dataSize 0.
    const std::size_t length = std::min<std::size_t>(input[0] | (input[1] << 8), size - 2);
    const std::uint8_t* data = input + 2 + length;
    const std::size_t dataSize = size - 2 - length;
    // 1F 9D opens a compressed file, which would start a filter program instead of the cache
    // reader.
    if (dataSize >= 2 && data[0] == 0x1F && data[1] == 0x9D) return 0;
    const std::string& folder = Folder();
    // The fuzzed description decides the layout and format, so the same data is stored under
    // one-file and frame-file names in both extensions. The stem must stay the "pts" given to
    // ReadDescription.
    Put(folder + "pts.xml", input + 2, length);
    Put(folder + "pts.qc", data, dataSize);
    Put(folder + "pts.qcx", data, dataSize);
    Put(folder + "ptsFrame0.qc", data, dataSize);
    Put(folder + "ptsFrame1Tick5.qcx", data, dataSize);

    OvCacheFile* cache = OvCacheFile::Create();
    if (!cache) return 0;
    if (cache->ReadDescription(u"pts", OvWString(folder.c_str(), OvEncodingUtf8))) {
        // The format is known only once the description has been read, so the io cannot be created
        // earlier.
        cache->SetIO(OvCacheCreateFileIO(OvCacheRead, cache->format));
        OvWString name;
        // The result of Open is not checked: the calls below must also cope with an io that opened
        // nothing.
        if (cache->cacheType == OvCacheOneFile && cache->GetDataFileName(name)) cache->io->Open(name);
        cache->LoadSampleTimes();
        // 0 and 250 are the seed's sample times, 125 lies halfway, others fall just beside or
        // outside them, and the INT32 limits strain time arithmetic.
        const std::int32_t times[] = {0, 1, 5, 125, 250, 255, 1000, -250, INT32_MAX, INT32_MIN};
        for (std::int32_t i = 0; i < cache->GetChannelCount() && i < 8; ++i) {
            for (std::int32_t interpolation = 0; interpolation <= 4; ++interpolation) {
                cache->SetChannelInterpolation(i, &interpolation);
                for (std::int32_t t : times) {
                    std::int32_t count = 0;
                    // The count comes from fuzzed data, so it is capped at 1048576 before it sizes
                    // a buffer. A missing or unusable count becomes 1, so the read still runs.
                    if (!cache->GetElementCount(i, t, count) || count <= 0 || count > (1 << 20)) count = 1;
                    std::int32_t type = 0;
                    cache->GetChannelDataType(i, type);
                    // Sized from the same count that ReadChannelData receives; the two must change
                    // together. The extra 8 bytes keep the buffer non-empty even if the element
                    // size is 0.
                    std::vector<unsigned char> buffer(OvCacheElementBytes(type) * static_cast<std::size_t>(count) + 8);
                    std::int32_t read = 0;
                    cache->ReadChannelData(i, t, count, buffer.data(), read);
                }
            }
        }
        cache->GetFileCount();
        cache->SetBufferStart(0);
        std::int32_t next = 0;
        // next is meaningful only when this succeeds, and the window has to be built before
        // FillBufferAt can use it.
        if (cache->GetNextTimeToBuffer(next)) {
            KrzArray<std::int32_t> window;
            cache->BuildBufferWindow(0, window);
            cache->FillBufferAt(next, window, cache->io);
        }
    }
    cache->Release();
    return 0;
}
