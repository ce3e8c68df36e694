// The grip editing actions on the shared alignment: GeometryPointAction drags the point where
// one element ends and the next begins ("_gripPoint", optionally sliding along the adjacent
// tangent line), PIGripAction drags a PI ("_piGrip") or edits an arc radius ("_radius"), and
// MidPointGripAction makes the curve at a PI pass through the cursor. A drag previews on every
// "_mouseLocation" change (the shared alignment keeps its committed state) and commits the last
// preview at mouse-up; a typed point or radius edits the shared alignment at once. Points that
// are not finite and grip infos of the wrong shape are refused before any editor runs.
//
// The binding handlers of the grip family (and of the markup action) offer nothing to edit and
// no mini toolbar.
#pragma once

#include "ActionBindingHandlers/FeaturePropertyActionBase.h"
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "Alignment/StatusCodeInfo.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/HCurve.h"
#include "RuxoAlignment/StatusCode.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class GripPointGeometryAction : public FeaturePropertyActionBase {
public:
    explicit GripPointGeometryAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~GripPointGeometryAction() override;

    // The changing handler of a typed or dropped grip point: one edit, ended through
    // "_endAction" when it touched curves; vetoed when the edit is refused.
    virtual void onGeometryPointChanging(const Property* property, const kiv::Dom& value, bool* veto);
    // One edit for the point under the property's name in `value`; `preview` during a drag.
    virtual bool setGripPointGeometry(const Property* property, const kiv::Dom& value, bool preview,
                                      CurveChangeInfo& changeInfo);

protected:
    // A drag step: the edit goes into the preview snapshot, the shared alignment keeps its state.
    void previewDragStep(const Property* property, const kiv::Dom& value, bool* veto);

    kiv::Vec<3, double> lastGripPoint{0.0, 0.0, 0.0};
};

class GeometryPointAction : public GripPointGeometryAction {
public:
    // What an edit of the shared alignment replaced: its whole horizontal shape, or (`byCurves`)
    // only the curves it gave new forms, which go back in their places.
    struct ReplacedShape {
        RuxoAlignmentCDG::HAlignment shape;
        std::vector<RuxoAlignmentCDG::HCurve> curves;
        bool byCurves = false;
        // Puts it back into `into`, the shape the edit went to.
        void putBack(RuxoAlignmentCDG::HAlignment& into);
    };

    explicit GeometryPointAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~GeometryPointAction() override;

    eGeometryType getGeometryType(const Property& property) override;
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    bool setGripPointGeometry(const Property* property, const kiv::Dom& value, bool preview,
                              CurveChangeInfo& changeInfo) override;

protected:
    // Moves the joint of A (ends there) and B (starts there); an empty A moves B's start. An edit
    // that reaches the shared alignment (status below 100) hands its horizontal shape as it was
    // to `previous` when one is given.
    RuxoAlignmentCDG::StatusCode movePoint(const std::string& a, const std::string& b,
                                           const RuxoAlignmentCDG::Point2d& point, CurveChangeInfo& changeInfo,
                                           bool slide, ReplacedShape* previous = nullptr);
    RuxoAlignmentCDG::StatusCode setCurveStartPoint(const std::string& id, const RuxoAlignmentCDG::Point2d& point,
                                                    const RuxoAlignmentCDG::ContinuityConstraint& constraint,
                                                    CurveChangeInfo& changeInfo, bool slide,
                                                    ReplacedShape* previous = nullptr);
    // The end, edited as the start of the reversed alignment.
    RuxoAlignmentCDG::StatusCode setCurveEndPoint(const std::string& id, const RuxoAlignmentCDG::Point2d& point,
                                                  const RuxoAlignmentCDG::ContinuityConstraint& constraint,
                                                  CurveChangeInfo& changeInfo, bool slide,
                                                  ReplacedShape* previous = nullptr);

    std::string prevCurveId;
    std::string nextCurveId;

private:
    // The joint edit of the curve's start on the few curves around it (`reversed`: on them
    // reversed, where the curve's end is a start), its record put into the shared alignment
    // curve by curve. False, nothing done, where that cannot stand for the edit of the whole
    // alignment (a closed or short one, a record that adds or deletes curves); `status` otherwise.
    bool editAroundJoint(const std::string& id, const RuxoAlignmentCDG::Point2d& point,
                         const RuxoAlignmentCDG::ContinuityConstraint& constraint, CurveChangeInfo& changeInfo,
                         bool slide, bool reversed, ReplacedShape* previous, RuxoAlignmentCDG::StatusCode& status);

    // The line at the joint to slide along: the looked-up element (A, else B) or its neighbour
    // there; an empty curve when neither is a line.
    RuxoAlignmentCDG::HCurve getLineToProjectTo(const RuxoAlignmentCDG::HAlignment& alignment, const std::string& a,
                                                const std::string& b) const;
    void displaySlidePointTip(const RuxoAlignmentCDG::HAlignment& alignment, const std::string& a,
                              const std::string& b, long long keyState);

    bool tipShown = false;
};

class PIGripAction : public GripPointGeometryAction {
public:
    explicit PIGripAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~PIGripAction() override;

    eGeometryType getGeometryType(const Property& property) override;
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;
    bool setGripPointGeometry(const Property* property, const kiv::Dom& value, bool preview,
                              CurveChangeInfo& changeInfo) override;

protected:
    // The PI editor's move, committed to the shared alignment below 100; the shape it replaced
    // goes to `previous` when one is given.
    RuxoAlignmentCDG::StatusCode movePoint(const std::string& piId, const RuxoAlignmentCDG::Point2d& point,
                                           const RuxoAlignmentCDG::ContinuityConstraint& constraint,
                                           CurveChangeInfo& changeInfo, RuxoAlignmentCDG::HAlignment* previous = nullptr);
    // The arc editor's radius, committed below 100; no status, notification or end action.
    RuxoAlignmentCDG::StatusCode updateRadius(const std::string& arcId, double radius, CurveChangeInfo& changeInfo);
    virtual void onRadiusChanging(const Property* property, const kiv::Dom& value, bool* veto);
};

class MidPointGripAction : public FeaturePropertyActionBase {
public:
    explicit MidPointGripAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment);
    ~MidPointGripAction() override;

    eGeometryType getGeometryType(const Property& property) override;
    void onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) override;
    void onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) override;

protected:
    // Makes the PI's curve pass through the point: a single arc through the arc editor, a
    // spiral-arc-spiral group through updateSCSByPt; committed below 100.
    RuxoAlignmentCDG::StatusCode movePoint(const std::string& piId, const RuxoAlignmentCDG::Point2d& point,
                                           CurveChangeInfo& changeInfo);
    // Refits spiral, arc and spiral between the lines so that the arc passes the point, keeping
    // the spiral lengths or shortening both until it does. `alternative` is never requested.
    RuxoAlignmentCDG::StatusCode updateSCSByPt(RuxoAlignmentCDG::HLine& lineIn, RuxoAlignmentCDG::HSpiral& spiralIn,
                                               RuxoAlignmentCDG::HArc& arc, RuxoAlignmentCDG::HSpiral& spiralOut,
                                               RuxoAlignmentCDG::HLine& lineOut,
                                               const RuxoAlignmentCDG::Point2d& point, bool alternative);
};

// The grip family's handlers: nothing editable, nothing dashed, no mini toolbar.
class GeometryPointActionBindingHandler : public CommonActionBindingHandler {
public:
    explicit GeometryPointActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action);
};

class PIGripActionBindingHandler : public CommonActionBindingHandler {
public:
    explicit PIGripActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action);
};

class MarkupActionBindingHandler : public CommonActionBindingHandler {
public:
    explicit MarkupActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action);
};

// Helpers the grip, markup and arc-at-vertex actions share.
namespace GripInput {
// The only string of "_gripInfo"; false unless it is an array of exactly one string.
bool singleGripInfo(const kiv::Dom& value, std::string& out);
// The point under `name` (the origin for any other shape); false when it is not finite.
bool finitePoint(const kiv::Dom& value, const std::string& name, kiv::Vec<3, double>& out);
// The notification of a status record: "kiv::AlignmentStatusCodeInfo", its message, type 5 for
// the curve-angle limit, else 4.
kiv::UserNotification statusNotification(const kiv::OskAlignment::StatusCodeInfo& record);
} // namespace GripInput

} // namespace kiv::DesignGeometry
