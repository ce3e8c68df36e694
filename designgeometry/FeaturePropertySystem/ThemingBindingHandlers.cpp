/*
 * Supplies annotation points and texts for feature properties by overriding what the shared
 * handler base answers. The constructors fix a handler's type and level; the getAnnoPoints
 * overrides read points from the property's own value, from the base or from the sibling
 * "_dataPoints". Asset and element theme polygons pass through withoutClosingPoint, while custom
 * polygon and clue points keep their last point.
 */
#include "FeaturePropertySystem/ThemingBindingHandlers.h"

#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertySystem/PointList.h"

#include <algorithm>
#include <cmath>

namespace kiv::DesignGeometry {
namespace {

using Points = std::vector<kiv::Vec<3, double>>;

// Compared exactly, without a tolerance: a last point that differs from the first by a rounding
// error is kept.
bool sameCoordinate(double a, double b) { return std::isnan(a) || std::isnan(b) || a == b; }

} // namespace

Points withoutClosingPoint(Points points) {
    // Two points or fewer stay as they are, so a line between two equal points keeps both. Four
    // points A, B, C, A come back as A, B, C.
    if (points.size() <= 2) return points;
    const auto& first = points.front();
    const auto& last = points.back();
    if (sameCoordinate(first.x(), last.x()) && sameCoordinate(first.y(), last.y()) &&
        sameCoordinate(first.z(), last.z()))
        points.pop_back();
    return points;
}

namespace Theming {

AssetLevelThemingBindingHandler::AssetLevelThemingBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeTheming, ePropertyLevelAsset) {}

Points AssetLevelThemingBindingHandler::getAnnoPoints(const Property& property) {
    return withoutClosingPoint(FeaturePropertyBindingHandlerBase::getAnnoPoints(property));
}

ElemLevelThemingBindingHandler::ElemLevelThemingBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeTheming, ePropertyLevelElement) {}

Points ElemLevelThemingBindingHandler::getAnnoPoints(const Property& property) {
    const kiv::Dom& points = siblingValue(property, "_dataPoints");
    if (points.isNull()) return {};
    return withoutClosingPoint(pointListFromDom(points));
}

CustomPolygonThemingBindingHandler::CustomPolygonThemingBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeTheming, ePropertyLevelElement) {}

Points CustomPolygonThemingBindingHandler::getAnnoPoints(const Property& property) {
    const Points own = pointListFromDom(property.getValue());
    // The sibling points alone are no answer, so the own points are tested before "_dataPoints" is
    // read.
    if (own.empty()) return {};
    Points points = pointListFromDom(siblingValue(property, "_dataPoints"));
    points.insert(points.end(), own.begin(), own.end());
    return points;
}

} // namespace Theming

StatusLineBindingHandler::StatusLineBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeStatusLine, ePropertyLevelAsset) {}

DesignGeometryClueBindingHandler::DesignGeometryClueBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeClueGizmo, ePropertyLevelElement) {}

Points DesignGeometryClueBindingHandler::getAnnoPoints(const Property& property) {
    Points points = readClueInfo(property.getValue()).annoPts;
    if (siblingValue(property, "_bReversePtsForAnno").asBool(false)) std::reverse(points.begin(), points.end());
    return points;
}

std::string DesignGeometryClueBindingHandler::getClueText(const Property& property) {
    return readClueInfo(property.getValue()).value.asString();
}

} // namespace kiv::DesignGeometry
