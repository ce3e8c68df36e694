/*
 * An in-memory store built on lookup tables: class names to ids, class ids to feature lists,
 * definitions to design geometry, and objects to their definition. Lookups never insert, and each
 * reports a missing key in its own way: -1, an empty list, a null pointer or false.
 */
#include "Quv_Data/Database.h"

namespace kiv {

short Database::GetClassID(const std::wstring& typeName) const {
    const auto found = m_classIds.find(typeName);
    return found == m_classIds.end() ? short(-1) : found->second;
}

void Database::RegisterClass(const std::wstring& typeName, short classId) { m_classIds[typeName] = classId; }

void Database::AddFeature(short classId, const FeatureRecord& record) { m_features[classId].push_back(record); }

const std::vector<FeatureRecord>& Database::GetFeatures(short classId) const {
    // One shared empty list, so that a reference can be returned for a class without features.
    static const std::vector<FeatureRecord> none;
    const auto found = m_features.find(classId);
    return found == m_features.end() ? none : found->second;
}

void Database::AddConstrainedDefinition(const ConstrainedDefinitionRecord& record) { m_definitions.push_back(record); }

void Database::SetDesignGeometry(const ClassFeatureID& definition, const DesignGeometryRecord& record) {
    // A second record for the same definition replaces the first.
    m_designGeometries[definition] = record;
}

const DesignGeometryRecord* Database::GetDesignGeometry(const ClassFeatureID& definition) const {
    const auto found = m_designGeometries.find(definition);
    return found == m_designGeometries.end() ? nullptr : &found->second;
}

void Database::AssociateWithConstrainedDefinition(const ClassFeatureID& object, const ClassFeatureID& definition) {
    // An object has one definition at a time; the latest association wins.
    m_associations[object] = definition;
}

bool Database::GetConstrainedDefinition(const ClassFeatureID& object, ClassFeatureID& definition) const {
    const auto found = m_associations.find(object);
    if (found == m_associations.end()) return false;
    definition = found->second;
    return true;
}

} // namespace kiv
