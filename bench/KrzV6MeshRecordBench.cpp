// Writing and reading a 1,000,000-triangle mesh (normals by polygon vertex, one UV set by polygon
// vertex through an index) as the body of a version 6 Model record, beside the version 7 mesh body
// of the same mesh in the same iteration; and n and 10n meshed nodes written as version 6 Model
// records. Counters: ms of both, their ratio and the ratio to beat (1.2 each way; 12 for 10n).
#include "KrzBenchMemoryFields.h"
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"
#include "KrzBenchStripMesh.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7GeometryRecords.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

using namespace krzsdk;

namespace {

// Times version 6 mesh writing and reading on field files held in memory, so no disk access enters
// the figures. WriteV6Memory and ReadV6Memory frame one record and hand its open block to a
// callable, in which a format writer or reader borrows the file through GetImpl()->file. The two
// large mesh benchmarks run this and the version 7 body in each iteration and add up both times,
// while the node benchmark times WriteSceneModels at two scene sizes. Bytes handed out when a
// memory file closes must be freed with KrzFree.
constexpr int kQuads = 500000;  // a strip of quads, two triangles each

// The mesh is created under the manager and belongs to no scene, so a caller that wants it in one
// has to connect it.
KrzMesh* BuildStrip(KrzManager* manager, int quads)
{
    return krzbench::FillStrip(KrzMesh::Create(manager, "strip"), quads);
}

// A version 6100 memory file holding one "Model" record whose block `body` fills; the seconds of
// the body. The caller frees out.bytes.
template <typename Body>
double WriteV6Memory(krzbench::MemoryFields& out, Body body)
{
    KrzStatus status;
    KrzFieldFile file(false, &status);
    KrzFileHeaderInfo info;
    info.fileVersion = 6100;
    // Creation starts from a one-byte block with a length of 0; the finished bytes are collected
    // at the close.
    void* block = KrzMalloc(1);
    file.CreateInMemory(block, 0, nullptr, true, false, &info);
    const auto start = std::chrono::steady_clock::now();
    file.BeginWriteField("Model");
    file.PutString("Model::strip");
    file.PutString("Mesh");
    file.BeginWriteBlock();
    body(file);
    file.EndWriteBlockAndField();
    // The time is taken before the close, so handing over the finished bytes is not counted.
    const double seconds = krzbench::SecondsSince(start);
    file.CloseWithEmbeddedData(&out.bytes, &out.length);
    // When the close hands back no bytes, the starting block is passed out instead, so the caller
    // has one pointer to free either way.
    if (out.bytes == nullptr) out.bytes = block;
    return seconds;
}

// Opens the bytes, enters the block of the first "Model" record and runs `body` inside it. If the
// open or the search fails, `body` is not run and the seconds are those of the attempt.
template <typename Body>
double ReadV6Memory(const krzbench::MemoryFields& in, Body body)
{
    KrzStatus status;
    KrzFieldFile file(false, &status);
    // Each call reads a copy of its own, so the same input can serve every iteration unchanged.
    // The copy is made before the clock starts.
    void* copy = KrzMalloc(static_cast<std::size_t>(in.length));
    std::memcpy(copy, in.bytes, static_cast<std::size_t>(in.length));
    const auto start = std::chrono::steady_clock::now();
    if (file.OpenMemory(copy, in.length, nullptr, false, true, nullptr) && file.FindField("Model")) {
        if (file.EnterFieldBlock()) {
            body(file);
            file.LeaveFieldBlock();
        }
        // This pairs with the successful FindField, whether or not the block could be entered.
        file.ReleaseField();
    }
    const double seconds = krzbench::SecondsSince(start);
    // The file was opened on the copied bytes, so it is closed before they are freed.
    file.CloseWithEmbeddedData(nullptr, nullptr);
    KrzFree(copy);
    return seconds;
}

// Writes just the mesh body, since WriteV6Memory has already put the field name, the two strings
// and the block start. The writer borrows the file and lets go of it before being destroyed. Its
// construction falls within the timed part.
void WriteV6Body(KrzManager* manager, KrzFieldFile& file, KrzMesh* mesh)
{
    KrzStatus status;
    KrzFormatWriterV6 writer(manager, nullptr, 0, &status);
    writer.GetImpl()->file = &file;
    writer.WriteMeshBody(mesh);
    writer.GetImpl()->file = nullptr;
}

void BM_WriteMillionTriangleMeshV6(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzMesh* mesh = BuildStrip(manager, kQuads);
    double v6 = 0, v7 = 0;
    for (auto _ : state) {
        krzbench::MemoryFields a, b;
        const double one = WriteV6Memory(a, [&](KrzFieldFile& file) { WriteV6Body(manager, file, mesh); });
        const double two = krzbench::WriteMemoryFields(b, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus& status) {
            KrzV7GeometryWriter(file, kKrzV7DefaultVersionNumber, &status).WriteMeshBody(*mesh);
        });
        v6 += one;
        v7 += two;
        // The registration asks for manual time, so this sum is what the library reports, without
        // the frees below.
        state.SetIterationTime(one + two);
        KrzFree(a.bytes);
        KrzFree(b.bytes);
    }
    const double iterations = static_cast<double>(state.iterations());
    // The sums become means per iteration, while the ratio is taken from the sums themselves. Over
    // 5 iterations, 0.60 s and 0.50 s give 120 ms, 100 ms and a ratio of 1.2, exactly the limit.
    state.counters["ms_v6"] = v6 * 1000 / iterations;
    state.counters["ms_v7"] = v7 * 1000 / iterations;
    state.counters["ratio"] = v6 / v7;
    state.counters["ratio_to_beat"] = 1.2;
    manager->Destroy();
}

void BM_ReadMillionTriangleMeshV6(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzMesh* mesh = BuildStrip(manager, kQuads);
    // Both inputs are written once, outside the loop, and reused by every iteration.
    krzbench::MemoryFields v6File, v7File;
    WriteV6Memory(v6File, [&](KrzFieldFile& file) { WriteV6Body(manager, file, mesh); });
    krzbench::WriteMemoryFields(v7File, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus& status) {
        KrzV7GeometryWriter(file, kKrzV7DefaultVersionNumber, &status).WriteMeshBody(*mesh);
    });
    double v6 = 0, v7 = 0;
    for (auto _ : state) {
        // Each iteration reads into new meshes, so no reader meets arrays left by an earlier pass.
        // They are destroyed at the end of the pass, or they would pile up under the manager.
        KrzMesh* six = KrzMesh::Create(manager, "six");
        KrzMesh* seven = KrzMesh::Create(manager, "seven");
        const double one = ReadV6Memory(v6File, [&](KrzFieldFile& file) {
            KrzStatus status;
            KrzFormatReaderV6 reader(manager, nullptr, 0, &status);
            reader.GetImpl()->file = &file;
            reader.ReadMeshBody(six);
            reader.GetImpl()->file = nullptr;
        });
        const double two = krzbench::ReadMemoryFields(v7File, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus& status) {
            KrzV7GeometryReader(file, &status).ReadMeshBody(*seven);
        });
        // Using the corner counts keeps the compiler from treating the read results as unused.
        benchmark::DoNotOptimize(six->CornerCount() + seven->CornerCount());
        v6 += one;
        v7 += two;
        state.SetIterationTime(one + two);
        six->Destroy();
        seven->Destroy();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms_v6"] = v6 * 1000 / iterations;
    state.counters["ms_v7"] = v7 * 1000 / iterations;
    state.counters["ratio"] = v6 / v7;
    state.counters["ratio_to_beat"] = 1.2;
    // These are freed after the loop because every iteration reads from them.
    KrzFree(v6File.bytes);
    KrzFree(v7File.bytes);
    manager->Destroy();
}

// n and 10n nodes, each with a small mesh of its own, written as version 6 Model records.
void BM_WriteMeshedNodesV6(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    const krzbench::FastestRuns runs = krzbench::RunAtNAndTenN(state, [&](int count) {
        KrzScene* scene = KrzScene::Create(manager, "nodes");
        for (int i = 0; i < count; ++i) {
            KrzNode* node = KrzNode::Create(scene, ("node" + std::to_string(i)).c_str());
            KrzMesh* mesh = BuildStrip(manager, 4);
            // BuildStrip creates the mesh under the manager, so this connection makes it part of
            // the scene as well.
            scene->GetRootProperty().ConnectSourceObject(mesh);
            node->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(node);
        }
        KrzStatus status;
        KrzFieldFile file(false, &status);
        KrzFileHeaderInfo info;
        info.fileVersion = 6100;
        void* block = KrzMalloc(1);
        file.CreateInMemory(block, 0, nullptr, true, false, &info);
        KrzFormatWriterV6 writer(manager, nullptr, 0, &status);
        writer.GetImpl()->file = &file;
        // Building the nodes and creating the file are already done, so the returned seconds cover
        // WriteSceneModels alone.
        const double start = krzbench::ThreadSeconds();
        writer.WriteSceneModels(scene, false);
        const double seconds = krzbench::ThreadSeconds() - start;
        writer.GetImpl()->file = nullptr;
        void* out = nullptr;
        std::int64_t length = 0;
        file.CloseWithEmbeddedData(&out, &length);
        // As in WriteV6Memory, the starting block is the one to free when the close hands back
        // nothing.
        KrzFree(out != nullptr ? out : block);
        scene->Destroy(true);
        return seconds;
    }, 200);
    state.counters["ms_n"] = runs.atN * 1000;
    state.counters["ms_10n"] = runs.atTenN * 1000;
    state.counters["ratio"] = runs.Ratio();
    state.counters["ratio_to_beat"] = 12;
    manager->Destroy();
}

} // namespace

// Manual time goes with the SetIterationTime calls in the two mesh benchmarks. The node benchmark
// makes no such call, so its time column includes building the scenes and its counters carry the
// result.
BENCHMARK(BM_WriteMillionTriangleMeshV6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadMillionTriangleMeshV6)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_WriteMeshedNodesV6)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(3));
