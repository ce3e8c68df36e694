/*
 * Answers what an input widget or helper line beside a drawn element needs to know: its number,
 * its unit and the points it is placed at. The angle handler unpacks a composite value into
 * degrees, both for display and when an edit is proposed. The others take their points from
 * sibling properties, so those siblings must be up to date before the points are asked for.
 */
#include "ActionBindingHandlers/CompositeInputWidgetBindingHandlers.h"

#include "FeaturePropertyProviders/AngleAnnoData.h"
#include "FeaturePropertySystem/PointList.h"

#include <limits>

namespace kiv::DesignGeometry {

namespace {

constexpr eHandlerType kInputWidget = eHandlerTypeCompositeInputWidget;
constexpr ePropertylevel kElementLevel = ePropertyLevelElement;

} // namespace

AngleCompositeInputWidgetBindingHandler::AngleCompositeInputWidgetBindingHandler()
    : InputWidgetBindingHandlerBase(kInputWidget, kElementLevel, kiv::UnitType::Angle) {}

void AngleCompositeInputWidgetBindingHandler::changing(const Property&, const Property&, const kiv::Dom& proposed,
                                                       bool*, const kiv::Dom*& replacement,
                                                       std::unique_ptr<IContext>& context) {
    AngleAnnoData angle;
    angle.read(proposed);
    // The context owns the number that `replacement` points to, so the caller must keep it as long
    // as it uses the replacement. Moving the holder afterwards hands over ownership only, and the
    // address stays valid.
    auto holder = std::make_unique<IPropertyBindingHandler::DomContext>(kiv::Dom(angle.angleDegrees()));
    replacement = &holder->getDom();
    context = std::move(holder);
}

double AngleCompositeInputWidgetBindingHandler::getAnnoTextDoubleValue(const Property& property) {
    AngleAnnoData angle;
    angle.read(property.getValue());
    return angle.angleDegrees();
}

std::vector<kiv::Vec<3, double>> AngleCompositeInputWidgetBindingHandler::getAnnoPoints(const Property& property) {
    AngleAnnoData angle;
    angle.read(property.getValue());
    if (angle.visible) return angle.anglePts;
    // A hidden angle still yields three points, so callers find the same count in both cases and
    // can recognise the hidden one by its NaN coordinates.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return std::vector<kiv::Vec<3, double>>(3, kiv::Vec<3, double>(nan, nan, nan));
}

LengthCompositeInputWidgetBindingHandler::LengthCompositeInputWidgetBindingHandler()
    : InputWidgetBindingHandlerBase(kInputWidget, kElementLevel, kiv::UnitType::Length) {}

RadiusCompositeInputWidgetBindingHandler::RadiusCompositeInputWidgetBindingHandler()
    : InputWidgetBindingHandlerBase(kInputWidget, kElementLevel, kiv::UnitType::Length) {}

std::vector<kiv::Vec<3, double>> RadiusCompositeInputWidgetBindingHandler::getAnnoPoints(const Property& property) {
    // The order matters: the point on the arc comes first, the centre second.
    return {pointFromDom(siblingValue(property, "_midPt")), pointFromDom(siblingValue(property, "_centerPt"))};
}

PIDistanceCompositeInputWidgetBindingHandler::PIDistanceCompositeInputWidgetBindingHandler()
    : InputWidgetBindingHandlerBase(kInputWidget, kElementLevel, kiv::UnitType::Length) {}

std::vector<kiv::Vec<3, double>> PIDistanceCompositeInputWidgetBindingHandler::getAnnoPoints(const Property& property) {
    return toPointList(siblingValue(property, "_piDataPoints"), {});
}

namespace Anno {

AngleHelperLinesAnnoBindingHandler::AngleHelperLinesAnnoBindingHandler()
    : FeaturePropertyBindingHandlerBase(eHandlerTypeDimension, kElementLevel) {}

std::vector<kiv::Vec<3, double>> AngleHelperLinesAnnoBindingHandler::getAnnoPoints(const Property& property) {
    const kiv::Dom& lines = siblingValue(property, "_angleHelperLines");
    // A missing or half-filled sibling gives an empty list, so two legs are never drawn from fewer
    // than three points.
    if (!lines.isArray() || lines.size() != 3) return {};
    return toPointList(lines, {});
}

kiv::DesignGeom::DesignGeomElemType AngleHelperLinesAnnoBindingHandler::getElementType(const Property&) {
    return kiv::DesignGeom::eDesignGeomElemLine;
}

} // namespace Anno

} // namespace kiv::DesignGeometry
