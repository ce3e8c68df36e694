// Cache description files over arbitrary text: a description that reads is written again and
// must read back with the same channels and extras.
#include "KrzFuzzSeeds.h"

#include "components/cache/qc/OvCacheDescription.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace krzsdk;

namespace {

// The process id in the name keeps fuzzing processes that run side by side from overwriting each
// other's input.
const std::string& DataPath()
{
    static const std::string path = "/tmp/ov_cache_description_fuzz_" + std::to_string(::getpid()) + ".xml";
    static const std::string copy = path + ".copy.xml";
    // Registered after path is built, so at exit the handler runs before path is destroyed and can
    // still call DataPath().
    static const bool removedAtExit = std::atexit([] {
        std::remove(DataPath().c_str());
        std::remove((DataPath() + ".copy.xml").c_str());
    }) == 0;
    (void)removedAtExit;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Adjacent raw literals without a comma join into one string, so this list holds two seeds and
    // not five.
    krzfuzz::WriteTextSeedsIfAsked({
        R"(<?xml version="1.0"?><Brunvale_Cache_File><cacheType Type="OneFile" Format="qcx"/><time Range="-500-1000"/>)"
        R"(<cacheTimePerFrame TimePerFrame="250"/><cacheVersion Version="2.0"/><extra>a &lt; b</extra><Channels>)"
        R"(<channel0 ChannelName="p" ChannelType="DoubleVectorArray" ChannelInterpretation="Points" SamplingType="Regular")"
        R"( SamplingRate="250" StartTime="0" EndTime="500"/></Channels></Brunvale_Cache_File>)",
        R"(<Sorel_Cache_File><cacheType Type="OneFilePerFrame"/></Sorel_Cache_File>)",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    const std::string& path = DataPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(input, 1, size, file);
        std::fclose(file);
    }
    OvCacheDescription description(OvWString(path.c_str(), OvEncodingUtf8));
    // Text that does not read is an uninteresting input, not a failure; the round trip is asked
    // only of descriptions that were accepted.
    if (!description.Read()) return 0;
    const std::string copyPath = path + ".copy.xml";
    description.path = OvWString(copyPath.c_str(), OvEncodingUtf8);
    if (!description.Write()) return 0;
    OvCacheDescription again(description.path);
    // A written copy that cannot be read is as much a failure as a differing count. Only the two
    // counts are compared, not the contents behind them.
    if (!again.Read() || again.GetChannelCount() != description.GetChannelCount() ||
        again.GetExtraCount() != description.GetExtraCount())
        std::abort();
    return 0;
}
