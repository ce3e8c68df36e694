// SFF model files and mesh consolidation, each figure beside its reference in the same run:
// 1,000,000 triangles in 1,000 meshes as "SFZ0" through the reader with an empty receiver beside
// zlib inflating the same body into a reused 64 KiB buffer (target: within 1.2x); the same model
// as "SFF0" through the consolidated mesh beside the reader with an empty receiver on those bytes
// and a copy of them (target: within 4x of the read); addMesh of 100,000 small meshes over 10
// effects beside appending the same arrays to std::vectors (target: within 2x); n and 10n
// instances of one kept mesh read through the consolidated mesh (target: ratio ~12 at most).
//
// Counters: ms_layer and ms_<reference> per iteration (thread processor time), of_<reference> =
// reference time / layer time (1 is the reference's speed), target = the share to reach; faults =
// page faults per iteration inside the consolidated mesh's timed part (its output is new memory:
// about 40 MB of double positions, normals, tex-coords and indices).
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "../tests/plugin/SffTestBytes.h"

#include "Quv_TileCache/EffectSet.h"
#include "sff/Sff2ConsolidatedMesh.h"
#include "sff/sff_reader.h"
#include "visapi/MeshConsolidation.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using krzbench::ThreadSeconds;
using sfftest::Bytes;
using sfftest::SffBytes;
using Consolidation = kiv::MeshConsolidation<kiv::TriangleMesh>;

// A grid of columns x rows quads (two triangles each) with normals and one tex-coord set.
void AppendGridMesh(SffBytes& body, std::uint64_t id, int columns, int rows, float x0)
{
    std::vector<float> positions, normals, uvs;
    std::vector<std::uint64_t> faces;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            positions.insert(positions.end(), {x0 + c, float(r), 0.25f * float((c * r) % 7)});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            uvs.insert(uvs.end(), {float(c) / float(columns), float(r) / float(rows)});
        }
    }
    const int stride = columns + 1;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const std::uint64_t a = std::uint64_t(r * stride + c), b = a + 1, d = a + std::uint64_t(stride), e = d + 1;
            faces.insert(faces.end(), {a, b, e, a, e, d});
        }
    }
    body.begin(67, id).vertices(positions).normals(normals).texcoords(0, uvs).faces(faces).end();
}

// 1,000 groups, each a material (one of 10) and a mesh of 1,000 triangles.
const SffBytes& Model()
{
    static const SffBytes body = [] {
        SffBytes b;
        for (int m = 0; m < 1000; ++m) {
            b.begin(64).begin(68, std::uint64_t(m % 10)).color(1, 0.1f * float(m % 10), 0.5f, 0.25f, 1.0f);
            b.begin(70).text(32, "tex/t" + std::to_string(m % 10) + ".png").end().end();
            AppendGridMesh(b, std::uint64_t(m), 25, 20, float(m));
            b.end();
        }
        return b;
    }();
    return body;
}

const Bytes& ModelSff0()
{
    static const Bytes bytes = Model().sff0();
    return bytes;
}

const Bytes& ModelSfz0()
{
    static const Bytes bytes = Model().sfz0(6);
    return bytes;
}

// The file's bytes in place, as a mapped file would offer them (MemoryInput copies them first).
class ViewInput : public sff_input_stream {
public:
    explicit ViewInput(const Bytes& bytes) : m_bytes(bytes) {}
    std::uint64_t read(void* destination, std::uint64_t size) override
    {
        const std::size_t count = std::min<std::uint64_t>(size, m_bytes.size() - m_at);
        std::memcpy(destination, m_bytes.data() + m_at, count);
        m_at += count;
        return count;
    }
    const void* data(std::uint64_t& size) override
    {
        size = m_bytes.size() - m_at;
        const void* rest = m_bytes.data() + m_at;
        m_at = m_bytes.size();
        return rest;
    }

private:
    const Bytes& m_bytes;
    std::size_t m_at = 0;
};

bool ReadWith(const Bytes& file, sff_read_callback& receiver)
{
    ViewInput source(file);
    sff_reader reader;
    return reader.read(&source, &receiver);
}

// zlib's own streaming inflate of the body after the magic; the bytes it produced.
std::uint64_t InflateBody(const Bytes& file)
{
    static unsigned char out[65536];
    z_stream z{};
    if (inflateInit(&z) != Z_OK) std::abort();
    z.next_in = const_cast<Bytef*>(file.data() + 4);
    z.avail_in = static_cast<uInt>(file.size() - 4);
    std::uint64_t produced = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out;
        z.avail_out = sizeof out;
        result = inflate(&z, Z_NO_FLUSH);
        produced += sizeof out - z.avail_out;
        benchmark::DoNotOptimize(out);
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END) std::abort();
    return produced;
}

void BM_CompressedModelThroughReader(benchmark::State& state)
{
    const Bytes& file = ModelSfz0();
    double layer = 0, reference = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        // Alternating which runs first: the second of two runs over the same bytes is faster.
        for (int turn = 0; turn < 2; ++turn) {
            const bool readerNow = (turn == 0) == (round % 2 == 0);
            const double start = ThreadSeconds();
            if (readerNow) {
                sff_read_callback empty;
                if (!ReadWith(file, empty)) std::abort();
                layer += ThreadSeconds() - start;
            } else {
                if (InflateBody(file) != ModelSff0().size() - 4) std::abort();
                reference += ThreadSeconds() - start;
            }
        }
    }
    krzbench::ReportBesideReference(state, layer, reference, "inflate", 1.0 / 1.2);
    state.counters["MB_body"] = static_cast<double>(ModelSff0().size()) / 1e6;
    state.counters["MB_file"] = static_cast<double>(file.size()) / 1e6;
}

void BM_PlainModelThroughConsolidatedMesh(benchmark::State& state)
{
    const Bytes& file = ModelSff0();
    double layer = 0, reference = 0, copy = 0, faults = 0;
    std::vector<std::uint8_t> target(file.size());
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 0)) {
                Consolidation consolidation;
                kiv::EffectSet effects;
                kiv::Sff2ConsolidatedMesh receiver(&consolidation, &effects, L"/models/city", false);
                rusage before{}, after{};
                getrusage(RUSAGE_THREAD, &before);
                const double start = ThreadSeconds();
                if (!ReadWith(file, receiver)) std::abort();
                layer += ThreadSeconds() - start;
                getrusage(RUSAGE_THREAD, &after);
                faults += static_cast<double>(after.ru_minflt - before.ru_minflt);
                if (consolidation.size() != 1000) std::abort();
            } else {
                sff_read_callback empty;
                const double start = ThreadSeconds();
                if (!ReadWith(file, empty)) std::abort();
                reference += ThreadSeconds() - start;
            }
        }
        const double start = ThreadSeconds();
        std::memcpy(target.data(), file.data(), file.size());
        benchmark::DoNotOptimize(target.data());
        copy += ThreadSeconds() - start;
    }
    krzbench::ReportBesideReference(state, layer, reference, "read", 1.0 / 4.0);
    state.counters["of_memcpy"] = copy / layer;
    state.counters["faults"] = faults / static_cast<double>(state.iterations());
}

struct SmallMesh {
    kiv::TriangleMesh mesh;
    SmallMesh()
    {
        for (int i = 0; i < 24; ++i) {
            mesh.positions.emplace_back(i, i % 3, i % 5);
            mesh.normals.emplace_back(0.0f, 1.0f, 0.0f);
        }
        for (std::uint32_t i = 0; i < 36; ++i) mesh.indices.push_back((i * 7) % 24);
    }
};

void BM_AddSmallMeshesOverTenEffects(benchmark::State& state)
{
    const int count = 100000;
    const SmallMesh small;
    std::vector<kiv::EffectDefinition> definitions(10);
    for (int e = 0; e < 10; ++e) definitions[e].name = L"effect " + std::to_wstring(e);
    double layer = 0, reference = 0;
    for (auto _ : state) {
        {
            Consolidation consolidation;
            const double start = ThreadSeconds();
            for (int i = 0; i < count; ++i) consolidation.addMesh(small.mesh, &definitions[i % 10], nullptr, nullptr, nullptr, 0);
            layer += ThreadSeconds() - start;
            if (consolidation.size() != 10) std::abort();
        }
        {
            struct Arrays {
                std::vector<kiv::TriangleMesh::Position> positions;
                std::vector<kiv::TriangleMesh::Normal> normals;
                std::vector<std::uint32_t> indices;
            };
            std::vector<Arrays> arrays(10);
            const double start = ThreadSeconds();
            for (int i = 0; i < count; ++i) {
                Arrays& a = arrays[i % 10];
                const auto base = static_cast<std::uint32_t>(a.positions.size());
                a.positions.insert(a.positions.end(), small.mesh.positions.begin(), small.mesh.positions.end());
                a.normals.insert(a.normals.end(), small.mesh.normals.begin(), small.mesh.normals.end());
                for (const std::uint32_t index : small.mesh.indices) a.indices.push_back(index + base);
            }
            benchmark::DoNotOptimize(arrays.data());
            reference += ThreadSeconds() - start;
        }
    }
    krzbench::ReportBesideReference(state, layer, reference, "vectors", 1.0 / 2.0);
}

// A definitions block with one mesh of 1,000 triangles and n instances, each with a matrix.
Bytes InstancesFile(int instances)
{
    SffBytes body;
    body.begin(65);
    AppendGridMesh(body, 1, 25, 20, 0.0f);
    body.end();
    for (int i = 0; i < instances; ++i) {
        body.begin(69, std::uint64_t(i)).uintRecord(7, 1);
        body.matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, double(i), 0, 0, 1}).end();
    }
    return body.sff0();
}

void BM_InstancesOfOneKeptMesh(benchmark::State& state)
{
    const bool merge = state.range(1) != 0;
    const int n = static_cast<int>(state.range(0));
    const Bytes atN = InstancesFile(n);
    const Bytes atTenN = InstancesFile(10 * n);
    const krzbench::FastestRuns fastest = krzbench::RunAtNAndTenN(
        state,
        [&](int count) {
            Consolidation consolidation;
            kiv::EffectSet effects;
            kiv::Sff2ConsolidatedMesh receiver(&consolidation, &effects, L"/models", merge);
            const double start = ThreadSeconds();
            if (!ReadWith(count == n ? atN : atTenN, receiver)) std::abort();
            return ThreadSeconds() - start;
        },
        n);
    state.counters["n_ms"] = fastest.atN * 1e3;
    state.counters["10n_ms"] = fastest.atTenN * 1e3;
    state.counters["ratio"] = fastest.Ratio();
    state.counters["target"] = 12;
}

} // namespace

BENCHMARK(BM_CompressedModelThroughReader)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(20));
BENCHMARK(BM_PlainModelThroughConsolidatedMesh)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(100));
BENCHMARK(BM_AddSmallMeshesOverTenEffects)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_InstancesOfOneKeptMesh)->Args({100, 0})->Args({100, 1})->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
