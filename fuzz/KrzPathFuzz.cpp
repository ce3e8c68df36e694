// Runs the path grammar and the log-message formatter over arbitrary text.
#include "KrzFuzzSeeds.h"

#include "foundation/KrzMessage.h"
#include "foundation/KrzPath.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A path, a newline, a second path or extension.
    krzfuzz::WriteTextSeedsIfAsked({
        "C:\\a\\..\\b\\c.txt\nd.png",
        "../a/./b//c/\n..",
        "\\\\server\\share\\x\ny/z",
        "/abs/path/file.ext\nrel/other",
        "a/b/../../..\n.obj",
        "\n",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string first = input.substr(0, split).c_str();
    const std::string second = split == std::string::npos ? "" : input.substr(split + 1).c_str();

    using namespace krzsdk;
    const KrzString cleaned = KrzPathClean(first.c_str());
    // Cleaning is idempotent for relative and network paths. A drive path is not: its first
    // part is taken as the drive whatever it holds, so ..\a: cleans to ..\ (backslash), which is
    // then relative.
    if (first.find(':') == std::string::npos && KrzPathClean(cleaned) != cleaned) std::abort();
    KrzPathBind(first.c_str(), second.c_str(), true);
    KrzPathChangeExtension(first.c_str(), second.c_str());
    KrzPathGetRoot(first.c_str());
    KrzPathGetRelativePath(first.c_str(), second.c_str());
    KrzPathMakeRelative(first.c_str(), second.c_str());

    char16_t wide[300] = {};
    char16_t out[261];
    for (std::size_t i = 0; i < first.size() && i < 299; ++i)
        wide[i] = static_cast<unsigned char>(first[i]);
    KrzWidePathClean(out, 261, wide);

    if (KrzLogMsg* message = KrzLogMsg::CreateInfo(first.c_str(), "id")) {
        message->SetAttribute("a", second.c_str());
        char buffer[64] = {};
        const bool whole = message->Format(buffer, sizeof buffer, nullptr);
        if (std::strlen(buffer) >= sizeof buffer || (!whole && std::strlen(buffer) != 63 &&
                                                     !first.empty()))
            std::abort();
        message->Destroy();
    }
    return 0;
}
