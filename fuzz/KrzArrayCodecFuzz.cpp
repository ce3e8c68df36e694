// Differential target for the array codec against zlib itself. The input's first bytes choose a
// level, an item size and a stride; the rest is the data. Deflating the (strided) items must give
// a stream that zlib inflates to exactly the packed items, and that the codec inflates back into
// a buffer of exactly that size (and refuses for one byte less). The same bytes taken as a
// compressed stream must be accepted by the codec exactly when zlib reaches the stream's end
// consuming all of them within the buffer, with the same output.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes a few seeds there and exits.
#include "KrzFuzzSeeds.h"
#include "io/fieldfile/KrzZlibContext.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct CollectSink : krzsdk::KrzArrayCodec {
    std::vector<unsigned char> bytes;
    std::int64_t Put(const void* data, std::int64_t count) override
    {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }
};

void Check(bool condition)
{
    if (!condition) std::abort();
}

// zlib's own verdict on `data` as one zlib stream inflating into at most `capacity` bytes.
bool ZlibInflates(const unsigned char* data, std::size_t size, std::size_t capacity, std::vector<unsigned char>& out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    out.assign(capacity + 1, 0);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int result = Z_OK;
    while (result == Z_OK) result = inflate(&z, Z_NO_FLUSH);
    const bool ok = result == Z_STREAM_END && z.avail_in == 0 && z.total_out <= capacity;
    out.resize(z.total_out);
    inflateEnd(&z);
    return ok;
}

bool WriteSeeds(const char* folder)
{
    bool ok = true;
    std::vector<std::vector<unsigned char>> seeds;
    std::vector<unsigned char> pattern(3000);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>((i * i) >> 5);
    for (unsigned choice : {0u, 0x13u, 0x27u}) {
        std::vector<unsigned char> seed = {static_cast<unsigned char>(choice), 12, 28};
        seed.insert(seed.end(), pattern.begin(), pattern.end());
        seeds.push_back(seed);
    }
    // A real zlib stream as the data, so that the inflation half starts from valid input.
    uLongf length = compressBound(static_cast<uLong>(pattern.size()));
    std::vector<unsigned char> compressed(length);
    compress2(compressed.data(), &length, pattern.data(), static_cast<uLong>(pattern.size()), 6);
    compressed.resize(length);
    std::vector<unsigned char> seed = {0x05, 1, 0};
    seed.insert(seed.end(), compressed.begin(), compressed.end());
    seeds.push_back(seed);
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size < 4) return 0;
    const int level = input[0] % 10;
    const std::int64_t itemSize = 1 + input[1] % 64;
    const std::int64_t stride = (input[0] & 0x10) != 0 ? itemSize + input[2] % 32 : 0;
    const unsigned char* data = input + 3;
    const std::int64_t dataSize = static_cast<std::int64_t>(size - 3);
    const std::int64_t step = stride != 0 ? stride : itemSize;
    const std::int64_t count = dataSize >= itemSize ? (dataSize - itemSize) / step + 1 : 0;

    if (count > 0) {
        std::vector<unsigned char> packed;
        for (std::int64_t i = 0; i < count; ++i) packed.insert(packed.end(), data + i * step, data + i * step + itemSize);
        CollectSink sink;
        krzsdk::KrzZlibContext* handle = nullptr;
        krzsdk::KrzZlibContext::SetLevel(handle, level);
        const std::int64_t written = krzsdk::KrzZlibContext::DeflateAll(handle, &sink, data, count, itemSize, stride, 1);
        krzsdk::KrzZlibContext::Release(handle);
        Check(written > 0 && written == static_cast<std::int64_t>(sink.bytes.size()));

        std::vector<unsigned char> inflated;
        Check(ZlibInflates(sink.bytes.data(), sink.bytes.size(), packed.size(), inflated));
        Check(inflated == packed);

        std::vector<unsigned char> target(packed.size());
        krzsdk::KrzArrayInflater exact(target.data(), static_cast<std::int64_t>(target.size()));
        Check(krzsdk::KrzZlibContext::InflateAll(handle, &exact, sink.bytes.data(), written) == written);
        krzsdk::KrzZlibContext::Release(handle);
        Check(target == packed);
        krzsdk::KrzArrayInflater tooSmall(target.data(), static_cast<std::int64_t>(target.size()) - 1);
        Check(krzsdk::KrzZlibContext::InflateAll(handle, &tooSmall, sink.bytes.data(), written) < 0);
        krzsdk::KrzZlibContext::Release(handle);
    }

    // The data as a compressed stream, inflated into at most 64 KiB.
    const std::size_t capacity = 1 + static_cast<std::size_t>(input[1]) * 256;
    std::vector<unsigned char> expected;
    const bool zlibAccepts = ZlibInflates(data, static_cast<std::size_t>(dataSize), capacity, expected);
    std::vector<unsigned char> target(capacity, 0);
    krzsdk::KrzArrayInflater sink(target.data(), static_cast<std::int64_t>(capacity));
    krzsdk::KrzZlibContext* handle = nullptr;
    const std::int64_t consumed = krzsdk::KrzZlibContext::InflateAll(handle, &sink, data, dataSize);
    krzsdk::KrzZlibContext::Release(handle);
    Check((consumed == dataSize) == zlibAccepts);
    if (zlibAccepts) {
        Check(sink.GetFilled() == static_cast<std::int64_t>(expected.size()));
        Check(std::memcmp(target.data(), expected.data(), expected.size()) == 0);
    }
    return 0;
}
