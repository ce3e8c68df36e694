// Differential target for the buffered file: the input drives random writes, reads, seeks and end
// queries on a KrzBufferedFile in mode 1, 3 or 4 with a tiny buffer, beside a plain byte string
// that models the file. Every read, every position and the final file must agree with the model.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes a few seeds there and exits.
#include "KrzFuzzSeeds.h"
#include "io/fieldfile/KrzBufferedFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the input from the front; zeros once it is used up.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool Done() const { return at >= size; }
    unsigned Byte() { return at < size ? data[at++] : 0u; }
    unsigned Word() { return Byte() | (Byte() << 8); }
};

std::string PathForThisProcess()
{
    return "/tmp/krz_buffered_fuzz_" + std::to_string(::getpid());
}

std::string ReadWhole(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
        std::fclose(file);
    }
    return bytes;
}

// Stops the run where the file and its model disagree.
#define Check(condition)                                                             \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "buffered file differs from its model, line %d\n", __LINE__); \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

bool WriteSeeds(const char* folder)
{
    bool ok = true;
    const std::vector<std::vector<std::uint8_t>> seeds = {
        {4, 16, 0, 100, 0, 1, 136, 19, 2, 0, 0, 2, 10, 0, 0, 0},
        {1, 8, 20, 0, 1, 100, 0, 1, 0, 32, 2, 0, 0, 1, 4, 0, 3, 0, 0},
        {3, 3, 0, 7, 0, 2, 5, 0, 0, 1, 0, 0, 3, 0, 0},
    };
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(i), seeds[i].data(), seeds[i].size()) && ok;
    }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("KRZ_FUZZ_WRITE_SEEDS")) {
        std::exit(WriteSeeds(folder) ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    static const int kModes[3] = {krzsdk::KrzFile::ReadOnly, krzsdk::KrzFile::CreateWriteOnly,
                                  krzsdk::KrzFile::CreateReadWrite};
    const int mode = kModes[in.Byte() % 3];
    const std::int64_t capacity = 1 + in.Byte() % 64;
    const std::string path = PathForThisProcess();

    std::string model;
    if (mode == krzsdk::KrzFile::ReadOnly) {
        // The file to read: a length, then that many bytes of a pattern.
        const unsigned length = in.Word() % 3000;
        for (unsigned i = 0; i < length; ++i) model.push_back(static_cast<char>(i * 31 + (i >> 7)));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return 0;
        std::fwrite(model.data(), 1, model.size(), file);
        std::fclose(file);
    }
    krzsdk::KrzBufferedFile file;
    file.SetCapacity(capacity);
    if (!file.Open(path.c_str(), mode, true)) return 0;
    const bool reading = mode == krzsdk::KrzFile::ReadOnly;
    const bool canRead = mode != krzsdk::KrzFile::CreateWriteOnly;
    std::int64_t position = 0;
    std::vector<char> buffer(400);
    for (int step = 0; step < 200 && !in.Done(); ++step) {
        const unsigned op = in.Byte() % 4;
        if (op == 0) {
            const std::size_t length = in.Word() % 300;
            for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(step * 7 + i);
            const std::size_t written = file.Write(buffer.data(), length);
            if (reading) {
                Check(written == 0);
                continue;
            }
            Check(written == length);
            // A write past the end leaves zeros before it; an empty write changes nothing.
            if (length == 0) continue;
            if (static_cast<std::size_t>(position) > model.size())
                model.resize(static_cast<std::size_t>(position), '\0');
            model.replace(static_cast<std::size_t>(position), length, buffer.data(), length);
            position += static_cast<std::int64_t>(length);
        } else if (op == 1) {
            const std::size_t length = in.Word() % 300;
            const std::size_t got = file.Read(buffer.data(), length);
            std::size_t expected = 0;
            if (canRead && static_cast<std::size_t>(position) < model.size())
                expected = std::min(length, model.size() - static_cast<std::size_t>(position));
            Check(got == expected);
            Check(std::memcmp(buffer.data(), model.data() + (expected > 0 ? position : 0), expected) == 0);
            position += static_cast<std::int64_t>(got);
        } else if (op == 2) {
            const unsigned origin = in.Byte() % 3;
            const std::int64_t offset = static_cast<std::int64_t>(in.Word() % 4000) - 2000;
            const std::int64_t base = origin == 0 ? 0 : origin == 1 ? position : static_cast<std::int64_t>(model.size());
            // Positions before the start are refused by the C library itself; the model skips them.
            if (base + offset < 0) continue;
            file.Seek(offset, static_cast<int>(origin));
            position = base + offset;
        } else {
            // The end query of the channels: a seek to the end and back.
            file.Seek(0, 2);
            Check(file.Tell() == static_cast<std::int64_t>(model.size()));
            file.Seek(position, 0);
        }
        Check(file.Tell() == position);
    }
    Check(file.Close());
    Check(ReadWhole(path) == model);
    std::remove(path.c_str());
    return 0;
}
