/*
 * Turns cursor events into a live drag of one line or arc, and into a station and offset readout.
 * During a drag, an event after the anchoring one applies its whole offset to the shared
 * alignment, hands the moved and original states to the preview, and puts the original back.
 * Mouse-up commits the snapshot and clears the anchor; Escape clears the anchor and leaves the
 * rest to the base class. The readout edits nothing and only publishes a property.
 */
#include "ActionBindingHandlers/MarkupActions.h"

#include "ActionBindingHandlers/GripPointActions.h"
#include "Alignment/StatusCodeInfo.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "RuxoAlignment/Editors.h"

#include <cmath>
#include <limits>
#include <map>

namespace kiv::DesignGeometry {

using namespace RuxoAlignmentCDG;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN in both coordinates means that no drag is under way. A cursor cannot be mistaken for it,
// since points that are not finite are refused, whereas the origin would be a legal anchor.
kiv::Vec<2, double> noAnchor() { return kiv::Vec<2, double>(kNaN, kNaN); }

kiv::Dom readout(const char* key, const kiv::Dom& value, int unitType) {
    kiv::Dom entry = kiv::Dom::Object();
    entry["AttrKey"] = key;
    entry["AttrValue"] = value;
    entry["AttrUnitType"] = unitType;
    return entry;
}

} // namespace

const std::string MarkupAction::_cannotMoveTangent = "Cannot drag to move tangent.";
const std::string MarkupAction::_cannotMoveCurve = "Cannot drag to move curve.";

MarkupAction::MarkupAction(std::shared_ptr<Alignment3d>& alignment)
    : FeaturePropertyActionBase(alignment), dragAnchor(noAnchor()) {}

MarkupAction::~MarkupAction() = default;

eGeometryType MarkupAction::getGeometryType(const Property&) { return eGeometryType(-1); }

void MarkupAction::onMouseLocationChanging(const Property*, const kiv::Dom& value, bool* veto) {
    std::string elementId;
    if (!GripInput::singleGripInfo(value, elementId)) return;
    kiv::Vec<3, double> cursor;
    if (!GripInput::finitePoint(value, "_mouseLocation", cursor)) {
        if (veto) *veto = true;
        return;
    }
    // With the anchor at (100, 50), a cursor at (103, 54) gives the offset (3, 4) and a following
    // one at (105, 50) gives (5, 0), not (2, -4), because both are measured from the anchor.
    if (std::isnan(dragAnchor.x()) && std::isnan(dragAnchor.y())) {
        dragAnchor = kiv::Vec<2, double>(cursor.x(), cursor.y());
        return;
    }
    HCurve element;
    if (elementId.empty() || !sharedAlignment || !sharedAlignment->hAlignment.getCurve(elementId, element)) return;
    // A full copy is needed because translateElement writes its result straight into the shared
    // alignment.
    const Alignment3d before = *sharedAlignment;
    CurveChangeInfo change;
    const StatusCode status = translateElement(elementId, cursor, change);
    auto& dispatcher = kiv::UserNotificationDispatcher::Instance();
    if (isSuccess(status)) {
        setPropertyValue("_cursorUpdate", kiv::Dom("ClosedHandCursor"));
        // This must run while the shared alignment still holds the moved shape, which is passed as
        // the new state beside the copy taken before.
        setPreviewChangeInfo(change, *sharedAlignment, before, {});
        dispatcher.hideNotification();
    } else {
        setPropertyValue("_cursorUpdate", kiv::Dom("ForbiddenCursor"));
        const kiv::OskAlignment::StatusCodeInfo record = kiv::OskAlignment::getStatusCodeInfo(status, false);
        if (record.showNotification) {
            // For these types a message about the drag replaces the general status text. Spirals
            // get the curve message, as translateElement moves only lines and arcs.
            const HCurveType type = element.getHCurveType();
            kiv::UserNotification notification = GripInput::statusNotification(record);
            if (type == kHCurveLine || type == kHCurveArc || type == kHCurveSpiral) {
                notification.kind = 5;
                notification.identifier = "kiv::MarkupAction";
                notification.text = type == kHCurveLine ? _cannotMoveTangent : _cannotMoveCurve;
            }
            dispatcher.showNotification(notification);
        } else {
            dispatcher.hideNotification();
        }
    }
    // Every event moves the element from where it was when the drag began.
    *sharedAlignment = before;
}

void MarkupAction::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    // The commit comes before the reset, which would otherwise drop the snapshot. Clearing the
    // anchor makes the next drag take a new one at its first event.
    commitPreviewSnapshot();
    dragAnchor = noAnchor();
    previewSnapshot.reset();
    FeaturePropertyActionBase::onMouseButtonUp(property, value, veto);
}

void MarkupAction::onEscapeKeyDown(const Property* property, const kiv::Dom& value, bool* veto) {
    dragAnchor = noAnchor();
    FeaturePropertyActionBase::onEscapeKeyDown(property, value, veto);
}

StatusCode MarkupAction::translateElement(const std::string& elementId, const kiv::Vec<3, double>& point,
                                          CurveChangeInfo& changeInfo) {
    HCurve element;
    if (!sharedAlignment || !sharedAlignment->hAlignment.getCurve(elementId, element) || !element.isValid())
        return kNotConnected;
    ContinuityConstraint constraint = getContinuityConstraint();
    constraint.addOption(0);
    // The anchor must be set by now: a NaN anchor would make both components NaN, so the caller
    // returns on the event that sets it.
    const Point2d offset(point.x() - dragAnchor.x(), point.y() - dragAnchor.y());
    const HAlignment& shape = sharedAlignment->hAlignment;
    HAlignment result = shape;
    StatusCode status;
    if (element.getHCurveType() == kHCurveLine) {
        status = LineEditor::moveByOffset(shape, elementId, offset, result, changeInfo, constraint);
    } else if (element.getHCurveType() == kHCurveArc) {
        status = ArcEditor::moveByOffset(shape, elementId, offset, result, changeInfo, constraint);
    } else {
        return kOutOfRange;
    }
    // A refused edit's output is empty: installing it would lose the alignment.
    if (isSuccess(status)) sharedAlignment->hAlignment = std::move(result);
    return status;
}

StatusLineAction::StatusLineAction(std::shared_ptr<Alignment3d>& alignment) : FeaturePropertyActionBase(alignment) {
    addProperty("_statusLineText", 3, nullptr);
}

StatusLineAction::~StatusLineAction() = default;

void StatusLineAction::onMouseLocationChanging(const Property*, const kiv::Dom& value, bool* veto) {
    if (!sharedAlignment || !getProperty("_statusLineText")) {
        if (veto) *veto = true;
        return;
    }
    const kiv::Vec<3, double> point = pointFromDom(value);
    double station = 0.0, offset = 0.0;
    // Only kSuccess itself counts as found, not every status that isSuccess accepts.
    const bool found =
        sharedAlignment->hAlignment.getDistanceAtPoint(Point2d(point.x(), point.y()), station, offset, true) ==
        kSuccess;
    // Without a station the readout is empty rather than a made-up station 0, offset 0.
    kiv::Dom text = kiv::Dom::Array();
    text.append(readout("Station : ", found ? kiv::Dom(station) : kiv::Dom(), 4));
    // The sign is dropped, so offsets of -2.5 and 2.5 read the same.
    text.append(readout("Offset : ", found ? kiv::Dom(std::abs(offset)) : kiv::Dom(), 2));
    if (!setPropertyValue("_statusLineText", text) && veto) *veto = true;
}

} // namespace kiv::DesignGeometry
