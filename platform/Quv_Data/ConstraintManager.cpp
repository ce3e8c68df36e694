/*
 * Checks an alignment on construction, then derives parallel alignments, near-point locations and
 * point paths from the stored copy. Joints are tested by comparing the direction at the end of one
 * curve with that at the start of the next, and the offset builder relies on the same test to
 * chain its pieces. The queries change no member, and they fill their outputs only once the whole
 * result is known, except that the offset query empties its result first.
 */
#include "Quv_Data/ConstraintManager.h"

#include <cmath>
#include <vector>

namespace kiv {

namespace {

using RuxoAlignmentCDG::HCurve;
using RuxoAlignmentCDG::Point2d;

constexpr double kTangentTolerance = 1e-9;

// The signed angle between the two directions comes from their cross and dot products. A reversal
// such as (1, 0) to (-1, 0) gives pi and fails, although its cross product is 0. A NaN angle fails
// the comparison too.
bool tangential(const HCurve& before, const HCurve& after) {
    const Point2d a = before.geometry().tangentAt(before.geometry().length);
    const Point2d b = after.geometry().tangentAt(0);
    const double angle = std::atan2(kiv::cross(a, b), a.dot(b));
    return std::abs(angle) <= kTangentTolerance;
}

// A quarter turn counter-clockwise: travel along (1, 0) has its left at (0, 1).
Point2d leftNormal(const Point2d& direction) { return Point2d(-direction.y(), direction.x()); }

} // namespace

ConstraintManager::ConstraintManager(const std::wstring& name, const std::wstring& identifier,
                                     const Vec<3, double>& origin, const RuxoAlignmentCDG::HAlignment& alignment,
                                     RuxoAlignmentCDG::ContinuityConstraint::ContinuityType continuity, bool& ok)
    : m_name(name), m_identifier(identifier), m_origin(origin), m_alignment(alignment), m_continuity(continuity) {
    // Stays false through every early return below. The members are already set by then, so the
    // object exists even when the alignment was refused.
    ok = false;
    const std::vector<HCurve>& curves = m_alignment.curves();
    if (curves.empty()) return;
    for (const HCurve& curve : curves) {
        if (!curve.isValid()) return;
    }
    if (continuity == RuxoAlignmentCDG::ContinuityConstraint::KeepTangential) {
        for (std::size_t i = 1; i < curves.size(); ++i) {
            if (!tangential(curves[i - 1], curves[i])) return;
        }
        // The loop compares neighbours only, so the joint from the last curve back to the first
        // needs its own test.
        if (m_alignment.isClosedGeometry() && !tangential(curves.back(), curves.front())) return;
    }
    ok = true;
}

bool ConstraintManager::getOffsetGeometry(double offset, RuxoAlignmentCDG::HAlignment& result) const {
    result = RuxoAlignmentCDG::HAlignment();
    const std::vector<HCurve>& curves = m_alignment.curves();
    if (curves.empty() || !std::isfinite(offset)) return false;
    // Tested again because the constructor does so only for KeepTangential. At a corner the offset
    // ends would not meet: going east and then north through (0, 0) with offset 1, one piece ends
    // at (0, 1) and the next should start at (-1, 0).
    for (std::size_t i = 1; i < curves.size(); ++i) {
        if (!tangential(curves[i - 1], curves[i])) return false;
    }
    if (m_alignment.isClosedGeometry() && !tangential(curves.back(), curves.front())) return false;

    RuxoAlignmentCDG::HAlignment built;
    Point2d at;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const HCurve& curve = curves[i];
        if (!curve.isValid()) return false;
        const Point2d startDirection = curve.geometry().tangentAt(0);
        // Each piece starts where the one before it ended, so the chain joins exactly.
        const Point2d start = i == 0 ? curve.getStartPoint() + leftNormal(startDirection) * offset : at;
        HCurve piece;
        switch (curve.getHCurveType()) {
        case RuxoAlignmentCDG::kHCurveLine: {
            const Point2d endDirection = curve.geometry().tangentAt(curve.geometry().length);
            const Point2d end = curve.getEndPoint() + leftNormal(endDirection) * offset;
            piece = RuxoAlignmentCDG::HLine(start, end);
            break;
        }
        case RuxoAlignmentCDG::kHCurveArc: {
            const RuxoAlignmentCDG::RuxoArc& arc = curve.getArc();
            const bool clockwise = arc.isClockwise();
            // The centre lies to the left of a counter-clockwise arc: offsets to the left shrink it.
            const double radius = clockwise ? arc.getRadius() + offset : arc.getRadius() - offset;
            // Written as a negation so that a NaN radius is refused along with zero and negative
            // ones.
            if (!(radius > 0) || !std::isfinite(radius)) return false;
            // The angle is kept and the length scales with the radius. A counter-clockwise arc of
            // radius 100 and angle 0.5 at offset 10 becomes radius 90, length 45; a clockwise one
            // becomes radius 110, length 55.
            piece = RuxoAlignmentCDG::HArc(start, startDirection, radius, radius * arc.getAngle(), clockwise);
            break;
        }
        default:
            return false;
        }
        if (!piece.isValid() || built.addCurve(piece) != RuxoAlignmentCDG::kSuccess) return false;
        at = piece.getEndPoint();
    }
    // Handed over only when every piece was added, so a failure midway never exposes a partial
    // chain.
    result = std::move(built);
    return true;
}

ConstraintManager::GeomStatus ConstraintManager::getGeomDataNearPoint(const Vec<3, double>& point,
                                                                      GeomLocationData& location, GeomCacheData&,
                                                                      bool onGeometry, double tolerance) const {
    const Point2d plan(point.x(), point.y());
    if (!plan.isFinite()) return GeomStatusInvalidInput;
    // Refuses a NaN tolerance as well as a negative one. Without onGeometry the tolerance is not
    // looked at.
    if (onGeometry && !(tolerance >= 0)) return GeomStatusInvalidInput;
    double station = 0, offset = 0;
    if (m_alignment.getDistanceAtPoint(plan, station, offset, onGeometry) != RuxoAlignmentCDG::kSuccess)
        return GeomStatusNotOnGeometry;
    if (onGeometry && !(std::abs(offset) <= tolerance)) return GeomStatusNotOnGeometry;
    Point2d direction, foot;
    if (m_alignment.getTangentAtDistance(station, direction) != RuxoAlignmentCDG::kSuccess ||
        m_alignment.getPointAtDistance(station, foot) != RuxoAlignmentCDG::kSuccess)
        return GeomStatusNotOnGeometry;
    // Filled only after both lookups at the station succeeded, which keeps the caller's location
    // intact on failure.
    location.station = station;
    location.offset = offset;
    location.point = foot;
    location.direction = direction;
    return GeomStatusSuccess;
}

bool ConstraintManager::get3DGeomBuffForSolvedGeom(double from, double to, GeometryBuffer& out, int segments) const {
    const std::vector<RuxoAlignmentCDG::Point2d> path = m_alignment.getPath(from, to, segments, {});
    if (path.size() < 2) return false;
    GeometryBuffer buffer(3, false, GeometryBuffer::LineString);
    for (const RuxoAlignmentCDG::Point2d& point : path) buffer.addPoint(Vec<3, double>(point.x(), point.y(), 0.0));
    out = std::move(buffer);
    return true;
}

} // namespace kiv
