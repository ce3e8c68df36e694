// kiv::DesignGeometry::ArcAtVertexAction turns the vertex where two consecutive elements meet
// (line-line, arc-line or line-arc) into an arc tangent to both: of the largest radius that fits
// when the first cursor move is on the vertex, through the cursor otherwise, or of a radius typed
// into "_radius". Each accepted change replaces the preview; mouse-up commits it. The action
// ignores, once each, the "_radius" and "_mouseLocation" writes it makes itself.
#pragma once

#include "ActionBindingHandlers/FeaturePropertyActionBase.h"
#include "ActionBindingHandlers/GripPointActions.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/HAlignment.h"

#include <memory>
#include <string>

namespace kiv::DesignGeometry {

class ArcAtVertexAction : public FeaturePropertyActionBase {
public:
    ArcAtVertexAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment, std::string firstId,
                      std::string secondId, double radius);
    ~ArcAtVertexAction() override;

    // `result` = `alignment` with the arc of `radius` between the two elements; false (result
    // untouched unless the final rebuild failed) for unknown ids, unsupported pairs or no fit.
    static bool convertToArcByRadius(const RuxoAlignmentCDG::HAlignment& alignment, const std::string& firstId,
                                     const std::string& secondId, double radius, RuxoAlignmentCDG::HAlignment& result,
                                     CurveChangeInfo& changeInfo);
    // The same with the arc through `point`; it must meet both elements and turn less than 180°.
    static bool convertToArcByPassThroughPoint(const RuxoAlignmentCDG::HAlignment& alignment,
                                               const std::string& firstId, const std::string& secondId,
                                               const kiv::Vec<2, double>& point, RuxoAlignmentCDG::HAlignment& result,
                                               CurveChangeInfo& changeInfo);

    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    // Commits the previewed arc and ends the action.
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;

    double getLargestRadius() const { return largestRadius; }

protected:
    virtual void onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto);

    std::string firstCurveId;
    std::string secondCurveId;
    bool skipNextMouseLocation = false;
    bool radiusSetByAction = false;
    double requestedRadius = 0.0;
    double largestRadius = 0.0;
    kiv::Vec<2, double> vertexPoint;

private:
    // Puts `working` into the preview: the shared alignment keeps its state.
    void preview(const RuxoAlignmentCDG::HAlignment& working, const CurveChangeInfo& change);
};

// Offers the radius for editing; otherwise as the grip family's handlers.
class ArcAtVertexBindingHandler : public CommonActionBindingHandler {
public:
    explicit ArcAtVertexBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action);

    std::vector<std::shared_ptr<Property>> getEditableProperties() const override;
};

} // namespace kiv::DesignGeometry
