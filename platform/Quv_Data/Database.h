// kiv::Database: the host's model database. Stand-in for the Quv_Data module holding, in memory,
// the database's spatial reference system, its class names, the rows of its feature tables and
// of its constrained-definition table, the stored design geometries and which object belongs to
// which constrained definition. Tests fill it directly; no transactions, no persistence, no SQL.
#pragma once

#include "Quv_Data/ClassFeatureID.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RuxoAlignmentCDG {
class HAlignment;
}

namespace kiv {

class SRSCoordSys;

// One row of a feature table.
struct FeatureRecord {
    std::int64_t featureId = -1;
    std::wstring guid;
    std::wstring parentGuid;
};

// One row of the constrained-definition table.
struct ConstrainedDefinitionRecord {
    std::int64_t featureId = -1;
    std::wstring guid;
    std::wstring defaultAssetGuid;
    std::wstring assetTypeName;
};

// A stored design geometry: its name and horizontal alignment (none when it holds none).
struct DesignGeometryRecord {
    std::wstring name;
    std::shared_ptr<const RuxoAlignmentCDG::HAlignment> horizontal;
};

class Database {
public:
    Database() = default;
    explicit Database(std::shared_ptr<SRSCoordSys> coordSys) : m_coordSys(std::move(coordSys)) {}
    virtual ~Database() = default;

    // Empty when the database has no coordinate system.
    std::shared_ptr<SRSCoordSys> GetCoordinateSystem() const { return m_coordSys; }
    void SetCoordinateSystem(std::shared_ptr<SRSCoordSys> coordSys) { m_coordSys = std::move(coordSys); }

    // The class id of a feature type name (exact text); -1 for an unknown name.
    short GetClassID(const std::wstring& typeName) const;
    void RegisterClass(const std::wstring& typeName, short classId);

    // Rows in insertion order; none for a class without a table.
    void AddFeature(short classId, const FeatureRecord& record);
    const std::vector<FeatureRecord>& GetFeatures(short classId) const;

    void AddConstrainedDefinition(const ConstrainedDefinitionRecord& record);
    const std::vector<ConstrainedDefinitionRecord>& GetConstrainedDefinitions() const { return m_definitions; }

    void SetDesignGeometry(const ClassFeatureID& definition, const DesignGeometryRecord& record);
    // Null when nothing is stored under the id.
    const DesignGeometryRecord* GetDesignGeometry(const ClassFeatureID& definition) const;

    void AssociateWithConstrainedDefinition(const ClassFeatureID& object, const ClassFeatureID& definition);
    bool GetConstrainedDefinition(const ClassFeatureID& object, ClassFeatureID& definition) const;

private:
    std::shared_ptr<SRSCoordSys> m_coordSys;
    std::map<std::wstring, short> m_classIds;
    std::map<short, std::vector<FeatureRecord>> m_features;
    std::vector<ConstrainedDefinitionRecord> m_definitions;
    std::map<ClassFeatureID, DesignGeometryRecord> m_designGeometries;
    std::map<ClassFeatureID, ClassFeatureID> m_associations;
};

} // namespace kiv
