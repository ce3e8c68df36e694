/*
 * Supplies the default answers a property handler gives the host: annotation text and points, draw
 * colour, element id and type, and the placing of grip shapes. Most answers start from
 * siblingValue, which looks up another property in the list that holds the bound one. The point
 * methods build on each other through virtual calls, so a derived class that overrides
 * getAnnoPoints also moves getAnnoPointAtParam, and one that overrides getGeometryPoints also
 * moves its grips. Grip creation and grip update share gripPosition, which keeps both at the same
 * place for the same property.
 */
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"

#include "FeaturePropertySystem/PointList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kiv::DesignGeometry {

using kiv::Platform::Properties::PropertyList;

FeaturePropertyBindingHandlerBase::FeaturePropertyBindingHandlerBase(eHandlerType handlerType,
                                                                     ePropertylevel propertyLevel)
    : handlerType(handlerType), propertyLevel(propertyLevel) {}

FeaturePropertyBindingHandlerBase::~FeaturePropertyBindingHandlerBase() = default;

// Leaves the veto flag and the replacement as the caller set them, so a handler that does not
// override this neither blocks nor alters a change.
void FeaturePropertyBindingHandlerBase::changing(const Property&, const Property&, const kiv::Dom&, bool*,
                                                 const kiv::Dom*&, std::unique_ptr<IContext>&) {}

void FeaturePropertyBindingHandlerBase::changeVetoed(const Property&, const Property&, const kiv::Dom&,
                                                     const kiv::Dom*, IContext*) {}

void FeaturePropertyBindingHandlerBase::changed(const Property&, const Property&, const kiv::Dom&, const kiv::Dom*,
                                                IContext*) {}

const kiv::Dom& FeaturePropertyBindingHandlerBase::siblingValue(const Property& property, const std::string& key) {
    // Static so that a property of no list can still be answered by reference after the call
    // returns.
    static const kiv::Dom null;
    const PropertyList* list = property.getInstance();
    return list ? list->getPropertyValue(key) : null;
}

kiv::Dom FeaturePropertyBindingHandlerBase::getElementIdDom(const Property& property) {
    const PropertyList* list = property.getInstance();
    if (!list) return kiv::Dom();
    const auto sibling = list->getProperty("_elemId");
    return sibling ? sibling->getValue() : kiv::Dom();
}

double FeaturePropertyBindingHandlerBase::getAnnoTextDoubleValue(const Property& property) {
    return property.getValue().asDouble(0.0);
}

bool FeaturePropertyBindingHandlerBase::isAnnoTextDouble(const Property& property) const {
    return property.getValue().isDouble();
}

std::string FeaturePropertyBindingHandlerBase::getAnnoTextValue(const Property& property) {
    const kiv::Dom& value = property.getValue();
    switch (value.kind()) {
    case kiv::Dom::Kind::Null: return "Null";
    case kiv::Dom::Kind::Bool: return value.asBool() ? "True" : "False";
    case kiv::Dom::Kind::Int: return std::to_string(value.asInt());
    case kiv::Dom::Kind::UInt: return value.ToJson();
    case kiv::Dom::Kind::Double: {
        // The longest finite double has 309 digits before the point; with sign, point, six
        // decimals and terminator that is 318 characters, so 512 is enough. A value of 12.5 reads
        // "12.500000".
        char text[512];
        std::snprintf(text, sizeof text, "%f", value.asDouble());
        return text;
    }
    case kiv::Dom::Kind::String: return value.asString();
    // Leaves the switch for the empty string below.
    case kiv::Dom::Kind::Array:
    case kiv::Dom::Kind::Object: break;
    }
    return std::string();
}

kiv::Vec<3, double> FeaturePropertyBindingHandlerBase::getAnnoPointAtParam(const Property& property,
                                                                            const double& param) {
    // Only the first and last points count; any points between them are ignored, so on a curved
    // list the result lies on the chord and not on the curve.
    const std::vector<kiv::Vec<3, double>> points = getAnnoPoints(property);
    if (points.empty()) return kiv::Vec<3, double>();
    const kiv::Vec<3, double>& first = points.front();
    const kiv::Vec<3, double>& last = points.back();
    // Only the first point's z decides between fraction and distance. From (0, 0, NaN) to (10, 0,
    // NaN) a param of 0.5 gives (5, 0, NaN); with both z at 0 the same param gives (0.5, 0, 0).
    if (std::isnan(first.z())) {
        return kiv::Vec<3, double>(first.x() + (last.x() - first.x()) * param,
                                   first.y() + (last.y() - first.y()) * param, first.z());
    }
    const kiv::Vec<3, double> chord = last - first;
    const double length = chord.length();
    // Written as a negated comparison so that a NaN length, as when only the last z is NaN, also
    // returns the first point instead of dividing by it.
    if (!(length > 0.0)) return first;
    // Dividing by the length turns the distance into a fraction of the chord. Nothing clamps it,
    // so a param greater than the length lands beyond the last point.
    return first + chord * (param / length);
}

std::vector<kiv::Vec<3, double>> FeaturePropertyBindingHandlerBase::getGeometryPoints(const Property& property) {
    return pointListFromDom(siblingValue(property, "_dataPoints"));
}

eTypeOfStatus FeaturePropertyBindingHandlerBase::getElementStatusState(const Property&) {
    return eTypeOfStatus(1);
}

std::vector<kiv::Vec<3, double>> FeaturePropertyBindingHandlerBase::getAnnoPoints(const Property& property) {
    std::vector<kiv::Vec<3, double>> points = pointListFromDom(siblingValue(property, "_dataPoints"));
    // Reverses the local copy only. It swaps the end from which getAnnoPointAtParam measures,
    // while getGeometryPoints keeps the stored order.
    if (siblingValue(property, "_bReversePtsForAnno").asBool(false)) std::reverse(points.begin(), points.end());
    return points;
}

kiv::DesignGeom::DesignGeomElemType FeaturePropertyBindingHandlerBase::getElementType(const Property& property) {
    return kiv::DesignGeom::DesignGeomElemType(static_cast<int>(siblingValue(property, "_type").asInt(0)));
}

kiv::Color FeaturePropertyBindingHandlerBase::getDrawColor(const Property& property,
                                                          const std::map<eGeometryType, kiv::Color>& colors) {
    if (colors.empty()) return defaultDrawColor;
    const int type = static_cast<int>(getElementType(property));
    // A missing key 2 or 3 does not fall back to key 0: with a table holding only key 0, an
    // element of type 2 gets defaultDrawColor, while one of type 5 gets the colour under 0.
    const auto found = colors.find(eGeometryType(type == 2 || type == 3 ? type : 0));
    return found == colors.end() ? defaultDrawColor : found->second;
}

std::string FeaturePropertyBindingHandlerBase::getLabelText() { return std::string(); }

eHandlerType FeaturePropertyBindingHandlerBase::getHandlerType() { return handlerType; }

ePropertylevel FeaturePropertyBindingHandlerBase::getPropertyLevel() { return propertyLevel; }

kiv::AnnoStyleID FeaturePropertyBindingHandlerBase::getOverrideAnnoStyle() { return overrideAnnoStyle; }

GripBindingHandlerBase::GripBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel,
                                               const kiv::Color& color)
    : FeaturePropertyBindingHandlerBase(handlerType, propertyLevel), color(color) {}

bool GripBindingHandlerBase::gripPosition(const Property& property, IFeaturePropertyGripShapeCreator& creator,
                                          float3& position) {
    const std::vector<kiv::Vec<3, double>> points = getGeometryPoints(property);
    if (points.empty()) return false;
    position = float3(static_cast<float>(points.front().x()), static_cast<float>(points.front().y()),
                      static_cast<float>(points.front().z()));
    // Must come before the z test: it resets z as well, so a point that is NaN in all three
    // coordinates ends at the origin and the creator is not asked for an elevation.
    if (std::isnan(position.x()) && std::isnan(position.y())) position = float3();
    if (std::isnan(position.z())) {
        // The position passed here still has a NaN z; only x and y are usable. A reported
        // elevation of 10 places the grip at about 11.4.
        float elevation = creator.getElevationAt(position);
        elevation += 0.65f;
        elevation += 0.75f;
        position.z() = elevation;
    }
    return true;
}

const std::string GripBindingHandlerBase::createShape(const Property& property,
                                                      std::shared_ptr<IFeaturePropertyGripShapeCreator> creator,
                                                      float size) {
    float3 position;
    // The creator is tested first because gripPosition takes it by reference.
    if (!creator || !gripPosition(property, *creator, position)) return std::string();
    // The shape is equally large on all three axes: a size of 10 gives sides of 6.5. updateShape
    // must use the same factor, or a grip would change size on its first update.
    const float side = size * 0.65f;
    std::string id;
    creator->createPointShape(id, position, float3(side, side, side), color, std::string());
    return id;
}

bool GripBindingHandlerBase::updateShape(std::string id, const Property& property,
                                         std::shared_ptr<IFeaturePropertyGripShapeCreator> creator, float size) {
    float3 position;
    if (!creator || !gripPosition(property, *creator, position)) return false;
    const float side = size * 0.65f;
    std::string answered;
    // The existing id goes in as the last argument, and the creator's answer is kept apart in its
    // own string so that the two can be compared.
    creator->createPointShape(answered, position, float3(side, side, side), color, id);
    return answered == id;
}

std::vector<std::vector<kiv::Vec<3, double>>> GripBindingHandlerBase::getHelperLines(const Property&) { return {}; }

std::vector<std::string> GripBindingHandlerBase::getElementsIds(const Property&) { return {}; }

PVGripBindingHandlerBase::PVGripBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel)
    : GripBindingHandlerBase(handlerType, propertyLevel, gripColor) {}

InputWidgetBindingHandlerBase::InputWidgetBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel,
                                                             kiv::UnitType unitType)
    : FeaturePropertyBindingHandlerBase(handlerType, propertyLevel), unitType(unitType) {}

MTBBindingHandlerBase::MTBBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel,
                                             kiv::UnitType unitType)
    : FeaturePropertyBindingHandlerBase(handlerType, propertyLevel), unitType(unitType) {}

PanelBindingHandlerBase::PanelBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel)
    : FeaturePropertyBindingHandlerBase(handlerType, propertyLevel) {}

} // namespace kiv::DesignGeometry
