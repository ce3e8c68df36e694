// The grip binding handlers: the points between elements, the mid point of an arc's markup, the
// points of intersection in plan view, and the vertical-curve end points and PVIs in the profile
// view. Each reads its point (a malformed one reads as the origin, never as no point), its
// helper lines and the element ids the grip moves from its own value or its siblings.
#pragma once

#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"

#include <string>
#include <vector>

namespace kiv::DesignGeometry {

// "#RRGGBB" or "#RRGGBBAA" (or with 'x' in place of '#'; alpha 255 when absent). False, the
// colour unchanged, for any other text.
bool hexTextToColor(kiv::Color& color, const std::string& text);

// "_gripPoint": handler type 13.
class GripBindingHandler : public GripBindingHandlerBase {
public:
    GripBindingHandler();
    // The sibling "_gripPoint".
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    std::string getGripTypeName() override;
    // The sibling "_elemId"'s "BaseId".
    std::vector<std::string> getElementsIds(const Property& property) override;
};

// "_midMarkupPt": handler type 13, drawn as a short vertical segment in colorText's colour.
class MidPointGripBindingHandler : public GripBindingHandlerBase {
public:
    MidPointGripBindingHandler();
    // The sibling "_midMarkupPt".
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    std::string getGripTypeName() override;
    const std::string createShape(const Property& property, std::shared_ptr<IFeaturePropertyGripShapeCreator> creator,
                                  float size) override;
    bool updateShape(std::string id, const Property& property, std::shared_ptr<IFeaturePropertyGripShapeCreator> creator,
                     float size) override;
    std::vector<std::string> getElementsIds(const Property& property) override;

    // The segment through the mid point (0.75 above the creator's elevation when it has no z),
    // half as long as size × 0.18763883 scaled by the slope of the direction's normal.
    void computeMidPointGripSegment(const Property& property, IFeaturePropertyGripShapeCreator& creator, float size,
                                    float3& start, float3& end);
    // A vector at right angles to `direction`.
    static float3 perpendicularVector(const float3& direction);

protected:
    std::string colorText = "#009849CC";

private:
    kiv::Color segmentColor() const;
};

// "_piGrip": handler type 13.
class PIGripBindingHandler : public GripBindingHandlerBase {
public:
    PIGripBindingHandler();
    // The sibling "_piGrip".
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    // The points of the first helper line, then those of every later line without its first point.
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    std::string getGripTypeName() override;
    // The sibling "_piGripHelperLines".
    std::vector<std::vector<kiv::Vec<3, double>>> getHelperLines(const Property& property) override;
    // The texts of the sibling "_groupElemIds".
    std::vector<std::string> getElementsIds(const Property& property) override;
};

// "_pvVCurveStartPoint", "_pvVCurveEndPoint": handler type 19.
class PVGripBindingHandler : public PVGripBindingHandlerBase {
public:
    PVGripBindingHandler();
    // The property's own value.
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    std::string getGripTypeName() override;
    std::vector<std::string> getElementsIds(const Property& property) override;
};

// "_pvPVIGripPoint": handler type 19.
class PVPVIGripBindingHandler : public PVGripBindingHandlerBase {
public:
    PVPVIGripBindingHandler();
    // The property's own value.
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    std::string getGripTypeName() override;
    // The sibling "_pvPVIGripPointHelperLines".
    std::vector<std::vector<kiv::Vec<3, double>>> getHelperLines(const Property& property) override;
    // The texts of the sibling "_groupElemIds".
    std::vector<std::string> getElementsIds(const Property& property) override;
};

} // namespace kiv::DesignGeometry
