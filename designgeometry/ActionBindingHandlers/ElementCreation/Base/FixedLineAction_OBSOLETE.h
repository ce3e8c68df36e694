// kiv::DesignGeometry::FixedLineAction_OBSOLETE (layout action 7, "FixedLineCreationAction"): a
// line from the end of the drawing towards the cursor on the host's definition, drawn with a
// dashed supporting line; and its binding handler, which edits "_length".
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"

namespace kiv::DesignGeometry {

class FixedLineAction_OBSOLETE : public LineCreationActionBase_OBSOLETE {
public:
    FixedLineAction_OBSOLETE(std::shared_ptr<kiv::IDesignGeometryDef>& definition,
                             std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput);

    kiv::DesignGeometryLayoutAction getActionType() const override;
    bool isForcedToBeTangent() const override;
    bool addPoint(const kiv::Vec<3, double>& point) override;
    bool previewPoint(const kiv::Vec<3, double>& point) override;
    bool appendElement(const kiv::Vec<3, double>& point) override;
};

class FixedLineActionBindingHandler_OBSOLETE : public CreationActionBindingHandlerBase_OBSOLETE {
public:
    explicit FixedLineActionBindingHandler_OBSOLETE(std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action);
};

} // namespace kiv::DesignGeometry
