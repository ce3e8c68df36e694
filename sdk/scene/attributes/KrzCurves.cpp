// NURBS curves (knots, span and shape queries, sampling into lines) and lines (index lists cut by
// end positions).
#include "scene/attributes/KrzSurfaces.h"

#include "components/cache/KrzNurbsCurvePoint.h"
#include "scene/attributes/detail/KrzSurfaceLimits.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace krzsdk {

// Holds the data of NURBS curves and of lines, and turns the first into the second. A curve's
// order, form and control point count together fix how many knots it needs, so the order has to be
// set before SizeCurve allocates points and knots. The shape queries and SamplePoints then read
// those arrays, and TessellateToLine copies the samples into a new line. A line is a list of
// control point indices, cut into pieces by a strictly ascending list of end positions.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbsCurve)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLine)

using detail::kKrzMaxGridEntries;

// ---------------------------------------------------------------------------------------------
// NURBS curve

void KrzNurbsCurve::ResetCurve() noexcept
{
    // An order of -1 marks a curve that is not set up: SizeCurve refuses a negative order, and
    // with no control points KnotCount comes out as 0.
    mRational = true;
    mKnots.Free();
    mForm = Open;
    mOrder = -1;
    mDimension = 3;
}

bool KrzNurbsCurve::InitProperties(KrzObject* source) noexcept
{
    if (!KrzGeometry::InitProperties(source)) return false;
    ResetCurve();
    return true;
}

void KrzNurbsCurve::Destruct(bool recursive) noexcept
{
    ResetCurve();
    KrzGeometry::Destruct(recursive);
}

KrzObject& KrzNurbsCurve::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    const auto& source = static_cast<const KrzNurbsCurve&>(other);
    ResetCurve();
    // The order must be in place before SizeCurve runs, because KnotCountFor reads it to work out
    // the number of knots.
    mOrder = source.mOrder;
    mDimension = source.mDimension;
    if (SizeCurve(source.ControlPointCount(), source.mForm)) {
        // The smaller of the two counts bounds the copy, as the source may hold fewer knots than
        // its order and form ask for.
        const int count = source.mKnots.GetCount() < mKnots.GetCount() ? source.mKnots.GetCount() : mKnots.GetCount();
        if (count > 0) std::memcpy(mKnots.GetAddressAt(0), source.mKnots.GetAddressAt(0), std::size_t(count) * sizeof(double));
    } else {
        // Sizing fails for a source whose order is still -1, for instance; the form is then
        // carried over alone and the knots stay empty.
        mForm = source.mForm;
    }
    KrzGeometry::Copy(other);
    return *this;
}

// With 4 points and order 4 an open curve needs 8 knots, a closed one 9 and a periodic one 11. The
// sum is made in 64 bits so that large file values cannot overflow before the callers check the
// range.
std::int64_t KrzNurbsCurve::KnotCountFor(std::int64_t count, std::int32_t form) const noexcept
{
    switch (form) {
    case Closed: return count + mOrder + 1;
    case Periodic: return count + 2 * std::int64_t(mOrder) - 1;
    default: return count + mOrder;
    }
}

int KrzNurbsCurve::KnotCount() const noexcept
{
    const std::int64_t total = KnotCountFor(ControlPointCount(), mForm);
    if (total < 0) return 0;
    return total > INT32_MAX ? INT32_MAX : static_cast<int>(total);
}

// Sets the number of points and the matching knots. The form and the knots are replaced last, so a
// failed knot allocation leaves the curve untouched.
bool KrzNurbsCurve::SizeCurve(int count, int form) noexcept
{
    if (count < 0 || count > kKrzMaxGridEntries || mOrder < 0) return false;
    const std::int64_t total = KnotCountFor(count, form);
    if (total > kKrzMaxGridEntries) return false;
    KrzArray<double> knots;
    if (total > 0 && !knots.Resize(static_cast<int>(total))) return false;
    if (!ResetControlPoints(count)) return false;
    mForm = form;
    mKnots = std::move(knots);
    return true;
}

// Gives the knots only when the whole expected vector is stored, so callers may index up to
// KnotCount() - 1 without further checks.
const double* KrzNurbsCurve::FullKnots() const noexcept
{
    const int total = KnotCount();
    return total > 0 && mKnots.GetCount() >= total ? mKnots.GetAddressAt(0) : nullptr;
}

// Decided from the weights themselves, not from mRational: one weight further than 1e-6 from 1 is
// enough.
bool KrzNurbsCurve::IsRational() const noexcept
{
    const KrzVector4* points = ControlPoints();
    for (int i = 0; points && i < ControlPointCount(); ++i) {
        if (std::fabs(points[i].w - 1.0) > 1e-6) return true;
    }
    return false;
}

// Counts knot intervals, including those of zero length. With 4 points and order 4 the result is 1
// for open, 2 for closed and 4 for periodic; without points it is -1.
int KrzNurbsCurve::SpanCount() const noexcept
{
    const int count = ControlPointCount();
    if (count <= 0) return -1;
    std::int64_t spans = 0;
    switch (mForm) {
    case Closed: spans = std::int64_t(count) - mOrder + 2; break;
    case Periodic: spans = count; break;
    default: spans = std::int64_t(count) - mOrder + 1; break;
    }
    if (spans < INT32_MIN) return INT32_MIN;
    return spans > INT32_MAX ? INT32_MAX : static_cast<int>(spans);
}

// Leaves out the first and last knot and requires the rest to fall into groups of `degree` equal
// knots. For order 4 and knots 0 0 0 0 1 1 1 1, the 6 inner knots form the groups 0 0 0 and 1 1 1,
// so the answer is true.
bool KrzNurbsCurve::IsPiecewiseBezier() const noexcept
{
    const std::int64_t degree = std::int64_t(mOrder) - 1;
    const int total = KnotCount();
    if (degree < 1) return false;
    const double* knots = FullKnots();
    if (!knots || (total - 2) % degree != 0) return false;
    for (std::int64_t start = 1; start < total - 1; start += degree) {
        for (std::int64_t i = start + 1; i < start + degree; ++i) {
            if (knots[i] != knots[start]) return false;
        }
    }
    return true;
}

// True when the first mOrder knots are equal and the last mOrder knots are equal.
bool KrzNurbsCurve::IsClampedAtEnds() const noexcept
{
    const int total = KnotCount();
    if (total < 1 || mOrder < 1 || mOrder > total) return false;
    const double* knots = FullKnots();
    if (!knots) return false;
    for (int i = 1; i < mOrder; ++i) {
        if (knots[i] != knots[0] || knots[total - 1 - i] != knots[total - 1]) return false;
    }
    return true;
}

// Index of the knot at which the curve's parameter range ends; SamplePoints reads no knot beyond
// it.
std::int64_t KrzNurbsCurve::SpanLimit() const noexcept
{
    const std::int64_t count = ControlPointCount();
    switch (mForm) {
    case Closed: return count + 1;
    case Periodic: return count + mOrder - 1;
    default: return count;
    }
}

// Walks the runs of equal knots and takes `resolution` samples from each run towards the next,
// plus one at the final knot. An open curve of 4 points with knots 0 0 0 0 1 1 1 1 and resolution
// 10 uses the first 5 knots: 10 samples from 0 up to 0.9, then one at 1, so 11 points.
int KrzNurbsCurve::SamplePoints(KrzArray<KrzVector4>& out, int resolution) const noexcept
{
    if (resolution < 0) resolution = 0;
    const int count = ControlPointCount();
    const std::int64_t spanLimit = SpanLimit();
    // Bounded by the knots really stored, so a short vector ends the walk early instead of being
    // read past its end.
    const int total = mKnots.GetCount() < KnotCount() ? mKnots.GetCount() : KnotCount();
    const std::int64_t end = total < spanLimit + 1 ? total : spanLimit + 1;
    const double* knots = Knots();
    const KrzVector4* points = ControlPoints();
    if (end <= 0 || !knots || !points || spanLimit > INT32_MAX) return 0;

    // Orders a file may hold need not leave room for a degree below them.
    const int degree = mOrder < 0 ? -1 : mOrder - 1;
    const int before = out.GetCount();
    for (std::int64_t start = 0; start < end;) {
        const double a = knots[start];
        std::int64_t length = 1;
        while (start + length < end && knots[start + length] == a) ++length;
        // A run that reaches the end is the last: there is no next knot to step towards within
        // the vector.
        const bool last = start + length >= end;
        const double b = last ? a : knots[start + length];
        const int samples = last ? 1 : resolution;
        for (int j = 0; j < samples; ++j) {
            const double u = a + j * (b - a) / samples;
            // Parameters below zero give no points, so a vector starting at -3 contributes nothing
            // until the samples reach 0.
            if (u < 0.0) continue;
            const KrzVector4 point =
                EvaluateNurbsCurvePoint(static_cast<int>(spanLimit), count, mForm, degree, u, knots, total, points);
            if (point.w < 0.0) continue;
            // If the output cannot grow, the points added so far stay and are counted.
            if (out.Add(KrzVector4(point.x, point.y, point.z, 1.0)) < 0) return out.GetCount() - before;
        }
        start += length;
    }
    return out.GetCount() - before;
}

KrzLine* KrzNurbsCurve::TessellateToLine(int resolution) const noexcept
{
    KrzArray<KrzVector4> samples;
    const int count = SamplePoints(samples, resolution);
    if (count <= 0) return nullptr;
    KrzLine* line = KrzLine::Create(GetManager(), GetName());
    if (!line) return nullptr;
    bool filled = line->ResetControlPoints(count) && line->SetIndexArraySize(count);
    if (filled) {
        std::memcpy(static_cast<void*>(line->ControlPoints()), samples.GetAddressAt(0), std::size_t(count) * sizeof(KrzVector4));
        // Only the last index is an end position, which makes the samples one unbroken piece.
        for (int i = 0; filled && i < count; ++i) filled = line->SetPointIndexAt(i, i, i == count - 1);
    }
    if (!filled) {
        line->Destroy();
        return nullptr;
    }
    return line;
}

// ---------------------------------------------------------------------------------------------
// Line

void KrzLine::ResetLine() noexcept
{
    ResetControlPoints(0);
    mPointIndices.Free();
    mEndPositions.Free();
    ClearLayers();
}

bool KrzLine::InitProperties(KrzObject* source) noexcept
{
    if (!KrzGeometry::InitProperties(source)) return false;
    ResetLine();
    return true;
}

void KrzLine::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzGeometry::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    Renderable = declare.Add("Renderable", KrzBuiltInDataType::Bool, false);
}

void KrzLine::Destruct(bool recursive) noexcept
{
    ResetLine();
    KrzGeometry::Destruct(recursive);
}

KrzObject& KrzLine::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzGeometry::Copy(other);
    const auto& source = static_cast<const KrzLine&>(other);
    KrzArray<std::int32_t> indices(source.mPointIndices);
    KrzArray<std::int32_t> ends(source.mEndPositions);
    // A copy that ran short of memory shows up as a differing count. Both lists are replaced
    // together or not at all, since end positions have meaning only for their own indices.
    if (indices.GetCount() == source.mPointIndices.GetCount() && ends.GetCount() == source.mEndPositions.GetCount()) {
        mPointIndices = std::move(indices);
        mEndPositions = std::move(ends);
    }
    return *this;
}

bool KrzLine::SetIndexArraySize(int size) noexcept
{
    if (size < 0 || size > kKrzMaxGridEntries) return false;
    return mPointIndices.Resize(size);
}

int KrzLine::PointIndexAt(int position) const noexcept
{
    return position >= 0 && position < mPointIndices.GetCount() ? mPointIndices[position] : -1;
}

// Keeps the end positions strictly ascending: after 4, both 4 and 3 are refused and 5 is accepted.
bool KrzLine::AppendEndPosition(int position) noexcept
{
    if (mEndPositions.GetCount() > 0 && mEndPositions.GetLast() >= position) return false;
    return mEndPositions.Add(position) >= 0;
}

bool KrzLine::SetPointIndexAt(int pointIndex, int position, bool asEndPosition) noexcept
{
    if (position < 0 || position >= mPointIndices.GetCount()) return false;
    if (pointIndex < 0 || pointIndex >= ControlPointCount()) return false;
    mPointIndices[position] = pointIndex;
    // False can also mean that just the end position was refused; the index has been stored by
    // then.
    return !asEndPosition || AppendEndPosition(position);
}

bool KrzLine::AddPointIndex(int pointIndex, bool asEndPosition) noexcept
{
    if (pointIndex < 0 || pointIndex >= ControlPointCount()) return false;
    if (mPointIndices.GetCount() >= kKrzMaxGridEntries) return false;
    // The new index is the last one, so its position serves directly as the end position.
    const int position = mPointIndices.Add(pointIndex);
    if (position < 0) return false;
    return !asEndPosition || AppendEndPosition(position);
}

bool KrzLine::AddEndPosition(int position) noexcept
{
    if (position < 0 || position >= mPointIndices.GetCount()) return false;
    return AppendEndPosition(position);
}

int KrzLine::EndPositionAt(int index) const noexcept
{
    return index >= 0 && index < mEndPositions.GetCount() ? mEndPositions[index] : -1;
}

} // namespace krzsdk
