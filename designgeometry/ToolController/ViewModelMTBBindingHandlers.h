// The MTB handlers that the older draw tool's view model puts beside an action's own handler:
// "_length" as a distance input, "_radius" and "_secAngle" as inputs with an annotation that runs
// from the arc's mid point ("_midPt") to its centre ("_centerPt"). All of property level 2.
#pragma once

#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"

#include <string>
#include <vector>

namespace kiv::DesignGeometry::MTB {

// Handler type 5, distance unit; "Distance".
class LengthMTBBindingHandler : public MTBBindingHandlerBase {
public:
    LengthMTBBindingHandler();
    std::string getLabelText() override;
};

// Handler type 6, distance unit; "Radius".
class RadiusMTBWithAnnoBindingHandler : public MTBBindingHandlerBase {
public:
    RadiusMTBWithAnnoBindingHandler();
    // [mid point, centre]; a value that is not an array of three gives the origin.
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    std::string getLabelText() override;
};

// Handler type 6, angle unit (degrees); "Angle".
class AngleMTBBindingHandler : public MTBBindingHandlerBase {
public:
    AngleMTBBindingHandler();
    // [mid point, centre], as the radius handler.
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    std::string getLabelText() override;
};

} // namespace kiv::DesignGeometry::MTB
