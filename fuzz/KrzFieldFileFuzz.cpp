// Opens arbitrary bytes as a whole native scene file through KrzFieldFile::OpenMemory, with both
// record-header widths, and walks every section, block and value. With KRZ_FUZZ_WRITE_SEEDS set to
// a folder, writes the scene-file fixtures there (plain, enciphered, compressed, several sections)
// and exits.
#include "KrzFuzzSeeds.h"
#include "../tests/io/KrzFieldFileFixture.h"

#include "foundation/KrzMemory.h"
#include "io/fieldfile/KrzFieldFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Walks everything a scene file holds, trying each input once per header width. Opening, entering
// and reading steps are each paired with a release, and the walk recurses from sections into
// nested blocks. In seed mode it instead writes twelve fixtures (three versions, plain or
// enciphered, one or three sections), compressed only from version 7000 on, and attempts all of
// them even if one fails.
bool WriteSeeds(const char* folder)
{
    bool ok = true;
    int index = 0;
    for (int version : {5800, 7400, 7500})
        for (bool encrypted : {false, true})
            for (int sections : {1, 3}) {
                const auto bytes = krztest::FixtureFileBytes(version, encrypted, version >= 7000, sections);
                ok = krzfuzz::WriteSeed(folder, "scene-" + std::to_string(index++), bytes.data(), bytes.size()) && ok;
            }
    return ok;
}

// Visits fields by index and, within each, by instance. Each field opened is released before the
// next, and each block entered is left again, so the file's position is restored for the caller.
void WalkBlock(krzsdk::KrzFieldFile& file, int depth)
{
    const std::int32_t fields = file.GetFieldCount();
    for (std::int32_t i = 0; i < fields; ++i) {
        const std::int32_t instances = file.CountFieldInstances(file.GetFieldName(i));
        for (std::int32_t n = 0; n < instances; ++n) {
            if (!file.OpenFieldAt(i, n)) continue;
            const std::int32_t values = file.GetValueCount();
            for (std::int32_t v = 0; v < values; ++v) {
                std::int32_t count = 0;
                // The type is peeked anew for each value because one field can mix types. Array
                // lengths land in count and are not used; any other letter is read as a double.
                switch (file.PeekValueType()) {
                case 'S': file.NextString(); break;
                case 'R': file.NextBytes(count); break;
                case 'L': file.NextTime(); break;
                case 'd': file.NextDoubleArray(count); break;
                case 'i': file.NextIntArray(count); break;
                case 'f': file.NextFloatArray(count); break;
                case 'l': file.NextInt64Array(count); break;
                case 'h': file.NextInt16Array(count); break;
                case 'c': file.NextByteArray(count); break;
                case 'b': file.NextBoolArray(count); break;
                default: file.NextDouble(); break;
                }
            }
            // Depth is tested first, so a block that will not be walked is not entered either.
            // This bounds the recursion on deeply nested input.
            if (depth < 32 && file.EnterFieldBlock()) {
                WalkBlock(file, depth + 1);
                file.LeaveFieldBlock();
            }
            file.ReleaseField();
        }
    }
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
    for (bool wide : {false, true}) {
        // A copy of exactly the input's size lets a memory checker catch reads past its end. Empty
        // input still gets one byte, so null means only that allocation failed.
        void* block = krzsdk::KrzMalloc(size > 0 ? size : 1);
        if (block == nullptr) return 0;
        if (size > 0) std::memcpy(block, data, size);
        krzsdk::KrzStatus status;
        {
            krzsdk::KrzFieldFile file(wide, &status);
            file.SetVersion7Mode(true);
            krzsdk::KrzFileHeaderInfo info;
            if (file.OpenMemory(block, static_cast<std::int64_t>(size), nullptr, true, false, &info)) {
                file.CheckNodeId("x");
                // The cap bounds the work when an input declares very many sections.
                for (std::int32_t s = 0; s < file.GetSectionCount() && s < 64; ++s) {
                    if (!file.ReadSection(s)) continue;
                    WalkBlock(file, 0);
                    file.ReleaseSection();
                }
            }
            file.CloseWithEmbeddedData(nullptr, nullptr);
        }
        // Freed only after the inner scope has destroyed the file object that was opened on this
        // memory.
        krzsdk::KrzFree(block);
    }
    return 0;
}
