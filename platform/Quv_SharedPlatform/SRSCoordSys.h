// kiv::SRSCoordSys and kiv::SRSTransform: spatial reference systems and conversions between
// them. Stand-in for the Quv_SharedPlatform module with three systems only: WGS 84
// longitude/latitude in degrees (LL84), a spherical Mercator on WGS 84 with an exact inverse,
// and a local engineering system without a WGS 84 link. No datum shifts, no EPSG catalogue. Each
// system reports the host's unit code of its linear unit and that unit's length in metres.
#pragma once

#include "Quv_Platform/ITransform.h"

#include <memory>
#include <string>

namespace kiv {

class SRSCoordSys {
public:
    enum class Kind { Geographic, Mercator, Unlinked };

    static std::shared_ptr<SRSCoordSys> LL84();
    static std::shared_ptr<SRSCoordSys> WebMercator();
    static std::shared_ptr<SRSCoordSys> LocalEngineering();

    Kind kind() const { return m_kind; }
    const std::string& name() const { return m_name; }
    bool hasWgs84Link() const { return m_kind != Kind::Unlinked; }
    // The host's unit code (0 mm, 1 cm, 2 dm, 3 m, 4 custom, 5 hm, 6 km, 7 ft, 8 mi, 9 in, 10 yd;
    // other codes are custom units too) and the unit's length in metres, as given.
    int unitCode() const { return m_unitCode; }
    double metersPerUnit() const { return m_metersPerUnit; }

    // (x, y, h) of this system to (longitude, latitude, h) in degrees and back; false for a
    // system without a WGS 84 link or a point outside the system's domain.
    bool toLL(Vec<3, double>& point) const;
    bool fromLL(Vec<3, double>& point) const;

    SRSCoordSys(Kind kind, std::string name) : m_kind(kind), m_name(std::move(name)) {}
    SRSCoordSys(Kind kind, std::string name, int unitCode, double metersPerUnit)
        : m_kind(kind), m_name(std::move(name)), m_unitCode(unitCode), m_metersPerUnit(metersPerUnit) {}

private:
    Kind m_kind;
    std::string m_name;
    int m_unitCode = 3;  // metre
    double m_metersPerUnit = 1.0;
};

class SRSTransform : public ITransform {
public:
    // Empty when either system is missing or has no WGS 84 link; status then says why.
    static std::shared_ptr<SRSTransform> Create(const std::shared_ptr<SRSCoordSys>& from,
                                                const std::shared_ptr<SRSCoordSys>& to,
                                                std::string* status = nullptr);

    bool transform(Vec<2, double>& point) const override;
    bool transform(Vec<3, double>& point) const override;

    SRSTransform(std::shared_ptr<SRSCoordSys> from, std::shared_ptr<SRSCoordSys> to)
        : m_from(std::move(from)), m_to(std::move(to)) {}

private:
    std::shared_ptr<SRSCoordSys> m_from;
    std::shared_ptr<SRSCoordSys> m_to;
};

} // namespace kiv
