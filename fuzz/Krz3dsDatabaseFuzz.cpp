// Arbitrary bytes as a 3DS file through the toolkit: load, detach, every record of every kind by
// index, and a save to a scratch file. With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes the
// test fixtures there (a whole scene, a new empty database, damaged lengths, deep nesting, bad
// counts) and exits.
#include "KrzFuzzSeeds.h"
#include "../tests/formats/3ds/Krz3dsChunkBytes.h"
#include "../tests/formats/3ds/Krz3dsEveryRecord.h"

#include "formats/polymodel/3ds/Krz3ds.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace krzsdk;
using namespace krz3ds;

namespace {

std::string gInput;
std::string gOutput;

// A private scratch path in the temporary folder.
std::string ScratchPath(const char* tag)
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/krz3dsfuzz-" + tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    return pattern;
}

std::vector<Bytes> Seeds()
{
    const Bytes version = Chunk(kMeshVersion, {S32(3)});
    return {
        SceneFile(),
        Chunk(kM3dMagic, {Chunk(kM3dVersion, {S32(3)}), Chunk(kMdata, {version}),
                          Chunk(kKfdata, {Chunk(kKfhdr, {S16(5), Text(""), S32(30)})})}),
        Chunk(kM3dMagic, {Chunk(kMdata, {version, ChunkWithLength(kMasterScale, 5, {Fill(4)})})}),
        Chunk(kM3dMagic, {Chunk(kMdata, {version, Chunk(kNamedObject, {Text("m"), Chunk(kTriObject, {
            Chunk(kPointArray, {U16(65535), Fill(6)}), Chunk(kFaceArray, {U16(1), Fill(8), Chunk(kSmoothGroup, {U32(1), U32(2)})})})})})}),
        Chunk(kM3dMagic, {Chunk(kKfdata, {Chunk(kObjectNode, {NodeHeader("n", 3),
            Chunk(kPosTrack, {U16(0), U32(0), U32(0), U32(0x7FFFFFFF), S32(0), U16(0)})})})}),
        NestedFile(200),
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) {
        bool ok = true;
        int index = 0;
        for (const Bytes& seed : Seeds())
            ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(index++), seed.data(), seed.size()) && ok;
        std::exit(ok ? 0 : 1);
    }
    gInput = ScratchPath("in");
    gOutput = ScratchPath("out");
    std::atexit([] {
        std::remove(gInput.c_str());
        std::remove(gOutput.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* input = std::fopen(gInput.c_str(), "wb");
    if (!input) return 0;
    const bool written = std::fwrite(data, 1, size, input) == size;
    std::fclose(input);
    if (!written) return 0;

    Krz3dsResetToolkit();
    Krz3dsDatabase* db = nullptr;
    Krz3dsInitDatabase(&db);
    Krz3dsFile* file = Krz3dsOpenFile(gInput.c_str(), "rb");
    if (file && Krz3dsLoadDatabase(file, db) && Krz3dsDetachDatabase(db)) {
        ReadEveryRecord(db);
        Krz3dsClearErrors();
        Krz3dsFile* out = Krz3dsOpenFile(gOutput.c_str(), "wb");
        if (out) {
            Krz3dsSaveDatabase(out, db);
            Krz3dsCloseFile(out);
        }
    }
    Krz3dsReleaseDatabase(&db);
    Krz3dsResetToolkit();
    return 0;
}
