// The published value records, their Dom forms, the change test of published values and the
// provider helpers (areas, centroids, change information, guid matching, PI helper lines).
#include "FeaturePropertyProviders/ContextualElementData.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertyProviders/ProviderHelpers.h"
#include "Quv_Platform/GeometryBuffer.h"

#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace kiv::DesignGeometry;
using namespace dgtest;
using kiv::Dom;
using kiv::Platform::Properties::PropertyList;
using RuxoAlignmentCDG::HCurve;

namespace {

Dom array(std::initializer_list<Dom> values) {
    Dom dom = Dom::Array();
    for (const Dom& value : values) dom.append(value);
    return dom;
}

std::shared_ptr<PropertyList> listWithId(const std::string& base, const std::string& sub = "") {
    auto list = std::make_shared<PropertyList>();
    Dom id = Dom::Object();
    id["BaseId"] = base;
    id["SubId"] = sub;
    list->addProperty("_elemId", id, 3);
    return list;
}

} // namespace

TEST(PropertyValueRecords, SamePropertyValueTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Dom current, candidate;
        bool same;
    };
    Dom points = array({array({Dom(1.0), Dom(2.0), Dom(nan)})});
    Dom otherPoints = array({array({Dom(1.0), Dom(2.0), Dom(3.0)})});
    Dom object = Dom::Object();
    object["a"] = 1;
    object["b"] = "x";
    Dom reordered = Dom::Object();
    reordered["b"] = "x";
    reordered["a"] = 1;
    const Case cases[] = {
        {"doubles within 1e-9", Dom(1.0), Dom(1.0000000005), true},
        {"doubles apart", Dom(1.0), Dom(1.00001), false},
        {"int and double by value", Dom(1), Dom(1.0), true},
        {"int and double apart", Dom(1), Dom(1.5), false},
        {"ints", Dom(5), Dom(5), true},
        {"signed and unsigned", Dom(5), Dom(5u), true},
        {"ints apart", Dom(5), Dom(6), false},
        {"bools", Dom(true), Dom(true), true},
        {"bools apart", Dom(true), Dom(false), false},
        {"texts", Dom("10.0"), Dom("10.0"), true},
        {"texts apart", Dom("a"), Dom("b"), false},
        {"null and number", Dom(), Dom(5), false},
        {"number and null", Dom(5), Dom(), false},
        {"null and empty text", Dom(), Dom(""), false},
        {"empty text and number", Dom(""), Dom(5), false},
        {"nulls", Dom(), Dom(), true},
        {"point arrays", points, points, true},
        {"point arrays apart", points, otherPoints, false},
        {"array and null", points, Dom(), false},
        {"object member order counts", object, reordered, false},
        {"objects", object, object, true},
        {"NaN and null write alike", array({Dom(nan)}), array({Dom()}), true},
        {"int and double in arrays write apart", array({Dom(1)}), array({Dom(1.0)}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSamePropertyValue(c.current, c.candidate), c.same) << c.what;
}

TEST(PropertyValueRecords, ElementIdsAndConversions) {
    const Dom text = GetElemIdDom("C1");
    EXPECT_EQ(text["BaseId"].asString(), "C1");
    EXPECT_EQ(text["SubId"].asString(), "");
    const Dom numbers = GetElemIdDom(kiv::DesignGeom::DesignGeomElementID{7, 42});
    EXPECT_TRUE(numbers["BaseId"].isUnsigned());
    EXPECT_EQ(numbers["BaseId"].asInt(), 42);
    EXPECT_EQ(numbers["SubId"].asInt(), 7);

    // [[1, 2, 3], [4, 5]]: the malformed point reads as the origin, after any default points.
    const Dom read = array({array({Dom(1), Dom(2), Dom(3)}), array({Dom(4), Dom(5)})});
    EXPECT_EQ(pointsFromDom(read, {}), (Points3{Vec3(1, 2, 3), Vec3(0, 0, 0)}));
    EXPECT_EQ(pointsFromDom(read, {Vec3(9, 9, 9)}), (Points3{Vec3(9, 9, 9), Vec3(1, 2, 3), Vec3(0, 0, 0)}));
    EXPECT_EQ(pointsFromDom(Dom("x"), {Vec3(9, 9, 9)}), (Points3{Vec3(9, 9, 9)}));
    EXPECT_EQ(pointFromDom(array({Dom(1), Dom("y"), Dom(3)}), Vec3(7, 8, 9)), Vec3(1, 8, 3));
    EXPECT_EQ(pointFromDom(Dom::Object(), Vec3(7, 8, 9)), Vec3(7, 8, 9));
    EXPECT_EQ(stringsFromDom(array({Dom("a"), Dom("b")}), {"z"}), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(stringsFromDom(array({Dom("a"), Dom(1)}), {"z"}), (std::vector<std::string>{"z"}));

    EXPECT_EQ(pointListsToDom({{Vec3(1, 2, 3)}, {}}).ToJson(), "[[[1.0,2.0,3.0]],[]]");
    EXPECT_EQ(stringsToDom({"a", "b"}).ToJson(), R"(["a","b"])");
    EXPECT_EQ(pointsToDom({}).ToJson(), "[]");
    EXPECT_TRUE(boolToDom(true).asBool());
    kiv::ClassFeatureID id;
    EXPECT_TRUE(classFeatureIdFromDom(classFeatureIdToDom(kiv::ClassFeatureID(3, 9)), id));
    EXPECT_EQ(id, kiv::ClassFeatureID(3, 9));
    EXPECT_FALSE(classFeatureIdFromDom(Dom("x"), id));
    EXPECT_EQ(elementIdsOfGuids({"a", "b"}), (std::vector<Dom>{GetElemIdDom("a"), GetElemIdDom("b")}));

    // The host Dom's reads in place and its room-making, which the providers' passes lean on.
    const Dom joint("C000000000000001 - C000000000000002");
    EXPECT_EQ(joint.textView(), "C000000000000001 - C000000000000002");
    EXPECT_TRUE(Dom(5).textView().empty());
    EXPECT_TRUE(Dom().textView().empty());
    Dom number(5);
    EXPECT_EQ(number.reserve(10), Dom(5));
    Dom reserved = Dom::Array();
    reserved.reserve(3).append(Dom(1));
    EXPECT_EQ(reserved.size(), 1u);
}

TEST(PropertyValueRecords, DomFormsOfTheRecords) {
    ValueAnnoData clue;
    clue.value = Dom("Tangent");
    EXPECT_EQ(clue.toDom().ToJson(), R"({"_value":"Tangent","_annoPts":[]})");

    GripAtElementInfo grip{GetElemIdDom("a - b"), "a", "b", Vec3(1, 2, 3)};
    EXPECT_EQ(grip.toDom().ToJson(),
              R"({"_elemId":{"BaseId":"a - b","SubId":""},"_prevElemId":"a","_nextElemId":"b","_gripPoint":[1.0,2.0,3.0]})");
    PIGripInfo pi{GetElemIdDom("a"), {"a", "b"}, Vec3(1, 2, 3), {{Vec3(0, 0, 0)}}};
    EXPECT_EQ(pi.toDom().ToJson(),
              R"({"_elemId":{"BaseId":"a","SubId":""},"_groupElemIds":["a","b"],"_piGripHelperLines":[[[0.0,0.0,0.0]]],"_piGrip":[1.0,2.0,3.0]})");
    AngleAnnotation angle;
    angle.anglePts = {Vec3(0, 0, 0)};
    angle.value = 90;
    angle.visible = true;
    EXPECT_EQ(angle.toDom().ToJson(), R"({"_anglePts":[[0.0,0.0,0.0]],"_value":90.0,"_visible":true})");

    // Markups: a line's grip form is its id and type; an arc's adds the mid point and direction.
    const HCurve l = line(0, 0, 10, 0);
    const MarkupInfo lineMarkup(l, {Vec3(0, 0, kNaN), Vec3(10, 0, kNaN)}, eTypeOfStatus(0));
    Dom keys = Dom::Array();
    const Dom markupForm = lineMarkup.toMarkupDom();
    for (const auto& member : markupForm.objects()) keys.append(member.first);
    EXPECT_EQ(keys.ToJson(), R"(["_elemId","_typeOfStatus","_type","_markupDataPoints","_markuplength"])");
    EXPECT_EQ(lineMarkup.toMarkupGripDom().size(), 2u);
    const HCurve arc = RuxoAlignmentCDG::HArc(Point2d(0, 0), Point2d(1, 0), 10, 15.707963267948966, false);
    const MarkupInfo arcMarkup(arc, {}, eTypeOfStatus(0));
    const Dom arcGrip = arcMarkup.toMarkupGripDom();
    EXPECT_TRUE(arcGrip.has("_midMarkupPt"));
    EXPECT_TRUE(arcGrip.has("_midMarkupPtDir"));
    // The direction is the arc's tangent at its mid point, flat.
    Point2d tangent;
    ASSERT_TRUE(arc.getTangent(0.5, tangent));
    EXPECT_NEAR(arcMarkup.midMarkupPtDir.x(), tangent.x(), 1e-9);
    EXPECT_EQ(arcMarkup.midMarkupPtDir.z(), 0);

    // Status form: the element's plain fields only, also for an arc.
    ArcElementInfo status(arc, {Vec3(0, 0, 0), Vec3(10, 10, 0)}, false, nullptr, arc, arc, {}, false, 1e-4);
    status.statusForm = true;
    keys = Dom::Array();
    const Dom statusForm = status.toDom();
    for (const auto& member : statusForm.objects()) keys.append(member.first);
    EXPECT_EQ(keys.ToJson(), R"(["_elemId","_dataPoints","_length","_lengthOnViewDir","_typeOfStatus","_type"])");
}

TEST(ElementInformation, MiddleOfThePointsLineAndSpiralRecords) {
    const HCurve l = line(0, 0, 32, 0);
    std::vector<Vec3> points;
    for (int i = 0; i <= 32; ++i) points.emplace_back(i, 0, i * 2.0);
    const MarkupInfo odd(l, points, eTypeOfStatus(0));
    EXPECT_EQ(odd.midMarkupPt, points[16]);
    points.pop_back();
    const MarkupInfo even(l, points, eTypeOfStatus(0));
    EXPECT_EQ(even.midMarkupPt.x(), 16);
    EXPECT_EQ(even.midMarkupPt.z(), (points[15].z() + points[16].z()) / 2);

    // A line keeps its first and last point only; its middle still comes from all of them.
    const LineElementInfo lineInfo(l, points, false, nullptr, l, l, {}, false, 1e-4);
    EXPECT_EQ(lineInfo.dataPoints, (std::vector<Vec3>{points.front(), points.back()}));
    EXPECT_EQ(lineInfo.midPt.z(), (points[15].z() + points[16].z()) / 2);
    const LineElementInfo none(l, {}, false, nullptr, l, l, {}, false, 1e-4);
    EXPECT_TRUE(none.dataPoints.empty());

    const HCurve spiral = RuxoAlignmentCDG::HSpiral(Point2d(0, 0), Point2d(1, 0), kInf, 200, 50, false);
    const SpiralElementInfo spiralInfo(spiral, {Vec3(0, 0, 0), Vec3(50, 1, 0)}, false, nullptr, spiral, spiral, {},
                                       true, 1e-4);
    EXPECT_NEAR(spiralInfo.aValue, 100, 1e-9);
    EXPECT_NEAR(spiralInfo.spiralLength, 50, 1e-9);
    const Dom form = spiralInfo.toDom();
    EXPECT_TRUE(form.has("_aValue"));
    EXPECT_TRUE(form.has("_spiralLength"));
    EXPECT_FALSE(form.has("_length"));
    const SpiralElementInfo notSpiral(l, {Vec3(0, 0, 0), Vec3(32, 0, 0)}, false, nullptr, l, l, {}, true, 1e-4);
    EXPECT_EQ(notSpiral.aValue, 0);
}

TEST(ElementInformation, CrossStationsAndTheNearestCrossAlignment) {
    // Two cross alignments at distance 5 from the element's ends (y = 5 and y = -5): the first
    // listed wins; one at 6 loses to one at 5.
    RuxoAlignmentCDG::HAlignment above, below, further;
    above.addCurve(line(-50, 5, 50, 5));
    below.addCurve(line(-50, -5, 50, -5));
    further.addCurve(line(-50, 6, 50, 6));
    const auto list = [](std::initializer_list<const RuxoAlignmentCDG::HAlignment*> alignments) {
        auto cdgs = std::make_shared<std::vector<std::shared_ptr<CdgInfo>>>();
        cdgs->push_back(std::make_shared<CdgInfo>());  // no alignment: passed over
        for (const auto* a : alignments) cdgs->push_back(std::make_shared<CdgInfo>(CdgInfo{a, nullptr}));
        return cdgs;
    };
    const HCurve l = line(0, 0, 20, 0);
    const std::vector<Vec3> ends = {Vec3(0, 0, kNaN), Vec3(20, 0, kNaN)};
    const ContextualElementData tie(l, ends, false, list({&below, &above}), l, l, {}, false, 1e-4);
    ASSERT_EQ(tie.xDimensionAtStart.annoPts.size(), 2u);
    EXPECT_NEAR(tie.xDimensionAtStart.annoPts[1].y(), -5, 1e-9);
    const ContextualElementData nearer(l, ends, false, list({&further, &below}), l, l, {}, false, 1e-4);
    EXPECT_NEAR(nearer.xDimensionAtStart.annoPts[1].y(), -5, 1e-9);

    // Stations: from each foot 40 units on, away from the element; the stretch between the feet.
    const ContextualElementData parallel(l, ends, false, list({&above}), l, l, {}, false, 1e-4);
    EXPECT_NEAR(parallel.xDimensionStationAtStart.value.asDouble(), 50, 1e-9);
    EXPECT_NEAR(parallel.xDimensionStationAtEnd.value.asDouble(), 70, 1e-9);
    ASSERT_EQ(parallel.xDimensionStationAtEnd.annoPts.size(), 2u);
    EXPECT_NEAR(parallel.xDimensionStationAtEnd.annoPts[0].y(), 5, 1e-9);
    EXPECT_NEAR(parallel.xDimensionStationAtEnd.annoPts[1].y(), 45, 1e-9);
    EXPECT_NEAR(parallel.xDimensionStationAtEnd.annoPts[1].x(), 20, 1e-9);
    ASSERT_GE(parallel.xAssetPath.size(), 2u);

    // Crossing the other alignment within 0.1: stations stay, no stretch.
    const HCurve across = line(0, 4.95, 20, 5.05);
    const ContextualElementData crossing(across, {Vec3(0, 4.95, kNaN), Vec3(20, 5.05, kNaN)}, false, list({&above}),
                                         across, across, {}, false, 1e-4);
    EXPECT_TRUE(crossing.xAssetPath.empty());
    EXPECT_FALSE(crossing.xDimensionStationAtStart.annoPts.empty());

    // The start nearer one cross alignment, the end nearer the other: stations on each; with
    // parallel dimension lines no meeting point, so no path.
    const HCurve slant = line(0, 1, 20, -1);
    const ContextualElementData apart(slant, {Vec3(0, 1, kNaN), Vec3(20, -1, kNaN)}, false, list({&above, &below}),
                                      slant, slant, {}, false, 1e-4);
    EXPECT_NEAR(apart.xDimensionStationAtStart.annoPts[0].y(), 5, 1e-9);
    EXPECT_NEAR(apart.xDimensionStationAtEnd.annoPts[0].y(), -5, 1e-9);
    EXPECT_TRUE(apart.xAssetPath.empty());

    // An arc keeps its stations and path but no distances.
    const HCurve arc = RuxoAlignmentCDG::HArc(Point2d(0, 0), Point2d(1, 0), 100, 20, false);
    std::vector<Vec3> arcPoints;
    for (const Point2d& p : arc.path(32)) arcPoints.emplace_back(p.x(), p.y(), kNaN);
    const ContextualElementData arcData(arc, arcPoints, false, list({&above}), arc, arc, {}, false, 1e-4);
    EXPECT_TRUE(arcData.xDimensionAtStart.annoPts.empty());
    EXPECT_FALSE(arcData.xDimensionStationAtEnd.annoPts.empty());
    EXPECT_FALSE(arcData.xAssetPath.empty());
}

TEST(ProviderHelpers, AreasCentroidsAndChangeInformation) {
    RuxoAlignmentCDG::HAlignment lShape;
    lShape.addCurve(line(0, 0, 10, 0));
    lShape.addCurve(line(10, 0, 10, 10));
    EXPECT_NEAR(std::abs(closedArea2D(lShape)), 50, 1e-9);
    RuxoAlignmentCDG::HAlignment single;
    single.addCurve(line(0, 0, 10, 0));
    EXPECT_EQ(closedArea2D(single), 0);
    EXPECT_EQ(closedArea2D(RuxoAlignmentCDG::HAlignment()), 0);

    kiv::Vec<2, double> centroid(7, 7);
    EXPECT_TRUE(polygonCentroid({{0, 0}, {4, 0}, {4, 2}, {0, 2}}, centroid));
    EXPECT_NEAR(centroid.x(), 2, 1e-12);
    EXPECT_NEAR(centroid.y(), 1, 1e-12);
    // No finite centroid (no points, no area): false, the point as it was.
    centroid = kiv::Vec<2, double>(7, 7);
    EXPECT_FALSE(polygonCentroid({}, centroid));
    EXPECT_FALSE(polygonCentroid({{0, 0}, {1, 1}, {2, 2}}, centroid));
    EXPECT_EQ(centroid, (kiv::Vec<2, double>(7, 7)));

    // The host buffer behind it: contours add their signed areas, so a hole wound the other way
    // takes its part out; another operation gives no centroid.
    kiv::GeometryBuffer holed(kiv::GeometryBuffer::kPolygonFigure, kiv::GeometryBuffer::Dimensionality2D, false);
    EXPECT_EQ(holed.getGeometryType(), kiv::GeometryBuffer::Polygon);
    holed.MoveTo(0, 0, 0);
    holed.LineTo(6, 0, 0);
    holed.LineTo(6, 4, 0);
    holed.LineTo(0, 4, 0);
    holed.CloseFigure();
    holed.MoveTo(4, 1, 0);
    holed.LineTo(4, 3, 0);
    holed.LineTo(5, 3, 0);
    holed.LineTo(5, 1, 0);
    holed.CloseFigure();
    EXPECT_EQ(holed.getContourCount(), 2u);
    EXPECT_EQ(holed.getPointCount(), 10u);
    double x = 0, y = 0, z = 1;
    ASSERT_TRUE(holed.Centroid(kiv::GeometryBuffer::kAreaCentroid, x, y, z));
    EXPECT_NEAR(x, (24 * 3 - 2 * 4.5) / 22.0, 1e-12);
    EXPECT_NEAR(y, 2, 1e-12);
    EXPECT_EQ(z, 0);
    EXPECT_FALSE(holed.Centroid(1, x, y, z));
    EXPECT_TRUE(std::isnan(x));

    EXPECT_TRUE(domToStrings(Dom::Object()).empty());
    EXPECT_TRUE(domToStrings(Dom("a")).empty());
    EXPECT_TRUE(domToStrings(Dom()).empty());
    EXPECT_EQ(domToStrings(array({Dom("a"), Dom("b"), Dom(1)})), (std::vector<std::string>{"a", "b", ""}));

    Dom change = Dom::Object();
    change["ResyncWithChangeInfoDom_Added"] = array({Dom("a")});
    change["ResyncWithChangeInfoDom_Modified"] = array({Dom("b"), Dom("c")});
    change["ResyncWithChangeInfoDom_Deleted"] = array({Dom("d")});
    EXPECT_EQ(changedElementIds(change), (std::vector<Dom>{GetElemIdDom("a"), GetElemIdDom("b"), GetElemIdDom("c")}));
    Dom deletedOnly = Dom::Object();
    deletedOnly["ResyncWithChangeInfoDom_Deleted"] = array({Dom("d")});
    EXPECT_TRUE(changedElementIds(deletedOnly).empty());
    EXPECT_TRUE(changedElementIds(Dom("abc")).empty());
}

TEST(ProviderHelpers, GuidMatchingByWholeTokens) {
    struct Case {
        const char* base;
        const char* sub;
        const char* guid;
        bool match;
    };
    const Case cases[] = {
        {"A", "", "A", true},          {"A - B", "", "A", true},  {"A - B", "", "B", true},
        {" - A", "", "A", true},       {"A - ", "", "A", true},   {"X", "A", "A", true},
        {"AB - C", "", "B", false},    {"A - BC", "", "B", false}, {"A - B", "", "A - B", true},
        {"A", "", "", false},          {"", "", "", false},       {"A - B", "", "-", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isMatchGuid(listWithId(c.base, c.sub), c.guid), c.match) << c.base << " / " << c.guid;
    }
    EXPECT_FALSE(isMatchGuid(nullptr, "A"));
    auto noId = std::make_shared<PropertyList>();
    noId->addProperty("_elemId", Dom(5), 3);
    EXPECT_FALSE(isMatchGuid(noId, "A"));

    PropertyListVector lists = {listWithId("A"), listWithId("A - B"), listWithId("C"), listWithId("B - A")};
    removePropertyListsOfGuid(lists, "A");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0]->getPropertyValue("_elemId")["BaseId"].asString(), "C");
}

TEST(ProviderHelpers, ListIndexFindsTheFirstListAndNoticesChanges) {
    auto lists = std::make_shared<PropertyListVector>(
        PropertyListVector{listWithId("A - B"), listWithId("B"), listWithId("B - C")});
    (*lists)[1]->addProperty("_type", Dom(1), 3);
    PropertyListIndex index(lists);
    EXPECT_EQ(index.findByGuid("B"), 0u);
    EXPECT_EQ(index.findByGuid("B", true), 1u);
    EXPECT_EQ(index.findByGuid("Z"), PropertyListIndex::npos);
    EXPECT_EQ(index.findByElemId(GetElemIdDom("B - C")), 2u);
    EXPECT_EQ(index.findByElemId(Dom(3)), PropertyListIndex::npos);
    // Changed behind its back: found again from the vector as it is now.
    lists->erase(lists->begin());
    EXPECT_EQ(index.findByGuid("B"), 0u);
    lists->push_back(listWithId("Q"));
    EXPECT_EQ(index.findByElemId(GetElemIdDom("Q")), 2u);
    index.append(listWithId("A"));
    EXPECT_EQ(index.findByGuid("A"), 3u);
    EXPECT_EQ(lists->size(), 4u);
}

// Answers of a pass's index against a walk of the vector as it is then.
std::size_t walkedGuid(const PropertyListVector& lists, const std::string& guid) {
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (isMatchGuid(lists[i], guid)) return i;
    }
    return PropertyListIndex::npos;
}

TEST(ProviderHelpers, PassIndexesAnswerAsAWalkAfterChangesBetweenPasses) {
    auto lists = std::make_shared<PropertyListVector>();
    for (const char* id : {"A", "B", "A - B", "C", "D"}) lists->push_back(listWithId(id));
    PassIndexes indexes;
    const auto pass = [&](const std::vector<std::string>& guids) {
        const PassIndexes::Scope scope(indexes);
        PropertyListIndex* index = indexes.indexFor(lists);
        ASSERT_NE(index, nullptr);
        // More look-ups than walks, so the later ones come from the kept index.
        for (int round = 0; round < 3; ++round) {
            for (const std::string& guid : guids) EXPECT_EQ(index->findByGuid(guid), walkedGuid(*lists, guid)) << guid;
        }
    };
    // Looked up first, a guid that only a changed list answers.
    const std::vector<std::string> guids = {"E", "D", "C", "B", "A"};
    pass(guids);
    // A list's id written to: found under its new id only.
    (*lists)[0]->setPropertyValue("_elemId", GetElemIdDom("E"));
    pass(guids);
    // An earlier list given the id of a later one comes first.
    (*lists)[1]->setPropertyValue("_elemId", GetElemIdDom("D"));
    pass(guids);
    // A list replaced at its position by another with the same id, and two lists swapped.
    (*lists)[3] = listWithId("B");
    std::swap((*lists)[1], (*lists)[4]);
    pass(guids);
    lists->erase(lists->begin() + 2);
    pass(guids);
    {
        const PassIndexes::Scope scope(indexes);
        EXPECT_EQ(indexes.indexFor(lists)->findByElemId(GetElemIdDom("D")), 1u);
    }
}

TEST(ProviderHelpers, GripSweepDropsGripsWhoseJointIsGone) {
    const auto line = [](double x, const char* guid) {
        HCurve curve = RuxoAlignmentCDG::HLine(RuxoAlignmentCDG::Point2d(x, 0), RuxoAlignmentCDG::Point2d(x + 10, 0));
        curve.setGuid(guid);
        return curve;
    };
    std::vector<HCurve> curves = {line(0, "A"), line(10, "B"), line(20, "C")};
    auto grips = std::make_shared<PropertyListVector>();
    for (const char* id : {" - A", "A - B", "X - A", "B - C", "C - "}) grips->push_back(listWithId(id));
    const auto ids = [&] {
        std::vector<std::string> texts;
        for (const auto& list : *grips) texts.push_back(list->getPropertyValue("_elemId")["BaseId"].asString());
        return texts;
    };
    GripSweep sweep;
    sweep.sweep(grips, curves, false);
    EXPECT_EQ(ids(), (std::vector<std::string>{" - A", "A - B", "B - C", "C - "}));
    // A kept grip given another joint is dropped by the next sweep.
    (*grips)[1]->setPropertyValue("_elemId", GetElemIdDom("A - C"));
    sweep.sweep(grips, curves, false);
    EXPECT_EQ(ids(), (std::vector<std::string>{" - A", "B - C", "C - "}));
    // Closed, the open ends' grips go and the closing joint stays.
    grips->push_back(listWithId("C - A"));
    sweep.sweep(grips, curves, true);
    EXPECT_EQ(ids(), (std::vector<std::string>{"B - C", "C - A"}));
    // Other curves: the joints are made again.
    curves[1].setGuid("Q");
    sweep.sweep(grips, curves, true);
    EXPECT_EQ(ids(), (std::vector<std::string>{"C - A"}));
}

TEST(ProviderHelpers, PIHelperLineFactors) {
    using V = kiv::Vec<2, double>;
    double t = -1, v = -1;
    // Tangents of length 10 and a PI-to-mid distance of 12: 0.8 on both sides.
    piHelperLineFactors(V(-10, 0), V(0, 10), V(-12, 0), t, v);
    EXPECT_EQ(t, 0.8);
    EXPECT_EQ(v, 0.8);
    // Opposite tangents: cos(90 degrees) is zero, both lines collapse onto the PI.
    piHelperLineFactors(V(-10, 0), V(10, 0), V(0, 1), t, v);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(v, 0);
    // A short mid distance: h / |u| with h = |m| / cos(delta / 2).
    piHelperLineFactors(V(-10, 0), V(0, 10), V(-2, 2), t, v);
    const double h = std::sqrt(8.0) / std::cos(0.25 * M_PI);
    EXPECT_NEAR(t, h / 10, 1e-12);
    EXPECT_NEAR(v, h / 10, 1e-12);
    // A zero tangent keeps its factor 0.
    piHelperLineFactors(V(0, 0), V(0, 10), V(-2, 2), t, v);
    EXPECT_EQ(t, 0);
}

namespace {

// Curves of 20 in a row by letter: L line, A arc, S spiral.
RuxoAlignmentCDG::HAlignment chainOf(const std::string& kinds) {
    RuxoAlignmentCDG::HAlignment alignment;
    Point2d at(0, 0), heading(1, 0);
    for (const char kind : kinds) {
        HCurve curve;
        if (kind == 'L') curve = RuxoAlignmentCDG::HLine(at, at + 20.0 * heading);
        else if (kind == 'A') curve = RuxoAlignmentCDG::HArc(at, heading, 100, 20, false);
        else curve = RuxoAlignmentCDG::HSpiral(at, heading, 300, 150, 20, false);
        EXPECT_EQ(alignment.addCurve(curve), RuxoAlignmentCDG::kSuccess) << kinds;
        curve.getEndPoint(at);
        curve.getTangent(1.0, heading);
    }
    return alignment;
}

std::vector<std::vector<std::string>> guidsOf(const std::vector<RuxoAlignmentCDG::HPI>& pis) {
    std::vector<std::vector<std::string>> all;
    for (const auto& pi : pis) pi.getGuids(all.emplace_back());
    return all;
}

} // namespace

// The PIs of a few curves, made from their neighbours, are the ones of the whole alignment that
// hold them, in its order: for each curve alone, for pairs of curves and for all of them.
TEST(ProviderHelpers, PIsHoldingCurvesAreTheAlignmentsOwn) {
    for (const std::string kinds : {"L", "A", "S", "LAL", "ASA", "SAS", "SASAS", "SSASS", "ASSA", "ASASA", "LSSL",
                                    "SSLSS", "AAL", "LSASLSAL", "SLA", "ALS", "SSS", "ASLSA"}) {
        const RuxoAlignmentCDG::HAlignment alignment = chainOf(kinds);
        const std::vector<RuxoAlignmentCDG::HPI> all = alignment.getHPIs();
        const auto expected = [&](const std::vector<std::string>& guids) {
            std::vector<RuxoAlignmentCDG::HPI> holding;
            for (const auto& pi : all) {
                if (std::any_of(guids.begin(), guids.end(), [&](const auto& guid) { return pi.contains(guid); }))
                    holding.push_back(pi);
            }
            return guidsOf(holding);
        };
        std::vector<std::string> every;
        for (const HCurve& curve : alignment.curves()) every.push_back(curve.getGuid());
        std::vector<std::vector<std::string>> cases{every, {"no such curve"}};
        for (std::size_t i = 0; i < every.size(); ++i) {
            cases.push_back({every[i]});
            // Later curve first: the order comes from the alignment, not from the ids given.
            if (i + 2 < every.size()) cases.push_back({every[i + 2], every[i]});
        }
        for (const auto& guids : cases) {
            std::vector<RuxoAlignmentCDG::HPI> pis;
            ASSERT_TRUE(hpisHolding(alignment, guids, pis)) << kinds;
            EXPECT_EQ(guidsOf(pis), expected(guids)) << kinds << " with " << guids.size() << " ids";
        }
    }
    // A closed alignment's PIs may run over its seam: the whole list answers there.
    RuxoAlignmentCDG::HAlignment closed;
    closed.addCurve(RuxoAlignmentCDG::HArc(Point2d(0, -100), Point2d(1, 0), 100, M_PI * 100, false));
    closed.addCurve(RuxoAlignmentCDG::HArc(Point2d(0, 100), Point2d(-1, 0), 100, M_PI * 100, false));
    ASSERT_TRUE(closed.isClosedGeometry());
    std::vector<RuxoAlignmentCDG::HPI> pis(1);
    EXPECT_FALSE(hpisHolding(closed, {closed.curves().front().getGuid()}, pis));
    EXPECT_TRUE(pis.empty());
}
