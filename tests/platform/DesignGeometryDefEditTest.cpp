// Editing the design-geometry definition stand-in: the six element additions with the elements
// they hand out and refuse, transactions with their rollback, radius changes, station queries,
// element tangents and buffers, the undo manager, and the signed polygon area.
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Data/DesignGeometryUndoManager.h"
#include "RuxoAlignment/RuxoAlignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using kiv::DesignGeomElement;
using V2 = kiv::Vec<2, double>;
using V3 = kiv::Vec<3, double>;
using Element = std::unique_ptr<DesignGeomElement>;

constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A definition holding an empty alignment, ready to be drawn on.
std::shared_ptr<kiv::DesignGeometryDef> emptyDefinition() {
    auto definition = std::make_shared<kiv::DesignGeometryDef>();
    definition->resetFromHorizontalAlignment(RuxoAlignmentCDG::HAlignment());
    return definition;
}

// Asks the definition for a new list each time, so the count reflects what it holds now and not
// what earlier calls handed out.
std::size_t elementCount(const kiv::DesignGeometryDef& definition) {
    std::vector<Element> elements;
    definition.getDesignGeomElements(elements);
    return elements.size();
}

// Compares each coordinate by itself, so two points can be up to about 1.4 times the tolerance
// apart and still pass.
void expectNear(const V2& actual, const V2& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// Each addition starts where the one before it ended, so the order of the calls matters. The ends
// run (0, 0), (100, 0), (150, 0), (200, 50), (150, 100), (50, 100), and a changed coordinate
// shifts the expectations after it.
TEST(DesignGeometryDefEdit, EachAdditionAppendsAtTheEndAndHandsOutTheNewElement) {
    auto definition = emptyDefinition();
    Element line, tangent, arc, radiusArc, throughArc, tangentArc, lastOut;
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(0, 0, 5), V3(100, 0, 5), line));
    EXPECT_EQ(line->getDesignGeomElemType(), kiv::DesignGeom::eDesignGeomElemLine);
    // The second part of an identifier counts from 1 in order of addition, which is why the fifth
    // element is expected to carry 5 further down.
    EXPECT_EQ(line->getGeomElementId(), kiv::DesignGeom::DesignGeomElementID(0, 1));
    ASSERT_TRUE(definition->getGeomElementAtEnd(lastOut));
    // The end element arrives in its own unique_ptr, so it is matched to the line by identifier
    // and not by address.
    EXPECT_TRUE(lastOut->isIdentifierEqual(*line));

    // Along the line's tangent to the foot of (150, 30).
    ASSERT_TRUE(definition->addLineFromCurveAndPassThruPoint(*line, V3(150, 30, 0), tangent));
    // The line runs along +x, so the foot of (150, 30) keeps the x and drops the 30.
    expectNear(tangent->endPoint(), V2(150, 0));
    // A quarter circle of radius 50 to the left.
    ASSERT_TRUE(definition->addCurveByPrevIdRadiusAndLength(tangent->getGeomElementId(), 50, 25 * kPi, false, arc));
    // 25 pi along a radius of 50 is a turn of pi / 2. Leaving (150, 0) eastwards with the centre
    // at (150, 50), the arc ends at (200, 50) heading north. Passing false here gives the left
    // turn.
    expectNear(arc->endPoint(), V2(200, 50));
    // The tangent arc from there to (150, 100) (heading north, turning left).
    ASSERT_TRUE(definition->addCurveByPrevIdAndEndPoint(arc->getGeomElementId(), V3(150, 100, 0), tangentArc));
    // Heading north from (200, 50), the centre must lie on y = 50. The point (150, 50) is 50 away
    // from both ends, so this is another quarter circle, and it arrives heading west.
    expectNear(tangentArc->endPoint(), V2(150, 100));
    // Three points: from the end through (100, 150) to (50, 100).
    ASSERT_TRUE(definition->addCurveByThreePoints(V3(150, 100, 0), V3(100, 150, 0), V3(50, 100, 0), throughArc));
    // The three points lie on the circle of radius 50 around (100, 100). This arc leaves (150,
    // 100) heading north although the one before arrives heading west, so an arc by three points
    // has to meet the end but need not be tangent to it.
    expectNear(throughArc->endPoint(), V2(50, 100));
    EXPECT_EQ(elementCount(*definition), 5u);
    EXPECT_EQ(throughArc->getGeomElementId().second, 5u);
    EXPECT_FALSE(definition->isClosedGeometry());
}

// An arc tangent to the x axis with radius 25 has its centre on y = 25. To reach (110, 30) the
// centre's x must be 110 - sqrt(625 - 25), about 85.5, so the arc has to leave the line there and
// the line loses its last 14.5 units.
TEST(DesignGeometryDefEdit, RadiusAndEndPointTrimsTheLineBeforeIt) {
    auto definition = emptyDefinition();
    Element line, arc;
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(0, 0, 0), V3(100, 0, 0), line));
    ASSERT_TRUE(definition->addCurveByPrevIdEndPointAndRadius(line->getGeomElementId(), V3(110, 30, 0), 25, false, arc));
    // The additions hand out the base type, so the radius can be read after a cast to the arc
    // type. A null result means that another kind of element was made.
    const auto* made = dynamic_cast<const kiv::DesignGeomArc*>(arc.get());
    ASSERT_NE(made, nullptr);
    EXPECT_NEAR(made->radius(), 25, 1e-9);
    expectNear(arc->endPoint(), V2(110, 30));
    std::vector<Element> elements;
    definition->getDesignGeomElements(elements);
    // Stops the test here if the count is off, because the next checks index into the list.
    ASSERT_EQ(elements.size(), 2u);
    // The line now ends where the arc leaves it.
    expectNear(elements[0]->endPoint(), arc->startPoint());
    // Shows that the line was really shortened; the check before it would also hold for an arc
    // that starts at the old end.
    EXPECT_LT(elements[0]->endPoint().x(), 100.0);
}

TEST(DesignGeometryDefEdit, DegenerateElementsAreRefusedAndChangeNothing) {
    auto definition = emptyDefinition();
    Element line;
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(0, 0, 0), V3(100, 0, 0), line));
    // Copied before the table is built, because the rows use it as the previous element for the
    // radius cases.
    const auto id = line->getGeomElementId();
    struct Case {
        const char* what;
        std::function<bool(Element&)> add;
    };
    // The line ends at (100, 0), and a row breaks one condition from there. A start at (300, 0)
    // leaves a gap, the foot of (50, 10) is (50, 0) and so lies behind the end, and {0, 9} names
    // an element while just the first one exists. The lambdas capture by reference, so they must
    // not outlive this test.
    const Case cases[] = {
        {"zero-length line", [&](Element& e) { return definition->addLineByTwoPoints(V3(100, 0, 0), V3(100, 0, 0), e); }},
        {"line of NaN", [&](Element& e) { return definition->addLineByTwoPoints(V3(100, 0, 0), V3(kNaN, 0, 0), e); }},
        {"line away from the end", [&](Element& e) { return definition->addLineByTwoPoints(V3(300, 0, 0), V3(400, 0, 0), e); }},
        {"arc through coincident points",
         [&](Element& e) { return definition->addCurveByThreePoints(V3(100, 0, 0), V3(100, 0, 0), V3(150, 50, 0), e); }},
        {"arc through collinear points",
         [&](Element& e) { return definition->addCurveByThreePoints(V3(100, 0, 0), V3(150, 0, 0), V3(200, 0, 0), e); }},
        {"radius 0", [&](Element& e) { return definition->addCurveByPrevIdRadiusAndLength(id, 0, 10, false, e); }},
        {"radius below 0", [&](Element& e) { return definition->addCurveByPrevIdRadiusAndLength(id, -5, 10, false, e); }},
        {"length 0", [&](Element& e) { return definition->addCurveByPrevIdRadiusAndLength(id, 50, 0, false, e); }},
        {"radius 0 to a point", [&](Element& e) { return definition->addCurveByPrevIdEndPointAndRadius(id, V3(150, 40, 0), 0, false, e); }},
        {"unknown previous element",
         [&](Element& e) { return definition->addCurveByPrevIdAndEndPoint({0, 9}, V3(150, 40, 0), e); }},
        {"tangent line behind the end", [&](Element& e) { return definition->addLineFromCurveAndPassThruPoint(*line, V3(50, 10, 0), e); }},
    };
    for (const Case& c : cases) {
        // A new empty pointer for each row, so that a null afterwards proves that the refused call
        // handed nothing out.
        Element out;
        EXPECT_FALSE(c.add(out)) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        // One element before and after means that a refused addition did not leave a partial
        // element behind.
        EXPECT_EQ(elementCount(*definition), 1u) << c.what;
    }
    EXPECT_FALSE(definition->setRadius(id, 10)) << "a line has no radius";
}

TEST(DesignGeometryDefEdit, AbortedTransactionsPutTheDefinitionBackNestedOrNot) {
    auto definition = emptyDefinition();
    Element element;
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(0, 0, 0), V3(10, 0, 0), element));
    // Without an open transaction there is nothing to close, and both calls report that by
    // returning false.
    EXPECT_FALSE(definition->abortTransaction());
    EXPECT_FALSE(definition->commitTransaction());

    ASSERT_TRUE(definition->startTransaction(-1));
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(10, 0, 0), V3(20, 0, 0), element));
    // Opens a second level inside the first. Aborting it takes back just the line added since this
    // start, from three elements to two, while the line of the outer level stays.
    ASSERT_TRUE(definition->startTransaction(-1));
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(20, 0, 0), V3(30, 5, 0), element));
    EXPECT_EQ(elementCount(*definition), 3u);
    EXPECT_TRUE(definition->abortTransaction());
    EXPECT_EQ(elementCount(*definition), 2u);
    // Closes the outer level. Its line to (20, 0) is kept, and the later rollback has to return to
    // exactly this state.
    EXPECT_TRUE(definition->commitTransaction());
    EXPECT_EQ(elementCount(*definition), 2u);

    // Fetched again because element still holds the line that the inner abort removed, and the arc
    // below needs an identifier that exists.
    ASSERT_TRUE(definition->getGeomElementAtEnd(element));
    ASSERT_TRUE(definition->startTransaction(-1));
    Element arc;
    ASSERT_TRUE(definition->addCurveByPrevIdAndEndPoint(element->getGeomElementId(), V3(40, 10, 0), arc));
    ASSERT_TRUE(definition->abortTransaction());
    ASSERT_TRUE(definition->getGeomElementAtEnd(element));
    expectNear(element->endPoint(), V2(20, 0));
    // Three starts were matched by two aborts and one commit, so no level may be left open.
    EXPECT_EQ(definition->transactionDepth(), 0u);
}

// The arc through (50, 20) over a chord of 100 has a radius of (50 * 50 + 20 * 20) / (2 * 20) =
// 72.5, so setting 80 is a real change that flattens the arc.
TEST(DesignGeometryDefEdit, SetRadiusKeepsTheEndsAndTheSense) {
    auto definition = emptyDefinition();
    Element arc;
    ASSERT_TRUE(definition->addCurveByThreePoints(V3(0, 0, 0), V3(50, 20, 0), V3(100, 0, 0), arc));
    const auto id = arc->getGeomElementId();
    ASSERT_TRUE(definition->setRadius(id, 80));
    // Read back from the definition by identifier, so the checks see the stored element and not
    // the one handed out before the change.
    const Element changed = definition->getGeomElement(id);
    const auto* made = dynamic_cast<const kiv::DesignGeomArc*>(changed.get());
    ASSERT_NE(made, nullptr);
    EXPECT_NEAR(made->radius(), 80, 1e-9);
    expectNear(changed->startPoint(), V2(0, 0));
    expectNear(changed->endPoint(), V2(100, 0));
    // From (0, 0) over (50, 20) to (100, 0) the arc bends to the right. An arc of radius 80
    // bulging to the other side would have the same ends, so the sense needs its own check.
    EXPECT_TRUE(made->isClockwise());
    // Half the chord is the smallest radius an arc between the ends can have.
    EXPECT_FALSE(definition->setRadius(id, 40));
    EXPECT_FALSE(definition->setRadius(id, kNaN));
}

TEST(DesignGeometryDefEdit, StationOffsetOnlyOnTheGeometry) {
    auto definition = emptyDefinition();
    Element line;
    double station = -1, offset = -1;
    // An empty definition has no geometry to measure against, so the query fails before anything
    // was added.
    EXPECT_FALSE(definition->getStationOffset(V2(5, 5), station, offset, true, 1e-4));
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(0, 0, 0), V3(100, 0, 0), line));
    ASSERT_TRUE(definition->getStationOffset(V2(30, -4), station, offset, true, 1e-4));
    EXPECT_NEAR(station, 30, 1e-9);
    // The offset is signed: the line runs along +x and the point lies to its right, which counts
    // as negative.
    EXPECT_NEAR(offset, -4, 1e-9);
    // Projects to station 130 on a line that ends at 100, so the query is refused and not clamped
    // to the end.
    EXPECT_FALSE(definition->getStationOffset(V2(130, 0), station, offset, true, 1e-4));
    EXPECT_FALSE(definition->getStationOffset(V2(kNaN, 0), station, offset, false, 1e-4));
}

TEST(DesignGeometryDefEdit, ElementTangentsNormalsAndBuffers) {
    auto definition = emptyDefinition();
    Element line, arc;
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(0, 0, 0), V3(10, 0, 0), line));
    // A length of 5 pi at radius 10 is a quarter turn about (10, 10). It ends at (20, 10) heading
    // north, and the normal points left to the centre.
    ASSERT_TRUE(definition->addCurveByPrevIdRadiusAndLength(line->getGeomElementId(), 10, 5 * kPi, false, arc));
    V2 tangent, normal;
    ASSERT_TRUE(arc->getTangent(1.0, tangent));
    expectNear(tangent, V2(0, 1));
    ASSERT_TRUE(arc->getNormal(1.0, normal));
    expectNear(normal, V2(-1, 0));
    // The parameter is a fraction of the element from 0 to 1, and a value past the end is refused,
    // not extrapolated.
    EXPECT_FALSE(arc->getTangent(1.5, tangent));
    EXPECT_EQ(line->getGeometryBuffer(32)->getPointCount(), 2u);
    // 32 steps along the arc need 33 points, while the line gets by with its two ends for the same
    // argument.
    EXPECT_EQ(arc->getGeometryBuffer(32)->getPointCount(), 33u);

    // Without a shape the plain values answer: an arc's tangent from its centre and sense.
    const kiv::DesignGeomArc plain({0, 1}, V2(10, 0), V2(), V2(20, 10), 5 * kPi, V2(10, 10), 10, kPi / 2, false);
    ASSERT_TRUE(plain.getTangent(0.0, tangent));
    expectNear(tangent, V2(1, 0));
    ASSERT_TRUE(plain.getTangent(1.0, tangent));
    expectNear(tangent, V2(0, 1));
    // A default element has neither a shape nor plain values to answer from, so it reports failure
    // and a null buffer.
    const DesignGeomElement nothing;
    EXPECT_FALSE(nothing.getTangent(0.5, tangent));
    EXPECT_EQ(nothing.getGeometryBuffer(32), nullptr);
}

// Each point is recorded before the edit it covers. The manager holds the states with 0, 0 and 1
// elements, so two undos lead back to 1 and then 0, and the third is refused because just the
// starting point is left.
TEST(DesignGeometryUndoManager, UndoGoesBackPointByPointButNeverBehindTheStart) {
    auto definition = emptyDefinition();
    kiv::DesignGeometryUndoManager undo;
    EXPECT_FALSE(undo.canUndo());
    undo.addUndoPoint(definition);
    EXPECT_FALSE(undo.canUndo()) << "the starting point alone";
    Element element;
    undo.addUndoPoint(definition);
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(0, 0, 0), V3(10, 0, 0), element));
    undo.addUndoPoint(definition);
    ASSERT_TRUE(definition->addLineByTwoPoints(V3(10, 0, 0), V3(20, 5, 0), element));
    ASSERT_TRUE(undo.undo(definition));
    EXPECT_EQ(elementCount(*definition), 1u);
    ASSERT_TRUE(undo.undo(definition));
    EXPECT_EQ(elementCount(*definition), 0u);
    EXPECT_FALSE(undo.undo(definition));
    // A null definition is refused through the return value.
    EXPECT_FALSE(undo.undo(std::shared_ptr<kiv::IDesignGeometryDef>()));
}

// Counterclockwise corners give a positive area and clockwise ones a negative area. The 2 by 2
// square is 4 in size either way, and PolygonArea drops the sign.
TEST(GeometryBufferSignedArea, SignFollowsTheWinding) {
    kiv::GeometryBuffer square(3, false, kiv::GeometryBuffer::Polygon);
    for (const V3& p : {V3(0, 0, 0), V3(2, 0, 0), V3(2, 2, 0), V3(0, 2, 0)}) square.addPoint(p);
    EXPECT_DOUBLE_EQ(square.PolygonSignedArea(0), 4.0);
    kiv::GeometryBuffer reversed(3, false, kiv::GeometryBuffer::Polygon);
    for (const V3& p : {V3(0, 2, 0), V3(2, 2, 0), V3(2, 0, 0), V3(0, 0, 0)}) reversed.addPoint(p);
    EXPECT_DOUBLE_EQ(reversed.PolygonSignedArea(0), -4.0);
    EXPECT_DOUBLE_EQ(reversed.PolygonArea(0), 4.0);
    EXPECT_DOUBLE_EQ(reversed.PolygonSignedArea(3), 0.0);
    kiv::GeometryBuffer point(8, kiv::GeometryBuffer::Dimensionality2D, false);
    point.AddPoint(true, V3(1, 2, 3));
    EXPECT_TRUE(point.SetPoint(0, V3(4, 5, 6)));
    // Index 1 is one past the single point. SetPoint overwrites points that exist and does not
    // append.
    EXPECT_FALSE(point.SetPoint(1, V3(4, 5, 6)));
    EXPECT_EQ(point.GetPoint(0), V3(4, 5, 6));
}

} // namespace
