/*
 * Picks feature rows by exact GUID text, one at a time, and constrained definitions by feature id.
 * A filter made by one of the two factories goes to QuerySequential, which sets a cursor that
 * ReadNext moves through the database's rows until EndQuery. The rows stay in the Database;
 * callers get copies.
 */
#include "Quv_Data/DatabaseTable.h"

namespace kiv {

namespace {

DatabaseFilter filterOn(DatabaseFilter::Column column, const std::wstring& value, int comparison) {
    if (value.empty() || comparison != 0) return DatabaseFilter();
    return DatabaseFilter(column, value);
}

} // namespace

bool DatabaseFilter::matches(const FeatureRecord& record) const {
    switch (m_column) {
    case Column::Guid: return record.guid == m_value;
    case Column::ParentGuid: return record.parentGuid == m_value;
    case Column::None: break;
    }
    return false;
}

DatabaseFilter DatabaseTable::CreateFilterByGuid(const std::wstring& guid, int comparison) {
    return filterOn(DatabaseFilter::Column::Guid, guid, comparison);
}

DatabaseFilter CityObject::CreateFilterByParentGuid(const std::wstring& parentGuid, int comparison) {
    return filterOn(DatabaseFilter::Column::ParentGuid, parentGuid, comparison);
}

bool CityFeature::QuerySequential(const DatabaseFilter& filter) {
    // Ending the old query first means that a refused start leaves nothing running, so ReadNext
    // cannot go on with the former filter.
    EndQuery();
    if (!m_db || filter.empty()) return false;
    m_filter = filter;
    m_running = true;
    return true;
}

bool CityFeature::ReadNext(FeatureRecord& record) {
    if (!m_running) return false;
    const std::vector<FeatureRecord>& rows = m_db->GetFeatures(m_classId);
    while (m_next < rows.size()) {
        // The cursor passes the row before the test, so the next call resumes after a match: with
        // a match at row 1, it starts at row 2.
        const FeatureRecord& row = rows[m_next++];
        if (m_filter.matches(row)) {
            record = row;
            return true;
        }
    }
    return false;
}

void CityFeature::EndQuery() {
    m_running = false;
    m_next = 0;
    m_filter = DatabaseFilter();
}

bool ConstrainedDefinitionTable::FindById(std::int64_t featureId, ConstrainedDefinitionRecord& record) {
    if (!m_db) return false;
    for (const ConstrainedDefinitionRecord& row : m_db->GetConstrainedDefinitions()) {
        if (row.featureId == featureId) {
            record = row;
            return true;
        }
    }
    return false;
}

} // namespace kiv
