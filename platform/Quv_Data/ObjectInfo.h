// kiv::ObjectInfo: what the host's utilities need to find one stored object: its database
// (not owned) and its id. Stand-in for the Quv_Data record; nothing is cached.
#pragma once

#include "Quv_Data/ClassFeatureID.h"

namespace kiv {

class Database;

class ObjectInfo {
public:
    ObjectInfo() = default;
    ObjectInfo(const Database* db, const ClassFeatureID& id) : m_db(db), m_id(id) {}

    const Database* getDatabase() const { return m_db; }
    const ClassFeatureID& getClassFeatureID() const { return m_id; }

private:
    const Database* m_db = nullptr;
    ClassFeatureID m_id;
};

} // namespace kiv
