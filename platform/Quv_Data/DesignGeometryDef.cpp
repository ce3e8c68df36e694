/*
 * Keeps one horizontal alignment and presents it as numbered elements, polylines, stations and a
 * constraint manager. The alignment is held as a shared constant: an edit changes a copy, swaps it
 * in and calls changed() to drop what was derived from the old one. Lookups go from an id through
 * a lazily built table to a position in the curve list, from which makeElement builds a detached
 * element. The add methods compute a curve, several of them from the last one, and meet in
 * appendCurve. Transactions keep earlier alignment pointers, so undoing is a swap as well.
 */
#include "Quv_Data/DesignGeometryDef.h"

#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "RuxoAlignment/HAlignment.h"
#include "RuxoAlignment/HSolver.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kiv {

namespace {

// Segments per arc or spiral in an element's polyline.
constexpr int kSegmentsPerCurve = 16;

// Packs the curve number into the high 32 bits and the element number into the low ones, so
// different ids give different keys: element 2 of curve 3 becomes 3 * 2^32 + 2 = 12884901890. The
// cast has to come before the shift, which would otherwise be done in 32 bits.
std::uint64_t keyOf(const DesignGeom::DesignGeomElementID& id) {
    return (static_cast<std::uint64_t>(id.second) << 32) | id.first;
}

std::shared_ptr<GeometryBuffer> polylineOf(const std::vector<RuxoAlignmentCDG::Point2d>& points,
                                           GeometryBuffer::GeometryType type) {
    auto buffer = std::make_shared<GeometryBuffer>(3, false, type);
    for (const RuxoAlignmentCDG::Point2d& point : points) buffer->addPoint(Vec<3, double>(point.x(), point.y(), 0.0));
    return buffer;
}

} // namespace

DesignGeometryDef::DesignGeometryDef() = default;
DesignGeometryDef::~DesignGeometryDef() = default;

// Fails before touching `name` or the current alignment. A record without an alignment still
// succeeds and leaves the definition without one, which the queries then report as false, null or
// zero.
bool DesignGeometryDef::initialize(const Database* db, const ClassFeatureID& definitionId, std::wstring& name) {
    if (!db) return false;
    const DesignGeometryRecord* record = db->GetDesignGeometry(definitionId);
    if (!record) return false;
    name = record->name;
    m_horizontal = record->horizontal;
    changed();
    return true;
}

// The database is only tested for presence; the point is stored as given.
bool DesignGeometryDef::setReferencePoint(const Vec<3, double>& point, const Database* db) {
    if (!db || !point.isFinite()) return false;
    m_referencePoint = point;
    return true;
}

bool DesignGeometryDef::getHorizontalAlignment(RuxoAlignmentCDG::HAlignment& out) const {
    if (!m_horizontal) return false;
    out = *m_horizontal;
    return true;
}

bool DesignGeometryDef::resetFromHorizontalAlignment(const RuxoAlignmentCDG::HAlignment& alignment) {
    m_horizontal = std::make_shared<const RuxoAlignmentCDG::HAlignment>(alignment);
    changed();
    return true;
}

// Gives one entry per curve in list order, so a spiral-arc-spiral group yields three entries with
// their own GUIDs. The list is emptied even when the call fails.
bool DesignGeometryDef::getGeomBuffersForElements(std::vector<ConstraintElement>& out) const {
    out.clear();
    if (!m_horizontal) return false;
    for (const RuxoAlignmentCDG::HCurve& curve : m_horizontal->curves()) {
        out.push_back(ConstraintElement{curve.getGuid(), polylineOf(curve.path(kSegmentsPerCurve), GeometryBuffer::LineString)});
    }
    return true;
}

// Must follow each replacement of m_horizontal: the table holds positions in the old curve list,
// and the constraint manager was built from the old alignment. Clearing the tried flag lets
// getConstraintManager make a new attempt. A manager pointer obtained earlier must not be used
// after this.
void DesignGeometryDef::changed() {
    m_table.reset();
    m_constraintManager.reset();
    m_constraintManagerTried = false;
}

// Numbers the curves on first use and keeps the result until changed(). Curve numbers start at 1,
// element numbers at 0, and the curves of one spiral-arc-spiral PI share a curve number. Line,
// spiral, arc, spiral, line get (element, curve) ids (0,1), (0,2), (1,2), (2,2), (0,3), and
// firstOfCurve becomes 0, 1, 4. Without an alignment the table is empty, so each lookup fails.
const DesignGeometryDef::ElementTable& DesignGeometryDef::table() const {
    if (m_table) return *m_table;
    auto built = std::make_unique<ElementTable>();
    if (m_horizontal) {
        const std::vector<RuxoAlignmentCDG::HCurve>& curves = m_horizontal->curves();
        // The curves of every spiral-arc-spiral PI, by the PI's place in the list.
        std::unordered_map<std::string, std::size_t> groupOf;
        const std::vector<RuxoAlignmentCDG::HPI> pis = m_horizontal->getHPIs();
        for (std::size_t p = 0; p < pis.size(); ++p) {
            if (!pis[p].isValid() || pis[p].getType() != RuxoAlignmentCDG::HPI::SpiralArcSpiral) continue;
            // emplace keeps the first entry, so a curve listed by two PIs stays with the earlier
            // one.
            for (const RuxoAlignmentCDG::HCurve& curve : pis[p].getCurves()) groupOf.emplace(curve.getGuid(), p);
        }
        built->entries.reserve(curves.size());
        std::uint32_t curveId = 0, element = 0;
        std::size_t previousGroup = static_cast<std::size_t>(-1);
        for (std::size_t i = 0; i < curves.size(); ++i) {
            const auto found = groupOf.find(curves[i].getGuid());
            const std::size_t group = found == groupOf.end() ? static_cast<std::size_t>(-1) : found->second;
            // The test against -1 is needed because ungrouped curves all carry that value: without
            // it, two lone lines in a row would be joined as one curve. Comparing PI places also
            // keeps two groups apart when one directly follows the other.
            if (group != static_cast<std::size_t>(-1) && group == previousGroup) {
                ++element;
            } else {
                ++curveId;
                element = 0;
                built->firstOfCurve.push_back(i);
            }
            previousGroup = group;
            ElementEntry entry;
            entry.id = DesignGeom::DesignGeomElementID(element, curveId);
            entry.groupType = group == static_cast<std::size_t>(-1) ? DesignGeom::eCurveGroupNone
                                                                    : DesignGeom::eCurveGroupSpiralArcSpiral;
            built->byId.emplace(keyOf(entry.id), i);
            built->entries.push_back(entry);
        }
    }
    m_table = std::move(built);
    return *m_table;
}

// A position found here is an index into both the table entries and the curve list, and holds only
// until the alignment is replaced. A hit also implies that m_horizontal is set, which callers rely
// on when they dereference it.
bool DesignGeometryDef::find(const DesignGeom::DesignGeomElementID& id, std::size_t& position) const {
    const ElementTable& elements = table();
    const auto found = elements.byId.find(keyOf(id));
    if (found == elements.byId.end()) return false;
    position = found->second;
    return true;
}

// Gives the half-open range [first, last) of positions of one curve number. With firstOfCurve 0,
// 1, 4 and five entries, curve 2 gives 1 to 4; curve 3 is the last and takes its end from the
// entry count, giving 4 to 5. Number 0 is refused first, since it would index before the start.
bool DesignGeometryDef::curveRange(std::uint32_t curveId, std::size_t& first, std::size_t& last) const {
    const ElementTable& elements = table();
    if (curveId == 0 || curveId > elements.firstOfCurve.size()) return false;
    first = elements.firstOfCurve[curveId - 1];
    last = curveId < elements.firstOfCurve.size() ? elements.firstOfCurve[curveId] : elements.entries.size();
    return true;
}

// Needs an alignment and a position inside its curve list; neither is checked. The shape is a copy
// of the curve, so the element stays usable after the alignment is replaced.
std::unique_ptr<DesignGeomElement> DesignGeometryDef::makeElement(std::size_t position) const {
    std::unique_ptr<DesignGeomElement> element = makePlainElement(position);
    element->setShape(std::make_shared<const RuxoAlignmentCDG::HCurve>(m_horizontal->curves()[position]));
    return element;
}

// Chooses the class by curve type, so that arcs carry their centre and sense and spirals their end
// radii. An unrecognised type still gives an element, of type none, and the result is therefore
// not null, as makeElement expects.
std::unique_ptr<DesignGeomElement> DesignGeometryDef::makePlainElement(std::size_t position) const {
    const RuxoAlignmentCDG::HCurve& curve = m_horizontal->curves()[position];
    const DesignGeom::DesignGeomElementID id = table().entries[position].id;
    const Vec<2, double> start = curve.getStartPoint(), mid = curve.getMidPoint(), end = curve.getEndPoint();
    const double length = curve.getLength();
    switch (curve.getHCurveType()) {
    case RuxoAlignmentCDG::kHCurveArc: {
        const RuxoAlignmentCDG::RuxoArc& arc = curve.getArc();
        return std::make_unique<DesignGeomArc>(id, start, mid, end, length, arc.getCenterPt(), arc.getRadius(),
                                               arc.getAngle(), arc.isClockwise());
    }
    case RuxoAlignmentCDG::kHCurveSpiral: {
        const RuxoAlignmentCDG::RuxoSpiral& spiral = curve.getSpiral();
        return std::make_unique<DesignGeomSpiral>(id, start, mid, end, length, spiral.getRadiusStart(),
                                                  spiral.getRadiusEnd());
    }
    case RuxoAlignmentCDG::kHCurveLine:
        return std::make_unique<DesignGeomElement>(id, DesignGeom::eDesignGeomElemLine, start, mid, end, length);
    default:
        return std::make_unique<DesignGeomElement>(id, DesignGeom::eDesignGeomElemNone, start, mid, end, length);
    }
}

bool DesignGeometryDef::getGeomElementType(const DesignGeom::DesignGeomElementID& id,
                                           DesignGeom::DesignGeomElemType& type,
                                           DesignGeom::CurveGroupType& groupType) const {
    std::size_t position = 0;
    if (!find(id, position)) return false;
    // The cast works only while the curve type numbers agree with DesignGeomElemType;
    // makePlainElement maps the same types by name and would not reveal a difference.
    type = static_cast<DesignGeom::DesignGeomElemType>(m_horizontal->curves()[position].getHCurveType());
    groupType = table().entries[position].groupType;
    return true;
}

// The id of any member brings back the whole group in travel order. A curve outside a group gives
// false and an empty list, not a list of one.
bool DesignGeometryDef::getCurveGroupGeomElements(const DesignGeom::DesignGeomElementID& id,
                                                  std::vector<std::unique_ptr<DesignGeomElement>>& elements) const {
    elements.clear();
    std::size_t position = 0, first = 0, last = 0;
    if (!find(id, position) || table().entries[position].groupType == DesignGeom::eCurveGroupNone) return false;
    if (!curveRange(id.getCurveID_OBSOLETE(), first, last)) return false;
    for (std::size_t i = first; i < last; ++i) elements.push_back(makeElement(i));
    return true;
}

// Takes a curve number, not a position, and returns one polyline per member of that curve. An
// unknown number gives an empty list; a sample count of 0 or less is raised to 1 segment.
std::vector<ConstraintManager::ConstraintElem> DesignGeometryDef::getGeomBuffersForElement(std::uint32_t curveId,
                                                                                          int sampleCount) const {
    std::vector<ConstraintManager::ConstraintElem> out;
    std::size_t first = 0, last = 0;
    if (!curveRange(curveId, first, last)) return out;
    const int segments = std::clamp(sampleCount, 1, RuxoAlignmentCDG::kMaxSegmentsPerCurve);
    for (std::size_t i = first; i < last; ++i) {
        const RuxoAlignmentCDG::HCurve& curve = m_horizontal->curves()[i];
        out.push_back(ConstraintElement{curve.getGuid(), polylineOf(curve.path(segments), GeometryBuffer::LineString)});
    }
    return out;
}

bool DesignGeometryDef::getDesignGeomElements(std::vector<std::unique_ptr<DesignGeomElement>>& elements) const {
    elements.clear();
    if (!m_horizontal) return false;
    const std::size_t count = m_horizontal->curves().size();
    elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) elements.push_back(makeElement(i));
    return true;
}

std::unique_ptr<DesignGeomElement> DesignGeometryDef::getGeomElement(const DesignGeom::DesignGeomElementID& id) const {
    std::size_t position = 0;
    if (!find(id, position)) return nullptr;
    return makeElement(position);
}

double DesignGeometryDef::getArea2D() const { return m_horizontal ? std::abs(m_horizontal->getArea2D()) : 0.0; }

double DesignGeometryDef::getLength() const { return m_horizontal ? m_horizontal->getLength() : 0.0; }

std::shared_ptr<GeometryBuffer> DesignGeometryDef::geometry() const {
    if (!m_horizontal) return nullptr;
    // A closed alignment is given as a polygon, an open one as a line string; the points are
    // gathered the same way in both cases.
    const GeometryBuffer::GeometryType type =
        m_horizontal->isClosedGeometry() ? GeometryBuffer::Polygon : GeometryBuffer::LineString;
    return polylineOf(m_horizontal->getPath(kSegmentsPerCurve, {}), type);
}

const ConstraintManager* DesignGeometryDef::getConstraintManager() const {
    if (!m_horizontal) return nullptr;
    if (!m_constraintManagerTried) {
        // Set before the attempt, so that a failed construction is remembered and null is returned
        // without trying again on each call, until changed() clears the flag.
        m_constraintManagerTried = true;
        bool ok = false;
        const Vec<3, double> origin = m_referencePoint ? *m_referencePoint : Vec<3, double>();
        auto manager = std::make_unique<ConstraintManager>(std::wstring(), std::wstring(), origin, *m_horizontal,
                                                           RuxoAlignmentCDG::ContinuityConstraint::KeepConnected, ok);
        if (ok) m_constraintManager = std::move(manager);
    }
    return m_constraintManager.get();
}

bool DesignGeometryDef::getPointAtStation(double station, Vec<2, double>& point) const {
    if (!m_horizontal) return false;
    RuxoAlignmentCDG::Point2d found;
    if (m_horizontal->getPointAtDistance(station, found) != RuxoAlignmentCDG::kSuccess) return false;
    point = found;
    return true;
}

bool DesignGeometryDef::getGeomElementAtEnd(std::unique_ptr<DesignGeomElement>& element) const {
    element.reset();
    if (!m_horizontal || m_horizontal->curves().empty()) return false;
    element = makeElement(m_horizontal->curves().size() - 1);
    return true;
}

bool DesignGeometryDef::isClosedGeometry() const { return m_horizontal && m_horizontal->isClosedGeometry(); }

// The results are gathered in locals, so `station` and `offset` keep their values on failure. The
// last parameter is not used.
bool DesignGeometryDef::getStationOffset(const Vec<2, double>& point, double& station, double& offset,
                                         bool onAlignment, double) const {
    if (!m_horizontal || !point.isFinite()) return false;
    double s = 0.0, o = 0.0;
    if (m_horizontal->getDistanceAtPoint(point, s, o, onAlignment) != RuxoAlignmentCDG::kSuccess) return false;
    station = s;
    offset = o;
    return true;
}

// Saves only the pointer to the current alignment, which may be null; the name and the reference
// point are not part of a transaction. Calls can be nested, and the argument is ignored.
bool DesignGeometryDef::startTransaction(int) {
    m_transactions.push_back(m_horizontal);
    return true;
}

// Puts in a given alignment, null included, without touching the saved transaction states.
void DesignGeometryDef::restoreHorizontalState(std::shared_ptr<const RuxoAlignmentCDG::HAlignment> state) {
    m_horizontal = std::move(state);
    changed();
}

// Forgets the innermost saved state and keeps the current alignment. An enclosing transaction can
// still undo the work: after start, add line, start, add arc, commit, an abort takes away both
// line and arc.
bool DesignGeometryDef::commitTransaction() {
    if (m_transactions.empty()) return false;
    m_transactions.pop_back();
    return true;
}

bool DesignGeometryDef::abortTransaction() {
    if (m_transactions.empty()) return false;
    // The alignments are never changed in place, so the one kept is the state at the start.
    m_horizontal = std::move(m_transactions.back());
    m_transactions.pop_back();
    changed();
    return true;
}

// Gives the curve only if the id names the valid last one, as new curves can only be joined at the
// end. The pointer leads into the current alignment and dies when that is replaced and no longer
// shared, so callers must finish with it before the swap in appendCurve.
const RuxoAlignmentCDG::HCurve* DesignGeometryDef::lastCurveIf(const DesignGeom::DesignGeomElementID& previous) const {
    std::size_t position = 0;
    if (!find(previous, position) || position + 1 != m_horizontal->curves().size()) return nullptr;
    const RuxoAlignmentCDG::HCurve& curve = m_horizontal->curves()[position];
    return curve.isValid() ? &curve : nullptr;
}

// The common end of the add methods. `replaced`, when given, is the previous curve as trimmed to
// meet the new one. All work is done on a copy, so any failure leaves the alignment, the cached
// data and `element` as they were. Without an alignment it begins with an empty one.
bool DesignGeometryDef::appendCurve(const RuxoAlignmentCDG::HCurve& curve, const RuxoAlignmentCDG::HCurve* replaced,
                                    std::unique_ptr<DesignGeomElement>& element) {
    using namespace RuxoAlignmentCDG;
    if (!curve.isValid() || !(curve.getLength() > kJoinTolerance)) return false;
    if (curve.getHCurveType() == kHCurveArc && !(curve.getArc().getRadius() > 0)) return false;
    HAlignment next = m_horizontal ? *m_horizontal : HAlignment();
    // The trimmed curve must go in before the new one is added, so that addCurve sees the end that
    // the new curve was computed from.
    if (replaced && (!replaced->isValid() || next.replaceCurve(*replaced) != kSuccess)) return false;
    // Success alone is not enough: the GUID test makes sure that the new curve is the last in the
    // list, because the element returned below is taken from the last position.
    if (next.addCurve(curve) != kSuccess || next.curves().back().getGuid() != curve.getGuid()) return false;
    m_horizontal = std::make_shared<const HAlignment>(std::move(next));
    changed();
    // Built after changed(), so its id comes from the new numbering. Ids are assigned afresh from
    // the whole list, and an id kept from before the edit need not name the same curve.
    element = makeElement(m_horizontal->curves().size() - 1);
    return true;
}

namespace {

// Drops z; alignment geometry is worked out in plan only.
RuxoAlignmentCDG::Point2d plan(const Vec<3, double>& point) { return RuxoAlignmentCDG::Point2d(point.x(), point.y()); }

bool endTangent(const RuxoAlignmentCDG::HCurve& curve, RuxoAlignmentCDG::Point2d& end,
                RuxoAlignmentCDG::Point2d& tangent) {
    return curve.getEndPoint(end) && curve.getTangent(1.0, tangent) && end.isFinite() && tangent.isFinite();
}

} // namespace

bool DesignGeometryDef::addLineByTwoPoints(const Vec<3, double>& start, const Vec<3, double>& end,
                                           std::unique_ptr<DesignGeomElement>& element) {
    const RuxoAlignmentCDG::Point2d from = plan(start), to = plan(end);
    if (!from.isFinite() || !to.isFinite()) return false;
    return appendCurve(RuxoAlignmentCDG::HLine(from, to), nullptr, element);
}

// After an arc, the solver sets the line and may also alter its copy of the arc, which is then
// passed on as the replacement. After another kind of curve the previous one stays as it is, and
// the line runs along its end tangent.
bool DesignGeometryDef::addLineFromCurveAndPassThruPoint(const DesignGeomElement& previous, const Vec<3, double>& point,
                                                         std::unique_ptr<DesignGeomElement>& element) {
    using namespace RuxoAlignmentCDG;
    const HCurve* last = lastCurveIf(previous.getGeomElementId());
    const Point2d through = plan(point);
    if (!last || !through.isFinite()) return false;
    if (last->getHCurveType() == kHCurveArc) {
        HArc arc = last->getHArc();
        HLine line;
        if (HSolver::solveLine_PostArcByPt(arc, through, line) != kSuccess) return false;
        const HCurve trimmed = arc;
        return appendCurve(line, &trimmed, element);
    }
    Point2d end, tangent;
    if (!endTangent(*last, end, tangent)) return false;
    // The foot of the point on the end tangent, ahead of the end.
    const double along = (through - end).dot(tangent);
    if (!(along > 0)) return false;
    // The line stops at the foot, not at the point itself: from end (0, 0) with tangent (1, 0),
    // the point (30, 40) gives along = 30 and a line to (30, 0). This holds for a tangent of unit
    // length. A point beside or behind the end gives along <= 0 and is refused above.
    return appendCurve(HLine(end, end + tangent * along), nullptr, element);
}

// Only finiteness is tested here; whether the three points made a usable arc is decided by the
// validity, length and radius tests in appendCurve.
bool DesignGeometryDef::addCurveByThreePoints(const Vec<3, double>& first, const Vec<3, double>& second,
                                              const Vec<3, double>& third, std::unique_ptr<DesignGeomElement>& element) {
    const RuxoAlignmentCDG::Point2d a = plan(first), b = plan(second), c = plan(third);
    if (!a.isFinite() || !b.isFinite() || !c.isFinite()) return false;
    return appendCurve(RuxoAlignmentCDG::HSolver::makeArc(a, b, c), nullptr, element);
}

// The arc starts at the previous curve's end in the direction of its tangent, so the previous
// curve needs no trimming and no replacement is passed. Radius 100 and length 50 sweep 50 / 100 =
// 0.5 radians.
bool DesignGeometryDef::addCurveByPrevIdRadiusAndLength(const DesignGeom::DesignGeomElementID& previous, double radius,
                                                        double length, bool clockwise,
                                                        std::unique_ptr<DesignGeomElement>& element) {
    using namespace RuxoAlignmentCDG;
    const HCurve* last = lastCurveIf(previous);
    Point2d end, tangent;
    if (!last || !endTangent(*last, end, tangent)) return false;
    if (!(radius > 0) || !std::isfinite(radius) || !(length > 0) || !std::isfinite(length)) return false;
    return appendCurve(HArc(end, tangent, radius, length, clockwise), nullptr, element);
}

bool DesignGeometryDef::addCurveByPrevIdEndPointAndRadius(const DesignGeom::DesignGeomElementID& previous,
                                                          const Vec<3, double>& endPoint, double radius, bool flag,
                                                          std::unique_ptr<DesignGeomElement>& element) {
    using namespace RuxoAlignmentCDG;
    const HCurve* last = lastCurveIf(previous);
    const Point2d to = plan(endPoint);
    if (!last || !to.isFinite() || !(radius > 0) || !std::isfinite(radius)) return false;
    // A copy, since the curves in the alignment are constant and may be shared with saved
    // transaction states. The solver is given the line or arc of this copy, and the copy then
    // takes the old curve's place in appendCurve.
    HCurve trimmed = *last;
    HArc arc;
    StatusCode status = kCannotSolve;
    switch (last->getHCurveType()) {
    case kHCurveLine: status = HSolver::solveArc_PostLineByRadiusAndPt(trimmed.getLine(), radius, to, flag, arc); break;
    case kHCurveArc: status = HSolver::solveArc_PostArcByRadiusAndPt(trimmed.getArc(), radius, to, flag, arc); break;
    // Only a line or an arc can be followed this way; a spiral is refused.
    default: return false;
    }
    if (status != kSuccess) return false;
    return appendCurve(arc, &trimmed, element);
}

// The end point and the start tangent together fix the arc, so there is no radius to give; a
// result without a positive radius is turned down by appendCurve.
bool DesignGeometryDef::addCurveByPrevIdAndEndPoint(const DesignGeom::DesignGeomElementID& previous,
                                                    const Vec<3, double>& endPoint,
                                                    std::unique_ptr<DesignGeomElement>& element) {
    using namespace RuxoAlignmentCDG;
    const HCurve* last = lastCurveIf(previous);
    const Point2d to = plan(endPoint);
    Point2d end, tangent;
    if (!last || !to.isFinite() || !endTangent(*last, end, tangent)) return false;
    return appendCurve(HSolver::makeArc_ByPt1DirAndPt2(end, tangent, to), nullptr, element);
}

// Changes an arc anywhere in the list, not just the last, and keeps its end points, sense and
// GUID.
bool DesignGeometryDef::setRadius(const DesignGeom::DesignGeomElementID& id, double radius) {
    using namespace RuxoAlignmentCDG;
    std::size_t position = 0;
    if (!find(id, position) || !(radius > 0) || !std::isfinite(radius)) return false;
    const HCurve& curve = m_horizontal->curves()[position];
    if (!curve.isValid() || curve.getHCurveType() != kHCurveArc) return false;
    const RuxoArc& old = curve.getArc();
    // Two arcs of the same radius and sense join two points, one up to half a circle and one
    // beyond; the old angle against pi keeps the choice. A quarter arc of radius 100 has a chord
    // of about 141.4, so radius 200 gives a sweep of 2 * asin(70.7 / 200), about 0.72 radians.
    const HCurve changedArc = HArc(HSolver::makeArc_By2PtAndRadius(old.getStartPoint(), old.getEndPoint(), radius,
                                                                  old.isClockwise(), old.getAngle() > M_PI),
                                   curve.getGuid());
    if (!changedArc.isValid()) return false;
    HAlignment next = *m_horizontal;
    // The old GUID was given to the new arc so that it can stand in for the old one here.
    if (next.replaceCurve(changedArc) != kSuccess) return false;
    m_horizontal = std::make_shared<const HAlignment>(std::move(next));
    changed();
    return true;
}

} // namespace kiv
