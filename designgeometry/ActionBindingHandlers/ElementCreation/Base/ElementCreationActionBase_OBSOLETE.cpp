/*
 * Draws alignment elements one at a time: a pointer move builds a trial element in a transaction
 * that is then aborted, while a click goes to addPoint, and commitElement appends for good. The
 * appending itself is left to the concrete action's appendElement, and the element is read back
 * from lastElement. Changes gather in geometryChange and stateChange and reach listeners through
 * the fire methods, which stay silent while muted is set. When committing, order matters: a trial
 * append comes first, then the undo signal, then the real transaction.
 */
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"

#include "ActionBindingHandlers/ElementCreation/Base/Fixed3pt123ArcAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3ptArcAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptArcLenCurveAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptRadiusCurveAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatLineAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatRadiusAngleCurveAction_OBSOLETE.h"
#include "Alignment/LocalToLocalTransformer.h"
#include "Quv_Data/DesignGeometryDef.h"

#include <cmath>
#include <limits>

namespace kiv {

// Finds where the next element starts. The end of the last element wins, lifted to 3D with z = 0;
// the recorded first point counts only while the definition yields no last element. When neither
// exists the answer is false and `point` is untouched.
bool DesignGeometryDrawToolStateInput::getCurrentEndPoint(kiv::Vec<3, double>& point) const {
    std::unique_ptr<DesignGeomElement> last;
    if (designGeometry && designGeometry->getGeomElementAtEnd(last) && last) {
        const Vec<2, double> end = last->endPoint();
        point = Vec<3, double>(end.x(), end.y(), 0.0);
        return true;
    }
    if (firstPoint) {
        point = *firstPoint;
        return true;
    }
    return false;
}

// The first call wins: later points are ignored, so the start of the drawing cannot move once it
// is recorded.
void DesignGeometryDrawToolStateInput::recordFirstPoint(const kiv::Vec<3, double>& point) {
    if (!firstPoint) firstPoint = std::make_unique<kiv::Vec<3, double>>(point);
}

} // namespace kiv

namespace kiv::DesignGeometry {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The action constructors take the definition by non-const reference, so a named empty pointer is
// passed here; a temporary would not bind to it.
template <typename Action>
std::shared_ptr<ElementCreationActionBase_OBSOLETE> make(std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> input) {
    std::shared_ptr<kiv::IDesignGeometryDef> none;
    return std::make_shared<Action>(none, std::move(input));
}

} // namespace

ElementCreationActionBase_OBSOLETE::ElementCreationActionBase_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef>& definition, std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : FeaturePropertyActionBase_OBSOLETE(definition), toolStateInput(std::move(stateInput)) {}

// Takes back what the action still shows: the curve of lastElement is reported as removed and the
// copied previous element as modified. The signal is emitted directly, so muted plays no part.
// Exceptions are swallowed because one leaving a destructor would end the program, and the
// listeners are disconnected only after they have had this report.
ElementCreationActionBase_OBSOLETE::~ElementCreationActionBase_OBSOLETE() {
    // The last report: what this action left behind is no longer its own.
    geometryChange.clear();
    if (lastElement) geometryChange.removedIds.insert(curveId(*lastElement));
    if (previousElementCopy) geometryChange.modifiedIds.insert(previousElementCopy->getElementId().second);
    geometryChange.preview = true;
    if (geometryChange.hasIds()) {
        try {
            geometryChangedSignal.emit(geometryChange);
        } catch (...) {
        }
    }
    recordUndoSignal.disconnect_all(true);
    stateDataChangedSignal.disconnect_all(true);
    geometryChangedSignal.disconnect_all(true);
}

// Picks the concrete class for a layout action. An id without a case here gives an empty pointer,
// so callers must test the result; a new action class needs its own case.
std::shared_ptr<ElementCreationActionBase_OBSOLETE>
ElementCreationActionBase_OBSOLETE::create(kiv::DesignGeometryLayoutAction id,
                                           std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput) {
    switch (id) {
    case kiv::Float2ptArcLenCurve: return make<Float2ptArcLenCurveAction_OBSOLETE>(std::move(stateInput));
    case kiv::Fixed3pt123Arc: return make<Fixed3pt123ArcAction_OBSOLETE>(std::move(stateInput));
    case kiv::Fixed3ptArc: return make<Fixed3ptArcAction_OBSOLETE>(std::move(stateInput));
    case kiv::Float2ptRadiusCurve: return make<Float2ptRadiusCurveAction_OBSOLETE>(std::move(stateInput));
    case kiv::FloatRadiusAngleCurve: return make<FloatRadiusAngleCurveAction_OBSOLETE>(std::move(stateInput));
    case kiv::FloatLine: return make<FloatLineAction_OBSOLETE>(std::move(stateInput));
    case kiv::FixedLine: return make<FixedLineAction_OBSOLETE>(std::move(stateInput));
    default: return nullptr;
    }
}

// Reduces an element to three points and an id. An arc stays an arc, while a spiral comes out as a
// line kind that still carries its start, middle and end points. A null element or another type
// gives a line with default points and a default id, so the result is never null.
std::shared_ptr<SimpleGeomElement> ElementCreationActionBase_OBSOLETE::convertDesignGeomElementToSimpleGeomElement(
    const std::unique_ptr<kiv::DesignGeomElement>& element, const kiv::LocalCSTransforms* from,
    const kiv::LocalCSTransforms* to) {
    using kiv::DesignGeom::DesignGeomElemType;
    const DesignGeomElemType type = element ? element->getDesignGeomElemType() : kiv::DesignGeom::eDesignGeomElemNone;
    if (type != kiv::DesignGeom::eDesignGeomElemLine && type != kiv::DesignGeom::eDesignGeomElemArc &&
        type != kiv::DesignGeom::eDesignGeomElemSpiral) {
        return std::make_shared<SimpleGeomElement>(kiv::DesignGeom::eDesignGeomElemLine, SimpleGeomElement::Point(),
                                                   SimpleGeomElement::Point(), SimpleGeomElement::Point(),
                                                   kiv::DesignGeom::DesignGeomElementID());
    }
    const kiv::OskAlignment::LocalToLocalTransformer transformer(from, to);
    // The point is taken by value, so the transformation works on a copy. The two systems are
    // compared as pointers; with the same pointer on both sides the point passes through
    // unchanged.
    const auto carried = [&](kiv::Vec<2, double> point) {
        // A point the systems cannot carry stays where it is.
        if (from != to) transformer.transform(point);
        return point;
    };
    const DesignGeomElemType kind =
        type == kiv::DesignGeom::eDesignGeomElemArc ? kiv::DesignGeom::eDesignGeomElemArc : kiv::DesignGeom::eDesignGeomElemLine;
    return std::make_shared<SimpleGeomElement>(kind, carried(element->startPoint()), carried(element->midPoint()),
                                               carried(element->endPoint()), element->getGeomElementId());
}

std::wstring ElementCreationActionBase_OBSOLETE::displayName() { return name; }

void ElementCreationActionBase_OBSOLETE::setDisplayName(const std::wstring& displayName) { name = displayName; }

// The type of the element built last, or none before there is one. This differs from
// getDesignGeomElemType, which names the kind the action is meant to draw whether or not an
// element exists.
kiv::DesignGeom::DesignGeomElemType ElementCreationActionBase_OBSOLETE::getElementType() {
    return lastElement ? lastElement->getDesignGeomElemType() : kiv::DesignGeom::eDesignGeomElemNone;
}

ElementCreationActionBase_OBSOLETE::GeometryChangedSignal& ElementCreationActionBase_OBSOLETE::signalGeometryChanged() {
    return geometryChangedSignal;
}

ElementCreationActionBase_OBSOLETE::StateDataChangedSignal& ElementCreationActionBase_OBSOLETE::signalStateDataChanged() {
    return stateDataChangedSignal;
}

ElementCreationActionBase_OBSOLETE::RecordUndoSignal& ElementCreationActionBase_OBSOLETE::signalRecordUndo() {
    return recordUndoSignal;
}

// Emits only when there is an id to report, so listeners do not get empty changes, and nothing
// during a trial append.
void ElementCreationActionBase_OBSOLETE::fireGeometryChanged() const {
    if (!muted && geometryChange.hasIds()) geometryChangedSignal.emit(geometryChange);
}

void ElementCreationActionBase_OBSOLETE::fireStateDataChanged() const {
    if (!muted && !stateChange.entries.empty()) stateDataChangedSignal.emit(stateChange);
}

void ElementCreationActionBase_OBSOLETE::fireRecordUndo() const {
    if (!muted) recordUndoSignal.emit();
}

// Answers whether appendElement would succeed, leaving no trace in the definition: the transaction
// is aborted on success as well as on failure. lastElement, the previous copy and stateChange are
// put back afterwards, and muted keeps the attempt from reaching listeners.
bool ElementCreationActionBase_OBSOLETE::trialAppend(const kiv::Vec<3, double>& point) {
    if (!definition || !definition->startTransaction(-1)) return false;
    // Moving the pointer out leaves lastElement empty while the trial runs, so the trial cannot
    // alter or delete the element that is kept.
    std::unique_ptr<kiv::DesignGeomElement> kept = std::move(lastElement);
    const std::shared_ptr<SimpleGeomElement> keptCopy = previousElementCopy;
    const kiv::DesignGeometryDrawToolStateChangeInfo keptState = stateChange;
    muted = true;
    bool ok = false;
    try {
        ok = appendElement(point);
    } catch (...) {
        // An exception counts as a failed trial. Catching it here lets the code below still
        // unmute, abort the transaction and restore the saved state.
        ok = false;
    }
    muted = false;
    definition->abortTransaction();
    lastElement = std::move(kept);
    previousElementCopy = keptCopy;
    stateChange = keptState;
    return ok;
}

// Runs appendElement twice for one point: once as a trial, then for real. The trial comes first so
// that a point that cannot be built records no undo step. appendElement must therefore give the
// same result when repeated from the same state.
bool ElementCreationActionBase_OBSOLETE::appendWithUndoPoint(const kiv::Vec<3, double>& point) {
    if (!trialAppend(point)) return false;
    // The undo signal goes out before the transaction opens, so a listener that takes a snapshot
    // sees the definition without the new element. A successful trial also proves that
    // `definition` is not null, which is why it is used below without a test.
    fireRecordUndo();
    if (!definition->startTransaction(-1)) return false;
    if (!appendElement(point)) {
        definition->abortTransaction();
        // The element belonged to the aborted transaction, so it must not stay behind as the last
        // one built.
        lastElement.reset();
        return false;
    }
    definition->commitTransaction();
    return true;
}

// Runs previewPoint and then always aborts, so the definition keeps its committed state while
// listeners may already have been told about the preview. An exception counts as failure.
// `remembered` is written only when the preview succeeded and left an element, so it holds the
// last position that worked; pass null to leave it alone.
bool ElementCreationActionBase_OBSOLETE::previewInTransaction(const kiv::Vec<3, double>& point,
                                                               kiv::Vec<3, double>* remembered) {
    if (!definition || !definition->startTransaction(-1)) return false;
    bool ok = false;
    try {
        ok = previewPoint(point);
        if (ok && lastElement) {
            setChangingIds(-1);
            if (remembered) *remembered = point;
        }
    } catch (...) {
        ok = false;
    }
    definition->abortTransaction();
    return ok;
}

// Falls back to a default point when there is no state input or it knows no end point, so a caller
// cannot tell that case from a real point with the same coordinates.
kiv::Vec<3, double> ElementCreationActionBase_OBSOLETE::firstPoint() const {
    kiv::Vec<3, double> point;
    if (toolStateInput && toolStateInput->getCurrentEndPoint(point)) return point;
    return kiv::Vec<3, double>();
}

// The caller owns the returned element. It is empty without a definition or when the definition
// has no element at its end.
std::unique_ptr<kiv::DesignGeomElement> ElementCreationActionBase_OBSOLETE::previousElement() const {
    std::unique_ptr<kiv::DesignGeomElement> last;
    if (!definition || !definition->getGeomElementAtEnd(last)) return nullptr;
    return last;
}

// Replaces all pending entries with this single one. Nothing is sent here; the entry reaches
// listeners at the next fireStateDataChanged.
void ElementCreationActionBase_OBSOLETE::setSupportingGeometry(std::int32_t kind, const std::wstring& entryName,
                                                              const kiv::GeometryBuffer& buffer) {
    stateChange.entries.clear();
    std::map<std::wstring, kiv::GeometryBuffer> geometry;
    geometry.emplace(entryName, buffer);
    stateChange.entries.emplace_back(kind, std::move(geometry));
}

// Joins the points into one line string: three points give one MoveTo and two LineTo calls, and an
// empty list gives a buffer without coordinates. No dash pattern is set here.
kiv::GeometryBuffer ElementCreationActionBase_OBSOLETE::dashedLine(const std::vector<kiv::Vec<3, double>>& points) {
    kiv::GeometryBuffer buffer(8, kiv::GeometryBuffer::Dimensionality2D, false);
    buffer.SetGeometryType(kiv::GeometryBuffer::LineString);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) buffer.MoveTo(points[i].x(), points[i].y(), points[i].z());
        else buffer.LineTo(points[i].x(), points[i].y(), points[i].z());
    }
    return buffer;
}

kiv::GeometryBuffer ElementCreationActionBase_OBSOLETE::pointBuffer(const kiv::Vec<3, double>& point) {
    kiv::GeometryBuffer buffer(8, kiv::GeometryBuffer::Dimensionality2D, false);
    buffer.AddPoint(true, point);
    return buffer;
}

std::uint32_t ElementCreationActionBase_OBSOLETE::curveId(const kiv::DesignGeomElement& element) {
    return element.getGeomElementId().second;
}

// Strict reading of an incoming position: exactly three numbers, all finite. The coordinates go
// into a local first, so `point` keeps its old value whenever the answer is false.
bool ElementCreationActionBase_OBSOLETE::readBusPoint(const kiv::Dom& value, kiv::Vec<3, double>& point) {
    if (!value.isArray() || value.size() != 3) return false;
    kiv::Vec<3, double> read;
    for (int i = 0; i < 3; ++i) {
        const kiv::Dom& coordinate = value[i];
        if (!coordinate.isNumber()) return false;
        read[i] = coordinate.asDouble(kNaN);
    }
    if (!read.isFinite()) return false;
    point = read;
    return true;
}

// Lenient counterpart of readBusPoint for a value already held by a property. It cannot fail:
// anything but three numbers gives a default point, and finiteness is not checked.
kiv::Vec<3, double> ElementCreationActionBase_OBSOLETE::storedPoint(const kiv::Dom& value) {
    kiv::Vec<3, double> point;
    if (!value.isArray() || value.size() != 3) return point;
    for (int i = 0; i < 3; ++i) {
        if (!value[i].isNumber()) return kiv::Vec<3, double>();
    }
    for (int i = 0; i < 3; ++i) point[i] = value[i].asDouble(0.0);
    return point;
}

bool ElementCreationActionBase_OBSOLETE::samePlace(const kiv::Vec<3, double>& a, const kiv::Vec<3, double>& b) {
    // A NaN coordinate (an unset position) is no place: nothing is the same as it.
    return (a - b).lengthSquared() <= SamePlaceSquared;
}

// Steps `length` from `from` in plan towards the other point; the height is taken from `towards`
// and does not count in the distance. From (0, 0, 5) towards (3, 4, 7) with length 10 the
// direction is (0.6, 0.8) and the result (6, 8, 7). A negative length steps the opposite way.
// `out` changes only on success.
bool ElementCreationActionBase_OBSOLETE::pointAtLength(const kiv::Vec<3, double>& from,
                                                        const kiv::Vec<3, double>& towards, double length,
                                                        kiv::Vec<3, double>& out) {
    kiv::Vec<2, double> direction(towards.x() - from.x(), towards.y() - from.y());
    if (!direction.normalize() || !std::isfinite(length)) return false;
    const kiv::Vec<3, double> at(from.x() + direction.x() * length, from.y() + direction.y() * length, towards.z());
    if (!at.isFinite()) return false;
    out = at;
    return true;
}

// Appends the element and then reports it. The type list and the added id are updated only after
// the transaction is committed, so listeners told with preview = false find the element already in
// the definition.
bool ElementCreationActionBase_OBSOLETE::commitElement(const kiv::Vec<3, double>& point) {
    if (!hasDefinition() || !point.isFinite()) return false;
    if (!appendWithUndoPoint(point)) return false;
    toolStateInput->elementTypes.push_back(getDesignGeomElemType());
    if (lastElement) geometryChange.addedIds.insert(curveId(*lastElement));
    geometryChange.preview = false;
    fireGeometryChanged();
    return true;
}

// Vetoes the write on every path, even after a good preview, so the property does not take on the
// pointer position. The position is kept in lastPreviewLocation instead, where editValue picks it
// up.
void ElementCreationActionBase_OBSOLETE::handleMove(const Property* property, const kiv::Dom& value, bool* veto) {
    if (veto) *veto = true;
    kiv::Vec<3, double> point;
    if (!property || !hasDefinition() || !readBusPoint(value, point)) return;
    previewInTransaction(point, &lastPreviewLocation);
}

// A usable click is not vetoed here, so the property can store it and the next click is compared
// with it. "_pointAdded" is written on both paths, telling the host the outcome of this click.
void ElementCreationActionBase_OBSOLETE::handleClick(const Property* property, const kiv::Dom& value, bool* veto) {
    kiv::Vec<3, double> point;
    const bool usable = property && hasDefinition() && readBusPoint(value, point);
    if (!usable || samePlace(storedPoint(property->getValue()), point)) {
        // Nothing to add: not a place, or the place of the click before.
        if (veto) *veto = true;
        setPropertyValue("_pointAdded", kiv::Dom(false));
        return;
    }
    const bool added = addPoint(point);
    setPropertyValue("_pointAdded", kiv::Dom(added));
}

// The NaN in the third coordinate marks the position as unset: readBusPoint refuses such a value,
// and samePlace finds it equal to nothing.
void ElementCreationActionBase_OBSOLETE::resetMouseLocation() {
    kiv::Dom unset = kiv::Dom::Array();
    unset.append(0.0);
    unset.append(0.0);
    unset.append(kNaN);
    setPropertyValue("_mouseLocation", unset);
}

// The property starts as NaN, meaning that no value has been typed. When addProperty returns
// nothing, no handler is bound. The handler is moved into the binding and called through
// guardedChanging with the veto of the write.
void ElementCreationActionBase_OBSOLETE::addEditProperty(
    const std::string& propertyName, std::function<void(const Property*, const kiv::Dom&, bool*)> handler) {
    const auto property = addProperty(propertyName, kiv::Dom(kNaN), 3, nullptr);
    if (!property || !handler) return;
    property->bindChanging(this, [handler = std::move(handler)](const Property* p, const kiv::Dom& value, bool* veto) {
        guardedChanging(veto, [&] { handler(p, value, veto); });
    });
}

// Works as a toggle on `applied`. Typing 25 first stores 25, sets `applied` and rebuilds the
// preview at the last good pointer position; the next edit, whatever its value, only releases it.
// When that preview fails, `applied` is cleared again and the write is vetoed.
void ElementCreationActionBase_OBSOLETE::editValue(const kiv::Dom& proposed, bool* veto, bool& applied, double& value,
                                                   bool& suppress) {
    if (!hasDefinition()) {
        if (veto) *veto = true;
        return;
    }
    if (applied) {
        // A second edit releases the typed value.
        applied = false;
        return;
    }
    const double typed = proposed.isNumber() ? proposed.asDouble(kNaN) : kNaN;
    // All three are set before previewInTransaction runs, so that a previewPoint that reads them
    // already sees the typed value.
    applied = true;
    value = typed;
    suppress = true;
    // NaN fails this comparison too, so text and other values that are not numbers take the same
    // path as 0 and negatives.
    if (typed > 0) {
        const bool previewed = hasDefinition() && previewInTransaction(lastPreviewLocation, nullptr);
        if (!previewed) applied = false;
        if (veto) *veto = !previewed;
        return;
    }
    // 0, negative or not a number: nothing to build from; the pointer starts afresh.
    applied = false;
    // `suppress` is still set at this point. If the reset write arrives at a pointer handler that
    // tests the flag, it passes and uses the flag up; handleMove would veto its NaN.
    resetMouseLocation();
}

LineCreationActionBase_OBSOLETE::LineCreationActionBase_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef>& definition, std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : ElementCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {
    addEditProperty("_length",
                    [this](const Property* property, const kiv::Dom& value, bool* veto) { onLengthChanging(property, value, veto); });
    addProperty("_pointAdded", kiv::Dom(false), 3, nullptr);
}

void LineCreationActionBase_OBSOLETE::onMouseLocationChanging(const Property* property, const kiv::Dom& value,
                                                              bool* veto) {
    // The flag is good for one event, a move or a click, whichever comes first. After a typed
    // length this keeps that event from replacing the preview just built; it is neither handled
    // nor vetoed.
    if (suppressNextPointerEvent) {
        suppressNextPointerEvent = false;
        return;
    }
    handleMove(property, value, veto);
}

void LineCreationActionBase_OBSOLETE::onMouseButtonUp(const Property* property, const kiv::Dom& value, bool* veto) {
    if (suppressNextPointerEvent) {
        suppressNextPointerEvent = false;
        return;
    }
    handleClick(property, value, veto);
}

// Hands the line's own length state to editValue, together with the flag that both pointer
// handlers test.
void LineCreationActionBase_OBSOLETE::onLengthChanging(const Property*, const kiv::Dom& value, bool* veto) {
    editValue(value, veto, lengthApplied, lengthValue, suppressNextPointerEvent);
}

kiv::DesignGeom::DesignGeomElemType LineCreationActionBase_OBSOLETE::getDesignGeomElemType() const {
    return kiv::DesignGeom::eDesignGeomElemLine;
}

ArcCreationActionBase_OBSOLETE::ArcCreationActionBase_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef>& definition, std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> stateInput)
    : ElementCreationActionBase_OBSOLETE(definition, std::move(stateInput)) {}

// Sends an empty buffer under each helper name, so listeners can replace what was drawn under it.
// This has to happen here: the base destructor runs afterwards and disconnects the signals.
// Exceptions are swallowed for the same reason as there.
ArcCreationActionBase_OBSOLETE::~ArcCreationActionBase_OBSOLETE() {
    stateChange.entries.clear();
    for (const wchar_t* entryName : {L"3PtCurve_FirstPoint", L"3PtCurve_SecondPoint", L"3PtCurve_CenterPoint",
                                     L"dashed_line", L"direction_arrow"}) {
        std::map<std::wstring, kiv::GeometryBuffer> geometry;
        geometry.emplace(entryName, kiv::GeometryBuffer(8, kiv::GeometryBuffer::Dimensionality2D, false));
        stateChange.entries.emplace_back(3, std::move(geometry));
    }
    try {
        fireStateDataChanged();
    } catch (...) {
    }
}

// Drops the previous element first, so a failed preview leaves lastElement empty unless
// appendElement itself set it. With `tell` false the change is prepared but not emitted. No
// transaction is opened here; previewInTransaction provides one for callers that need the
// definition restored.
bool ArcCreationActionBase_OBSOLETE::previewArc(const kiv::Vec<3, double>& point, bool tell) {
    lastElement.reset();
    if (!hasDefinition() || !point.isFinite()) return false;
    if (!appendElement(point)) return false;
    geometryChange.preview = true;
    if (tell) fireGeometryChanged();
    return true;
}

kiv::DesignGeom::DesignGeomElemType ArcCreationActionBase_OBSOLETE::getDesignGeomElemType() const {
    return kiv::DesignGeom::eDesignGeomElemArc;
}

CreationActionBindingHandlerBase_OBSOLETE::CreationActionBindingHandlerBase_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action, std::vector<std::string> editableNames, bool arcDashing)
    : FeaturePropertyActionBindingHandlerBase_OBSOLETE(action), editableNames(std::move(editableNames)),
      arcDashing(arcDashing) {
    ignoreKeys.push_back(kiv::Key(67));
    ignoreKeys.push_back(kiv::Key(76));
    ignoreKeys.push_back(kiv::Key(81));
}

// Deliberately without effect: the veto and both output arguments stay as the caller set them.
void CreationActionBindingHandlerBase_OBSOLETE::changing(const Property&, const Property&, const kiv::Dom&, bool*,
                                                         const kiv::Dom*&, std::unique_ptr<IContext>&) {}

// Gives one entry per name in the order passed to the constructor. Results of getActionProperty
// are added untested, so positions keep matching the names.
std::vector<std::shared_ptr<kiv::Platform::Properties::Property>>
CreationActionBindingHandlerBase_OBSOLETE::getEditableProperties() const {
    std::vector<std::shared_ptr<Property>> properties;
    properties.reserve(editableNames.size());
    for (const std::string& editable : editableNames) properties.push_back(getActionProperty(editable));
    return properties;
}

// Without arcDashing nothing is dashed. With it, element type 1 dashes every property, and any
// other type only "_chordLine".
bool CreationActionBindingHandlerBase_OBSOLETE::isDashed(const Property& property) const {
    if (!arcDashing) return false;
    return actionElementType() == 1 || property.getName() == "_chordLine";
}

bool CreationActionBindingHandlerBase_OBSOLETE::isMtbLockable(const Property&) const { return true; }

bool CreationActionBindingHandlerBase_OBSOLETE::isGroupMtb() const { return false; }

} // namespace kiv::DesignGeometry
