// kiv::DesignGeometry::IDesignGeometryStateConfigurator and DesignGeometryStateConfigurator: which
// element-creation actions the draw tool offers and which it picks next after an element type
// (0 none, 1 line, 2 arc, 3 spiral). The answers combine the configurator's allowed actions and
// transition rule with the factory's element types and forced-tangent flags. Candidate lists come
// in ascending id order; 14 means no action.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Factory/DesignGeometryLayoutAction.h"
#include "RuxoAlignment/HCurve.h"

#include <functional>
#include <unordered_map>
#include <vector>

namespace kiv::DesignGeometry {

class IDesignGeometryStateConfigurator {
public:
    using SelectionFunction = std::function<kiv::DesignGeometryLayoutAction(
        RuxoAlignmentCDG::HCurveType, const std::vector<kiv::DesignGeometryLayoutAction>&)>;

    // Installs the default selection rule: after a line or an arc the first forced-tangent
    // candidate, otherwise (or without one) the first candidate; 14 for no candidate.
    IDesignGeometryStateConfigurator();
    IDesignGeometryStateConfigurator(const IDesignGeometryStateConfigurator&) = default;
    IDesignGeometryStateConfigurator& operator=(const IDesignGeometryStateConfigurator&) = default;
    virtual ~IDesignGeometryStateConfigurator();

    // An empty function keeps the current one.
    void setNextSuitableActionFunc(SelectionFunction function);

    virtual kiv::DesignGeometryLayoutAction getDefaultAction() = 0;
    virtual std::vector<kiv::DesignGeometryLayoutAction> getActions(bool startOfDrawing) = 0;
    // getActions(previous == 0).
    virtual std::vector<kiv::DesignGeometryLayoutAction> getNextActions(RuxoAlignmentCDG::HCurveType previous);
    // The next actions that draw `wanted` and are allowed after `previous`.
    virtual std::vector<kiv::DesignGeometryLayoutAction>
    getNextActionsByElementType(RuxoAlignmentCDG::HCurveType previous, RuxoAlignmentCDG::HCurveType wanted);
    virtual kiv::DesignGeometryLayoutAction getNextDefaultAction(RuxoAlignmentCDG::HCurveType previous);
    virtual kiv::DesignGeometryLayoutAction getNextDefaultActionByElementType(RuxoAlignmentCDG::HCurveType previous,
                                                                               RuxoAlignmentCDG::HCurveType wanted);
    virtual bool isActionAllowed(RuxoAlignmentCDG::HCurveType previous, kiv::DesignGeometryLayoutAction id) const = 0;
    virtual bool isCheckArcLessThan180() const = 0;

protected:
    kiv::DesignGeometryLayoutAction select(RuxoAlignmentCDG::HCurveType previous,
                                           const std::vector<kiv::DesignGeometryLayoutAction>& candidates) const;

    SelectionFunction nextSuitableActionFunc;
};

class DesignGeometryStateConfigurator : public IDesignGeometryStateConfigurator {
public:
    // How the next element type follows from the previous one.
    enum ElementTransitionRule : int {
        DefaultElementType = 1,      // the default action's type
        SameElementType = 2,         // the previous type
        AlternativeElementType = 3,  // an arc after a line or spiral, a line after anything else
    };

    DesignGeometryStateConfigurator();
    DesignGeometryStateConfigurator(const DesignGeometryStateConfigurator&) = default;
    DesignGeometryStateConfigurator& operator=(const DesignGeometryStateConfigurator&) = default;
    ~DesignGeometryStateConfigurator() override;

    kiv::DesignGeometryLayoutAction getDefaultAction() override;
    // At the start of a drawing every held id not forced to be tangent; afterwards every held id
    // that is not starting-only.
    std::vector<kiv::DesignGeometryLayoutAction> getActions(bool startOfDrawing) override;
    kiv::DesignGeometryLayoutAction getNextDefaultAction(RuxoAlignmentCDG::HCurveType previous) override;
    bool isActionAllowed(RuxoAlignmentCDG::HCurveType previous, kiv::DesignGeometryLayoutAction id) const override;
    bool isCheckArcLessThan180() const override;
    // 0 after no element or with an unknown rule.
    virtual RuxoAlignmentCDG::HCurveType getNextElementType(RuxoAlignmentCDG::HCurveType previous);
    // False for an id already held, or a starting-only id that is forced to be tangent. The first
    // id added becomes the default action.
    virtual bool addAction(kiv::DesignGeometryLayoutAction id, bool startingOnly);
    virtual void setCheckArcLessThan180(bool check);

    ElementTransitionRule getElementTransitionRule() const { return elementTransitionRule; }
    void setElementTransitionRule(ElementTransitionRule rule) { elementTransitionRule = rule; }

private:
    static RuxoAlignmentCDG::HCurveType GetAlternativeElemType(RuxoAlignmentCDG::HCurveType type);

    ElementTransitionRule elementTransitionRule = DefaultElementType;
    kiv::DesignGeometryLayoutAction defaultAction = kiv::NoLayoutAction;
    // Id to its starting-only flag.
    std::unordered_map<kiv::DesignGeometryLayoutAction, bool> allowedActions;
    bool checkArcLessThan180 = false;
};

} // namespace kiv::DesignGeometry
