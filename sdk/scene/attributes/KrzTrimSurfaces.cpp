// Boundaries (curve chains, their validity and control-polygon geometry) and trimmed surfaces
// (surface link, trim regions, validity).
#include "scene/attributes/KrzSurfaces.h"

#include "foundation/KrzStatus.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cmath>
#include <utility>

namespace krzsdk {

// Checks and edits closed outlines built from chained 2D curves, and groups those outlines into
// trim regions on a linked surface. Curves, boundaries and the surface are all held as connected
// source objects, so connection order is also chain order and region order. The geometric tests
// work on control polygons, not on evaluated curves. A trimmed surface keeps one shared table,
// mRegionEnds, with the last boundary position of each region; AddBoundary and RebuildRegions fill
// it, and counting, lookup, validation and clearing read it. Copy drops the existing children, and
// CopyCurves or CopyBoundaries then clones those of the source.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzTrimNurbsSurface)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBoundary)

namespace {

// Absolute tolerance on a difference in x, below which a segment is treated as vertical and no
// slope is computed for it.
constexpr double kEpsilon = 2.220446049250313e-16;

// Used on components of normalized directions, so the tolerance limits a difference in direction,
// not a distance between points.
bool NearlyEqual(double a, double b) noexcept
{
    return std::fabs(a - b) <= 1e-6;
}

// Segments a-b and c-d meet, in x and y (bounds included); parallel segments never do.
bool SegmentsIntersect(const KrzVector4& a, const KrzVector4& b, const KrzVector4& c, const KrzVector4& d) noexcept
{
    KrzVector4 first(b.x - a.x, b.y - a.y, 0.0, 0.0);
    KrzVector4 second(d.x - c.x, d.y - c.y, 0.0, 0.0);
    first.Normalize();
    second.Normalize();
    // Directions are compared both ways round, because a segment has no preferred end: a-b and b-a
    // must both count as parallel to c-d.
    const bool same = NearlyEqual(first.x, second.x) && NearlyEqual(first.y, second.y);
    const bool opposite = NearlyEqual(first.x, -second.x) && NearlyEqual(first.y, -second.y);
    if (same || opposite) return false;

    double x = 0.0;
    double y = 0.0;
    const bool firstVertical = std::fabs(b.x - a.x) <= kEpsilon;
    const bool secondVertical = std::fabs(d.x - c.x) <= kEpsilon;
    if (firstVertical && secondVertical) return false;  // a point-like segment: no crossing line
    // A vertical segment has no finite slope, so its x is taken as it stands and y is read off the
    // other segment's line.
    if (firstVertical) {
        x = b.x;
        y = c.y + (x - c.x) * (d.y - c.y) / (d.x - c.x);
    } else if (secondVertical) {
        x = d.x;
        y = a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
    } else {
        const double slopeFirst = (b.y - a.y) / (b.x - a.x);
        const double slopeSecond = (d.y - c.y) / (d.x - c.x);
        // Guards the division by the slope difference below.
        if (slopeFirst == slopeSecond) return false;
        const double interceptFirst = a.y - slopeFirst * a.x;
        const double interceptSecond = c.y - slopeSecond * c.x;
        // Solves for the point shared by both lines. For (0,0)-(2,2) and (0,2)-(2,0) the slopes
        // are 1 and -1 and the intercepts 0 and 2, so x = (2 - 0) / (1 + 1) = 1 and y = 1.
        x = (interceptSecond - interceptFirst) / (slopeFirst - slopeSecond);
        y = slopeFirst * x + interceptFirst;
    }
    // Sorts the two bounds itself, since a segment may run in either direction.
    auto within = [](double value, double p, double q) {
        return value >= (p < q ? p : q) && value <= (p < q ? q : p);
    };
    // The lines may cross beyond the ends of the segments, so the point must lie within the x and
    // y range of both.
    return within(x, a.x, b.x) && within(y, a.y, b.y) && within(x, c.x, d.x) && within(y, c.y, d.y);
}

double Max3(double a, double b, double c) noexcept
{
    const double ab = a > b ? a : b;
    return ab > c ? ab : c;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Boundary

void KrzBoundary::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzGeometry::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    OuterBoundary = declare.Add("OuterBoundary", KrzBuiltInDataType::Bool, false);
}

// An object of another class leaves this one unchanged. The curves held before are destroyed;
// CopyCurves is the step that clones the other boundary's chain.
KrzObject& KrzBoundary::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    ClearCurves();
    KrzGeometry::Copy(other);
    return *this;
}

// Curves follow one another in the order they are added, and IsValid expects the end of each to
// meet the start of the next. A null curve is refused.
bool KrzBoundary::AddCurve(KrzNurbsCurve* curve) noexcept
{
    return curve && GetRootProperty().ConnectSourceObject(curve);
}

int KrzBoundary::CurveCount() const noexcept
{
    return GetSrcObjectCount(KrzNurbsCurve::ClassId);
}

KrzNurbsCurve* KrzBoundary::CurveAt(int index) noexcept
{
    return index >= 0 ? static_cast<KrzNurbsCurve*>(GetSrcObject(KrzNurbsCurve::ClassId, index)) : nullptr;
}

const KrzNurbsCurve* KrzBoundary::CurveAt(int index) const noexcept
{
    return index >= 0 ? static_cast<const KrzNurbsCurve*>(GetSrcObject(KrzNurbsCurve::ClassId, index)) : nullptr;
}

void KrzBoundary::ClearCurves() noexcept
{
    // Counts down so that the indices still to be visited hold even if a destroyed curve drops out
    // of the list.
    for (int i = CurveCount() - 1; i >= 0; --i) {
        if (KrzNurbsCurve* curve = CurveAt(i)) curve->Destroy();
    }
}

// Appends deep clones after any curves already here; it does not clear first.
void KrzBoundary::CopyCurves(const KrzBoundary& other) noexcept
{
    if (&other == this) return;
    const int count = other.CurveCount();
    for (int i = 0; i < count; ++i) {
        const KrzNurbsCurve* curve = other.CurveAt(i);
        KrzObject* clone = curve ? const_cast<KrzNurbsCurve*>(curve)->Clone(0, nullptr, nullptr) : nullptr;
        // The class is checked before the static_cast below, and a clone of another class is
        // destroyed. AddCurve then refuses the null left in its place.
        if (clone && !clone->IsA(KrzNurbsCurve::ClassId)) {
            clone->Destroy();
            clone = nullptr;
        }
        AddCurve(static_cast<KrzNurbsCurve*>(clone));
    }
}

void KrzBoundary::ResetOuterBoundary() noexcept
{
    OuterBoundary.SetBool(false);
}

// A boundary is either one curve that closes on itself or a chain of open curves. The continuity
// check applies only to a chain.
bool KrzBoundary::IsValid(bool checkContinuity) const noexcept
{
    const int count = CurveCount();
    if (count == 0) return false;
    for (int i = 0; i < count; ++i) {
        const KrzNurbsCurve* curve = CurveAt(i);
        // A curve of fewer than two points outlines nothing.
        if (!curve || curve->GetDimension() != 2 || curve->ControlPointCount() < 2) return false;
    }
    // A single curve has no neighbour to close the outline, so its own form must not be Open.
    if (count == 1) return CurveAt(0)->GetForm() != KrzNurbsCurve::Open;
    for (int i = 0; i < count; ++i) {
        if (CurveAt(i)->GetForm() != KrzNurbsCurve::Open) return false;
    }
    if (!checkContinuity) return true;
    for (int i = 0; i < count; ++i) {
        const KrzNurbsCurve* curve = CurveAt(i);
        // The modulo closes the loop: in a chain of three, curve 2 is compared with curve 0.
        const KrzNurbsCurve* next = CurveAt((i + 1) % count);
        // Only a clamped curve is sure to start and end on its first and last control points, so a
        // joint with an unclamped curve is not compared.
        if (!curve->IsClampedAtEnds() || !next->IsClampedAtEnds()) continue;
        if (curve->GetControlPoint(curve->ControlPointCount() - 1) != next->GetControlPoint(0)) return false;
    }
    return true;
}

// Appends the control points of all curves in chain order, without emptying the array. Returns
// false if the array cannot take a point.
bool KrzBoundary::CollectPoints(KrzArray<KrzVector4>& points) const noexcept
{
    const int count = CurveCount();
    for (int i = 0; i < count; ++i) {
        const KrzNurbsCurve* curve = CurveAt(i);
        const KrzVector4* data = curve ? curve->ControlPoints() : nullptr;
        for (int p = 0; data && p < curve->ControlPointCount(); ++p) {
            if (points.Add(data[p]) < 0) return false;
        }
    }
    return true;
}

// Finds a control point with the largest x, where the polygon must be convex, and reads the
// direction from the turn there. In the square (0,0), (1,0), (1,1), (0,1) the extreme is (1,0);
// (1,1) is skipped for its equal x, the neighbours are (0,0) and (0,1), and the product is -1*1 -
// 0*(-1) = -1, so it is counterclockwise.
bool KrzBoundary::IsCounterClockwise() const noexcept
{
    KrzArray<KrzVector4> points;
    if (!CollectPoints(points) || points.GetCount() < 2) return false;
    const int n = points.GetCount();
    int extreme = 0;
    for (int i = 1; i < n; ++i) {
        if (points[i].x > points[extreme].x) extreme = i;
    }
    const double x = points[extreme].x;
    int previous = (extreme + n - 1) % n;
    int next = (extreme + 1) % n;
    // Moves both neighbours off the vertical line through the extreme, which also passes repeated
    // points at curve joints. Once a neighbour has another x it stays put, and n steps are enough
    // to go round the whole polygon.
    for (int step = 0; step < n; ++step) {
        if (points[previous].x == x) previous = (previous + n - 1) % n;
        if (points[next].x == x) next = (next + 1) % n;
    }
    // All points share one x, so the outline has no direction.
    if (points[previous].x == x && points[next].x == x) return false;
    const KrzVector4& e = points[extreme];
    const double ax = points[previous].x - e.x;
    const double ay = points[previous].y - e.y;
    const double bx = points[next].x - e.x;
    const double by = points[next].y - e.y;
    // A zero product, with both neighbours in line with the extreme, also counts as
    // counterclockwise.
    return ax * by - ay * bx <= 0.0;
}

// Even-odd test: a vertical ray goes up from the point, and an odd number of crossed
// control-polygon edges means inside. Edges are taken within each curve only, so the joints must
// coincide for the polygon to be closed.
bool KrzBoundary::IsPointInControlHull(const KrzVector4& point) const noexcept
{
    int crossings = 0;
    const int count = CurveCount();
    for (int i = 0; i < count; ++i) {
        const KrzNurbsCurve* curve = CurveAt(i);
        const KrzVector4* data = curve ? curve->ControlPoints() : nullptr;
        const int points = curve ? curve->ControlPointCount() : 0;
        for (int k = 1; data && k < points; ++k) {
            const KrzVector4& q = data[k - 1];
            const KrzVector4& p = data[k];
            // The ray is sized for each edge to end above both of its ends and above the point, so
            // it never has zero length.
            const KrzVector4 rayEnd(point.x, Max3(p.y, q.y, point.y) + 1.0, 0.0, 0.0);
            bool crossed = SegmentsIntersect(point, rayEnd, p, q);
            // SegmentsIntersect rejects parallel segments, so a vertical edge at the point's own x
            // is handled here. It counts only if the point lies on it.
            if (!crossed && std::fabs(p.x - q.x) <= kEpsilon && std::fabs(p.x - point.x) <= kEpsilon) {
                const double low = q.y < p.y ? q.y : p.y;
                const double high = q.y < p.y ? p.y : q.y;
                crossed = point.y >= low && point.y <= high;
            }
            if (crossed) ++crossings;
        }
    }
    return crossings % 2 == 1;
}

// Steps 0.01 from the chain's start along the bisector of the corner there. For a unit square
// starting at (0,0), a = (1,0) and b = (0,1), giving about (0.007, 0.007). A missing curve or one
// with fewer than two points yields the zero vector.
KrzVector4 KrzBoundary::ComputeInsidePoint() const noexcept
{
    const int count = CurveCount();
    const KrzNurbsCurve* first = count > 0 ? CurveAt(0) : nullptr;
    const KrzNurbsCurve* last = count > 0 ? CurveAt(count - 1) : nullptr;
    if (!first || !last || first->ControlPointCount() < 2 || last->ControlPointCount() < 2) {
        return KrzVector4(0.0, 0.0, 0.0, 0.0);
    }
    const KrzVector4 start = first->GetControlPoint(0);
    KrzVector4 a = first->GetControlPoint(1) - start;
    a.Normalize();
    const int lastCount = last->ControlPointCount();
    KrzVector4 b = last->GetControlPoint(lastCount - 2) - last->GetControlPoint(lastCount - 1);
    b.Normalize();
    KrzVector4 middle = (a + b) / 2.0;
    middle.w = 0.0;
    middle.Normalize();
    // When the two directions coincide or oppose each other, a perpendicular to the edge replaces
    // the bisector; opposed directions would sum to zero.
    if (a == b || a == -b) {
        if (std::fabs(a.x) <= kEpsilon) {
            middle = KrzVector4(1.0, 0.0, 0.0, 0.0);
        } else {
            middle.x = -a.y;
            middle.y = a.x;
        }
    }
    const KrzVector4 offset = middle * 0.01;
    const KrzVector4 inside = start + offset;
    // The bisector points outward at a reflex corner, and a perpendicular may point either way, so
    // a failed test selects the opposite side.
    return IsPointInControlHull(inside) ? inside : start - offset;
}

// ---------------------------------------------------------------------------------------------
// Trimmed surface

bool KrzTrimNurbsSurface::InitProperties(KrzObject* source) noexcept
{
    if (!KrzGeometry::InitProperties(source)) return false;
    mFlipNormals = false;
    // Makes the first boundary added open a region.
    mRegionPending = true;
    mRegionEnds.Free();
    return true;
}

void KrzTrimNurbsSurface::Destruct(bool recursive) noexcept
{
    mRegionEnds.Free();
    KrzGeometry::Destruct(recursive);
}

KrzObject& KrzTrimNurbsSurface::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    // Must come before the table is freed, because ClearBoundaries finds the boundaries through
    // it.
    ClearBoundaries();
    KrzGeometry::Copy(other);
    mFlipNormals = static_cast<const KrzTrimNurbsSurface&>(other).mFlipNormals;
    // No boundary was copied, so there is no region either: CopyBoundaries brings both.
    mRegionEnds.Free();
    mRegionPending = true;
    return *this;
}

bool KrzTrimNurbsSurface::SetControlPointWithNormal(const KrzVector4& point, const KrzVector4& normal, int index,
                                                    bool) noexcept
{
    KrzNurbsSurface* surface = NurbsSurface();
    return surface && surface->SetControlPointWithNormal(point, normal, index, false);
}

int KrzTrimNurbsSurface::ControlPointCount() const noexcept
{
    const KrzNurbsSurface* surface = NurbsSurface();
    return surface ? surface->ControlPointCount() : 0;
}

KrzVector4* KrzTrimNurbsSurface::ControlPoints(KrzStatus* status) const noexcept
{
    if (status) status->Clear();
    const KrzNurbsSurface* surface = NurbsSurface();
    if (!surface) {
        if (status) status->SetCode(KrzStatusCode::UnknownError);
        return nullptr;
    }
    return surface->ControlPoints(status);
}

// Replaces the link without destroying the old surface. Passing null only unlinks.
void KrzTrimNurbsSurface::SetNurbsSurface(KrzNurbsSurface* surface) noexcept
{
    KrzProperty root = GetRootProperty();
    while (KrzNurbsSurface* current = NurbsSurface()) {
        // Stops if a disconnect fails; otherwise NurbsSurface would keep returning the same object
        // and the loop would not end.
        if (!root.DisconnectSourceObject(current)) break;
    }
    if (surface) root.ConnectSourceObject(surface);
}

KrzNurbsSurface* KrzTrimNurbsSurface::NurbsSurface() noexcept
{
    return static_cast<KrzNurbsSurface*>(GetSrcObject(KrzNurbsSurface::ClassId, 0));
}

const KrzNurbsSurface* KrzTrimNurbsSurface::NurbsSurface() const noexcept
{
    return static_cast<const KrzNurbsSurface*>(GetSrcObject(KrzNurbsSurface::ClassId, 0));
}

int KrzTrimNurbsSurface::ConnectedBoundaryCount() const noexcept
{
    return GetSrcObjectCount(KrzBoundary::ClassId);
}

KrzBoundary* KrzTrimNurbsSurface::ConnectedBoundaryAt(int position) const noexcept
{
    return position >= 0 ? static_cast<KrzBoundary*>(GetSrcObject(KrzBoundary::ClassId, position)) : nullptr;
}

// Adds the boundary to the last region, or opens a new one if that is pending. The boundary's own
// OuterBoundary value is overwritten: true for the first in a region, false for the rest, which is
// what RebuildRegions later relies on.
bool KrzTrimNurbsSurface::AddBoundary(KrzBoundary* boundary) noexcept
{
    if (!boundary || !boundary->OuterBoundary.IsValid()) return false;
    // A boundary added before any region opens one (it has nowhere else to go).
    const bool opens = mRegionPending || mRegionEnds.GetCount() == 0;
    // Space is reserved before connecting, so that a failed allocation cannot leave a connected
    // boundary with no region.
    if (opens && mRegionEnds.GetCapacity() == mRegionEnds.GetCount() && !mRegionEnds.Reserve(mRegionEnds.GetCount() + 1)) {
        return false;
    }
    if (!GetRootProperty().ConnectSourceObject(boundary)) return false;
    boundary->OuterBoundary.SetBool(opens);
    if (opens) {
        // A new region starts out empty, with the previous region's end, and the increment below
        // takes in the new boundary. With ends [1], adding gives [1,1] and then [1,2]; with no
        // regions, -1 becomes 0.
        const int previousEnd = mRegionEnds.GetCount() ? mRegionEnds.GetLast() : -1;
        mRegionEnds.Add(previousEnd);
        mRegionPending = false;
    }
    ++mRegionEnds.GetLast();
    return true;
}

// Ends are inclusive positions: with [1,4], region 0 holds 1 + 1 = 2 boundaries and region 1 holds
// 4 - 1 = 3. An unknown region gives -1, not 0.
int KrzTrimNurbsSurface::BoundaryCount(int region) const noexcept
{
    if (region < 0 || region >= mRegionEnds.GetCount()) return -1;
    if (region == 0) return mRegionEnds[0] + 1;
    return mRegionEnds[region] - mRegionEnds[region - 1];
}

int KrzTrimNurbsSurface::RegionEndAt(int region) const noexcept
{
    return region >= 0 && region < mRegionEnds.GetCount() ? mRegionEnds[region] : -1;
}

KrzBoundary* KrzTrimNurbsSurface::BoundaryAt(int index, int region) noexcept
{
    const int count = BoundaryCount(region);
    // An unknown region has count -1, so every index is refused before the table is read.
    if (index < 0 || index >= count) return nullptr;
    const int first = region == 0 ? 0 : mRegionEnds[region - 1] + 1;
    return ConnectedBoundaryAt(first + index);
}

const KrzBoundary* KrzTrimNurbsSurface::BoundaryAt(int index, int region) const noexcept
{
    return const_cast<KrzTrimNurbsSurface*>(this)->BoundaryAt(index, region);
}

bool KrzTrimNurbsSurface::IsTrimRegionValid(int region, bool checkContinuity) const noexcept
{
    const int count = BoundaryCount(region);
    if (count < 1) return false;
    const KrzBoundary* outer = BoundaryAt(0, region);
    // The first boundary of a region is its outer one, and only its direction is checked.
    if (!outer || !outer->IsCounterClockwise()) return false;
    for (int i = 0; i < count; ++i) {
        const KrzBoundary* boundary = BoundaryAt(i, region);
        if (!boundary || !boundary->IsValid(checkContinuity)) return false;
    }
    return NurbsSurface() != nullptr;
}

bool KrzTrimNurbsSurface::IsValid(bool checkContinuity) const noexcept
{
    // With no regions the loop does not run and the result is true.
    for (int region = 0; region < TrimRegionCount(); ++region) {
        if (!IsTrimRegionValid(region, checkContinuity)) return false;
    }
    return true;
}

// Derives the region table from the OuterBoundary flags of the connected boundaries. Flags true,
// false, true give [0], then [1], then [1,2]: two boundaries in region 0 and one in region 1.
void KrzTrimNurbsSurface::RebuildRegions() noexcept
{
    mRegionEnds.Free();
    const int count = ConnectedBoundaryCount();
    for (int i = 0; i < count; ++i) {
        KrzBoundary* boundary = ConnectedBoundaryAt(i);
        if (!boundary || !boundary->OuterBoundary.IsValid()) continue;
        const bool outer = boundary->OuterBoundary.GetBool();
        // Ends are positions among the connected boundaries, so that BoundaryAt finds what was
        // read even past a boundary that could not be. The first boundary read opens region 0
        // and is outer whatever it says.
        if (mRegionEnds.GetCount() == 0) {
            if (!outer) boundary->OuterBoundary.SetBool(true);
            mRegionEnds.Add(i);
        } else if (outer) {
            // Extends the previous region up to the position just before this one, so that skipped
            // boundaries in between leave no gap in the positions.
            mRegionEnds.GetLast() = i - 1;
            mRegionEnds.Add(i);
        } else {
            mRegionEnds.GetLast() = i;
        }
    }
}

void KrzTrimNurbsSurface::ClearBoundaries() noexcept
{
    // Goes from the last position to the first, because the table stays unchanged during the loop
    // and must still point at the boundaries not yet destroyed.
    for (int region = TrimRegionCount() - 1; region >= 0; --region) {
        for (int i = BoundaryCount(region) - 1; i >= 0; --i) {
            if (KrzBoundary* boundary = BoundaryAt(i, region)) boundary->Destroy();
        }
    }
    mRegionEnds.Free();
}

void KrzTrimNurbsSurface::CopyBoundaries(const KrzTrimNurbsSurface& other) noexcept
{
    if (&other == this) return;
    for (int region = 0; region < other.TrimRegionCount(); ++region) {
        // Makes the first clone of each source region open a region here, which keeps the
        // grouping. Regions already present stay, and the copies follow them.
        mRegionPending = true;
        const int count = other.BoundaryCount(region);
        for (int i = 0; i < count; ++i) {
            const KrzBoundary* boundary = other.BoundaryAt(i, region);
            KrzObject* clone = boundary ? const_cast<KrzBoundary*>(boundary)->Clone(0, nullptr, nullptr) : nullptr;
            if (clone && !clone->IsA(KrzBoundary::ClassId)) {
                clone->Destroy();
                clone = nullptr;
            }
            // A clone that could not be added belongs to no region, so it is destroyed here.
            if (clone && !AddBoundary(static_cast<KrzBoundary*>(clone))) clone->Destroy();
        }
        // A boundary added after the copy starts a region of its own instead of joining the last
        // one copied.
        mRegionPending = true;
    }
}

} // namespace krzsdk
