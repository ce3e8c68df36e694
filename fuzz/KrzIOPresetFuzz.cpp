// Feeds arbitrary bytes to the preset loader as an option preset, on a freshly built settings
// tree each time, then saves the tree again and reloads the saved file, which must succeed.
#include "KrzFuzzSeeds.h"

#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string ScratchFile(const char* stem)
{
    std::string pattern = std::string("/tmp/krz-preset-fuzz-") + stem + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
}

krzsdk::KrzManager* Manager()
{
    static krzsdk::KrzManager* manager = krzsdk::KrzManager::Create();
    return manager;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<IOSRoot UIH=\"1\" UIG=\"1\" lbENU=\"IOSRoot\">"
        "<Import UIH=\"0\" UIG=\"1\"><IncludeGrp><MergeMode dt=\"Enum\" enumSelected=\"Add\" v=\"0\" "
        "enumItem_0=\"Add\" enumItem_1=\"x\"/></IncludeGrp></Import></IOSRoot>",
        "<Export><IncludeGrp><Animation dt=\"Bool\" v=\"1\" UIBG=\"1\"><BakeComplexAnimation dt=\"Bool\" v=\"0\">"
        "<BakeFrameEnd dt=\"Integer\" v=\"20\" min=\"0\" max=\"300\"/></BakeComplexAnimation></Animation>"
        "</IncludeGrp><AdvOptGrp><UI><PluginVersionsURL dt=\"KString\" v=\"&amp;\"/></UI></AdvOptGrp></Export>",
        "<IOSRoot><Export><AdvOptGrp><UnitsGrp><UnitsScale dt=\"Number\" v=\"1e-5\" min=\"nan\"/></UnitsGrp>"
        "</AdvOptGrp></Export><Import><AdvOptGrp><Cache><CacheSize dt=\"Time\" v=\"1:2:3\"/></Cache>"
        "</AdvOptGrp></Import></IOSRoot>",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string input = ScratchFile("in");
    static const std::string saved = ScratchFile("out");
    krzsdk::KrzManager* manager = Manager();
    if (!manager) return 0;
    std::FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    krzsdk::KrzIOSettings* settings = krzsdk::KrzIOSettings::Create(manager, "IOSRoot");
    if (!settings) return 0;
    // A preset that is not read changes nothing: saving and reloading the tree then repeats the
    // first such input's round trip of the untouched tree, which cost nine tenths of an input.
    static bool untouchedTripDone = false;
    const bool read = settings->ReadXMLFile(input.c_str());
    if (read || !untouchedTripDone) {
        untouchedTripDone = untouchedTripDone || !read;
        if (settings->WriteXMLFile(saved.c_str()) && !settings->ReadXMLFile(saved.c_str())) std::abort();
    }
    settings->Destroy();
    return 0;
}
