// Points and point lists as property values: a point is a kiv::Dom array [x, y, z] of numbers.
// Every reader accepts any value and never fails; what each makes of a malformed value is said
// at the function.
#pragma once

#include "Quv_Json/Dom.h"
#include "Quv_Platform/Vec.h"

#include <vector>

namespace kiv::DesignGeometry {

// [x, y, z] with the coordinates as doubles (NaN kept).
kiv::Dom pointToDom(const kiv::Vec<3, double>& point);

// An array of exactly three elements gives them read as numbers (default 0); any other value
// gives the origin.
kiv::Vec<3, double> pointFromDom(const kiv::Dom& value);

// Like pointFromDom, but true only for an array of exactly three numbers; `out` is left alone
// otherwise.
bool readPoint(const kiv::Dom& value, kiv::Vec<3, double>& out);

// A point-list value: one point per element by pointFromDom (a malformed element gives the
// origin); a value that is not an array gives no points.
std::vector<kiv::Vec<3, double>> pointListFromDom(const kiv::Dom& value);

} // namespace kiv::DesignGeometry

// An array whose every element is an array of three numbers gives those points in order;
// anything else (another kind, a malformed element) gives `fallback`.
std::vector<kiv::Vec<3, double>> toPointList(const kiv::Dom& value, std::vector<kiv::Vec<3, double>> fallback);

namespace kiv::DesignGeometry {
using ::toPointList;
}
