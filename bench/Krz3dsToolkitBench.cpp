// Loading a 3DS file of n triangle meshes (500 vertices and 500 faces each) through the toolkit
// (open, load, detach, every mesh by index, release) beside reading the same bytes into plain
// arrays, at n = 1,000 and 10,000 in the same run. Two references: a minimal stdio reader (a walk
// over the chunk headers that reads every point and face array into a vector of its own) and the
// whole file in one read with its arrays copied out. Counters: ms of each, the toolkit's ratio
// to each (to beat: 3) and its 10n / n ratio (to beat: 12); and putting and saving the same
// meshes at n and 10n (10n / n to beat: 12). Processor time of the thread, fastest of the
// iterations.
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "formats/polymodel/3ds/Krz3ds.h"
#include "foundation/KrzMemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace krzsdk;

namespace {

constexpr int kVertices = 500;
constexpr int kFaces = 500;

// Writes a file of `objects` meshes with the toolkit (new database, every mesh put, saved); its
// path. `seconds` receives the processor time of the puts and the save.
std::string WriteMeshFile(int objects, double* seconds = nullptr)
{
    Krz3dsResetToolkit();
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/krz3dsbench-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    Krz3dsDatabase* db = nullptr;
    Krz3dsInitDatabase(&db);
    Krz3dsNewDatabase(db, Krz3dsMeshFile);
    Krz3dsMesh* mesh = nullptr;
    Krz3dsInitMesh(&mesh, kVertices, kFaces, 0);
    for (int i = 0; i < kVertices; ++i) mesh->vertices[i] = {0.5f * i, 0.25f * (i % 7), 1.0f};
    for (int f = 0; f < kFaces; ++f)
        mesh->faces[f] = {static_cast<std::uint16_t>(f % (kVertices - 2)), static_cast<std::uint16_t>(f % (kVertices - 2) + 1),
                          static_cast<std::uint16_t>(f % (kVertices - 2) + 2), 7};
    krzbench::StartFromTrimmedHeap();
    const double start = krzbench::ThreadSeconds();
    for (int o = 0; o < objects; ++o) {
        std::snprintf(mesh->name, sizeof mesh->name, "m%u", static_cast<unsigned>(o) % 1000000000u);
        Krz3dsPutMesh(db, mesh);
    }
    Krz3dsFile* file = Krz3dsOpenFile(path.c_str(), "wb");
    Krz3dsSaveDatabase(file, db);
    Krz3dsCloseFile(file);
    if (seconds) *seconds = krzbench::ThreadSeconds() - start;
    if (Krz3dsErrorPending()) std::fprintf(stderr, "writing the bench file failed: %s\n", Krz3dsLastErrorText());
    Krz3dsReleaseMesh(&mesh);
    Krz3dsReleaseDatabase(&db);
    Krz3dsResetToolkit();
    return path;
}

// The toolkit: every mesh of the file as a record; the number of vertices read.
std::size_t ThroughToolkit(const std::string& path)
{
    std::size_t vertices = 0;
    Krz3dsDatabase* db = nullptr;
    Krz3dsInitDatabase(&db);
    Krz3dsFile* file = Krz3dsOpenFile(path.c_str(), "rb");
    if (file && Krz3dsLoadDatabase(file, db) && Krz3dsDetachDatabase(db)) {
        Krz3dsMesh* mesh = nullptr;
        const std::uint32_t count = Krz3dsMeshCount(db);
        for (std::uint32_t i = 0; i < count; ++i) {
            Krz3dsGetMeshByIndex(db, i, &mesh);
            if (mesh) vertices += mesh->vertexCount;
        }
        Krz3dsReleaseMesh(&mesh);
    }
    Krz3dsReleaseDatabase(&db);
    Krz3dsCloseAllFiles();
    return vertices;
}

struct PlainMesh {
    std::vector<float> points;
    std::vector<std::uint16_t> faces;
};

// A minimal reader of the same file: chunk headers walked with stdio, every point and face
// array read straight into a vector of its own.
bool Walk(std::FILE* file, long begin, long end, std::vector<PlainMesh>& meshes)
{
    while (end - begin >= 6) {
        std::uint8_t header[6];
        if (std::fseek(file, begin, SEEK_SET) != 0 || std::fread(header, 1, 6, file) != 6) return false;
        const std::uint16_t id = static_cast<std::uint16_t>(header[0] | (header[1] << 8));
        std::uint32_t length = 0;
        std::memcpy(&length, header + 2, 4);
        if (length < 6 || length > static_cast<std::uint32_t>(end - begin)) return false;
        const long next = begin + static_cast<long>(length);
        switch (id) {
        case 0x4D4D: case 0x3D3D: case 0x4100:
            if (!Walk(file, begin + 6, next, meshes)) return false;
            break;
        case 0x4000: {
            long data = begin + 6;
            for (int c; (c = std::fgetc(file)) > 0;) ++data;
            meshes.emplace_back();
            if (!Walk(file, data + 1, next, meshes)) return false;
            break;
        }
        case 0x4110:
        case 0x4120: {
            std::uint16_t count = 0;
            if (std::fread(&count, 2, 1, file) != 1 || meshes.empty()) return false;
            std::vector<float>& points = meshes.back().points;
            std::vector<std::uint16_t>& faces = meshes.back().faces;
            const bool ok = id == 0x4110
                                ? (points.resize(std::size_t{count} * 3), std::fread(points.data(), 12, count, file) == count)
                                : (faces.resize(std::size_t{count} * 4), std::fread(faces.data(), 8, count, file) == count);
            if (!ok) return false;
            break;
        }
        default: break;
        }
        begin = next;
    }
    return true;
}

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Long(const std::uint8_t* p) { return Word(p) | (std::uint32_t{Word(p + 2)} << 16); }

// The same walk over the file's bytes in memory.
void WalkBytes(const std::uint8_t* begin, const std::uint8_t* end, std::vector<PlainMesh>& meshes)
{
    while (end - begin >= 6) {
        const std::uint16_t id = Word(begin);
        const std::uint32_t length = Long(begin + 2);
        if (length < 6 || length > static_cast<std::size_t>(end - begin)) return;
        const std::uint8_t* data = begin + 6;
        const std::uint8_t* next = begin + length;
        switch (id) {
        case 0x4D4D: case 0x3D3D: case 0x4100: WalkBytes(data, next, meshes); break;
        case 0x4000: {
            const std::uint8_t* name = data;
            while (name < next && *name) ++name;
            meshes.emplace_back();
            WalkBytes(name + 1, next, meshes);
            break;
        }
        case 0x4110: {
            const std::uint16_t count = Word(data);
            meshes.back().points.resize(std::size_t{count} * 3);
            std::memcpy(meshes.back().points.data(), data + 2, std::size_t{count} * 12);
            break;
        }
        case 0x4120: {
            const std::uint16_t count = Word(data);
            meshes.back().faces.resize(std::size_t{count} * 4);
            std::memcpy(meshes.back().faces.data(), data + 2, std::size_t{count} * 8);
            break;
        }
        default: break;
        }
        begin = next;
    }
}

// The second reference: the whole file in one read, then its arrays copied out.
std::size_t WholeIntoPlainArrays(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[static_cast<std::size_t>(size)]);
    const std::size_t read = std::fread(bytes.get(), 1, static_cast<std::size_t>(size), file);
    std::fclose(file);
    std::vector<PlainMesh> meshes;
    WalkBytes(bytes.get(), bytes.get() + read, meshes);
    std::size_t vertices = 0;
    for (const PlainMesh& mesh : meshes) vertices += mesh.points.size() / 3;
    return vertices;
}

// The reference; the number of vertices read.
std::size_t IntoPlainArrays(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    static char buffer[64 * 1024];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::vector<PlainMesh> meshes;
    Walk(file, 0, size, meshes);
    std::fclose(file);
    std::size_t vertices = 0;
    for (const PlainMesh& mesh : meshes) vertices += mesh.points.size() / 3;
    return vertices;
}

template <typename Read>
double Timed(const Read& read, const std::string& path, std::size_t expected)
{
    krzbench::StartFromTrimmedHeap();
    const double start = krzbench::ThreadSeconds();
    const std::size_t vertices = read(path);
    const double seconds = krzbench::ThreadSeconds() - start;
    if (vertices != expected) std::fprintf(stderr, "read %zu vertices, not %zu\n", vertices, expected);
    benchmark::DoNotOptimize(vertices);
    return seconds;
}

void BM_LoadEveryMesh(benchmark::State& state)
{
    const int n = 1000;
    const std::string small = WriteMeshFile(n);
    const std::string large = WriteMeshFile(10 * n);
    const std::size_t smallVertices = std::size_t{kVertices} * n;
    double toolkitN = 0, plainN = 0, toolkitTenN = 0, plainTenN = 0, wholeN = 0, wholeTenN = 0;
    const auto keep = [](double& fastest, double seconds) { fastest = fastest == 0 ? seconds : std::min(fastest, seconds); };
    for (auto _ : state) {
        keep(toolkitN, Timed(ThroughToolkit, small, smallVertices));
        keep(plainN, Timed(IntoPlainArrays, small, smallVertices));
        keep(toolkitTenN, Timed(ThroughToolkit, large, 10 * smallVertices));
        keep(plainTenN, Timed(IntoPlainArrays, large, 10 * smallVertices));
        keep(wholeN, Timed(WholeIntoPlainArrays, small, smallVertices));
        keep(wholeTenN, Timed(WholeIntoPlainArrays, large, 10 * smallVertices));
    }
    state.counters["ms_toolkit_n"] = toolkitN * 1000;
    state.counters["ms_plain_n"] = plainN * 1000;
    state.counters["ms_toolkit_10n"] = toolkitTenN * 1000;
    state.counters["ms_plain_10n"] = plainTenN * 1000;
    state.counters["ratio_to_plain_n"] = toolkitN / plainN;
    state.counters["ratio_to_plain_10n"] = toolkitTenN / plainTenN;
    state.counters["ratio_to_plain_to_beat"] = 3;
    state.counters["ms_whole_read_n"] = wholeN * 1000;
    state.counters["ms_whole_read_10n"] = wholeTenN * 1000;
    state.counters["ratio_to_whole_read_n"] = toolkitN / wholeN;
    state.counters["ratio_to_whole_read_10n"] = toolkitTenN / wholeTenN;
    state.counters["ratio_10n_over_n"] = toolkitTenN / toolkitN;
    state.counters["ratio_10n_over_n_to_beat"] = 12;
    std::remove(small.c_str());
    std::remove(large.c_str());
}

// Putting n meshes into a new database and saving it, at n and 10n: the puts find no object by
// walking and the save corrects no length after the fact.
void BM_PutAndSaveEveryMesh(benchmark::State& state)
{
    double atN = 0, atTenN = 0;
    for (auto _ : state) {
        double one = 0, ten = 0;
        std::remove(WriteMeshFile(1000, &one).c_str());
        std::remove(WriteMeshFile(10000, &ten).c_str());
        atN = atN == 0 ? one : std::min(atN, one);
        atTenN = atTenN == 0 ? ten : std::min(atTenN, ten);
    }
    state.counters["ms_n"] = atN * 1000;
    state.counters["ms_10n"] = atTenN * 1000;
    state.counters["ratio_10n_over_n"] = atTenN / atN;
    state.counters["ratio_10n_over_n_to_beat"] = 12;
}

} // namespace

BENCHMARK(BM_PutAndSaveEveryMesh)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
BENCHMARK(BM_LoadEveryMesh)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
