// The older draw tool's view model: starting, choosing actions, the custom binding handlers,
// preview and click through the action's properties, undo, closing, committing, and a whole
// road-centerline drawing end to end; and the view model's MTB binding handlers.
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"
#include "Alignment/RoadCenterlineLayoutConfigurator.h"
#include "FeaturePropertySystem/AnnoBindingHandlers.h"
#include "OlderDrawToolSupport.h"
#include "ToolController/DesignGeometryDrawToolViewModel.h"
#include "ToolController/ViewModelMTBBindingHandlers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using namespace oldertest;
using namespace kiv::DesignGeometry;
using kiv::DesignGeometryDrawToolViewModel;
using State = kiv::DesignGeometryLayoutAction;
using Type = kiv::DesignGeom::DesignGeomElemType;

// The host's featurizer: a fresh definition on an empty alignment; commits are counted.
class TestFeaturizer : public kiv::IDesignGeometryFeaturizer {
public:
    // The log is borrowed and must outlive the featurizer; with null, calls are not recorded.
    explicit TestFeaturizer(std::vector<std::string>* log = nullptr) : log(log) {}
    bool initializeDesignGeometry(const kiv::Database*, const V3&, const V3&) override {
        // Each call replaces the definition. Until the first one, designGeometry() returns null, a
        // state the appending test relies on.
        definition = emptyDefinition();
        if (log) log->push_back("initialize");
        return true;
    }
    // Reads the definition through its pointer, so initializeDesignGeometry must have run first.
    // The log entry tells whether the caller passed a non-empty extra argument.
    kiv::ClassFeatureID commitAsset(const kiv::Database*, std::set<short>& classIds, kiv::BBox<2, double>&,
                                    std::map<short, std::vector<kiv::BBox<2, double>>>&, CommitExtra extra) override {
        classIds.insert(5);
        if (log) log->push_back(extra ? "commit with extra" : "commit");
        // The element count serves as the feature id, so a test can tell from the returned id how
        // much geometry was there at the commit.
        return kiv::ClassFeatureID(5, static_cast<std::int64_t>(elementCount(*definition)));
    }
    std::shared_ptr<const kiv::IDesignGeometryDef> designGeometry() const override { return definition; }
    std::shared_ptr<kiv::IDesignGeometryDef> designGeometry() override { return definition; }
    void setAssetStyle(const std::wstring& value) override { style = value; }

    std::shared_ptr<kiv::DesignGeometryDef> definition;
    std::wstring style;
    std::vector<std::string>* log;
};

// Builds a view model that owns both parts. The pointer handed out through featurizerOut is not
// owning and is valid only while the view model keeps the featurizer.
std::unique_ptr<DesignGeometryDrawToolViewModel> viewModelWith(std::unique_ptr<kiv::IDesignGeometryConfigurator> configurator,
                                                               std::vector<std::string>* log = nullptr,
                                                               TestFeaturizer** featurizerOut = nullptr) {
    auto featurizer = std::make_unique<TestFeaturizer>(log);
    if (featurizerOut) *featurizerOut = featurizer.get();
    // The constructor takes its parts by reference to a pointer of the interface type, so the
    // concrete pointer is first moved into a variable of that type.
    std::unique_ptr<kiv::IDesignGeometryFeaturizer> base = std::move(featurizer);
    return std::make_unique<DesignGeometryDrawToolViewModel>(nullptr, base, configurator);
}

std::unique_ptr<kiv::IDesignGeometryConfigurator> roadCenterline() {
    auto configurator = std::make_unique<kiv::RoadCenterlineLayoutConfigurator>();
    configurator->initialize(L"");
    return configurator;
}

// Lines only: 7 to start, 7 and the tangent line 6 to continue, pattern 2.
std::unique_ptr<kiv::IDesignGeometryConfigurator> linesOnly() {
    auto configurator = std::make_unique<kiv::DesignGeometryConfigurator>();
    configurator->addState(kiv::FixedLine, false);
    configurator->addState(kiv::FloatLine, false);
    configurator->addState(kiv::Float2ptRadiusCurve, false);
    configurator->setInputPattern(kiv::IDesignGeometryConfigurator::eInputPattern(2));
    return configurator;
}

TEST(DrawToolViewModel, ConstructionNeedsBothParts) {
    std::unique_ptr<kiv::IDesignGeometryFeaturizer> featurizer;
    std::unique_ptr<kiv::IDesignGeometryConfigurator> configurator = roadCenterline();
    // A try block is used instead of EXPECT_THROW because the message is checked too. If the
    // constructor returns normally, FAIL reports it and ends the test.
    try {
        DesignGeometryDrawToolViewModel viewModel(nullptr, featurizer, configurator);
        FAIL() << "no featurizer";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "DesignGeometryDrawToolViewModel; invalid parameters in constructor");
    }
    EXPECT_FALSE(configurator) << "taken out before the check";
    // Now the other half is missing: a featurizer is given, but the configurator was emptied by
    // the first attempt.
    featurizer = std::make_unique<TestFeaturizer>();
    EXPECT_THROW(DesignGeometryDrawToolViewModel(nullptr, featurizer, configurator), std::logic_error);
}

// Checks what each call answers while there is neither a first point nor an action. None of them
// may throw or dereference the absent working action.
TEST(DrawToolViewModel, BeforeTheStart) {
    auto viewModel = viewModelWith(roadCenterline());
    EXPECT_TRUE(viewModel->addPoint(V3(1, 2, 0))) << "no action, no element yet";
    EXPECT_FALSE(viewModel->previewPoint(V3(1, 2, 0)));
    EXPECT_FALSE(viewModel->HandleUndo());
    EXPECT_FALSE(viewModel->CanUndo());
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::NoLayoutAction);
    // Closing selects a current action id even with no first point. The id and the working action
    // are separate states, so one can be set while the other is empty.
    viewModel->closeGeometry();
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::FixedLine);
    EXPECT_FALSE(viewModel->workingElementAction()) << "nothing to draw on before a first point";
    EXPECT_FALSE(viewModel->firstPointClicked());
    // A first point that is not a place starts nothing.
    viewModel->initialize(nullptr, V3(), V3(kNaN, 0, 0));
    // One coordinate that is not a number is enough to refuse the point, even though y and z are
    // valid.
    EXPECT_FALSE(viewModel->firstPointClicked());
}

// Follows the current action id and the working action object through valid, unknown and refused
// changes. The steps build on each other, so their order matters.
TEST(DrawToolViewModel, ChoosingActions) {
    auto viewModel = viewModelWith(roadCenterline());
    int changes = 0;
    const auto connection = viewModel->currentActionChanged.connect([&] { ++changes; });
    viewModel->initialize(nullptr, V3(), V3(0, 0, 0));
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::FixedLine);
    ASSERT_TRUE(viewModel->workingElementAction());
    // Starting selects the first action and raises the signal exactly once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(viewModel->getActions(), (std::vector<State>{kiv::FixedLine, kiv::Fixed3pt123Arc}));

    // An id without an older action clears the current action and keeps the working one.
    const auto working = viewModel->workingElementAction();
    // The working action is held in a local pointer beforehand, so the test can compare it and
    // look into its properties after the change.
    viewModel->changeAction(State(5));
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::NoLayoutAction);
    EXPECT_EQ(viewModel->workingElementAction(), working);
    // The count stays at 1: clearing the current action this way does not raise the signal.
    EXPECT_EQ(changes, 1);
    // The property is emptied first, so a value found there after the preview would show that the
    // working action still received points.
    working->getProperty("_modifiedIds")->setValue(kiv::Dom());
    viewModel->previewPoint(V3(10, 10, 0));
    EXPECT_TRUE(working->getPropertyValue("_modifiedIds").isNull()) << "no longer fed";
    EXPECT_TRUE(viewModel->addPoint(V3(10, 10, 0))) << "no current action and no element: true, nothing written";
    // The clicked point has z = 0, so a NaN still standing in the third place shows that the click
    // was not written.
    EXPECT_TRUE(std::isnan(working->getPropertyValue("_mouseButtonUp")[2].asDouble(0)));
    // Recording a type by hand turns the answer of the same addPoint call from true to false. The
    // list is cleared afterwards so that the later checks start without it.
    viewModel->getToolStateInput()->elementTypes.push_back(kiv::DesignGeom::eDesignGeomElemLine);
    EXPECT_FALSE(viewModel->addPoint(V3(10, 10, 0))) << "once an element type is recorded";
    viewModel->getToolStateInput()->elementTypes.clear();

    // Restores a current action, since the unknown id had left none.
    viewModel->changeAction(kiv::FixedLine);
    // With checkOnly true the call only answers whether the change is possible, and the current
    // action stays FixedLine. With false the same request really switches to the arc.
    bool checkOnly = true;
    EXPECT_TRUE(viewModel->changeActionToElementType(kiv::DesignGeom::eDesignGeomElemArc, checkOnly));
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::FixedLine);
    checkOnly = false;
    EXPECT_TRUE(viewModel->changeActionToElementType(kiv::DesignGeom::eDesignGeomElemArc, checkOnly));
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::Fixed3pt123Arc);
    checkOnly = true;
    EXPECT_FALSE(viewModel->changeActionToElementType(kiv::DesignGeom::eDesignGeomElemArc, checkOnly)) << "already current";
    EXPECT_FALSE(viewModel->changeActionToElementType(kiv::DesignGeom::eDesignGeomElemNone, checkOnly));
    // No spiral is among the two actions offered at the start, so the request is refused even when
    // it is meant to switch.
    checkOnly = false;
    EXPECT_FALSE(viewModel->changeActionToElementType(kiv::DesignGeom::eDesignGeomElemSpiral, checkOnly));

    std::wstring name;
    EXPECT_TRUE(viewModel->getActionDisplayName(kiv::FixedLine, name));
    EXPECT_EQ(name, L"Tangent") << "the override first";
    EXPECT_TRUE(viewModel->getActionDisplayName(kiv::Fixed3ptArc, name));
    EXPECT_EQ(name, L"Fixed3ptArcCreationAction");
    // The name is filled in beforehand so that an empty result shows the failing call cleared it,
    // rather than left it alone.
    name = L"old";
    EXPECT_FALSE(viewModel->getActionDisplayName(State(5), name));
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(viewModel->getActionMtbOverrides(kiv::Fixed3pt123Arc).size(), 2u);
    EXPECT_TRUE(viewModel->getActionMtbOverrides(kiv::Fixed3ptArc).empty());
    // Both start as NoLayoutAction, so the expected ids can only come from the call.
    State line = kiv::NoLayoutAction, arc = kiv::NoLayoutAction;
    viewModel->getShortcutActions(line, arc);
    EXPECT_EQ(line, kiv::FixedLine);
    EXPECT_EQ(arc, kiv::Fixed3pt123Arc);
    EXPECT_TRUE(viewModel->canChangeAction(kiv::FixedLine));
    // FloatLine is not in the list getActions gave above, and so cannot be chosen yet.
    EXPECT_FALSE(viewModel->canChangeAction(kiv::FloatLine));
}

// Checks, for seven actions, which handlers are attached to each property key and in what order:
// the action's own handler first, then the one specific to the property.
TEST(DrawToolViewModel, CustomBindingHandlersPerAction) {
    auto viewModel = viewModelWith(roadCenterline());
    viewModel->initialize(nullptr, V3(), V3(0, 0, 0));
    // Switches the action and returns the map by value, so a later switch cannot change the map
    // being checked.
    const auto handlersOf = [&](State id) {
        viewModel->changeAction(id);
        return *viewModel->customBindingHandlers();
    };
    // The view model starts on FixedLine and the list ends with it, so each step is a real change
    // of action.
    for (const State id : {kiv::Float2ptArcLenCurve, kiv::Fixed3pt123Arc, kiv::Fixed3ptArc, kiv::Float2ptRadiusCurve,
                           kiv::FloatRadiusAngleCurve, kiv::FloatLine, kiv::FixedLine}) {
        const auto map = handlersOf(id);
        // Must be read after handlersOf, which is the call that switches the action.
        const auto own = viewModel->actionBindingHandler();
        ASSERT_TRUE(own);
        for (const char* key : {"_length", "_radius", "_dataPoints", "_chordLine"}) {
            ASSERT_TRUE(map.count(key)) << key;
            EXPECT_EQ(map.at(key).front(), own) << "the action's own handler comes first";
        }
        // Data points have the action's own handler and no second one, unlike the length and
        // radius keys.
        EXPECT_EQ(map.at("_dataPoints").size(), 1u);
        EXPECT_TRUE(std::dynamic_pointer_cast<MTB::LengthMTBBindingHandler>(map.at("_length").at(1)));
        // at() throws if the second handler is missing, so a short list fails the test instead of
        // being read past its end.
        const auto& radius = map.at("_radius").at(1);
        // Two of the actions get the annotation-only radius handler and the other five the one
        // that combines both. The two checks below are opposites, so exactly one of the casts must
        // succeed.
        const bool annotated = id == kiv::Float2ptArcLenCurve || id == kiv::Fixed3pt123Arc;
        EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<Anno::RadiusAnnoBindingHandler>(radius)), annotated) << id;
        EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<MTB::RadiusMTBWithAnnoBindingHandler>(radius)), !annotated) << id;
        // The angle key exists for FloatRadiusAngleCurve alone; for the other ids it must be
        // absent, not merely empty.
        EXPECT_EQ(map.count("_secAngle"), id == kiv::FloatRadiusAngleCurve ? 1u : 0u) << id;
        if (id == kiv::FloatRadiusAngleCurve) {
            EXPECT_TRUE(std::dynamic_pointer_cast<MTB::AngleMTBBindingHandler>(map.at("_secAngle").at(1)));
        }
    }
}

TEST(DrawToolViewModel, LinesUndoAndClosing) {
    auto configurator = linesOnly();
    // The cast is valid because linesOnly() creates exactly this type. The options are set before
    // the configurator is moved into the view model.
    auto* raw = static_cast<kiv::DesignGeometryConfigurator*>(configurator.get());
    raw->setForceClosedGeometry(true);
    raw->setDrawClosingSegment(true);
    TestFeaturizer* featurizer = nullptr;
    auto viewModel = viewModelWith(std::move(configurator), nullptr, &featurizer);
    viewModel->initialize(nullptr, V3(), V3(0, 0, 0));
    // The first point alone is no geometry. One line makes a valid line string, and a polygon
    // needs the second line as well.
    EXPECT_FALSE(viewModel->isValidGeometryFortype(kiv::GeometryBuffer::LineString));
    EXPECT_TRUE(viewModel->getClosingSegmentGeom().getPointCount() == 0) << "no geometry yet";
    EXPECT_TRUE(viewModel->addPoint(V3(100, 0, 0)));
    EXPECT_TRUE(viewModel->isValidGeometryFortype(kiv::GeometryBuffer::LineString));
    EXPECT_FALSE(viewModel->isValidGeometryFortype(kiv::GeometryBuffer::Polygon));
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::FixedLine) << "pattern 2 after a line: the first allowed line";
    EXPECT_EQ(viewModel->getClosingSegmentGeom().getPointCount(), 0u) << "two points only";
    // A click on the current end point is refused and adds no element, so the next click still
    // draws from (100, 0, 0).
    EXPECT_FALSE(viewModel->addPoint(V3(100, 0, 0))) << "the end itself";
    EXPECT_TRUE(viewModel->addPoint(V3(100, 100, 0)));
    EXPECT_TRUE(viewModel->isValidGeometryFortype(kiv::GeometryBuffer::Polygon));
    const kiv::GeometryBuffer closing = viewModel->getClosingSegmentGeom();
    // The closing segment needs three points. With (0, 0, 0), (100, 0, 0) and (100, 100, 0) drawn,
    // it runs from the first to the last, and the order of its ends is checked too.
    ASSERT_EQ(closing.getPointCount(), 2u);
    EXPECT_EQ(closing.GetPoint(0), V3(0, 0, 0));
    EXPECT_EQ(closing.GetPoint(1), V3(100, 100, 0));
    EXPECT_TRUE(viewModel->drawClosingSegment());

    EXPECT_TRUE(viewModel->CanUndo());
    EXPECT_TRUE(viewModel->HandleUndo());
    // Undo must shorten the definition and the recorded element types together: both go from two
    // entries to one. The types decide which actions are offered next, so a leftover entry would
    // lead to a wrong choice.
    EXPECT_EQ(elementCount(*featurizer->definition), 1u);
    EXPECT_EQ(viewModel->getToolStateInput()->elementTypes.size(), 1u);
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::FixedLine) << "the first line state allowed after a line";
    EXPECT_TRUE(viewModel->HandleUndo());
    EXPECT_EQ(elementCount(*featurizer->definition), 0u);
    // With no elements left, undo answers false and the first point stays, which lets the drawing
    // go on below without a new start.
    EXPECT_FALSE(viewModel->HandleUndo()) << "never behind the start";

    // These lines start from the original first point: (0, 0, 0) to (50, 0, 0), then on to (50,
    // 50, 0).
    viewModel->addPoint(V3(50, 0, 0));
    viewModel->addPoint(V3(50, 50, 0));
    // Closed geometry is forced here, so closing adds a third line from (50, 50, 0) back to the
    // start: 2 + 1 = 3 elements.
    viewModel->closeGeometry();
    EXPECT_EQ(elementCount(*featurizer->definition), 3u);
    EXPECT_TRUE(featurizer->definition->isClosedGeometry());
    EXPECT_EQ(viewModel->getClosingSegmentGeom().getPointCount(), 0u) << "first and last points coincide";
    V3 last;
    // After closing, the last point is the start again, which is why no closing segment remains to
    // be drawn.
    ASSERT_TRUE(viewModel->getLastPoint(last));
    EXPECT_EQ(last, V3(0, 0, 0));
}

TEST(DrawToolViewModel, AppendingToExistingGeometry) {
    TestFeaturizer* featurizer = nullptr;
    auto viewModel = viewModelWith(roadCenterline(), nullptr, &featurizer);
    viewModel->appendToExistingGeometry();
    EXPECT_FALSE(viewModel->firstPointClicked()) << "no definition yet";
    // The featurizer is initialized directly, not through the view model, so a definition exists
    // while the view model still has no first point.
    featurizer->initializeDesignGeometry(nullptr, V3(), V3());
    std::unique_ptr<kiv::DesignGeomElement> element;
    // The line is stored behind the view model's back to stand for geometry that was there before
    // the tool started.
    ASSERT_TRUE(featurizer->definition->addLineByTwoPoints(V3(0, 0, 0), V3(40, 30, 0), element));
    viewModel->appendToExistingGeometry();
    ASSERT_TRUE(viewModel->firstPointClicked());
    // Drawing continues from the end of the stored line, so that end becomes the tool's first
    // point.
    EXPECT_EQ(*viewModel->getToolStateInput()->firstPoint, V3(40, 30, 0));
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::Float2ptRadiusCurve) << "an arc after the stored line";
    // Undo covers what this tool has drawn. The stored line must survive it.
    EXPECT_FALSE(viewModel->HandleUndo());
    viewModel->setAssetStyle(L"Style");
    EXPECT_EQ(featurizer->style, L"Style");
}

TEST(DrawToolViewModel, RoadCenterlineEndToEnd) {
    // Signals and featurizer calls share one log, so their relative order can be checked. It is
    // declared before the view model and the connections and is therefore destroyed after them, so
    // nothing writes to a dead vector.
    std::vector<std::string> log;
    TestFeaturizer* featurizer = nullptr;
    auto viewModel = viewModelWith(roadCenterline(), &log, &featurizer);
    // Only the number of ids is logged, not the ids themselves: an added element with nothing else
    // touched reads "change +1 ~0 -0".
    const auto geometry = viewModel->geometryChanged.connect([&](const GeometryInfo& info) {
        log.push_back(std::string(info.preview ? "preview" : "change") + " +" + std::to_string(info.addedIds.size()) +
                      " ~" + std::to_string(info.modifiedIds.size()) + " -" + std::to_string(info.removedIds.size()));
    });
    const auto state = viewModel->stateDataChanged.connect([&](const StateInfo&) { log.push_back("state"); });
    const auto action = viewModel->currentActionChanged.connect([&] {
        // The id is read while the signal runs, so the log shows the action that is already
        // current at that moment.
        log.push_back("action " + std::to_string(static_cast<int>(viewModel->getCurrentElementAction())));
    });

    viewModel->initialize(nullptr, V3(), V3(0, 0, 0));
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::FixedLine);
    viewModel->previewPoint(V3(60, 0, 0));
    EXPECT_TRUE(viewModel->addPoint(V3(100, 0, 0)));
    // After a line comes the tangent arc, and after an arc the tangent line: the action changes by
    // itself with each accepted point.
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::Float2ptRadiusCurve);
    viewModel->previewPoint(V3(150, 50, 0));
    EXPECT_TRUE(viewModel->addPoint(V3(150, 50, 0)));
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::FloatLine);
    EXPECT_EQ(viewModel->getToolStateInput()->elementTypes,
              (std::vector<Type>{kiv::DesignGeom::eDesignGeomElemLine, kiv::DesignGeom::eDesignGeomElemArc}));
    // Undoing the arc also takes the action back from FloatLine to the arc that follows a line.
    EXPECT_TRUE(viewModel->HandleUndo());
    EXPECT_EQ(elementCount(*featurizer->definition), 1u);
    EXPECT_EQ(viewModel->getCurrentElementAction(), kiv::Float2ptRadiusCurve);
    viewModel->closeGeometry();
    std::set<short> classes;
    kiv::BBox<2, double> extent;
    std::map<short, std::vector<kiv::BBox<2, double>>> regen;
    const kiv::ClassFeatureID committed = viewModel->commitDesignGeometry(nullptr, classes, extent, regen);
    // The id was made from the element count during the commit, so equality shows that the commit
    // saw the same number of elements as the definition holds now.
    EXPECT_EQ(committed.getFeatureID(), static_cast<std::int64_t>(elementCount(*featurizer->definition)));
    EXPECT_EQ(classes, std::set<short>{5});

    // The order shows how actions are exchanged: the outgoing action sends its last preview
    // report, with one id removed, before the next action is announced. "change +1 ~1 -0" means
    // that adding the arc also modified one element.
    const std::vector<std::string> expected = {
        "initialize", "action 7",
        "state",                          // the line's preview: its dashed line
        "state", "change +1 ~0 -0",       // the line added
        "preview +0 ~0 -1",               // the line action's last report as it goes
        "action 3",
        "preview +0 ~1 -0",               // the tangent arc's preview
        "change +1 ~1 -0",                // the arc added
        "state", "preview +0 ~0 -1",      // the arc action's clean-up and last report
        "action 6",
        "preview +0 ~0 -0",
    };
    ASSERT_GE(log.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 12),
              std::vector<std::string>(expected.begin(), expected.begin() + 12));
    EXPECT_EQ(log.back(), "commit") << "the sixth argument empty";
}

TEST(ViewModelMTBBindingHandlers, KindsLabelsAndAnnotationPoints) {
    MTB::LengthMTBBindingHandler length;
    MTB::RadiusMTBWithAnnoBindingHandler radius;
    MTB::AngleMTBBindingHandler angle;
    EXPECT_EQ(length.getHandlerType(), eHandlerTypeMTB);
    EXPECT_EQ(radius.getHandlerType(), eHandlerTypeMTBWithAnno);
    EXPECT_EQ(angle.getHandlerType(), eHandlerTypeMTBWithAnno);
    // The list type is spelled out because pointers to three different classes give no common type
    // to deduce.
    for (FeaturePropertyBindingHandlerBase* handler : std::initializer_list<FeaturePropertyBindingHandlerBase*>{&length, &radius, &angle}) {
        EXPECT_EQ(handler->getPropertyLevel(), ePropertyLevelElement);
        EXPECT_EQ(handler->getOverrideAnnoStyle(), -1);
    }
    EXPECT_EQ(length.getUnitType(), kiv::UnitType::Length);
    EXPECT_EQ(radius.getUnitType(), kiv::UnitType::Length);
    EXPECT_EQ(angle.getUnitType(), kiv::UnitType::Angle);
    EXPECT_EQ(length.getLabelText(), "Distance");
    EXPECT_EQ(radius.getLabelText(), "Radius");
    EXPECT_EQ(angle.getLabelText(), "Angle");

    // The handler receives only the "_radius" property but finds "_midPt" and "_centerPt" in the
    // list that property belongs to, so all three must be in the same list.
    kiv::Platform::Properties::PropertyList list;
    const auto property = list.addProperty("_radius", kiv::Dom(5.0));
    list.addProperty("_midPt", busPoint(3, 4, 5));
    // The middle point comes first and the centre second. A missing centre is returned as the
    // origin, so the result still has two points.
    EXPECT_EQ(radius.getAnnoPoints(*property), (std::vector<V3>{V3(3, 4, 5), V3(0, 0, 0)})) << "no centre";
    // An array of two numbers is not accepted as a point: the result is (0, 0, 0), not (1, 2, 0).
    kiv::Dom twoNumbers = kiv::Dom::Array();
    twoNumbers.append(1.0);
    twoNumbers.append(2.0);
    list.setPropertyValue("_midPt", twoNumbers);
    list.addProperty("_centerPt", busPoint(7, 8, 9));
    // The angle handler follows the same rule as the radius handler, even when given the radius
    // property.
    EXPECT_EQ(angle.getAnnoPoints(*property), (std::vector<V3>{V3(0, 0, 0), V3(7, 8, 9)}));
}

} // namespace
