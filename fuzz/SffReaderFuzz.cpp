// SFF model files from untrusted bytes: the input is read as a plain body ("SFF0") and, deflated,
// as a compressed one ("SFZ0"), each from a stream offering its whole content and from one giving
// a byte per read, through the consolidated mesh; the raw input is also read as a compressed body
// (mostly damaged). Fails when a mesh handed on indexes past its positions or carries a per-vertex
// array of another length, or when the two streams disagree. Seeds are small hand-built models.
#include "KrzFuzzSeeds.h"

#include "../tests/plugin/SffTestBytes.h"

#include "Quv_Platform/Log.h"
#include "Quv_TileCache/EffectSet.h"
#include "sff/Sff2ConsolidatedMesh.h"
#include "sff/sff_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using sfftest::Bytes;
using sfftest::SffBytes;
using Consolidation = kiv::MeshConsolidation<kiv::TriangleMesh>;

namespace {

std::vector<SffBytes> Seeds()
{
    std::vector<SffBytes> seeds(4);
    seeds[0].begin(64).begin(68).color(1, 1, 0.5f, 0, 1).text(34, "m").begin(70).text(32, "t/a.png").end().end();
    seeds[0].begin(67, 1).vertices({0, 0, 0, 1, 0, 0, 0, 1, 0}).normals({0, 0, 1, 0, 0, 1, 0, 0, 1});
    seeds[0].texcoords(0, {0, 0, 1, 0, 0, 1}).colors({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).faces({0, 1, 2}).end().end();
    seeds[1].begin(65).begin(67, 5).vertices({0, 0, 0, 1, 0, 0, 0, 1, 0}).faces({0, 1, 2}).end().end();
    seeds[1].begin(69).uintRecord(7, 5).matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}).end();
    seeds[2].begin(66, 3).floatRecord(3, 0, std::vector<float>(16, 0.5f)).begin(67, 2);
    seeds[2].vertices({1, 2, 3, 4, 5, 6}).faces({0, 1, 5, 1, 1}).end().end().end();
    seeds[3].raw({0x05, 0x09}).record(44, 2, "abc", 3).uintRecord(12, ~0ull).packed(3, {1, 1ull << 40});
    return seeds;
}

// Every mesh handed on must be consistent: indices below the vertex count, arrays as long.
void CheckMeshes(const Consolidation& consolidation)
{
    for (const auto& [key, mesh] : consolidation) {
        const std::size_t count = mesh->positions.size();
        if (count == 0) std::abort();
        for (const std::uint32_t index : mesh->indices) {
            if (index >= count) std::abort();
        }
        if (mesh->indices.size() % 3 != 0) std::abort();
        if (!mesh->normals.empty() && mesh->normals.size() != count) std::abort();
        if (!mesh->colors.empty() && mesh->colors.size() != count) std::abort();
        for (const auto& set : mesh->texCoords) {
            if (!set.empty() && set.size() != count) std::abort();
        }
    }
}

struct Outcome {
    bool ok = false;
    std::vector<std::size_t> shape;  // vertex and index counts per mesh
};

Outcome Read(const Bytes& file, bool offerWhole)
{
    Consolidation consolidation;
    kiv::EffectSet effects;
    Outcome outcome;
    {
        kiv::Sff2ConsolidatedMesh receiver(&consolidation, &effects, L"/models", false);
        sfftest::MemoryInput source(file, offerWhole, offerWhole ? SIZE_MAX : 1);
        sff_reader reader;
        outcome.ok = reader.read(&source, &receiver);
    }
    CheckMeshes(consolidation);
    for (const auto& [key, mesh] : consolidation) {
        outcome.shape.push_back(mesh->positions.size());
        outcome.shape.push_back(mesh->indices.size());
    }
    kiv::Log::clear();  // the host log stand-in keeps every record
    return outcome;
}

void ReadBothWays(const Bytes& file)
{
    const Outcome whole = Read(file, true);
    const Outcome bytewise = Read(file, false);
    if (whole.ok != bytewise.ok || whole.shape != bytewise.shape) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = krzfuzz::SeedFolder()) {
        bool ok = true;
        int index = 0;
        for (const SffBytes& seed : Seeds()) {
            ok = krzfuzz::WriteSeed(folder, "seed-" + std::to_string(index++), seed.bytes.data(), seed.bytes.size()) && ok;
        }
        std::exit(ok ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SffBytes body;
    body.bytes.assign(data, data + size);
    ReadBothWays(body.sff0());
    ReadBothWays(body.sfz0(1));
    Bytes raw = {'S', 'F', 'Z', '0'};
    raw.insert(raw.end(), data, data + size);
    ReadBothWays(raw);
    return 0;
}
