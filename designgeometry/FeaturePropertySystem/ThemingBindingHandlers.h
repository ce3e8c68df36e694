// The theming handlers (the area themed for the whole asset, for one element, for a custom
// polygon), the status-line handler and the clue handler (the marks at an element's ends and
// along the profile).
#pragma once

#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"

#include <string>
#include <vector>

namespace kiv::DesignGeometry {

// A stored-closed polygon without its repeated last point: more than two points and the last
// equal to the first in x, y and z (a NaN on either side counts as equal).
std::vector<kiv::Vec<3, double>> withoutClosingPoint(std::vector<kiv::Vec<3, double>> points);

namespace Theming {

// "_assetLevelThemeArea", handler type 7, asset level: the base's points without the closing one.
class AssetLevelThemingBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    AssetLevelThemingBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// "_elemLevelThemeArea", handler type 7: "_dataPoints" (never reversed) without the closing one.
class ElemLevelThemingBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    ElemLevelThemingBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

// "_xAssetPath", handler type 7: "_dataPoints" followed by the property's own points; nothing when
// the own value gives no point.
class CustomPolygonThemingBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    CustomPolygonThemingBindingHandler();
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
};

} // namespace Theming

// "_statusLine", handler type 16, asset level: the base's answers.
class StatusLineBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    StatusLineBindingHandler();
};

// Clue values (a clue record as the property's value), handler type 4.
class DesignGeometryClueBindingHandler : public FeaturePropertyBindingHandlerBase {
public:
    DesignGeometryClueBindingHandler();
    // The record's "_annoPts", reversed when "_bReversePtsForAnno" is true.
    std::vector<kiv::Vec<3, double>> getAnnoPoints(const Property& property) override;
    // The record's "_value" as a text; empty for a null or non-text value.
    virtual std::string getClueText(const Property& property);
};

} // namespace kiv::DesignGeometry
