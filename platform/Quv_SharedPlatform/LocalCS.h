// kiv::LocalCS: a local east-north-up plane touching the WGS 84 ellipsoid at a geocentric
// origin. Stand-in for the Quv_SharedPlatform base class; no rotation or scale of its own.
#pragma once

#include "Quv_Platform/Vec.h"

namespace kiv {

class LocalCS {
public:
    LocalCS() = default;
    virtual ~LocalCS() = default;

    // False (and not initialised) for a non-finite origin or one at the Earth's centre.
    bool initialize(const Vec<3, double>& geocentricOrigin);
    bool isInitialized() const { return m_initialized; }
    const Vec<3, double>& getOrigin() const { return m_origin; }
    const Vec<3, double>& getEast() const { return m_east; }
    const Vec<3, double>& getNorth() const { return m_north; }
    const Vec<3, double>& getUp() const { return m_up; }

    // (east, north, up) metres to geocentric and back, in place.
    bool localToGeocentric(Vec<3, double>& point) const;
    bool geocentricToLocal(Vec<3, double>& point) const;

protected:
    LocalCS(const LocalCS&) = default;
    LocalCS& operator=(const LocalCS&) = default;

private:
    bool m_initialized = false;
    Vec<3, double> m_origin, m_east, m_north, m_up;
};

} // namespace kiv
