// Reads arbitrary bytes through the text encoding: once as a block parsed by a field tree (every
// value through every getter, every child block entered), and once as a whole scene file through
// KrzFieldFile::OpenMemory with both record-header widths (every section, block and value read by
// every typed getter). With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes text scene files of the
// fixtures and a few hand-made blocks there and exits.
#include "../tests/io/KrzFieldFileFixture.h"
#include "../tests/io/KrzFieldFixture.h"
#include "KrzFuzzSeeds.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzTokenStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteSeeds(const char* folder)
{
    bool ok = true;
    int index = 0;
    for (int version : {5800, 7400, 7500}) {
        const auto bytes = krztest::FixtureFileBytes(version, false, false, 1, false);
        ok = !bytes.empty() && krzfuzz::WriteSeed(folder, "text-scene-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
    }
    const char* blocks[] = {"; KRZ 7.5.0 project file\nA: 1,2 {\n\tB: \"x&quot;y\" {\n\t}\n}\nC: *2 {\n\ta: 1,2\n} \n",
                            "Name: 1 2 3\n4,5\nSome Name: 7\n\"Q\": @5, \"{\"\n"};
    for (const char* block : blocks) ok = krzfuzz::WriteSeed(folder, "block-" + std::to_string(index++), block, std::strlen(block)) && ok;
    return ok;
}

void WalkFile(krzsdk::KrzFieldFile& file, int depth)
{
    for (std::int32_t i = 0; i < file.GetFieldCount(); ++i) {
        const std::int32_t instances = file.CountFieldInstances(file.GetFieldName(i));
        for (std::int32_t n = 0; n < instances; ++n) {
            if (!file.OpenFieldAt(i, n)) continue;
            for (std::int32_t v = file.GetValueCount(); v > 0; --v) {
                std::int32_t count = 0;
                // Every getter on the same value: each read moves the cursor, so it is put back.
                const std::int32_t cursor = file.GetValueCount() - v;
                auto rewind = [&]() {
                    file.FindFieldInstance(file.GetFieldName(i), n);
                    for (std::int32_t k = 0; k < cursor; ++k) file.NextInt();
                };
                file.NextString(); rewind();
                file.NextBytes(count); rewind();
                file.NextTime(); rewind();
                file.NextUInt64(); rewind();
                file.NextFloat(); rewind();
                file.NextIntArray(count); rewind();
                file.NextBoolArray(count); rewind();
                file.NextDoubleArray(count);
            }
            if (depth < 16 && file.EnterFieldBlock()) {
                WalkFile(file, depth + 1);
                file.LeaveFieldBlock();
            }
            file.ReleaseField();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        void* block = krzsdk::KrzMalloc(size > 0 ? size : 1);
        if (block == nullptr) return 0;
        if (size > 0) std::memcpy(block, data, size);
        krzsdk::KrzTokenStream channel;
        if (channel.OpenMemory(block, static_cast<std::int64_t>(size))) {
            krzsdk::KrzFieldTree tree(&channel, 0, false, false, 0);
            tree.Parse();
            krztest::WalkFieldTree(tree, false);
            krzsdk::KrzFieldTree section(&channel, 0, false, false, 0);
            std::int64_t unused = 0;
            if (section.FindSection("KRZHeaderExtension", unused)) section.Parse();
        }
        channel.Close();
        krzsdk::KrzFree(block);
    }
    for (bool wide : {false, true}) {
        void* block = krzsdk::KrzMalloc(size > 0 ? size : 1);
        if (block == nullptr) return 0;
        if (size > 0) std::memcpy(block, data, size);
        krzsdk::KrzStatus status;
        {
            krzsdk::KrzFieldFile file(wide, &status);
            file.SetVersion7Mode(true);
            krzsdk::KrzFileHeaderInfo info;
            if (file.OpenMemory(block, static_cast<std::int64_t>(size), nullptr, false, true, &info)) {
                WalkFile(file, 0);
                file.ReleaseSection();
            }
            file.CloseWithEmbeddedData(nullptr, nullptr);
        }
        krzsdk::KrzFree(block);
    }
    return 0;
}
