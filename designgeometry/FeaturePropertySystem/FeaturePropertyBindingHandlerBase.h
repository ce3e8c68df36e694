// kiv::DesignGeometry::FeaturePropertyBindingHandlerBase and the bases derived from it (grips,
// profile grips, input widgets, mini toolbars, panels): what the host's interface asks of a
// published property, with the default answers. Handlers keep only the constants given at construction; every answer is
// read afresh from the bound property and its siblings in the same property list (a property of
// no list reads every sibling as null).
#pragma once

#include "Alignment/UnitType.h"
#include "FeaturePropertySystem/FeaturePropertyTypes.h"
#include "FeaturePropertySystem/IFeaturePropertyGripShapeCreator.h"
#include "Quv_Data/DesignGeomElemType.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Color.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Vec.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class FeaturePropertyBindingHandlerBase : public kiv::Platform::Properties::IPropertyBindingHandler {
public:
    using Property = kiv::Platform::Properties::Property;

    // Red 28, green 50, blue 74, alpha 255.
    static constexpr kiv::Color defaultDrawColor{28, 50, 74, 255};
    // Red 67, green 67, blue 65, alpha 150: the colour of every grip.
    static constexpr kiv::Color gripColor{67, 67, 65, 150};

    FeaturePropertyBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel);
    FeaturePropertyBindingHandlerBase(const FeaturePropertyBindingHandlerBase&) = default;
    FeaturePropertyBindingHandlerBase(FeaturePropertyBindingHandlerBase&&) = default;
    FeaturePropertyBindingHandlerBase& operator=(const FeaturePropertyBindingHandlerBase&) = default;
    FeaturePropertyBindingHandlerBase& operator=(FeaturePropertyBindingHandlerBase&&) = default;
    ~FeaturePropertyBindingHandlerBase() override;

    // Do nothing.
    void changing(const Property& property, const Property& source, const kiv::Dom& proposed, bool* veto,
                  const kiv::Dom*& replacement, std::unique_ptr<IContext>& context) override;
    void changeVetoed(const Property& property, const Property& source, const kiv::Dom& value,
                      const kiv::Dom* replacement, IContext* context) override;
    void changed(const Property& property, const Property& source, const kiv::Dom& value,
                 const kiv::Dom* replacement, IContext* context) override;
    // The sibling "_elemId" when it exists and is not null; null otherwise.
    virtual kiv::Dom getElementIdDom(const Property& property);
    // The value as a number, 0 when it is none.
    virtual double getAnnoTextDoubleValue(const Property& property);
    // Whether the value is a double (an integer is not).
    virtual bool isAnnoTextDouble(const Property& property) const;
    // "Null", "True"/"False", the decimal integer, the double as "%f", the text; empty for an
    // array or object.
    virtual std::string getAnnoTextValue(const Property& property);
    // On the chord from the first to the last annotation point: for planar points (first z
    // NaN) `param` is the fraction of the chord and z is NaN; otherwise it is the distance from
    // the first point. No points give the origin, a chord of no length its first point.
    virtual kiv::Vec<3, double> getAnnoPointAtParam(const Property& property, const double& param);
    // The sibling "_dataPoints" as a point list.
    virtual std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property);
    // 1.
    virtual eTypeOfStatus getElementStatusState(const Property& property);
    // The sibling "_dataPoints" as a point list, reversed when "_bReversePtsForAnno" is true.
    virtual std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property);
    // The sibling "_type" as an integer, 0 when null.
    virtual kiv::DesignGeom::DesignGeomElemType getElementType(const Property& property);
    // The colour under key 2 for arcs, 3 for spirals, 0 for every other element type;
    // defaultDrawColor when the table is empty or has no such key.
    virtual kiv::Color getDrawColor(const Property& property, const std::map<eGeometryType, kiv::Color>& colors);
    // Empty.
    virtual std::string getLabelText();
    virtual eHandlerType getHandlerType();
    virtual ePropertylevel getPropertyLevel();
    virtual kiv::AnnoStyleID getOverrideAnnoStyle();

    // The value of a sibling of the property; null without a list or without that sibling.
    static const kiv::Dom& siblingValue(const Property& property, const std::string& key);

protected:
    eHandlerType handlerType;
    ePropertylevel propertyLevel;

public:
    // Written from outside while a provider pushes a watched value (not by the handler itself).
    kiv::AnnoStyleID overrideAnnoStyle = -1;
};

// Grips: a shape the host creates through its shape creator at the first geometry point, drawn
// in the handler's colour.
class GripBindingHandlerBase : public FeaturePropertyBindingHandlerBase {
public:
    GripBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel, const kiv::Color& color);

    // The grip's kind text.
    virtual std::string getGripTypeName() = 0;
    // The id the creator gives back for a point shape at the first geometry point (a planar
    // point sits 1.4 above the elevation the creator reports); empty without a creator or a point.
    virtual const std::string createShape(const Property& property, std::shared_ptr<IFeaturePropertyGripShapeCreator> creator,
                                          float size);
    // The same for the shape `id`; true when the creator gives that id back.
    virtual bool updateShape(std::string id, const Property& property,
                             std::shared_ptr<IFeaturePropertyGripShapeCreator> creator, float size);
    // Empty.
    virtual std::vector<std::vector<kiv::Vec<3, double>>> getHelperLines(const Property& property);
    // Empty.
    virtual std::vector<std::string> getElementsIds(const Property& property);

    kiv::UnitType getUnitType() const { return unitType; }

protected:
    // The first geometry point in single precision: NaN x and y give the origin, a NaN z the
    // creator's elevation there plus 1.4. False without a point.
    bool gripPosition(const Property& property, IFeaturePropertyGripShapeCreator& creator, float3& position);

    kiv::UnitType unitType = kiv::UnitType::Length;
    kiv::Color color;
};

// Grips of the profile view.
class PVGripBindingHandlerBase : public GripBindingHandlerBase {
public:
    // The colour is gripColor.
    PVGripBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel);

    kiv::UnitType getUnitType() const { return pvUnitType; }

protected:
    kiv::UnitType pvUnitType = kiv::UnitType::Length;
};

class InputWidgetBindingHandlerBase : public FeaturePropertyBindingHandlerBase {
public:
    InputWidgetBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel, kiv::UnitType unitType);
    kiv::UnitType getUnitType() const { return unitType; }

protected:
    kiv::UnitType unitType;
};

class MTBBindingHandlerBase : public FeaturePropertyBindingHandlerBase {
public:
    MTBBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel, kiv::UnitType unitType);
    kiv::UnitType getUnitType() const { return unitType; }

protected:
    kiv::UnitType unitType;
};

class PanelBindingHandlerBase : public FeaturePropertyBindingHandlerBase {
public:
    PanelBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel);
};

} // namespace kiv::DesignGeometry
