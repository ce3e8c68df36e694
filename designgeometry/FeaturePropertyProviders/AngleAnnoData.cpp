/*
 * Moves an angle annotation between its Dom form and the struct, and gives its angle in degrees. A
 * stored value wins; the points are measured only when the value is NaN.
 */
#include "FeaturePropertyProviders/AngleAnnoData.h"

#include "FeaturePropertySystem/PointList.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// Stands for a null number in read. It is not NaN, so angleDegrees returns it as it is and
// measures nothing.
constexpr double kNullAngleValue = -99999999.0;

} // namespace

void AngleAnnoData::read(const kiv::Dom& dom) {
    anglePts = toPointList(dom["_anglePts"], {});
    const kiv::Dom& number = dom["_value"];
    value = number.isNull() ? kNullAngleValue : number.asDouble(0.0);
    const kiv::Dom& shown = dom["_visible"];
    visible = shown.isNull() ? false : shown.asBool(false);
}

double AngleAnnoData::angleDegrees() const {
    if (!std::isnan(value)) return value;
    if (anglePts.size() != 3) return 0.0;
    const kiv::Vec<2, double> vertex(anglePts[1].x(), anglePts[1].y());
    const kiv::Vec<2, double> first = (kiv::Vec<2, double>(anglePts[0].x(), anglePts[0].y()) - vertex).normalized();
    const kiv::Vec<2, double> second = (kiv::Vec<2, double>(anglePts[2].x(), anglePts[2].y()) - vertex).normalized();
    // With unit legs the dot product is the cosine: (10,0), (0,0), (0,5) give 0, hence 90 degrees.
    const double cosine = first.dot(second);
    if (std::isnan(cosine)) return cosine;
    // Rounding can push the cosine just past 1, where acos would give NaN.
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * kDegreesPerRadian;
}

kiv::Dom AngleAnnoData::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    writeDom(dom);
    return dom;
}

void AngleAnnoData::writeDom(kiv::Dom& out) const {
    kiv::Dom& points = out["_anglePts"].toArray();
    for (const kiv::Vec<3, double>& point : anglePts) points.append(kiv::DesignGeometry::pointToDom(point));
    out["_value"] = value;
    out["_visible"] = visible;
}
