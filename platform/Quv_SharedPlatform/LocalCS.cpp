/*
 * Builds an east-north-up frame at a geocentric origin and moves points in and out of it.
 * initialize() must succeed first: until then both conversions return false and leave the point
 * alone.
 */
#include "Quv_SharedPlatform/LocalCS.h"

#include "Quv_SharedPlatform/GlobeMath.h"

namespace kiv {

bool LocalCS::initialize(const Vec<3, double>& geocentricOrigin) {
    // Cleared first, so a failed call also disables a frame set up earlier.
    m_initialized = false;
    Vec<3, double> ll = geocentricOrigin;
    if (!geocentricOrigin.isFinite() || geocentricOrigin.length() < 1.0 || !GlobeMath::Geocentric2LL(ll))
        return false;
    m_origin = geocentricOrigin;
    m_up = GlobeMath::NormalAt(ll[0], ll[1]);
    m_east = Vec<3, double>(-m_up[1], m_up[0], 0.0).normalized();
    // normalized() returns a zero vector unchanged, so the length is either 0 or about 1.
    if (!(m_east.length() > 0.5)) m_east = Vec<3, double>(0.0, 1.0, 0.0);  // at a pole
    m_north = cross(m_up, m_east);
    m_initialized = true;
    return true;
}

bool LocalCS::localToGeocentric(Vec<3, double>& point) const {
    if (!m_initialized || !point.isFinite()) return false;
    point = m_origin + m_east * point[0] + m_north * point[1] + m_up * point[2];
    return true;
}

bool LocalCS::geocentricToLocal(Vec<3, double>& point) const {
    if (!m_initialized || !point.isFinite()) return false;
    const Vec<3, double> d = point - m_origin;
    // The axes are orthonormal, so dot products undo localToGeocentric().
    point = Vec<3, double>(d.dot(m_east), d.dot(m_north), d.dot(m_up));
    return true;
}

} // namespace kiv
