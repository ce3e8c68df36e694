#include "Quv_Data/DesignGeometryDef.h"

#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "RuxoAlignment/HAlignment.h"

namespace kiv {

namespace {

// Segments per arc or spiral in an element's polyline.
constexpr int kSegmentsPerCurve = 16;

} // namespace

DesignGeometryDef::DesignGeometryDef() = default;
DesignGeometryDef::~DesignGeometryDef() = default;

bool DesignGeometryDef::initialize(const Database* db, const ClassFeatureID& definitionId, std::wstring& name) {
    if (!db) return false;
    const DesignGeometryRecord* record = db->GetDesignGeometry(definitionId);
    if (!record) return false;
    name = record->name;
    m_horizontal = record->horizontal;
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
    return true;
}

bool DesignGeometryDef::getGeomBuffersForElements(std::vector<ConstraintElement>& out) const {
    out.clear();
    if (!m_horizontal) return false;
    for (const RuxoAlignmentCDG::HCurve& curve : m_horizontal->curves()) {
        auto buffer = std::make_shared<GeometryBuffer>(3, false, GeometryBuffer::LineString);
        for (const RuxoAlignmentCDG::Point2d& point : curve.path(kSegmentsPerCurve))
            buffer->addPoint(Vec<3, double>(point.x(), point.y(), 0.0));
        out.push_back(ConstraintElement{curve.getGuid(), std::move(buffer)});
    }
    return true;
}

} // namespace kiv
