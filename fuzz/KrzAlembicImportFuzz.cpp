// Imports arbitrary bytes as an Ogawa archive into a scene through the Alembic reader (from an
// in-memory file), then empties the scene. Inputs that carry the HDF5 signature
// are left out: that back end is the HDF5 library's. With KRZ_FUZZ_WRITE_SEEDS set, writes the
// public sample archives and archives built here as seeds.
#include "KrzFuzzAlembicSeeds.h"
#include "KrzFuzzSeeds.h"
#include "KrzFuzzSession.h"

#include "../tests/components/KrzAlembicTestArchive.h"

#include "components/alembic/KrzAlembicReader.h"
#include "foundation/KrzStatus.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzScene.h"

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

// Makes one shader node as a compound of its type and its params, the latter present even when
// empty. The connections are a flat list of pairs, input first and then its source, and the
// property is left out when there are none.
build::Property NetworkNode(const char* name, const char* type, std::vector<build::Property> params,
                            const std::vector<std::string>& connections = {})
{
    std::vector<build::Property> members{build::StringScalar("type", {type}), build::Compound("params", std::move(params))};
    if (!connections.empty()) members.push_back(build::StringArray(".connections", connections));
    return build::Compound(name, std::move(members));
}

std::vector<std::string> BuiltSeeds()
{
    const std::vector<std::vector<float>> quad{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0}};
    build::Archive scene;
    scene.samplings.push_back(build::TimeSamplingRecord{2, 1.0 / 24.0, {0.0}});
    // Two times within a period of 1.0, so the samples fall at 0.25 and 0.5 and the pattern would
    // go on at 1.25. The transform below uses this sampling while the mesh uses the first, so
    // parent and child change at different times.
    scene.samplings.push_back(build::TimeSamplingRecord{2, 1.0, {0.25, 0.5}});
    const build::Property normals = build::Array<float>("N", build::F32, 3, {std::vector<float>(12, 1.0f), std::vector<float>(12, 0.5f)},
                                                        1, "geoScope=fvr");
    const build::Property uv = build::Compound(
        "uv", {build::Array<float>(".vals", build::F32, 2, {{0, 0, 1, 1}}),
               build::Array<std::uint32_t>(".indices", build::U32, 1, {{0, 1, 1, 0}})},
        "geoScope=fvr");
    build::Object mesh = build::PolyMesh("mesh", quad, {0, 1, 2, 3}, {4}, 1, {normals, uv});
    // The assignment goes inside the mesh's first property rather than beside it, so this depends
    // on the order in which PolyMesh adds its properties. Its value must match the path of the
    // material added below.
    mesh.props[0].children.push_back(build::StringScalar(".material.assign", {"/mat"}));
    scene.top.children.push_back(build::Xform("x", {0x10, 0x60, 0x00}, {{0, 0, 0, 10, 1, 1, 1}, {1, 0, 0, 20, 2, 2, 2}}, 2,
                                              {mesh}));
    build::Object material;
    material.name = "mat";
    material.meta = build::kMaterialMeta;
    // The phong1 node takes its color from file1.outColor, so file1 has to keep that name and stay
    // in the same .nodes compound for the link to resolve.
    material.props.push_back(build::Compound(
        ".material",
        {build::Compound(".nodes", {NetworkNode("file1", "file", {build::StringScalar("fileTextureName", {"a.png"})}),
                                    NetworkNode("phong1", "phong", {build::Scalar<float>("eccentricity", build::F32, 1, {{0.3f}})},
                                                {"color", "file1.outColor"})})}));
    scene.top.children.push_back(material);

    build::Archive acyclic;
    acyclic.samplings.push_back(build::TimeSamplingRecord{2, build::kAcyclic, {0.0, 0.25}});
    // Transform and mesh share the explicit times here, two samples each. The single op takes
    // three values per sample.
    acyclic.top.children.push_back(build::Xform("x", {0x10}, {{0, 0, 0}, {1, 0, 0}}, 1,
                                                {build::PolyMesh("m", quad, {0, 1, 2, 3}, {4}, 1)}));
    return {build::Build(scene), build::Build(acyclic), build::Build(krzfuzz::KeyedTransforms()),
            build::Build(krzfuzz::MeshKinds()), build::Build(krzfuzz::OddTransforms())};
}

int MemoryFile()
{
    // Created on the first call and reused from then on; a failure is remembered as -1, which the
    // caller tests.
    static const int file = static_cast<int>(::memfd_create("krz_alembic_import_fuzz", MFD_CLOEXEC));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = krzfuzz::SeedFolder();
    if (folder == nullptr) return 0;
    // Does not return to the fuzzer: with a seed folder set, the process ends with 0 when the
    // seeds were written and 1 otherwise.
    std::exit(krzfuzz::WriteBuiltAlembicSeeds(folder, BuiltSeeds()) ? 0 : 1);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const unsigned char kHdf5[8] = {0x89, 'H', 'D', 'F', 0x0d, 0x0a, 0x1a, 0x0a};
    // The size test comes first so that memcmp never reads past a shorter input, which goes on to
    // the reader.
    if (size >= 8 && std::memcmp(data, kHdf5, 8) == 0) return 0;
    const int file = MemoryFile();
    if (file < 0 || ::ftruncate(file, 0) != 0) return 0;
    // Writing at offset 0 needs no seek between inputs. An empty input skips the write and is
    // imported as an empty file, while a short write drops the input.
    if (size != 0 && ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(file);

    // One manager and scene serve the whole run; what the import made goes after each input.
    krzfuzz::Session& session = krzfuzz::Session::Get(false);
    KrzStatus status;
    {
        // The inner scope destroys the reader before EndInput clears the scene it read into, and
        // status, declared outside, outlives the reader that holds its address.
        KrzAlembicReader reader(session.Manager(), 0, &status);
        // Each step runs only if the one before succeeded, yet CloseFile follows in every case,
        // even after a failed open. The outcome is not checked, as a refused archive is a normal
        // result here.
        if (reader.OpenFile(path.c_str()) && reader.GetOptions(true)) reader.ReadDocument(session.Scene());
        reader.CloseFile();
    }
    // Needed after failed imports too, since a read that stops midway may leave objects behind for
    // the next input. The early returns above come before the session is touched.
    session.EndInput();
    return 0;
}
