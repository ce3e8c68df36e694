/*
 * Builds the records that describe one alignment element, or one markup, and writes them as Dom
 * objects. The base constructor first takes the element's points and length, then derives a clue
 * at each end from the neighbour there, and last measures both ends against the cross alignments.
 * Arc and spiral records add their own values after that and write them after the base members.
 * Points from the element's own plan geometry carry NaN as z. In the status form a record writes
 * just a short set of members.
 */
#include "FeaturePropertyProviders/ObsoleteElementInfo.h"

#include "Alignment/LocalToLocalTransformer.h"
#include "FeaturePropertyProviders/ContextualElementData.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Data/DesignGeometryDef.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv::DesignGeometry {

namespace {

using Point2 = kiv::Vec<2, double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kTolerance = 1e-4;

// NaN marks the height as unknown, which keeps it distinct from a real height of zero.
Point3 flat(const Point2& p) { return Point3(p.x(), p.y(), kNaN); }
Point2 xy(const Point3& p) { return Point2(p.x(), p.y()); }

// Shifts the atan2 result from the range -pi to pi into 0 to 2 pi, so (0, -1) gives 3 pi / 2
// instead of -pi / 2.
double directionAngle(const Point2& v) {
    double angle = std::atan2(v.y(), v.x());
    if (angle < 0) angle += kTwoPi;
    return angle;
}

Point2 tangentAt(const kiv::DesignGeomElement& element, double t) {
    Point2 tangent;
    if (!element.getTangent(t, tangent)) return Point2();
    return tangent;
}

// The clue at one end (t 0 the start, 1 the end) with the neighbour there.
void buildClue(ClueInfo& target, const kiv::DesignGeomElement& element, double t,
               const kiv::DesignGeomElement& neighbour, bool orientation) {
    // When the neighbour is the element itself there is nothing to compare, and the target keeps
    // its default clue.
    if (neighbour.isIdentifierEqual(element)) return;
    // The neighbour touches with its opposite end: at the element's end (t 1) its start tangent is
    // taken, at the element's start its end tangent.
    const double s0 = t == 1.0 ? 0.0 : 1.0;
    const Point2 n = tangentAt(neighbour, s0), tangent = tangentAt(element, t);
    const int ownType = element.getDesignGeomElemType();
    const int otherType = neighbour.getDesignGeomElemType();
    const double d = directionAngle(n) - directionAngle(tangent);
    eTypeOfClue clue = eTypeOfClue_None;
    // The squared difference is compared, so a tolerance of 1e-4 accepts directions up to 0.01
    // radians apart.
    if (d * d <= kTolerance) {
        clue = otherType == ownType && ownType == 1 ? eTypeOfClue_Collinear : eTypeOfClue_Tangent;
    } else if ((kHalfPi - std::abs(d)) * (kHalfPi - std::abs(d)) <= kTolerance ||
               (3 * kHalfPi - std::abs(d)) * (3 * kHalfPi - std::abs(d)) <= kTolerance) {
        // Both angles lie between 0 and 2 pi, so a right angle shows up as a difference of pi / 2
        // or 3 pi / 2. Directions 0 and 3 pi / 2 are an example of the second. Only a pair of type
        // 1 elements gets the perpendicular clue.
        clue = ownType == 1 && otherType == 1 ? eTypeOfClue_Perpendicular : eTypeOfClue_None;
    }
    const Point2 p = t == 1.0 ? element.endPoint() : element.startPoint();
    ClueInfo made;
    made.value = kiv::Dom(typeOfClueText(clue));
    if (clue == eTypeOfClue_Perpendicular) {
        const Point2 s = element.startPoint(), e = element.endPoint();
        const Point2 g = t == 1.0 ? neighbour.endPoint() : neighbour.startPoint();
        // Cross product that tells on which side of the line from start to end the neighbour's far
        // end lies; it is negative on the left. With start (0,0), end (1,0) and far end (1,1) it
        // is 1 * -1 - 0 * 0 = -1.
        const double m = (g.y() - e.y()) * (s.x() - e.x()) - (g.x() - e.x()) * (s.y() - e.y());
        double side = s0;
        if ((!orientation && m < 0) || (orientation && m > 0)) side = t;
        // Picks which two arms of the corner carry the symbol. In the example above, with t 1,
        // orientation false and tangents (1,0) and (0,1), side becomes 1 and the points are (0,0)
        // and (1,1). With orientation true side stays 0 and they are (1,-1) and (2,0).
        made.annoPts = side == 1.0 ? Points3{flat(p - tangent), flat(p + n)} : Points3{flat(p - n), flat(p + tangent)};
    } else {
        made.annoPts = {flat(p - tangent), flat(p + tangent)};
    }
    // Assigned in one step at the end, so the target receives a complete clue.
    target = std::move(made);
}

// The edited point carried into another definition's system (and back with `back`); unchanged
// when both are the same system.
bool carry(const kiv::LocalCSTransforms* from, const kiv::LocalCSTransforms* to, Point2& point) {
    // Equal pointers, including two nulls, mean one common system, so no transformer is built.
    if (from == to) return true;
    return kiv::OskAlignment::LocalToLocalTransformer(from, to).transform(point);
}

// Result of projecting one point onto one cross alignment. The definition is set last, together
// with the line, so a valid projection always has a line of two points: the point itself and its
// foot.
struct Projection {
    std::shared_ptr<kiv::IDesignGeometryDef> definition;
    double station = kNaN;
    double distance = kNaN;
    Points3 line;
    bool valid() const { return definition && !std::isnan(station) && !std::isnan(distance); }
};

Projection project(const Point2& point, const std::shared_ptr<kiv::IDesignGeometryDef>& other,
                   const kiv::LocalCSTransforms* localEditCS) {
    Projection result;
    Point2 mapped = point;
    const kiv::LocalCSTransforms* otherCS = other->getLocalEditCS();
    if (!carry(localEditCS, otherCS, mapped)) return result;
    double station = kNaN, offset = kNaN;
    // Station and offset are measured in the other alignment's system, so the point has to be
    // carried there first; the foot is carried back below because the line is drawn in the edited
    // system.
    if (!other->getStationOffset(mapped, station, offset, false, kTolerance)) return result;
    result.station = station;
    result.distance = offset;
    Point2 foot;
    // If the foot cannot be found, the result keeps its station and distance but has no definition
    // and no line, and so does not count as valid.
    if (!other->getPointAtStation(station, foot) || !carry(otherCS, localEditCS, foot)) return result;
    result.definition = other;
    result.line = {flat(point), flat(foot)};
    return result;
}

ClueInfo dimension(double value, const Points3& points) {
    ClueInfo made;
    made.value = kiv::Dom(value);
    made.annoPts = points;
    return made;
}

void buildCrossDimensions(ObsoleteElementInfo& record, const kiv::DesignGeomElement& element,
                          const kiv::LocalCSTransforms* localEditCS, const CrossDefinitions& crossDefinitions) {
    // The path test further down reads the first and last data point, so an element with fewer
    // than two points gets no cross dimensions.
    if (!crossDefinitions || crossDefinitions->empty() || record.dataPoints.size() <= 1) return;
    const Point2 start = element.startPoint(), end = element.endPoint();
    Projection atStart, atEnd;
    for (const auto& other : *crossDefinitions) {
        if (!other) continue;
        Projection fromStart = project(start, other, localEditCS);
        // Until a valid projection is found, each new result replaces the previous one. After that
        // only a valid one with a strictly lower distance does, so on a tie the earlier alignment
        // stays: distances 5, 3, 3 select the second.
        if (!atStart.valid() || (fromStart.valid() && fromStart.distance < atStart.distance)) atStart = std::move(fromStart);
        Projection fromEnd = project(end, other, localEditCS);
        if (!atEnd.valid() || (fromEnd.valid() && fromEnd.distance < atEnd.distance)) atEnd = std::move(fromEnd);
    }
    // A distance without a foot is stored with an empty line, and writeDom then leaves it out.
    if (!std::isnan(atStart.distance)) record.xDimensionAtStart = dimension(atStart.distance, atStart.line);
    if (!std::isnan(atEnd.distance)) record.xDimensionAtEnd = dimension(atEnd.distance, atEnd.line);
    if (atStart.valid() && atEnd.valid()) {
        double s1 = atStart.station, s2 = atEnd.station;
        const Points3* l1 = &atStart.line;
        const Points3* l2 = &atEnd.line;
        // Index 1 is the foot. Reading it is sound because both projections were tested as valid.
        const Point2 startFoot = xy(atStart.line[1]), endFoot = xy(atEnd.line[1]);
        if (atStart.definition == atEnd.definition) {
            const kiv::IDesignGeometryDef& other = *atStart.definition;
            const kiv::LocalCSTransforms* otherCS = other.getLocalEditCS();
            bool crossing = false;
            Point2 meet;
            if (intersectSegments(startFoot, endFoot, xy(record.dataPoints.front()), xy(record.dataPoints.back()), meet,
                                  1e-8)) {
                double station = kNaN, offset = kNaN;
                // The path along the other alignment is suppressed when the line between the feet
                // meets the element's chord within 0.1 of that alignment, since the squared offset
                // is compared with about 0.01. A meeting point that cannot be carried over or
                // measured counts as crossing too.
                crossing = !(carry(localEditCS, otherCS, meet) &&
                             other.getStationOffset(meet, station, offset, true, kTolerance)) ||
                           offset * offset <= 0.010000000000000002;
            }
            // The solved geometry is requested from the lower to the higher station. If the
            // element's start projects to station 250 and its end to 100, the pairs are exchanged,
            // and the start member then holds 100 with the line that belongs to the element's end.
            const bool swapped = s1 > s2;
            if (swapped) {
                std::swap(s1, s2);
                std::swap(l1, l2);
            }
            record.xDimensionStationAtStart = dimension(s1, extensionOfDimensionLine(*l1));
            record.xDimensionStationAtEnd = dimension(s2, extensionOfDimensionLine(*l2));
            kiv::GeometryBuffer solved;
            const kiv::ConstraintManager* manager = other.getConstraintManager();
            if (!crossing && manager && manager->get3DGeomBuffForSolvedGeom(s1, s2, solved, 32) &&
                solved.getContourCount() < 2) {
                for (const Point3& stored : solved.getPoints()) {
                    Point2 p = xy(stored);
                    // A point that cannot be carried back is dropped and the rest of the path is
                    // kept. The height is taken over unchanged because just x and y are
                    // transformed.
                    if (!carry(otherCS, localEditCS, p)) continue;
                    record.xAssetPath.push_back(Point3(p.x(), p.y(), stored.z()));
                }
                // Undoes the exchange for the path, so that it again runs from the foot of the
                // element's start to the foot of its end.
                if (swapped) std::reverse(record.xAssetPath.begin(), record.xAssetPath.end());
            }
        } else {
            // The feet lie on two different alignments, so no single geometry joins them. Instead
            // each alignment is replaced by the straight line through its foot at right angles to
            // the dimension line, and the path bends where the two lines meet.
            const Point2 t = (start - startFoot).normalized(), v = (end - endFoot).normalized();
            const double e = t.x() * v.y() - t.y() * v.x();
            // Zero means the two dimension lines are parallel, so there is no single meeting point
            // and the path stays empty.
            if (e != 0.0) {
                const double k = (startFoot - endFoot).dot(v) / e;
                // Example: feet (0,0) and (10,5) with t (0,1) and v (-1,0) give e = 1 and k = 10,
                // so f is (10,0), straight along x from the first foot and straight down from the
                // second.
                const Point2 f = startFoot + k * Point2(t.y(), -t.x());
                record.xAssetPath = {flat(startFoot), flat(f), flat(endFoot)};
            }
            // The stations belong to different alignments here and cannot be ordered against each
            // other, so they stay with their own ends.
            record.xDimensionStationAtStart = dimension(s1, extensionOfDimensionLine(*l1));
            record.xDimensionStationAtEnd = dimension(s2, extensionOfDimensionLine(*l2));
        }
    }
    // The distances are kept for lines alone. This comes last because the stations and the path,
    // which other element types retain, were derived from the same projections.
    if (element.getDesignGeomElemType() != kiv::DesignGeom::eDesignGeomElemLine) {
        record.xDimensionAtStart = ClueInfo();
        record.xDimensionAtMiddle = ClueInfo();
        record.xDimensionAtEnd = ClueInfo();
    }
}

void writeIfShown(kiv::Dom& dom, const char* name, const ClueInfo& clue) {
    if (!clue.annoPts.empty()) dom[name] = clue.toDom();
}

} // namespace

Points3 obsoleteElementPath(const kiv::DesignGeomElement& element) {
    Points3 points;
    const std::shared_ptr<kiv::GeometryBuffer> buffer = element.getGeometryBuffer(32);
    // Fewer than two points do not form a path, so the result is empty, and callers test its size
    // before using the first and last point.
    if (!buffer || buffer->getPointCount() < 2) return points;
    points.reserve(buffer->getPointCount());
    for (const Point3& p : buffer->getPoints()) points.emplace_back(p.x(), p.y(), kNaN);
    return points;
}

ObsoleteElementInfo::ObsoleteElementInfo(const kiv::DesignGeomElement& element,
                                         const kiv::LocalCSTransforms* localEditCS, bool areaFlag,
                                         const CrossDefinitions& crossDefinitions,
                                         const kiv::DesignGeomElement& previous, const kiv::DesignGeomElement& next)
    : elemId(GetElemIdDom(element.getGeomElementId())), midPt(flat(element.midPoint())), length(element.length()),
      dataPoints(obsoleteElementPath(element)), reversePtsForAnno(areaFlag),
      type(static_cast<int>(element.getDesignGeomElemType())) {
    // These calls rely on the initialised members: the cross dimensions read dataPoints from this
    // record. The previous element belongs to t 0 and the next one to t 1.
    buildClue(typeOfClueAtStart, element, 0.0, previous, areaFlag);
    buildClue(typeOfClueAtEnd, element, 1.0, next, areaFlag);
    buildCrossDimensions(*this, element, localEditCS, crossDefinitions);
}

kiv::Dom ObsoleteElementInfo::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    writeDom(dom);
    return dom;
}

void ObsoleteElementInfo::writeDom(kiv::Dom& dom) const {
    dom["_elemId"] = elemId;
    dom["_dataPoints"] = pointsToDom(dataPoints);
    // The status form writes the length for every type and stops here. The full form below writes
    // it just for lines.
    if (statusForm) {
        dom["_length"] = length;
        dom["_typeOfStatus"] = static_cast<int>(typeOfStatus);
        dom["_type"] = type;
        return;
    }
    dom["_bReversePtsForAnno"] = reversePtsForAnno;
    dom["_midPt"] = pointToDom(midPt);
    if (type == kiv::DesignGeom::eDesignGeomElemLine) dom["_length"] = length;
    dom["_type"] = type;
    dom["_typeOfClueAtStartDom"] = typeOfClueAtStart.toDom();
    dom["_typeOfClueAtEndDom"] = typeOfClueAtEnd.toDom();
    writeIfShown(dom, "_xDimensionAtStartDom", xDimensionAtStart);
    writeIfShown(dom, "_xDimensionAtEndDom", xDimensionAtEnd);
    writeIfShown(dom, "_xDimensionAtMiddleDom", xDimensionAtMiddle);
    writeIfShown(dom, "_xDimensionStationAtStartDom", xDimensionStationAtStart);
    writeIfShown(dom, "_xDimensionStationAtMiddleDom", xDimensionStationAtMiddle);
    writeIfShown(dom, "_xDimensionStationAtEndDom", xDimensionStationAtEnd);
    if (!xAssetPath.empty()) dom["_xAssetPath"] = pointsToDom(xAssetPath);
}

ObsoleteArcElementInfo::ObsoleteArcElementInfo(const kiv::DesignGeomElement& element,
                                               const kiv::LocalCSTransforms* localEditCS, bool areaFlag,
                                               const CrossDefinitions& crossDefinitions,
                                               const kiv::DesignGeomElement& previous,
                                               const kiv::DesignGeomElement& next)
    : ObsoleteElementInfo(element, localEditCS, areaFlag, crossDefinitions, previous, next) {
    arcLength = element.length();
    if (const auto* arc = dynamic_cast<const kiv::DesignGeomArc*>(&element)) {
        centerPt = flat(arc->centerPt());
        radius = arc->radius();
        // Length over radius is the angle in radians: an arc of length 50 and radius 100 gives
        // 0.5, or about 28.65 degrees. A zero radius leaves the angle at its default.
        if (radius != 0.0) secAngle = arcLength / radius * kDegreesPerRadian;
    }
    // The chord comes from the sampled points, so it is missing whenever the path is empty.
    if (dataPoints.size() > 1) chordLine = {dataPoints.front(), dataPoints.back()};
}

void ObsoleteArcElementInfo::writeDom(kiv::Dom& dom) const {
    ObsoleteElementInfo::writeDom(dom);
    // The base call has already written the short form and returned, so the same test is needed
    // again to keep the arc members out of it.
    if (statusForm) return;
    dom["_centerPt"] = pointToDom(centerPt);
    dom["_radius"] = radius;
    dom["_arcLength"] = arcLength;
    dom["_secAngle"] = secAngle;
    dom["_chordLine"] = pointsToDom(chordLine);
}

ObsoleteSpiralElementInfo::ObsoleteSpiralElementInfo(const kiv::DesignGeomElement& element,
                                                     const kiv::LocalCSTransforms* localEditCS, bool areaFlag,
                                                     const CrossDefinitions& crossDefinitions,
                                                     const kiv::DesignGeomElement& previous,
                                                     const kiv::DesignGeomElement& next)
    : ObsoleteElementInfo(element, localEditCS, areaFlag, crossDefinitions, previous, next) {
    // For an element of another class the cast yields null and aValue keeps its default.
    if (const auto* spiral = dynamic_cast<const kiv::DesignGeomSpiral*>(&element)) aValue = spiral->aValue();
}

void ObsoleteSpiralElementInfo::writeDom(kiv::Dom& dom) const {
    ObsoleteElementInfo::writeDom(dom);
    if (statusForm) return;
    dom["_aValue"] = aValue;
}

// The unnamed flag has no effect on the record; the status is stored exactly as the caller passes
// it.
ObsoleteMarkupInfo::ObsoleteMarkupInfo(const kiv::DesignGeomElement& element, bool, eTypeOfStatus status)
    : elemId(GetElemIdDom(element.getGeomElementId())), markupLength(element.length()),
      markupDataPoints(obsoleteElementPath(element)), type(static_cast<int>(element.getDesignGeomElemType())),
      typeOfStatus(status) {}

kiv::Dom ObsoleteMarkupInfo::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    dom["_elemId"] = elemId;
    dom["_markupDataPoints"] = pointsToDom(markupDataPoints);
    dom["_markuplength"] = markupLength;
    dom["_typeOfStatus"] = static_cast<int>(typeOfStatus);
    dom["_type"] = type;
    return dom;
}

} // namespace kiv::DesignGeometry
