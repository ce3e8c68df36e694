/*
 * Turns longitude, latitude and height into Earth-centred coordinates in closed form, and goes
 * back by iterating on the latitude. Both directions rest on n, the distance from the surface to
 * the polar axis along the normal; n depends on the latitude, so the inverse refines the two
 * together. Angles are degrees outside and radians inside.
 */
#include "Quv_SharedPlatform/GlobeMath.h"

#include <cmath>
#include <numbers>

namespace kiv::GlobeMath {
namespace {

constexpr double kE2 = kWgs84F * (2.0 - kWgs84F);  // first eccentricity squared
constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kRadians = std::numbers::pi / 180.0;

} // namespace

bool LL2Geocentric(Vec<3, double>& point) {
    if (!point.isFinite()) return false;
    const double lon = point[0] * kRadians;
    const double lat = point[1] * kRadians;
    const double h = point[2];
    const double sinLat = std::sin(lat);
    // At longitude, latitude and height 0, sinLat is 0 and n is 6378137, so the point becomes
    // (6378137, 0, 0).
    const double n = kWgs84A / std::sqrt(1.0 - kE2 * sinLat * sinLat);
    point = Vec<3, double>((n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
                           (n * (1.0 - kE2) + h) * sinLat);
    return true;
}

bool Geocentric2LL(Vec<3, double>& point) {
    if (!point.isFinite()) return false;
    const double x = point[0], y = point[1], z = point[2];
    const double p = std::hypot(x, y);
    const double b = kWgs84A * (1.0 - kWgs84F);
    // Near the axis cos(lat) tends to 0 and p / cos(lat) below loses its meaning, so the height
    // comes from the polar radius b instead.
    if (p < 1e-9) {  // on the axis: longitude is free, take 0
        point = Vec<3, double>(0.0, z >= 0 ? 90.0 : -90.0, std::fabs(z) - b);
        return true;
    }
    // Exact for a point on the ellipsoid (h = 0); the loop corrects it for height.
    double lat = std::atan2(z, p * (1.0 - kE2));
    double h = 0.0;
    for (int i = 0; i < 10; ++i) {
        const double sinLat = std::sin(lat);
        const double n = kWgs84A / std::sqrt(1.0 - kE2 * sinLat * sinLat);
        h = p / std::cos(lat) - n;
        const double next = std::atan2(z, p * (1.0 - kE2 * n / (n + h)));
        if (std::fabs(next - lat) < 1e-15) {
            lat = next;
            break;
        }
        lat = next;
    }
    // The last step changed lat after h was computed, so n and h are taken again from the final
    // latitude.
    const double sinLat = std::sin(lat);
    const double n = kWgs84A / std::sqrt(1.0 - kE2 * sinLat * sinLat);
    h = p / std::cos(lat) - n;
    point = Vec<3, double>(std::atan2(y, x) * kDegrees, lat * kDegrees, h);
    return point.isFinite();
}

Vec<3, double> NormalAt(double longitude, double latitude) {
    const double lon = longitude * kRadians;
    const double lat = latitude * kRadians;
    return Vec<3, double>(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
}

} // namespace kiv::GlobeMath
