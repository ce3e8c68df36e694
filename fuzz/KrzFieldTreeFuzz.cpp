// Parses arbitrary bytes as a binary field tree and decodes every value of every block. The first
// byte selects the header width (bit 0) and the byte order (bit 1), as in the round-trip fixtures.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes the fixtures there as a seed corpus and exits.
#include "../tests/io/KrzFieldFixture.h"
#include "KrzFuzzSeeds.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzTokenStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteSeeds(const char* folder)
{
    bool ok = true;
    for (int width : {0, 1})
        for (bool bigEndian : {false, true})
            for (bool compress : {false, true})
                for (bool small : {false, true}) {
                    krztest::KrzFixtureOptions options{width, bigEndian, compress};
                    options.small = small;
                    const std::vector<unsigned char> bytes = krztest::FixtureBytes(options);
                    const std::string name = "fixture-" + std::to_string(width) +
                                             (bigEndian ? "-be" : "-le") + (compress ? "-z" : "-raw") +
                                             (small ? "-small" : "");
                    ok = krzfuzz::WriteSeed(folder, name, bytes.data(), bytes.size()) && ok;
                }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    void* block = krzsdk::KrzMalloc(size > 0 ? size : 1);
    if (block == nullptr) return 0;
    if (size > 0) std::memcpy(block, data, size);
    krzsdk::KrzTokenStream channel;
    if (channel.OpenMemory(block, static_cast<std::int64_t>(size))) krztest::ParseAndWalkFixture(channel);
    channel.Close();
    krzsdk::KrzFree(block);
    return 0;
}
