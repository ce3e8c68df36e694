/*
 * Turns drags and typed values on an alignment's grips into edits of the shared alignment: the
 * point between two curves, a PI or its arc's radius, and the middle of the curves at a PI. A
 * mouse move edits the shared alignment, publishes the change as a preview and has the earlier
 * shape put back. Mouse up commits the preview snapshot before the base class handles the event. A
 * changed property takes the other way in: its edit stays, and the action ends if something
 * changed. The editors write into a separate result that replaces the shared shape on success, so
 * a refused edit leaves that shape alone.
 */
#include "ActionBindingHandlers/GripPointActions.h"

#include "Alignment/StatusCodeInfo.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Platform/StringUtils.h"
#include "RuxoAlignment/CurveUtils.h"
#include "RuxoAlignment/Editors.h"
#include "RuxoAlignment/HSolver.h"
#include "RuxoAlignment/MathUtils.h"

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace kiv::DesignGeometry {

using namespace RuxoAlignmentCDG;
using Vec3 = kiv::Vec<3, double>;

namespace {

// Stands in for the whole key state when a flat arc forces sliding, so that the later
// isShiftKeyDown checks answer as if the key were held.
constexpr long long kShiftBit = 0x2000000LL;
// Arcs flatter than this next to the dragged point always slide.
constexpr double kSlideArcAngle = 0.3141592653589793;

// The map is static because callers get a reference to it, which has to stay valid after the call.
const std::map<std::string, HCurve>& noSkipCurves() {
    static const std::map<std::string, HCurve> none;
    return none;
}

// NaN marks a grip that has no position yet. Zeros would not do, since the origin is a position a
// point can really have.
kiv::Dom unsetPoint() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return pointToDom(Vec3(nan, nan, nan));
}

// The curve edits work in plan. The height is dropped here, and callers that need it keep it from
// the original point.
Point2d flat(const Vec3& p) { return Point2d(p.x(), p.y()); }

// The cursor goes out as a property value, so it reaches the host through the binding handler
// rather than by a direct call.
void setCursor(FeaturePropertyActionBase& action, bool possible) {
    action.setPropertyValue("_cursorUpdate", kiv::Dom(possible ? "ClosedHandCursor" : "ForbiddenCursor"));
}

// Curves recorded while editing a reversed alignment run backwards compared with the shared one.
// All three maps are turned, the deleted curves too, because those were also read from the
// reversed shape. The ids used as keys stay as they are.
void reverseRecorded(CurveChangeInfo& change) {
    for (auto* map : {&change.getAdded(), &change.getDeleted(), &change.getModified()})
        for (auto& entry : *map) entry.second.reverse();
}

// The editor call behind both ends: `result` holds the edited `shape` when the status is below 100.
StatusCode editCurveStart(const HAlignment& shape, const std::string& id, const Point2d& point,
                          const ContinuityConstraint& constraint, CurveChangeInfo& changeInfo, bool slide,
                          HAlignment& result) {
    // Fetches the neighbours along with the curve, because the curve before it decides which
    // editor moves the joint.
    HCurve curve, previous, next;
    if (!shape.getCurve(id, curve, previous, next)) return kInvalidInput;
    StatusCode status = kCannotSolve;
    // Where an arc runs into a line, the joint is moved as the end of the arc, not as the start of
    // the line, so the call names the previous curve's id. The arc editor also takes the slide
    // flag, which the line editor does not.
    if (curve.getHCurveType() == kHCurveLine && previous.getHCurveType() == kHCurveArc) {
        status = ArcEditor::setCurveEndPoint(shape, previous.getGuid(), point, constraint, result, changeInfo, slide);
    } else if (curve.getHCurveType() == kHCurveLine) {
        status = LineEditor::setCurveStartPoint(shape, id, point, constraint, result, changeInfo);
    } else if (curve.getHCurveType() == kHCurveArc) {
        status = ArcEditor::setCurveStartPoint(shape, id, point, constraint, result, changeInfo, slide);
    } else {
        // A curve that is neither line nor arc, such as a spiral, cannot have its start moved. The
        // result stays empty and the caller keeps its shape.
        return kCannotSolve;
    }
    // The editors hand over the edited alignment with every success; one that left `result`
    // alone (nothing to change) means the alignment as it was.
    if (isSuccess(status) && result.isEmpty()) result = shape;
    return status;
}

} // namespace

namespace GripInput {

// Accepts exactly one entry, which must be a string. The output is written on success alone, so a
// caller's value survives a refusal.
bool singleGripInfo(const kiv::Dom& value, std::string& out) {
    const kiv::Dom& info = value["_gripInfo"];
    if (!info.isArray() || info.size() != 1 || !info[0].isString()) return false;
    out = info[0].asString();
    return true;
}

// The output is overwritten even when the answer is false, so a caller must not go on with it
// then. One NaN or infinite coordinate is enough to refuse the point, the height included.
bool finitePoint(const kiv::Dom& value, const std::string& name, Vec3& out) {
    out = pointFromDom(value[name]);
    return std::isfinite(out.x()) && std::isfinite(out.y()) && std::isfinite(out.z());
}

// Builds the notification without asking whether it should appear; the caller checks the record's
// showNotification first.
kiv::UserNotification statusNotification(const kiv::OskAlignment::StatusCodeInfo& record) {
    kiv::UserNotification notification;
    notification.kind = record.isCurveAngleLimit ? 5 : 4;
    notification.identifier = "kiv::AlignmentStatusCodeInfo";
    notification.text = record.message;
    return notification;
}

} // namespace GripInput

// ---------------------------------------------------------------------------------------------

GripPointGeometryAction::GripPointGeometryAction(std::shared_ptr<Alignment3d>& alignment)
    : FeaturePropertyActionBase(alignment) {}

GripPointGeometryAction::~GripPointGeometryAction() = default;

// Handles a point set through the property instead of by the mouse. The edit runs with preview
// off, so an accepted point stays in the shared alignment at once, with no snapshot to commit.
void GripPointGeometryAction::onGeometryPointChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    if (!property) return;
    const Vec3 point = pointFromDom(value[property->getName()]);
    // The host can send back the position the last edit already used. With a last point of (10,
    // 20), a new one of (10.005, 20) lies within the tolerance of 0.01 and returns without an edit
    // or a veto.
    if (MathUtils::fuzzyEqual(flat(point), flat(lastGripPoint), 0.01)) return;
    CurveChangeInfo change;
    // A refused point is vetoed, so the host does not keep showing it.
    if (!setGripPointGeometry(property, value, false, change)) {
        if (veto) *veto = true;
        return;
    }
    // An accepted point that changed no curve leaves the action running.
    if (!change.isEmpty()) setEndAction(kiv::Dom());
}

// The base refuses each point. A derived action has to override this for either of the two callers
// in this class to have an effect.
bool GripPointGeometryAction::setGripPointGeometry(const Property*, const kiv::Dom&, bool, CurveChangeInfo&) {
    return false;
}

// Shared drag step of the actions with a movable point. The property's own name is the key under
// which the position is looked up in the value, so one function serves differently named
// properties.
void GripPointGeometryAction::previewDragStep(const Property* property, const kiv::Dom& value, bool* veto) {
    if (!property || !sharedAlignment) return;
    Vec3 point;
    if (!GripInput::finitePoint(value, property->getName(), point)) {
        if (veto) *veto = true;
        return;
    }
    // The edit reaches the shared alignment only to be published: the preview puts the state
    // before it back, and a refused edit never commits. So no copy of the whole alignment is
    // needed to keep the committed state during the drag.
    CurveChangeInfo change;
    // The answer is dropped on purpose of the drag: a refused step is not vetoed but shows through
    // the status and the cursor, and the next mouse move simply tries again.
    setGripPointGeometry(property, value, true, change);
}

// ---------------------------------------------------------------------------------------------

GeometryPointAction::GeometryPointAction(std::shared_ptr<Alignment3d>& alignment) : GripPointGeometryAction(alignment) {
    // Starts out unset, so that no real position is claimed before the first drag or entry. The
    // callback is registered with this action as its owner and captures it, so it must not be
    // called once the action is gone.
    addProperty("_gripPoint", unsetPoint(), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onGeometryPointChanging(property, value, veto); });
        });
}

// The dispatcher is a shared instance that outlives the action, so a tip still marked as shown is
// taken down here.
GeometryPointAction::~GeometryPointAction() {
    if (tipShown) kiv::UserNotificationDispatcher::Instance().hideNotification("kiv::GeometryPointAction");
}

eGeometryType GeometryPointAction::getGeometryType(const Property&) { return eGeometryType(0); }

void GeometryPointAction::onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    previewDragStep(property, value, veto);
}

void GeometryPointAction::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    commitPreviewSnapshot();
    // The reset must follow the commit, which needs the snapshot. With the snapshot gone, the next
    // edit reads its pair of curve ids afresh from the grip info.
    previewSnapshot.reset();
    FeaturePropertyActionBase::onMouseButtonUp(property, value, veto);
    tipShown = false;
}

// Checks the input, decides whether the point slides, projects it onto a neighbouring line if so,
// and then moves the joint. False means the shared alignment was not changed. With preview on,
// true means the change was published and the earlier shape put back.
bool GeometryPointAction::setGripPointGeometry(const Property* property, const kiv::Dom& value, bool preview,
                                               CurveChangeInfo& changeInfo) {
    if (!property || !sharedAlignment) return false;
    std::string info;
    if (!GripInput::singleGripInfo(value, info)) return false;
    long long keyState = value["_keypressed"].asInt(0);
    Vec3 point;
    if (!GripInput::finitePoint(value, property->getName(), point)) return false;
    // Stored before the edit and replaced further down by the projected point if the edit
    // succeeds.
    lastGripPoint = point;
    const bool dragging = value["_isByMouseDragging"].asBool(false);

    // The info has three parts separated by spaces: the curve before the point, a middle part that
    // is not read here, and the curve after it. For "A x B" the point joins A and B.
    const std::vector<std::string> tokens = kiv::StringUtils::Split(info, " ", {});
    if (tokens.size() != 3) return false;
    // While a snapshot exists the pair from the earlier step is kept, so a whole drag moves the
    // same joint even if a later value names other curves.
    if (!previewSnapshot) {
        prevCurveId = tokens[0];
        nextCurveId = tokens[2];
    }
    const HAlignment& shape = sharedAlignment->hAlignment;

    HCurve a, b;
    const bool hasA = !prevCurveId.empty() && shape.getCurve(prevCurveId, a);
    const bool hasB = !nextCurveId.empty() && shape.getCurve(nextCurveId, b);
    // One flat arc on either side is enough. An arc with angle 0.2 is below the limit of about
    // 0.314, a tenth of pi, and turns sliding on; one with angle 0.5 leaves the real key state
    // alone. The state is replaced, not combined, and the tip below sees the replaced value as
    // well.
    for (const HCurve* c : {hasA ? &a : nullptr, hasB ? &b : nullptr}) {
        if (c && c->getHCurveType() == kHCurveArc && c->getArc().getAngle() < kSlideArcAngle) keyState = kShiftBit;
    }

    const bool slide = isShiftKeyDown(keyState);
    if (slide) {
        const HCurve l = getLineToProjectTo(shape, prevCurveId, nextCurveId);
        if (l.isValid()) {
            Point2d dir;
            l.getTangent(0.0, dir);
            const Point2d through = l.getEndPoint();
            // Drops the point perpendicularly onto the endless line through the curve, which
            // relies on a tangent of unit length. For a line from (0, 0) to (10, 0) and the point
            // (4, 3), the offset along the line is 4 - 10 = -6, which gives (4, 0).
            const Point2d projected = through + dir * (flat(point) - through).dot(dir);
            const double ds = (projected - l.getStartPoint()).length();
            const double de = (projected - l.getEndPoint()).length();
            const double len = l.getLength();
            // Refuses a slide past the line's far end, which would turn the line around. Take the
            // next curve from (0, 0) to (10, 0): its start slid to (12, 0) has ds 12, de 2 and
            // length 10, so it is refused. Slid back to (-15, 0), ds is 15 but de is 25, so it
            // passes: the line just grows. The second half mirrors this for the previous curve's
            // end.
            if ((l.getGuid() == nextCurveId && ds > len && ds > de) ||
                (l.getGuid() == prevCurveId && de > len && de > ds)) {
                setCursor(*this, false);
                return false;
            }
            point = Vec3(projected.x(), projected.y(), point.z());
        }
    }

    // The edit hands back the shape it replaced: the preview puts it back without a copy of the
    // whole alignment, and the tip reads it.
    ReplacedShape previous;
    const StatusCode status = movePoint(prevCurveId, nextCurveId, flat(point), changeInfo, slide, &previous);
    // Set for failures too, before the notification is updated, so that the host learns why a
    // point was refused.
    setStatus(status);
    updateNotificationForStatus(dragging, false);
    if (isFailure(status)) {
        setCursor(*this, false);
        return false;
    }
    // Keeps the point really used. After sliding (4, 3) to (4, 0), a later property change is
    // compared with (4, 0).
    lastGripPoint = point;
    setCursor(*this, true);
    if (preview) {
        // The lambda refers to a local variable, so it has to run before this call returns, and
        // once at most, because putting back moves the contents out. For the same reason the tip
        // then reads the shared alignment and not the replaced shape.
        setPreviewChangeInfo(
            changeInfo, [&previous](HAlignment& shape) { previous.putBack(shape); }, noSkipCurves());
        displaySlidePointTip(sharedAlignment->hAlignment, tokens[0], tokens[2], keyState);
    } else {
        // A joint edit keeps every curve's kind, id and place, all the tip reads of the shape.
        displaySlidePointTip(previous.byCurves ? sharedAlignment->hAlignment : previous.shape, tokens[0], tokens[2],
                             keyState);
    }
    return true;
}

StatusCode GeometryPointAction::movePoint(const std::string& a, const std::string& b, const Point2d& point,
                                          CurveChangeInfo& changeInfo, bool slide, ReplacedShape* previous) {
    // A copy, so the extra option for a joint between two lines applies to this move alone and not
    // to the action's own constraint.
    ContinuityConstraint constraint = getContinuityConstraint();
    if (sharedAlignment) {
        HCurve first, second;
        if (sharedAlignment->hAlignment.getCurve(a, first) && sharedAlignment->hAlignment.getCurve(b, second) &&
            first.getHCurveType() == kHCurveLine && second.getHCurveType() == kHCurveLine)
            constraint.addOption(0);
    }
    // The joint is one point, so moving it from one side is enough. The end of the first curve is
    // used whenever there is one; an empty first id means the alignment's start, where the second
    // curve's start is moved instead.
    if (!a.empty()) return setCurveEndPoint(a, point, constraint, changeInfo, slide, previous);
    return setCurveStartPoint(b, point, constraint, changeInfo, slide, previous);
}

namespace {

// The edited shape takes the shared one's place; the one it replaced goes to `previous` when
// asked for.
void install(Alignment3d& shared, HAlignment&& edited, GeometryPointAction::ReplacedShape* previous) {
    if (previous) {
        // The old shape has to be moved out before the edited one is assigned over it.
        previous->shape = std::move(shared.hAlignment);
        previous->byCurves = false;
        shared.hAlignment = std::move(edited);
    } else {
        shared.hAlignment = std::move(edited);
    }
}

// Curves on each side of an edited curve that the joint editors may read: its neighbours, theirs
// for the tangency check, and one more.
constexpr std::size_t kJointEditMargin = 3;

// The curves around position `at` as an alignment of their own; false when the alignment is
// closed (its ends meet around the seam), short enough to be edited whole, or when the part would
// close on itself.
bool partAround(const HAlignment& shape, std::size_t at, HAlignment& part) {
    const std::size_t count = shape.getCurveCount();
    // With a margin of 3, an alignment of up to 7 curves gains nothing from a part and is left to
    // the whole edit.
    if (count <= 2 * kJointEditMargin + 1 || at >= count || shape.isClosedGeometry()) return false;
    // The window is cut off at the alignment's ends. Of 20 curves, position 10 gives curves 7 to
    // 13, position 1 gives 0 to 4, and position 19 gives 16 to 19.
    const std::size_t first = at > kJointEditMargin ? at - kJointEditMargin : 0;
    const std::size_t end = std::min(count, at + kJointEditMargin + 1);
    for (std::size_t i = first; i < end; ++i) {
        if (part.addCurve(shape.curves()[i]) != kSuccess) return false;
    }
    // The count check catches curves that were merged or dropped while being added; the editors
    // would then see other neighbours than in the full alignment.
    return !part.isClosedGeometry() && part.getCurveCount() == end - first;
}

} // namespace

// The flag tells which member holds the old state: single curves to swap back, or a whole shape.
// The whole shape is moved out, so this works once per edit.
void GeometryPointAction::ReplacedShape::putBack(HAlignment& into) {
    // Replacing the curves cannot fail unless the shape was changed meanwhile; then it is left
    // as it is rather than made up from parts of two shapes.
    if (byCurves) into.replaceCurves(curves);
    else into = std::move(shape);
}

// Tries the edit on a few curves around the joint, to spare copying a long alignment. True means
// the question is answered, which includes a refusal by the editor. False means the caller must
// edit the whole alignment; the change info, the replaced shape and the status are then as they
// were.
bool GeometryPointAction::editAroundJoint(const std::string& id, const Point2d& point,
                                          const ContinuityConstraint& constraint, CurveChangeInfo& changeInfo,
                                          bool slide, bool reversed, ReplacedShape* previous, StatusCode& status) {
    HAlignment& shape = sharedAlignment->hAlignment;
    const long long at = shape.getCurveIndex(id);
    HAlignment part;
    if (at < 0 || !partAround(shape, static_cast<std::size_t>(at), part)) return false;
    // The editors read the curve, its neighbours and theirs, all in the part: they answer there
    // as on the whole alignment, whose other curves they neither read nor change.
    if (reversed) part.reverse();
    // Recorded in a copy, so that giving up further down leaves no half-made records for the whole
    // edit that follows.
    CurveChangeInfo change = changeInfo;
    HAlignment result;
    const StatusCode edited = editCurveStart(part, id, point, constraint, change, slide, result);
    if (reversed) reverseRecorded(change);
    if (isSuccess(edited)) {
        // Swapping curves one for one cannot express a curve that appears or vanishes, so such an
        // edit is done again on the whole alignment.
        if (!change.getAdded().empty() || !change.getDeleted().empty()) return false;
        std::vector<HCurve> curves, replaced;
        for (const auto& [guid, curve] : change.getModified()) {
            HCurve old;
            // The old curves are collected before the swap, since afterwards the shared shape no
            // longer has them.
            if (!shape.getCurve(guid, old)) return false;
            curves.push_back(curve);
            replaced.push_back(std::move(old));
        }
        if (shape.replaceCurves(curves) != kSuccess) return false;
        if (previous) {
            previous->curves = std::move(replaced);
            previous->byCurves = true;
        }
    }
    // Reached after a refusal as well: the editor's answer on the part stands and is not tried
    // again on the whole.
    changeInfo = std::move(change);
    status = edited;
    return true;
}

StatusCode GeometryPointAction::setCurveStartPoint(const std::string& id, const Point2d& point,
                                                   const ContinuityConstraint& constraint,
                                                   CurveChangeInfo& changeInfo, bool slide, ReplacedShape* previous) {
    if (!sharedAlignment) return kInvalidInput;
    // Placeholder that is read only after the joint edit has answered and set it.
    StatusCode around = kSuccess;
    if (editAroundJoint(id, point, constraint, changeInfo, slide, false, previous, around)) return around;
    HAlignment result;
    const StatusCode status =
        editCurveStart(sharedAlignment->hAlignment, id, point, constraint, changeInfo, slide, result);
    // Warnings carry the edit (a slid or projected point) as much as success does.
    if (isSuccess(status)) install(*sharedAlignment, std::move(result), previous);
    return status;
}

// The end of a curve is its start when the alignment is read backwards, so the same start editor
// serves both ends.
StatusCode GeometryPointAction::setCurveEndPoint(const std::string& id, const Point2d& point,
                                                 const ContinuityConstraint& constraint, CurveChangeInfo& changeInfo,
                                                 bool slide, ReplacedShape* previous) {
    if (!sharedAlignment) return kInvalidInput;
    StatusCode around = kSuccess;
    if (editAroundJoint(id, point, constraint, changeInfo, slide, true, previous, around)) return around;
    // Edited on a reversed copy: reversing twice need not give back the same bits, so a refused
    // edit leaves the shared alignment untouched rather than reversed there and back.
    HAlignment reversed = sharedAlignment->hAlignment;
    reversed.reverse();
    HAlignment result;
    const StatusCode status = editCurveStart(reversed, id, point, constraint, changeInfo, slide, result);
    // Turns all entries, so the change info should come in empty; curves recorded earlier in the
    // right direction would be flipped with the new ones.
    reverseRecorded(changeInfo);
    if (isSuccess(status)) {
        // The result must run in the original direction again before it takes the shared shape's
        // place.
        result.reverse();
        install(*sharedAlignment, std::move(result), previous);
    }
    return status;
}

// Finds the straight curve that a sliding point follows. The curve named by the first id, or by
// the second if the first is empty, wins over its neighbour across the joint. If neither is a line
// the answer is an invalid curve, which callers test with isValid.
HCurve GeometryPointAction::getLineToProjectTo(const HAlignment& alignment, const std::string& a,
                                               const std::string& b) const {
    HCurve curve, previous, next;
    const bool byA = !a.empty();
    if (!alignment.getCurve(byA ? a : b, curve, previous, next)) return HCurve();
    const HCurve& other = byA ? next : previous;
    if (curve.getHCurveType() == kHCurveLine) return curve;
    if (other.getHCurveType() == kHCurveLine) return other;
    return HCurve();
}

void GeometryPointAction::displaySlidePointTip(const HAlignment& alignment, const std::string& a,
                                               const std::string& b, long long keyState) {
    std::string tip;
    // No tip while the point already slides, by key or because of a flat arc, nor when the
    // constraint does not keep tangents.
    if (!isShiftKeyDown(keyState) && getContinuityConstraint().getType() == ContinuityConstraint::KeepTangential) {
        HCurve first, last;
        if (getLineToProjectTo(alignment, a, b).isValid()) {
            tip = "Hold Shift to slide the point along the tangent.";
        } else if ((alignment.getFirstConnectedCurve(first) && !b.empty() && first.getGuid() == b) ||
                   (alignment.getLastConnectedCurve(last) && !a.empty() && last.getGuid() == a)) {
            tip = "Hold Shift to slide the point along the curve.";
        }
    }
    auto& dispatcher = kiv::UserNotificationDispatcher::Instance();
    // Called on each successful edit, so it also takes down an earlier tip that no longer applies.
    // Hiding depends on the flag, which avoids a call when this action has nothing on display.
    if (!tip.empty()) {
        kiv::UserNotification notification;
        notification.kind = 2;
        notification.identifier = "kiv::GeometryPointAction";
        notification.text = tip;
        dispatcher.showNotification(notification);
        tipShown = true;
    } else if (tipShown) {
        dispatcher.hideNotification("kiv::GeometryPointAction");
        tipShown = false;
    }
}

// ---------------------------------------------------------------------------------------------

PIGripAction::PIGripAction(std::shared_ptr<Alignment3d>& alignment) : GripPointGeometryAction(alignment) {
    addProperty("_radius", kiv::Dom(0.0), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onRadiusChanging(property, value, veto); });
        });
    // Radius and position are separate properties because they lead to different editors: this one
    // moves the PI, the one above changes an arc.
    addProperty("_piGrip", unsetPoint(), 3, nullptr)
        ->bindChanging(this, [this](const Property* property, const kiv::Dom& value, bool* veto) {
            guardedChanging(veto, [&] { onGeometryPointChanging(property, value, veto); });
        });
}

PIGripAction::~PIGripAction() = default;

eGeometryType PIGripAction::getGeometryType(const Property&) { return eGeometryType(0); }

void PIGripAction::onMouseLocationChanging(const Property* property, const kiv::Dom& value, bool* veto) {
    previewDragStep(property, value, veto);
}

void PIGripAction::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    commitPreviewSnapshot();
    FeaturePropertyActionBase::onMouseButtonUp(property, value, veto);
}

bool PIGripAction::setGripPointGeometry(const Property* property, const kiv::Dom& value, bool preview,
                                        CurveChangeInfo& changeInfo) {
    if (!property || !sharedAlignment) return false;
    // Several entries are accepted here and the first is used, unlike the point grip, which
    // insists on exactly one.
    const kiv::Dom& info = value["_gripInfo"];
    if (!info.isArray() || info.size() < 1 || !info[0].isString()) return false;
    const std::string piId = info[0].asString();
    const bool dragging = value["_isByMouseDragging"].asBool(false);
    ContinuityConstraint constraint = getContinuityConstraint();
    // Added for each PI move, whereas the point grip adds it just between two lines. The
    // constraint is a local copy.
    constraint.addOption(0);
    Vec3 point;
    if (!GripInput::finitePoint(value, property->getName(), point)) return false;
    lastGripPoint = point;
    // The shape the edit replaced, moved back after the preview instead of a copy made before.
    HAlignment previous;
    const StatusCode status = movePoint(piId, flat(point), constraint, changeInfo, &previous);
    setStatus(status);
    updateNotificationForStatus(dragging, false);
    if (isFailure(status)) {
        setCursor(*this, false);
        return false;
    }
    setCursor(*this, true);
    if (preview) {
        // The old shape is a local that the lambda moves from, so it must run at most once and
        // before this call returns.
        setPreviewChangeInfo(
            changeInfo, [&previous](HAlignment& shape) { shape = std::move(previous); }, noSkipCurves());
    }
    return true;
}

StatusCode PIGripAction::movePoint(const std::string& piId, const Point2d& point,
                                   const ContinuityConstraint& constraint, CurveChangeInfo& changeInfo,
                                   HAlignment* previous) {
    if (piId.empty() || !sharedAlignment) return kCannotSolve;
    // Starting from a copy means that a success which leaves the result untouched still installs a
    // complete alignment.
    HAlignment result = sharedAlignment->hAlignment;
    const StatusCode status = HPIEditor::move(sharedAlignment->hAlignment, piId, point, constraint, result, changeInfo);
    if (isSuccess(status)) {
        // Filled on success alone, and before the assignment below overwrites the old shape. After
        // a failure the caller's shape stays as it was.
        if (previous) *previous = std::move(sharedAlignment->hAlignment);
        sharedAlignment->hAlignment = std::move(result);
    }
    return status;
}

// Hands back no replaced shape, because a radius is set outright and not previewed.
StatusCode PIGripAction::updateRadius(const std::string& arcId, double radius, CurveChangeInfo& changeInfo) {
    if (!sharedAlignment) return kInvalidInput;
    HAlignment result = sharedAlignment->hAlignment;
    const StatusCode status = ArcEditor::setRadius(sharedAlignment->hAlignment, arcId, radius, result, changeInfo);
    if (isSuccess(status)) sharedAlignment->hAlignment = std::move(result);
    return status;
}

void PIGripAction::onRadiusChanging(const Property*, const kiv::Dom& value, bool* veto) {
    // The arc comes from the value, not from the grip. Without its id there is nothing to apply
    // the radius to, so the entry is vetoed.
    const std::string arcId = value["_elemId"]["BaseId"].asString();
    if (arcId.empty() || !sharedAlignment) {
        if (veto) *veto = true;
        return;
    }
    CurveChangeInfo change;
    // A radius missing from the value reaches the editor as 0, and the editor's status decides
    // what happens to it.
    const StatusCode status = updateRadius(arcId, value["_radius"].asDouble(0.0), change);
    setStatus(status);
    updateNotificationForStatus(false, false);
    if (isFailure(status)) {
        if (veto) *veto = true;
        return;
    }
    if (!change.isEmpty()) setEndAction(kiv::Dom());
}

// ---------------------------------------------------------------------------------------------

MidPointGripAction::MidPointGripAction(std::shared_ptr<Alignment3d>& alignment) : FeaturePropertyActionBase(alignment) {}

MidPointGripAction::~MidPointGripAction() = default;

eGeometryType MidPointGripAction::getGeometryType(const Property&) { return eGeometryType(0); }

void MidPointGripAction::onMouseLocationChanging(const Property*, const kiv::Dom& value, bool* veto) {
    std::string piId;
    if (!GripInput::singleGripInfo(value, piId) || !sharedAlignment) return;
    Vec3 point;
    if (!GripInput::finitePoint(value, "_mouseLocation", point)) {
        if (veto) *veto = true;
        return;
    }
    // The edit below writes into the shared alignment, so the state before it has to be copied
    // first; the preview call needs both.
    const Alignment3d copy = *sharedAlignment;
    CurveChangeInfo change;
    const StatusCode status = movePoint(piId, flat(point), change);
    // The point was altered to fit when that warning comes back. The cursor then shows the
    // forbidden sign, yet the edit counts as a success and is still previewed.
    setCursor(*this, !(isFailure(status) || status == kWarningInputPointWasChanged));
    auto& dispatcher = kiv::UserNotificationDispatcher::Instance();
    if (isFailure(status)) {
        const kiv::OskAlignment::StatusCodeInfo record = kiv::OskAlignment::getStatusCodeInfo(status, false);
        if (record.showNotification) {
            dispatcher.showNotification(GripInput::statusNotification(record));
        } else {
            // Clears the message of an earlier step that no longer matches the current failure.
            dispatcher.hideNotification();
        }
        return;
    }
    setPreviewChangeInfo(change, *sharedAlignment, copy, noSkipCurves());
}

void MidPointGripAction::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    commitPreviewSnapshot();
    FeaturePropertyActionBase::onMouseButtonUp(property, value, veto);
}

// Bends the curves at a PI so that they pass through the point. A single arc goes straight to the
// arc editor; a spiral-arc-spiral group is solved together with the lines on both sides. Other
// kinds of PI are refused.
StatusCode MidPointGripAction::movePoint(const std::string& piId, const Point2d& point, CurveChangeInfo& changeInfo) {
    if (piId.empty() || !sharedAlignment) return kCannotSolve;
    const HAlignment& shape = sharedAlignment->hAlignment;
    const ContinuityConstraint constraint = getContinuityConstraint();
    HPI pi;
    if (!shape.getHPI(piId, pi) || !pi.isValid()) return kInvalidInput;
    HAlignment result = shape;
    StatusCode status = kCannotSolve;
    if (pi.getType() == HPI::SingleArc) {
        status = ArcEditor::updateArcByPassthroughPt(shape, piId, point, constraint, result, changeInfo, false);
    } else if (pi.getType() == HPI::SpiralArcSpiral) {
        std::vector<std::string> ids;
        if (!pi.getGuids(ids) || ids.size() != 3) return kInvalidInput;
        // Works outwards from the arc, the middle of the three ids: first the spirals on both
        // sides, then the line beyond each. The unused output takes the neighbour that faces back
        // to the arc.
        HCurve arc, spiralIn, spiralOut, lineIn, lineOut, ignored;
        if (!shape.getCurve(ids[1], arc, spiralIn, spiralOut) || !spiralIn.isValid() || !spiralOut.isValid())
            return kInvalidInput;
        if (!shape.getCurve(spiralIn.getGuid(), spiralIn, lineIn, ignored) || !lineIn.isValid()) return kInvalidInput;
        if (!shape.getCurve(spiralOut.getGuid(), spiralOut, ignored, lineOut) || !lineOut.isValid())
            return kInvalidInput;
        // The solver needs exactly line, spiral, arc, spiral, line. A group that touches another
        // curve directly has no line to fit against.
        if (lineIn.getHCurveType() != kHCurveLine || spiralIn.getHCurveType() != kHCurveSpiral ||
            arc.getHCurveType() != kHCurveArc || spiralOut.getHCurveType() != kHCurveSpiral ||
            lineOut.getHCurveType() != kHCurveLine)
            return kNotConnected;
        // Copies that the solver changes in place; the alignment sees them when they are recorded
        // as modified below.
        HLine l1 = lineIn.getHLine(), l2 = lineOut.getHLine();
        HSpiral s1 = spiralIn.getHSpiral(), s2 = spiralOut.getHSpiral();
        HArc a = arc.getHArc();
        status = updateSCSByPt(l1, s1, a, s2, l2, point, false);
        if (isSuccess(status)) {
            for (const HCurve& c : {HCurve(l1), HCurve(s1), HCurve(a), HCurve(s2), HCurve(l2)}) changeInfo.addModified(c);
            const StatusCode applied = CurveUtils::updateHAlignment(changeInfo, result);
            // A failure to apply the curves outweighs the solver's success. Otherwise the solver's
            // status is kept, so a warning gets through.
            if (isFailure(applied)) status = applied;
        }
    } else {
        return kCannotSolve;
    }
    if (isSuccess(status)) sharedAlignment->hAlignment = std::move(result);
    return status;
}

// First solves a plain arc between the lines through the point to get a radius, then fits spirals
// and arc of that radius. The spirals shift the arc, so it can miss the point; both are then
// shortened in small steps until it comes within 1.0. The outputs change when a fit is taken and
// not before.
StatusCode MidPointGripAction::updateSCSByPt(HLine& lineIn, HSpiral& spiralIn, HArc& arc, HSpiral& spiralOut,
                                             HLine& lineOut, const Point2d& point, bool alternative) {
    if (alternative) return kInvalidInput;
    // The solver gets copies of the lines, so the fits below still start from the ones passed in.
    HLine firstTry = lineIn, secondTry = lineOut;
    RuxoArc through;
    const StatusCode solved = HSolver::solveArc_BetweenLinesByPoint(firstTry, secondTry, point, false, through);
    if (isFailure(solved)) return solved;
    const double radius = through.getRadius();
    double lengthIn = spiralIn.getLength(), lengthOut = spiralOut.getLength();

    // One fit with the given lengths; on success the outputs take it.
    auto fit = [&](double in, double out, bool& passes) {
        HLine l1 = lineIn, l2 = lineOut;
        RuxoSpiral s1, s2;
        RuxoArc fitted;
        const StatusCode status =
            HSolver::solveSCS_BetweenLinesByRadiusSpLen(l1, l2, radius, in, out, s1, fitted, s2, false);
        passes = isSuccess(status) && fitted.isOn(point, 1.0);
        return std::make_tuple(status, l1, s1, fitted, s2, l2);
    };
    // Position 0 of the tuple is the status; the curves follow in the order they have along the
    // alignment.
    auto take = [&](const auto& fitted) {
        lineIn.setLine(std::get<1>(fitted));
        spiralIn.setSpiral(std::get<2>(fitted));
        arc.setArc(std::get<3>(fitted));
        spiralOut.setSpiral(std::get<4>(fitted));
        lineOut.setLine(std::get<5>(fitted));
    };
    bool passes = false;
    const auto first = fit(lengthIn, lengthOut, passes);
    if (passes) {
        take(first);
        return std::get<0>(first);
    }
    bool shortened = false;
    StatusCode status = kCannotSolveShown;
    // Each round takes 1 percent off both lengths, which keeps their ratio. Lengths of 100 and 50
    // stop after at most 390 rounds, when the shorter one has dropped to 1.0 or below. The radius
    // stays the same throughout, and a failed first fit does not prevent the search.
    while (lengthIn > 1.0 && lengthOut > 1.0) {
        shortened = true;
        lengthIn *= 0.99;
        lengthOut *= 0.99;
        const auto next = fit(lengthIn, lengthOut, passes);
        if (passes) {
            take(next);
            return kSuccess;
        }
        status = kCannotSolveShown;
    }
    // Shortening was tried and no fit came close enough, so the outputs stay as they were passed
    // in.
    if (shortened) return status;
    // Reached when a spiral was too short to shorten, with a length of 1.0 or less. The first fit
    // is then accepted even though its arc misses the point by more than the tolerance.
    if (isSuccess(std::get<0>(first))) take(first);
    return std::get<0>(first);
}

// ---------------------------------------------------------------------------------------------

GeometryPointActionBindingHandler::GeometryPointActionBindingHandler(
    const std::shared_ptr<FeaturePropertyActionBase>& action)
    : CommonActionBindingHandler(action) {}

// The base binds to the output properties the action has at this moment, so the action must be
// fully built before its handler is made.
PIGripActionBindingHandler::PIGripActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action)
    : CommonActionBindingHandler(action) {}

MarkupActionBindingHandler::MarkupActionBindingHandler(const std::shared_ptr<FeaturePropertyActionBase>& action)
    : CommonActionBindingHandler(action) {}

} // namespace kiv::DesignGeometry
