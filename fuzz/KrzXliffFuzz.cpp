// Feeds arbitrary bytes to the catalogue reader as an XLIFF file and looks every entry up.
#include "KrzFuzzSeeds.h"

#include "foundation/KrzLocalization.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& ScratchFile()
{
    // The initialiser runs once per process, so every input reuses the same file. mkstemp
    // overwrites the six X characters inside pattern, which makes the returned string the real
    // name; its descriptor is closed because later writes reopen the file by path.
    static const std::string path = [] {
        std::string pattern = "/tmp/krz-xliff-fuzz-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) close(fd);
        return pattern;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    krzfuzz::WriteTextSeedsIfAsked({
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xliff version=\"1.2\"><file source-language=\"en\" target-language=\"fr\" datatype=\"plaintext\">"
        "<body><trans-unit id=\"word\"><source>word</source><target>mot</target></trans-unit>"
        "<trans-unit><source>no id</source><target>sans id</target></trans-unit></body></file></xliff>",
        "<xliff><file source-language=\"en\"><body><trans-unit id=\"a\"><source>a</source>"
        "</trans-unit></body></file><file source-language=\"de\"/></xliff>",
        "<xliff><file><body><trans-unit id=\"x\"><target>&amp;&lt;</target></trans-unit>",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = ScratchFile();
    // Mode "wb" truncates, so a short input leaves no tail of a longer one before it.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // Whatever goes to stdout from here on is discarded, which keeps reader messages out of the
    // fuzzing run.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    krzsdk::KrzLocalization* catalogue = krzsdk::KrzLocalization::Load("fr", path.c_str());
    if (!catalogue) return 0;
    krzsdk::KrzString id, source, target;
    // Indices rise from 0 until GetEntry returns false. An id that was just listed but that Lookup
    // answers with null aborts, which the fuzzer records as a crash.
    for (int i = 0; catalogue->GetEntry(i, &id, &source, &target); ++i) {
        if (catalogue->Lookup(id, nullptr) == nullptr) std::abort();
    }
    krzsdk::KrzLocalization::Destroy(catalogue);
    return 0;
}
