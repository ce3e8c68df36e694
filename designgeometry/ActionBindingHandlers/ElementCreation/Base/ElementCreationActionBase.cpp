/*
 * Drives the drawing of one new alignment element from cursor moves, clicks and typed parameters.
 * Each attempt copies the shared alignment into a working one, lets the derived action append its
 * element there, and hands the result on as a preview or as a permanent change. A failed attempt
 * leaves the shared alignment as it was and sets a status instead. Typed parameters go through one
 * check that stores, locks and previews them, and takes them back if the preview fails. The start
 * point and start direction, or else the last connected curve, fix where and how the element
 * begins.
 */
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"

#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "FeaturePropertySystem/PointList.h"
#include "RuxoAlignment/HCurve.h"
#include "RuxoAlignment/MathUtils.h"

#include <cmath>

namespace kiv::DesignGeometry {

namespace {

// Typed values this close to the stored one count as unchanged: 5.00005 against 5 is accepted
// without locking or redrawing.
constexpr double kParameterTolerance = 1e-4;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kPi = 3.141592653589793;

bool planFinite(const kiv::Vec<3, double>& point) { return std::isfinite(point.x()) && std::isfinite(point.y()); }

// A position as an action reads it: three numbers, otherwise the origin.
kiv::Vec<3, double> positionFromDom(const kiv::Dom& value) {
    kiv::Vec<3, double> point;
    readPoint(value, point);
    return point;
}

} // namespace

const ElementCreationActionBase::Validator ElementCreationActionBase::PositiveValidator = [](const kiv::Dom& value) {
    return value.asDouble(0.0) > 0.0;
};

// A value that is not a number falls back to 0 and would pass here, so onGeomParamChanging tests
// for a number before it asks a validator.
const ElementCreationActionBase::Validator ElementCreationActionBase::NonNegativeValidator = [](const kiv::Dom& value) {
    return value.asDouble(0.0) >= 0.0;
};

ElementCreationActionBase::ElementCreationActionBase(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment)
    : FeaturePropertyActionBase(alignment), usageData(std::make_unique<ElementCreationActionQSVData>()) {
    addProperty("_startPoint", 3, nullptr)->bindChanged(this, [this](const Property* property, const kiv::Dom& value) {
        try {
            onStartPointChanged(property, value);
        } catch (...) {
        }
    });
    addProperty("_pointAdded", kiv::Dom(false), 3, nullptr);
    addProperty("_checkArcLessThan180", kiv::Dom(false), 3, nullptr);
    // Has no initial value: as long as it is null, startTangent continues from the last connected
    // curve.
    addProperty("_startDir", 3, nullptr);
}

ElementCreationActionBase::~ElementCreationActionBase() = default;

eGeometryType ElementCreationActionBase::getGeometryType(const Property&) { return eGeometryType(-1); }

std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> ElementCreationActionBase::createBindingHandler() {
    // Null while no shared_ptr owns the action, for example during construction, and then there is
    // no handler either.
    const std::shared_ptr<ElementCreationActionBase> self = sharedFromThis();
    if (!self) return nullptr;
    return std::make_shared<ElementCreationActionBindingHandlerBase>(self);
}

bool ElementCreationActionBase::previewPoint(const kiv::Vec<3, double>& point) {
    if (!sharedAlignment) return false;
    clearStatus();
    workingAlignment = sharedAlignment->hAlignment;
    CurveChangeInfo change;
    const bool built = appendElement(point, change);
    if (!built) updateStatusForSolverFailure();
    // Called on success and failure alike, once the status is final.
    updateNotificationForStatus(false, false);
    if (!built) return false;
    // The committed state moves aside while the shared alignment holds the preview.
    RuxoAlignmentCDG::Alignment3d before;
    before.vAlignment = sharedAlignment->vAlignment;
    // Moving is enough here because the next line refills the member. The two lines must keep this
    // order, or the committed state would be lost.
    before.hAlignment = std::move(sharedAlignment->hAlignment);
    sharedAlignment->hAlignment = std::move(workingAlignment);
    setPreviewChangeInfo(change, *sharedAlignment, before, {});
    return true;
}

bool ElementCreationActionBase::addPoint(const kiv::Vec<3, double>& point) {
    bool added = false;
    if (sharedAlignment) {
        clearStatus();
        workingAlignment = sharedAlignment->hAlignment;
        CurveChangeInfo change;
        added = appendElement(point, change);
        if (!added) updateStatusForSolverFailure();
        updateNotificationForStatus(false, false);
        // A point that gave no element (the start point itself) appends nothing: reporting it
        // as an append would record and count an element that is not there.
        if (added && change.isEmpty()) added = false;
        else if (added) {
            sharedAlignment->hAlignment = std::move(workingAlignment);
            setPermanentChangeInfo(change, *sharedAlignment);
            logPropertyUsages();
        }
    }
    // Written on each path, also without an alignment, and only after the commit, so a listener
    // finds the new element already in place.
    setPropertyValue("_pointAdded", kiv::Dom(added));
    return added;
}

bool ElementCreationActionBase::undo() { return false; }

bool ElementCreationActionBase::canUndo() const { return false; }

bool ElementCreationActionBase::acceptsPosition(const char* propertyName, const kiv::Dom& value,
                                                kiv::Vec<3, double>& point) const {
    if (!sharedAlignment) return false;
    const auto stored = getProperty(propertyName);
    if (!stored) return false;
    const kiv::Vec<3, double> current = positionFromDom(stored->getValue());
    point = positionFromDom(value);
    if (!planFinite(point)) return false;
    // A stored position whose z is NaN counts as not set, so any point with finite x and y is
    // accepted. Otherwise a repeat of the stored point within the tolerance is refused, which
    // avoids building the same element again.
    return std::isnan(current.z()) || !RuxoAlignmentCDG::MathUtils::fuzzyEqual(current, point, SamePointTolerance);
}

// The veto is set first and lifted only at the end, so each early way out refuses the position.
void ElementCreationActionBase::onMouseLocationChanging(const Property*, const kiv::Dom& value, bool* veto) {
    *veto = true;
    kiv::Vec<3, double> point;
    if (acceptsPosition("_mouseLocation", value, point) && previewPoint(point)) *veto = false;
}

void ElementCreationActionBase::onMouseButtonUp(const Property*, const kiv::Dom& value, bool* veto) {
    *veto = true;
    kiv::Vec<3, double> point;
    // Compared with the previous click, not with the cursor, so a click exactly where the last
    // preview was drawn still counts.
    if (acceptsPosition("_mouseButtonUp", value, point) && addPoint(point)) *veto = false;
}

bool ElementCreationActionBase::validateCurve(const RuxoAlignmentCDG::HCurve& curve) {
    if (!getPropertyValue("_checkArcLessThan180").asBool(false)) return true;
    if (!getContinuityConstraint().hasOption(2)) return true;
    // Applies only when both the property and the continuity option ask for it. The angle is in
    // radians: 3.1 passes, while 3.2 and an exact half circle are refused. Invalid curves pass
    // here and are stopped by appendCurve.
    if (curve.isValid() && curve.getHCurveType() == RuxoAlignmentCDG::kHCurveArc && curve.getArc().getAngle() >= kPi) {
        setStatus(RuxoAlignmentCDG::kCurveAngleLimit);
        return false;
    }
    return true;
}

void ElementCreationActionBase::updateStatusForSolverFailure() {
    // Sets the general failure only if no failure status is there yet, so a more specific reason
    // found while building is kept.
    if (getStatus() < RuxoAlignmentCDG::kFailureThreshold) setStatus(RuxoAlignmentCDG::kCannotSolveShown);
}

std::shared_ptr<ElementCreationActionBase> ElementCreationActionBase::sharedFromThis() { return weak_from_this().lock(); }

void ElementCreationActionBase::onGeomParamChanging(const Property* property, const kiv::Dom& value, double& parameter,
                                                    bool* veto, const std::shared_ptr<Property>& lock,
                                                    const Validator& validator) {
    // The action is publishing a number it computed itself: let it through without storing,
    // locking or previewing.
    if (publishingParameter) {
        *veto = false;
        return;
    }
    *veto = true;
    if (!sharedAlignment || !property) return;
    // Only finite numbers the validator accepts are ever stored, also when they match the
    // parameter (a fresh parameter of 0 would otherwise take a typed 0, or a text that reads as
    // 0; an infinite radius or length passes "greater than 0" but builds nothing). An empty
    // validator accepts nothing.
    if (!value.isNumber() || !std::isfinite(value.asDouble(0.0)) || !validator || !validator(value)) return;
    const double old = parameter;
    const double typed = value.asDouble(0.0);
    if (RuxoAlignmentCDG::MathUtils::fuzzyEqual(typed, parameter, kParameterTolerance)) {
        *veto = false;
        return;
    }
    // A locked parameter refuses a different value; only a value that matches within the tolerance
    // gets past the check above.
    if (lock && lock->getValue().asBool(false)) return;
    const kiv::Dom& location = getPropertyValue("_mouseLocation");
    // Before the first cursor position there is nothing to preview, so the value is refused and
    // the parameter stays as it was.
    if (location.isNull()) return;
    // Parameter and lock are set before the preview, because the element is built from them.
    // Typing 12.5 over an unlocked 0 stores 12.5 and locks it; if no element can be built, both go
    // back to 0 and unlocked, and the veto stands. A parameter without a lock keeps the new value
    // even when the preview fails.
    parameter = typed;
    if (lock) lock->setValue(kiv::Dom(true));
    if (previewPoint(positionFromDom(location)) || !lock) {
        *veto = false;
        return;
    }
    parameter = old;
    lock->setValue(kiv::Dom(false));
}

void ElementCreationActionBase::onStartPointChanged(const Property*, const kiv::Dom&) {
    // A new start point begins a new element, so neither typed values nor usage counts carry over
    // from the previous one.
    clearAllPropertyLocks();
    usageData = std::make_unique<ElementCreationActionQSVData>();
}

std::shared_ptr<ElementCreationActionBase::Property>
ElementCreationActionBase::addChangingProperty(const std::string& name, const kiv::Dom& initial,
                                               ChangingHandler handler) {
    const auto property = addProperty(name, initial, 3, nullptr);
    if (!property) return nullptr;
    property->bindChanging(this, [handler = std::move(handler)](const Property* changed, const kiv::Dom& value,
                                                                 bool* veto) {
        guardedChanging(veto, [&] { handler(changed, value, veto); });
    });
    return property;
}

// `parameter` is captured by reference and must live as long as the property, so pass a member of
// the action. The lock is captured by value now, so it has to be created before this call.
std::shared_ptr<ElementCreationActionBase::Property>
ElementCreationActionBase::addGeomParameter(const std::string& name, const kiv::Dom& initial, double& parameter,
                                            std::shared_ptr<Property> lock, const Validator& validator) {
    // The validator is copied: the caller's may be a temporary.
    return addChangingProperty(name, initial,
                               [this, &parameter, lock = std::move(lock), validator](const Property* property,
                                                                                      const kiv::Dom& value, bool* veto) {
                                   onGeomParamChanging(property, value, parameter, veto, lock, validator);
                               });
}

void ElementCreationActionBase::publishParameter(const std::string& name, double value) {
    // Without the flag the write would be taken for typed input, which would lock the parameter
    // and start a preview inside the running one.
    publishingParameter = true;
    setPropertyValue(name, kiv::Dom(value));
    publishingParameter = false;
}

bool ElementCreationActionBase::startPoint(kiv::Vec<3, double>& start) const {
    const kiv::Dom& value = getPropertyValue("_startPoint");
    if (value.isNull()) return false;
    start = kiv::Vec<3, double>();
    readPoint(value, start);
    return std::isfinite(start.x()) && std::isfinite(start.y());
}

bool ElementCreationActionBase::startDirection(kiv::Vec<2, double>& direction) const {
    const kiv::Dom& value = getPropertyValue("_startDir");
    if (value.isNull()) return false;
    kiv::Vec<3, double> read;
    readPoint(value, read);
    direction = kiv::Vec<2, double>(read.x(), read.y());
    return true;
}

// A given start direction wins and is turned by `startAngle` towards the cursor. Otherwise the
// tangent at the end of the last connected curve is used, without the angle. `last` is filled only
// in that second case, so callers must not rely on it when a direction was given.
bool ElementCreationActionBase::startTangent(const kiv::Vec<2, double>& start, const kiv::Vec<2, double>& cursor,
                                             double startAngle, kiv::Vec<2, double>& tangent,
                                             RuxoAlignmentCDG::HCurve* last) const {
    kiv::Vec<2, double> given;
    if (startDirection(given)) {
        tangent = RotateDirection(given, cursor - start, startAngle);
    } else {
        RuxoAlignmentCDG::HCurve curve;
        if (!lastConnectedCurve(curve) || !curve.getTangent(1.0, tangent)) return false;
        if (last) *last = curve;
    }
    return tangent.isFinite();
}

bool ElementCreationActionBase::readStartConditions(const kiv::Vec<3, double>& point, double startAngle,
                                                    StartConditions& conditions, RuxoAlignmentCDG::HCurve* last) const {
    kiv::Vec<3, double> start;
    if (!startPoint(start)) return false;
    conditions.start = kiv::Vec<2, double>(start.x(), start.y());
    conditions.cursor = kiv::Vec<2, double>(point.x(), point.y());
    if (!startTangent(conditions.start, conditions.cursor, startAngle, conditions.tangent, last)) return false;
    // A cursor on the start point is reported, not treated as a failure, so that the caller can
    // decide what a zero-length element means.
    conditions.onStart = RuxoAlignmentCDG::MathUtils::fuzzyEqual(conditions.start, conditions.cursor, SamePointTolerance);
    return true;
}

bool ElementCreationActionBase::lastConnectedCurve(RuxoAlignmentCDG::HCurve& curve) const {
    return sharedAlignment && sharedAlignment->hAlignment.getLastConnectedCurve(curve) && curve.isValid();
}

bool ElementCreationActionBase::appendCurve(const RuxoAlignmentCDG::HCurve& curve, CurveChangeInfo& change) {
    // The curve enters the change record only after the working alignment has taken it, so the two
    // cannot disagree. The working copy must be fresh, as previewPoint and addPoint make it.
    if (!curve.isValid() || workingAlignment.addCurve(curve) != RuxoAlignmentCDG::kSuccess) return false;
    change.addNew(curve, true);
    return true;
}

void ElementCreationActionBase::logPropertyUsages() {
    const PropertyMap properties = getProperties();
    for (const auto& entry : properties) {
        const auto lock = propertyLocked(entry.first);
        // Counts only parameters that are locked at the moment of the commit; properties without a
        // lock are passed over.
        if (lock && lock->getValue().asBool(false)) usageData->logPropertyUsage(entry.first);
    }
}

kiv::Vec<2, double> ElementCreationActionBase::RotateDirection(const kiv::Vec<2, double>& direction,
                                                               const kiv::Vec<2, double>& reference,
                                                               double angleDegrees) {
    kiv::Vec<2, double> turned = direction;
    // First picks the side of the line that faces the reference, then turns towards it. With
    // direction (1,0) and 90 degrees, reference (1,1) gives (0,1); reference (-1,1) first flips
    // the direction to (-1,0), then turns it clockwise, again to (0,1). The length of the
    // direction is kept.
    if (turned.dot(reference) < 0.0) turned = -turned;
    const double sense = kiv::cross(turned.normalized(), reference.normalized());
    const double angle = (sense > 0.0 ? angleDegrees : -angleDegrees) * kRadiansPerDegree;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return kiv::Vec<2, double>(turned.x() * c - turned.y() * s, turned.y() * c + turned.x() * s);
}

bool ElementCreationActionBase::UpdateLineLength(RuxoAlignmentCDG::HCurve& curve, double length) {
    // Written as a negated comparison so that a NaN length is refused too.
    if (curve.getHCurveType() != RuxoAlignmentCDG::kHCurveLine || !(length > 0.0)) return false;
    RuxoAlignmentCDG::Point2d start, tangent;
    // Start and direction stay and only the end moves: from (1,2) along (1,0), length 5 puts the
    // end at (6,2).
    if (!curve.getStartPoint(start) || !curve.getTangent(0.0, tangent)) return false;
    // The same id: the alignment and the change record must go on naming one element.
    curve = RuxoAlignmentCDG::HCurve(RuxoAlignmentCDG::HLine(start, start + tangent * length, curve.getGuid()));
    return true;
}

} // namespace kiv::DesignGeometry
