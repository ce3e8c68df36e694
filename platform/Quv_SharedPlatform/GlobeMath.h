// kiv::GlobeMath: geodetic conversions on the WGS 84 ellipsoid. Stand-in for the
// Quv_SharedPlatform module: (longitude, latitude in degrees, height in metres) to
// Earth-centred Cartesian metres and back, in place; false for non-finite input.
#pragma once

#include "Quv_Platform/Vec.h"

namespace kiv::GlobeMath {

inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84F = 1.0 / 298.257223563;

bool LL2Geocentric(Vec<3, double>& point);
bool Geocentric2LL(Vec<3, double>& point);
// The ellipsoid's outward normal at a longitude and latitude in degrees.
Vec<3, double> NormalAt(double longitude, double latitude);

} // namespace kiv::GlobeMath
