/*
 * Supplies the points and numbers that annotations of feature properties are drawn from. Each
 * handler's constructor passes its handler type and its level, asset or element, to the base
 * class; several handlers define nothing more here. The others read either the property's own
 * value or named sibling values of the same instance and convert them to points. The handlers keep
 * no state here, so the Doms are read again on each call. An empty point list is the usual answer
 * when the required data is absent or has the wrong shape.
 */
#include "FeaturePropertySystem/AnnoBindingHandlers.h"

#include "FeaturePropertyProviders/AngleAnnoData.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertySystem/PointList.h"

#include <algorithm>
#include <limits>

namespace kiv::DesignGeometry::Anno {
namespace {

using Points = std::vector<kiv::Vec<3, double>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr ePropertylevel kAsset = ePropertyLevelAsset;
constexpr ePropertylevel kElement = ePropertyLevelElement;

const kiv::Dom& sibling(const kiv::Platform::Properties::Property& property, const char* key) {
    return FeaturePropertyBindingHandlerBase::siblingValue(property, key);
}

AngleAnnoData angleRecord(const kiv::Dom& value) {
    AngleAnnoData record;
    record.anglePts = pointListFromDom(value["_anglePts"]);
    const kiv::Dom& number = value["_value"];
    // A missing number and one that cannot be read as a double are kept apart: the first gives
    // -99999999.0, the second falls back to 0.0.
    record.value = number.isNull() ? -99999999.0 : number.asDouble(0.0);
    record.visible = value["_visible"].asBool(false);
    return record;
}

// A vertical leader of 100 from the point under `key`.
Points leaderFrom(const kiv::Platform::Properties::Property& property, const char* key) {
    // The instance is tested before the sibling is read. A point (10, 50, 0) gives the leader (10,
    // 50, 0) to (10, 150, 0).
    if (!property.getInstance()) return {};
    const kiv::Vec<3, double> point = pointFromDom(sibling(property, key));
    return {point, kiv::Vec<3, double>(point.x(), point.y() + 100.0, point.z())};
}

} // namespace

AValueAnnoBindingHandler::AValueAnnoBindingHandler() : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kElement) {}

Points AValueAnnoBindingHandler::getAnnoPoints(const Property& property) {
    return {pointFromDom(sibling(property, "_midPt"))};
}

AngleAnnoBindingHandler::AngleAnnoBindingHandler() : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kAsset) {}

Points AngleAnnoBindingHandler::getAnnoPoints(const Property& property) {
    const AngleAnnoData record = angleRecord(property.getValue());
    if (record.visible) return record.anglePts;
    // A hidden angle still yields three points, all NaN, rather than an empty list, so callers
    // must expect NaN coordinates here.
    return Points(3, kiv::Vec<3, double>(kNaN, kNaN, kNaN));
}

double AngleAnnoBindingHandler::getAnnoTextDoubleValue(const Property& property) {
    return angleAnnotationValue(property);
}

// Works from the same record as the points but ignores its visible flag, so a hidden angle still
// has a number.
double AngleAnnoBindingHandler::angleAnnotationValue(const Property& property) {
    return angleRecord(property.getValue()).angleDegrees();
}

AreaAnnoBindingHandler::AreaAnnoBindingHandler() : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kAsset) {}

CloseLineAnnoBindingHandler::CloseLineAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeDimension, kAsset) {}

Points CloseLineAnnoBindingHandler::getAnnoPoints(const Property& property) {
    const kiv::Dom& line = sibling(property, "_closeLine");
    // Exactly two entries are required; the size test also keeps the two index reads below within
    // the array.
    if (!line.isArray() || line.size() != 2) return {};
    return {pointFromDom(line[0]), pointFromDom(line[1])};
}

DoubleValueAnnoDomBindingHandler::DoubleValueAnnoDomBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kElement) {}

// The property value is a whole clue record, not a bare number: the points come from its annoPts
// and the text number from its value, with 0.0 as the fallback.
Points DoubleValueAnnoDomBindingHandler::getAnnoPoints(const Property& property) {
    return readClueInfo(property.getValue()).annoPts;
}

double DoubleValueAnnoDomBindingHandler::getAnnoTextDoubleValue(const Property& property) {
    return readClueInfo(property.getValue()).value.asDouble(0.0);
}

LengthAnnoBindingHandler::LengthAnnoBindingHandler() : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kElement) {}

MultiAnnosBindingHandler::MultiAnnosBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeMultiAnnos, kAsset) {}

PIDistanceAnnoBindingHandler::PIDistanceAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kElement) {}

// Passes on the stored list as it is, with no check on the number of points.
Points PIDistanceAnnoBindingHandler::getAnnoPoints(const Property& property) {
    return pointListFromDom(sibling(property, "_piDataPoints"));
}

RadiusAnnoBindingHandler::RadiusAnnoBindingHandler() : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kElement) {}

// The order matters to whoever draws the result: the point on the element comes first, the centre
// second.
Points RadiusAnnoBindingHandler::getAnnoPoints(const Property& property) {
    return {pointFromDom(sibling(property, "_midPt")), pointFromDom(sibling(property, "_centerPt"))};
}

SpiralLengthAnnoBindingHandler::SpiralLengthAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kElement) {}

TotalLengthAnnoBindingHandler::TotalLengthAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kAsset) {}

ValueAnnoBindingHandler::ValueAnnoBindingHandler() : FeaturePropertyBindingHandlerBase(eHandlerTypeAnno, kAsset) {}

PVDoubleValueAnnoBindingHandler::PVDoubleValueAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypePVAnno, kElement) {}

Points PVDoubleValueAnnoBindingHandler::getGeometryPoints(const Property& property) {
    return pointListFromDom(sibling(property, "_pvMarkupDataPoints"));
}

// Reduces the markup points to the straight span between the first and the last, dropping those
// between. A single point is returned twice, giving a span of no length.
Points PVDoubleValueAnnoBindingHandler::getAnnoPoints(const Property& property) {
    if (!property.getInstance()) return {};
    const Points points = getGeometryPoints(property);
    // front and back are undefined on an empty vector, so this test must come first.
    if (points.empty()) return {};
    return {points.front(), points.back()};
}

PVHorizontalLengthAnnoBindingHandler::PVHorizontalLengthAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypePVAnno, kElement) {}

Points PVHorizontalLengthAnnoBindingHandler::getGeometryPoints(const Property& property) {
    return pointListFromDom(sibling(property, "_pvMarkupDataPoints"));
}

// Draws the span level at the lower of the two end heights, so that it shows the horizontal extent
// only. Ends (0, 12) and (80, 5) become (0, 5) and (80, 5); x and z are kept.
Points PVHorizontalLengthAnnoBindingHandler::getAnnoPoints(const Property& property) {
    if (!property.getInstance()) return {};
    const Points points = getGeometryPoints(property);
    if (points.empty()) return {};
    kiv::Vec<3, double> first = points.front();
    kiv::Vec<3, double> last = points.back();
    // Computed before either y is written, as both ends need the same minimum of the original
    // heights.
    const double lower = std::min(first.y(), last.y());
    first.y() = lower;
    last.y() = lower;
    return {first, last};
}

PVHACriticalPointAnnoBindingHandler::PVHACriticalPointAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypePVAnno, kElement) {}

Points PVHACriticalPointAnnoBindingHandler::getGeometryPoints(const Property& property) {
    return pointListFromDom(sibling(property, "_pvDataPoints"));
}

// Gives a vertical line through the point's x, from y -5000 to 10000; the point's own y and z are
// not used. A point at x 250 gives (250, -5000, 0) to (250, 10000, 0).
Points PVHACriticalPointAnnoBindingHandler::getAnnoPoints(const Property& property) {
    if (!property.getInstance()) return {};
    const Points points = getGeometryPoints(property);
    // Only a list of exactly one point marks a single position; none or several give no
    // annotation.
    if (points.size() != 1) return {};
    return {kiv::Vec<3, double>(points[0].x(), -5000.0, 0.0), kiv::Vec<3, double>(points[0].x(), 10000.0, 0.0)};
}

// Here the property value is itself the number, unlike the handlers that unpack a record; 0.0 is
// the fallback.
double PVHACriticalPointAnnoBindingHandler::getAnnoTextDoubleValue(const Property& property) {
    return property.getValue().asDouble(0.0);
}

PVVCurveStartPointStnElevAnnoBindingHandler::PVVCurveStartPointStnElevAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypePVAnno, kElement) {}

// The start and end handlers differ only in the sibling they read; both get their leader, and the
// empty result without an instance, from leaderFrom.
Points PVVCurveStartPointStnElevAnnoBindingHandler::getAnnoPoints(const Property& property) {
    return leaderFrom(property, "_pvVCurveStartPoint");
}

PVVCurveEndPointStnElevAnnoBindingHandler::PVVCurveEndPointStnElevAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypePVAnno, kElement) {}

Points PVVCurveEndPointStnElevAnnoBindingHandler::getAnnoPoints(const Property& property) {
    return leaderFrom(property, "_pvVCurveEndPoint");
}

} // namespace kiv::DesignGeometry::Anno
