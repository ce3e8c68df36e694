// Opens arbitrary bytes as an Ogawa archive through the Alembic access object (from an in-memory
// file), walks its entries, reads every sample of every property of each entry and every channel.
// Inputs that carry the HDF5 signature are left out: that back end is the HDF5 library's. With
// KRZ_FUZZ_WRITE_SEEDS set, writes the public sample archives and archives built here as seeds.
#include "KrzFuzzAlembicSeeds.h"
#include "KrzFuzzSeeds.h"

#include "../tests/components/KrzAlembicTestArchive.h"

#include "components/alembic/KrzAlembicCache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace krzsdk;
namespace build = krztest::abcbuild;

namespace {

// The arrays inside a seed have to agree with each other in length, so a change to one of them
// needs its partners changed too.
std::vector<std::string> BuiltSeeds()
{
    // Two samples of one face: 12 floats are four points of three, and the second sample doubles
    // every coordinate. The normals below also hold 12 floats per sample to match.
    const std::vector<std::vector<float>> quad{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0}};
    build::Archive chain;
    chain.samplings.push_back(build::TimeSamplingRecord{3, 1.0 / 24.0, {1.0}});
    const build::Property normals = build::Array<float>("N", build::F32, 3, {std::vector<float>(12, 1.0f), std::vector<float>(12, 0.5f)},
                                                        1, "geoScope=vtx;isGeomParam=true");
    // Four floats at two per value give the pairs (0, 0) and (1, 1); the indices 0, 1, 1, 0 then
    // hand one pair to each of the four corners.
    const build::Property uv = build::Compound(
        "uv", {build::Array<float>(".vals", build::F32, 2, {{0, 0, 1, 1}}),
               build::Array<std::uint32_t>(".indices", build::U32, 1, {{0, 1, 1, 0}})},
        "geoScope=fvr;isGeomParam=true");
    build::Object mesh = build::PolyMesh("mesh", quad, {0, 1, 2, 3}, {4}, 1, {normals, uv});
    // This path has to match the name of the material object added to the top of the archive
    // below.
    mesh.props.push_back(build::StringScalar(".material.assign", {"/mat"}));
    // The three op codes share the seven values of each sample, so a change of ops means resizing
    // both samples.
    chain.top.children.push_back(build::Xform("x", {0x10, 0x60, 0x00}, {{0, 0, 0, 10, 1, 1, 1}, {1, 0, 0, 20, 2, 2, 2}}, 1,
                                              {mesh}));
    build::Object material;
    material.name = "mat";
    material.meta = build::kMaterialMeta;
    material.props.push_back(build::Compound(
        ".material", {build::Compound(".nodes", {build::Compound("lambert1", {build::StringScalar("type", {"lambert"}),
                                                                              build::StringArray(".connections", {"color", "file1.out"})})})}));
    chain.top.children.push_back(material);

    build::Archive acyclic;
    // An acyclic sampling has no period to compute times from, so it lists both, one for each
    // sample of the quad.
    acyclic.samplings.push_back(build::TimeSamplingRecord{2, build::kAcyclic, {0.0, 0.25}});
    acyclic.top.children.push_back(build::PolyMesh("m", quad, {0, 1, 2, 3}, {4}, 1));
    return {build::Build(chain), build::Build(acyclic), build::Build(krzfuzz::KeyedTransforms()),
            build::Build(krzfuzz::MeshKinds()), build::Build(krzfuzz::OddTransforms())};
}

int MemoryFile()
{
    // Being static, one descriptor serves the whole run. If its creation fails, -1 stays and the
    // caller skips every input.
    static const int file = static_cast<int>(::memfd_create("krz_alembic_fuzz", MFD_CLOEXEC));
    return file;
}

void ReadEntry(const KrzAlembicObjectEntry& entry)
{
    KrzTimeValue start, end;
    entry.GetStartTime(start);
    entry.GetEndTime(end);
    // Whatever the archive holds, an entry's range must not run backwards; equal ends are fine.
    if (start > end) __builtin_trap();
    entry.IsAnimated();
    entry.GetSampleCount();
    for (int i = 0; i < entry.GetScalarPropertyCount(); ++i) {
        const abc::IScalarProperty& property = entry.GetScalarProperty(i);
        // Room for 255 values of eight bytes, 2040 in all. The size given to get is the property's
        // own, so this must hold the widest type a property can declare.
        unsigned char bytes[255 * 8];
        abc::StringList strings;
        abc::WStringList wide;
        // The sample count comes from the input, so only the first 64 are read. Each sample goes
        // through all three getters whatever its type, so a mismatched read has to be survivable.
        for (std::size_t s = 0; s < property.getNumSamples() && s < 64; ++s) {
            property.get(bytes, property.getDataType().getNumBytes(), abc::index_t(s));
            property.getStrings(strings, abc::index_t(s));
            property.getWideStrings(wide, abc::index_t(s));
        }
    }
    for (int i = 0; i < entry.GetArrayPropertyCount(); ++i) {
        const abc::IArrayProperty& property = entry.GetArrayProperty(i);
        abc::ArraySample sample;
        abc::StringList strings;
        abc::Dimensions dimensions;
        for (std::size_t s = 0; s < property.getNumSamples() && s < 64; ++s) {
            property.get(sample, abc::index_t(s));
            property.getDimensions(dimensions, abc::index_t(s));
            property.getStrings(strings, abc::index_t(s));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return 0;
    // Exiting here means that a run which writes seeds never fuzzes; the exit code reports whether
    // the writing succeeded.
    std::exit(krzfuzz::WriteBuiltAlembicSeeds(folder, BuiltSeeds()) ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const unsigned char kHdf5[8] = {0x89, 'H', 'D', 'F', 0x0d, 0x0a, 0x1a, 0x0a};
    if (size >= 8 && std::memcmp(data, kHdf5, 8) == 0) return 0;
    const int file = MemoryFile();
    // Emptying the file first matters: after an input of 100 bytes, one of 40 would otherwise keep
    // 60 old bytes at its end.
    if (file < 0 || ::ftruncate(file, 0) != 0) return 0;
    if (size != 0 && ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    // The cache opens by path, and this one leads back to the descriptor.
    const std::string path = "/proc/self/fd/" + std::to_string(file);

    // Local to the call, so the cache is destroyed before the next input truncates the file it was
    // opened on.
    KrzAlembicCache cache(1);
    if (!cache.Open(path.c_str(), 1)) return 0;
    std::vector<float> buffer;
    for (int e = 0; e < cache.entries.GetCount(); ++e) {
        ReadEntry(*cache.entries[e]);
        // Relies on nameByIndex having an element for each index of entries; the result is used
        // without a test.
        const KrzString name = cache.nameByIndex.Find(e)->element.value;
        const KrzAlembicChannelList* list = cache.channelLists[e];
        for (int c = 0; list != nullptr && c < list->GetCount(); ++c) {
            std::int32_t id = -1;
            const KrzString channelName = name + "[" + list->GetAt(c)->name + "]";
            // A listed channel must be found again under its composed name, such as a[b] for
            // channel b of entry a. The id set here feeds the calls below.
            if (!cache.FindChannel(channelName.Text(), id)) __builtin_trap();
            KrzTimeValue start, end;
            cache.GetChannelTimeRange(id, start, end);
            cache.GetChannelSampleCount(id);
            const std::int32_t points = cache.GetChannelPointCount(id);
            // The count depends on the input. The cap of 1048576 points keeps the buffer to
            // 3145728 floats, and a count of zero or less leaves nothing to read.
            if (points <= 0 || points > (1 << 20)) continue;
            buffer.assign(static_cast<std::size_t>(points) * 3, 0.0f);
            // Time zero is tried as well because it can lie outside the channel's range.
            for (const KrzTimeValue& time : {start, end, KrzTimeValue(0)}) cache.ReadFloats(id, buffer.data(), points, &time);
        }
    }
    return 0;
}
