// The contextual element records, their joint clues and cross dimensions, and the segment
// intersection.
#include "FeaturePropertyProviders/ContextualElementData.h"

#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using RuxoAlignmentCDG::HArc;
using RuxoAlignmentCDG::HCurve;

namespace {

const std::vector<eTypeOfClue> kAllClues = {eTypeOfClue_Collinear, eTypeOfClue_Perpendicular, eTypeOfClue_Tangent,
                                            eTypeOfClue_NonTangent};

// Fills in the arguments most tests leave alone: no list of other alignments, so no cross
// dimensions, clues shown, and a tolerance of 1e-4.
ContextualElementData record(const HCurve& curve, const std::vector<Vec3>& points, const HCurve& previous,
                             const HCurve& next, const std::vector<eTypeOfClue>& kinds = kAllClues) {
    return ContextualElementData(curve, points, false, nullptr, previous, next, kinds, true, 1e-4);
}

// A left quarter arc of radius 10 from (0, 0) heading +x.
HCurve quarterArc() { return HArc(Point2d(0, 0), Point2d(1, 0), 10, 15.707963267948966, false); }

} // namespace

TEST(ContextualElementData, MidPointComesFromTheMiddleOfTheDataPoints) {
    const HCurve l = line(0, 0, 2, 0);
    // With an odd count the middle point is taken as it is, height included. Passing the curve as
    // its own neighbour on both sides stands for having no neighbours.
    const ContextualElementData odd = record(l, {Vec3(0, 0, 1), Vec3(1, 0, 2), Vec3(2, 0, 3)}, l, l);
    EXPECT_EQ(odd.midPt, Vec3(1, 0, 2));
    const HCurve shifted = line(10, 0, 12, 0);
    const ContextualElementData even =
        record(shifted, {Vec3(0, 0, 1), Vec3(1, 0, 2), Vec3(2, 0, 4), Vec3(3, 0, 8)}, shifted, shifted);
    // With an even count the height is the mean of the two middle points, (2 + 4) / 2 = 3, while x
    // and y come from the curve. The points alone would have given x = 1.5, which is why the curve
    // is shifted to start at 10.
    EXPECT_EQ(even.midPt, Vec3(11, 0, 3));
    const ContextualElementData none = record(l, {}, l, l);
    EXPECT_EQ(none.midPt.x(), 1);
    // Without data points the plan position still comes from the curve, but the height is unknown
    // and is marked by NaN, not zero.
    EXPECT_TRUE(std::isnan(none.midPt.z()));
    EXPECT_EQ(none.elemId["BaseId"].asString(), l.getGuid());
    EXPECT_EQ(none.elemId["SubId"].asString(), "");
    EXPECT_EQ(none.length, 2);
    EXPECT_EQ(none.lengthOnViewDir, 2);
    EXPECT_EQ(none.type, 1);
    // No neighbours: no clue at either end.
    EXPECT_TRUE(none.typeOfClueAtStart.value.isNull());
    EXPECT_TRUE(none.typeOfClueAtEnd.annoPts.empty());
}

TEST(ContextualArcData, ArcFieldsFromTheArcAndItsPoints) {
    // The length 15.70796 is 10 times half pi, hence the 90 degrees. Turning left from heading +x
    // puts the centre at (0, 10) and the end at (10, 10).
    const HCurve arc = quarterArc();
    const Vec3 first(0, 0, 5), last(10, 10, 5);
    const ContextualArcData data(arc, {first, Vec3(3, 1, 5), last}, false, nullptr, arc, arc, kAllClues, false, 1e-4);
    EXPECT_NEAR(data.secAngle, 90, 1e-12);
    EXPECT_NEAR(data.radius, 10, 1e-12);
    EXPECT_EQ(data.arcLength, data.arcLengthOnViewDir);
    EXPECT_NEAR(data.centerPt.x(), 0, 1e-12);
    EXPECT_NEAR(data.centerPt.y(), 10, 1e-12);
    // The arc itself is flat, so the height of the centre is taken from the data points, which all
    // lie at 5.
    EXPECT_EQ(data.centerPt.z(), 5);
    ASSERT_EQ(data.angleHelperLines.size(), 3u);
    // The helper path runs from the first point through the centre to the last point, and the
    // angle annotation uses the same three points.
    EXPECT_EQ(data.angleHelperLines[0], first);
    EXPECT_EQ(data.angleHelperLines[1], data.centerPt);
    EXPECT_EQ(data.angleHelperLines[2], last);
    EXPECT_EQ(data.angle.anglePts, data.angleHelperLines);
    EXPECT_NEAR(data.angle.value, 90, 1e-12);
    EXPECT_TRUE(data.angle.visible);
    EXPECT_EQ(data.chordLine, (std::vector<Vec3>{first, last}));

    const ContextualArcData one(arc, {first}, false, nullptr, arc, arc, kAllClues, false, 1e-4);
    // A single point serves as both first and last, so the helper path keeps its three points, but
    // a chord needs two distinct entries and stays empty.
    EXPECT_EQ(one.angleHelperLines, (std::vector<Vec3>{first, one.centerPt, first}));
    EXPECT_TRUE(one.chordLine.empty());

    // Without points the arc fields keep their defaults, even the radius that the curve could
    // supply. The length belongs to the general element data and is still filled.
    const ContextualArcData none(arc, {}, false, nullptr, arc, arc, kAllClues, false, 1e-4);
    EXPECT_TRUE(none.angleHelperLines.empty());
    EXPECT_FALSE(none.angle.visible);
    EXPECT_EQ(none.radius, 0);
    EXPECT_EQ(none.centerPt, Vec3(0, 0, 0));
    EXPECT_EQ(none.length, arc.getLength());

    const HCurve l = line(0, 0, 4, 0);
    // A line given to the arc record is accepted: the element part is filled and the arc part
    // stays at its defaults, with NaN as the angle value.
    const ContextualArcData notArc(l, {Vec3(0, 0, 0), Vec3(4, 0, 0)}, false, nullptr, l, l, kAllClues, false, 1e-4);
    EXPECT_EQ(notArc.length, 4);
    EXPECT_EQ(notArc.centerPt, Vec3(0, 0, 0));
    EXPECT_EQ(notArc.radius, 0);
    EXPECT_TRUE(std::isnan(notArc.angle.value));
    EXPECT_FALSE(notArc.angle.visible);
    EXPECT_TRUE(notArc.chordLine.empty());
}

TEST(ContextualElementData, DomFormsUseThePublishedKeys) {
    const HCurve arc = quarterArc();
    const HCurve before = line(-5, 0, 0, 0);
    // The line before ends at the origin heading +x, just as the arc starts, which gives the
    // "Tangent" clue. The arc as its own next element leaves the end clue empty, yet its key is
    // still written.
    const ContextualArcData shown(arc, {Vec3(0, 0, 0), Vec3(10, 10, 0)}, true, nullptr, before, arc, kAllClues, true,
                                  1e-4);
    const kiv::Dom dom = shown.toDom();
    for (const char* key : {"_elemId", "_midPt", "_dataPoints", "_bReversePtsForAnno", "_type",
                            "_typeOfClueAtStartDom", "_typeOfClueAtEndDom", "_centerPt", "_angleHelperLines", "_angle",
                            "_radius", "_arcLength", "_arcLengthOnViewDir", "_secAngle", "_chordLine"})
        EXPECT_TRUE(dom.has(key)) << key;
    // An arc shows its arc length, not the element length.
    EXPECT_FALSE(dom.has("_length"));
    EXPECT_FALSE(dom.has("_lengthOnViewDir"));
    EXPECT_FALSE(dom.has("_xAssetPath"));
    EXPECT_EQ(dom["_typeOfClueAtStartDom"]["_value"].asString(), "Tangent");
    // An empty prefix is left out of the form altogether rather than written as empty text.
    EXPECT_FALSE(dom["_typeOfClueAtStartDom"].has("_prefix"));
    EXPECT_EQ(dom["_angle"]["_visible"].asBool(), true);
    EXPECT_EQ(dom["_type"].asInt(), 2);

    // The same kind of joint, but with the flag for showing clues off, so the clue keys disappear
    // while the length keys of a plain element remain.
    const ContextualElementData hidden(before, {}, false, nullptr, before, arc, kAllClues, false, 1e-4);
    EXPECT_FALSE(hidden.toDom().has("_typeOfClueAtStartDom"));
    EXPECT_TRUE(hidden.toDom().has("_length"));
    EXPECT_TRUE(hidden.toDom().has("_lengthOnViewDir"));
    ValueAnnoData anno;
    anno.prefix = "a";
    anno.suffix = "b";
    EXPECT_EQ(anno.toDom()["_prefix"].asString(), "a");
    EXPECT_EQ(anno.toDom()["_suffix"].asString(), "b");
}

TEST(BuildJointClue, KindsAtTheJoint) {
    const HCurve a = line(0, 0, 10, 0);
    const HCurve b = HCurve(RuxoAlignmentCDG::HLine(Point2d(10, 0), Point2d(20, 0)));
    const HCurve up = line(10, 0, 10, 10);
    const HCurve slant = line(10, 0, 20, 5);
    const HCurve tangentArc = HArc(Point2d(10, 0), Point2d(1, 0), 50, 20, false);
    const HCurve kinkedArc = HArc(Point2d(10, 0), Point2d(0, 1), 50, 20, false);
    struct Case {
        const char* what;
        HCurve next;
        std::vector<eTypeOfClue> kinds;
        const char* text;
    };
    // Each neighbour starts at (10, 0), where the first line ends heading +x. The skew line is
    // neither straight nor square, so its text is empty. The last row is straight, but its kind is
    // not in the enabled list, and no other kind is put in its place.
    const Case cases[] = {
        {"line-line straight", b, kAllClues, "Collinear"},
        {"line-line square", up, kAllClues, "Perpendicular"},
        {"line-line skew", slant, kAllClues, ""},
        {"line-arc tangent", tangentArc, kAllClues, "Tangent"},
        {"line-arc kinked", kinkedArc, kAllClues, "NonTangent"},
        {"collinear not enabled", b, {eTypeOfClue_Tangent}, ""},
    };
    for (const Case& c : cases) {
        const ContextualElementData data = record(a, {}, a, c.next, c.kinds);
        EXPECT_EQ(data.typeOfClueAtEnd.value.asString(), c.text) << c.what;
        // The glyph points are produced even when the text is empty, so an empty text does not
        // mean that there was no joint.
        ASSERT_EQ(data.typeOfClueAtEnd.annoPts.size(), 2u) << c.what;
        // These records have no data points, so there is no height to give the glyph.
        EXPECT_TRUE(std::isnan(data.typeOfClueAtEnd.annoPts[0].z())) << c.what;
        // The neighbour after the element: seen from its start it gives the start clue.
        const ContextualElementData other = record(c.next, {}, a, c.next, c.kinds);
        EXPECT_EQ(other.typeOfClueAtStart.value.asString(), c.text) << c.what;
    }
    // Straight joint: the glyph runs along the element's tangent.
    const ContextualElementData straight = record(a, {}, a, b);
    // The glyph reaches one unit to either side of the joint at (10, 0), giving x = 9 and x = 11.
    EXPECT_EQ(Point2d(straight.typeOfClueAtEnd.annoPts[0].x(), straight.typeOfClueAtEnd.annoPts[0].y()),
              Point2d(9, 0));
    EXPECT_EQ(Point2d(straight.typeOfClueAtEnd.annoPts[1].x(), straight.typeOfClueAtEnd.annoPts[1].y()),
              Point2d(11, 0));
    // Square joint: one leg along each element.
    const ContextualElementData square = record(a, {}, a, up);
    const auto& pts = square.typeOfClueAtEnd.annoPts;
    const Point2d p0(pts[0].x(), pts[0].y()), p1(pts[1].x(), pts[1].y());
    // Two placements are accepted. One steps back along the first line and forward along the
    // second; the other steps the opposite way on both, onto their extensions past the joint.
    EXPECT_TRUE((p0 == Point2d(9, 0) && p1 == Point2d(10, 1)) || (p0 == Point2d(10, -1) && p1 == Point2d(11, 0)));

    // The element as its own neighbour leaves the target as it was.
    ContextualElementData self = record(a, {}, a, a);
    // The marker shows the difference between leaving the target alone and resetting it: a reset
    // would wipe out "kept".
    self.typeOfClueAtEnd.value = kiv::Dom("kept");
    buildJointClue(self, a, 1.0, a, self.typeOfClueAtEnd, kAllClues, 1e-4);
    EXPECT_EQ(self.typeOfClueAtEnd.value.asString(), "kept");
}

TEST(BuildCrossDimensions, DistancesAndPathToACrossingAlignment) {
    // The other alignment runs along y = 10 from x = -50 to 50.
    RuxoAlignmentCDG::HAlignment other;
    other.addCurve(line(-50, 10, 50, 10));
    auto cdgs = std::make_shared<std::vector<std::shared_ptr<CdgInfo>>>();
    // The entry holds the address of the local alignment, which therefore has to outlive the
    // records built from this list.
    cdgs->push_back(std::make_shared<CdgInfo>(CdgInfo{&other, nullptr}));
    const HCurve l = line(0, 0, 20, 4);
    const ContextualElementData data(l, {Vec3(0, 0, 0), Vec3(20, 4, 0)}, false, cdgs, l, l, kAllClues, false, 1e-4);
    // The distances are measured square to the other alignment at y = 10: from the start at y = 0
    // it is 10, from the end at y = 4 it is 6.
    EXPECT_NEAR(data.xDimensionAtStart.value.asDouble(), 10, 1e-9);
    EXPECT_NEAR(data.xDimensionAtEnd.value.asDouble(), 6, 1e-9);
    ASSERT_EQ(data.xDimensionAtStart.annoPts.size(), 2u);
    ASSERT_GE(data.xAssetPath.size(), 2u);
    // The path covers just the stretch of the other alignment opposite the element, from x = 0 to
    // x = 20, not its full run from -50 to 50.
    EXPECT_NEAR(data.xAssetPath.front().x(), 0, 1e-9);
    EXPECT_NEAR(data.xAssetPath.back().x(), 20, 1e-9);
    EXPECT_NEAR(data.xAssetPath.back().y(), 10, 1e-9);
    EXPECT_TRUE(data.toDom().has("_xAssetPath"));

    // An element that crosses the other alignment gets no path; an arc keeps no distances.
    const HCurve crossing = line(0, 0, 0, 20);
    const ContextualElementData across(crossing, {Vec3(0, 0, 0), Vec3(0, 20, 0)}, false, cdgs, crossing, crossing,
                                       kAllClues, false, 1e-4);
    EXPECT_TRUE(across.xAssetPath.empty());
    const HCurve arc = quarterArc();
    const ContextualElementData arcData(arc, {Vec3(0, 0, 0), Vec3(10, 10, 0)}, false, cdgs, arc, arc, kAllClues,
                                        false, 1e-4);
    EXPECT_TRUE(arcData.xDimensionAtStart.value.isNull());
    EXPECT_TRUE(arcData.xDimensionAtEnd.annoPts.empty());

    // No list, an empty list, a single data point: nothing.
    for (const CdgInfoList& list : {CdgInfoList(), std::make_shared<std::vector<std::shared_ptr<CdgInfo>>>()}) {
        const ContextualElementData none(l, {Vec3(0, 0, 0), Vec3(20, 4, 0)}, false, list, l, l, kAllClues, false, 1e-4);
        EXPECT_TRUE(none.xDimensionAtStart.value.isNull());
    }
    // One point cannot supply both a start and an end to measure from, so nothing is computed even
    // though the list is filled.
    const ContextualElementData single(l, {Vec3(0, 0, 0)}, false, cdgs, l, l, kAllClues, false, 1e-4);
    EXPECT_TRUE(single.xDimensionAtStart.value.isNull());
}

TEST(IntersectSegments, Table) {
    using V = kiv::Vec<2, double>;
    // A value no case can produce, so a result still equal to it means the output was not written.
    const V unset(-99, -99);
    struct Case {
        const char* what;
        V a0, a1, b0, b1;
        bool meets;
        V out;
    };
    // The first segment is the reference, and the output matters even when the answer is false:
    // past its end the crossing (5, 0) is still written, while parallel segments leave the output
    // untouched. Collinear overlaps give the point where the second segment, followed from its
    // start, first lies on the reference: from 5 towards 2 that is (4, 0), from -1 towards 1 it is
    // (0, 0).
    const Case cases[] = {
        {"crossing", {0, 0}, {4, 0}, {1, -1}, {1, 3}, true, {1, 0}},
        {"touching end", {0, 0}, {4, 0}, {2, 0}, {2, 3}, true, {2, 0}},
        {"parallel", {0, 0}, {4, 0}, {0, 1}, {4, 1}, false, unset},
        {"beyond the reference", {0, 0}, {4, 0}, {5, -1}, {5, 1}, false, {5, 0}},
        {"collinear inside", {0, 0}, {4, 0}, {1, 0}, {2, 0}, true, {1, 0}},
        {"collinear overlap from outside", {0, 0}, {4, 0}, {5, 0}, {2, 0}, true, {4, 0}},
        {"collinear overlap before the start", {0, 0}, {4, 0}, {-1, 0}, {1, 0}, true, {0, 0}},
        {"collinear disjoint", {0, 0}, {4, 0}, {5, 0}, {6, 0}, false, {5, 0}},
        {"equal lengths", {0, 0}, {2, 0}, {1, -1}, {1, 1}, true, {1, 0}},
        {"two points together", {1, 1}, {1, 1}, {1, 1}, {1, 1.00000001}, true, {1, 1}},
        {"two points apart", {1, 1}, {1, 1}, {2, 1}, {2, 1}, false, {1, 1}},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a point left from the previous row cannot pass for a result.
        V out = unset;
        EXPECT_EQ(intersectSegments(c.a0, c.a1, c.b0, c.b1, out, 1e-8), c.meets) << c.what;
        EXPECT_NEAR(out.x(), c.out.x(), 1e-12) << c.what;
        EXPECT_NEAR(out.y(), c.out.y(), 1e-12) << c.what;
    }
}
