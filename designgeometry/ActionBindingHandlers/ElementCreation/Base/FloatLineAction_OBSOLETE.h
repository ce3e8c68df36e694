// kiv::DesignGeometry::FloatLineAction_OBSOLETE (layout action 6, "FloatLineCreationAction"): a
// line leaving the drawing's last element tangentially, towards the cursor, on the host's
// definition; the element it leaves is reported as modified. And its binding handler, which
// edits "_length".
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"

namespace kiv::DesignGeometry {

class FloatLineAction_OBSOLETE : public LineCreationActionBase_OBSOLETE {
public:
    FloatLineAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                             std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);

    kiv::DesignGeometryLayoutAction getActionType() const override;
    bool isForcedToBeTangent() const override;
    bool addPoint(const kiv::Vec<3, double>& point) override;
    bool previewPoint(const kiv::Vec<3, double>& point) override;
    bool appendElement(const kiv::Vec<3, double>& point) override;
};

class FloatLineActionBindingHandler_OBSOLETE : public CreationActionBindingHandlerBase_OBSOLETE {
public:
    explicit FloatLineActionBindingHandler_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action);
};

} // namespace kiv::DesignGeometry
