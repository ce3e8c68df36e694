// IFF files of both forms over arbitrary bytes, in a file and in a pipe: Parse with callbacks, and
// a walk of headers, group entries, chunk reads, skips and leaves chosen by the input. Nothing may
// crash, read outside the data or allocate more than the data holds.
#include "KrzFuzzSeeds.h"

#include "components/iff/OvIffFile.h"
#include "foundation/KrzMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

// The fuzzer fills the pipe before anything reads from it, so data beyond the pipe's capacity,
// usually 65536 bytes on Linux, would block the write forever.
constexpr std::size_t kMaxData = 60000;  // within a pipe's buffer

// These callbacks do no work; they are there so that Parse has something to call for chunks and
// groups.
int CountChunk(OvIffBuffer*, OvIffId, std::int64_t) { return 0; }
int CountGroup(OvIffBuffer*, OvIffId, OvIffId) { return 0; }

// Walks with operations taken from the first bytes.
void Walk(OvIffBuffer& file, const std::uint8_t* script, std::size_t length)
{
    // The step limit ends the walk even if the file never does. A short script repeats, and an
    // empty one cycles through the five operations; a script byte of 7 gives 7 % 5 = 2,
    // LeaveGroup.
    for (std::size_t step = 0; step < 200; ++step) {
        const unsigned operation = length ? script[step % length] % 5 : step % 5;
        OvIffId id, type;
        std::int64_t size = 0;
        switch (operation) {
        case 0: file.ReadChunkHeader(id, size); break;
        case 1: file.EnterGroup(id, type); break;
        case 2: file.LeaveGroup(); break;
        case 3: file.SkipChunk(); break;
        default:
            // The caller owns the returned block, so each successful read is released at once with
            // KrzFree.
            if (void* data = file.ReadChunkAlloc(id, size)) KrzFree(data);
            break;
        }
    }
}

// Runs Parse and then Walk on the same path. Each gets its own File, because the first pass uses
// up the read position; the inner braces destroy the first object before the second opens.
template <typename File>
void Exercise(const std::string& path, const std::uint8_t* script, std::size_t length)
{
    {
        File file(path.c_str(), "r");
        if (file.IsOpen()) {
            file.chunkCallback = &CountChunk;
            file.formGroupCallback = &CountGroup;
            file.listGroupCallback = &CountGroup;
            file.Parse();
        }
    }
    File file(path.c_str(), "r");
    if (file.IsOpen()) Walk(file, script, length);
}

const std::string& DataPath()
{
    static const std::string path = "/tmp/ov_iff_fuzz_" + std::to_string(::getpid());
    static const bool removedAtExit = std::atexit([] { std::remove(DataPath().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

// Most significant byte first, as IFF sizes are stored: Be32(36) gives 00 00 00 24.
std::string Be32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

bool WriteSeeds(const char* folder)
{
    // The group size of 36 counts the type (4), the AAAA chunk (8 + 5 + 3 padding) and the BBBB
    // chunk (8 + 8). The padding counts for the group but not in the chunk's own size of 5.
    const std::string group = std::string("FOR4") + Be32(36) + "TEST" + "AAAA" + Be32(5) + "12345" + std::string(3, '\0') +
                              "BBBB" + Be32(8) + "abcdefgh";
    const std::string open = std::string("FOR4") + Be32(0x80000002u) + "TEST" + "UUUU" + Be32(0x80000002u) + "xyz" +
                             std::string(1, '\0') + "EOVC" + Be32(0x80000000u) + "GEND" + Be32(0);
    // The explicit lengths are needed because both prefixes hold a zero byte, which would
    // otherwise end the string.
    const std::vector<std::string> seeds = {std::string("\x01\x00\x03\x01\x04\x02", 6) + group,
                                            std::string("\x01\x01\x00\x03\x02", 5) + open};
    bool ok = true;
    // WriteSeed stands before && ok, so one failed seed does not stop the others from being
    // written.
    for (std::size_t i = 0; i < seeds.size(); ++i)
        ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(i), seeds[i].data(), seeds[i].size()) && ok;
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte gives a script length of 0 to 15, cut to the bytes present. For 0x23, 35 % 16
    // = 3: the script is bytes 1 to 3 and the data starts at byte 4.
    const std::size_t scriptLength = std::min<std::size_t>(input[0] % 16, size - 1);
    const std::uint8_t* script = input + 1;
    std::string data(reinterpret_cast<const char*>(input) + 1 + scriptLength, size - 1 - scriptLength);
    if (data.size() > kMaxData) data.resize(kMaxData);
    // Compressed input would start a filter program; the chunk engine is what is fuzzed here.
    if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F && static_cast<unsigned char>(data[1]) == 0x9D)
        data[0] = 0;

    static const std::string& path = DataPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
    }
    Exercise<OvIffFile4>(path, script, scriptLength);
    Exercise<OvIffFile8>(path, script, scriptLength);
    // Reading drains a pipe, so each form gets a fresh one: the first is walked, the second
    // parsed.
    for (int form = 0; form < 2; ++form) {
        int ends[2];
        if (::pipe(ends) != 0) break;
        if (!data.empty() && ::write(ends[1], data.data(), data.size()) < 0) {
            // An unwritten pipe reads as empty.
        }
        ::close(ends[1]);
        // The path lets a class that opens by name read a source that cannot seek. The write end
        // is already closed, so the reader meets end of file instead of waiting; ends[0] stays
        // open until afterwards because it keeps the pipe alive.
        const std::string pipePath = "/proc/self/fd/" + std::to_string(ends[0]);
        if (form == 0) {
            OvIffFile4 file(pipePath.c_str(), "r");
            if (file.IsOpen()) Walk(file, script, scriptLength);
        } else {
            OvIffFile8 file(pipePath.c_str(), "r");
            if (file.IsOpen()) {
                file.chunkCallback = &CountChunk;
                file.Parse();
            }
        }
        ::close(ends[0]);
    }
    return 0;
}
