// kiv::Database: the host's model database. Stand-in for the Quv_Data module holding nothing
// but the database's spatial reference system (no tables, elements or transactions).
#pragma once

#include <memory>

namespace kiv {

class SRSCoordSys;

class Database {
public:
    Database() = default;
    explicit Database(std::shared_ptr<SRSCoordSys> coordSys) : m_coordSys(std::move(coordSys)) {}
    virtual ~Database() = default;

    // Empty when the database has no coordinate system.
    std::shared_ptr<SRSCoordSys> GetCoordinateSystem() const { return m_coordSys; }
    void SetCoordinateSystem(std::shared_ptr<SRSCoordSys> coordSys) { m_coordSys = std::move(coordSys); }

private:
    std::shared_ptr<SRSCoordSys> m_coordSys;
};

} // namespace kiv
