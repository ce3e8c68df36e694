// The path grammar of the cache-file library over arbitrary text: normalising with either
// separator, joining and splitting. Nothing may crash, and no part is longer than the text.
#include "KrzFuzzSeeds.h"

#include "components/ov/OvPath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace krzsdk;

namespace {

// Aborting turns a broken rule into a crash the fuzzer records. The do/while form makes the macro
// a single statement, so it can follow a for or if without braces.
#define Check(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            std::fprintf(stderr, "path check failed, line %d\n", __LINE__);     \
            std::abort();                                                        \
        }                                                                        \
    } while (0)

// Measures the parts against the path's own normalised text, not against the raw input. The last
// two calls have no expected result; they only have to survive.
void CheckParts(const OvPath& path)
{
    const std::uint32_t length = path.Text().Length();
    for (const OvWString* part : {&path.Root(), &path.Directory(), &path.Name(), &path.BaseName(), &path.Extension()})
        Check(part->Length() <= length);
    // At most, not equal: a dot between the two may belong to neither.
    Check(path.BaseName().Length() + path.Extension().Length() <= path.Name().Length());
    path.IsAbsolute();
    OvIsDeviceName(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A path, a newline, a name to join.
    krzfuzz::WriteTextSeedsIfAsked({
        "C:/a//b/../c/\nfile.txt",
        "\\\\server\\share\\d\\f.tar.gz\n..\\x",
        "a\\..\\..\\x\n.\\..\\y",
        "/tmp/a/./b/../../..\n/x",
        "\\\\\\\\x\\..\\..\n",
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Without a newline, split is npos, so first takes the whole input and the name to join is
    // empty.
    const std::size_t split = input.find('\n');
    const std::string first = input.substr(0, split);
    const std::string second = split == std::string::npos ? "" : input.substr(split + 1);
    const OvWString directory(first.c_str(), OvEncodingUtf8);
    const OvWString name(second.c_str(), OvEncodingUtf8);

    for (char32_t separator : {U'\\', U'/'}) {
        const OvPath path(directory, separator);
        // Normalising may shorten the text freely but may lengthen it by one character at most.
        Check(path.Text().Length() <= directory.Length() + 1);
        CheckParts(path);
        OvPathParts parts;
        // Splitting has to succeed for any text, the empty one included. It works on the raw
        // directory, so its parts are measured against that length.
        Check(OvPath::SplitParts(directory, static_cast<char16_t>(separator), parts));
        for (const OvWString* part : {&parts.root, &parts.directory, &parts.name, &parts.baseName, &parts.extension})
            Check(part->Length() <= directory.Length() + 1);
    }
    OvPath joined;
    Check(joined.SetJoined(directory, name));
    // The extra character leaves room for one separator between the two: lengths 4 and 1 may give
    // 6 at most.
    Check(joined.Text().Length() <= directory.Length() + name.Length() + 1);
    CheckParts(joined);
    OvPath::Join(directory, name, directory);
    // Kept small on purpose, so that ordinary inputs already exceed it and the char versions have
    // to respect the size they are given.
    char buffer[64];
    OvPathDirectoryOf(first.c_str(), buffer, sizeof buffer);
    OvJoinPaths(first.c_str(), second.c_str(), buffer, sizeof buffer);
    return 0;
}
