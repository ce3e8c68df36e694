// Writing and reading a 1,000,000-triangle mesh body (normals by polygon vertex and one UV set by
// polygon vertex through an index) as version 7 records, each beside the reference in the same
// iteration: the record layer writing or reading the very same arrays as plain fields of one
// block. Counters: ms of both, their ratio, and the ratio to beat (1.5 writing, 2 reading).
#include "KrzBenchRuns.h"
#include "KrzBenchStripMesh.h"
#include "KrzBenchMemoryFields.h"

#include "formats/native7/KrzV7GeometryRecords.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayerContainer.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <vector>

using namespace krzsdk;

namespace {

// Times the version 7 geometry writer and reader on a generated strip mesh against a hand-written
// field layout. Each benchmark builds one mesh in a manager of its own and copies its arrays
// before the loop, so the plain side works from flat vectors and not from the mesh. WritePlain and
// ReadPlain agree through field names alone: a name changed in one must change in the other, or
// the reader skips that field without a word. Writing hands both sides to a shared harness, while
// reading first fills two memory files and then loops over them itself.
constexpr int kQuads = 500000;  // a strip of quads, two triangles each

KrzMesh* BuildStrip(KrzManager* manager) { return krzbench::FillStrip(KrzMesh::Create(manager, "strip"), kQuads); }

// Points and normals take four doubles each, so the element count is the size divided by 4 and the
// step to the next element is 4 * 8 = 32 bytes. Twelve doubles of points, for example, give a
// count of 3 and nine values written.
void WritePlain(KrzFieldFile& file, const krzbench::PlainArrays& plain)
{
    const auto points = static_cast<std::int32_t>(plain.points.size() / 4);
    const auto corners = static_cast<std::int32_t>(plain.normals.size() / 4);
    file.BeginWriteField("Vertices");
    file.PutDoubleArray(points, plain.points.data(), 3, 32);
    file.EndWriteField();
    file.BeginWriteField("PolygonVertexIndex");
    file.PutIntArray(static_cast<std::int32_t>(plain.encodedCorners.size()), plain.encodedCorners.data());
    file.EndWriteField();
    file.BeginWriteField("Normals");
    file.PutDoubleArray(corners, plain.normals.data(), 3, 32);
    file.EndWriteField();
    file.BeginWriteField("NormalsW");
    // The fourth component lies three doubles into each normal, so one value per 32-byte step from
    // here picks doubles 3, 7, 11 and so on.
    file.PutDoubleArray(corners, plain.normals.data() + 3, 1, 32);
    file.EndWriteField();
    file.BeginWriteField("UV");
    // UV values are written packed, so this count is of doubles, not of pairs.
    file.PutDoubleArray(static_cast<std::int32_t>(plain.uv.size()), plain.uv.data());
    file.EndWriteField();
    file.BeginWriteField("UVIndex");
    file.PutIntArray(static_cast<std::int32_t>(plain.uvIndex.size()), plain.uvIndex.data());
    file.EndWriteField();
}

double ReadPlain(KrzFieldFile& file)
{
    double sum = 0;
    for (const char* name : {"Vertices", "Normals", "NormalsW", "UV"}) {
        if (!file.FindField(name)) continue;
        std::int64_t count = 0;
        const double* values = file.NextDoubleArray(count);
        // Adding the last value ties the result to the array that was read; the check keeps an
        // empty array from being indexed at -1.
        if (count > 0) sum += values[count - 1];
        file.ReleaseField();
    }
    // The integer fields need a loop of their own because they come through a different call than
    // the doubles.
    for (const char* name : {"PolygonVertexIndex", "UVIndex"}) {
        if (!file.FindField(name)) continue;
        std::int64_t count = 0;
        const std::int32_t* values = file.NextIntArray(count);
        if (count > 0) sum += values[count - 1];
        file.ReleaseField();
    }
    return sum;
}

void BM_WriteMillionTriangleMesh(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzMesh* mesh = BuildStrip(manager);
    const krzbench::PlainArrays plain = krzbench::CopyArrays(mesh);
    krzbench::WriteBesidePlainFields(state, "Geometry", 1,
        [&](KrzFieldFile& file, int, KrzStatus& status) {
            KrzV7GeometryWriter(file, kKrzV7DefaultVersionNumber, &status).WriteMeshBody(*mesh);
        },
        [&](KrzFieldFile& file, int, KrzStatus&) { WritePlain(file, plain); });
    manager->Destroy();
}

void BM_ReadMillionTriangleMesh(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzMesh* mesh = BuildStrip(manager);
    const krzbench::PlainArrays plain = krzbench::CopyArrays(mesh);
    krzbench::MemoryFields recordFile, plainFile;
    krzbench::WriteMemoryFields(recordFile, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus& status) {
        KrzV7GeometryWriter(file, kKrzV7DefaultVersionNumber, &status).WriteMeshBody(*mesh);
    });
    krzbench::WriteMemoryFields(plainFile, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus&) { WritePlain(file, plain); });
    double records = 0, reference = 0;
    for (auto _ : state) {
        // The target mesh is made and destroyed outside the two calls whose times are added up,
        // and destroying it each time keeps meshes from piling up in the manager.
        KrzMesh* read = KrzMesh::Create(manager, "read");
        const double one = krzbench::ReadMemoryFields(recordFile, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus& status) {
            KrzV7GeometryReader(file, &status).ReadMeshBody(*read);
        });
        double sum = 0;
        const double two = krzbench::ReadMemoryFields(plainFile, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus&) { sum = ReadPlain(file); });
        benchmark::DoNotOptimize(sum);
        records += one;
        reference += two;
        state.SetIterationTime(one + two);
        read->Destroy();
    }
    krzbench::ReportBesidePlainFields(state, records, reference, 2.0);
    KrzFree(recordFile.bytes);
    KrzFree(plainFile.bytes);
    manager->Destroy();
}

} // namespace

BENCHMARK(BM_WriteMillionTriangleMesh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadMillionTriangleMesh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
