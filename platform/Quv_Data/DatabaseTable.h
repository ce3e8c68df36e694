// The host's table access over kiv::Database: filters on a GUID column and sequential queries of
// feature tables (kiv::CityFeature) and the constrained-definition table. Stand-in for the
// Quv_Data classes: comparison 0 (equal text) is the only comparison; a filter built from an
// empty text or another comparison is empty and matches nothing.
#pragma once

#include "Quv_Data/Database.h"

#include <cstddef>
#include <string>

namespace kiv {

class DatabaseFilter {
public:
    enum class Column { None, Guid, ParentGuid };

    DatabaseFilter() = default;
    DatabaseFilter(Column column, std::wstring value) : m_column(column), m_value(std::move(value)) {}

    bool empty() const { return m_column == Column::None; }
    bool matches(const FeatureRecord& record) const;

private:
    Column m_column = Column::None;
    std::wstring m_value;
};

class DatabaseTable {
public:
    static DatabaseFilter CreateFilterByGuid(const std::wstring& guid, int comparison);
};

class CityObject {
public:
    static DatabaseFilter CreateFilterByParentGuid(const std::wstring& parentGuid, int comparison);
};

// The feature table of one class.
class CityFeature : public DatabaseTable {
public:
    CityFeature(const Database* db, short classId) : m_db(db), m_classId(classId) {}

    // Starts a query of the rows that pass the filter, in table order; false for an empty filter
    // or without a database.
    bool QuerySequential(const DatabaseFilter& filter);
    // The next row of the running query; false at its end or without one.
    bool ReadNext(FeatureRecord& record);
    void EndQuery();

private:
    const Database* m_db;
    short m_classId;
    DatabaseFilter m_filter;
    bool m_running = false;
    std::size_t m_next = 0;
};

class ConstrainedDefinitionTable : public DatabaseTable {
public:
    explicit ConstrainedDefinitionTable(const Database* db) : m_db(db) {}

    // The row with that feature id; false when there is none.
    bool FindById(std::int64_t featureId, ConstrainedDefinitionRecord& record);
    void EndQuery() {}

private:
    const Database* m_db;
};

} // namespace kiv
