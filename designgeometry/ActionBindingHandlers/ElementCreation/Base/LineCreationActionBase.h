// kiv::DesignGeometry::LineCreationActionBase: the base of the actions that append a straight
// element. The editable length "_length" (> 0) locks "_lengthLocked" when typed; while locked,
// every line gets that length.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"

namespace kiv::DesignGeometry {

class LineCreationActionBase : public ElementCreationActionBase {
public:
    explicit LineCreationActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~LineCreationActionBase() override;

    // "_lengthLocked" for "_length"; otherwise the inherited answer.
    std::shared_ptr<Property> propertyLocked(const std::string& name) override;

protected:
    virtual void onLengthChanging(const Property* property, const kiv::Dom& value, bool* veto);

    bool lengthLocked() const;

    std::shared_ptr<Property> lengthLockedProperty;
    // The locked length, or the length of the line last built while unlocked.
    double length = 0.0;
};

} // namespace kiv::DesignGeometry
