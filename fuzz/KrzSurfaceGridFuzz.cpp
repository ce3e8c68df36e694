// Surface grids and bases from untrusted bytes: counts, orders, types and knots as a file could
// hold them. B-spline and surface bases, grid sizing, patch conversion, NURBS form copies,
// control-point transposition and the patch and NURBS surface evaluators must refuse what does not
// fit and never read outside their arrays (each array is sized exactly as the evaluator is told).
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "geometry/ops/KrzGeometryOps.h"
#include "geometry/ops/KrzGeometrySupport.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaceEvaluator.h"
#include "scene/attributes/KrzSurfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace krzsdk;

namespace {

using krzfuzz::ByteCursor;

void FuzzBases(ByteCursor& in)
{
    const int uCount = in.Byte() % 12;
    const int vCount = in.Byte() % 12;
    const int uOrder = static_cast<int8_t>(in.Byte()) % 8;
    const int vOrder = static_cast<int8_t>(in.Byte()) % 8;
    // The knot vectors hold n + k values (at least one), in any order, with repeats.
    std::vector<double> uKnots(size_t(uCount + uOrder > 0 ? uCount + uOrder : 1));
    std::vector<double> vKnots(size_t(vCount + vOrder > 0 ? vCount + vOrder : 1));
    for (double& knot : uKnots) knot = double(in.Byte() % 16) / 4.0;
    for (double& knot : vKnots) knot = double(in.Byte() % 16) / 4.0;
    const double u = (in.Byte() & 1) ? in.Double() : double(in.Byte()) / 32.0;
    const double v = (in.Byte() & 1) ? in.Double() : double(in.Byte()) / 32.0;
    std::vector<double> uScratch(8), vScratch(8), weights(64);
    int firstU = 0;
    int firstV = 0;
    if (KrzSurfaceBasis(u, v, uCount, vCount, uOrder, vOrder, uKnots.data(), vKnots.data(), uScratch.data(),
                        vScratch.data(), weights.data(), firstU, firstV)) {
        if (firstU < 0 || firstU + uOrder > uCount || firstV < 0 || firstV + vOrder > vCount) __builtin_trap();
    }
    // A curve basis in a span the knots can serve (span + k values).
    if (uOrder >= 1 && uCount >= uOrder) {
        const int span = int(in.Byte()) % uCount;
        std::vector<double> out(static_cast<size_t>(uOrder));
        KrzBSplineBasis(u, span, uKnots.data(), uOrder, out.data());
    }
}

void FuzzGrids(KrzManager* manager, ByteCursor& in)
{
    KrzGeometryOps ops(manager);
    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    KrzNurbs* nurbs = KrzNurbs::Create(manager, "nurbs");
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
    if (!patch || !nurbs || !surface) return;
    // Small counts most of the time, any 32-bit count now and then. Grids that would be accepted
    // but are large only cost time, so such a pair is cut down to a small one.
    auto count = [&in]() { return (in.Byte() & 7) == 0 ? in.Int() : int(in.Byte() % 9); };
    auto grid = [&count](int& u, int& v) {
        u = count();
        v = count();
        const int64_t cells = int64_t(u) * v;
        const bool large = cells > 4096 || u > 4096 || v > 4096;  // knot vectors follow the counts
        if (u >= 0 && v >= 0 && large && cells <= (int64_t(1) << 26)) {
            u %= 64;
            v %= 64;
        }
    };
    auto order = [&in]() {
        const int32_t value = (in.Byte() & 3) == 0 ? in.Int() : in.Byte() % 6;
        return value > 64 && value < (1 << 27) ? value % 64 : value;  // refused, or a small knot vector
    };
    int uCount = 0;
    int vCount = 0;
    grid(uCount, vCount);
    patch->SizeGrid(uCount, in.Byte() % 6, vCount, in.Byte() % 6);
    patch->SetClosedFlags(in.Byte() & 1, in.Byte() & 1);
    if (in.Byte() & 1) patch->ResizeControlPoints(in.Byte() % 40);
    if (KrzNurbs* made = ops.PatchToNurbs(patch)) made->Destroy();
    if (KrzNurbsSurface* made = ops.PatchToNurbsSurface(patch)) made->Destroy();

    nurbs->SetOrders(order(), order());
    grid(uCount, vCount);
    nurbs->SizeGrid(uCount, in.Byte() % 4, vCount, in.Byte() % 4);
    if (in.Byte() & 1) nurbs->SetOrders(order(), order());  // orders no longer matching the knots
    ops.CopyNurbsIntoNurbsSurface(surface, nurbs);
    ops.CopyNurbsSurfaceIntoNurbs(nurbs, surface);
    const int rows = count();
    ops.TransposeControlPoints(nurbs, rows, count());
    KrzGeometryOps::SetControlPointWeightsToOne(surface);
    surface->Destroy();
    nurbs->Destroy();
    patch->Destroy();
}

// Vertex grids larger than this are only counted, not evaluated (time, not safety).
constexpr int64_t kMaxFuzzVertices = 1 << 14;

// A count a file could hold: small most of the time, any 32-bit value now and then; pairs whose
// grid would be accepted but is large are cut down.
void GridCounts(ByteCursor& in, int& u, int& v)
{
    auto count = [&in]() { return (in.Byte() & 7) == 0 ? in.Int() : int(in.Byte() % 9); };
    u = count();
    v = count();
    const int64_t cells = int64_t(u) * v;
    if (u >= 0 && v >= 0 && cells > 4096 && cells <= KrzSurfaceEvaluator::MaxVertexCount) {
        u %= 64;
        v %= 64;
    }
}

std::vector<KrzVector4> Points(ByteCursor& in, int u, int v)
{
    std::vector<KrzVector4> points;
    if (u <= 0 || v <= 0 || int64_t(u) * v > 4096) return points;
    for (int64_t i = 0; i < int64_t(u) * v; ++i) {
        const uint8_t kind = in.Byte();
        if (kind == 0xff) points.emplace_back(in.Double(), in.Double(), in.Double());
        else points.emplace_back(kind % 5, (kind / 5) % 7, double(int8_t(in.Byte())) / 16.0);
    }
    return points;
}

// Evaluates with outputs of exactly the vertex count and, now and then, a mapping of the right or a
// too small size; checks what an evaluation promises.
void EvaluateOnce(KrzSurfaceEvaluator& evaluator, ByteCursor& in, int countU, int countV)
{
    const int64_t vertices = int64_t(evaluator.GetVertexCountU()) * evaluator.GetVertexCountV();
    if (vertices <= 0 || vertices > kMaxFuzzVertices) {
        evaluator.SetPositionOutput(nullptr);
        evaluator.SetNormalOutput(nullptr);
        if (evaluator.Evaluate(nullptr)) __builtin_trap();  // nothing to write into
        return;
    }
    const size_t vertexSlots = static_cast<size_t>(vertices);
    std::vector<KrzVector4> positions(vertexSlots), normals(vertexSlots);
    evaluator.SetPositionOutput(positions.data());
    evaluator.SetNormalOutput(normals.data());
    const uint8_t mappingKind = in.Byte() % 3;
    const int64_t sources = int64_t(countU) * countV;
    KrzIndexMapping mapping(int(sources), int(mappingKind == 2 ? vertices - 1 : vertices));
    const bool evaluated = evaluator.Evaluate(mappingKind ? &mapping : nullptr);
    if (mappingKind == 2 && evaluated) __builtin_trap();  // a mapping too small is refused
    if (!evaluated || !mappingKind) return;
    for (int vertex = 0; vertex < int(vertices); ++vertex) {
        if (mapping.RelationCount(1, vertex) > 16) __builtin_trap();
    }
}

void FuzzPatchEvaluator(ByteCursor& in)
{
    KrzSurfaceEvaluator* evaluator = CreatePatchEvaluator(in.Byte() % 7, in.Byte() % 7);
    if (!evaluator) return;
    int countU = 0, countV = 0;
    GridCounts(in, countU, countV);
    evaluator->SetClosedU(in.Byte() % 3);
    evaluator->SetClosedV(in.Byte() % 3);
    const uint8_t settings = in.Byte();
    auto step = [&in]() { return (in.Byte() & 15) == 0 ? unsigned(in.Int()) : unsigned(in.Byte() % 6); };
    evaluator->SetStepU(step());
    evaluator->SetStepV(step());
    if (settings & 1) evaluator->SetOrderU(int8_t(in.Byte()) % 7);
    if (settings & 2) evaluator->SetSpanStepV(int8_t(in.Byte()) % 5);
    if (settings & 4) evaluator->SetCardinalTensionU(in.Double());
    if (settings & 8) {
        double matrix[16];
        for (double& value : matrix) value = double(int8_t(in.Byte())) / 8.0;
        evaluator->SetBasisMatrixV(matrix);
    }
    std::vector<KrzVector4> points = Points(in, countU, countV);
    evaluator->SetControlPoints(points.empty() ? nullptr : points.data(), points.empty() ? 0 : countU,
                                points.empty() ? 0 : countV);
    if (points.empty() && countU >= 0 && countV >= 0 && int64_t(countU) * countV > KrzSurfaceEvaluator::MaxVertexCount) {
        // Counts no geometry holds, lent without points: refused before anything is read.
        KrzVector4 unused;
        evaluator->SetControlPoints(&unused, countU, countV);
        evaluator->SetPositionOutput(&unused);
        evaluator->SetNormalOutput(&unused);
        if (evaluator->Evaluate(nullptr)) __builtin_trap();
        evaluator->IsUStartCollapsed();
        DestroyEvaluator(evaluator);
        return;
    }
    EvaluateOnce(*evaluator, in, points.empty() ? 0 : countU, points.empty() ? 0 : countV);
    // New points of the same counts reuse the tables; others rebuild them.
    if (in.Byte() & 1) {
        std::vector<KrzVector4> target = Points(in, countU, countV);
        if (!target.empty()) {
            evaluator->SetControlPoints(target.data(), countU, countV);
            EvaluateOnce(*evaluator, in, countU, countV);
        }
    }
    int otherU = 0, otherV = 0;
    GridCounts(in, otherU, otherV);
    std::vector<KrzVector4> other = Points(in, otherU, otherV);
    if (!other.empty()) {
        evaluator->SetControlPoints(other.data(), otherU, otherV);
        EvaluateOnce(*evaluator, in, otherU, otherV);
    }
    DestroyEvaluator(evaluator);
}

void FuzzNurbsEvaluator(ByteCursor& in)
{
    KrzSurfaceEvaluatorAlt* evaluator = CreateNurbsEvaluator(int8_t(in.Byte()) % 7, int8_t(in.Byte()) % 7);
    if (!evaluator) return;
    int countU = int(in.Byte() % 9), countV = int(in.Byte() % 9);
    evaluator->SetClosedU(in.Byte() % 3);
    evaluator->SetClosedV(in.Byte() % 3);
    evaluator->SetStepU(in.Byte() % 6);
    evaluator->SetStepV(in.Byte() % 6);
    std::vector<KrzVector4> points = Points(in, countU, countV);
    if (points.empty()) countU = countV = 0;
    // Knot arrays of any length, always told to the evaluator, in order or not, with repeats and
    // now and then a NaN or an infinity.
    auto knots = [&in](std::vector<double>& vector) {
        vector.resize(size_t(in.Byte() % 20));
        double value = 0.0;
        const bool ordered = in.Byte() & 1;
        for (double& knot : vector) {
            const uint8_t kind = in.Byte();
            if (kind == 0xff) knot = in.Double();
            else knot = ordered ? (value += double(kind % 4) / 2.0) : double(kind % 16) / 4.0;
        }
    };
    std::vector<double> knotsU, knotsV;
    knots(knotsU);
    knots(knotsV);
    std::vector<double> weights(points.size()), scratch(3 * points.size() + 1);
    for (double& w : weights) {
        const uint8_t kind = in.Byte();
        w = kind == 0xff ? in.Double() : double(kind % 5) / 2.0;
    }
    evaluator->SetControlPoints(points.empty() ? nullptr : points.data(), countU, countV);
    evaluator->SetSurfaceArray(1, knotsU.data());
    evaluator->SetSurfaceArray(2, knotsV.data());
    evaluator->SetKnotCountU(int(knotsU.size()));
    evaluator->SetKnotCountV(int(knotsV.size()));
    evaluator->SetSurfaceArray(0, weights.data());
    evaluator->SetSurfaceArray(5, scratch.data());
    evaluator->SetSurfaceArray(int8_t(in.Byte()) % 8, nullptr);  // kinds 3, 4 and unknown ones
    evaluator->SetSurfaceArray(0, weights.data());
    evaluator->SetSurfaceArray(5, scratch.data());
    EvaluateOnce(*evaluator, in, countU, countV);
    // Settings changed after the knots were lent: the told counts still bound every read.
    const uint8_t change = in.Byte();
    if (change & 1) evaluator->SetOrderU(int8_t(in.Byte()) % 7);
    if (change & 2) evaluator->SetClosedV(in.Byte() & 1);
    if (change & 4) evaluator->SetStepU(in.Byte() % 7);
    if (change) EvaluateOnce(*evaluator, in, countU, countV);
    DestroyEvaluator(evaluator);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Counts, orders, knots, parameters; then patch counts and types, NURBS orders and counts.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x05\x04\x04\x04\x00\x00\x00\x00\x04\x08\x08\x08\x08\x00\x00\x00\x00\x04\x04\x04\x04"
                         "\x00\x10\x00\x10\x01\x04\x01\x04\x00\x01\x01\x00\x04\x04\x04\x02\x04\x02",
                         40),
        std::string_view("\x03\x03\x02\x02\x00\x01\x02\x03\x04\x00\x01\x02\x03\x04\x01\x00\x00\x00\x00\x00\x00"
                         "\xf8\x7f\x00\x20\x00\x07\x07\x03\x04\x01\x01\x01\x05\x00\x00\x03\x02",
                         39),
        std::string_view("\x00\x00\xff\x80\x00\xff\xff\xff\x7f\x00\xff\xff\xff\x7f\x00\x00\x00\x01\x01\x00\x80",
                         21),
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KrzManager* manager = KrzManager::Create();
    if (!manager) return 0;
    ByteCursor in{data, size};
    FuzzBases(in);
    FuzzGrids(manager, in);
    FuzzPatchEvaluator(in);
    FuzzNurbsEvaluator(in);
    return 0;
}
