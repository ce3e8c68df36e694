// Surface grids and bases from untrusted bytes: counts, orders, types and knots as a file could
// hold them. B-spline and surface bases, grid sizing, patch conversion, NURBS form copies and
// control-point transposition must refuse what does not fit and never read outside their arrays.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"

#include "geometry/ops/KrzGeometryOps.h"
#include "geometry/ops/KrzGeometrySupport.h"
#include "objects/KrzManager.h"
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
    return 0;
}
