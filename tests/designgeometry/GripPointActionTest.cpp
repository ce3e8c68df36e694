// The grip editing actions: joint points, PIs, radii and curve mid points, typed and dragged.
#include "ActionBindingHandlers/GripPointActions.h"

#include "DrawToolTestSupport.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "RuxoAlignment/Editors.h"
#include "RuxoAlignment/HSolver.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HArc;
using RuxoAlignmentCDG::HCurve;

namespace {

using GripEditing = HostRecordersTest;

// Feeds grip values to the joint, PI and mid point actions, as typed input or as drag steps, and
// compares the shared alignment with the geometry expected. A typed value commits at once, while a
// drag only previews until the mouse button is released. Refused input has to leave the curves
// exactly as they were, which is checked against a copy taken beforehand. Small builders supply
// the alignments and the grip values, and write logs count the changes an action reports. The last
// test compares joint edits with the same edits made directly by the editors.
kiv::Dom gripValue(const std::string& key, const Vec3& p, const kiv::Dom& info, long long keys = 0) {
    kiv::Dom value = kiv::Dom::Object();
    value[key] = kiv::DesignGeometry::pointToDom(p);
    value["_gripInfo"] = info;
    value["_keypressed"] = keys;
    return value;
}
// The actions expect an array holding exactly one string; other shapes are built by hand where
// refusal is the point.
kiv::Dom infoOf(const std::string& text) {
    kiv::Dom info = kiv::Dom::Array();
    info.append(text);
    return info;
}
// Three parts separated by blanks. At an open end of the alignment one id is empty, which leaves "
// 0 b" or "a 0 ".
std::string joint(const HCurve& a, const HCurve& b) { return a.getGuid() + " 0 " + b.getGuid(); }

// The two flags are set as opposites, so one argument picks the mode.
void setConstraint(FeaturePropertyActionBase& action, bool tangential) {
    kiv::Dom setting = kiv::Dom::Object();
    setting["KeepConnected"] = !tangential;
    setting["KeepTangential"] = tangential;
    action.addProperty("ContinuityConstraint", setting, 3, nullptr);
}

// Two lines meeting at (100, 0) at a right angle, then a line-arc-line of radius 20 there.
HAlignment twoLines() {
    HAlignment alignment;
    alignment.addCurve(line(0, 0, 100, 0));
    alignment.addCurve(line(100, 0, 100, 100));
    return alignment;
}
HAlignment lineArcLine() {
    // The solver shortens both lines to the tangent points, here (80, 0) and (100, 20), so they
    // are added to the alignment only after it has run.
    RuxoAlignmentCDG::HLine first(Point2d(0, 0), Point2d(100, 0)), second(Point2d(100, 0), Point2d(100, 100));
    RuxoAlignmentCDG::RuxoArc arc;
    // A function that returns a value cannot use the ASSERT macros, so a solver failure is
    // recorded and the function carries on.
    EXPECT_EQ(RuxoAlignmentCDG::HSolver::solveArc_BetweenLinesByRadius(first, second, 20, false, arc), 0);
    HAlignment alignment;
    alignment.addCurve(first);
    alignment.addCurve(HArc(arc));
    alignment.addCurve(second);
    return alignment;
}
// A line to (100, 0), then a left arc of radius 100 turning `angle` radians.
HAlignment lineThenArcOf(double angle) {
    HAlignment alignment;
    alignment.addCurve(line(0, 0, 100, 0));
    // The arc takes a length, not an angle: with radius 100, 0.3 radians becomes a length of 30.
    // Its start direction (1, 0) continues the line, so the joint is tangent.
    alignment.addCurve(HArc(Point2d(100, 0), Point2d(1, 0), 100, 100 * angle, false));
    return alignment;
}

// Refers into the shared alignment, so it shows the last committed state. Call it again after an
// edit rather than keeping the reference.
const HCurve& at(const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& a, int i) { return a->hAlignment.curves()[i]; }

} // namespace

// Each case names a joint by the curves before and after it, types a new place for it and expects
// either one committed edit or a refusal that commits nothing.
TEST_F(GripEditing, TypedJointPointEditsThePairAsTheTableSays) {
    struct Case {
        const char* what;
        HAlignment alignment;
        int a, b;  // indexes, -1 for none
        Vec3 target;
        bool accepted;
        int status;
    };
    const Case cases[] = {
        {"line-line: end of the first line", twoLines(), 0, 1, Vec3(110, 10, 0), true, 0},
        {"line-arc: start of the arc", lineThenArc(), 0, 1, Vec3(90, 0, 0), true, 0},
        {"no A, line: start of the line", twoLines(), -1, 0, Vec3(-10, 5, 0), true, 0},
        {"spiral first: nothing", lineThenSpiral(), 1, -1, Vec3(160, 20, 0), false, 100},
    };
    for (const Case& c : cases) {
        auto alignment = shared(c.alignment);
        GeometryPointAction action(alignment);
        // An index of -1 becomes an empty id, the way an open end of the alignment is written.
        const std::string a = c.a < 0 ? "" : at(alignment, c.a).getGuid();
        const std::string b = c.b < 0 ? "" : at(alignment, c.b).getGuid();
        WriteLog log(action, {"_endAction"});
        EXPECT_EQ(action.setPropertyValue("_gripPoint", gripValue("_gripPoint", c.target, infoOf(a + " 0 " + b))),
                  c.accepted)
            << c.what;
        EXPECT_EQ(action.getPropertyValue("_status").asInt(), c.status) << c.what;
        // The log separates a real commit from a mere return value: one entry for an accepted
        // edit, none for a refused one.
        EXPECT_EQ(log.entries.size(), c.accepted ? 1u : 0u) << c.what;
        // Refused cases must stop here: the spiral case has no curve B, and its index of -1 would
        // read outside the curves.
        if (!c.accepted) continue;
        EXPECT_TRUE(joined(alignment->hAlignment)) << c.what;
        const HCurve& moved = at(alignment, c.b);
        // With a curve A the joint is read as its end, otherwise as the start of B. The check
        // above has already shown that neighbouring curves meet.
        const Point2d p = c.a < 0 ? moved.getStartPoint() : at(alignment, c.a).getEndPoint();
        EXPECT_NEAR((p - Point2d(c.target.x(), c.target.y())).length(), 0, 1e-6) << c.what;
        // Dropped again within 0.01: no second edit.
        EXPECT_TRUE(action.setPropertyValue("_gripPoint", gripValue("_gripPoint", c.target + Vec3(0.005, 0, 0),
                                                                     infoOf(a + " 0 " + b))))
            << c.what;
        // The repeated drop reports success like the first one, so only the unchanged count shows
        // that no second edit was made.
        EXPECT_EQ(log.entries.size(), 1u) << c.what;
    }
}

// Covers info of the wrong type, with no or two entries, with too few or too many parts, blank or
// with unknown ids, and points that are not finite. Each value is tried first as typed input and
// then as a drag step.
TEST_F(GripEditing, MalformedJointGripsAreRefusedBeforeAnyEdit) {
    auto alignment = shared(twoLines());
    const HAlignment before = alignment->hAlignment;
    GeometryPointAction action(alignment);
    const std::string ids = joint(at(alignment, 0), at(alignment, 1));
    // Both entries are valid joints, so it can only be their number that is refused.
    kiv::Dom two = infoOf(ids);
    two.append(ids);
    const double nan = kNaN;
    const kiv::Dom values[] = {
        gripValue("_gripPoint", Vec3(110, 10, 0), kiv::Dom("not an array")),
        gripValue("_gripPoint", Vec3(110, 10, 0), kiv::Dom::Array()),
        gripValue("_gripPoint", Vec3(110, 10, 0), two),
        gripValue("_gripPoint", Vec3(110, 10, 0), infoOf(at(alignment, 0).getGuid() + " 0")),
        gripValue("_gripPoint", Vec3(110, 10, 0), infoOf("a b c d")),
        gripValue("_gripPoint", Vec3(110, 10, 0), infoOf("  ")),
        gripValue("_gripPoint", Vec3(110, 10, 0), infoOf("nope 0 nothing")),
        gripValue("_gripPoint", Vec3(nan, 10, 0), infoOf(ids)),
        gripValue("_gripPoint", Vec3(kInf, 10, 0), infoOf(ids)),
    };
    WriteLog log(action, {"_changeInfo"});
    double shift = 0;
    // Iterates by value because the loop rewrites the point of each entry.
    for (kiv::Dom value : values) {
        // A new place each time: a drop where the last one was is not tried again.
        value["_gripPoint"][1] = value["_gripPoint"][1].asDouble() + (shift += 1);
        EXPECT_FALSE(action.setPropertyValue("_gripPoint", value)) << value.ToJson();
        // As a drag step: no preview; a point that is not finite is vetoed.
        kiv::Dom drag = value;
        drag["_mouseLocation"] = value["_gripPoint"];
        // Looking at x is enough: NaN and infinity are put only there, and y stays finite.
        const bool finite = std::isfinite(value["_gripPoint"][0].asDouble());
        // Bad info and a bad point part ways here. A step with unusable info is accepted and
        // simply changes nothing, while a point that is not finite is rejected.
        EXPECT_EQ(action.setPropertyValue("_mouseLocation", drag), finite) << value.ToJson();
        EXPECT_EQ(alignment->hAlignment.curves(), before.curves()) << value.ToJson();
    }
    // An empty log proves that none of the drag steps got as far as announcing a preview.
    EXPECT_TRUE(log.entries.empty());
}

// The limit between flat and sharp arcs lies somewhere from 0.3 to 0.32 radians. Dropping the
// joint at (60, 3) gives (60, 0) on the flat side, where it slides along the line, and (60, 3) on
// the other, where it follows the cursor.
TEST_F(GripEditing, FlatArcsSlideWithoutShiftAndSlidesStayOnTheLine) {
    for (const auto& [angle, slides] : {std::pair{0.3, true}, std::pair{0.32, false}}) {
        auto alignment = shared(lineThenArcOf(angle));
        GeometryPointAction action(alignment);
        ASSERT_TRUE(action.setPropertyValue(
            "_gripPoint", gripValue("_gripPoint", Vec3(60, 3, 0), infoOf(joint(at(alignment, 0), at(alignment, 1))))))
            << angle;
        const Point2d joined = at(alignment, 0).getEndPoint();
        EXPECT_NEAR(joined.y(), slides ? 0.0 : 3.0, 1e-6) << angle;
        EXPECT_NEAR(joined.x(), 60, 1e-6) << angle;
    }
    // The start of a line slid past its own end is refused; short of it, accepted.
    auto alignment = shared(twoLines());
    GeometryPointAction action(alignment);
    // The empty first id selects the start of the line rather than its joint with the next one.
    const std::string ids = " 0 " + at(alignment, 0).getGuid();
    // The key value makes the point slide. The line runs from x 0 to x 100, so a start at 150
    // would lie beyond its end.
    EXPECT_FALSE(action.setPropertyValue("_gripPoint", gripValue("_gripPoint", Vec3(150, 2, 0), infoOf(ids), 0x2000000)));
    EXPECT_EQ(action.getPropertyValue("_cursorUpdate").asString(), "ForbiddenCursor");
    // The same action is used again to show that a refusal does not stick: the next good point is
    // accepted and the cursor returns to normal. From (40, 2) the start lands on the line at (40,
    // 0).
    EXPECT_TRUE(action.setPropertyValue("_gripPoint", gripValue("_gripPoint", Vec3(40, 2, 0), infoOf(ids), 0x2000000)));
    EXPECT_EQ(action.getPropertyValue("_cursorUpdate").asString(), "ClosedHandCursor");
    EXPECT_NEAR((at(alignment, 0).getStartPoint() - Point2d(40, 0)).length(), 0, 1e-6);
}

// The line runs along the x axis into an arc, so keeping the tangent allows its start to move only
// along y = 0. The typed (-10, 5) is therefore committed as (-10, 0).
TEST_F(GripEditing, KeepingTangentsAWarningStillCommitsTheProjectedPointAndTheTipShows) {
    auto alignment = shared(lineThenArc());
    GeometryPointAction action(alignment);
    setConstraint(action, true);
    const std::string ids = " 0 " + at(alignment, 0).getGuid();
    ASSERT_TRUE(action.setPropertyValue("_gripPoint", gripValue("_gripPoint", Vec3(-10, 5, 0), infoOf(ids))));
    // A status other than 0 is not necessarily a refusal: here the setter returned true and the
    // projected point was committed.
    EXPECT_EQ(action.getPropertyValue("_status").asInt(), 2);
    EXPECT_NEAR((at(alignment, 0).getStartPoint() - Point2d(-10, 0)).length(), 0, 1e-6);
    const auto shown = notifications();
    // Has to stop the test when it fails, since back() on an empty list is undefined.
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().shown);
    EXPECT_EQ(shown.back().notification.kind, 2);
    EXPECT_EQ(shown.back().notification.identifier, "kiv::GeometryPointAction");
    EXPECT_EQ(shown.back().notification.text, "Hold Shift to slide the point along the tangent.");
}

// Follows a PI drag through three steps to the commit, then types a radius on the same action to
// see that nothing of the finished drag lingers.
TEST_F(GripEditing, DragPreviewsDeltasAndCommitsAtMouseUp) {
    auto alignment = shared(lineArcLine());
    const HAlignment committed = alignment->hAlignment;
    auto action = std::make_shared<PIGripAction>(alignment);
    PIGripActionBindingHandler handler(action);
    auto host = hostActionList();
    // Ties the action to the host's list, which is where the end of the action is expected to
    // arrive.
    handler.setActionPropList(host);
    WriteLog log(*action, {"_changeInfo"});
    WriteLog hostLog(*host, {"EndAction"});
    const kiv::Dom info = infoOf(at(alignment, 1).getGuid());
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", gripValue("_mouseLocation", Vec3(110, -10, 0), info)));
    ASSERT_EQ(log.entries.size(), 1u);
    // The first preview must list the first line as modified, because moving the PI turns that
    // line as well as the arc.
    EXPECT_NE(log.entries[0].find("Modified\":[\"" + at(alignment, 0).getGuid()), std::string::npos);
    // The same place again: nothing differs from what the host shows.
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", gripValue("_mouseLocation", Vec3(110, -10, 0), info)));
    ASSERT_EQ(log.entries.size(), 2u);
    // A step at the same place still writes an entry, but with an empty list: previews are
    // differences from the last one, not from the committed alignment.
    EXPECT_NE(log.entries[1].find("Modified\":[]"), std::string::npos);
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", gripValue("_mouseLocation", Vec3(112, -10, 0), info)));
    // After three previews the committed curves are still the original ones; only the button
    // release below may change them.
    EXPECT_EQ(alignment->hAlignment.curves(), committed.curves());
    EXPECT_EQ(action->getPropertyValue("_cursorUpdate").asString(), "ClosedHandCursor");
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(112, -10)));
    // Three steps and one release must reach the host as a single finished action.
    ASSERT_EQ(hostLog.entries.size(), 1u);
    EXPECT_EQ(hostLog.entries[0], "EndAction={\"SourceOfChange\":1}");
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));
    RuxoAlignmentCDG::HPI pi;
    // The PI is read back through the id of its arc, which therefore has to survive the edit.
    ASSERT_TRUE(alignment->hAlignment.getHPI(at(alignment, 1).getGuid(), pi));
    Point2d piPoint;
    ASSERT_TRUE(pi.getHPIPoint(piPoint));
    EXPECT_NEAR((piPoint - Point2d(112, -10)).length(), 0, 1e-6);

    // A typed radius, then a click without a drag: the radius stays.
    kiv::Dom radius = kiv::Dom::Object();
    radius["_elemId"] = GetElemIdDom(at(alignment, 1).getGuid());
    radius["_radius"] = 30.0;
    // A typed radius is committed by this call alone, without a button release.
    ASSERT_TRUE(action->setPropertyValue("_radius", radius));
    EXPECT_NEAR(at(alignment, 1).getArc().getRadius(), 30, 1e-9);
    // The release follows no new drag step. If it replayed the old drag, the arc could lose the
    // radius of 30 just typed.
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(0, 0)));
    EXPECT_NEAR(at(alignment, 1).getArc().getRadius(), 30, 1e-9);
}

TEST_F(GripEditing, RefusedRadiiAreVetoed) {
    auto alignment = shared(lineArcLine());
    const HAlignment before = alignment->hAlignment;
    PIGripAction action(alignment);
    const std::string arcId = at(alignment, 1).getGuid();
    // Besides zero, negative and NaN, a radius of 1e6 is refused because it cannot fit: at this
    // right angle the tangent points would lie 1e6 from the corner, on lines only 100 long.
    for (const kiv::Dom& r : {kiv::Dom(0.0), kiv::Dom(-5.0), kiv::Dom(kNaN), kiv::Dom(1e6)}) {
        kiv::Dom value = kiv::Dom::Object();
        value["_elemId"] = GetElemIdDom(arcId);
        value["_radius"] = r;
        EXPECT_FALSE(action.setPropertyValue("_radius", value)) << r.ToJson();
        EXPECT_EQ(alignment->hAlignment.curves(), before.curves());
    }
    // The radius itself is fine here; it is refused because no element is named.
    kiv::Dom noId = kiv::Dom::Object();
    noId["_radius"] = 30.0;
    EXPECT_FALSE(action.setPropertyValue("_radius", noId));
    // A PI move that the editor refuses: forbidden, nothing moves.
    EXPECT_FALSE(action.setPropertyValue("_piGrip", gripValue("_piGrip", Vec3(50, 50, 0), infoOf("unknown"))));
    EXPECT_EQ(action.getPropertyValue("_cursorUpdate").asString(), "ForbiddenCursor");
    EXPECT_EQ(alignment->hAlignment.curves(), before.curves());
}

// The cursor at (90, 8) is about 15.6 from the arc's centre (80, 20), so it starts off the arc of
// radius 20. With the two lines left in place, a tangent arc through it needs a radius of 18 +
// sqrt(160), about 30.65.
TEST_F(GripEditing, MidPointMakesTheCurvePassTheCursor) {
    auto alignment = shared(lineArcLine());
    auto action = std::make_shared<MidPointGripAction>(alignment);
    const kiv::Dom info = infoOf(at(alignment, 1).getGuid());
    const Vec3 cursor(90, 8, 0);
    ASSERT_TRUE(action->setPropertyValue("_mouseLocation", gripValue("_mouseLocation", cursor, info)));
    EXPECT_EQ(action->getPropertyValue("_cursorUpdate").asString(), "ClosedHandCursor");
    // The release is sent at (0, 0), yet the curve must pass through (90, 8): the commit takes the
    // last drag step, not the place of the release.
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(0, 0)));
    EXPECT_TRUE(at(alignment, 1).isOn(Point2d(90, 8), 1e-6));
    EXPECT_TRUE(tangentJoints(alignment->hAlignment));

    // Two strings, an unknown PI: nothing happens.
    kiv::Dom two = info;
    two.append("x");
    // Taken after the first drag was committed, so it holds the refitted curve and not the
    // original one.
    const HAlignment before = alignment->hAlignment;
    EXPECT_TRUE(action->setPropertyValue("_mouseLocation", gripValue("_mouseLocation", Vec3(95, 5, 0), two)));
    EXPECT_TRUE(action->setPropertyValue("_mouseLocation", gripValue("_mouseLocation", Vec3(95, 5, 0), infoOf("x"))));
    // Both steps returned true, so the cursor is what tells the user that the PI was not found.
    EXPECT_EQ(action->getPropertyValue("_cursorUpdate").asString(), "ForbiddenCursor");
    // Releasing after steps that found nothing must neither commit a change nor repeat the earlier
    // drag.
    ASSERT_TRUE(action->setPropertyValue("_mouseButtonUp", point(0, 0)));
    EXPECT_EQ(alignment->hAlignment.curves(), before.curves());
}

namespace {
// Opens the spiral-arc-spiral fit to the test.
class MidPointProbe : public MidPointGripAction {
public:
    using MidPointGripAction::MidPointGripAction;
    using MidPointGripAction::updateSCSByPt;
};
} // namespace

TEST_F(GripEditing, ShortSpiralsAreNotShortenedFurther) {
    using namespace RuxoAlignmentCDG;
    HLine first(Point2d(0, 0), Point2d(100, 0)), second(Point2d(100, 0), Point2d(100, 100));
    RuxoSpiral s1, s2;
    RuxoArc arc;
    // Fills in both spirals and the arc between them; the different lengths 1.5 and 0.9 make it
    // visible if the fit swaps or evens them out.
    ASSERT_EQ(HSolver::solveSCS_BetweenLinesByRadiusSpLen(first, second, 20, 1.5, 0.9, s1, arc, s2, false), 0);
    HSpiral in(s1), out(s2);
    HArc a(arc);
    // Off the arc: the first fit (lengths kept) answers.
    const Point2d cursor(85, 20);
    // The fit writes its result into the curves it is given, so it works on copies.
    HLine l1 = first, l2 = second;
    HSpiral i1 = in, o1 = out;
    HArc a1 = a;
    auto alignment = shared();
    MidPointProbe action(alignment);
    // The fit takes its curves as arguments, so the action can be built on an alignment that does
    // not contain them.
    const StatusCode status = action.updateSCSByPt(l1, i1, a1, o1, l2, cursor, false);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(i1.getLength(), 1.5, 1e-9);
    EXPECT_NEAR(o1.getLength(), 0.9, 1e-9);
}

namespace {

// Lines of 30 and left arcs of radius 50 and length 40 in turn (too sharp to slide by themselves).
HAlignment longLineArcs(int count) {
    HAlignment alignment;
    // Position and heading are carried from curve to curve, which makes every joint connected and
    // tangent before an edit.
    Point2d from(0, 0), heading(1, 0);
    for (int i = 0; i < count; ++i) {
        HCurve curve;
        // Even indexes are lines and odd ones arcs, so 14 curves start with a line and end with an
        // arc. Each arc turns 40 / 50 = 0.8 radians, well above the flat arcs that slide.
        if (i % 2 == 0) curve = RuxoAlignmentCDG::HLine(from, from + 30.0 * heading);
        else curve = HArc(from, heading, 50, 40, false);
        EXPECT_EQ(alignment.addCurve(curve), 0);
        // Both are read from the curve just built, and the next one starts from them.
        curve.getEndPoint(from);
        curve.getTangent(1.0, heading);
    }
    return alignment;
}

// The joint edit as the editors make it on the whole alignment: B's start, or A's end as the
// start of the reversed alignment; the curves it modifies put into `shape`.
int wholeAlignmentEdit(HAlignment& shape, const std::string& a, const std::string& b, const Point2d& point,
                       RuxoAlignmentCDG::ContinuityConstraint constraint) {
    using namespace RuxoAlignmentCDG;
    HCurve first, second;
    if (shape.getCurve(a, first) && shape.getCurve(b, second) && first.getHCurveType() == kHCurveLine &&
        second.getHCurveType() == kHCurveLine)
        constraint.addOption(0);
    HAlignment edited = shape;
    // Reversing turns A's end into a start, so the start point editors serve both ends of a curve.
    if (!a.empty()) edited.reverse();
    const std::string id = a.empty() ? b : a;
    HCurve curve, previous, next;
    if (!edited.getCurve(id, curve, previous, next)) return kInvalidInput;
    ChangeInfo::CurveChangeInfo<HCurve> change;
    HAlignment result;
    StatusCode status = kCannotSolve;
    if (curve.getHCurveType() == kHCurveLine && previous.getHCurveType() == kHCurveArc)
        status = ArcEditor::setCurveEndPoint(edited, previous.getGuid(), point, constraint, result, change, false);
    else if (curve.getHCurveType() == kHCurveLine)
        status = LineEditor::setCurveStartPoint(edited, id, point, constraint, result, change);
    else if (curve.getHCurveType() == kHCurveArc)
        status = ArcEditor::setCurveStartPoint(edited, id, point, constraint, result, change, false);
    // Returns before the shape is touched, so after a failure the caller still holds the original
    // curves. A warning is not a failure and goes on.
    if (isFailure(status)) return status;
    std::vector<HCurve> modified;
    // The curves are taken by value because they may be turned round. Those from a reversed
    // alignment must regain their direction before they go back into the shape.
    for (auto [guid, c] : change.getModified()) {
        if (!a.empty()) c.reverse();
        modified.push_back(c);
    }
    EXPECT_EQ(shape.replaceCurves(modified), kSuccess);
    return status;
}

} // namespace

// On a long alignment a joint is edited on the curves around it: every status and every curve,
// bit for bit, is what the editors make of the whole alignment, at either end, in the middle and
// next to the ends, lines meeting arcs both ways, kept connected or tangential.
TEST_F(GripEditing, JointEditsOnALongAlignmentAreThoseOfTheWholeAlignment) {
    const HAlignment original = longLineArcs(14);
    // Gives an empty id beyond either end, matching how open ends are written in the grip info.
    const auto id = [&](int i) { return i < 0 || i >= 14 ? std::string() : original.curves()[i].getGuid(); };
    struct Case {
        int a, b;
        Vec3 offset;
    };
    // Offsets are measured from the joint. The last one is 50 long, more than a line of 30 or an
    // arc of 40, so it strains the curves around the joint far more than the small moves do.
    const Case cases[] = {{-1, 0, Vec3(-3, 4, 0)}, {0, 1, Vec3(2, 3, 0)},   {1, 2, Vec3(-2, 1, 0)},
                          {2, 3, Vec3(1, -2, 0)},  {6, 7, Vec3(2, 2, 0)},   {7, 8, Vec3(-1, 3, 0)},
                          {11, 12, Vec3(3, 1, 0)}, {12, 13, Vec3(-2, -2, 0)}, {13, -1, Vec3(4, 3, 0)},
                          {5, 6, Vec3(40, -30, 0)}};
    for (const bool tangential : {false, true}) {
        for (const Case& c : cases) {
            auto alignment = shared(original);
            GeometryPointAction action(alignment);
            setConstraint(action, tangential);
            // Always read from the original alignment, so a case does not depend on the edits made
            // by those before it.
            const Point2d at = c.a < 0 ? original.curves()[c.b].getStartPoint() : original.curves()[c.a].getEndPoint();
            const Vec3 target = Vec3(at.x(), at.y(), 0) + c.offset;
            // The return value is left unchecked because an edit may rightly be refused; the
            // status and the curves below decide.
            action.setPropertyValue("_gripPoint", gripValue("_gripPoint", target, infoOf(id(c.a) + " 0 " + id(c.b))));
            HAlignment expected = original;
            // Must be the same mode as the one set on the action above, or the two results would
            // not be comparable.
            RuxoAlignmentCDG::ContinuityConstraint constraint(
                tangential ? RuxoAlignmentCDG::ContinuityConstraint::KeepTangential
                           : RuxoAlignmentCDG::ContinuityConstraint::KeepConnected,
                1.0);
            const int status =
                wholeAlignmentEdit(expected, id(c.a), id(c.b), Point2d(target.x(), target.y()), constraint);
            const std::string what = std::to_string(c.a) + "-" + std::to_string(c.b) + (tangential ? " tangential" : "");
            EXPECT_EQ(action.getPropertyValue("_status").asInt(), status) << what;
            // Compares exactly, with no tolerance. Where the editors fail, the expected curves are
            // still the original ones, so the action must have left the alignment alone too.
            EXPECT_TRUE(alignment->hAlignment.curves() == expected.curves()) << what;
        }
    }
}
