// kiv::DesignGeometry::SpiralAction: edits the A value ("_aValue") or the length
// ("_spiralLength") of an existing spiral of the shared alignment when the host writes either
// property with {"_elemId": {"BaseId": id}, "_aValue" or "_spiralLength": number}. The spiral
// editor refits the spiral's group; its status goes to "_status" and the user notification. A
// failure (100 and up), a missing id or a missing alignment vetoes the write and leaves the
// alignment as it was; a change that touched curves ends the action ("_endAction").
#pragma once

#include "ActionBindingHandlers/FeaturePropertyActionBase.h"
#include "RuxoAlignment/StatusCode.h"

#include <string>

namespace kiv::DesignGeometry {

class SpiralAction : public FeaturePropertyActionBase {
public:
    explicit SpiralAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~SpiralAction() override;

    // 3 (a spiral) for every property.
    eGeometryType getGeometryType(const Property& property) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onEscapeKeyDown(const Property* property, const kiv::Dom& value, bool* veto) override;

    virtual void onPropertyChanging(const Property* property, const kiv::Dom& value, bool* veto);

protected:
    // The editor's A value or length edit applied to the shared alignment, which takes the
    // result on success (below 100); the editor's status.
    RuxoAlignmentCDG::StatusCode updateAValue(const std::string& elementId, double value, CurveChangeInfo& change);
    RuxoAlignmentCDG::StatusCode updateLength(const std::string& elementId, double value, CurveChangeInfo& change);
};

} // namespace kiv::DesignGeometry
