// kiv::DesignGeometry::ElementCreationActionBase: the base of every action that appends an element
// to the end of the shared alignment while the user draws. A pointer move ("_mouseLocation")
// previews the next element, a click ("_mouseButtonUp") appends it; both are ignored (vetoed)
// within 0.01 of the last accepted position and vetoed when the element cannot be built, so the
// input property always holds the last position that worked. Points whose x or y is not finite
// are vetoed before the alignment library sees them. Concrete actions provide getActionType and
// appendElement; they are always owned by shared pointers.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionQSVData.h"
#include "ActionBindingHandlers/ElementCreation/Factory/DesignGeometryLayoutAction.h"
#include "ActionBindingHandlers/FeaturePropertyActionBase.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/HAlignment.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv::DesignGeometry {

class FeaturePropertyActionBindingHandlerBaseAbstract;

class ElementCreationActionBase : public FeaturePropertyActionBase,
                                  public std::enable_shared_from_this<ElementCreationActionBase> {
public:
    using Validator = std::function<bool(const kiv::Dom&)>;

    // Accept a value whose number (asDouble(0)) is > 0, and >= 0.
    static const Validator PositiveValidator;
    static const Validator NonNegativeValidator;

    explicit ElementCreationActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~ElementCreationActionBase() override;

    eGeometryType getGeometryType(const Property& property) override;
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;

    virtual kiv::DesignGeometryLayoutAction getActionType() const = 0;
    // A new ElementCreationActionBindingHandlerBase on this action; empty when the action is not
    // owned by a shared pointer.
    virtual std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> createBindingHandler();
    // Builds the next element for the point and publishes it as a preview; the shared alignment
    // keeps its committed state. False when it cannot be built.
    virtual bool previewPoint(const kiv::Vec<3, double>& point);
    // Builds the next element and appends it; "_pointAdded" receives the result. A point that
    // gives no element (within 0.01 of the start point) appends nothing and answers false.
    virtual bool addPoint(const kiv::Vec<3, double>& point);
    // No step of its own at this level.
    virtual bool undo();
    virtual bool canUndo() const;

    const ElementCreationActionQSVData& qsvData() const { return *usageData; }

protected:
    // Points closer than this are the same point (pointer input, start points).
    static constexpr double SamePointTolerance = 0.01;

    // Builds the element ending at (or passing through) the point on the working alignment and
    // records it in `change`; sets a status on failure.
    virtual bool appendElement(const kiv::Vec<3, double>& point, CurveChangeInfo& change) = 0;
    // False (status 103) for an arc of pi or more when "_checkArcLessThan180" is true and the
    // continuity constraint carries option 2.
    virtual bool validateCurve(const RuxoAlignmentCDG::HCurve& curve);
    // A failure with no code of its own becomes 101.
    virtual void updateStatusForSolverFailure();

    std::shared_ptr<ElementCreationActionBase> sharedFromThis();
    // The shared "changing" handler of a typed parameter (`parameter` is the action's member,
    // `lock` its lock property, possibly empty). A typed value locks the parameter; a value that
    // is not a number or that the validator refuses, a locked parameter or no mouse location
    // vetoes the write; a value within 1e-4 of the parameter is taken as it is; a locked value
    // whose preview fails is rolled back.
    void onGeomParamChanging(const Property* property, const kiv::Dom& value, double& parameter, bool* veto,
                             const std::shared_ptr<Property>& lock, const Validator& validator);
    // A new start point clears the locks and starts fresh usage counts.
    void onStartPointChanged(const Property* property, const kiv::Dom& value);
    // Adds a property (access 3, no validator) whose writes run `handler` under this action's
    // name; an exception from it vetoes the write. Empty when the name is taken.
    using ChangingHandler = std::function<void(const Property*, const kiv::Dom&, bool*)>;
    std::shared_ptr<Property> addChangingProperty(const std::string& name, const kiv::Dom& initial,
                                                  ChangingHandler handler);
    // A typed parameter: a property whose writes go through onGeomParamChanging on `parameter`.
    std::shared_ptr<Property> addGeomParameter(const std::string& name, const kiv::Dom& initial, double& parameter,
                                               std::shared_ptr<Property> lock, const Validator& validator);
    // Writes a parameter the action computed (a radius or an angle) to its property so that the
    // host shows it; the parameter's own changing handler lets this write through untouched.
    void publishParameter(const std::string& name, double value);

    // The start point from "_startPoint": false when it is null or its x or y is not finite;
    // three numbers give the point, anything else the origin.
    bool startPoint(kiv::Vec<3, double>& start) const;
    // "_startDir" as a plan direction: false when it is null; three numbers give x and y,
    // anything else the zero vector.
    bool startDirection(kiv::Vec<2, double>& direction) const;
    // The direction the next element leaves `start` in: with "_startDir" null the end tangent of
    // the shared alignment's last curve (copied to `last` when given), otherwise "_startDir"
    // turned by RotateDirection towards the cursor. False without that curve or tangent, or when
    // the direction is not finite.
    bool startTangent(const kiv::Vec<2, double>& start, const kiv::Vec<2, double>& cursor, double startAngle,
                      kiv::Vec<2, double>& tangent, RuxoAlignmentCDG::HCurve* last) const;
    // Where an element leaving the start in a direction begins: the start point and the cursor
    // in plan, and the direction by startTangent. False when either cannot be had; `onStart`
    // when the cursor is within 0.01 of the start (nothing to build).
    struct StartConditions {
        kiv::Vec<2, double> start, cursor, tangent;
        bool onStart = false;
    };
    bool readStartConditions(const kiv::Vec<3, double>& point, double startAngle, StartConditions& conditions,
                             RuxoAlignmentCDG::HCurve* last = nullptr) const;
    // The last connected curve of the shared alignment (not of the working copy); false without
    // an alignment, without curves or when the curve is not valid.
    bool lastConnectedCurve(RuxoAlignmentCDG::HCurve& curve) const;
    // Appends a valid curve to the working alignment and records it as new; false (nothing
    // recorded) when the curve is not valid or the alignment refuses it.
    bool appendCurve(const RuxoAlignmentCDG::HCurve& curve, CurveChangeInfo& change);

    // The direction turned by the angle (degrees) towards the reference: counter-clockwise when
    // the reference lies counter-clockwise of it, else clockwise; a direction facing away from
    // the reference is turned round first.
    static kiv::Vec<2, double> RotateDirection(const kiv::Vec<2, double>& direction,
                                               const kiv::Vec<2, double>& reference, double angleDegrees);
    // Makes a line `length` long from its start along its start tangent (same id). False for
    // another kind of curve or a length that is not > 0.
    static bool UpdateLineLength(RuxoAlignmentCDG::HCurve& curve, double length);

    // The scratch copy of the shared alignment on which appendElement builds.
    RuxoAlignmentCDG::HAlignment workingAlignment;

private:
    void logPropertyUsages();
    // Shared by moves and clicks: reads the stored and the new point and decides whether to act.
    bool acceptsPosition(const char* propertyName, const kiv::Dom& value, kiv::Vec<3, double>& point) const;

    std::unique_ptr<ElementCreationActionQSVData> usageData;
    // Set while publishParameter writes, so that the changing handler accepts the write as is.
    bool publishingParameter = false;
};

} // namespace kiv::DesignGeometry
