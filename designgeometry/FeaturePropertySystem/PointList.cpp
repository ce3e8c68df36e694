/*
 * Converts between points and property values, with lenient readers that substitute the origin and
 * strict ones that reject the value.
 */
#include "FeaturePropertySystem/PointList.h"

namespace kiv::DesignGeometry {

kiv::Dom pointToDom(const kiv::Vec<3, double>& point) {
    kiv::Dom value = kiv::Dom::Array();
    value.reserve(3);
    value.append(point.x());
    value.append(point.y());
    value.append(point.z());
    return value;
}

kiv::Vec<3, double> pointFromDom(const kiv::Dom& value) {
    // The size is checked before indexing; a non-number among three elements turns into 0 by
    // itself and leaves the other two intact.
    if (!value.isArray() || value.size() != 3) return kiv::Vec<3, double>();
    return kiv::Vec<3, double>(value[0].asDouble(0.0), value[1].asDouble(0.0), value[2].asDouble(0.0));
}

bool readPoint(const kiv::Dom& value, kiv::Vec<3, double>& out) {
    if (!value.isArray() || value.size() != 3) return false;
    if (!value[0].isNumber() || !value[1].isNumber() || !value[2].isNumber()) return false;
    // Written only after all checks have passed, which is what keeps out unchanged on failure.
    out = kiv::Vec<3, double>(value[0].asDouble(), value[1].asDouble(), value[2].asDouble());
    return true;
}

std::vector<kiv::Vec<3, double>> pointListFromDom(const kiv::Dom& value) {
    std::vector<kiv::Vec<3, double>> points;
    points.reserve(value.size());
    for (const kiv::Dom& element : value.array()) points.push_back(pointFromDom(element));
    return points;
}

} // namespace kiv::DesignGeometry

// One bad element discards the points already read. An empty array is valid and gives an empty
// list, not the fallback.
std::vector<kiv::Vec<3, double>> toPointList(const kiv::Dom& value, std::vector<kiv::Vec<3, double>> fallback) {
    if (!value.isArray()) return fallback;
    std::vector<kiv::Vec<3, double>> points;
    points.reserve(value.size());
    for (const kiv::Dom& element : value.array()) {
        kiv::Vec<3, double> point;
        if (!kiv::DesignGeometry::readPoint(element, point)) return fallback;
        points.push_back(point);
    }
    return points;
}
