/*
 * Sets up three input handlers by passing a handler type, the element level and a unit to their
 * common base. The radius and angle handlers also supply annotation points, both through one
 * helper.
 */
#include "ToolController/ViewModelMTBBindingHandlers.h"

#include "FeaturePropertySystem/PointList.h"

namespace kiv::DesignGeometry::MTB {

namespace {

// Both points are read from siblings of the given property, so it must sit beside them. The order
// sets the annotation's direction, from the arc towards its centre.
std::vector<kiv::Vec<3, double>> midToCentre(const kiv::Platform::Properties::Property& property) {
    return {pointFromDom(FeaturePropertyBindingHandlerBase::siblingValue(property, "_midPt")),
            pointFromDom(FeaturePropertyBindingHandlerBase::siblingValue(property, "_centerPt"))};
}

} // namespace

LengthMTBBindingHandler::LengthMTBBindingHandler()
    : MTBBindingHandlerBase(eHandlerTypeMTB, ePropertyLevelElement, kiv::UnitType::Length) {}

std::string LengthMTBBindingHandler::getLabelText() { return "Distance"; }

RadiusMTBWithAnnoBindingHandler::RadiusMTBWithAnnoBindingHandler()
    : MTBBindingHandlerBase(eHandlerTypeMTBWithAnno, ePropertyLevelElement, kiv::UnitType::Length) {}

std::vector<kiv::Vec<3, double>> RadiusMTBWithAnnoBindingHandler::getAnnoPoints(const Property& property) {
    return midToCentre(property);
}

std::string RadiusMTBWithAnnoBindingHandler::getLabelText() { return "Radius"; }

// Uses the annotated handler type like the radius handler, though its name does not say so; only
// the unit and label differ.
AngleMTBBindingHandler::AngleMTBBindingHandler()
    : MTBBindingHandlerBase(eHandlerTypeMTBWithAnno, ePropertyLevelElement, kiv::UnitType::Angle) {}

std::vector<kiv::Vec<3, double>> AngleMTBBindingHandler::getAnnoPoints(const Property& property) {
    return midToCentre(property);
}

std::string AngleMTBBindingHandler::getLabelText() { return "Angle"; }

} // namespace kiv::DesignGeometry::MTB
