// The handlers that the draw tool puts beside an action's own handler on its typed parameters:
// dimension inputs shown at the cursor for "_length", "_radius", "_angle" and "_piDistance", and
// the two legs of an angle ("_angleHelperLines"). They hold only their constants and read every
// answer from the property and its siblings in the action's property list.
#pragma once

#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"

namespace kiv::DesignGeometry {

// Handler type 15, property level 2, angle unit (12). The user enters a composite angle value
// ({"_anglePts", "_value", "_visible"}); the property receives its angle in degrees.
class AngleCompositeInputWidgetBindingHandler : public InputWidgetBindingHandlerBase {
public:
    AngleCompositeInputWidgetBindingHandler();
    // Replaces the proposed value by its angle; never vetoes.
    void changing(const Property& property, const Property& source, const kiv::Dom& proposed, bool* veto,
                  const kiv::Dom*& replacement, std::unique_ptr<IContext>& context) override;
    double getAnnoTextDoubleValue(const Property& property) override;
    // The value's "_anglePts" while "_visible" is true; otherwise three all-NaN points.
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// Handler type 15, property level 2, length unit (2); the base's answers.
class LengthCompositeInputWidgetBindingHandler : public InputWidgetBindingHandlerBase {
public:
    LengthCompositeInputWidgetBindingHandler();
};

// Handler type 15, property level 2, length unit (2); placed from "_midPt" to "_centerPt".
class RadiusCompositeInputWidgetBindingHandler : public InputWidgetBindingHandlerBase {
public:
    RadiusCompositeInputWidgetBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// Handler type 15, property level 2, length unit (2); placed along "_piDataPoints".
class PIDistanceCompositeInputWidgetBindingHandler : public InputWidgetBindingHandlerBase {
public:
    PIDistanceCompositeInputWidgetBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

namespace Anno {

// Handler type 8, property level 2: the three points of "_angleHelperLines", drawn as a line.
class AngleHelperLinesAnnoBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    AngleHelperLinesAnnoBindingHandler();
    // Exactly three points, else none.
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    // Always 1.
    kiv::DesignGeom::DesignGeomElemType getElementType(const Property& property) override;
};

} // namespace Anno

} // namespace kiv::DesignGeometry
