/*
 * Keeps an alignment in memory while it is edited and moves it between the caller, the
 * design-geometry definition and the stored feature. One of the two initializeDesignGeometry
 * overloads has to run first, since they create the geometry and definition objects that the later
 * calls test for. Loading goes from the feature to its associated definition and on to the
 * horizontal alignment; writeToDgDef goes the other way. commitAsset chooses between insert and
 * update by whether m_id is valid, and passes the work to virtual hooks that answer through m_id
 * and the map of areas.
 */
#include "Alignment/DesignGeometryFeaturizerBase.h"

#include "Quv_Data/Database.h"
#include "Quv_Data/DatabaseTable.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Data/ObjectInfo.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_VerticalUtils/VerticalUtils.h"

#include <algorithm>
#include <limits>

namespace kiv {

namespace {

constexpr double kTessellationParameter = 25.0;

} // namespace

DesignGeometryFeaturizerBase::DesignGeometryFeaturizerBase(Database* db) : m_db(db) {}

DesignGeometryFeaturizerBase::~DesignGeometryFeaturizerBase() { assetCommitted.disconnect_all(true); }

bool DesignGeometryFeaturizerBase::initializeDesignGeometry(const Vec<3, double>& referencePoint,
                                                            const short& classId, const Dom* description) {
    if (!m_db) return false;
    refPoint = referencePoint;
    geometry = std::make_shared<RuxoAlignmentCDG::Alignment3d>();
    designGeometryDef = std::make_shared<DesignGeometryDef>();
    designGeometryDef->setReferencePoint(referencePoint, m_db);
    // Names the class for a later insert; commitAsset tells a new feature from a stored one by
    // m_id.isValid().
    m_id.setClassID(classId);
    // Keeps the pointer, not a copy, so the Dom must stay alive for as long as a subclass may read
    // it.
    initAttributes = description;
    return true;
}

// Fresh objects go in before the read because readFromDgDef fills the definition in place and
// replaces the geometry only when it finds a horizontal alignment. If the read fails, m_id and
// these new objects stay set.
bool DesignGeometryFeaturizerBase::initializeDesignGeometry(const ClassFeatureID& id) {
    if (!m_db) return false;
    m_id = id;
    geometry = std::make_shared<RuxoAlignmentCDG::Alignment3d>();
    designGeometryDef = std::make_shared<DesignGeometryDef>();
    return readFromDgDef();
}

ClassFeatureID DesignGeometryFeaturizerBase::commitAsset(RegenAreas& regenAreas,
                                                         DesignGeometry::eSourceOfChangeKey source,
                                                         const BBox<2, double>& area) {
    if (!m_db || !geometry) return m_id;
    // Cleared so that the map describes this commit alone; the early return above leaves the
    // caller's map as it was.
    regenAreas.clear();
    // An override of commitNew has to store the new feature's id in m_id, because that member is
    // what gets emitted and returned. The id is no sign of success: a failed update returns the
    // same m_id.
    const bool committed = m_id.isValid() ? commitUpdate(regenAreas, area, source) : commitNew(regenAreas, area);
    if (committed && m_id.isValid()) assetCommitted.emit(m_id);
    return m_id;
}

ClassFeatureID DesignGeometryFeaturizerBase::commitAsset(std::set<short>& classIds, BBox<2, double>& extent,
                                                         DesignGeometry::eSourceOfChangeKey source) {
    RegenAreas regenAreas;
    const BBox<2, double> empty;
    const ClassFeatureID result = commitAsset(regenAreas, source, empty);
    // A class counts as touched even when its list is empty. With two boxes under class 5 and none
    // under class 9, classIds gains 5 and 9 while extent grows by the two boxes.
    for (const auto& [classId, areas] : regenAreas) {
        classIds.insert(classId);
        for (const BBox<2, double>& box : areas) extent.extend(box);
    }
    return result;
}

std::shared_ptr<const RuxoAlignmentCDG::Alignment3d> DesignGeometryFeaturizerBase::designGeometry() const {
    return geometry;
}

// Hands out the member itself, so assigning through the reference replaces the alignment that
// writeToDgDef reads.
std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& DesignGeometryFeaturizerBase::designGeometry() { return geometry; }

Database* DesignGeometryFeaturizerBase::db() const { return m_db; }

ClassFeatureID DesignGeometryFeaturizerBase::id() { return m_id; }

const LocalCSTransforms* DesignGeometryFeaturizerBase::getLocalEditCS() const {
    return designGeometryDef ? designGeometryDef->getLocalEditCS() : nullptr;
}

Vec<3, double> DesignGeometryFeaturizerBase::getRefPoint() { return refPoint; }

bool DesignGeometryFeaturizerBase::updateObjectModel() { return false; }

bool DesignGeometryFeaturizerBase::revertObjectModel() { return false; }

std::vector<Vec<3, double>> DesignGeometryFeaturizerBase::tessellateGeomPointsForScaling() {
    std::vector<Vec<3, double>> points;
    if (!designGeometryDef) return points;
    std::vector<ConstraintElement> elements;
    designGeometryDef->getGeomBuffersForElements(elements);
    for (const ConstraintElement& element : elements) {
        // Elements without a buffer, and those that fail to tessellate or yield no points, are
        // skipped. The rest are appended in element order, with nothing in the result to mark
        // where one element ends.
        if (!element.geometryBuffer) continue;
        const GeometryBuffer& source = *element.geometryBuffer;
        GeometryBuffer tessellated(source.getDimension(), source.getIgnoreZ(), source.getGeometryType());
        if (!source.Tessellate(tessellated, kTessellationParameter) || tessellated.getPointCount() == 0) continue;
        points.insert(points.end(), tessellated.getPoints().begin(), tessellated.getPoints().end());
    }
    return points;
}

bool DesignGeometryFeaturizerBase::commitNew(RegenAreas&, const BBox<2, double>&) { return false; }

bool DesignGeometryFeaturizerBase::commitUpdate(RegenAreas&, const BBox<2, double>&,
                                                DesignGeometry::eSourceOfChangeKey) {
    return false;
}

bool DesignGeometryFeaturizerBase::readFromDgDef() {
    const ObjectInfo object(m_db, m_id);
    ObjectInfo definition;
    if (!VerticalUtils::IsAssociatedWithConstrainedDefinition(object, definition) || !designGeometryDef) return false;
    std::wstring definitionName;
    if (!designGeometryDef->initialize(m_db, definition.getClassFeatureID(), definitionName)) return false;
    RuxoAlignmentCDG::HAlignment horizontal;
    // A definition without a horizontal alignment still counts as a successful read and leaves
    // geometry as it was. Otherwise the pointer is replaced, so holders of the earlier shared_ptr
    // keep the old alignment.
    if (designGeometryDef->getHorizontalAlignment(horizontal))
        geometry = std::make_shared<RuxoAlignmentCDG::Alignment3d>(horizontal);
    return true;
}

bool DesignGeometryFeaturizerBase::writeToDgDef(std::shared_ptr<IDesignGeometryDef>& out) {
    if (!geometry || !designGeometryDef) return false;
    // Only the horizontal part of the alignment is passed on. The definition is shared through out
    // even when the reset fails, so callers must test the result and not the pointer.
    const bool reset = designGeometryDef->resetFromHorizontalAlignment(geometry->hAlignment);
    out = designGeometryDef;
    return reset;
}

void DesignGeometryFeaturizerBase::processRegenAreas(RegenAreas& regenAreas, const BBox<2, double>& area) {
    for (auto& entry : regenAreas) {
        if (entry.second.empty()) entry.second.push_back(area);
    }
}

ClassFeatureID DesignGeometryFeaturizerBase::GetDefaultAssetForConstrainedDefinition(const Database* db,
                                                                                     const ClassFeatureID& definitionId) {
    if (!db) return definitionId;
    ConstrainedDefinitionTable definitions(db);
    ConstrainedDefinitionRecord row;
    std::int64_t found = -1;
    short assetClass = -1;
    if (definitions.FindById(definitionId.getFeatureID(), row)) {
        assetClass = db->GetClassID(row.assetTypeName);
        if (assetClass != -1) {
            CityFeature assets(db, assetClass);
            FeatureRecord asset;
            const DatabaseFilter byGuid = DatabaseTable::CreateFilterByGuid(row.defaultAssetGuid, 0);
            // An empty filter is taken as no match and is not run.
            if (!byGuid.empty() && assets.QuerySequential(byGuid) && assets.ReadNext(asset)) found = asset.featureId;
            // Ends the GUID query before the same table object is queried again by parent.
            assets.EndQuery();
            if (found < 0) {
                const DatabaseFilter byParent = CityObject::CreateFilterByParentGuid(row.guid, 0);
                if (!byParent.empty() && assets.QuerySequential(byParent) && assets.ReadNext(asset))
                    found = asset.featureId;
                assets.EndQuery();
            }
        }
    }
    definitions.EndQuery();
    // found is set only after assetClass has been resolved, so the pair belongs together; 0 counts
    // as a real id and -1 as none.
    return found >= 0 ? ClassFeatureID(assetClass, found) : definitionId;
}

} // namespace kiv
