/*
 * Converts points between coordinate systems by way of WGS 84 longitude and latitude: the source
 * system's toLL() runs first, then the target's fromLL(). The height passes through unchanged. The
 * three systems are built on first use and shared by all callers, and a transform keeps its two
 * systems alive through shared pointers.
 */
#include "Quv_SharedPlatform/SRSCoordSys.h"

#include "Quv_SharedPlatform/GlobeMath.h"

#include <cmath>
#include <numbers>

namespace kiv {
namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kRadians = std::numbers::pi / 180.0;
// A degree of longitude on the WGS 84 equator: a degree has no fixed length, the host's custom-unit
// code goes with it.
constexpr double kMetresPerDegree = GlobeMath::kWgs84A * kRadians;

} // namespace

std::shared_ptr<SRSCoordSys> SRSCoordSys::LL84() {
    // One degree comes to 6378137 * pi / 180, about 111319.49 metres.
    static const auto system = std::make_shared<SRSCoordSys>(Kind::Geographic, "LL84", 11, kMetresPerDegree);
    return system;
}

std::shared_ptr<SRSCoordSys> SRSCoordSys::WebMercator() {
    static const auto system = std::make_shared<SRSCoordSys>(Kind::Mercator, "WGS84.PseudoMercator");
    return system;
}

std::shared_ptr<SRSCoordSys> SRSCoordSys::LocalEngineering() {
    static const auto system = std::make_shared<SRSCoordSys>(Kind::Unlinked, "LOCAL.Engineering");
    return system;
}

bool SRSCoordSys::toLL(Vec<3, double>& point) const {
    if (!point.isFinite()) return false;
    switch (m_kind) {
    case Kind::Geographic: return std::fabs(point[1]) <= 90.0;
    case Kind::Mercator:
        // Inverse of the formula in fromLL(): y = 0 gives 2 * atan(1) - pi / 2 = 0, the equator,
        // and x = pi * kWgs84A gives longitude 180.
        point = Vec<3, double>(point[0] / GlobeMath::kWgs84A * kDegrees,
                               (2.0 * std::atan(std::exp(point[1] / GlobeMath::kWgs84A)) - std::numbers::pi / 2) *
                                   kDegrees,
                               point[2]);
        return point.isFinite();
    case Kind::Unlinked: return false;
    }
    return false;
}

bool SRSCoordSys::fromLL(Vec<3, double>& point) const {
    // Only the latitude has a range; longitudes beyond 180 degrees are converted as they come.
    if (!point.isFinite() || std::fabs(point[1]) > 90.0) return false;
    switch (m_kind) {
    case Kind::Geographic: return true;
    case Kind::Mercator: {
        // The projection runs to infinity at the poles, but in floating point tan() of nearly pi /
        // 2 is merely huge, so isFinite() would let +90 degrees through.
        if (std::fabs(point[1]) >= 90.0) return false;
        const double lat = point[1] * kRadians;
        point = Vec<3, double>(GlobeMath::kWgs84A * point[0] * kRadians,
                               GlobeMath::kWgs84A * std::log(std::tan(std::numbers::pi / 4 + lat / 2)), point[2]);
        return point.isFinite();
    }
    case Kind::Unlinked: return false;
    }
    return false;
}

std::shared_ptr<SRSTransform> SRSTransform::Create(const std::shared_ptr<SRSCoordSys>& from,
                                                   const std::shared_ptr<SRSCoordSys>& to, std::string* status) {
    // transform() dereferences both systems without a test, so null ones are turned away here;
    // status is written only on failure.
    if (!from || !to) {
        if (status) *status = "no coordinate system";
        return nullptr;
    }
    if (!from->hasWgs84Link() || !to->hasWgs84Link()) {
        if (status) *status = "no link to WGS 84";
        return nullptr;
    }
    return std::make_shared<SRSTransform>(from, to);
}

bool SRSTransform::transform(Vec<3, double>& point) const {
    // Works on a copy because toLL() may already have rewritten it when fromLL() refuses; the
    // caller's point changes only on success.
    Vec<3, double> converted = point;
    if (!m_from->toLL(converted) || !m_to->fromLL(converted)) return false;
    point = converted;
    return true;
}

bool SRSTransform::transform(Vec<2, double>& point) const {
    // Goes through the 3-D overload at height 0 and drops the height afterwards.
    Vec<3, double> converted(point[0], point[1], 0.0);
    if (!transform(converted)) return false;
    point = Vec<2, double>(converted[0], converted[1]);
    return true;
}

} // namespace kiv
