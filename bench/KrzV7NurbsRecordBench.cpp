// Writing and reading a 1000 x 1000 NURBS surface body (orders 4 and 4, open, weighted points,
// both knot vectors) as version 7 records, each beside the reference in the same iteration: the
// record layer writing or reading the very same arrays as plain fields of one block. Counters: ms
// of both, their ratio, and the ratio to beat (1.5 writing, 2 reading).
#include "KrzBenchRuns.h"
#include "KrzBenchMemoryFields.h"

#include "formats/native7/KrzV7GeometryRecords.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzSurfaces.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace krzsdk;

namespace {

// Measures a large weighted surface going through the version 7 geometry records beside three bare
// arrays of doubles. BuildSurface makes the data by formula, CopyArrays flattens it, and
// WritePlain and ReadPlain move the flat copy under three field names that must match between
// them. The read benchmark writes both memory files once, then starts each iteration from a new
// surface and empty vectors. It also reports an error when the surface does not come back with its
// full grid.
constexpr int kSide = 1000;
constexpr int kOrder = 4;

KrzNurbsSurface* BuildSurface(KrzManager* manager)
{
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "sheet");
    surface->SetOrders(kOrder, kOrder);
    surface->SizeGrid(kSide, KrzNurbsGrid::Open, kSide, KrzNurbsGrid::Open);
    // Fetched after SizeGrid, since the loop below relies on the array already holding kSide *
    // kSide = 1,000,000 points.
    KrzVector4* points = surface->ControlPoints();
    // The index runs along x first, then y. Point 2500 becomes x = 500, y = 2, z = 0.001 * 75 =
    // 0.075 and weight 1.25, as 2500 % 97 is 75 and 2500 % 3 is 1. Weights cycle through 1, 1.25
    // and 1.5, so they are never zero.
    for (int i = 0; i < kSide * kSide; ++i)
        points[i] = KrzVector4(i % kSide, i / kSide, 0.001 * (i % 97), 1.0 + 0.25 * (i % 3));
    // Knots rise evenly, by 1 along U and by 0.5 along V, so the two vectors hold different
    // values.
    for (int i = 0; i < surface->UKnotCount(); ++i) surface->UKnots()[i] = i;
    for (int i = 0; i < surface->VKnotCount(); ++i) surface->VKnots()[i] = 0.5 * i;
    return surface;
}

// The surface's arrays as the plain reference writes them, prepared outside the timing.
struct PlainArrays {
    std::vector<double> points;
    std::vector<double> uKnots;
    std::vector<double> vKnots;
};

PlainArrays CopyArrays(const KrzNurbsSurface* surface)
{
    PlainArrays plain;
    const KrzVector4* p = surface->ControlPoints();
    // Four doubles per point make 4,000,000 for the full grid; reserving them up front avoids
    // regrowing the vector while it is filled.
    plain.points.reserve(std::size_t(surface->ControlPointCount()) * 4);
    for (int i = 0; i < surface->ControlPointCount(); ++i) plain.points.insert(plain.points.end(), {p[i].x, p[i].y, p[i].z, p[i].w});
    plain.uKnots.assign(surface->UKnots(), surface->UKnots() + surface->UKnotCount());
    plain.vKnots.assign(surface->VKnots(), surface->VKnots() + surface->VKnotCount());
    return plain;
}

void WritePlain(KrzFieldFile& file, const PlainArrays& plain)
{
    // The first entry spells out the pair type so that the list's element type can be deduced; the
    // bare braces after it convert to that type. Pointers keep the large vectors from being copied
    // into the list.
    for (const auto& [name, values] : {std::pair<const char*, const std::vector<double>*>{"Points", &plain.points},
                                       {"KnotVectorU", &plain.uKnots},
                                       {"KnotVectorV", &plain.vKnots}}) {
        file.BeginWriteField(name);
        file.PutDoubleArray(static_cast<std::int32_t>(values->size()), values->data());
        file.EndWriteField();
    }
}

// The reference reads the arrays and copies them out, as a reader must.
double ReadPlain(KrzFieldFile& file, PlainArrays& out)
{
    double sum = 0;
    for (const auto& [name, values] : {std::pair<const char*, std::vector<double>*>{"Points", &out.points},
                                       {"KnotVectorU", &out.uKnots},
                                       {"KnotVectorV", &out.vKnots}}) {
        // A field that is not found leaves its vector as it was and adds nothing to the sum.
        if (!file.FindField(name)) continue;
        std::int64_t count = 0;
        const double* data = file.NextDoubleArray(count);
        // The vector must have its full size before memcpy writes into it. The copy and the sum
        // are both done before ReleaseField, and the pointer is not used afterwards.
        values->resize(static_cast<std::size_t>(count));
        if (count > 0) std::memcpy(values->data(), data, static_cast<std::size_t>(count) * sizeof(double));
        if (count > 0) sum += data[count - 1];
        file.ReleaseField();
    }
    return sum;
}

void BM_WriteNurbsSurface1000x1000(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzNurbsSurface* surface = BuildSurface(manager);
    const PlainArrays plain = CopyArrays(surface);
    krzbench::WriteBesidePlainFields(state, "Geometry", 1,
        [&](KrzFieldFile& file, int, KrzStatus& status) {
            KrzV7GeometryWriter(file, kKrzV7DefaultVersionNumber, &status).WriteNurbsSurfaceBody(*surface, manager);
        },
        [&](KrzFieldFile& file, int, KrzStatus&) { WritePlain(file, plain); });
    manager->Destroy();
}

void BM_ReadNurbsSurface1000x1000(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    KrzNurbsSurface* surface = BuildSurface(manager);
    const PlainArrays plain = CopyArrays(surface);
    krzbench::MemoryFields recordFile, plainFile;
    krzbench::WriteMemoryFields(recordFile, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus& status) {
        KrzV7GeometryWriter(file, kKrzV7DefaultVersionNumber, &status).WriteNurbsSurfaceBody(*surface, manager);
    });
    krzbench::WriteMemoryFields(plainFile, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus&) { WritePlain(file, plain); });
    double records = 0, reference = 0;
    for (auto _ : state) {
        KrzNurbsSurface* read = KrzNurbsSurface::Create(manager, "read");
        // Starts false, so a read that never reaches the assignment in the lambda counts as
        // failed.
        bool clean = false;
        const double one = krzbench::ReadMemoryFields(recordFile, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus& status) {
            KrzV7GeometryReader reader(file, &status);
            // The same reader takes the surface fields first and the layers after them; the flag
            // covers the fields, not the layers.
            clean = reader.ReadNurbsSurfaceFields(*read);
            reader.ReadLayers(*read);
        });
        if (!clean || read->ControlPointCount() != kSide * kSide) state.SkipWithError("the surface did not read back");
        // Declared inside the loop so that ReadPlain has to size its vectors again in each
        // iteration instead of reusing the last one's memory.
        PlainArrays out;
        double sum = 0;
        const double two = krzbench::ReadMemoryFields(plainFile, "Geometry", 1, [&](KrzFieldFile& file, int, KrzStatus&) { sum = ReadPlain(file, out); });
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

BENCHMARK(BM_WriteNurbsSurface1000x1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
BENCHMARK(BM_ReadNurbsSurface1000x1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
