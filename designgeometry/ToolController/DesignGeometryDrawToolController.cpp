/*
 * Drives the drawing of an alignment one element at a time. Pointer moves and clicks are written
 * as property values through the current action's binding handler, and the action edits the
 * alignment that the featurizer holds. The controller then reads the alignment back: the type of
 * its last element is the state from which the configurator names the next action. One of the
 * initialize calls has to come first, because without a first point a new action gets neither a
 * start point nor a handler. An appended element is recorded for undo before its action can be
 * replaced, since the record needs that action's change information.
 */
#include "ToolController/DesignGeometryDrawToolController.h"

#include "ActionBindingHandlers/CompositeInputWidgetBindingHandlers.h"
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Platform/ITransform.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "Quv_Platform/Log.h"
#include "RuxoAlignment/MathUtils.h"

#include <cmath>

namespace kiv::DesignGeometry {

namespace {

using RuxoAlignmentCDG::HCurveType;

constexpr double kSamePointTolerance = 0.01;
constexpr char kLogSource[] = "ToolController\\DesignGeometryDrawToolController";
constexpr char kInitializeFunction[] = "kiv::DesignGeometry::DrawToolController::initialize";

// The line comes in as an argument because __LINE__ expands where it is written: the entry then
// names the failing call and not this helper.
void logInitializeFailure(const wchar_t* text, int line) {
    if (kiv::Log::DoAdd(5)) kiv::Log::Add(5, text, kLogSource, line, kInitializeFunction);
}

} // namespace

// The undo stack and the usage counters exist from the start, without geometry, so usageData can
// be used before initialize. localCS is kept as a plain pointer and not owned, so it must outlive
// the controller.
DrawToolController::DrawToolController(const kiv::LocalCSTransforms* localCS,
                                       std::unique_ptr<kiv::DesignGeometryFeaturizerBase>& featurizer,
                                       std::unique_ptr<IDesignGeometryStateConfigurator>& configurator)
    : featurizerPtr(std::move(featurizer)), configuratorPtr(std::move(configurator)), localCS(localCS),
      undoManager(std::make_unique<HAlignmentUndoManager>()),
      usageData(std::make_unique<DrawToolControllerQSVData>(nullptr)) {}

DrawToolController::~DrawToolController() = default;

std::shared_ptr<RuxoAlignmentCDG::Alignment3d> DrawToolController::designGeometry() {
    return featurizerPtr ? featurizerPtr->designGeometry() : nullptr;
}

std::shared_ptr<const RuxoAlignmentCDG::Alignment3d> DrawToolController::designGeometry() const {
    // A unique_ptr does not pass its own constness on to the object. Going through a pointer to
    // const selects the featurizer's const overload.
    const kiv::DesignGeometryFeaturizerBase* featurizer = featurizerPtr.get();
    return featurizer ? featurizer->designGeometry() : nullptr;
}

bool DrawToolController::setFeaturizer(std::unique_ptr<kiv::DesignGeometryFeaturizerBase> featurizer) {
    featurizerPtr = std::move(featurizer);
    return true;
}

bool DrawToolController::setConfigurator(std::unique_ptr<IDesignGeometryStateConfigurator> configurator) {
    if (!configurator || firstPoint) return false;
    configuratorPtr = std::move(configurator);
    // An action chosen under the old configurator may not be allowed by the new one. It is then
    // replaced by the new configurator's default for the same last element; an allowed action
    // stays.
    const HCurveType previous = getPrevGeomElementType();
    if (currentAction && !configuratorPtr->isActionAllowed(previous, currentAction->getActionType()))
        internalChangeAction(configuratorPtr->getNextDefaultAction(previous));
    return true;
}

// Has to run after the featurizer has its geometry, because both the undo stack and the counters
// are built from it. Whatever was recorded before is dropped with the old objects.
void DrawToolController::startRecording() {
    const auto geometry = designGeometry();
    undoManager = geometry ? std::make_unique<HAlignmentUndoManager>(geometry->hAlignment)
                           : std::make_unique<HAlignmentUndoManager>();
    usageData = std::make_unique<DrawToolControllerQSVData>(geometry);
}

bool DrawToolController::initialize(const kiv::ClassFeatureID& id) {
    // The conditions run from left to right, so the featurizer is asked to load only when the
    // controller has no first point yet and has both helpers. The geometry is tested last, once
    // the load has succeeded.
    if (firstPoint || !configuratorPtr || !featurizerPtr || !featurizerPtr->initializeDesignGeometry(id) ||
        !designGeometry()) {
        logInitializeFailure(L"Failed to initialize with appending to existing geometry... ", __LINE__);
        return false;
    }
    // Seeded with the alignment as it stands: an element that the first append modifies (an arc
    // a tangent line trims) then comes back on undo.
    startRecording();
    RuxoAlignmentCDG::HCurve last;
    if (designGeometry()->hAlignment.getLastConnectedCurve(last) && last.isValid()) {
        const RuxoAlignmentCDG::Point2d end = last.getEndPoint();
        // The end of the stored alignment takes the place of a first click: a last element ending
        // at (100, 50) gives the first point (100, 50, 0).
        setFirstPointClicked(kiv::Vec<3, double>(end.x(), end.y(), 0.0));
    }
    // Must follow the first point, because initAction returns early without one and the action
    // would have no binding handler.
    internalChangeAction(configuratorPtr->getNextDefaultAction(getPrevGeomElementType()));
    return true;
}

bool DrawToolController::initialize(const PointData& pointData, const short& classId, const kiv::Dom& description) {
    if (!localCS || !localCS->local2SRSTf() || firstPoint || !configuratorPtr || !featurizerPtr) return false;
    // A first point the actions cannot draw from is refused before anything starts.
    if (!std::isfinite(pointData.point.x()) || !std::isfinite(pointData.point.y())) return false;
    // Only the featurizer gets the converted point. The transform works in place, so it is given a
    // copy, and the first point stored below stays in local edit coordinates.
    kiv::Vec<3, double> converted = pointData.point;
    if (!localCS->local2SRSTf()->transform(converted)) return false;
    if (!featurizerPtr->initializeDesignGeometry(converted, classId, &description) || !designGeometry()) {
        logInitializeFailure(L"Failed to initialize with totally new design geometry... ", __LINE__);
        return false;
    }
    startRecording();
    setFirstPointDataClicked(pointData);
    internalChangeAction(configuratorPtr->getDefaultAction());
    return true;
}

bool DrawToolController::initialize(const kiv::Vec<3, double>& point, const short& classId,
                                    const kiv::Dom& description) {
    return initialize(PointData(point), classId, description);
}

void DrawToolController::setFirstPointClicked(const kiv::Vec<3, double>& point) {
    setFirstPointDataClicked(PointData(point));
}

void DrawToolController::setFirstPointDataClicked(const PointData& pointData) {
    // The first point is set once; later calls neither change it nor emit. It is stored before the
    // signal goes out, so a slot that asks the controller for it gets an answer.
    if (firstPoint) return;
    firstPoint = std::make_unique<PointData>(pointData);
    firstPointClickedSignal.emit(firstPoint->point);
}

bool DrawToolController::getFirstPointClicked(kiv::Vec<3, double>& point) const {
    if (!firstPoint) return false;
    point = firstPoint->point;
    return true;
}

bool DrawToolController::getFirstPointDataClicked(PointData& pointData) const {
    if (!firstPoint) return false;
    pointData = *firstPoint;
    return true;
}

bool DrawToolController::geometryEnd(bool start, kiv::Vec<3, double>& point) const {
    const auto geometry = designGeometry();
    RuxoAlignmentCDG::HCurve curve;
    if (!geometry) return false;
    const bool found = start ? geometry->hAlignment.getFirstConnectedCurve(curve)
                             : geometry->hAlignment.getLastConnectedCurve(curve);
    if (!found || !curve.isValid()) return false;
    const RuxoAlignmentCDG::Point2d end = start ? curve.getStartPoint() : curve.getEndPoint();
    point = kiv::Vec<3, double>(end.x(), end.y(), 0.0);
    return true;
}

bool DrawToolController::getFirstGeomPoint(kiv::Vec<3, double>& point) const { return geometryEnd(true, point); }

bool DrawToolController::getLastGeomPoint(kiv::Vec<3, double>& point) const { return geometryEnd(false, point); }

// Where the next element starts: the end of the last valid element or, while nothing is drawn, the
// first point. After a first click at (0, 0) and a line to (10, 0) the answer changes from (0, 0)
// to (10, 0).
bool DrawToolController::getLastPoint(kiv::Vec<3, double>& point) const {
    if (getLastGeomPoint(point)) return true;
    return getFirstPointClicked(point);
}

// The drawing state handed to the configurator. An empty alignment, an invalid last element and
// missing geometry give the same answer, kHCurveNone, which initAction also reads as "this is the
// first element".
HCurveType DrawToolController::getPrevGeomElementType() const {
    const auto geometry = designGeometry();
    RuxoAlignmentCDG::HCurve last;
    if (!geometry || !geometry->hAlignment.getLastConnectedCurve(last) || !last.isValid())
        return RuxoAlignmentCDG::kHCurveNone;
    return last.getHCurveType();
}

std::size_t DrawToolController::getGeomElementCount() const {
    const auto geometry = designGeometry();
    return geometry ? geometry->hAlignment.getCurveCount() : 0;
}

bool DrawToolController::isValidGeometryForType(const kiv::GeometryBuffer::GeometryType& type) const {
    const std::size_t count = getGeomElementCount();
    if (count == 0) return false;
    // A polygon needs at least two elements: a single arc is accepted for the other geometry types
    // but refused for a polygon.
    return !(type == kiv::GeometryBuffer::Polygon && count < 2);
}

bool DrawToolController::canChangeAction(kiv::DesignGeometryLayoutAction id) {
    return configuratorPtr && configuratorPtr->isActionAllowed(getPrevGeomElementType(), id);
}

// Builds the new action before touching the old one, so a failed creation leaves the current
// action and its handlers in place. The old action is then suspended and the handlers are cleared,
// since initAction fills them again only if the new action supplies one. Listeners are told last,
// when the new action is complete.
void DrawToolController::changeAction(kiv::DesignGeometryLayoutAction id) {
    std::shared_ptr<ElementCreationActionBase> action =
        ElementCreationActionFactory::Instance().createAction(id, designGeometry());
    if (!action) return;
    if (currentAction) currentAction->setSuspended();
    bindingHandlerMap.reset();
    actionBindingHandler.reset();
    const std::shared_ptr<ElementCreationActionBase> previous = std::move(currentAction);
    currentAction = std::move(action);
    initAction();
    // The pointer position carries over from the old action, which previous keeps alive for this
    // read. The first action has no predecessor and takes its own start point, which initAction
    // must have set by then.
    const kiv::Dom location = previous ? previous->getPropertyValue("_mouseLocation")
                                       : currentAction->getPropertyValue("_startPoint");
    currentAction->setPropertyValue("_mouseLocation", location);
    fireActionChanged();
}

// Switches made by the controller itself go through here, so that the id also reaches the usage
// counters as the default action. A direct call of changeAction leaves that default as it was.
void DrawToolController::internalChangeAction(kiv::DesignGeometryLayoutAction id) {
    changeAction(id);
    usageData->setDefaultAction(id);
}

void DrawToolController::fireActionChanged() { actionChangedSignal.emit(); }

// Gives a new action its starting values and builds the map from property names to the handlers
// that serve them. The action's own handler comes first in an entry, followed by a widget or
// helper-line handler where there is one. Without a handler from the action the map stays null.
void DrawToolController::initAction() {
    if (!currentAction || !firstPoint) return;
    kiv::Vec<3, double> last;
    if (getLastPoint(last)) currentAction->setPropertyValue("_startPoint", pointToDom(last));
    if (configuratorPtr)
        currentAction->setPropertyValue("_checkArcLessThan180", kiv::Dom(configuratorPtr->isCheckArcLessThan180()));
    const std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> handler = currentAction->createBindingHandler();
    actionBindingHandler = handler;
    if (!handler) return;
    bindingHandlerMap = std::make_shared<BindingHandlerMap>();
    BindingHandlerMap& map = *bindingHandlerMap;
    map["_length"] = {handler, std::make_shared<LengthCompositeInputWidgetBindingHandler>()};
    map["_markupDataPoints"] = {handler};
    map["_chordLine"] = {handler};
    const kiv::DesignGeometryLayoutAction type = currentAction->getActionType();
    // A range test on the enumerators: it depends on their order, and a value inserted between
    // these two would get a radius entry as well.
    if (type >= kiv::Fixed3ptArc && type <= kiv::Fixed2ptDirRadiusCurve)
        map["_radius"] = {handler, std::make_shared<RadiusCompositeInputWidgetBindingHandler>()};
    // Returning here loses nothing, because none of the tests further down names this action type.
    if (type == kiv::FloatRadiusAngleCurve) {
        map["_angle"] = {handler, std::make_shared<AngleCompositeInputWidgetBindingHandler>()};
        map["_angleHelperLines"] = {handler, std::make_shared<Anno::AngleHelperLinesAnnoBindingHandler>()};
        return;
    }
    if (type == kiv::Float2LinesRadiusCurve || type == kiv::Float2LinesSCS)
        map["_piDistance"] = {handler, std::make_shared<PIDistanceCompositeInputWidgetBindingHandler>()};
    const bool takesStartConditions = type == kiv::Fixed2ptDirRadiusCurve || type == kiv::Fixed2ptDirRadiusSCS ||
                                      type == kiv::FixedSpiral || type == kiv::FixedSpiralCurve;
    // A start direction or radius given with the first point counts only while the alignment has
    // no element.
    if (!takesStartConditions || getPrevGeomElementType() != RuxoAlignmentCDG::kHCurveNone) return;
    const kiv::Vec<3, double>& direction = firstPoint->direction;
    // Direction and radius are passed on independently. One known component, x or y, is enough for
    // the direction; a PointData made from a point alone has NaN throughout and sets neither
    // property.
    if (!std::isnan(direction.x()) || !std::isnan(direction.y()))
        currentAction->setPropertyValue("_startDir", pointToDom(direction));
    if (!std::isnan(firstPoint->radius)) currentAction->setPropertyValue("_startRadius", kiv::Dom(firstPoint->radius));
}

std::shared_ptr<FeaturePropertyActionBindingHandlerBaseAbstract> DrawToolController::actionHandler() const {
    if (!currentAction) return nullptr;
    return std::dynamic_pointer_cast<FeaturePropertyActionBindingHandlerBaseAbstract>(actionBindingHandler);
}

bool DrawToolController::previewPoint(const kiv::Vec<3, double>& point) {
    if (const auto handler = actionHandler()) {
        // Writing the property is the whole preview step as seen from here; the alignment and the
        // undo stack are not touched by this method.
        if (const auto location = handler->getActionProperty("_mouseLocation")) location->setValue(pointToDom(point));
    }
    return false;
}

// Passes the click to the action as "_mouseButtonUp" and learns from "_pointAdded" whether an
// element came of it. A click that only sets an intermediate point answers false and is not
// recorded. After an append the order is undo entry, usage counters, choice of the next action,
// and the geometry signal last, so listeners find the next action already in place.
bool DrawToolController::addPoint(const kiv::Vec<3, double>& point) {
    const auto handler = actionHandler();
    if (!handler || !designGeometry()) return false;
    // A refused click appends nothing, whatever "_pointAdded" still says from the click before:
    // recording it again would put a second undo entry for one element on the stack.
    if (const auto click = handler->getActionProperty("_mouseButtonUp")) {
        if (!click->setValue(pointToDom(point))) return false;
    }
    const auto added = handler->getActionProperty("_pointAdded");
    if (!added || !added->getValue().asBool(false)) return false;

    // Has to come before any switch of action: the undo entry takes its change information from
    // the action that appended the element.
    addUndoPoint();
    const kiv::DesignGeometryLayoutAction current = currentAction->getActionType();
    usageData->logCreationAction();
    usageData->logActionChange(current);
    usageData->addPropertyUsageData(currentAction->qsvData().getPropertyUsageData());

    if (configuratorPtr) {
        // These two actions stay current for as long as the configurator allows them after the new
        // element, even if its default would be another one.
        const bool keepsPICurve =
            (current == kiv::Float2LinesRadiusCurve || current == kiv::Float2LinesSCS) && canChangeAction(current);
        // Stays true while the same action goes on. That action still holds the start of the
        // element just drawn and must be moved to the new end; a replacement gets its start point
        // from initAction.
        bool newStart = true;
        if (!keepsPICurve) {
            const kiv::DesignGeometryLayoutAction next = configuratorPtr->getNextDefaultAction(getPrevGeomElementType());
            if (next != current) {
                internalChangeAction(next);
                newStart = false;
            }
        }
        kiv::Vec<3, double> last;
        if (newStart && currentAction && getLastPoint(last))
            currentAction->setPropertyValue("_startPoint", pointToDom(last));
    }
    geometryChangedSignal.emit();
    return true;
}

void DrawToolController::addUndoPoint() {
    const auto geometry = designGeometry();
    if (undoManager && geometry && currentAction)
        undoManager->addUndoPoint(geometry->hAlignment, currentAction->lastChangeInfo());
}

// Undoes in two stages. An action with a step of its own to take back does that first and the
// alignment history is left alone; otherwise the last recorded change is undone and a new action
// chosen. With query set it stops after the tests and changes nothing.
bool DrawToolController::undoLastPoint(bool query) {
    const auto geometry = designGeometry();
    if (!undoManager || !configuratorPtr || !geometry || !currentAction) return false;
    if (!undoManager->canUndo() && !currentAction->canUndo()) return false;
    if (query) return true;
    if (currentAction->undo()) return true;

    // Read before the alignment is replaced, since afterwards the removed element can no longer be
    // asked for its type.
    const HCurveType removed = getPrevGeomElementType();
    CurveChangeInfo change;
    // The manager gives the whole result: nothing of the current alignment is read from it.
    RuxoAlignmentCDG::HAlignment restored;
    if (!undoManager->undo(restored, change)) return false;
    // Assigned into the existing Alignment3d and not exchanged for a new object, so every holder
    // of the shared pointer sees the restored state.
    geometry->hAlignment = std::move(restored);
    currentAction->setPermanentChangeInfo(change, *geometry);

    const HCurveType previous = getPrevGeomElementType();
    // Offers the kind of element just removed again. When a line and an arc lose the arc, this
    // asks for the default arc action after a line; if there is none, the general default after a
    // line is used.
    kiv::DesignGeometryLayoutAction next = configuratorPtr->getNextDefaultActionByElementType(previous, removed);
    if (next == kiv::NoLayoutAction) next = configuratorPtr->getNextDefaultAction(previous);
    internalChangeAction(next);
    return true;
}

bool DrawToolController::undo() {
    if (!undoLastPoint(false)) return false;
    // Emitted for both stages of undoLastPoint, so also when only a step inside the current action
    // was taken back.
    geometryChangedSignal.emit();
    return true;
}

bool DrawToolController::canUndo() { return undoLastPoint(true); }

void DrawToolController::closeGeometry() {
    const auto geometry = designGeometry();
    if (!geometry || geometry->hAlignment.isClosedGeometry()) return;
    // The switch gives the line action the end of the alignment as its start point, so adding the
    // first point draws the closing line. An alignment that is already closed has returned above.
    internalChangeAction(kiv::FixedLine);
    if (!currentAction || !firstPoint) return;
    // Recorded like any append, so that undo takes back the closing line alone.
    if (currentAction->addPoint(firstPoint->point)) addUndoPoint();
}

bool DrawToolController::extendGeometryWithLine(const kiv::Vec<3, double>& point, bool append) {
    const auto geometry = designGeometry();
    if (!geometry || !std::isfinite(point.x()) || !std::isfinite(point.y())) return false;
    // The line is added to a copy, which replaces the alignment only on success. A refused curve
    // leaves the original as it was.
    RuxoAlignmentCDG::HAlignment extended = geometry->hAlignment;
    const RuxoAlignmentCDG::Point2d target(point.x(), point.y());
    kiv::Vec<3, double> joint;
    if (append ? !getLastGeomPoint(joint) : !getFirstGeomPoint(joint)) return false;
    const RuxoAlignmentCDG::Point2d end(joint.x(), joint.y());
    // A target that matches the joint within the tolerance of 0.01 would give a line of
    // practically no length and is refused.
    if (RuxoAlignmentCDG::MathUtils::fuzzyEqual(target, end, kSamePointTolerance)) return false;
    // The line runs in the direction of the alignment in both cases. With a joint at (10, 0) and a
    // target at (15, 0), appending goes from 10 to 15 and prepending from 15 to 10, so that it
    // ends where the alignment starts.
    const RuxoAlignmentCDG::HCurve line =
        append ? RuxoAlignmentCDG::HCurve(RuxoAlignmentCDG::HLine(end, target))
               : RuxoAlignmentCDG::HCurve(RuxoAlignmentCDG::HLine(target, end));
    if (!line.isValid() || extended.addCurve(line) != RuxoAlignmentCDG::kSuccess) return false;
    geometry->hAlignment = std::move(extended);
    // Recorded, so that the next undo takes back this line and not the element before it.
    if (undoManager) {
        CurveChangeInfo change;
        change.addNew(line);
        undoManager->addUndoPoint(geometry->hAlignment, change);
    }
    return true;
}

kiv::ClassFeatureID DrawToolController::commitAsset(std::set<short>& classIds, kiv::BBox<2, double>& extent) {
    if (!featurizerPtr) return kiv::ClassFeatureID();
    return featurizerPtr->commitAsset(classIds, extent, eSourceOfChangeKey(0));
}

std::vector<kiv::DesignGeometryLayoutAction> DrawToolController::getActions() {
    if (!configuratorPtr) return {};
    return configuratorPtr->getNextActions(getPrevGeomElementType());
}

bool DrawToolController::getActionDisplayName(kiv::DesignGeometryLayoutAction id, std::wstring& name) const {
    if (!configuratorPtr) return false;
    // The name is overwritten even when the answer is false; an empty name from the factory means
    // there is nothing to show.
    name = ElementCreationActionFactory::Instance().getName(id);
    return !name.empty();
}

bool DrawToolController::getActionShortcut(kiv::DesignGeometryLayoutAction id, std::wstring& shortcut) const {
    shortcut.clear();
    if (!configuratorPtr) return false;
    const HCurveType type = ElementCreationActionFactory::Instance().getElementType(id);
    // At most one action per element type holds the shortcut at a time, and it moves with the last
    // element drawn. The text was cleared at the top, so it is empty whenever the answer is false.
    if (id != configuratorPtr->getNextDefaultActionByElementType(getPrevGeomElementType(), type)) return false;
    if (type == RuxoAlignmentCDG::kHCurveLine) shortcut = L"L";
    else if (type == RuxoAlignmentCDG::kHCurveArc) shortcut = L"C";
    else return false;
    return true;
}

kiv::DesignGeometryLayoutAction DrawToolController::getCurrentElementAction() {
    return currentAction ? currentAction->getActionType() : kiv::NoLayoutAction;
}

bool DrawToolController::canChangeActionToElementType(HCurveType type) {
    return handleChangeActionToElementType(type, true);
}

bool DrawToolController::changeActionToElementType(HCurveType type) { return handleChangeActionToElementType(type, false); }

bool DrawToolController::handleChangeActionToElementType(HCurveType type, bool query) {
    if (type == RuxoAlignmentCDG::kHCurveNone || !configuratorPtr) return false;
    const kiv::DesignGeometryLayoutAction id =
        configuratorPtr->getNextDefaultActionByElementType(getPrevGeomElementType(), type);
    // Asking for the type whose default action is already current answers false, in a query as in
    // a real change, and the running action is not restarted.
    if (currentAction && currentAction->getActionType() == id) return false;
    if (query) return true;
    if (id == kiv::NoLayoutAction) return false;
    internalChangeAction(id);
    return true;
}

} // namespace kiv::DesignGeometry
