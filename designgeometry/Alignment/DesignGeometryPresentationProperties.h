// kiv::DesignGeometryPresentationProperties: the presentation properties of one design element
// (a line's length; an arc's radius, length and angle; the radius and spiral length of a
// spiral-arc-spiral curve group), refreshed from the element's geometry by update. The set never
// adds or drops members after construction and re-emits its members' valueChanged and
// valueLockedChanged through its own signals; members the host still holds once the set is gone
// keep working but no longer forward into it.
#pragma once

#include "Alignment/ElementStateTypes.h"
#include "Alignment/PresentationProperty.h"
#include "FeaturePropertySystem/Signals.h"
#include "Quv_Data/DesignGeomElemType.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class DesignGeomElement;
class IDesignGeometryDef;

class DesignGeometryPresentationProperties {
public:
    static const char* const ElementLength;  // "ElementLength"
    static const char* const ArcRadius;      // "ArcRadius"
    static const char* const ArcAngle;       // "ElementArcAngle"
    static const char* const SpiralLengths;  // "SpiralLengths"

    // The members for the element: for an element of a spiral-arc-spiral group (asked of the
    // definition when one is given) "ArcRadius" and "SpiralLengths"; otherwise by the element's
    // own type. Empty for a null element.
    DesignGeometryPresentationProperties(const DesignGeomElement* element, const IDesignGeometryDef* definition,
                                         double featureOffset);
    DesignGeometryPresentationProperties(DesignGeom::DesignGeomElemType elementType, double featureOffset);
    DesignGeometryPresentationProperties(const DesignGeometryPresentationProperties&) = delete;
    DesignGeometryPresentationProperties& operator=(const DesignGeometryPresentationProperties&) = delete;
    virtual ~DesignGeometryPresentationProperties();

    // Every member in key order, hidden ones included; the caller shares ownership.
    std::vector<std::shared_ptr<PresentationProperty>> getPresentationProperties() const;
    // The member's answer; false (out untouched) for a key the set does not hold.
    bool isValueLocked(const std::string& key) const;
    bool isValueLocked(const std::string& key, double& out) const;
    // Forwarded to the member; nothing for a key the set does not hold.
    void setReadOnly(const std::string& key, bool readOnly);
    void setVisibility(const std::string& key, bool visible);
    void unlockValue(const std::string& key);

    // Refreshes values, locations and paths from the element (nothing for a null element). A
    // member that gets a value becomes visible; a hidden angle is left alone.
    void update(const DesignGeomElement* element, const IDesignGeometryDef* definition);

    static DesignGeometryElementEditContext GetDesignGeometryElementEditContext(const DesignGeomElement* element,
                                                                                const IDesignGeometryDef* definition);

    PresentationProperty::Signal valueChanged;
    PresentationProperty::Signal valueLockedChanged;

protected:
    void initializeProperties(DesignGeom::DesignGeomElemType elementType);
    void onValueChanged(const PresentationProperty* property);
    void onValueLockedChanged(const PresentationProperty* property);

private:
    // Stores the member under its key (replacing one) and connects its signals to the set.
    void add(const char* key, const char* displayName, ElementStatePropertyType type, UnitType unit);
    PresentationProperty* find(const std::string& key) const;

    std::map<std::string, std::shared_ptr<PresentationProperty>> properties;
    DesignGeom::DesignGeomElemType elementType;
    double featureOffset;
    std::vector<signals::connection> connections;
};

} // namespace kiv
