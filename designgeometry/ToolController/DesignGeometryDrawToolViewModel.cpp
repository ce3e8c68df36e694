/*
 * Runs an interactive drawing of a design geometry: it turns pointer input into property writes on
 * one working action at a time and passes that action's reports on to the host. The featurizer
 * supplies the geometry definition, the configurator decides which action may follow which
 * element, and the shared state input carries the first point and the drawn element types from
 * action to action. A drawing must be started, which records its first point, before a working
 * action exists. Each action change replaces the working action, its binding handler, the custom
 * handler map and the signal connections together.
 */
#include "ToolController/DesignGeometryDrawToolViewModel.h"

#include "ActionBindingHandlers/ElementCreation/Base/Fixed3pt123ArcAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Fixed3ptArcAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptArcLenCurveAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/Float2ptRadiusCurveAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatLineAction_OBSOLETE.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatRadiusAngleCurveAction_OBSOLETE.h"
#include "FeaturePropertySystem/AnnoBindingHandlers.h"
#include "FeaturePropertySystem/PointList.h"
#include "ToolController/ViewModelMTBBindingHandlers.h"

#include <stdexcept>

namespace kiv {

using namespace kiv::DesignGeometry;

namespace {

using Handler = kiv::Platform::Properties::IPropertyBindingHandler;

// The working action of a layout action and its binding handler.
template <typename ActionType, typename HandlerType>
void makeWorking(std::shared_ptr<IDesignGeometryDef>& definition,
                 const std::shared_ptr<DesignGeometryDrawToolStateInput>& input,
                 std::shared_ptr<ElementCreationActionBase_OBSOLETE>& action, std::shared_ptr<Handler>& handler) {
    // The action and its handler are a matched pair on one object: the handler is built from the
    // same instance that ends up in the action output, so a property write through the handler
    // reaches the working action. The base pointer is a named variable because the handler is
    // constructed from the base type, not from the concrete action.
    auto made = std::make_shared<ActionType>(definition, input);
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE> base = made;
    handler = std::make_shared<HandlerType>(base);
    action = std::move(made);
}

} // namespace

// Both pointers are moved into members before the body checks them. When the constructor throws,
// the caller's pointers are therefore already empty, and an object that was passed in is destroyed
// with the half-built view model.
DesignGeometryDrawToolViewModel::DesignGeometryDrawToolViewModel(const kiv::LocalCSTransforms* localEditCS,
                                                                 std::unique_ptr<IDesignGeometryFeaturizer>& featurizer,
                                                                 std::unique_ptr<IDesignGeometryConfigurator>& configurator)
    : featurizerPtr(std::move(featurizer)), configuratorPtr(std::move(configurator)),
      undoManager(std::make_unique<DesignGeometryUndoManager>()),
      stateInput(std::make_shared<DesignGeometryDrawToolStateInput>()), localCS(localEditCS) {
    // Nearly every operation asks the configurator: a view model without one cannot work.
    if (!featurizerPtr || !configuratorPtr)
        throw std::logic_error("DesignGeometryDrawToolViewModel; invalid parameters in constructor");
}

// The slots connected in initAction capture this. They are cut before any member goes, because
// workingElementAction hands out shares of the action, which can then outlive the view model and
// must not call back into it.
DesignGeometryDrawToolViewModel::~DesignGeometryDrawToolViewModel() { connections.disconnect_all(true); }

// Empty when there is no handler or when it is of another kind, so callers have to test the
// result. The result is a share of the handler: a caller that goes on to change the action must
// release it first, as addPoint does with its inner block.
std::shared_ptr<FeaturePropertyActionBindingHandlerBase_OBSOLETE> DesignGeometryDrawToolViewModel::olderHandler() const {
    return std::dynamic_pointer_cast<FeaturePropertyActionBindingHandlerBase_OBSOLETE>(actionHandler);
}

// The element types recorded during this drawing win. Only when none are recorded is the last
// element of the definition asked, which is how a continued geometry reports what it ends with.
// None means that nothing has been drawn yet.
DesignGeom::DesignGeomElemType DesignGeometryDrawToolViewModel::getPrevGeomElementType() const {
    if (!stateInput->elementTypes.empty()) return stateInput->elementTypes.back();
    std::unique_ptr<DesignGeomElement> last;
    if (stateInput->designGeometry && stateInput->designGeometry->getGeomElementAtEnd(last) && last)
        return last->getDesignGeomElemType();
    return DesignGeom::eDesignGeomElemNone;
}

void DesignGeometryDrawToolViewModel::initialize(const kiv::Database* db, const kiv::Vec<3, double>& a,
                                                 const kiv::Vec<3, double>& firstPoint) {
    // A first point that is not a place would never become geometry.
    if (stateInput->firstPoint || !firstPoint.isFinite()) return;
    // The featurizer has to set up its definition first, since both addUndoPoint and the state
    // input read it on the following lines. The new undo manager drops the undo points of an
    // earlier drawing, and the undo point taken here holds the state before any element.
    featurizerPtr->initializeDesignGeometry(db, a, firstPoint);
    undoManager = std::make_unique<DesignGeometryUndoManager>();
    addUndoPoint();
    stateInput->designGeometry = featurizerPtr->designGeometry();
    stateInput->recordFirstPoint(firstPoint);
    // An action chosen before the first point was only remembered, because initAction builds
    // nothing without that point; it gets its working action now. If none was chosen, the
    // configurator's start state is used instead, and that path also emits currentActionChanged.
    initAction();
    if (!currentAction) changeAction(configuratorPtr->getDefaultStartState());
}

void DesignGeometryDrawToolViewModel::appendToExistingGeometry() {
    const std::shared_ptr<IDesignGeometryDef> definition = featurizerPtr->designGeometry();
    if (stateInput->firstPoint || !definition) return;
    stateInput->designGeometry = definition;
    undoManager = std::make_unique<DesignGeometryUndoManager>();
    addUndoPoint();
    std::unique_ptr<DesignGeomElement> last;
    // The end point of the last element serves as the first point of the continued drawing, with z
    // set to 0 because the definition is two-dimensional here. If the definition has no last
    // element, no first point is recorded, and the action change below then sets the current
    // action without building a working one.
    if (definition->getGeomElementAtEnd(last) && last) {
        const Vec<2, double> end = last->endPoint();
        stateInput->recordFirstPoint(Vec<3, double>(end.x(), end.y(), 0.0));
    }
    changeAction(configuratorPtr->nextDefaultState(getPrevGeomElementType()));
}

void DesignGeometryDrawToolViewModel::changeAction(kiv::DesignGeometryLayoutAction id) { executeActionChange(id); }

bool DesignGeometryDrawToolViewModel::canChangeAction(kiv::DesignGeometryLayoutAction id) {
    return configuratorPtr->canChangeState(getPrevGeomElementType(), id);
}

bool DesignGeometryDrawToolViewModel::changeActionToElementType(DesignGeom::DesignGeomElemType type,
                                                                const bool& checkOnly) {
    if (type == DesignGeom::eDesignGeomElemNone) return false;
    const kiv::DesignGeometryLayoutAction state =
        configuratorPtr->getFirstAllowedStateForElementType(getPrevGeomElementType(), type);
    // Asking for the state that is already current counts as no change, so the running action and
    // its input are kept rather than rebuilt.
    if (currentAction && currentAction->getActionType() == state) return false;
    if (checkOnly) return true;
    if (state == kiv::NoLayoutAction) return false;
    changeAction(state);
    return true;
}

// Before the first element the configurator's starting states are offered, afterwards its
// continuing states. A continued geometry counts as having a previous element even though nothing
// was drawn in this session.
std::vector<kiv::DesignGeometryLayoutAction> DesignGeometryDrawToolViewModel::getActions() {
    const DesignGeom::DesignGeomElemType all = DesignGeom::eDesignGeomElemNone;
    return getPrevGeomElementType() == DesignGeom::eDesignGeomElemNone ? configuratorPtr->getStartingStates(all)
                                                                       : configuratorPtr->getContinuingStates(all);
}

// Both answers depend on the previous element, so a host that shows them has to ask again after
// each added or undone element.
void DesignGeometryDrawToolViewModel::getShortcutActions(kiv::DesignGeometryLayoutAction& line,
                                                         kiv::DesignGeometryLayoutAction& arc) const {
    const DesignGeom::DesignGeomElemType previous = getPrevGeomElementType();
    line = configuratorPtr->getFirstAllowedStateForElementType(previous, DesignGeom::eDesignGeomElemLine);
    arc = configuratorPtr->getFirstAllowedStateForElementType(previous, DesignGeom::eDesignGeomElemArc);
}

kiv::DesignGeometryLayoutAction DesignGeometryDrawToolViewModel::getCurrentElementAction() {
    return currentAction ? currentAction->getActionType() : kiv::NoLayoutAction;
}

bool DesignGeometryDrawToolViewModel::getActionDisplayName(kiv::DesignGeometryLayoutAction id,
                                                           std::wstring& name) const {
    name.clear();
    IDesignGeometryConfigurator::OverrideInfo info;
    // A display name from the configurator takes precedence. Otherwise a temporary action is
    // created just to read its name, on a state input of its own so that the running drawing's
    // state is not shared with it. When no action exists for the id, the name stays empty and the
    // result is false.
    if (configuratorPtr->getStateOverrideInfo(id, info) && info.displayName) {
        name = *info.displayName;
        return true;
    }
    const std::shared_ptr<Action> prototype =
        ElementCreationActionBase_OBSOLETE::create(id, std::make_shared<DesignGeometryDrawToolStateInput>());
    if (!prototype) return false;
    name = prototype->displayName();
    return true;
}

std::map<kiv::ElementStatePropertyType, IDesignGeometryConfigurator::MtbInfo>
DesignGeometryDrawToolViewModel::getActionMtbOverrides(kiv::DesignGeometryLayoutAction id) const {
    IDesignGeometryConfigurator::OverrideInfo info;
    if (!configuratorPtr->getStateOverrideInfo(id, info)) return {};
    return info.mtbInfos;
}

bool DesignGeometryDrawToolViewModel::previewPoint(const kiv::Vec<3, double>& point) {
    const auto handler = olderHandler();
    if (!currentAction || !handler) return false;
    if (const auto location = handler->getActionProperty("_mouseLocation")) location->setValue(pointToDom(point));
    return false;
}

bool DesignGeometryDrawToolViewModel::addPoint(const kiv::Vec<3, double>& point) {
    // Read before the click is handled, since a successful click changes what the previous element
    // is.
    const DesignGeom::DesignGeomElemType previous = getPrevGeomElementType();
    if (!currentAction) return previous == DesignGeom::eDesignGeomElemNone;
    bool result = false;
    DesignGeom::DesignGeomElemType drawn = DesignGeom::eDesignGeomElemNone;
    {
        const auto handler = olderHandler();
        if (!handler || !workingAction) return false;
        const auto added = handler->getActionProperty("_pointAdded");
        // A click the action ignores must not read the answer of the click before.
        if (added) added->setValue(kiv::Dom(false));
        if (const auto click = handler->getActionProperty("_mouseButtonUp")) click->setValue(pointToDom(point));
        // The answer comes back through a property: the action sets "_pointAdded" while it handles
        // the "_mouseButtonUp" write. A missing property or a value that is not a bool counts as
        // not added. The element type is fetched here as well, because the working action is
        // replaced before the configurator's next state can be made current.
        result = added && added->getValue().isBool() && added->getValue().asBool(false);
        drawn = workingAction->getDesignGeomElemType();
    }
    // No share of the working action is held here, so the action change ends it while its last
    // report still reaches the host.
    if (result) changeAction(configuratorPtr->nextDefaultState(drawn));
    return result;
}

void DesignGeometryDrawToolViewModel::closeGeometry() {
    // Any action in progress is replaced by a fixed line, which then receives the first point
    // directly. Since this bypasses the view model's own addPoint, no next default state is chosen
    // and the fixed line remains the current action. Without a first point no working action is
    // built and nothing is drawn.
    changeAction(kiv::FixedLine);
    if (!workingAction) return;
    const Vec<3, double> first = stateInput->firstPoint ? *stateInput->firstPoint : Vec<3, double>();
    workingAction->addPoint(first);
}

bool DesignGeometryDrawToolViewModel::CanUndo() { return UndoLastPoint(true); }

bool DesignGeometryDrawToolViewModel::HandleUndo() { return UndoLastPoint(false); }

// Called once when a drawing starts and then whenever the working action signals that an undo
// point is due. Without a definition nothing is recorded.
void DesignGeometryDrawToolViewModel::addUndoPoint() {
    const std::shared_ptr<IDesignGeometryDef> definition = featurizerPtr->designGeometry();
    if (definition && undoManager) undoManager->addUndoPoint(definition);
}

bool DesignGeometryDrawToolViewModel::UndoLastPoint(bool checkOnly) {
    const std::shared_ptr<IDesignGeometryDef> definition = featurizerPtr->designGeometry();
    if (!undoManager || !definition || !undoManager->canUndo()) return false;
    // CanUndo and HandleUndo share the checks above, so the question and the deed cannot disagree
    // on them; the check stops here before anything is changed.
    if (checkOnly) return true;
    const bool result = undoManager->undo(definition);
    if (result) {
        // The type of the undone element is read before it is popped, so the user can draw the
        // same kind again. With recorded types line, arc, the undo gives before = arc and after =
        // line, and the first arc state allowed after a line becomes the action.
        const DesignGeom::DesignGeomElemType before = getPrevGeomElementType();
        if (!stateInput->elementTypes.empty()) stateInput->elementTypes.pop_back();
        const DesignGeom::DesignGeomElemType after = getPrevGeomElementType();
        changeAction(configuratorPtr->getFirstAllowedStateForElementType(after, before));
    }
    return result;
}

kiv::ClassFeatureID DesignGeometryDrawToolViewModel::commitDesignGeometry(
    const kiv::Database* db, std::set<short>& classIds, kiv::BBox<2, double>& extent,
    std::map<short, std::vector<kiv::BBox<2, double>>>& regenAreas) {
    return featurizerPtr->commitAsset(db, classIds, extent, regenAreas, IDesignGeometryFeaturizer::CommitExtra());
}

kiv::GeometryBuffer DesignGeometryDrawToolViewModel::getClosingSegmentGeom() const {
    kiv::GeometryBuffer segment(8, kiv::GeometryBuffer::Dimensionality2D, false);
    const IDesignGeometryFeaturizer& constFeaturizer = *featurizerPtr;
    const std::shared_ptr<const IDesignGeometryDef> definition = constFeaturizer.designGeometry();
    if (!configuratorPtr->forceClosedGeometry() || !definition) return segment;
    const std::shared_ptr<GeometryBuffer> whole = definition->geometry();
    // A closing segment needs at least three points, because with two it would only retrace the
    // single line. For (0,0), (10,0), (10,5) the result joins (0,0) and (10,5); if the last point
    // is (0,0) again the geometry is already closed and the result stays empty.
    if (!whole || whole->getPointCount() <= 2) return segment;
    const Vec<3, double> first = whole->getPoints().front(), last = whole->getPoints().back();
    if (first == last) return segment;
    segment.AddPoint(true, first);
    segment.AddPoint(false, last);
    return segment;
}

bool DesignGeometryDrawToolViewModel::drawClosingSegment() const {
    return configuratorPtr->forceClosedGeometry() && configuratorPtr->drawClosingSegment();
}

bool DesignGeometryDrawToolViewModel::drawSupportingGeometry() const { return configuratorPtr->drawSupportingGeometry(); }

bool DesignGeometryDrawToolViewModel::forceGeometryClosed() const { return configuratorPtr->forceClosedGeometry(); }

bool DesignGeometryDrawToolViewModel::isValidGeometryFortype(const kiv::GeometryBuffer::GeometryType& type) const {
    // Counts only the element types recorded in the state input, not the elements in the
    // definition. One recorded element is enough for other types, while a polygon is refused at
    // one and accepted at two.
    const std::size_t count = stateInput->elementTypes.size();
    if (count == 0) return false;
    return !(type == kiv::GeometryBuffer::Polygon && count < 2);
}

bool DesignGeometryDrawToolViewModel::firstPointClicked() const { return static_cast<bool>(stateInput->firstPoint); }

bool DesignGeometryDrawToolViewModel::getLastPoint(kiv::Vec<3, double>& point) const {
    return stateInput->getCurrentEndPoint(point);
}

void DesignGeometryDrawToolViewModel::setAssetStyle(const std::wstring& style) {
    if (featurizerPtr) featurizerPtr->setAssetStyle(style);
}

void DesignGeometryDrawToolViewModel::setDesignSpeed(const double&) {}

void DesignGeometryDrawToolViewModel::fireGeometryChanged(const kiv::DesignGeometryDrawToolGeometryChangeInfo& info) {
    if (info.hasIds()) geometryChanged.emit(info);
}

void DesignGeometryDrawToolViewModel::fireStateDataChanged(const kiv::DesignGeometryDrawToolStateChangeInfo& info) {
    if (!info.entries.empty()) stateDataChanged.emit(info);
}

void DesignGeometryDrawToolViewModel::fireCurrentActionChanged() {
    // The working action and the custom handlers are built before the signal goes out, so a
    // listener that asks for them finds the new ones.
    initAction();
    currentActionChanged.emit();
}

void DesignGeometryDrawToolViewModel::executeActionChange(kiv::DesignGeometryLayoutAction id) {
    // If no action exists for the id, the current action is now empty and the function leaves
    // without a signal. The previous working action and its connections stay, but previewPoint and
    // addPoint stop at their check for a current action.
    currentAction = ElementCreationActionBase_OBSOLETE::create(id, stateInput);
    if (!currentAction) return;
    // The old action's last report still reaches the host while it goes.
    customHandlers.reset();
    // The custom map holds shares of this handler, so it had to go first. Handler and action are
    // released while the connections still stand; cutting those earlier would lose a report sent
    // during destruction.
    actionHandler.reset();
    workingAction.reset();
    // Must come before the next call, because initAction adds the new action's connections to this
    // same list and a later disconnect would cut them too.
    connections.disconnect_all(false);
    fireCurrentActionChanged();
}

void DesignGeometryDrawToolViewModel::initAction() {
    // Without a first point the chosen action is only kept as current; initialize calls this again
    // once the point is recorded.
    if (!stateInput->firstPoint) return;
    const kiv::DesignGeometryLayoutAction type = currentAction ? currentAction->getActionType() : kiv::NoLayoutAction;
    std::shared_ptr<IDesignGeometryDef> definition = featurizerPtr->designGeometry();
    switch (type) {
    case kiv::Float2ptArcLenCurve:
        makeWorking<Float2ptArcLenCurveAction_OBSOLETE, Float2ptArcLenCurveActionBindingHandler_OBSOLETE>(
            definition, stateInput, workingAction, actionHandler);
        break;
    case kiv::Fixed3pt123Arc:
        makeWorking<Fixed3pt123ArcAction_OBSOLETE, Fixed3pt123ArcActionBindingHandler_OBSOLETE>(
            definition, stateInput, workingAction, actionHandler);
        break;
    case kiv::Fixed3ptArc:
        makeWorking<Fixed3ptArcAction_OBSOLETE, Fixed3ptArcActionBindingHandler_OBSOLETE>(definition, stateInput,
                                                                                         workingAction, actionHandler);
        break;
    case kiv::Float2ptRadiusCurve:
        makeWorking<Float2ptRadiusCurveAction_OBSOLETE, Float2ptRadiusCurveActionBindingHandler_OBSOLETE>(
            definition, stateInput, workingAction, actionHandler);
        break;
    case kiv::FloatRadiusAngleCurve:
        makeWorking<FloatRadiusAngleCurveAction_OBSOLETE, FloatRadiusAngleCurveActionBindingHandler_OBSOLETE>(
            definition, stateInput, workingAction, actionHandler);
        break;
    case kiv::FloatLine:
        makeWorking<FloatLineAction_OBSOLETE, FloatLineActionBindingHandler_OBSOLETE>(definition, stateInput,
                                                                                     workingAction, actionHandler);
        break;
    case kiv::FixedLine:
        makeWorking<FixedLineAction_OBSOLETE, FixedLineActionBindingHandler_OBSOLETE>(definition, stateInput,
                                                                                     workingAction, actionHandler);
        break;
    default: break;
    }
    // An action type that has no case above leaves both pointers empty, since executeActionChange
    // has reset them, and then there is nothing to connect and no custom map.
    if (!workingAction || !actionHandler) return;
    connections.add(workingAction->signalGeometryChanged().connect(
        [this](const kiv::DesignGeometryDrawToolGeometryChangeInfo& info) { fireGeometryChanged(info); }));
    connections.add(workingAction->signalStateDataChanged().connect(
        [this](const kiv::DesignGeometryDrawToolStateChangeInfo& info) { fireStateDataChanged(info); }));
    // The undo point is taken when the action asks for it, not on each click, so clicks that add
    // nothing need not leave one behind.
    connections.add(workingAction->signalRecordUndo().connect([this] { addUndoPoint(); }));

    // Maps a property name to the handlers that serve it, with the action's own handler first in
    // each list. The map shares ownership of that handler, so a host that keeps a map from
    // customBindingHandlers also keeps the old handler alive past an action change.
    customHandlers = std::make_shared<BindingHandlerMap>();
    BindingHandlerMap& map = *customHandlers;
    map["_length"] = {actionHandler, std::make_shared<MTB::LengthMTBBindingHandler>()};
    map["_radius"] = {actionHandler, std::make_shared<MTB::RadiusMTBWithAnnoBindingHandler>()};
    map["_dataPoints"] = {actionHandler};
    map["_chordLine"] = {actionHandler};
    // For these two arc actions the entry set above is replaced as a whole, so their radius gets
    // the annotation handler instead of the MTB one. The angle entry exists for
    // FloatRadiusAngleCurve alone; a host must expect "_secAngle" to be absent for other actions.
    if (type == kiv::Float2ptArcLenCurve || type == kiv::Fixed3pt123Arc)
        map["_radius"] = {actionHandler, std::make_shared<Anno::RadiusAnnoBindingHandler>()};
    if (type == kiv::FloatRadiusAngleCurve) map["_secAngle"] = {actionHandler, std::make_shared<MTB::AngleMTBBindingHandler>()};
}

} // namespace kiv
