// Curves, lines, patches and trimmed surfaces filled from untrusted bytes the way the readers fill
// them (orders, forms, counts, knots, indices, outer flags; a patch's whole content stream), with
// every query run on the result. Nothing may read outside an array, hang or leak.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"
#include "KrzFuzzStream.h"

#include "components/cache/KrzNurbsCurvePoint.h"
#include "foundation/KrzStream.h"
#include "foundation/KrzStatus.h"
#include "objects/KrzManager.h"
#include "scene/attributes/KrzSurfaces.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;
using krzfuzz::ByteCursor;
using krzfuzz::BytesStream;

namespace {


// Any 32-bit value now and then, small ones mostly. Accepted values that are large only cost time
// and memory (a count up to 2^26 makes 2 GiB of points), so those are cut down; refused ones stay.
int Count(ByteCursor& in, int small)
{
    // Seven gate bytes in eight lead here and give 0 to small - 1. The argument must therefore be
    // positive.
    if ((in.Byte() & 7) != 0) return in.Byte() % small;
    // Negative values and those above 2^26 + 64 are returned unchanged, to be refused by the
    // callee. The rest shrink to 0 through 63: 67108928, the last one cut, becomes 0, while
    // 67108929 stays as it is.
    const std::int32_t value = in.Int();
    // The margin keeps a value just past the limit, less one, from landing on it.
    return value >= 0 && value <= (1 << 26) + 64 ? value % 64 : value;
}

// Kinds below 200 fall on sixteen quarter steps from 0 to 3.75, so repeated knots are common: kind
// 37 gives 37 % 16 = 5, which is 1.25.
double Knot(ByteCursor& in)
{
    const std::uint8_t kind = in.Byte();
    if (kind < 200) return double(kind % 16) / 4.0;
    return in.Double();  // NaN, infinities and extremes
}

// Returns a curve that the manager still holds, or null if none could be created. Order, dimension
// and form are set before SizeCurve, and points and knots are written only afterwards, into the
// arrays the curve then reports.
KrzNurbsCurve* FillCurve(KrzManager* manager, ByteCursor& in)
{
    KrzNurbsCurve* curve = KrzNurbsCurve::Create(manager, "curve");
    if (!curve) return nullptr;
    const int order = Count(in, 7);
    // Shifting by one turns the small draws 0 to 6 into -1 to 5, so negative orders come up often.
    // INT32_MIN is left alone because subtracting from it would overflow.
    curve->SetOrder(order > INT32_MIN ? order - 1 : order);
    curve->SetDimension(2 + (in.Byte() & 1));
    const int form = in.Byte() % 4;
    curve->SetForm(form);
    curve->SizeCurve(Count(in, 9), form);
    KrzVector4* points = curve->ControlPoints();
    // The bound is the curve's own count, not the requested one, which may have been refused. One
    // weight in sixteen is zero and the others run from 1 to 4.
    for (int i = 0; points && i < curve->ControlPointCount(); ++i) {
        points[i] = KrzVector4(double(in.Byte() % 8) / 2.0, double(in.Byte() % 8) / 2.0, 0.0,
                               (in.Byte() & 15) == 0 ? 0.0 : 1.0 + double(in.Byte() % 4));
    }
    double* knots = curve->Knots();
    for (int i = 0; knots && i < curve->KnotArraySize(); ++i) knots[i] = Knot(in);
    if ((in.Byte() & 7) == 0) curve->SetOrder(Count(in, 9));  // knots no longer matching the order
    return curve;
}

// Needs a non-null curve. Many results are dropped because the calls only have to finish; the
// sample count and the line made from it are checked.
void QueryCurve(KrzNurbsCurve* curve, ByteCursor& in)
{
    curve->KnotCount();
    curve->SpanCount();
    curve->IsRational();
    curve->IsPiecewiseBezier();
    curve->IsClampedAtEnds();
    KrzArray<KrzVector4> samples;
    // Runs from -2 to 6, so zero and negative resolutions are tried too.
    const int resolution = static_cast<int>(in.Byte() % 9) - 2;
    const int count = curve->SamplePoints(samples, resolution);
    if (count != samples.GetCount()) __builtin_trap();
    if (KrzLine* line = curve->TessellateToLine(resolution)) {
        // The line must agree with the samples taken at the same resolution and end its first
        // segment on the last of them: 9 samples mean 9 points and an end position of 8.
        if (line->ControlPointCount() != count || line->EndPositionAt(0) != count - 1) __builtin_trap();
    }
}

// Calls the point evaluator directly, with a span limit and degree that need not match the arrays.
// The vectors have exactly the sizes passed along, so a memory checker can catch a read past
// either end.
void FuzzCurvePoint(ByteCursor& in)
{
    std::vector<double> knots(in.Byte() % 16);
    for (double& knot : knots) knot = Knot(in);
    std::vector<KrzVector4> points(in.Byte() % 8);
    for (KrzVector4& point : points) point = KrzVector4(in.Byte(), in.Byte(), in.Byte(), double(in.Byte() % 3));
    const int spanLimit = static_cast<int>(in.Byte() % 20) - 2;
    const int degree = static_cast<int>(in.Byte() % 70) - 2;
    EvaluateNurbsCurvePoint(spanLimit, static_cast<int>(points.size()), in.Byte() % 4, degree, Knot(in),
                            knots.empty() ? nullptr : knots.data(), static_cast<int>(knots.size()),
                            points.empty() ? nullptr : points.data());
}

void FuzzLine(KrzManager* manager, ByteCursor& in)
{
    KrzLine* line = KrzLine::Create(manager, "line");
    if (!line) return;
    line->SetControlPointCount(Count(in, 12));
    line->SetIndexArraySize(Count(in, 12));
    const int steps = in.Byte() % 24;
    for (int i = 0; i < steps; ++i) {
        // One draw in four is any integer, the others run from -2 to 13, just around the small
        // sizes set above. Both a and b are read even for calls that use only one of them.
        const int a = (in.Byte() & 3) == 0 ? in.Int() : static_cast<int>(in.Byte() % 16) - 2;
        const int b = (in.Byte() & 3) == 0 ? in.Int() : static_cast<int>(in.Byte() % 16) - 2;
        switch (in.Byte() % 5) {
        case 0: line->SetPointIndexAt(a, b, in.Byte() & 1); break;
        case 1: line->AddPointIndex(a, in.Byte() & 1); break;
        case 2: line->AddEndPosition(a); break;
        case 3: line->PointIndexAt(a); break;
        default: line->EndPositionAt(a); break;
        }
    }
    // The invariants the writers rely on.
    for (int i = 0; i < line->IndexArraySize(); ++i) {
        // Index 0 is allowed even when the line has no control points, where it would otherwise
        // fail the upper bound.
        const int index = line->PointIndexAt(i);
        if (index < 0 || (index >= line->ControlPointCount() && index != 0)) __builtin_trap();
    }
    for (int i = 1; i < line->EndPositionCount(); ++i) {
        // End positions must rise strictly: 3 followed by 3 traps just as 3 followed by 2 does.
        if (line->EndPositionAt(i) <= line->EndPositionAt(i - 1)) __builtin_trap();
    }
    KrzLine* copy = KrzLine::Create(manager, "copy");
    if (copy) copy->Copy(*line);
}

void FuzzPatch(KrzManager* manager, ByteCursor& in)
{
    KrzPatch* patch = KrzPatch::Create(manager, "patch");
    if (!patch) return;
    // Caps the stream at 4096 bytes, or at what is left if that is less.
    const std::size_t take = in.Left() < 4096 ? in.Left() : 4096;
    // The length varies from about half of take up to all of it, so content may break off early:
    // with take at 100 it is 50 to 100 bytes.
    BytesStream stream(in.data + in.at, take / 2 + in.Byte() % (take / 2 + 1));
    in.at += take;
    // Refusing the content is a valid outcome. The checks below apply only to a patch that was
    // accepted.
    if (!patch->ReadContent(&stream)) return;
    // Multiplied in 64 bits, since counts such as 65536 by 65536 would wrap to 0 in 32 bits and
    // slip past the check.
    if (std::int64_t(patch->GetUCount()) * patch->GetVCount() > patch->ControlPointCount()) __builtin_trap();
    BytesStream copy(nullptr, 0);
    if (!patch->WriteContent(&copy)) __builtin_trap();
    KrzPatch* read = KrzPatch::Create(manager, "read");
    // Reads back what was just written, so copy has to outlive this stream. Only success is
    // checked, not that the two patches are equal.
    BytesStream again(copy.written.data(), copy.written.size());
    if (read && !read->ReadContent(&again)) __builtin_trap();
    // The target already holds content here, so this covers copying over a filled patch.
    if (read) read->Copy(*patch);
}

void FuzzTrimmedSurface(KrzManager* manager, ByteCursor& in)
{
    KrzTrimNurbsSurface* trim = KrzTrimNurbsSurface::Create(manager, "trim");
    if (!trim) return;
    // Half of the inputs leave the surface unset, and every query below must cope with that.
    if (in.Byte() & 1) {
        KrzNurbsSurface* surface = KrzNurbsSurface::Create(manager, "surface");
        if (surface) {
            surface->SetOrders(Count(in, 5), Count(in, 5));
            surface->SizeGrid(Count(in, 6), in.Byte() % 3, Count(in, 6), in.Byte() % 3);
        }
        trim->SetNurbsSurface(surface);
    }
    const int boundaries = in.Byte() % 6;
    for (int b = 0; b < boundaries; ++b) {
        KrzBoundary* boundary = KrzBoundary::Create(manager, "boundary");
        if (!boundary) continue;
        const int curves = in.Byte() % 4;
        for (int c = 0; c < curves; ++c) boundary->AddCurve(FillCurve(manager, in));
        boundary->OuterBoundary.SetBool(in.Byte() & 1);
        // Begin and end are drawn independently, so regions may be opened twice, closed without
        // being opened, or left open.
        switch (in.Byte() % 4) {
        case 0: trim->BeginTrimRegion(); break;
        case 1: trim->EndTrimRegion(); break;
        default: break;
        }
        // As a reader connects them, or through the region calls.
        if (in.Byte() & 1) {
            trim->GetRootProperty().ConnectSourceObject(boundary);
        } else {
            trim->AddBoundary(boundary);
        }
    }
    // Half of the inputs skip this call, so the queries also meet directly connected boundaries
    // without a rebuild.
    if (in.Byte() & 1) trim->RebuildRegions();

    KrzStatus status;
    trim->ControlPoints(&status);
    trim->ControlPointCount();
    trim->IsValid(false);
    trim->IsValid(true);
    // Starts one before the first region and stops one past the last, so both invalid neighbours
    // are queried.
    for (int region = -1; region <= trim->TrimRegionCount(); ++region) {
        trim->IsTrimRegionValid(region, in.Byte() & 1);
        const int count = trim->BoundaryCount(region);
        for (int i = -1; i <= count + 1; ++i) {
            KrzBoundary* boundary = trim->BoundaryAt(i, region);
            // Outside 0 to count - 1 the answer must be null: with a count of 2, the indices -1, 2
            // and 3 are checked. A null inside the range is merely skipped.
            if ((i < 0 || i >= count) && boundary) __builtin_trap();
            if (!boundary) continue;
            boundary->IsValid(in.Byte() & 1);
            boundary->IsCounterClockwise();
            const KrzVector4 probe(Knot(in), Knot(in), 0.0, 1.0);
            boundary->IsPointInControlHull(probe);
            boundary->IsPointInControlHull(boundary->ComputeInsidePoint());
            for (int c = 0; c < boundary->CurveCount(); ++c) QueryCurve(boundary->CurveAt(c), in);
        }
    }
    KrzTrimNurbsSurface* copy = KrzTrimNurbsSurface::Create(manager, "copy");
    if (copy) {
        copy->Copy(*trim);
        copy->CopyBoundaries(*trim);
        // Copy and CopyBoundaries run one after the other on the same target, and even so it may
        // not end up with more regions than the source.
        if (copy->TrimRegionCount() > trim->TrimRegionCount()) __builtin_trap();
        copy->ClearBoundaries();
    }
    trim->ClearBoundaries();
}

} // namespace

// Explicit lengths keep the zero bytes inside the seeds; as a plain C string the first would stop
// after three bytes.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Curve: order, dimension, form, count, points, knots; then line steps, patch content, trims.
    krzfuzz::WriteTextSeedsIfAsked({
        std::string_view("\x01\x04\x01\x00\x01\x04\x01\x04\x00\x00\x01\x00\x00\x01\x00\x01\x01\x00\x04\x00\x01"
                         "\x00\x04\x01\x05\x00\x00\x00\x00\x04\x04\x04\x04\x07\x02",
                         35),
        std::string_view("\x02\x03\x00\x01\x01\x05\x01\x05\x09\x02\x03\x04\x01\x01\x00\x02\x01\x06\x07\x01\x01"
                         "\x03\x04\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x01\x00\x00"
                         "\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00\x04\x00\x00\x00\x02\x00\x00",
                         63),
        std::string_view("\xff\xff\xff\xff\x7f\x03\x01\xf0\xff\xff\xff\x03\x05\x03\x01\x01\x02\x01\x04\x00\x01",
                         21),
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static KrzManager* manager = KrzManager::Create();
    if (!manager) return 0;
    ByteCursor in{data, size};
    if (KrzNurbsCurve* curve = FillCurve(manager, in)) QueryCurve(curve, in);
    FuzzCurvePoint(in);
    FuzzLine(manager, in);
    FuzzTrimmedSurface(manager, in);
    // Takes up to 4096 bytes as one stream, so running it earlier would leave little of a typical
    // input for the other steps.
    FuzzPatch(manager, in);
    // Frees the curves, lines, patches and surfaces that the steps above create and never destroy,
    // also when they return early.
    manager->DestroyNonSystemObjects();
    return 0;
}
