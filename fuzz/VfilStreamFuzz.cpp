// The file library's streams over arbitrary bytes, in a file and in a pipe, under seeks, raw reads,
// push-back and pointer reads chosen by the input. Every count stays within what was asked and
// every byte read equals the byte at that position.
#include "KrzFuzzSeeds.h"

#include "components/iff/VfilStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

#define Check(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            std::fprintf(stderr, "stream check failed, line %d\n", __LINE__);   \
            std::abort();                                                        \
        }                                                                        \
    } while (0)

constexpr std::size_t kMaxData = 60000;  // within a pipe's buffer

// The input is an operation script (its first byte says how long) followed by the data.
struct Script {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned Byte() { return at < size ? data[at++] : 0u; }
    unsigned Word() { return Byte() | (Byte() << 8); }
};

template <typename Offset>
void Exercise(VfilStream<Offset>* stream, const std::string& data, Script script, bool sequential)
{
    std::vector<char> buffer(70000);
    for (int step = 0; step < 64 && script.at < script.size; ++step) {
        const unsigned operation = script.Byte() % 6;
        const Offset amount = static_cast<Offset>(script.Word() % 1200);
        const Offset position = VfilTell(stream);
        switch (operation) {
        case 0: {
            const Offset got = ReadRaw(stream, buffer.data(), amount);
            Check(got >= 0 && got <= amount);
            if (!sequential && position >= 0 && static_cast<std::size_t>(position) <= data.size())
                Check(std::memcmp(buffer.data(), data.data() + position, static_cast<std::size_t>(got)) == 0);
            break;
        }
        case 1: Seek(stream, static_cast<Offset>(amount - 600), static_cast<int>(script.Byte() % 3)); break;
        case 2: {
            // Push back bytes that were read (a seekable stream only moves back).
            const Offset back = std::min<Offset>(amount % 64, position > 0 ? position : 0);
            if (back > 0 && static_cast<std::size_t>(position) <= data.size())
                Check(PushBackRaw(stream, data.data() + position - back, back) == back || !sequential);
            break;
        }
        case 3: {
            const void* pointer = ReadAsPointer(stream, static_cast<Offset>(amount - 100));
            if (pointer && !sequential && position >= 0)
                Check(std::memcmp(pointer, data.data() + position, static_cast<std::size_t>(amount - 100)) == 0);
            break;
        }
        case 4: SeekDirect(stream, amount, 0); break;
        default: Seek(stream, amount, 1); break;
        }
    }
}

// The data file of this process, removed when it ends.
const std::string& DataPath()
{
    static const std::string path = "/tmp/vfil_stream_fuzz_" + std::to_string(::getpid());
    static const bool removedAtExit = std::atexit([] { std::remove(DataPath().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

bool WriteSeeds(const char* folder)
{
    const std::vector<std::string> seeds = {
        std::string("\x10\x00\x04\x00\x01\x10\x00\x00\x02\x08\x00\x03\x20\x00\x00\x05\x00", 17) + "IFF data FOR4....",
        std::string("\x06\x01\x00\x03\x02\x05\x00", 7) + std::string(3000, 'z'),
        std::string("\x04\x03\xF0\x00\x00", 5) + "\x1F\x9D\x90plain after the signature",
    };
    bool ok = true;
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
    const std::size_t scriptLength = std::min<std::size_t>(input[0], size - 1);
    const Script script{input + 1, scriptLength};
    std::string data(reinterpret_cast<const char*>(input) + 1 + scriptLength, size - 1 - scriptLength);
    if (data.size() > kMaxData) data.resize(kMaxData);

    static const std::string& path = DataPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
    }
    // Data beginning with the compress signature is read through zcat (sequential).
    const bool compressed = data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F &&
                            static_cast<unsigned char>(data[1]) == 0x9D;
    if (VfilStream8* stream = VfilOpen(path.c_str(), "r")) {
        Exercise(stream, data, script, compressed);
        VfilClose(stream);
    }
    if (VfilStream4* stream = VfilOpen<std::int32_t>(path.c_str(), "r")) {
        Exercise(stream, data, script, compressed);
        VfilClose(stream);
    }
    int ends[2];
    if (::pipe(ends) == 0) {
        if (!data.empty() && ::write(ends[1], data.data(), data.size()) < 0) {
            // An unwritten pipe reads as empty.
        }
        ::close(ends[1]);
        const std::string pipePath = "/proc/self/fd/" + std::to_string(ends[0]);
        if (VfilStream8* stream = VfilOpen(pipePath.c_str(), "r")) {
            Exercise(stream, data, script, true);
            VfilClose(stream);
        }
        ::close(ends[0]);
    }
    return 0;
}
