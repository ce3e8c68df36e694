#include "Quv_Data/DesignGeometryDef.h"

#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "RuxoAlignment/HAlignment.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kiv {

namespace {

// Segments per arc or spiral in an element's polyline.
constexpr int kSegmentsPerCurve = 16;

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

bool DesignGeometryDef::initialize(const Database* db, const ClassFeatureID& definitionId, std::wstring& name) {
    if (!db) return false;
    const DesignGeometryRecord* record = db->GetDesignGeometry(definitionId);
    if (!record) return false;
    name = record->name;
    m_horizontal = record->horizontal;
    changed();
    return true;
}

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

bool DesignGeometryDef::getGeomBuffersForElements(std::vector<ConstraintElement>& out) const {
    out.clear();
    if (!m_horizontal) return false;
    for (const RuxoAlignmentCDG::HCurve& curve : m_horizontal->curves()) {
        out.push_back(ConstraintElement{curve.getGuid(), polylineOf(curve.path(kSegmentsPerCurve), GeometryBuffer::LineString)});
    }
    return true;
}

void DesignGeometryDef::changed() {
    m_table.reset();
    m_constraintManager.reset();
    m_constraintManagerTried = false;
}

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
            for (const RuxoAlignmentCDG::HCurve& curve : pis[p].getCurves()) groupOf.emplace(curve.getGuid(), p);
        }
        built->entries.reserve(curves.size());
        std::uint32_t curveId = 0, element = 0;
        std::size_t previousGroup = static_cast<std::size_t>(-1);
        for (std::size_t i = 0; i < curves.size(); ++i) {
            const auto found = groupOf.find(curves[i].getGuid());
            const std::size_t group = found == groupOf.end() ? static_cast<std::size_t>(-1) : found->second;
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

bool DesignGeometryDef::find(const DesignGeom::DesignGeomElementID& id, std::size_t& position) const {
    const ElementTable& elements = table();
    const auto found = elements.byId.find(keyOf(id));
    if (found == elements.byId.end()) return false;
    position = found->second;
    return true;
}

bool DesignGeometryDef::curveRange(std::uint32_t curveId, std::size_t& first, std::size_t& last) const {
    const ElementTable& elements = table();
    if (curveId == 0 || curveId > elements.firstOfCurve.size()) return false;
    first = elements.firstOfCurve[curveId - 1];
    last = curveId < elements.firstOfCurve.size() ? elements.firstOfCurve[curveId] : elements.entries.size();
    return true;
}

std::unique_ptr<DesignGeomElement> DesignGeometryDef::makeElement(std::size_t position) const {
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
    type = static_cast<DesignGeom::DesignGeomElemType>(m_horizontal->curves()[position].getHCurveType());
    groupType = table().entries[position].groupType;
    return true;
}

bool DesignGeometryDef::getCurveGroupGeomElements(const DesignGeom::DesignGeomElementID& id,
                                                  std::vector<std::unique_ptr<DesignGeomElement>>& elements) const {
    elements.clear();
    std::size_t position = 0, first = 0, last = 0;
    if (!find(id, position) || table().entries[position].groupType == DesignGeom::eCurveGroupNone) return false;
    if (!curveRange(id.getCurveID_OBSOLETE(), first, last)) return false;
    for (std::size_t i = first; i < last; ++i) elements.push_back(makeElement(i));
    return true;
}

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
    const GeometryBuffer::GeometryType type =
        m_horizontal->isClosedGeometry() ? GeometryBuffer::Polygon : GeometryBuffer::LineString;
    return polylineOf(m_horizontal->getPath(kSegmentsPerCurve, {}), type);
}

const ConstraintManager* DesignGeometryDef::getConstraintManager() const {
    if (!m_horizontal) return nullptr;
    if (!m_constraintManagerTried) {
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

} // namespace kiv
