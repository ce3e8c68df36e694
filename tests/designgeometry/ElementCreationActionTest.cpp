// The element-creation base and the two line actions, driven through their properties as the
// draw tool drives them.
#include "ActionBindingHandlers/ElementCreation/Base/FixedLineAction.h"
#include "ActionBindingHandlers/ElementCreation/Base/FloatLineAction.h"
#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

// Opens the protected routines of the base.
template <typename Action>
class Probe : public Action {
public:
    using Action::Action;
    using Action::addGeomParameter;
    using Action::appendElement;
    using Action::getStatus;
    using Action::onGeomParamChanging;
    using Action::RotateDirection;
    using Action::UpdateLineLength;
    using Action::validateCurve;
    // Hands out the base's own field by reference, so a test can compare it with the "_length"
    // property. The two can differ: with no length set, the field is 0.0 while the property reads
    // as NaN.
    double& lengthMember() { return this->length; }
};

// Takes the alignment pointer by non-const reference, so callers need a named variable, and a null
// pointer may be passed too. The start point goes in through the property rather than a setter, so
// the action handles it as it would one from the draw tool.
template <typename Action>
std::shared_ptr<Probe<Action>> makeAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment,
                                          const Vec3& start) {
    auto action = std::make_shared<Probe<Action>>(alignment);
    action->setPropertyValue("_startPoint", kiv::DesignGeometry::pointToDom(start));
    return action;
}

// NaN is the fallback for a value that holds no number, so an unset length cannot be mistaken for
// a real one such as 0.
double lengthOf(const kiv::Dom& value) { return value.asDouble(kNaN); }

using CreationBase = HostRecordersTest;
using LineActions = HostRecordersTest;

// The side on which the reference lies decides the sense of the turn. For (1, 0) and (0, 1) the
// cross product is 1, so the turn is counterclockwise and gives (0, 1); for (0, -1) it is -1 and
// the turn is clockwise.
TEST_F(CreationBase, RotateDirectionTurnsTowardsTheReference) {
    using P = Probe<FixedLineAction>;
    struct Case {
        Point2d direction, reference, expected;
    };
    const Case cases[] = {
        {{1, 0}, {0, 1}, {0, 1}},
        {{1, 0}, {0, -1}, {0, -1}},
        {{-1, 0}, {1, 1}, {0, 1}},  // turned round first
        {{2, 0}, {0, 1}, {0, 2}},   // the length is kept
        {{1, 0}, {1, 0}, {0, -1}},  // parallel: clockwise
    };
    for (const Case& c : cases) {
        const Point2d turned = P::RotateDirection(c.direction, c.reference, 90);
        // Compared with a tolerance, because the cosine of 90 degrees in floating point is not
        // exactly zero.
        EXPECT_NEAR(turned.x(), c.expected.x(), 1e-12);
        EXPECT_NEAR(turned.y(), c.expected.y(), 1e-12);
    }
}

// The line is changed in place: its start, direction and GUID stay, and only the end moves along
// the direction. From (0, 0) to (3, 4) the length is 5, so a length of 10 doubles both parts and
// ends at (6, 8).
TEST_F(CreationBase, UpdateLineLengthKeepsStartDirectionAndId) {
    using P = Probe<FixedLineAction>;
    RuxoAlignmentCDG::HCurve curve = line(0, 0, 3, 4);
    // Copied before the call, since the curve itself is about to be rewritten.
    const std::string id = curve.getGuid();
    ASSERT_TRUE(P::UpdateLineLength(curve, 10));
    EXPECT_NEAR(curve.getEndPoint().x(), 6, 1e-12);
    EXPECT_NEAR(curve.getEndPoint().y(), 8, 1e-12);
    EXPECT_EQ(curve.getStartPoint(), Point2d(0, 0));
    EXPECT_EQ(curve.getGuid(), id);
    // Zero and NaN are refused through the return value, so callers must check it before they use
    // the curve.
    EXPECT_FALSE(P::UpdateLineLength(curve, 0));
    EXPECT_FALSE(P::UpdateLineLength(curve, kNaN));
    // The length 10 is acceptable in itself, so the refusal comes from the curve being an arc. The
    // copy shows that a refused call leaves the curve as it was.
    RuxoAlignmentCDG::HCurve arc = RuxoAlignmentCDG::HArc(Point2d(0, 0), Point2d(1, 0), 10, 5, false);
    const RuxoAlignmentCDG::HCurve before = arc;
    EXPECT_FALSE(P::UpdateLineLength(arc, 10));
    EXPECT_EQ(arc, before);
}

// Two switches must both be on before the arc check applies: the action's own property and the
// feature toggle. The test turns them on one at a time with the same curve.
TEST_F(CreationBase, HalfCircleIsRefusedOnlyWhenCheckedAndTheToggleAsksForIt) {
    auto alignment = shared();
    auto action = makeAction<FixedLineAction>(alignment, Vec3(0, 0, 0));
    const double pi = 3.141592653589793;
    // Radius 10 and length 10 * pi make exactly pi radians, the smallest angle expected to be
    // refused. The second arc spans 3.1 radians, about 177.6 degrees, and stays just below it.
    const RuxoAlignmentCDG::HCurve half = RuxoAlignmentCDG::HArc(Point2d(0, 0), Point2d(1, 0), 10, 10 * pi, false);
    const RuxoAlignmentCDG::HCurve smaller = RuxoAlignmentCDG::HArc(Point2d(0, 0), Point2d(1, 0), 10, 10 * 3.1, false);
    // Shows that the half circle is a valid curve, so a later refusal can come only from the angle
    // check.
    ASSERT_TRUE(half.isValid());
    EXPECT_TRUE(action->validateCurve(half));  // unchecked
    action->setPropertyValue("_checkArcLessThan180", kiv::Dom(true));
    EXPECT_TRUE(action->validateCurve(half));  // checked, but option 2 absent
    // The action already exists when the toggle changes and still reacts to it, so the toggle has
    // to be read when a curve is validated, not stored at construction.
    kiv::FeatureToggles::instance().setEnabled("CDG", 4, true);
    EXPECT_FALSE(action->validateCurve(half));
    // The refusal also leaves its reason in the status; a failed solve leaves 101 instead.
    EXPECT_EQ(action->getStatus(), 103);
    EXPECT_TRUE(action->validateCurve(smaller));
    EXPECT_TRUE(action->validateCurve(line(0, 0, 1, 1)));
}

// Follows one line from preview to click and checks which properties are written and in what
// order. A move applies the line, reports it and takes it back; a click commits it and reports the
// added point.
TEST_F(CreationBase, MovesPreviewAndClicksAppendOnceEach) {
    auto alignment = shared();
    auto action = makeAction<FixedLineAction>(alignment, Vec3(0, 0, 0));
    // The log records writes of the listed properties only, so writes of others do not disturb the
    // expected sequences.
    WriteLog log(*action, {"_status", "_hAlignmentModified", "_changeInfo", "_hAlignmentReverted", "_pointAdded"});
    // The first move previews even at the origin's neighbourhood: nothing was written yet.
    EXPECT_TRUE(action->setPropertyValue("_mouseLocation", point(10, 0)));
    EXPECT_EQ(log.names(), (std::vector<std::string>{"_status", "_hAlignmentModified", "_changeInfo",
                                                     "_hAlignmentReverted"}));
    // The modified and reverted writes come as a pair, so after a preview the alignment is empty
    // again.
    EXPECT_TRUE(alignment->hAlignment.isEmpty());
    // The cursor has moved by 0.005 since the last preview, so the move is refused, and the next
    // line shows that it wrote nothing.
    EXPECT_FALSE(action->setPropertyValue("_mouseLocation", point(10.005, 0)));  // within 0.01
    EXPECT_EQ(log.entries.size(), 4u);

    log.entries.clear();
    // The click falls exactly on the last previewed position and is still taken, so the distance
    // filter for moves must not hold back clicks.
    EXPECT_TRUE(action->setPropertyValue("_mouseButtonUp", point(10, 0)));
    // There is no modified and reverted pair here, because a click commits directly instead of
    // passing through a preview.
    EXPECT_EQ(log.names(), (std::vector<std::string>{"_status", "_changeInfo", "_pointAdded"}));
    EXPECT_EQ(action->getPropertyValue("_pointAdded"), kiv::Dom(true));
    ASSERT_EQ(alignment->hAlignment.getCurveCount(), 1u);
    // The change record is keyed by GUID, so the added entry must carry the GUID of the curve that
    // is in the alignment.
    EXPECT_EQ(action->lastChangeInfo().getAdded().begin()->first, alignment->hAlignment.curves()[0].getGuid());

    log.entries.clear();
    // A repeat 0.001 away is dropped before any of the logged properties is written, so listeners
    // do not see a second point and no second line appears.
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(10, 0.001)));  // the same click again
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u);
}

TEST_F(CreationBase, FailedAppendReportsASolveFailure) {
    RuxoAlignmentCDG::HAlignment start;
    start.addCurve(line(0, 0, 10, 0));
    auto alignment = shared(start);
    // A start point away from both ends: the line joins nothing.
    auto action = makeAction<FixedLineAction>(alignment, Vec3(50, 50, 0));
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(60, 60)));
    // The write returns false, yet the reason remains readable from the status, and "_pointAdded"
    // is explicitly false.
    EXPECT_EQ(action->getPropertyValue("_status"), kiv::Dom(101));
    EXPECT_EQ(action->getPropertyValue("_pointAdded"), kiv::Dom(false));
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u);
    ASSERT_FALSE(notifications().empty());
    EXPECT_TRUE(notifications().back().shown);
    EXPECT_EQ(notifications().back().notification.text, "Cannot solve geometry");
    EXPECT_FALSE(action->setPropertyValue("_mouseLocation", point(70, 60)));  // the preview fails too
    const kiv::Dom& location = action->getPropertyValue("_mouseLocation");
    // The fallback is 0, so a missing number would fail this check. Only a stored NaN passes,
    // which shows that the failed move at (70, 60) was not kept.
    EXPECT_TRUE(std::isnan(location[2].asDouble(0)));  // still the unset position
}

// The click lies 0.004 from the start, too short for a line. This is not an error: the status
// stays 0, unlike the 101 of a failed solve, and only the false return and "_pointAdded" tell that
// nothing was appended.
TEST_F(CreationBase, AClickOnTheStartPointAppendsNothing) {
    auto alignment = shared();
    auto action = makeAction<FixedLineAction>(alignment, Vec3(5, 5, 0));
    EXPECT_TRUE(action->setPropertyValue("_mouseLocation", point(5.004, 5)));  // previews stay as they were
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(5.004, 5)));
    EXPECT_EQ(action->getPropertyValue("_pointAdded"), kiv::Dom(false));
    EXPECT_EQ(action->getPropertyValue("_status"), kiv::Dom(0));
    EXPECT_TRUE(alignment->hAlignment.isEmpty());
}

TEST_F(CreationBase, PositionsThatAreNoPointsOrNotFinite) {
    auto alignment = shared();
    auto action = makeAction<FixedLineAction>(alignment, Vec3(1, 1, 0));
    // One NaN and one infinity of each sign, placed in either coordinate, so both coordinates have
    // to be checked by moves and by clicks.
    for (const kiv::Dom& bad : {point(kNaN, 0), point(0, kInf), point(-kInf, 3)}) {
        EXPECT_FALSE(action->setPropertyValue("_mouseLocation", bad)) << bad.ToJson();
        EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", bad)) << bad.ToJson();
    }
    EXPECT_TRUE(alignment->hAlignment.isEmpty());
    // Two or four elements, or text, read as the origin: a line from (1, 1) to (0, 0).
    kiv::Dom two = kiv::Dom::Array();
    two.append(4.0);
    two.append(4.0);
    EXPECT_TRUE(action->setPropertyValue("_mouseButtonUp", two));
    ASSERT_EQ(alignment->hAlignment.getCurveCount(), 1u);
    // The end is (0, 0) and not (4, 4): an array of the wrong size is not read in part.
    EXPECT_EQ(alignment->hAlignment.curves()[0].getEndPoint(), Point2d(0, 0));

    // Start points the line cannot start from.
    for (const kiv::Dom& start : {kiv::Dom(), point(kNaN, 2), point(2, kInf)}) {
        auto fresh = shared();
        // Built without makeAction because these start values are raw Dom values, one of them
        // null, which a Vec3 could not express.
        auto other = std::make_shared<Probe<FixedLineAction>>(fresh);
        other->setPropertyValue("_startPoint", start);
        other->setPropertyValue("_startDir", point(0, 0));
        CurveChangeInfo change;
        // Called directly, past the checks on mouse input, so appendElement has to refuse an
        // unusable start by itself. The target (3, 3) is a good point.
        EXPECT_FALSE(other->appendElement(Vec3(3, 3, 0), change)) << start.ToJson();
    }
    // Without an alignment every input is refused.
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> none;
    auto orphan = makeAction<FixedLineAction>(none, Vec3(0, 0, 0));
    EXPECT_FALSE(orphan->setPropertyValue("_mouseLocation", point(3, 3)));
    EXPECT_FALSE(orphan->setPropertyValue("_mouseButtonUp", point(3, 3)));
    EXPECT_FALSE(orphan->setPropertyValue("_length", kiv::Dom(5.0)));
    // Escape needs no alignment and is accepted, unlike the inputs above. The suspend call that
    // follows has no expectation; it only has to return with a null alignment.
    EXPECT_TRUE(orphan->setPropertyValue("_escapeKeyDown", kiv::Dom(1)));
    orphan->setSuspended();
}

TEST_F(CreationBase, TypedParameterRules) {
    auto alignment = shared();
    auto action = makeAction<FixedLineAction>(alignment, Vec3(0, 0, 0));
    // Refused values: not > 0, NaN, text; nothing is locked.
    for (const kiv::Dom& bad : {kiv::Dom(0.0), kiv::Dom(-3.0), kiv::Dom(kNaN), kiv::Dom("12"), kiv::Dom()}) {
        EXPECT_FALSE(action->setPropertyValue("_length", bad)) << bad.ToJson();
        EXPECT_EQ(action->getPropertyValue("_lengthLocked"), kiv::Dom(false));
    }
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(3, 4)));
    EXPECT_DOUBLE_EQ(action->lengthMember(), 5.0);  // the previewed line's length
    // The value differs from the previewed 5.0 by 0.00005. It counts as the current length coming
    // back, not as a new entry, so the write succeeds without setting the lock.
    EXPECT_TRUE(action->setPropertyValue("_length", kiv::Dom(5.00005)));  // within 1e-4: accepted as is
    EXPECT_EQ(action->getPropertyValue("_lengthLocked"), kiv::Dom(false));
    EXPECT_TRUE(action->setPropertyValue("_length", kiv::Dom(25.0)));
    EXPECT_EQ(action->getPropertyValue("_lengthLocked"), kiv::Dom(true));
    // The lock refuses even a valid new value, and the 25.0 entered first stays.
    EXPECT_FALSE(action->setPropertyValue("_length", kiv::Dom(30.0)));  // locked
    EXPECT_DOUBLE_EQ(lengthOf(action->getPropertyValue("_length")), 25.0);

    // Validators at the edge, and one that is empty.
    double parameter = 1.0;
    bool veto = false;
    const auto property = action->getProperty("_length");
    // Calls the handler directly with a local parameter to try other validators. This one lets 0
    // through, which "_length" refuses, and the parameter is then written.
    action->onGeomParamChanging(property.get(), kiv::Dom(0.0), parameter, &veto, nullptr,
                                ElementCreationActionBase::NonNegativeValidator);
    EXPECT_FALSE(veto);
    EXPECT_EQ(parameter, 0.0);
    // An empty validator counts as a refusal: the veto is set and the parameter keeps its 0.0
    // although 2.0 is an ordinary number.
    action->onGeomParamChanging(property.get(), kiv::Dom(2.0), parameter, &veto, nullptr,
                                ElementCreationActionBase::Validator());
    EXPECT_TRUE(veto);
    EXPECT_EQ(parameter, 0.0);
}

// The parameter keeps its own copy of the validator: one made for the call and gone after it still
// decides every later write.
TEST_F(CreationBase, AParameterKeepsACopyOfItsValidator) {
    auto alignment = shared();
    auto action = makeAction<FixedLineAction>(alignment, Vec3(0, 0, 0));
    // Accepted writes of "_probe" land in this variable, so it is declared outside the block that
    // holds the validator.
    double parameter = 1.0;
    {
        const double limit = 10.0;
        // The limit is captured by value, so the copy held by the parameter does not depend on the
        // block's local variable.
        ElementCreationActionBase::Validator belowLimit = [limit](const kiv::Dom& value) {
            return value.isNumber() && value.asDouble() < limit;
        };
        ASSERT_NE(action->addGeomParameter("_probe", kiv::Dom(1.0), parameter, nullptr, belowLimit), nullptr);
        // Emptied on purpose. If the parameter referred to this object instead of a copy, the
        // write of 4.0 below would meet an empty validator and be refused.
        belowLimit = ElementCreationActionBase::Validator();
    }
    EXPECT_TRUE(action->setPropertyValue("_probe", kiv::Dom(4.0)));
    EXPECT_EQ(parameter, 4.0);
    // 12 is above the limit of 10, so the copy is not merely present but still applies its rule.
    EXPECT_FALSE(action->setPropertyValue("_probe", kiv::Dom(12.0)));
    EXPECT_EQ(parameter, 4.0);
}

TEST_F(CreationBase, ALockedValueWhosePreviewFailsIsRolledBack) {
    RuxoAlignmentCDG::HAlignment start;
    start.addCurve(line(0, 0, 10, 0));
    auto alignment = shared(start);
    // A start point away from the chain: no line can be built, so the locked preview fails.
    auto action = makeAction<FixedLineAction>(alignment, Vec3(50, 50, 0));
    // 25 passes the validator, so the false return comes from the failed preview. Lock, field and
    // property must all return to their unset values together, or the tool would show a length it
    // cannot build.
    EXPECT_FALSE(action->setPropertyValue("_length", kiv::Dom(25.0)));
    EXPECT_EQ(action->getPropertyValue("_lengthLocked"), kiv::Dom(false));
    EXPECT_EQ(action->lengthMember(), 0.0);
    EXPECT_TRUE(std::isnan(lengthOf(action->getPropertyValue("_length"))));
    EXPECT_EQ(alignment->hAlignment.getCurveCount(), 1u);
}

TEST_F(LineActions, FixedLineWithALockedLengthPointsAtTheCursor) {
    auto alignment = shared();
    auto action = makeAction<FixedLineAction>(alignment, Vec3(0, 0, 0));
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(10, 0)));
    ASSERT_TRUE(action->setPropertyValue("_length", kiv::Dom(25.0)));
    // The length is locked while the cursor is at (10, 0), but the direction comes from the click.
    // (3, 4) has the unit direction (0.6, 0.8), and 25 times that ends at (15, 20).
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(3, 4)));
    ASSERT_EQ(alignment->hAlignment.getCurveCount(), 1u);
    const auto& built = alignment->hAlignment.curves()[0];
    EXPECT_NEAR(built.getLength(), 25, 1e-9);
    EXPECT_NEAR(built.getEndPoint().x(), 15, 1e-9);
    EXPECT_NEAR(built.getEndPoint().y(), 20, 1e-9);
    const auto usage = action->qsvData().getPropertyUsageData();
    // The length was typed once, so its usage count is 1.
    EXPECT_EQ(usage.at(L"PropertyUsage.Length"), 1);
    // A new start point clears the lock and the counts.
    action->setPropertyValue("_startPoint", point(15, 20));
    EXPECT_EQ(action->getPropertyValue("_lengthLocked"), kiv::Dom(false));
    EXPECT_TRUE(action->qsvData().getPropertyUsageData().empty());
    EXPECT_EQ(action->getActionType(), kiv::FixedLine);
}

TEST_F(LineActions, FloatLineNeedsAnArcOrSpiralToLeave) {
    // Runs with an empty alignment and with one that ends in a straight line. Neither offers a
    // curve that a floating line could leave.
    for (const auto& start : {RuxoAlignmentCDG::HAlignment(), [] {
             RuxoAlignmentCDG::HAlignment a;
             a.addCurve(line(0, 0, 10, 0));
             return a;
         }()}) {
        auto alignment = shared(start);
        auto action = makeAction<FloatLineAction>(alignment, Vec3(10, 0, 0));
        CurveChangeInfo change;
        EXPECT_FALSE(action->appendElement(Vec3(20, 5, 0), change));
        // The target is 0.002 from the start. This returns true with an empty change record
        // although the same alignment refused the call above, so callers must not take true to
        // mean that a line was added.
        EXPECT_TRUE(action->appendElement(Vec3(10.002, 0, 0), change));  // nothing to build
        EXPECT_TRUE(change.isEmpty());
    }
}

TEST_F(LineActions, FloatLineAfterASpiralFollowsItsEndTangentBothWays) {
    auto alignment = shared(lineThenSpiral());
    // A copy, not a reference, because the click below changes the alignment and the original is
    // compared afterwards.
    const auto spiral = alignment->hAlignment.curves().back();
    Point2d tangent;
    ASSERT_TRUE(spiral.getTangent(1.0, tangent));
    const Point2d end = spiral.getEndPoint();
    const Point2d normal(-tangent.y(), tangent.x());
    auto action = makeAction<FloatLineAction>(alignment, Vec3(end.x(), end.y(), 0));

    // The cursor lies 30 back along the end tangent and 5 to its side. The line may only follow
    // the tangent, so the sideways 5 is dropped and the expected end is end - tangent * 30.
    const Point2d behind = end - tangent * 30 + normal * 5;
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(behind.x(), behind.y())));
    ASSERT_EQ(alignment->hAlignment.getCurveCount(), 3u);
    const auto& built = alignment->hAlignment.curves().back();
    EXPECT_EQ(built.getHCurveType(), RuxoAlignmentCDG::kHCurveLine);
    EXPECT_NEAR((built.getStartPoint() - end).length(), 0, 1e-9);
    EXPECT_NEAR((built.getEndPoint() - (end - tangent * 30)).length(), 0, 1e-9);
    EXPECT_EQ(alignment->hAlignment.curves()[1], spiral);  // the spiral stays as it was
    const CurveChangeInfo change = action->lastChangeInfo();
    // The spiral is listed as modified even though it is unchanged, so an entry there does not
    // prove that the geometry differs.
    EXPECT_EQ(change.getModified().count(spiral.getGuid()), 1u);
    EXPECT_EQ(change.getAdded().count(built.getGuid()), 1u);
}

// The line must touch the arc and pass through the cursor, which fixes the point where it leaves.
// The arc is therefore cut to that point and keeps its GUID, while the line is added as a new
// curve.
TEST_F(LineActions, FloatLineAfterAnArcTrimsTheArcToTheTangentThroughTheCursor) {
    auto alignment = shared(lineThenArc());
    const auto arc = alignment->hAlignment.curves().back();
    auto action = makeAction<FloatLineAction>(alignment, Vec3(arc.getEndPoint().x(), arc.getEndPoint().y(), 0));
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(300, 150)));
    EXPECT_EQ(alignment->hAlignment.curves().back(), arc);  // a preview commits nothing
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(300, 150)));
    ASSERT_EQ(alignment->hAlignment.getCurveCount(), 3u);
    const auto& trimmed = alignment->hAlignment.curves()[1];
    const auto& built = alignment->hAlignment.curves()[2];
    EXPECT_EQ(trimmed.getGuid(), arc.getGuid());
    EXPECT_NE(trimmed.getLength(), arc.getLength());
    EXPECT_TRUE(RuxoAlignmentCDG::CurveUtils::areCurvesTangential(trimmed, built, 1e-9));
    EXPECT_TRUE(built.isOn(Point2d(300, 150), 1e-6));
    const CurveChangeInfo change = action->lastChangeInfo();
    ASSERT_EQ(change.getModified().count(arc.getGuid()), 1u);
    // The record holds the arc as it is after trimming, not the shape it had before the click.
    EXPECT_EQ(change.getModified().at(arc.getGuid()), trimmed);
    EXPECT_EQ(change.getAdded().count(built.getGuid()), 1u);
    EXPECT_EQ(action->getActionType(), kiv::FloatLine);
}

// The locked length is applied on top of the tangent construction, so alignment and change record
// could drift apart. Both must hold the line of length 40, and changing its length must not break
// the tangency with the arc.
TEST_F(LineActions, FloatLineWithALockedLengthIsThatLongInAlignmentAndRecord) {
    auto alignment = shared(lineThenArc());
    const auto arc = alignment->hAlignment.curves().back();
    auto action = makeAction<FloatLineAction>(alignment, Vec3(arc.getEndPoint().x(), arc.getEndPoint().y(), 0));
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", point(300, 150)));
    ASSERT_TRUE(action->setPropertyValue("_length", kiv::Dom(40.0)));
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(400, 200)));
    const auto& built = alignment->hAlignment.curves().back();
    EXPECT_NEAR(built.getLength(), 40, 1e-9);
    const CurveChangeInfo change = action->lastChangeInfo();
    ASSERT_EQ(change.getAdded().count(built.getGuid()), 1u);
    EXPECT_EQ(change.getAdded().at(built.getGuid()), built);
    EXPECT_TRUE(RuxoAlignmentCDG::CurveUtils::areCurvesTangential(alignment->hAlignment.curves()[1], built, 1e-9));
}

TEST_F(LineActions, FloatLineRefusesAnArcOfHalfACircleWhenChecked) {
    auto alignment = shared(lineThenArc());
    const auto arc = alignment->hAlignment.curves().back();
    auto action = makeAction<FloatLineAction>(alignment, Vec3(arc.getEndPoint().x(), arc.getEndPoint().y(), 0));
    action->setPropertyValue("_checkArcLessThan180", kiv::Dom(true));
    // Together with the property above this turns the check on; either one alone would let the arc
    // through.
    kiv::FeatureToggles::instance().setEnabled("CDG", 4, true);
    // Behind the circle: the tangent point lies beyond half a turn (253 degrees).
    EXPECT_FALSE(action->setPropertyValue("_mouseButtonUp", point(-135, 114.5)));
    EXPECT_EQ(action->getPropertyValue("_status"), kiv::Dom(103));
    // The trim is refused as a whole: the arc keeps its former length and no line is left behind.
    EXPECT_EQ(alignment->hAlignment.curves().back(), arc);
    kiv::FeatureToggles::instance().reset();
    // The same position is accepted once the toggle is off, so a refused click must not be
    // remembered as a repeat. The resulting arc of about 253 degrees, or 4.42 radians, is well
    // past pi.
    EXPECT_TRUE(action->setPropertyValue("_mouseButtonUp", point(-135, 114.5)));
    EXPECT_GT(alignment->hAlignment.curves()[1].getArc().getAngle(), 3.141592653589793);
}

} // namespace
