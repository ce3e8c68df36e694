// The alignment wrapper (reference point, shared local edit system, copies) and offset
// alignments through the host's constraint manager.
#include "Alignment/Alignment.h"

#include "Quv_Data/ConstraintManager.h"
#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"

#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using kiv::OskAlignment::Alignment;
using kiv::OskAlignment::AlignmentImp;
using kiv::OskAlignment::CreateOffsetHAlignment;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HCurve;
using RuxoAlignmentCDG::Point2d;
using Vec3 = kiv::Vec<3, double>;

namespace {

// Opens the implementation object, to tell a shared point from an equal one.
class Opened : public Alignment {
public:
    using Alignment::Alignment;
    // Inherited constructors don't include the base's copy constructor, so this one is needed to
    // make an Opened from a plain Alignment.
    Opened(const Alignment& other) : Alignment(other) {}
    const AlignmentImp* data() const { return impl(); }
};

// A line (0, 0)-(100, 0), a quarter arc of radius 50 turning left (right when `right`), a line
// of 100 on.
HAlignment lineArcLine(bool right = false) {
    // The fourth arc argument is a length, not an angle: 25 pi on a radius of 50 is a turn of pi /
    // 2.
    HAlignment alignment;
    alignment.addCurve(dgtest::line(0, 0, 100, 0));
    RuxoAlignmentCDG::HArc arc(Point2d(100, 0), Point2d(1, 0), 50, 25 * M_PI, right);
    alignment.addCurve(arc);
    // End and direction are read back from the arc, so the last line joins tangentially for either
    // turn. Turning left it runs from (150, 50) to (150, 150), turning right from (150, -50) to
    // (150, -150).
    Point2d end, direction;
    HCurve(arc).getEndPoint(end);
    HCurve(arc).getTangent(1.0, direction);
    alignment.addCurve(RuxoAlignmentCDG::HLine(end, end + direction * 100.0));
    return alignment;
}

// The tolerance applies to positions, lengths and radii alike. Curves are compared pair by pair,
// so the order of the curves matters too.
void expectSameShape(const HAlignment& a, const HAlignment& b, double tolerance) {
    // The counts must match before the loop, because its index runs over the first list and is
    // used on both. ASSERT leaves only this function, not the calling test.
    ASSERT_EQ(a.curves().size(), b.curves().size());
    for (std::size_t i = 0; i < a.curves().size(); ++i) {
        const HCurve& x = a.curves()[i];
        const HCurve& y = b.curves()[i];
        EXPECT_EQ(x.getHCurveType(), y.getHCurveType()) << i;
        EXPECT_NEAR((x.getStartPoint() - y.getStartPoint()).length(), 0, tolerance) << i;
        EXPECT_NEAR((x.getEndPoint() - y.getEndPoint()).length(), 0, tolerance) << i;
        EXPECT_NEAR(x.getLength(), y.getLength(), tolerance) << i;
        // Only an arc has a radius to compare; for the other types the end points and the length
        // have to do.
        if (x.getHCurveType() == RuxoAlignmentCDG::kHCurveArc) {
            EXPECT_NEAR(x.getArc().getRadius(), y.getArc().getRadius(), tolerance) << i;
        }
    }
}

} // namespace

TEST(AlignmentWrapper, NewWrapperHasNoPointNoSystemAndAnEmptyAlignment) {
    const Alignment wrapper;
    // The odd starting values show that a refused getReferencePoint leaves its output untouched
    // rather than zeroing it.
    Vec3 out(7, 8, 9);
    EXPECT_FALSE(wrapper.getReferencePoint(out));
    EXPECT_EQ(out, Vec3(7, 8, 9));
    EXPECT_EQ(wrapper.getLocalEditCS(), nullptr);
    EXPECT_TRUE(wrapper.getHorizontal().isEmpty());
    EXPECT_EQ(wrapper.getLength(), 0.0);
}

TEST(AlignmentWrapper, CopiesShareTheLocalSystemAndCopyTheRest) {
    const kiv::Database db(kiv::SRSCoordSys::WebMercator());
    Opened source;
    // The source needs a point, a system and an alignment before it is copied, or the comparisons
    // below would hold for empty wrappers as well.
    ASSERT_TRUE(source.initializeNew(Vec3(1000, 2000, 30), &db));
    ASSERT_NE(source.getLocalEditCS(), nullptr);
    source.setHorizontal(lineArcLine());

    const Opened copy(source);
    // This compares pointers: a copy uses the very same system object, so it must stay alive as
    // long as any of the wrappers uses it.
    EXPECT_EQ(copy.getLocalEditCS(), source.getLocalEditCS());
    Vec3 a, b;
    ASSERT_TRUE(source.getReferencePoint(a));
    ASSERT_TRUE(copy.getReferencePoint(b));
    EXPECT_EQ(a, Vec3(1000, 2000, 30));
    EXPECT_EQ(a, b);
    // Equal values would also result from a shared point, so the addresses are compared to show
    // that each wrapper owns its own.
    EXPECT_NE(copy.data()->referencePoint.get(), source.data()->referencePoint.get());

    // Emptying the horizontal alignment of a second copy must not reach the source, which keeps
    // its three curves and its length of 100 + 25 pi + 100.
    Opened changed(copy);
    changed.setHorizontal(HAlignment());
    EXPECT_EQ(source.getHorizontal().getCurveCount(), 3u);
    EXPECT_NEAR(source.getLength(), 200 + 25 * M_PI, 1e-9);

    Opened assigned;
    // Assignment follows the same rule as copying: shared system, copied alignment.
    assigned = source;
    EXPECT_EQ(assigned.getLocalEditCS(), source.getLocalEditCS());
    EXPECT_EQ(assigned.getHorizontal().getCurveCount(), 3u);
    // Assigning a wrapper to itself keeps what it holds.
    Alignment& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.getHorizontal().getCurveCount(), 3u);
    EXPECT_TRUE(assigned.getReferencePoint(b));
}

// A null database changes nothing; a start that fails on the database (no coordinate system, a
// point that is no number) leaves the wrapper empty: no alignment, no point, no system.
TEST(AlignmentWrapper, FailedInitializeNewLeavesNothingOrNothingChanged) {
    const kiv::Database db(kiv::SRSCoordSys::WebMercator());
    const kiv::Database withoutSystem;
    Alignment wrapper;

    struct Case {
        const char* name;
        const kiv::Database* db;
        Vec3 point;
        // True when the wrapper must come out of the failed start with everything it had, false
        // when it must come out empty.
        bool keeps;
    };
    for (const Case& c : {Case{"null database", nullptr, Vec3(5, 5, 5), true},
                          Case{"no coordinate system", &withoutSystem, Vec3(5, 5, 5), false},
                          Case{"point that is no number", &db, Vec3(dgtest::kNaN, 0, 0), false}}) {
        SCOPED_TRACE(c.name);
        // Each case begins with a good start and then gets an alignment, so the failing call has a
        // point, a system and three curves to keep or to lose.
        ASSERT_TRUE(wrapper.initializeNew(Vec3(10, 20, 0), &db));
        // Remembered by address, so the case that keeps its content can check for the same system
        // object and not just for some system.
        const kiv::LocalCSTransforms* system = wrapper.getLocalEditCS();
        wrapper.setHorizontal(lineArcLine());
        EXPECT_FALSE(wrapper.initializeNew(c.point, c.db));
        EXPECT_EQ(wrapper.getHorizontal().getCurveCount(), c.keeps ? 3u : 0u);
        EXPECT_EQ(wrapper.getLocalEditCS(), c.keeps ? system : nullptr);
        // When the point is gone the output must still hold these values, as nothing may be
        // written on failure.
        Vec3 out(-1, -1, -1);
        EXPECT_EQ(wrapper.getReferencePoint(out), c.keeps);
        EXPECT_EQ(out, c.keeps ? Vec3(10, 20, 0) : Vec3(-1, -1, -1));
    }

    // A new start drops the alignment and takes the new point and system.
    ASSERT_TRUE(wrapper.initializeNew(Vec3(500, 600, 7), &db));
    EXPECT_TRUE(wrapper.getHorizontal().isEmpty());
    EXPECT_NE(wrapper.getLocalEditCS(), nullptr);
    Vec3 out;
    ASSERT_TRUE(wrapper.getReferencePoint(out));
    EXPECT_EQ(out, Vec3(500, 600, 7));

    // A wrapper that never started stays without point and system.
    Alignment fresh;
    EXPECT_FALSE(fresh.initializeNew(Vec3(1, 2, 3), &withoutSystem));
    EXPECT_FALSE(fresh.getReferencePoint(out));
    EXPECT_EQ(fresh.getLocalEditCS(), nullptr);
}

// The part setters work side by side, while setAlignment3d replaces the whole.
TEST(AlignmentWrapper, SettersReplaceOnlyTheirPart) {
    Alignment wrapper;
    wrapper.setHorizontal(lineArcLine());
    wrapper.setVertical(RuxoAlignmentCDG::VAlignment());
    EXPECT_EQ(wrapper.getHorizontal().getCurveCount(), 3u);
    // Comparing addresses shows that getHorizontal returns a reference into the 3D alignment, so
    // there is one horizontal alignment and not two to keep in step.
    EXPECT_EQ(&wrapper.getAlignment3d().hAlignment, &wrapper.getHorizontal());
    // The replacement has two curves instead of three, so a stale horizontal part would be noticed
    // by its count.
    wrapper.setAlignment3d(RuxoAlignmentCDG::Alignment3d(dgtest::lineThenArc()));
    EXPECT_EQ(wrapper.getHorizontal().getCurveCount(), 2u);
    EXPECT_NEAR(wrapper.getLength(), 200, 1e-9);
}

// A positive offset lies left of travel and a negative one right of it, so 5 followed by -5 must
// lead back to the source.
TEST(OffsetAlignment, LineArcLineThereAndBack) {
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "turning right" : "turning left");
        const HAlignment source = lineArcLine(right);
        HAlignment there;
        ASSERT_TRUE(CreateOffsetHAlignment(source, 5, there));
        ASSERT_EQ(there.getCurveCount(), 3u);
        EXPECT_TRUE(dgtest::tangentJoints(there));
        // Left of travel: the first line moves up; the arc's centre stays, its radius shrinks on
        // the inner side.
        EXPECT_NEAR((there.curves()[0].getStartPoint() - Point2d(0, 5)).length(), 0, 1e-12);
        // The arc's centre is on the inner side of the turn. Turning left, the offset moves
        // towards it and the radius is 50 - 5 = 45; turning right, it moves away and the radius is
        // 50 + 5 = 55.
        EXPECT_NEAR(there.curves()[1].getArc().getRadius(), right ? 55 : 45, 1e-9);
        EXPECT_NEAR((there.curves()[1].getArc().getCenterPt() - source.curves()[1].getArc().getCenterPt()).length(),
                    0, 1e-9);
        // A second way to check the distance, free of the curve data used above: the middle of
        // each offset curve is projected onto the source, and the signed offset must be 5.
        for (const HCurve& curve : there.curves()) {
            double station = 0, offset = 0;
            ASSERT_EQ(source.getDistanceAtPoint(curve.getMidPoint(), station, offset, true), RuxoAlignmentCDG::kSuccess);
            EXPECT_NEAR(offset, 5, 1e-9);
        }
        HAlignment back;
        // The way back undoes the radius change, 45 + 5 or 55 - 5, and gives 50 again in both
        // cases.
        ASSERT_TRUE(CreateOffsetHAlignment(there, -5, back));
        expectSameShape(back, source, 1e-9);
    }
}

// Two half circles of 50 pi each run counter-clockwise round the origin: from (0, -50) to (0, 50)
// and back. Closing needs the joint at the start to be handled like the one in the middle.
TEST(OffsetAlignment, ClosedCircleOfTwoArcsStaysClosed) {
    HAlignment circle;
    const RuxoAlignmentCDG::HArc first(Point2d(0, -50), Point2d(1, 0), 50, 50 * M_PI, false);
    circle.addCurve(first);
    Point2d end;
    HCurve(first).getEndPoint(end);
    circle.addCurve(RuxoAlignmentCDG::HArc(end, Point2d(-1, 0), 50, 50 * M_PI, false));
    ASSERT_TRUE(circle.isClosedGeometry());
    HAlignment inner;
    // The centre lies left of travel, so the offset of 10 leaves a radius of 40 and a length of 80
    // pi.
    ASSERT_TRUE(CreateOffsetHAlignment(circle, 10, inner));
    EXPECT_TRUE(inner.isClosedGeometry());
    EXPECT_NEAR(inner.getLength(), 2 * M_PI * 40, 1e-9);
}

TEST(OffsetAlignment, RefusalsLeaveAnEmptyResult) {
    // A right-angled corner. Offset by 1 to the left, the first line would end at (10, 1) and the
    // second start at (9, 0), so the two no longer meet.
    HAlignment polyline;
    polyline.addCurve(dgtest::line(0, 0, 10, 0));
    polyline.addCurve(dgtest::line(10, 0, 10, 10));
    struct Case {
        const char* name;
        HAlignment source;
        double offset;
    };
    // The two radius cases mark the limit from both sides of travel: turning left, 50 - 50 leaves
    // a radius of 0, and turning right, 50 - 60 would leave -10.
    const Case cases[] = {
        {"empty source", HAlignment(), 5},
        {"spiral", dgtest::lineThenSpiral(), 1},
        {"offset of the radius on the inner side", lineArcLine(), 50},
        {"offset past the radius on the inner side", lineArcLine(true), -60},
        {"offset that is no number", lineArcLine(), dgtest::kNaN},
        {"infinite offset", lineArcLine(), dgtest::kInf},
        {"corner between two lines", polyline, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result starts with three curves, so an empty one afterwards proves that a refusal
        // clears it and doesn't leave the old content to be taken for an offset.
        HAlignment result = lineArcLine();
        EXPECT_FALSE(CreateOffsetHAlignment(c.source, c.offset, result));
        EXPECT_TRUE(result.isEmpty());
    }
}

TEST(OffsetAlignment, ConstraintManagerTakesWhatItsContinuityAllows) {
    HAlignment polyline;
    polyline.addCurve(dgtest::line(0, 0, 10, 0));
    polyline.addCurve(dgtest::line(10, 0, 10, 10));
    // The flag is an output of the constructor. The three managers below turn it to false, to true
    // and to false again, so each check depends on its own constructor having written it.
    bool ok = true;
    const kiv::ConstraintManager tangential(L"", L"", Vec3(), polyline,
                                            RuxoAlignmentCDG::ContinuityConstraint::KeepTangential, ok);
    EXPECT_FALSE(ok);
    // The same corner breaks tangency but not connection, so the looser constraint accepts it.
    const kiv::ConstraintManager connected(L"name", L"id", Vec3(1, 2, 3), polyline,
                                           RuxoAlignmentCDG::ContinuityConstraint::KeepConnected, ok);
    EXPECT_TRUE(ok);
    // Accepting an alignment doesn't mean that it can be offset: the corner is still refused here,
    // and the filled result is cleared.
    HAlignment result = polyline;
    EXPECT_FALSE(connected.getOffsetGeometry(1, result));
    EXPECT_TRUE(result.isEmpty());
    // An empty alignment is refused even under the looser constraint, so the refusal is due to the
    // missing curves and not to continuity.
    const kiv::ConstraintManager empty(L"", L"", Vec3(), HAlignment(),
                                       RuxoAlignmentCDG::ContinuityConstraint::KeepConnected, ok);
    EXPECT_FALSE(ok);
}
