/*
 * Builds the records that describe one alignment element for display (line, arc or spiral, and its
 * status markup) and writes them as Dom objects. The base constructor fills the common fields,
 * then the clues at both joints, then the dimensions to the nearest other alignments; derived
 * constructors add their own geometry afterwards. Cross dimensions project the element's ends onto
 * the other alignments, carrying points through an alignment's transformer and back. Derived
 * writers run the base writer first and stop after it in status form, so a status record has the
 * same members for every element kind.
 */
#include "FeaturePropertyProviders/ContextualElementData.h"

#include "FeaturePropertySystem/PointList.h"
#include "RuxoAlignment/CurveUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace kiv::DesignGeometry {

using RuxoAlignmentCDG::HCurve;
using RuxoAlignmentCDG::Point2d;
using Vec3 = kiv::Vec<3, double>;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadiansToDegrees = 57.29577951308232;
// Room for every member a record writes (an arc's contextual record writes the most, 18): the
// records are made on every drag step, and an object that grows copies its members' points.
constexpr std::size_t kElementRecordMembers = 20;
constexpr std::size_t kMarkupRecordMembers = 5;

// NaN in z marks a plan point without a height, so that it is not taken for one at height 0.
Vec3 flat(const Point2d& p) { return Vec3(p.x(), p.y(), kNaN); }

bool enabled(const std::vector<eTypeOfClue>& kinds, eTypeOfClue kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// buildJointClue passes the curves in their order along the alignment. Two lines that are neither
// tangential nor perpendicular get no kind, whereas another pair that is not tangential is
// NonTangent. A kind missing from `kinds` becomes None; no other kind is tried in its place.
eTypeOfClue classify(const HCurve& first, const HCurve& second, const std::vector<eTypeOfClue>& kinds,
                     double tolerance) {
    using namespace RuxoAlignmentCDG;
    const bool bothLines = first.getHCurveType() == kHCurveLine && second.getHCurveType() == kHCurveLine;
    eTypeOfClue kind = eTypeOfClue_None;
    if (CurveUtils::areCurvesTangential(first, second, tolerance)) {
        kind = bothLines ? eTypeOfClue_Collinear : eTypeOfClue_Tangent;
    } else if (bothLines) {
        try {
            if (CurveUtils::areLinesPerpendicular(first.getLine(), second.getLine(), tolerance))
                kind = eTypeOfClue_Perpendicular;
        } catch (const std::bad_cast&) {
            // A curve that cannot be read as a line costs the joint its kind, but does not stop
            // the record from being built.
            kind = eTypeOfClue_None;
        }
    } else {
        kind = eTypeOfClue_NonTangent;
    }
    return enabled(kinds, kind) ? kind : eTypeOfClue_None;
}

// A failed tangent counts as the zero vector.
Point2d tangentOf(const HCurve& curve, double t) {
    Point2d tangent;
    if (!curve.getTangent(t, tangent)) return Point2d();
    return tangent;
}

ValueAnnoData dimension(double value, const std::vector<Vec3>& points) {
    ValueAnnoData anno;
    anno.value = kiv::Dom(value);
    anno.annoPts = points;
    return anno;
}

Point2d xy(const Vec3& p) { return Point2d(p.x(), p.y()); }

// The middle of n data points: all of it for an odd n, only its z (the mean of the two middle
// points) for an even n.
void takeMiddle(const std::vector<Vec3>& points, Vec3& mid) {
    // With 5 points the middle is index 2, taken whole. With 4 points x and y stay as the caller
    // set them and z is the mean of indexes 1 and 2. With no points `mid` is untouched.
    const std::size_t n = points.size();
    if (n % 2 == 1) {
        mid = points[n / 2];
    } else if (n > 0) {
        mid.z() = (points[n / 2 - 1].z() + points[n / 2].z()) * 0.5;
    }
}

} // namespace

std::string typeOfClueText(eTypeOfClue kind) {
    switch (kind) {
        case eTypeOfClue_Collinear: return "Collinear";
        case eTypeOfClue_Perpendicular: return "Perpendicular";
        case eTypeOfClue_Tangent: return "Tangent";
        case eTypeOfClue_NonTangent: return "NonTangent";
        default: return std::string();
    }
}

// The helpers called in the body read dataPoints and reversePtsForAnno from this object, so they
// can run only once the initializers are done. The start clue is built whatever showStart says;
// that flag only decides whether it is written.
ContextualElementData::ContextualElementData(const HCurve& curve, const Points& points, bool reverse,
                                             const CdgInfoList& crossCdgs, const HCurve& previous,
                                             const HCurve& next, const std::vector<eTypeOfClue>& clueTypes,
                                             bool showStart, double tolerance)
    : elemId(GetElemIdDom(curve.getGuid())),
      midPt(flat(curve.getMidPoint())),
      length(curve.getLength()),
      lengthOnViewDir(curve.getLength()),
      dataPoints(points),
      reversePtsForAnno(reverse),
      type(static_cast<std::int32_t>(curve.getHCurveType())),
      showClueAtStart(showStart) {
    takeMiddle(dataPoints, midPt);
    buildJointClue(*this, curve, 0.0, previous, typeOfClueAtStart, clueTypes, tolerance);
    buildJointClue(*this, curve, 1.0, next, typeOfClueAtEnd, clueTypes, tolerance);
    buildCrossDimensions(*this, curve, crossCdgs);
}

kiv::Dom ContextualElementData::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    dom.reserve(kElementRecordMembers);
    writeDom(dom);
    return dom;
}

void ContextualElementData::writeDom(kiv::Dom& dom) const {
    dom["_elemId"] = elemId;
    dom["_dataPoints"] = pointsToDom(dataPoints);
    // The status form is a short record that ends here, without midpoint, clues or asset path.
    if (statusForm) {
        dom["_length"] = length;
        dom["_lengthOnViewDir"] = lengthOnViewDir;
        dom["_typeOfStatus"] = static_cast<int>(typeOfStatus);
        dom["_type"] = type;
        return;
    }
    dom["_bReversePtsForAnno"] = reversePtsForAnno;
    dom["_midPt"] = pointToDom(midPt);
    // Arcs and spirals leave these two out; their own writers add `_arcLength` or `_spiralLength`
    // instead.
    if (type != RuxoAlignmentCDG::kHCurveArc && type != RuxoAlignmentCDG::kHCurveSpiral) {
        dom["_length"] = length;
        dom["_lengthOnViewDir"] = lengthOnViewDir;
    }
    dom["_type"] = type;
    if (showClueAtStart) dom["_typeOfClueAtStartDom"] = typeOfClueAtStart.toDom();
    dom["_typeOfClueAtEndDom"] = typeOfClueAtEnd.toDom();
    if (!xAssetPath.empty()) dom["_xAssetPath"] = pointsToDom(xAssetPath);
}

LineElementInfo::LineElementInfo(const HCurve& curve, const Points& points, bool reverse,
                                 const CdgInfoList& crossCdgs, const HCurve& previous, const HCurve& next,
                                 const std::vector<eTypeOfClue>& clueTypes, bool showStart, double tolerance)
    : ContextualElementData(curve, points, reverse, crossCdgs, previous, next, clueTypes, showStart, tolerance) {
    // The base has already taken midPt from the full point list, so cutting the list to its two
    // ends here does not move the midpoint. A single point becomes two equal ones.
    if (points.empty()) {
        dataPoints.clear();
    } else {
        dataPoints = {points.front(), points.back()};
    }
}

ContextualArcData::ContextualArcData(const HCurve& curve, const Points& points, bool reverse,
                                     const CdgInfoList& crossCdgs, const HCurve& previous, const HCurve& next,
                                     const std::vector<eTypeOfClue>& clueTypes, bool showStart, double tolerance)
    : ContextualElementData(curve, points, reverse, crossCdgs, previous, next, clueTypes, showStart, tolerance),
      centerPt(0.0, 0.0, 0.0) {
    // The provider skips elements without points; a record built without any keeps every arc
    // field at its default rather than reading past the list.
    if (dataPoints.empty()) return;
    const RuxoAlignmentCDG::HArc* arc = nullptr;
    try {
        // A curve that is not an arc throws here. The arc fields then keep their defaults, while
        // the common ones stay filled.
        arc = &curve.getHArc();
    } catch (const std::bad_cast&) {
        return;
    }
    // The centre has no height of its own and borrows that of midPt, which the base constructor
    // has set by now.
    centerPt = Vec3(arc->getCenterPt().x(), arc->getCenterPt().y(), midPt.z());
    radius = arc->getRadius();
    arcLength = arc->getLength();
    arcLengthOnViewDir = arcLength;
    // Arc length over radius is the central angle in radians: 50 / 100 = 0.5, or about 28.65
    // degrees. It can pass 180, which an angle measured from the three points cannot, so it is
    // stored as the annotation's value below.
    secAngle = arcLength / radius * kRadiansToDegrees;
    // One point makes no chord, but the helper lines below still use it for both legs.
    if (dataPoints.size() >= 2) chordLine = {dataPoints.front(), dataPoints.back()};
    angleHelperLines = {dataPoints.front(), centerPt, dataPoints.back()};
    angle.anglePts = angleHelperLines;
    angle.value = secAngle;
    angle.visible = true;
}

kiv::Dom ContextualArcData::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    dom.reserve(kElementRecordMembers);
    writeDom(dom);
    return dom;
}

void ContextualArcData::writeDom(kiv::Dom& dom) const {
    ContextualElementData::writeDom(dom);
    if (statusForm) return;
    dom["_centerPt"] = pointToDom(centerPt);
    dom["_angleHelperLines"] = pointsToDom(angleHelperLines);
    dom["_angle"] = angle.toDom();
    dom["_radius"] = radius;
    dom["_arcLength"] = arcLength;
    dom["_arcLengthOnViewDir"] = arcLengthOnViewDir;
    dom["_secAngle"] = secAngle;
    dom["_chordLine"] = pointsToDom(chordLine);
}

SpiralElementInfo::SpiralElementInfo(const HCurve& curve, const Points& points, bool reverse,
                                     const CdgInfoList& crossCdgs, const HCurve& previous, const HCurve& next,
                                     const std::vector<eTypeOfClue>& clueTypes, bool showStart, double tolerance)
    : ContextualElementData(curve, points, reverse, crossCdgs, previous, next, clueTypes, showStart, tolerance) {
    try {
        const RuxoAlignmentCDG::HSpiral& spiral = curve.getHSpiral();
        // An invalid spiral, like a curve that is not a spiral, leaves aValue and spiralLength at
        // their defaults; the common fields are kept.
        if (spiral.isValid()) {
            aValue = spiral.getAValue();
            spiralLength = spiral.getLength();
        }
    } catch (const std::bad_cast&) {
    }
}

kiv::Dom SpiralElementInfo::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    dom.reserve(kElementRecordMembers);
    writeDom(dom);
    return dom;
}

void SpiralElementInfo::writeDom(kiv::Dom& dom) const {
    ContextualElementData::writeDom(dom);
    if (statusForm) return;
    dom["_aValue"] = aValue;
    dom["_spiralLength"] = spiralLength;
}

MarkupInfo::MarkupInfo(const HCurve& curve, const Points& points, eTypeOfStatus status)
    : elemId(GetElemIdDom(curve.getGuid())),
      markupLength(curve.getLength()),
      midMarkupPtDir(0.0, 0.0, 0.0),
      midMarkupPt(flat(curve.getMidPoint())),
      markupDataPoints(points),
      type(static_cast<std::int32_t>(curve.getHCurveType())),
      typeOfStatus(status) {
    takeMiddle(markupDataPoints, midMarkupPt);
    Point2d direction;
    // The curve's tangent at the middle comes first. If there is none, the chord from first to
    // last point stands in, at its full length and not as a unit vector. Without points the
    // direction stays zero.
    if (curve.getTangent(Point2d(midMarkupPt.x(), midMarkupPt.y()), direction)) {
        midMarkupPtDir = Vec3(direction.x(), direction.y(), 0.0);
    } else if (!markupDataPoints.empty()) {
        const Vec3 chord = markupDataPoints.back() - markupDataPoints.front();
        midMarkupPtDir = Vec3(chord.x(), chord.y(), 0.0);
    }
}

kiv::Dom MarkupInfo::toMarkupDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    dom.reserve(kMarkupRecordMembers);
    writeMarkupDom(dom);
    return dom;
}

void MarkupInfo::writeMarkupDom(kiv::Dom& dom) const {
    dom["_elemId"] = elemId;
    dom["_typeOfStatus"] = static_cast<int>(typeOfStatus);
    dom["_type"] = type;
    dom["_markupDataPoints"] = pointsToDom(markupDataPoints);
    dom["_markuplength"] = markupLength;
}

kiv::Dom MarkupInfo::toMarkupGripDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    dom.reserve(kMarkupRecordMembers);
    writeMarkupGripDom(dom);
    return dom;
}

void MarkupInfo::writeMarkupGripDom(kiv::Dom& dom) const {
    dom["_elemId"] = elemId;
    dom["_type"] = type;
    // Other kinds get just the id and type; the middle point and its direction are written for
    // arcs alone.
    if (type != RuxoAlignmentCDG::kHCurveArc) return;
    dom["_midMarkupPtDir"] = pointToDom(midMarkupPtDir);
    dom["_midMarkupPt"] = pointToDom(midMarkupPt);
}

// Describes the joint at one end of `curve`, with side 0 for its start and 1 for its end. An
// element given as its own neighbour has no joint there, and `target` keeps what it held.
void buildJointClue(ContextualElementData& record, const HCurve& curve, double side, const HCurve& neighbour,
                    ValueAnnoData& target, const std::vector<eTypeOfClue>& clueTypes, double tolerance) {
    if (neighbour.getGuid() == curve.getGuid()) return;
    const bool atEnd = side == 1.0;
    const eTypeOfClue kind =
        atEnd ? classify(curve, neighbour, clueTypes, tolerance) : classify(neighbour, curve, clueTypes, tolerance);
    Point2d p;
    if (!curve.getPointAtParam(side, p)) return;
    // The neighbour's parameter at the shared joint: the curve's end meets the neighbour's start
    // (0), the curve's start meets the neighbour's end (1).
    const double s0 = atEnd ? 0.0 : 1.0;
    const Point2d n = tangentOf(neighbour, s0);
    const Point2d t = tangentOf(curve, side);
    ValueAnnoData clue;
    clue.value = kiv::Dom(typeOfClueText(kind));
    if (kind == eTypeOfClue_Perpendicular || kind == eTypeOfClue_NonTangent) {
        // Which leg goes first depends on the side of the element's chord the neighbour turns to.
        const Point2d s = curve.getStartPoint(), e = curve.getEndPoint();
        const Point2d g = atEnd ? neighbour.getEndPoint() : neighbour.getStartPoint();
        // The sign of this cross product tells the side. At the end joint, s (0,0), e (10,0) and g
        // (15,5) give 5 * -10 - 5 * 0 = -50; without reversal pick becomes 1 and the points are p
        // - t and p + n, back along the element and on along the neighbour. With g (15,-5) m is
        // 50, pick stays 0 and the points are p - n and p + t.
        const double m = (g.y() - e.y()) * (s.x() - e.x()) - (g.x() - e.x()) * (s.y() - e.y());
        double pick = s0;
        if ((!record.reversePtsForAnno && m < 0) || (record.reversePtsForAnno && m > 0)) pick = side;
        clue.annoPts = pick == 1.0 ? std::vector<Vec3>{flat(p - t), flat(p + n)}
                                   : std::vector<Vec3>{flat(p - n), flat(p + t)};
    } else {
        // Tangent, collinear and unclassified joints use the element's own tangent through the
        // joint, one step each way.
        clue.annoPts = {flat(p - t), flat(p + t)};
    }
    target = std::move(clue);
}

CrossProjection::CrossProjection() : station(kNaN), distance(kNaN) {}

// An empty cdg marks a projection whose foot was not found, even when station and distance are
// numbers.
bool CrossProjection::valid() const { return cdg && !std::isnan(station) && !std::isnan(distance); }

// The search runs in the other alignment's local system, and the foot is brought back into that of
// `point`. Station and distance are stored as soon as they are computed, cdg and line only once
// the foot is mapped back, so a late failure can leave a distance in a result that is not valid.
CrossProjection projectOnCrossAlignment(const Point2d& point, const std::shared_ptr<CdgInfo>& cdg) {
    CrossProjection result;
    if (!cdg || !cdg->alignment) return result;
    Point2d mapped = point;
    if (cdg->transformer && !cdg->transformer->transform(mapped)) return result;
    double station = kNaN, offset = kNaN;
    const bool onOther =
        cdg->alignment->getDistanceAtPoint(mapped, station, offset, false) == RuxoAlignmentCDG::kSuccess;
    result.station = station;
    // Without the sign, offsets to either side compare by size alone.
    result.distance = std::abs(offset);
    Point2d foot;
    if (!onOther || cdg->alignment->getPointAtDistance(station, foot) != RuxoAlignmentCDG::kSuccess) return result;
    if (cdg->transformer && !cdg->transformer->reverseTransform(foot)) return result;
    result.cdg = cdg;
    result.line = {flat(point), flat(foot)};
    return result;
}

CrossProjection nearestCrossProjection(const Point2d& point, const CdgInfoList& crossCdgs) {
    CrossProjection best;
    if (!crossCdgs) return best;
    for (const auto& cdg : *crossCdgs) {
        if (!cdg || !cdg->alignment) continue;
        CrossProjection candidate = projectOnCrossAlignment(point, cdg);
        // Until a valid projection is found, each candidate replaces the best; after that only a
        // strictly nearer one does. Distances 12, 7 and 7 pick the second, the earlier of the
        // equal two.
        if (!best.valid() || (candidate.valid() && candidate.distance < best.distance)) best = std::move(candidate);
    }
    return best;
}

std::vector<Vec3> extensionOfDimensionLine(const std::vector<Vec3>& line) {
    if (line.size() < 2) return {};
    const Point2d a = xy(line[0]), b = xy(line[1]);
    // Goes on 40 units past the foot in the line's own direction: a line from (0,30) to (0,0)
    // gives (0,0) to (0,-40).
    const Point2d end = b + 40.0 * (b - a).normalized();
    return {flat(b), flat(end)};
}

// Each end looks for its own nearest alignment, so the two may settle on different ones, and the
// second half branches on that. A distance is recorded for either end alone; stations and asset
// path need both ends to be valid.
void buildCrossDimensions(ContextualElementData& record, const HCurve& curve, const CdgInfoList& crossCdgs) {
    if (!crossCdgs || crossCdgs->empty() || record.dataPoints.size() <= 1) return;
    const Point2d start = curve.getStartPoint(), end = curve.getEndPoint();
    CrossProjection atStart, atEnd;
    for (const auto& cdg : *crossCdgs) {
        if (!cdg || !cdg->alignment) continue;
        CrossProjection fromStart = projectOnCrossAlignment(start, cdg);
        if (!atStart.valid() || (fromStart.valid() && fromStart.distance < atStart.distance))
            atStart = std::move(fromStart);
        CrossProjection fromEnd = projectOnCrossAlignment(end, cdg);
        if (!atEnd.valid() || (fromEnd.valid() && fromEnd.distance < atEnd.distance)) atEnd = std::move(fromEnd);
    }
    if (!std::isnan(atStart.distance)) record.xDimensionAtStart = dimension(atStart.distance, atStart.line);
    if (!std::isnan(atEnd.distance)) record.xDimensionAtEnd = dimension(atEnd.distance, atEnd.line);
    if (!atStart.valid() || !atEnd.valid()) return;

    double s1 = atStart.station, s2 = atEnd.station;
    const std::vector<Vec3>* l1 = &atStart.line;
    const std::vector<Vec3>* l2 = &atEnd.line;
    const Point2d startFoot = xy(atStart.line[1]), endFoot = xy(atEnd.line[1]);
    if (atStart.cdg == atEnd.cdg) {
        const CdgInfo& cdg = *atStart.cdg;
        bool crossing = false;
        Point2d meet;
        if (intersectSegments(startFoot, endFoot, xy(record.dataPoints.front()), xy(record.dataPoints.back()), meet,
                              1e-8)) {
            // Crossing the other alignment within 0.1 of it leaves no stretch to show.
            crossing = true;
            // If mapping or measuring the meeting point fails, `crossing` stays true and no asset
            // path is made.
            Point2d mapped = meet;
            double station = kNaN, offset = kNaN;
            if ((!cdg.transformer || cdg.transformer->transform(mapped)) &&
                cdg.alignment->getDistanceAtPoint(mapped, station, offset, true) == RuxoAlignmentCDG::kSuccess)
                crossing = offset * offset <= 0.010000000000000002;
        }
        // Puts the stations in rising order for getPath. Feet at 250 and 100 become 100 and 250,
        // and xDimensionStationAtStart then holds the station of the end foot with that foot's
        // extension line.
        const bool swapped = s1 > s2;
        if (swapped) {
            std::swap(s1, s2);
            std::swap(l1, l2);
        }
        record.xDimensionStationAtStart = dimension(s1, extensionOfDimensionLine(*l1));
        record.xDimensionStationAtEnd = dimension(s2, extensionOfDimensionLine(*l2));
        if (!crossing) {
            const std::vector<Point2d> path = cdg.alignment->getPath(s1, s2, 32, {});
            if (path.size() >= 2) {
                for (Point2d p : path) {
                    if (cdg.transformer) cdg.transformer->reverseTransform(p);
                    record.xAssetPath.push_back(flat(p));
                }
                // After a swap the path runs from the end foot to the start foot; reversing it
                // makes it follow the element again.
                if (swapped) std::reverse(record.xAssetPath.begin(), record.xAssetPath.end());
            }
        }
    } else {
        // The meeting point of the lines through the feet at right angles to the dimension lines.
        const Point2d t = (start - startFoot).normalized(), v = (end - endFoot).normalized();
        // Cross product of the two directions. Zero means parallel dimension lines, whose
        // perpendiculars have no single meeting point, so the path stays empty.
        const double e = t.x() * v.y() - t.y() * v.x();
        if (e != 0.0) {
            // Picks f on the perpendicular through startFoot so that f - endFoot is at right
            // angles to v. With start (0,0), startFoot (0,10), end (20,0) and endFoot (30,0), t is
            // (0,-1), v is (-1,0), e is -1 and k is -30, which puts the corner f at (30,10).
            const double k = (startFoot - endFoot).dot(v) / e;
            const Point2d f = startFoot + k * Point2d(t.y(), -t.x());
            record.xAssetPath = {flat(startFoot), flat(f), flat(endFoot)};
        }
        // Stations on different alignments have no common order, so they are not swapped here.
        record.xDimensionStationAtStart = dimension(s1, extensionOfDimensionLine(*l1));
        record.xDimensionStationAtEnd = dimension(s2, extensionOfDimensionLine(*l2));
    }
    // Curved elements keep the stations and the path; the distances recorded above are cleared.
    if (curve.getHCurveType() != RuxoAlignmentCDG::kHCurveLine) {
        record.xDimensionAtStart = ValueAnnoData();
        record.xDimensionAtEnd = ValueAnnoData();
    }
}

// Takes the longer segment as the reference and asks on which side of it the ends of the other
// lie. `out` may be written even when the answer is false, so it has a meaning only on true.
bool intersectSegments(const kiv::Vec<2, double>& a0, const kiv::Vec<2, double>& a1, const kiv::Vec<2, double>& b0,
                       const kiv::Vec<2, double>& b1, kiv::Vec<2, double>& out, double tol) {
    using V = kiv::Vec<2, double>;
    const V da = a1 - a0, db = b1 - b0;
    const double la = da.lengthSquared(), lb = db.lengthSquared();
    // Two segments this short count as points and meet only when their first ends coincide within
    // the tolerance.
    if (std::max(la, lb) <= tol) {
        out = a0;
        return (b0 - a0).lengthSquared() <= tol * tol;
    }
    const bool refIsA = la > lb;
    const V r0 = refIsA ? a0 : b0;
    const V r = refIsA ? da : db;
    const double lr = refIsA ? la : lb;
    const V c0 = refIsA ? b0 : a0;
    const V c1 = refIsA ? b1 : a1;
    const V n(-r.y(), r.x());
    // Signed distances from the reference line, scaled by the reference's length because n is not
    // normalized. The scale cancels in the ratio s0 / (s0 - s1) below.
    double s0 = n.dot(c0 - r0), s1 = n.dot(c1 - r0);
    if (s0 * s0 <= tol * tol) s0 = 0.0;
    if (s1 * s1 <= tol * tol) s1 = 0.0;
    // Both ends lie strictly on one side, so the other segment cannot reach the reference line.
    if (s0 * s1 > 0) return false;
    if (s0 == 0.0 && s1 == 0.0) {
        // Collinear: the overlap of the two runs along the reference, taken at its point nearest c0.
        const double p0 = (c0 - r0).dot(r), p1 = (c1 - r0).dot(r);
        const double from = std::max(0.0, std::min(p0, p1)), to = std::min(lr, std::max(p0, p1));
        out = c0;
        if (!(from <= to)) return false;
        // Positions here are distances times the reference's length, from 0 to lr. For a reference
        // (0,0) to (10,0) and c0 (15,0), c1 (5,0), p0 is 150 and the overlap 50 to 100, so p is
        // 100 and `out` becomes (10,0). A c0 inside the overlap is returned unchanged.
        const double p = std::clamp(p0, from, to);
        if (p != p0) out = r0 + r * (p / lr);
        return true;
    }
    // The signed distances set the share of the way from c0 to c1: s0 = 3 and s1 = -1 give 3/4. A
    // c0 on the line is taken exactly.
    out = s0 == 0.0 ? c0 : c0 + (s0 / (s0 - s1)) * (c1 - c0);
    // The crossing lies on the reference's line by now; this checks that it is within the segment,
    // where touching either end counts as meeting.
    const double p = (out - r0).dot(r);
    return p >= 0.0 && p <= lr;
}

} // namespace kiv::DesignGeometry
