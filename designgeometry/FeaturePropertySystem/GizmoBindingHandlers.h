// The helper and markup gizmos: helper lines along an element, the highlighted part of the
// alignment, an arc's chord, the lines through a PVI and the markup lines of plan, profile and
// vertical-alignment views. HelperGizmoBindingHandlerBase adds a fixed drawing configuration
// read through accessors; each gizmo chooses the key its points come from.
#pragma once

#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"

#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class HelperGizmoBindingHandlerBase : public FeaturePropertyBindingHandlerBase {
public:
    HelperGizmoBindingHandlerBase(eHandlerType handlerType, ePropertylevel propertyLevel, double firstNumber,
                                  bool firstFlag, kiv::Color gizmoColor, double secondNumber, bool secondFlag,
                                  std::wstring gizmoText);

    virtual double getFirstNumber();
    virtual double getSecondNumber();
    virtual bool getFirstFlag();
    virtual kiv::Color getGizmoColor();
    virtual bool getSecondFlag();
    virtual std::wstring getGizmoText();
    // The gizmo kind text; empty for the helper gizmos.
    virtual std::string getGizmoTypeName();

protected:
    double firstNumber;
    double secondNumber;
    bool firstFlag;
    kiv::Color gizmoColor;
    bool secondFlag;
    std::wstring gizmoText;
};

// "_dataPoints", handler type 3: the base's points.
class HelperGizmoBindingHandler : public HelperGizmoBindingHandlerBase {
public:
    HelperGizmoBindingHandler(double firstNumber, bool firstFlag, kiv::Color gizmoColor, double secondNumber,
                              bool secondFlag, std::wstring gizmoText);
};

// "_highlightPoints", handler type 3.
class HighlightHelperGizmoBindingHandler : public HelperGizmoBindingHandlerBase {
public:
    HighlightHelperGizmoBindingHandler(double firstNumber, bool firstFlag, kiv::Color gizmoColor, double secondNumber,
                                       bool secondFlag, std::wstring gizmoText);
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
};

// "_chordLine", handler type 3: the first and the last point of "_dataPoints".
class ChordLineHelperGizmoBindingHandler : public HelperGizmoBindingHandlerBase {
public:
    ChordLineHelperGizmoBindingHandler(double firstNumber, bool firstFlag, kiv::Color gizmoColor, double secondNumber,
                                       bool secondFlag, std::wstring gizmoText);
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
};

// "_vaPVIDataPoints", handler type 3; its first number is 0.
class PVIHelperGizmoBindingHandler : public HelperGizmoBindingHandlerBase {
public:
    PVIHelperGizmoBindingHandler(double firstNumber, bool firstFlag, kiv::Color gizmoColor, double secondNumber,
                                 bool secondFlag, std::wstring gizmoText);
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    double getFirstNumber() override;
};

// "_markupDataPoints", handler type 11.
class MarkupGizmoBindingHandler : public HelperGizmoBindingHandlerBase {
public:
    MarkupGizmoBindingHandler(double firstNumber, bool firstFlag, kiv::Color gizmoColor, double secondNumber,
                              bool secondFlag, std::wstring gizmoText);
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    // "_typeOfStatus" 1 -> 1, 2 -> 2, 3 -> 4, else 0; 2 or more on a spiral ("_type" 3) -> 3; 1
    // for a property of no list.
    eTypeOfStatus getElementStatusState(const Property& property) override;
    std::string getGizmoTypeName() override;
};

// "_pvMarkupDataPoints", handler type 20.
class PVMarkupGizmoBindingHandler : public HelperGizmoBindingHandlerBase {
public:
    PVMarkupGizmoBindingHandler(double firstNumber, bool firstFlag, kiv::Color gizmoColor, double secondNumber,
                                bool secondFlag, std::wstring gizmoText);
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    // As MarkupGizmoBindingHandler's.
    eTypeOfStatus getElementStatusState(const Property& property) override;
    std::string getGizmoTypeName() override;
};

// "_vaMarkupDataPoints", handler type 11; its first number is 0.
class VAMarkupGizmoBindingHandler : public HelperGizmoBindingHandlerBase {
public:
    VAMarkupGizmoBindingHandler(double firstNumber, bool firstFlag, kiv::Color gizmoColor, double secondNumber,
                                bool secondFlag, std::wstring gizmoText);
    std::vector<kiv::Vec<3, double>> getGeometryPoints(const Property& property) override;
    // The colour under key 5 for arcs, 4 for every other element type.
    kiv::Color getDrawColor(const Property& property, const std::map<eGeometryType, kiv::Color>& colors) override;
    double getFirstNumber() override;
    std::string getGizmoTypeName() override;
};

} // namespace kiv::DesignGeometry
