// The draw-tool controller driven as the host drives it: first points, moves, clicks, undo,
// closing and extending, action switches and the commit.
#include "ActionBindingHandlers/CompositeInputWidgetBindingHandlers.h"
#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "Alignment/LocalCSTransform.h"
#include "DrawToolTestSupport.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"
#include "ToolController/DesignGeometryDrawToolController.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

constexpr short kRoadClass = 7;

// Returns a copy, so a list taken before an undo stays as it was and can be compared afterwards.
// It dereferences the design geometry, so it must not be called on a controller that has none.
std::vector<RuxoAlignmentCDG::HCurve> curvesOf(DrawToolController& controller) {
    return controller.designGeometry()->hAlignment.curves();
}

// Holds what the controllers borrow, the database and the coordinate transform, and counts their
// signals. The counters run for the whole test and are not reset between steps, so the expected
// numbers are totals since the controller was made.
class Drawing : public HostRecordersTest {
protected:
    void SetUp() override {
        HostRecordersTest::SetUp();
        kiv::Vec<3, double> origin(0, 0, 0);
        localCS = kiv::OskAlignment::InitializeLocalCSTransform(&db, origin);
        // A fatal failure here keeps the test body from running, so the tests can use the
        // transform unchecked.
        ASSERT_TRUE(localCS);
    }

    // A controller with the fixed and the tangent line (rule 1, the fixed line first).
    std::unique_ptr<DrawToolController> makeController(kiv::Database* database = nullptr) {
        auto configurator = std::make_unique<DesignGeometryStateConfigurator>();
        configurator->addAction(kiv::FixedLine, false);
        configurator->addAction(kiv::FloatLine, false);
        return makeControllerWith(std::move(configurator), database);
    }

    // A controller with all fourteen actions, `first` added first (the default), rule 1.
    std::unique_ptr<DrawToolController> makeControllerWithAllActions(kiv::DesignGeometryLayoutAction first) {
        auto configurator = std::make_unique<DesignGeometryStateConfigurator>();
        configurator->addAction(first, false);
        // The loop meets `first` a second time; that add is refused as a duplicate and its result
        // ignored, so `first` keeps its place at the front.
        for (int id = 0; id < 14; ++id) configurator->addAction(kiv::DesignGeometryLayoutAction(id), false);
        return makeControllerWith(std::move(configurator));
    }

    std::unique_ptr<DrawToolController> makeControllerWith(std::unique_ptr<DesignGeometryStateConfigurator> configurator,
                                                           kiv::Database* database = nullptr) {
        // The constructor takes both pointers by reference to their base types and empties them,
        // so they need named variables of exactly those types. The two checks after construction
        // confirm that ownership has moved.
        std::unique_ptr<IDesignGeometryStateConfigurator> base = std::move(configurator);
        std::unique_ptr<kiv::DesignGeometryFeaturizerBase> featurizer =
            std::make_unique<MemoryFeaturizer>(database ? database : &db);
        // The controller gets only a raw pointer to the transform and the slots below capture the
        // fixture, so a controller must not outlive the test that made it. A null database
        // argument means the fixture's own database, not a featurizer without one.
        auto controller = std::make_unique<DrawToolController>(localCS.get(), featurizer, base);
        EXPECT_FALSE(featurizer);
        EXPECT_FALSE(base);
        controller->signalGeometryChanged().connect([this] { ++geometryChanges; });
        controller->signalActionChanged().connect([this] { ++actionChanges; });
        controller->signalFirstPointClicked().connect([this](const Vec3& p) { firstPoints.push_back(p); });
        return controller;
    }

    // The signals are connected before initialize runs, so the first point and the first action
    // change are already recorded when a test receives the controller.
    std::unique_ptr<DrawToolController> started(const Vec3& first = Vec3(0, 0, 0)) {
        auto controller = makeController();
        EXPECT_TRUE(controller->initialize(first, kRoadClass, kiv::Dom()));
        return controller;
    }

    // Declared before the transform made from it, so it is destroyed after it.
    kiv::Database db{kiv::SRSCoordSys::WebMercator()};
    std::shared_ptr<kiv::LocalCSTransforms> localCS;
    int geometryChanges = 0;
    int actionChanges = 0;
    std::vector<Vec3> firstPoints;
};

TEST_F(Drawing, MovesAndClicksDrawThreeLinesWithTheFixedLine) {
    auto controller = started();
    EXPECT_EQ(firstPoints, (std::vector<Vec3>{Vec3(0, 0, 0)}));
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FixedLine);
    // Comes from initialize, which creates the first action.
    EXPECT_EQ(actionChanges, 1);
    const auto handlers = controller->customBindingHandlers();
    ASSERT_TRUE(handlers);
    std::vector<std::string> keys;
    for (const auto& entry : *handlers) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"_chordLine", "_length", "_markupDataPoints"}));
    // The length has two handlers under one key: the action's own first, then the composite input
    // widget's.
    ASSERT_EQ(handlers->at("_length").size(), 2u);
    EXPECT_EQ(handlers->at("_length")[0], controller->customBindingHandler());
    EXPECT_TRUE(std::dynamic_pointer_cast<LengthCompositeInputWidgetBindingHandler>(handlers->at("_length")[1]));

    const Vec3 clicks[] = {{10, 0, 0}, {10, 10, 0}, {20, 10, 0}};
    for (const Vec3& click : clicks) {
        // Two moves before each click check that previews leave nothing behind: the geometry
        // signal count further down is 3, one for each click and none for the six moves.
        EXPECT_FALSE(controller->previewPoint(click + Vec3(0.5, 0.5, 0)));  // previews, answers false
        EXPECT_FALSE(controller->previewPoint(click));
        EXPECT_TRUE(controller->addPoint(click));
    }
    const auto curves = curvesOf(*controller);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves[0].getStartPoint(), Point2d(0, 0));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(curves[i].getHCurveType(), RuxoAlignmentCDG::kHCurveLine);
        EXPECT_EQ(curves[i].getEndPoint(), Point2d(clicks[i].x(), clicks[i].y()));
    }
    EXPECT_EQ(geometryChanges, 3);
    EXPECT_EQ(actionChanges, 1);  // the fixed line stays, with a new start point each time
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FixedLine);
    EXPECT_EQ(controller->qsvData().getCreationActionCount(), 3);
    EXPECT_EQ(controller->qsvData().getActionChangeCount(), 0);
    EXPECT_EQ(controller->qsvData().getFirstNewCurveType(false), "Line");
    EXPECT_TRUE(controller->canUndo());
    Vec3 first, last;
    ASSERT_TRUE(controller->getFirstGeomPoint(first));
    ASSERT_TRUE(controller->getLastGeomPoint(last));
    EXPECT_EQ(last, Vec3(20, 10, 0));
    // The lines run (0,0), (10,0), (10,10), (20,10) and are still open; the polygon check passes
    // all the same.
    EXPECT_TRUE(controller->isValidGeometryForType(kiv::GeometryBuffer::Polygon));

    // The tangent line cannot follow a line.
    EXPECT_FALSE(controller->canChangeAction(kiv::FloatLine));
    EXPECT_TRUE(controller->canChangeAction(kiv::FixedLine));
    EXPECT_FALSE(controller->changeActionToElementType(RuxoAlignmentCDG::kHCurveLine));  // already the line's default
    // changeAction does not ask canChangeAction: the tangent line becomes current although it was
    // just refused. The refusal shows at the click, which adds no curve and is not counted.
    controller->changeAction(kiv::FloatLine);
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FloatLine);
    EXPECT_FALSE(controller->addPoint(Vec3(30, 10, 0)));
    EXPECT_EQ(curvesOf(*controller).size(), 3u);
    EXPECT_EQ(controller->qsvData().getCreationActionCount(), 3);
}

TEST_F(Drawing, EachUndoRestoresTheStateBeforeItsClick) {
    auto controller = started();
    // Entry k holds the curves after k clicks, so entry 0 is the empty start and undoing click i +
    // 1 must bring back entry i.
    std::vector<std::vector<RuxoAlignmentCDG::HCurve>> states{curvesOf(*controller)};
    const Vec3 clicks[] = {{10, 0, 0}, {10, 10, 0}, {25, 5, 0}};
    for (const Vec3& click : clicks) {
        for (int move = 1; move <= 3; ++move) controller->previewPoint(click + Vec3(move, -move, 0));
        ASSERT_TRUE(controller->addPoint(click));
        // The size is read before the new state is pushed: after the first click there is one
        // curve and one entry. A curve left over from the three moves would break the match.
        EXPECT_EQ(curvesOf(*controller).size(), states.size());
        states.push_back(curvesOf(*controller));
    }
    for (int i = 2; i >= 0; --i) {
        ASSERT_TRUE(controller->undo()) << i;
        EXPECT_EQ(curvesOf(*controller), states[static_cast<std::size_t>(i)]);
        EXPECT_EQ(controller->getCurrentElementAction(), kiv::FixedLine);
    }
    EXPECT_FALSE(controller->canUndo());
    EXPECT_FALSE(controller->undo());
    // Three clicks and three undos signal once each; the refused undo signals nothing.
    EXPECT_EQ(geometryChanges, 6);
    // Drawing goes on from the first point.
    EXPECT_TRUE(controller->addPoint(Vec3(0, 7, 0)));
    // Undoing everything does not take back the first point: the new line starts there again.
    EXPECT_EQ(curvesOf(*controller)[0].getStartPoint(), Point2d(0, 0));
}

TEST_F(Drawing, ARepeatedOrEmptyClickRecordsNothing) {
    auto controller = started(Vec3(1, 1, 0));
    // A click 0.004 from the first point would make a line of almost no length. It is refused and
    // must leave no undo step, or a later undo would seem to do nothing.
    EXPECT_FALSE(controller->addPoint(Vec3(1.004, 1, 0)));  // on the first point
    EXPECT_FALSE(controller->canUndo());
    ASSERT_TRUE(controller->addPoint(Vec3(10, 1, 0)));
    ASSERT_TRUE(controller->addPoint(Vec3(10, 10, 0)));
    EXPECT_FALSE(controller->addPoint(Vec3(10, 10.002, 0)));  // the same click again
    EXPECT_EQ(geometryChanges, 2);
    EXPECT_EQ(controller->qsvData().getCreationActionCount(), 2);
    // Two clicks were accepted, so exactly two undos empty the alignment; the two refused ones do
    // not appear in the history.
    ASSERT_TRUE(controller->undo());
    ASSERT_TRUE(controller->undo());
    EXPECT_TRUE(curvesOf(*controller).empty());
    EXPECT_FALSE(controller->canUndo());
}

TEST_F(Drawing, CloseThenUndoRemovesOnlyTheClosingLine) {
    auto controller = started();
    for (const Vec3& click : {Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(0, 10, 0)}) ASSERT_TRUE(controller->addPoint(click));
    const auto open = curvesOf(*controller);
    // Puts an unsuitable action in place on purpose: the tangent line cannot follow a line, so
    // closeGeometry has to switch to the fixed line itself before it can draw from (0,10) back to
    // (0,0).
    controller->changeAction(kiv::FloatLine);
    controller->closeGeometry();
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FixedLine);
    ASSERT_EQ(curvesOf(*controller).size(), 4u);
    EXPECT_TRUE(controller->designGeometry()->hAlignment.isClosedGeometry());
    EXPECT_EQ(controller->qsvData().getCreationActionCount(), 3);  // not counted
    // Closing twice adds neither a curve nor an undo step, so the next undo removes the closing
    // line and the one after it the third click.
    controller->closeGeometry();  // already closed
    EXPECT_EQ(curvesOf(*controller).size(), 4u);

    ASSERT_TRUE(controller->undo());
    EXPECT_EQ(curvesOf(*controller), open);
    ASSERT_TRUE(controller->undo());
    EXPECT_EQ(curvesOf(*controller).size(), 2u);
}

TEST_F(Drawing, StraightExtensionsAreUndoneOneByOne) {
    auto controller = started();
    ASSERT_TRUE(controller->addPoint(Vec3(10, 0, 0)));
    // The flag picks the end to extend: true the last point, false the first. A target 0.005 from
    // that end is refused, as is one with a NaN coordinate, and neither leaves an undo step.
    EXPECT_FALSE(controller->extendGeometryWithLine(Vec3(10.005, 0, 0), true));  // the end itself
    EXPECT_FALSE(controller->extendGeometryWithLine(Vec3(0, 0.005, 0), false));  // the start itself
    EXPECT_FALSE(controller->extendGeometryWithLine(Vec3(kNaN, 3, 0), true));
    ASSERT_TRUE(controller->extendGeometryWithLine(Vec3(20, 5, 0), true));
    ASSERT_TRUE(controller->extendGeometryWithLine(Vec3(-10, 0, 0), false));
    const auto curves = curvesOf(*controller);
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_EQ(curves.front().getStartPoint(), Point2d(-10, 0));
    EXPECT_EQ(curves.back().getEndPoint(), Point2d(20, 5));
    // The one signal is from the click. Extensions change the curves and can be undone, but a
    // listener on this signal does not hear of them.
    EXPECT_EQ(geometryChanges, 1);  // no signal for extensions

    // Undo goes by the order of the calls, not by position: the extension at the start was made
    // last, so it goes first and the start returns from (-10,0) to (0,0).
    ASSERT_TRUE(controller->undo());
    ASSERT_EQ(curvesOf(*controller).size(), 2u);
    EXPECT_EQ(curvesOf(*controller).front().getStartPoint(), Point2d(0, 0));
    ASSERT_TRUE(controller->undo());
    ASSERT_EQ(curvesOf(*controller).size(), 1u);
    EXPECT_EQ(curvesOf(*controller)[0].getEndPoint(), Point2d(10, 0));
}

TEST_F(Drawing, ContinuingAStoredAlignmentBringsTheTrimmedArcBackOnUndo) {
    const kiv::ClassFeatureID feature(kRoadClass, 3);
    const kiv::ClassFeatureID definition(9, 30);
    // The feature does not hold the geometry itself. It points to a definition and the geometry is
    // stored under that, so both entries are needed for initialize to find it.
    db.AssociateWithConstrainedDefinition(feature, definition);
    const RuxoAlignmentCDG::HAlignment stored = lineThenArc();
    // The database gets its own copy, which leaves `stored` untouched for the comparisons below.
    db.SetDesignGeometry(definition, {L"Road", std::make_shared<RuxoAlignmentCDG::HAlignment>(stored)});
    auto controller = makeController();
    ASSERT_TRUE(controller->initialize(feature));
    const Point2d arcEnd = stored.curves().back().getEndPoint();
    // No click is made here: the end of the stored alignment, with height 0, is announced as the
    // first point.
    EXPECT_EQ(firstPoints, (std::vector<Vec3>{Vec3(arcEnd.x(), arcEnd.y(), 0)}));
    // After an arc the tool picks the tangent line.
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FloatLine);
    EXPECT_EQ(controller->qsvData().getDefaultAction(), kiv::FloatLine);
    EXPECT_FALSE(controller->initialize(feature));  // once only

    controller->previewPoint(Vec3(280, 160, 0));
    ASSERT_TRUE(controller->addPoint(Vec3(300, 150, 0)));
    ASSERT_EQ(curvesOf(*controller).size(), 3u);
    // The tangent line leaves the arc before its old end, so the click both shortens the stored
    // arc and adds the line.
    EXPECT_NE(curvesOf(*controller)[1], stored.curves()[1]);
    EXPECT_EQ(controller->qsvData().getFirstNewCurveType(false), "Line");
    // After the tangent line the configurator asks for the fixed line.
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FixedLine);
    // Switches the controller makes by itself after a click are not counted as action changes.
    EXPECT_EQ(controller->qsvData().getActionChangeCount(), 0);

    ASSERT_TRUE(controller->undo());
    // One undo has to reverse both effects of the click, removing the line and giving the arc its
    // full length back. The stored curves are not undo steps, so nothing is left to undo after it.
    EXPECT_EQ(curvesOf(*controller), stored.curves());
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FloatLine);  // a line again, after the arc
    EXPECT_FALSE(controller->canUndo());
}

TEST_F(Drawing, AFeatureWithoutElementsGivesNoFirstPointAndNoHandlers) {
    const kiv::ClassFeatureID feature(kRoadClass, 4);
    db.AssociateWithConstrainedDefinition(feature, kiv::ClassFeatureID(9, 31));
    // The definition exists but has no alignment. initialize still succeeds, with an empty
    // alignment; there is no end to continue from, so there is no first point, and without one
    // moves and clicks are refused.
    db.SetDesignGeometry(kiv::ClassFeatureID(9, 31), {L"Empty", nullptr});
    auto controller = makeController();
    ASSERT_TRUE(controller->initialize(feature));
    EXPECT_FALSE(controller->firstPointClicked());
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FixedLine);
    EXPECT_FALSE(controller->customBindingHandler());
    EXPECT_FALSE(controller->customBindingHandlers());
    EXPECT_FALSE(controller->previewPoint(Vec3(1, 1, 0)));
    EXPECT_FALSE(controller->addPoint(Vec3(1, 1, 0)));
    EXPECT_FALSE(controller->isValidGeometryForType(kiv::GeometryBuffer::LineString));
    EXPECT_TRUE(curvesOf(*controller).empty());
}

TEST_F(Drawing, RefusedStarts) {
    // The records expected below have level 5, so the threshold is set to that level first.
    kiv::Log::setThreshold(5);
    {
        auto controller = makeController();
        // Refused starts do not use up the single start: after these three the valid one succeeds,
        // and only then is another refused.
        EXPECT_FALSE(controller->initialize(kiv::ClassFeatureID(kRoadClass, 99)));  // nothing stored
        EXPECT_FALSE(controller->initialize(Vec3(kNaN, 0, 0), kRoadClass, kiv::Dom()));
        EXPECT_FALSE(controller->initialize(Vec3(0, kInf, 0), kRoadClass, kiv::Dom()));
        EXPECT_FALSE(controller->firstPointClicked());
        EXPECT_TRUE(controller->initialize(Vec3(1, 2, 3), kRoadClass, kiv::Dom()));
        EXPECT_FALSE(controller->initialize(Vec3(5, 5, 0), kRoadClass, kiv::Dom()));  // twice
        Vec3 first;
        ASSERT_TRUE(controller->getFirstPointClicked(first));
        // The refused second start must not replace the first point, whose height is kept too.
        EXPECT_EQ(first, Vec3(1, 2, 3));
        // Parts can be exchanged only before a successful start. In the block below the start
        // fails, so a configurator is still accepted afterwards, though not a null one.
        EXPECT_FALSE(controller->setConfigurator(std::make_unique<DesignGeometryStateConfigurator>()));
    }
    {
        kiv::Database noSystem;
        auto controller = makeController(nullptr);
        // The helper turns a null database into the fixture's, so a featurizer without a database
        // has to be set by hand.
        EXPECT_TRUE(controller->setFeaturizer(std::make_unique<MemoryFeaturizer>(nullptr)));
        EXPECT_FALSE(controller->initialize(Vec3(1, 2, 3), kRoadClass, kiv::Dom()));
        EXPECT_FALSE(controller->setConfigurator(nullptr));
        EXPECT_TRUE(controller->setConfigurator(std::make_unique<DesignGeometryStateConfigurator>()));
    }
    // Five starts were refused above but only two records exist, one for each kind of start. They
    // are read before the bare controller adds its own refusals.
    const auto records = kiv::Log::records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, L"Failed to initialize with appending to existing geometry... ");
    EXPECT_EQ(records[1].text, L"Failed to initialize with totally new design geometry... ");
    for (const auto& record : records) {
        EXPECT_EQ(record.level, 5);
        EXPECT_EQ(record.file, "ToolController\\DesignGeometryDrawToolController");
        EXPECT_EQ(record.function, "kiv::DesignGeometry::DrawToolController::initialize");
    }

    std::unique_ptr<kiv::DesignGeometryFeaturizerBase> noFeaturizer;
    std::unique_ptr<IDesignGeometryStateConfigurator> noConfigurator;
    // With no transform, featurizer or configurator, each call must still return: false, an empty
    // list or a default id. The calls without a result only have to come back.
    DrawToolController bare(nullptr, noFeaturizer, noConfigurator);
    EXPECT_FALSE(bare.initialize(Vec3(0, 0, 0), kRoadClass, kiv::Dom()));
    EXPECT_FALSE(bare.initialize(kiv::ClassFeatureID(1, 1)));
    EXPECT_FALSE(bare.addPoint(Vec3(1, 1, 0)));
    EXPECT_FALSE(bare.previewPoint(Vec3(1, 1, 0)));
    EXPECT_FALSE(bare.undo());
    EXPECT_FALSE(bare.canUndo());
    EXPECT_FALSE(bare.extendGeometryWithLine(Vec3(1, 1, 0), true));
    bare.closeGeometry();
    bare.changeAction(kiv::FixedLine);  // an action on no alignment
    EXPECT_FALSE(bare.addPoint(Vec3(1, 1, 0)));
    EXPECT_FALSE(bare.designGeometry());
    EXPECT_TRUE(bare.getActions().empty());
    EXPECT_FALSE(bare.canChangeActionToElementType(RuxoAlignmentCDG::kHCurveLine));
    std::set<short> classes;
    kiv::BBox<2, double> extent;
    EXPECT_EQ(bare.commitAsset(classes, extent), kiv::ClassFeatureID());
}

TEST_F(Drawing, ActionSwitchesQueriesAndTypedLengths) {
    auto controller = started();
    // Valid ids run from 0 to 13. Anything outside leaves the current action in place instead of
    // clearing it.
    for (const int id : {14, -1, 99}) {
        controller->changeAction(kiv::DesignGeometryLayoutAction(id));
        EXPECT_EQ(controller->getCurrentElementAction(), kiv::FixedLine) << id;
    }
    // Starts with a filler so that the checks show the string was written. A missing shortcut
    // answers false and also empties the string, so an old value cannot be mistaken for a result.
    std::wstring text = L"x";
    EXPECT_TRUE(controller->getActionDisplayName(kiv::FloatLine, text));
    EXPECT_EQ(text, L"Line (Tangent)");
    EXPECT_FALSE(controller->getActionDisplayName(kiv::NoLayoutAction, text));
    EXPECT_TRUE(controller->getActionShortcut(kiv::FixedLine, text));
    EXPECT_EQ(text, L"L");
    EXPECT_FALSE(controller->getActionShortcut(kiv::FloatLine, text));
    EXPECT_EQ(text, L"");
    // Nothing is drawn yet, so only actions that can start are listed and the tangent line is
    // absent.
    EXPECT_EQ(controller->getActions(), (std::vector<kiv::DesignGeometryLayoutAction>{kiv::FixedLine}));

    // A typed length, through the action's own handler as the host reaches it.
    const auto handler =
        std::dynamic_pointer_cast<FeaturePropertyActionBindingHandlerBaseAbstract>(controller->customBindingHandler());
    ASSERT_TRUE(handler);
    controller->previewPoint(Vec3(3, 4, 0));
    // The typed length wins over the click: (30,40) is 50 away from the start, but the line stops
    // after 20 in that direction, at (12,16).
    ASSERT_TRUE(handler->getActionProperty("_length")->setValue(kiv::Dom(20.0)));
    ASSERT_TRUE(controller->addPoint(Vec3(30, 40, 0)));
    EXPECT_NEAR(curvesOf(*controller)[0].getLength(), 20, 1e-9);
    ASSERT_TRUE(controller->addPoint(Vec3(12, 30, 0)));  // the lock went with the old start point
    EXPECT_NEAR(curvesOf(*controller)[1].getEndPoint().x(), 12, 1e-9);
    // Counts the typed length once, although two lines were drawn.
    const std::map<std::wstring, int> usage{{L"PropertyUsage.Length", 1}};
    EXPECT_EQ(controller->qsvData().getPropertyUsageData(), usage);

    // Switching hands the last mouse location over; the new action takes it when it can preview
    // there (the tangent line cannot after a line).
    const auto before = controller->currentElementAction();
    controller->changeAction(kiv::FixedLine);
    const auto fresh = controller->currentElementAction();
    // Choosing the id that is already current still builds a new action, so whoever holds the old
    // one or its handlers must fetch them again.
    EXPECT_NE(fresh, before);
    // The location handed over is that of the last move, (3,4), not of the two clicks made since.
    EXPECT_EQ(fresh->getPropertyValue("_mouseLocation"), point(3, 4, 0));
    controller->changeAction(kiv::FloatLine);
    EXPECT_TRUE(std::isnan(controller->currentElementAction()->getPropertyValue("_mouseLocation")[2].asDouble(0)));
    EXPECT_TRUE(controller->canChangeActionToElementType(RuxoAlignmentCDG::kHCurveLine));
    // Answers true because the current action is the tangent line, while the line type's default
    // after a line is the fixed one. Asked with the fixed line current, as in the first drawing
    // test, it answers false.
    EXPECT_TRUE(controller->changeActionToElementType(RuxoAlignmentCDG::kHCurveLine));
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::FixedLine);
    EXPECT_TRUE(controller->canChangeActionToElementType(RuxoAlignmentCDG::kHCurveArc));  // 14, asked only
    // No arc action is held, so the switch fails although the query before it said yes; callers
    // must check the result of the switch itself.
    EXPECT_FALSE(controller->changeActionToElementType(RuxoAlignmentCDG::kHCurveArc));
    EXPECT_FALSE(controller->changeActionToElementType(RuxoAlignmentCDG::kHCurveNone));
}

// Three lines, undone to nothing, and the commit through a featurizer that reports its class and
// the drawn extent.
TEST_F(Drawing, ScriptedDrawingCommitsClassAndExtent) {
    auto controller = started();
    for (const Vec3& click : {Vec3(10, 0, 0), Vec3(10, 10, 0), Vec3(20, 10, 0)}) {
        controller->previewPoint(click - Vec3(1, 1, 0));
        ASSERT_TRUE(controller->addPoint(click));
    }
    std::set<short> classes;
    kiv::BBox<2, double> extent;
    const kiv::ClassFeatureID id = controller->commitAsset(classes, extent);
    EXPECT_TRUE(id.isValid());
    EXPECT_EQ(id.getClassID(), kRoadClass);
    EXPECT_EQ(classes, (std::set<short>{kRoadClass}));
    // Runs from the first point (0,0) to the last click (20,10) and takes in every line.
    EXPECT_EQ(extent, (kiv::BBox<2, double>(kiv::Vec<2, double>(0, 0), kiv::Vec<2, double>(20, 10))));
    EXPECT_EQ(curvesOf(*controller).size(), 3u);  // committing changes nothing

    int undone = 0;
    while (controller->undo()) ++undone;
    EXPECT_EQ(undone, 3);
    EXPECT_TRUE(curvesOf(*controller).empty());
    // New output variables, so the values of the first commit cannot satisfy the second check. The
    // same id comes back: a further commit of this drawing does not create another feature, even
    // when no curve is left.
    std::set<short> again;
    kiv::BBox<2, double> emptyExtent;
    EXPECT_EQ(controller->commitAsset(again, emptyExtent), id);
    EXPECT_EQ(again, (std::set<short>{kRoadClass}));
    EXPECT_TRUE(emptyExtent.isEmpty());
    auto* featurizer = dynamic_cast<MemoryFeaturizer*>(controller->featurizer());
    ASSERT_NE(featurizer, nullptr);
    EXPECT_EQ(featurizer->commits, 2);
}

// The typed value reaches the current action as the host writes it: through the action's handler.
bool typeValue(DrawToolController& controller, const char* name, double value) {
    const auto handler =
        std::dynamic_pointer_cast<FeaturePropertyActionBindingHandlerBaseAbstract>(controller.customBindingHandler());
    const auto property = handler ? handler->getActionProperty(name) : nullptr;
    // False when there is no current handler, when the action has no such property, or when the
    // value is refused, so a test that asserts on it stops before drawing with the wrong input.
    return property && property->setValue(kiv::Dom(value));
}

// Gives 1 for a line, 2 for an arc and 3 for a spiral, so a whole chain can be compared as a list
// of numbers.
std::vector<int> typesOf(DrawToolController& controller) {
    std::vector<int> types;
    for (const auto& curve : curvesOf(controller)) types.push_back(curve.getHCurveType());
    return types;
}

TEST_F(Drawing, EveryActionIdCreatesItsActionWithItsInputs) {
    auto controller = makeControllerWithAllActions(kiv::Float2LinesRadiusCurve);
    ASSERT_TRUE(controller->initialize(Vec3(0, 0, 0), kRoadClass, kiv::Dom()));
    for (int id = 0; id < 14; ++id) {
        // Also selects actions that could not start on this empty alignment; creating an action
        // and its inputs does not depend on being able to draw with it.
        controller->changeAction(kiv::DesignGeometryLayoutAction(id));
        ASSERT_EQ(controller->getCurrentElementAction(), id);
        std::vector<std::string> keys;
        for (const auto& entry : *controller->customBindingHandlers()) keys.push_back(entry.first);
        // Keys come in alphabetical order. `_radius` and `_piDistance` sort after these three and
        // can be appended, but id 4 has `_angle` at the front and needs its own full list.
        std::vector<std::string> expected{"_chordLine", "_length", "_markupDataPoints"};
        if (id >= 2 && id <= 5) expected.push_back("_radius");
        if (id == 4) expected = {"_angle", "_angleHelperLines", "_chordLine", "_length", "_markupDataPoints", "_radius"};
        if (id == 8 || id == 9) expected.push_back("_piDistance");
        EXPECT_EQ(keys, expected) << id;
    }
}

// Five PIs with the radius curve: line, arc, line, ... each arc tangent at both ends; undo takes
// them back one click at a time to the first point.
TEST_F(Drawing, FivePIsLayLinesAndArcsAndUndoBackToTheFirstPoint) {
    auto controller = makeControllerWithAllActions(kiv::Float2LinesRadiusCurve);
    ASSERT_TRUE(controller->initialize(Vec3(0, 0, 0), kRoadClass, kiv::Dom()));
    ASSERT_EQ(controller->getCurrentElementAction(), kiv::Float2LinesRadiusCurve);
    // Typed once and used for all four arcs: unlike a typed length, the radius stays in force
    // after a click.
    ASSERT_TRUE(typeValue(*controller, "_radius", 150));
    const Vec3 pis[] = {{300, 0, 0}, {550, 250, 0}, {850, 250, 0}, {1100, 0, 0}, {1400, 0, 0}};
    std::vector<std::vector<RuxoAlignmentCDG::HCurve>> states{curvesOf(*controller)};
    for (const Vec3& pi : pis) {
        // Moves the cursor off the PI first, so a preview that stayed in the alignment would show
        // in the saved states.
        controller->previewPoint(pi + Vec3(-20, 15, 0));
        ASSERT_TRUE(controller->addPoint(pi));
        EXPECT_EQ(controller->getCurrentElementAction(), kiv::Float2LinesRadiusCurve);  // the PI layout stays
        states.push_back(curvesOf(*controller));
    }
    // The first click lays one line and each further one an arc and a line: 1 + 4 * 2 = 9 curves.
    // The path turns by 45 degrees at each PI but the last, so an arc of radius 150 takes about 62
    // from each side, and even the line between two PIs 300 apart keeps about 176.
    EXPECT_EQ(typesOf(*controller), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2, 1}));
    for (const auto& curve : curvesOf(*controller)) {
        if (curve.getHCurveType() == RuxoAlignmentCDG::kHCurveArc) {
            EXPECT_NEAR(curve.getArc().getRadius(), 150, 1e-9);
        }
    }
    EXPECT_TRUE(tangentJoints(controller->designGeometry()->hAlignment));
    EXPECT_EQ(curvesOf(*controller).back().getEndPoint(), Point2d(1400, 0));
    // Counts clicks, not curves: 5 for the nine curves.
    EXPECT_EQ(controller->qsvData().getCreationActionCount(), 5);

    for (int i = 4; i >= 0; --i) {
        // One undo takes away the arc and the line of its click and gives the line before them its
        // full length back.
        ASSERT_TRUE(controller->undo()) << i;
        EXPECT_EQ(curvesOf(*controller), states[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_TRUE(curvesOf(*controller).empty());
    EXPECT_FALSE(controller->canUndo());
    EXPECT_TRUE(controller->firstPointClicked());
}

TEST_F(Drawing, UndoDuringTheThreePointArcDropsItsStoredPoint) {
    auto controller = makeControllerWithAllActions(kiv::Float2LinesRadiusCurve);
    ASSERT_TRUE(controller->initialize(Vec3(0, 0, 0), kRoadClass, kiv::Dom()));
    ASSERT_TRUE(controller->addPoint(Vec3(100, 0, 0)));
    controller->changeAction(kiv::Fixed3ptArc);
    // False here does not mean the click was lost: the action needs two clicks and reports success
    // only when a curve is added. The stored point can be undone but is not counted as a creation.
    EXPECT_FALSE(controller->addPoint(Vec3(160, 60, 0)));  // stores the end point
    EXPECT_EQ(controller->qsvData().getCreationActionCount(), 1);
    ASSERT_TRUE(controller->canUndo());
    ASSERT_TRUE(controller->undo());
    EXPECT_EQ(controller->getCurrentElementAction(), kiv::Fixed3ptArc);
    // The undo stops at the stored point: the line drawn before stays and the arc action remains
    // current.
    EXPECT_EQ(curvesOf(*controller).size(), 1u);
    // The next click stores again; the one after commits the arc through the cursor.
    EXPECT_FALSE(controller->addPoint(Vec3(200, 0, 0)));
    // The arc runs from (100,0) to (200,0) through (150,40). Its chord is 100 and its height 40,
    // so the radius is (50 * 50 + 40 * 40) / 80 = 51.25.
    ASSERT_TRUE(controller->addPoint(Vec3(150, 40, 0)));
    ASSERT_EQ(curvesOf(*controller).size(), 2u);
    EXPECT_NEAR((curvesOf(*controller)[1].getEndPoint() - Point2d(200, 0)).length(), 0, 1e-9);
    EXPECT_TRUE(curvesOf(*controller)[1].isOn(Point2d(150, 40), 1e-9));
    // Once the arc is committed its two clicks count as one step, so a single undo removes it.
    ASSERT_TRUE(controller->undo());
    EXPECT_EQ(curvesOf(*controller).size(), 1u);
}

// The five-PI drawing continued by a spiral-curve and a radius-angle curve ends as one chain,
// tangent at every joint.
TEST_F(Drawing, PIsThenASpiralCurveThenATangentCurveMakeOneTangentChain) {
    auto controller = makeControllerWithAllActions(kiv::Float2LinesRadiusCurve);
    ASSERT_TRUE(controller->initialize(Vec3(0, 0, 0), kRoadClass, kiv::Dom()));
    ASSERT_TRUE(typeValue(*controller, "_radius", 150));
    for (const Vec3& pi : {Vec3(300, 0, 0), Vec3(550, 250, 0), Vec3(850, 250, 0), Vec3(1100, 0, 0), Vec3(1400, 0, 0)})
        ASSERT_TRUE(controller->addPoint(pi));

    controller->changeAction(kiv::FixedSpiralCurve);
    // The new action gets its own radius, which must be typed after the switch and before the
    // click.
    ASSERT_TRUE(typeValue(*controller, "_radius", 120));
    controller->previewPoint(Vec3(1550, 80, 0));
    ASSERT_TRUE(controller->addPoint(Vec3(1600, 120, 0)));
    // The nine PI curves are followed by a spiral and an arc from a single click. The last curve
    // is therefore the arc, and the radius check can read it directly.
    EXPECT_EQ(typesOf(*controller), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2, 1, 3, 2}));
    EXPECT_NEAR(curvesOf(*controller).back().getArc().getRadius(), 120, 1e-9);

    controller->changeAction(kiv::FloatRadiusAngleCurve);
    controller->previewPoint(Vec3(1650, 250, 0));
    ASSERT_TRUE(controller->addPoint(Vec3(1640, 300, 0)));
    const auto& alignment = controller->designGeometry()->hAlignment;
    // Nine from the PIs, two from the spiral-curve click and one from this click.
    EXPECT_EQ(alignment.getCurveCount(), 12u);
    EXPECT_TRUE(curvesOf(*controller).back().isOn(Point2d(1640, 300), 1e-9));
    EXPECT_TRUE(tangentJoints(alignment));
    EXPECT_FALSE(alignment.isClosedGeometry());
    std::set<short> classes;
    kiv::BBox<2, double> extent;
    EXPECT_TRUE(controller->commitAsset(classes, extent).isValid());
}

TEST_F(Drawing, AFirstPointWithADirectionAndARadiusStartsTheFixedSpiral) {
    auto controller = makeControllerWithAllActions(kiv::FixedSpiral);
    // Position, direction and radius at the start. With no curve drawn yet there is nothing to
    // take the last two from, so the first point has to bring them.
    const PointData first(Vec3(0, 0, 0), Vec3(0, 1, 0), 100);
    ASSERT_TRUE(controller->initialize(first, kRoadClass, kiv::Dom()));
    const auto action = controller->currentElementAction();
    ASSERT_EQ(action->getActionType(), kiv::FixedSpiral);
    EXPECT_EQ(action->getPropertyValue("_startDir"), point(0, 1, 0));
    EXPECT_EQ(action->getPropertyValue("_startRadius"), kiv::Dom(100.0));
    ASSERT_TRUE(controller->addPoint(Vec3(-40, 150, 0)));
    const auto curves = curvesOf(*controller);
    // Refers into the local copy of the curves, which must stay alive while the spiral is read.
    const auto& spiral = curves[0];
    ASSERT_EQ(spiral.getHCurveType(), RuxoAlignmentCDG::kHCurveSpiral);
    // An infinite start radius would mean that the spiral leaves a straight line and the given 100
    // was ignored.
    EXPECT_FALSE(std::isinf(spiral.getSpiral().getRadiusStart()));  // leaves the given radius
    Point2d t;
    // Parameter 0 is the start of the spiral, so the tangent there must be the given direction
    // (0,1).
    spiral.getTangent(0.0, t);
    EXPECT_NEAR((t - Point2d(0, 1)).length(), 0, 1e-12);
}

} // namespace
