// kiv::DesignGeometry::MarkupAction moves a whole line or arc of the shared alignment by the
// cursor's offset from where the drag began (the first event only anchors it); every event
// previews from the element's place at the start of the drag and mouse-up commits the last
// preview. kiv::DesignGeometry::StatusLineAction publishes the cursor's station and offset along
// the alignment in "_statusLineText" for the host's status line.
#pragma once

#include "ActionBindingHandlers/FeaturePropertyActionBase.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/StatusCode.h"

#include <memory>
#include <string>

namespace kiv::DesignGeometry {

class MarkupAction : public FeaturePropertyActionBase {
public:
    static const std::string _cannotMoveTangent;
    static const std::string _cannotMoveCurve;

    explicit MarkupAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~MarkupAction() override;

    // -1: the markup is no geometry of its own.
    eGeometryType getGeometryType(const Property& property) override;
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onEscapeKeyDown(const Property* property, const kiv::Dom& value, bool* veto) override;

protected:
    // Moves the line or arc by the point's offset from the anchor; 107 for an unknown id, 108 for
    // any other element. The shared alignment takes the result only below 100.
    RuxoAlignmentCDG::StatusCode translateElement(const std::string& elementId, const kiv::Vec<3, double>& point,
                                                  CurveChangeInfo& changeInfo);

    kiv::Vec<2, double> dragAnchor;
};

class StatusLineAction : public FeaturePropertyActionBase {
public:
    explicit StatusLineAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~StatusLineAction() override;

    // [{"AttrKey": "Station : ", "AttrValue": station, "AttrUnitType": 4},
    //  {"AttrKey": "Offset : ", "AttrValue": |offset|, "AttrUnitType": 2}]; both values null when
    // the point has no station on the alignment.
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
};

} // namespace kiv::DesignGeometry
