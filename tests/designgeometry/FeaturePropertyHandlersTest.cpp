/*
 * Checks the handlers that turn a bound property into what is drawn for it: annotation points and
 * texts, grip shapes, gizmo settings, theming polygons and clue texts. A test puts one property
 * and its siblings into a list, passes the property to a handler, and the handler reads the value
 * and finds the siblings by name through that list. Grip handlers pass their result on to a shape
 * creator, replaced here by one that records its arguments. Input that is missing or malformed is
 * answered with the origin, an empty result or a fixed default, depending on the handler, and much
 * of the checking is about which of these applies.
 */
#include "FeaturePropertySystem/AnnoBindingHandlers.h"
#include "FeaturePropertySystem/GizmoBindingHandlers.h"
#include "FeaturePropertySystem/GripBindingHandlers.h"
#include "FeaturePropertySystem/ThemingBindingHandlers.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Json/DomJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace kiv::DesignGeometry;
using kiv::Dom;
using kiv::Platform::Properties::PropertyList;
using Point = kiv::Vec<3, double>;

namespace {

// As a z value this means a point without elevation. Grips then ask for the ground height instead
// of using the point's own.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Dom point(double x, double y, double z) {
    Dom p = Dom::Array();
    p.append(x);
    p.append(y);
    p.append(z);
    return p;
}

// Goes through the library's own pointToDom, so NaN coordinates can be stored. JSON text has no
// NaN, which is why json() cannot be used for such points.
Dom points(const std::vector<Point>& list) {
    Dom value = Dom::Array();
    for (const Point& p : list) value.append(pointToDom(p));
    return value;
}

// A text that does not parse is reported together with its content, but the test carries on with
// whatever value was left.
Dom json(const char* text) {
    Dom value;
    EXPECT_TRUE(kiv::DomReaderJson::FromString(value, text)) << text;
    return value;
}

// Two NaNs count as equal, because several handlers return NaN on purpose and an ordinary
// comparison would reject them. Other numbers may differ by less than 1e-6.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) < 1e-6; }

void expectPoints(const std::vector<Point>& actual, const std::vector<Point>& expected) {
    // Keeps the loop from indexing past the shorter list. A failure here leaves only this helper;
    // the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(same(actual[i][c], expected[i][c])) << "point " << i << " coordinate " << c << ": "
                                                           << actual[i][c] << " vs " << expected[i][c];
    }
}

// One bound property in a list with the given siblings.
struct Fixture {
    explicit Fixture(const std::string& name, const Dom& value = Dom()) { property = list.addProperty(name, value); }
    // Adds a sibling next to the bound property and returns the fixture, so calls can be chained.
    // Siblings can be added after a handler was first used, since handlers look them up on each
    // call.
    Fixture& with(const std::string& key, const Dom& value) {
        list.addProperty(key, value);
        return *this;
    }
    PropertyList list;
    std::shared_ptr<kiv::Platform::Properties::Property> property;
};

// Keeps the arguments of each call in the order they came, so tests can check positions, sizes and
// colours without a real scene.
class RecordingShapes : public IFeaturePropertyGripShapeCreator {
public:
    void createPointShape(std::string& id, const float3& position, const float3& size, const kiv::Color& color,
                          const std::string& existingId) override {
        // An empty existing id means a new shape. For an update the creator answers with its own
        // fixed id whatever was asked for, which lets a test act out a creator that hands back a
        // different shape.
        id = existingId.empty() ? "shape" : answer;
        positions.push_back(position);
        sizes.push_back(size);
        colors.push_back(color);
    }
    void createSegmentShape(std::string& id, const float3& start, const float3& end, float radius,
                            const kiv::Color& color, int sideCount, const std::string& existingId) override {
        id = existingId.empty() ? "segment" : answer;
        // Each segment adds two positions, start then end, so the second segment of a test is
        // found at indices 2 and 3.
        positions.push_back(start);
        positions.push_back(end);
        radii.push_back(radius);
        colors.push_back(color);
        sides.push_back(sideCount);
    }
    // The ground is flat at 10. Recording the queries lets tests prove that the ground was not
    // consulted when a point has its own elevation.
    float getElevationAt(const float3& position) override {
        elevationQueries.push_back(position);
        return 10.0f;
    }
    std::string answer = "kept";
    std::vector<float3> positions, sizes, elevationQueries;
    std::vector<float> radii;
    std::vector<kiv::Color> colors;
    std::vector<int> sides;
};

// Uses the length annotation to reach answers that depend only on the type of the stored value.
TEST(BindingHandlerBase, AnswerTables) {
    Anno::LengthAnnoBindingHandler handler;
    Fixture f("_length", Dom(3.0));
    struct Case {
        Dom value;
        std::string text;
        bool isDouble;
    };
    // The stored type decides, not the number: 3.0 is a double and prints with six decimals, while
    // the integer 3 prints as "3" and is not a double. Null has a text of its own, whereas arrays
    // and objects give an empty one.
    const Case cases[] = {{Dom(3.0), "3.000000", true}, {Dom(3), "3", false},         {Dom(false), "False", false},
                          {Dom(true), "True", false},   {Dom(), "Null", false},       {Dom(12.5), "12.500000", true},
                          {Dom("x y"), "x y", false},   {Dom::Array(), "", false},    {Dom::Object(), "", false}};
    for (const Case& c : cases) {
        f.property->setValue(c.value);
        EXPECT_EQ(handler.getAnnoTextValue(*f.property), c.text) << c.value.ToJson();
        EXPECT_EQ(handler.isAnnoTextDouble(*f.property), c.isDouble) << c.value.ToJson();
    }
    EXPECT_EQ(handler.getHandlerType(), 1);
    EXPECT_EQ(handler.getPropertyLevel(), 2);
    EXPECT_EQ(handler.getOverrideAnnoStyle(), -1);

    // Malformed points read as the origin; the reversal touches only the annotation points.
    f.with("_dataPoints", json("[[1,2,3],[4,5]]"));
    // The two-number point is replaced, not dropped, so the number of points still matches the
    // stored list.
    expectPoints(handler.getGeometryPoints(*f.property), {{1, 2, 3}, {0, 0, 0}});
    f.with("_bReversePtsForAnno", Dom(true));
    expectPoints(handler.getAnnoPoints(*f.property), {{0, 0, 0}, {1, 2, 3}});
    expectPoints(handler.getGeometryPoints(*f.property), {{1, 2, 3}, {0, 0, 0}});
    // Without an element id among the siblings the answer is null, not an empty string.
    EXPECT_TRUE(handler.getElementIdDom(*f.property).isNull());
}

// Covers where a parameter lands on the line between the data points, and how the element type
// picks a colour from a table.
TEST(BindingHandlerBase, PointOnChordAndDrawColour) {
    Anno::AreaAnnoBindingHandler handler;
    Fixture planar("_area");
    planar.with("_dataPoints", points({{0, 0, kNaN}, {10, 0, kNaN}}));
    // With no elevation the parameter acts as a fraction: 0.5 of the way from x = 0 to x = 10
    // gives 5.
    expectPoints({handler.getAnnoPointAtParam(*planar.property, 0.5)}, {{5, 0, kNaN}});
    Fixture solid("_area");
    solid.with("_dataPoints", points({{0, 0, 0}, {10, 0, 0}}));
    // With real elevations the parameter acts as a distance: 2.0 along the same chord gives x = 2,
    // not 20.
    expectPoints({handler.getAnnoPointAtParam(*solid.property, 2.0)}, {{2, 0, 0}});
    Fixture zeroChord("_area");
    zeroChord.with("_dataPoints", points({{4, 5, 6}, {4, 5, 6}}));
    // A chord of zero length has no direction, so the start point comes back whatever the
    // parameter, and no NaN may arise from the division.
    expectPoints({handler.getAnnoPointAtParam(*zeroChord.property, 3.0)}, {{4, 5, 6}});
    Fixture none("_area");
    expectPoints({handler.getAnnoPointAtParam(*none.property, 1.0)}, {{0, 0, 0}});

    const kiv::Color base{28, 50, 74, 255};
    const kiv::Color zero{1, 1, 1, 1}, arc{2, 2, 2, 2}, spiral{3, 3, 3, 3};
    // The tables are chosen to tell the fallbacks apart: one holds the entry for type 0 alone, the
    // other also has an entry for type 1 that must never be picked.
    const std::map<eGeometryType, kiv::Color> onlyZero{{eGeometryType(0), zero}};
    const std::map<eGeometryType, kiv::Color> all{{eGeometryType(0), zero}, {eGeometryType(1), {9, 9, 9, 9}},
                                                  {eGeometryType(2), arc}, {eGeometryType(3), spiral}};
    Fixture typed("_area");
    typed.with("_type", Dom(1));
    // Types 1, 5, -3 and 0 all use entry 0, even when the table has an entry for 1. The built-in
    // colour is used only when entry 0 is missing.
    for (const int type : {1, 5, -3, 0}) {
        typed.list.setPropertyValue("_type", Dom(type));
        EXPECT_EQ(handler.getDrawColor(*typed.property, {}), base) << type;
        EXPECT_EQ(handler.getDrawColor(*typed.property, onlyZero), zero) << type;
        EXPECT_EQ(handler.getDrawColor(*typed.property, all), zero) << type;
    }
    typed.list.setPropertyValue("_type", Dom(2));
    EXPECT_EQ(handler.getDrawColor(*typed.property, all), arc);
    // Type 2 does not fall back to entry 0: without an entry of its own it goes straight to the
    // built-in colour.
    EXPECT_EQ(handler.getDrawColor(*typed.property, onlyZero), base);
    typed.list.setPropertyValue("_type", Dom(3));
    EXPECT_EQ(handler.getDrawColor(*typed.property, all), spiral);
}

// Follows a point grip from its property to the shape creator, for creation and for updates.
TEST(GripHandlers, PointShapesSitAboveTheGround) {
    auto shapes = std::make_shared<RecordingShapes>();
    GripBindingHandler grip;
    Fixture f("_gripPoint", point(3, 4, kNaN));
    EXPECT_EQ(grip.createShape(*f.property, shapes, 2.0f), "shape");
    ASSERT_EQ(shapes->elevationQueries.size(), 1u);
    // The point has no elevation, so the ground is asked once and answers 10; the shape is placed
    // 1.4 above that.
    EXPECT_FLOAT_EQ(shapes->positions[0].z(), 11.4f);
    EXPECT_FLOAT_EQ(shapes->sizes[0].x(), 1.3f);
    EXPECT_EQ(shapes->colors[0], (kiv::Color{67, 67, 65, 150}));
    // An update succeeds only if the creator hands back the id it was given. The creator answers
    // "kept", so "kept" passes and "other" does not.
    EXPECT_TRUE(grip.updateShape("kept", *f.property, shapes, 2.0f));
    EXPECT_FALSE(grip.updateShape("other", *f.property, shapes, 2.0f));

    // A point that is NaN throughout has no place to query. The shape goes to the exact origin,
    // without the lift seen above.
    f.property->setValue(point(kNaN, kNaN, kNaN));
    shapes->elevationQueries.clear();
    grip.createShape(*f.property, shapes, 1.0f);
    EXPECT_TRUE(shapes->elevationQueries.empty());
    EXPECT_EQ(shapes->positions.back(), float3(0, 0, 0));
    // Having no creator is allowed: creation gives an empty id and an update answers false.
    EXPECT_EQ(grip.createShape(*f.property, nullptr, 1.0f), "");
    EXPECT_FALSE(grip.updateShape("kept", *f.property, nullptr, 1.0f));
}

TEST(GripHandlers, PointsIdsHelperLinesAndNames) {
    PIGripBindingHandler pi;
    Fixture f("_piGrip", point(1, 1, 0));
    // The two helper lines meet at (1,1,0). Flattened into annotation points the shared corner
    // appears once, giving three points instead of four, while getHelperLines keeps both lines
    // whole.
    f.with("_piGripHelperLines", json("[[[0,0,0],[1,1,0]],[[1,1,0],[2,0,0]]]"));
    f.with("_groupElemIds", json(R"(["a", 7, "c"])"));
    expectPoints(pi.getAnnoPoints(*f.property), {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    const auto lines = pi.getHelperLines(*f.property);
    ASSERT_EQ(lines.size(), 2u);
    expectPoints(lines[1], {{1, 1, 0}, {2, 0, 0}});
    // The number 7 is no valid id but keeps its place as an empty string, so the ids stay aligned
    // with the stored list.
    EXPECT_EQ(pi.getElementsIds(*f.property), (std::vector<std::string>{"a", "", "c"}));
    expectPoints(pi.getGeometryPoints(*f.property), {{1, 1, 0}});

    PVPVIGripBindingHandler pvi;
    Fixture malformed("_pvPVIGripPoint", json("[10, 20]"));
    // A grip point with too few numbers becomes the origin, while absent helper lines and ids give
    // empty lists.
    expectPoints(pvi.getGeometryPoints(*malformed.property), {{0, 0, 0}});
    EXPECT_TRUE(pvi.getAnnoPoints(*malformed.property).empty());
    EXPECT_TRUE(pvi.getElementsIds(*malformed.property).empty());

    GripBindingHandler grip;
    Fixture bare("_gripPoint");
    expectPoints(grip.getGeometryPoints(*bare.property), {{0, 0, 0}});
    // Here a missing id gives one empty string and not an empty list as for the grip above, so
    // callers should not take a non-empty list as proof of an id.
    EXPECT_EQ(grip.getElementsIds(*bare.property), (std::vector<std::string>{""}));
    bare.with("_elemId", json(R"({"BaseId": "g1", "SubId": "2"})"));
    // Of a compound id only the BaseId is reported.
    EXPECT_EQ(grip.getElementsIds(*bare.property), (std::vector<std::string>{"g1"}));

    MidPointGripBindingHandler mid;
    PVGripBindingHandler pv;
    EXPECT_EQ(grip.getGripTypeName(), "GeometryPointGrip");
    EXPECT_EQ(mid.getGripTypeName(), "MidPointGrip");
    EXPECT_EQ(pi.getGripTypeName(), "PIGrip");
    EXPECT_EQ(pv.getGripTypeName(), "PVGeometryPointGrip");
    EXPECT_EQ(pvi.getGripTypeName(), "PVPIGrip");
    // The element type is spelled out because pointers to different handler classes share no type
    // the compiler could deduce for a plain braced list.
    for (FeaturePropertyBindingHandlerBase* handler : std::initializer_list<FeaturePropertyBindingHandlerBase*>{&grip, &mid, &pi})
        EXPECT_EQ(handler->getHandlerType(), 13);
    EXPECT_EQ(pv.getHandlerType(), 19);
    EXPECT_EQ(pvi.getPropertyLevel(), 2);
}

// A midpoint grip is drawn as a short segment through the point, not as a point shape.
TEST(GripHandlers, MidPointSegment) {
    auto shapes = std::make_shared<RecordingShapes>();
    MidPointGripBindingHandler mid;
    Fixture f("_midMarkupPt", point(5, 5, 2));
    f.with("_midMarkupPtDir", point(1, 0, 0));
    EXPECT_EQ(mid.createShape(*f.property, shapes, 1.0f), "segment");
    ASSERT_EQ(shapes->positions.size(), 2u);
    // The ends lie 0.18763883 below and above z = 2, so the segment is about 0.37527767 long, the
    // same as the radius checked below. x does not move.
    EXPECT_NEAR(shapes->positions[0].z(), 1.81236117, 1e-6);
    EXPECT_NEAR(shapes->positions[1].z(), 2.18763883, 1e-6);
    EXPECT_EQ(shapes->positions[0].x(), 5.0f);
    EXPECT_NEAR(shapes->radii[0], 0.37527767, 1e-7);
    EXPECT_EQ(shapes->sides[0], 10);
    EXPECT_EQ(shapes->colors[0], (kiv::Color{0, 152, 73, 204}));

    // The sibling direction alone turns the segment over. The second call's ends are at indices 2
    // and 3.
    f.list.setPropertyValue("_midMarkupPtDir", point(0, 1, 0));  // k = -1: start above end
    mid.createShape(*f.property, shapes, 1.0f);
    EXPECT_GT(shapes->positions[2].z(), shapes->positions[3].z());

    f.property->setValue(point(5, 5, kNaN));
    shapes->positions.clear();
    EXPECT_TRUE(mid.updateShape("kept", *f.property, shapes, 1.0f));
    // The queries were not cleared, so a count of 1 also shows that the two earlier shapes, with z
    // = 2, never asked for the ground.
    ASSERT_EQ(shapes->elevationQueries.size(), 1u);
    // The average of the ends is the segment's centre: ground at 10 plus a lift of 0.75, which
    // differs from the 1.4 of the point grip.
    EXPECT_NEAR((shapes->positions[0].z() + shapes->positions[1].z()) / 2, 10.75, 1e-5);
    EXPECT_FALSE(mid.updateShape("kept", *f.property, nullptr, 1.0f));
}

// A colour text is a "#" or "x" followed by six or eight hex digits in either case. Each pair is
// one channel: in "#009849CC", 98 gives 152, 49 gives 73 and CC gives 204. With six digits alpha
// becomes 255.
TEST(GripHandlers, HexColourTexts) {
    struct Case {
        const char* text;
        bool parsed;
        kiv::Color color;
    };
    // Four different non-zero channels make a partial write visible. "#1234567G" goes wrong only
    // at its last digit, so the colour must not be assigned until the whole text has been
    // accepted.
    const kiv::Color untouched{1, 2, 3, 4};
    const Case cases[] = {{"#009849CC", true, {0, 152, 73, 204}}, {"x0a0B0c", true, {10, 11, 12, 255}},
                          {"#12345", false, untouched},          {"#1234567G", false, untouched},
                          {"009849CC", false, untouched},         {"#0098491", false, untouched},
                          {"", false, untouched},                 {"#009849CCAA", false, untouched}};
    for (const Case& c : cases) {
        kiv::Color color = untouched;
        EXPECT_EQ(hexTextToColor(color, c.text), c.parsed) << c.text;
        EXPECT_EQ(color, c.color) << c.text;
    }
}

// Each annotation handler reads its points from its own place: a sibling, several siblings, or the
// bound value itself. The cases show which one, and what comes back when it is absent.
TEST(PlanAnnotations, PointsAndNumbers) {
    Anno::RadiusAnnoBindingHandler radius;
    Fixture r("_radius", Dom(50.0));
    r.with("_midPt", point(1, 2, 3));
    // The second point has no sibling here and becomes the origin, so the result still has two
    // points.
    expectPoints(radius.getAnnoPoints(*r.property), {{1, 2, 3}, {0, 0, 0}});

    Anno::AngleAnnoBindingHandler angle;
    Fixture a("_angle", json(R"({"_anglePts": [[1,0,0],[0,0,0],[0,1,0]], "_visible": true})"));
    // A record without "_value" answers with this marker, which cannot be mistaken for a real
    // angle.
    EXPECT_DOUBLE_EQ(angle.getAnnoTextDoubleValue(*a.property), -99999999.0);
    Dom record = a.property->getValue();
    // NaN in "_value" asks for the angle to be worked out from the points: the arms to (1,0,0) and
    // (0,1,0) from the vertex at the origin give 90. A real number such as 45 below is used as it
    // stands.
    record["_value"] = kNaN;
    a.property->setValue(record);
    EXPECT_NEAR(angle.getAnnoTextDoubleValue(*a.property), 90.0, 1e-9);
    expectPoints(angle.getAnnoPoints(*a.property), {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}});
    record["_value"] = 45.0;
    a.property->setValue(record);
    EXPECT_DOUBLE_EQ(angle.getAnnoTextDoubleValue(*a.property), 45.0);
    // The bound value is an object, so the general text and type answers do not apply to it,
    // although the numeric value is available.
    EXPECT_FALSE(angle.isAnnoTextDouble(*a.property));
    EXPECT_EQ(angle.getAnnoTextValue(*a.property), "");
    record["_visible"] = false;
    a.property->setValue(record);
    // A hidden angle keeps its three points but makes them NaN, so code that expects three still
    // gets them.
    expectPoints(angle.getAnnoPoints(*a.property), {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}});

    Anno::DoubleValueAnnoDomBindingHandler dimension;
    Fixture d("_xDimensionAtStartDom", json(R"({"_annoPts": [[1,1,1],[2,2,2]]})"));
    d.with("_bReversePtsForAnno", Dom(true));
    EXPECT_EQ(dimension.getAnnoTextDoubleValue(*d.property), 0.0);
    // The points come from the bound value, and this handler ignores the reversal sibling.
    expectPoints(dimension.getAnnoPoints(*d.property), {{1, 1, 1}, {2, 2, 2}});
    d.property->setValue(json(R"({"_value": 12.25})"));
    EXPECT_EQ(dimension.getAnnoTextDoubleValue(*d.property), 12.25);

    Anno::CloseLineAnnoBindingHandler close;
    Fixture c("_closeLine");
    c.with("_closeLine", Dom());
    // A closing line needs exactly two points. One point, three points or an object give none at
    // all, not a shortened line.
    for (const char* line : {"[[0,0,0],[1,1,1]]", "[[0,0,0]]", "[[0,0,0],[1,1,1],[2,2,2]]", "{}"}) {
        c.property->setValue(json(line));
        EXPECT_EQ(close.getAnnoPoints(*c.property).size(), std::string(line) == "[[0,0,0],[1,1,1]]" ? 2u : 0u) << line;
    }
    EXPECT_EQ(close.getHandlerType(), 8);

    Anno::AValueAnnoBindingHandler aValue;
    Fixture v("_aValue");
    // With no point sibling the result is still one point, the origin.
    expectPoints(aValue.getAnnoPoints(*v.property), {{0, 0, 0}});
    Anno::PIDistanceAnnoBindingHandler distance;
    Fixture p("_piDistance");
    p.with("_piDataPoints", json("[[1,0,0],[2,0,0],[3,0,0]]"));
    EXPECT_EQ(distance.getAnnoPoints(*p.property).size(), 3u);

    Anno::AreaAnnoBindingHandler area;
    Fixture ar("_area");
    ar.with("_dataPoints", json("[[0,0,0],[1,0,0],[1,1,0]]")).with("_bReversePtsForAnno", Dom(true));
    // Here the reversal sibling is honoured: the three points come back last to first.
    expectPoints(area.getAnnoPoints(*ar.property), {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}});

    struct Kind {
        FeaturePropertyBindingHandlerBase* handler;
        int type, level;
    };
    Anno::MultiAnnosBindingHandler multi;
    Anno::TotalLengthAnnoBindingHandler total;
    Anno::ValueAnnoBindingHandler value;
    Anno::SpiralLengthAnnoBindingHandler spiral;
    // Handler type and property level are fixed per class, so no property is needed to check them.
    for (const Kind& k : {Kind{&multi, 2, 1}, Kind{&total, 1, 1}, Kind{&value, 1, 1}, Kind{&spiral, 1, 2},
                          Kind{&area, 1, 1}, Kind{&angle, 1, 1}, Kind{&radius, 1, 2}, Kind{&close, 8, 1}}) {
        EXPECT_EQ(k.handler->getHandlerType(), k.type);
        EXPECT_EQ(k.handler->getPropertyLevel(), k.level);
    }
}

// In these handlers x is carried along from the stored points, and several of them replace y to
// draw level or upright lines.
TEST(ProfileAnnotations, PointsInTheProfileView) {
    Anno::PVHorizontalLengthAnnoBindingHandler horizontal;
    Fixture h("_pvLength", Dom(100.0));
    h.with("_pvMarkupDataPoints", json("[[100,20,0],[150,35,0],[200,25,0]]"));
    // The line stays level: it takes x from the first and last points, 100 and 200, but y = 20
    // from the first for both ends. The grade annotation below keeps the last point's own y of 25.
    // Both skip the middle point.
    expectPoints(horizontal.getAnnoPoints(*h.property), {{100, 20, 0}, {200, 20, 0}});
    Anno::PVDoubleValueAnnoBindingHandler grade;
    expectPoints(grade.getAnnoPoints(*h.property), {{100, 20, 0}, {200, 25, 0}});
    h.list.setPropertyValue("_pvMarkupDataPoints", Dom::Array());
    EXPECT_TRUE(horizontal.getAnnoPoints(*h.property).empty());
    EXPECT_TRUE(grade.getAnnoPoints(*h.property).empty());

    Anno::PVHACriticalPointAnnoBindingHandler critical;
    Fixture c("_pvCriticalPointText", Dom(7.5));
    c.with("_pvDataPoints", json("[[120,55,3]]"));
    // One critical point becomes an upright line at x = 120 with fixed ends. The point's own y of
    // 55 and z of 3 are not used.
    expectPoints(critical.getAnnoPoints(*c.property), {{120, -5000, 0}, {120, 10000, 0}});
    EXPECT_EQ(critical.getAnnoTextDoubleValue(*c.property), 7.5);
    // Two points leave it unclear where the line belongs, so none is returned.
    c.list.setPropertyValue("_pvDataPoints", json("[[120,55,3],[130,55,3]]"));
    EXPECT_TRUE(critical.getAnnoPoints(*c.property).empty());

    Anno::PVVCurveStartPointStnElevAnnoBindingHandler start;
    Anno::PVVCurveEndPointStnElevAnnoBindingHandler end;
    Fixture s("_pvVCurveStartPointStation", Dom(1000.0));
    s.with("_pvVCurveStartPoint", json("[1000,50,0]"));
    // The second point is 100 above the first: y goes from 50 to 150.
    expectPoints(start.getAnnoPoints(*s.property), {{1000, 50, 0}, {1000, 150, 0}});
    // The end handler reads a different sibling, which is absent. It starts from the origin and
    // still adds the 100.
    expectPoints(end.getAnnoPoints(*s.property), {{0, 0, 0}, {0, 100, 0}});
    EXPECT_EQ(start.getHandlerType(), 21);

    // The list dies when the lambda returns and only the property survives, held by the returned
    // pointer. Handlers must cope with a property that no longer belongs to a list.
    const auto orphan = [] {
        PropertyList temporary;
        return temporary.addProperty("_pvLength");
    }();
    // Without a list these handlers return no points. That differs from a list that merely lacks
    // the sibling, where the end handler above still answered with two.
    for (FeaturePropertyBindingHandlerBase* handler :
         std::initializer_list<FeaturePropertyBindingHandlerBase*>{&horizontal, &grade, &critical, &start, &end})
        EXPECT_TRUE(handler->getAnnoPoints(*orphan).empty());
}

TEST(Gizmos, ConfigurationStatusAndColours) {
    const kiv::Color none{0, 0, 0, 0};
    // The handlers are built with the same numbers and flags, so differences in the answers come
    // from the class and not from the configuration.
    MarkupGizmoBindingHandler markup(0.5, true, none, 1.4, false, L"");
    PVMarkupGizmoBindingHandler pvMarkup(0.5, true, none, 1.4, false, L"");
    VAMarkupGizmoBindingHandler vaMarkup(0.5, true, none, 1.4, false, L"");
    HelperGizmoBindingHandler helper(0.5, true, none, 1.4, false, L"t");
    HighlightHelperGizmoBindingHandler highlight(0.5, true, none, 1.4, false, L"");
    ChordLineHelperGizmoBindingHandler chord(0.5, true, none, 1.4, false, L"");
    PVIHelperGizmoBindingHandler pvi(0.5, true, none, 1.4, false, L"");
    struct Kind {
        HelperGizmoBindingHandlerBase* handler;
        int type;
        double first;
        const char* name;
    };
    // Two of the kinds answer 0.0 as their first number although 0.5 was passed in; the second
    // number and both flags come back unchanged.
    for (const Kind& k : {Kind{&markup, 11, 0.5, "MarkupGimzo"}, Kind{&pvMarkup, 20, 0.5, "PVMarkupGimzo"},
                          Kind{&vaMarkup, 11, 0.0, "VAMarkupGimzo"}, Kind{&helper, 3, 0.5, ""},
                          Kind{&highlight, 3, 0.5, ""}, Kind{&chord, 3, 0.5, ""}, Kind{&pvi, 3, 0.0, ""}}) {
        EXPECT_EQ(k.handler->getHandlerType(), k.type) << k.name;
        EXPECT_EQ(k.handler->getFirstNumber(), k.first) << k.name;
        EXPECT_EQ(k.handler->getSecondNumber(), 1.4);
        EXPECT_TRUE(k.handler->getFirstFlag());
        EXPECT_FALSE(k.handler->getSecondFlag());
        EXPECT_EQ(k.handler->getGizmoColor(), none);
        EXPECT_EQ(k.handler->getGizmoTypeName(), k.name);
        EXPECT_EQ(k.handler->getPropertyLevel(), 2);
    }
    EXPECT_EQ(helper.getGizmoText(), L"t");

    struct Status {
        int stored, type, answer;
    };
    Fixture f("_markupDataPoints");
    f.with("_typeOfStatus", Dom(0)).with("_type", Dom(0));
    // The state depends on the stored status and the type together. Stored 3 stays 3 for type 3
    // but becomes 4 for type 1; stored 2 becomes 3 for type 3 but stays 2 for type 2. An unknown
    // status such as 9 gives 0.
    for (const Status& s : {Status{3, 3, 3}, Status{3, 1, 4}, Status{1, 3, 1}, Status{2, 3, 3}, Status{2, 2, 2},
                            Status{0, 3, 0}, Status{9, 1, 0}}) {
        f.list.setPropertyValue("_typeOfStatus", Dom(s.stored));
        f.list.setPropertyValue("_type", Dom(s.type));
        EXPECT_EQ(markup.getElementStatusState(*f.property), s.answer) << s.stored << "/" << s.type;
        EXPECT_EQ(pvMarkup.getElementStatusState(*f.property), s.answer) << s.stored << "/" << s.type;
    }
    const auto orphan = [] {
        PropertyList temporary;
        return temporary.addProperty("_markupDataPoints");
    }();
    // A property without a list answers 1, which differs from the 0 given for a stored 0 or an
    // unknown status.
    EXPECT_EQ(markup.getElementStatusState(*orphan), 1);

    const kiv::Color four{4, 4, 4, 4}, five{5, 5, 5, 5};
    // Entries 0 and 2 hold a colour that must not come back, so a direct lookup by type would be
    // noticed.
    const std::map<eGeometryType, kiv::Color> table{{eGeometryType(0), none}, {eGeometryType(2), none},
                                                    {eGeometryType(4), four}, {eGeometryType(5), five}};
    f.list.setPropertyValue("_type", Dom(2));
    // This gizmo shifts the lookup: type 2 takes entry 5, and type 0 below takes entry 4. With an
    // empty table it uses the same built-in colour as the annotations.
    EXPECT_EQ(vaMarkup.getDrawColor(*f.property, table), five);
    f.list.setPropertyValue("_type", Dom(0));
    EXPECT_EQ(vaMarkup.getDrawColor(*f.property, table), four);
    EXPECT_EQ(vaMarkup.getDrawColor(*f.property, {}), (kiv::Color{28, 50, 74, 255}));

    Fixture c("_chordLine");
    c.with("_dataPoints", json("[[1,0,0],[2,0,0],[3,0,0],[4,0,0],[5,0,0]]"));
    // The chord joins the first and last of the data points and skips those between.
    expectPoints(chord.getGeometryPoints(*c.property), {{1, 0, 0}, {5, 0, 0}});
    c.list.setPropertyValue("_dataPoints", json("[[1,0,0]]"));
    // A single point serves as both ends, so callers still get two points; a value that is no list
    // gives none.
    expectPoints(chord.getGeometryPoints(*c.property), {{1, 0, 0}, {1, 0, 0}});
    c.list.setPropertyValue("_dataPoints", Dom("no points"));
    EXPECT_TRUE(chord.getGeometryPoints(*c.property).empty());
}

// Theming polygons are returned open, clues carry their points and text in one value, and the
// status line passes its text through.
TEST(ThemingAndClues, ClosingPointsPolygonsAndClues) {
    Theming::AssetLevelThemingBindingHandler asset;
    Fixture a("_assetLevelThemeArea");
    a.with("_dataPoints", Dom());
    struct Case {
        const char* stored;
        std::size_t count;
    };
    // A last point equal to the first is dropped: four points become three and three become two.
    // Two equal points stay two, since the result is not cut below that.
    for (const Case& c : {Case{"[[0,0,0],[10,0,0],[10,10,0],[0,0,0]]", 3}, Case{"[[0,0,0],[10,0,0],[0,0,0]]", 2},
                          Case{"[[0,0,0],[0,0,0]]", 2}}) {
        a.list.setPropertyValue("_dataPoints", json(c.stored));
        EXPECT_EQ(asset.getAnnoPoints(*a.property).size(), c.count) << c.stored;
    }
    Theming::ElemLevelThemingBindingHandler element;
    Fixture e("_elemLevelThemeArea");
    // The last point counts as closing although its z is 1 and the first has none, so only x and y
    // decide. The points also keep their order despite the reversal sibling.
    e.with("_dataPoints", points({{0, 0, kNaN}, {5, 0, kNaN}, {5, 5, kNaN}, {0, 0, 1}}));
    e.with("_bReversePtsForAnno", Dom(true));
    expectPoints(element.getAnnoPoints(*e.property), {{0, 0, kNaN}, {5, 0, kNaN}, {5, 5, kNaN}});
    Fixture bare("_elemLevelThemeArea");
    EXPECT_TRUE(element.getAnnoPoints(*bare.property).empty());

    Theming::CustomPolygonThemingBindingHandler custom;
    Fixture p("_xAssetPath", Dom::Array());
    p.with("_dataPoints", json("[[0,0,0],[1,0,0]]"));
    // An empty path in the bound value means no polygon, even though the data points are there.
    EXPECT_TRUE(custom.getAnnoPoints(*p.property).empty());
    p.property->setValue(json("[[2,0,0],[0,0,0]]"));
    // The polygon runs along the data points and then along the bound path, 2 + 2 = 4 points. The
    // repeated start at the end is kept, unlike in the other two theming handlers.
    expectPoints(custom.getAnnoPoints(*p.property), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}});

    DesignGeometryClueBindingHandler clue;
    Fixture c("_typeOfClueAtStartDom", json(R"({"_value": "Tangent", "_annoPts": [[1,0,0],[2,0,0]]})"));
    c.with("_bReversePtsForAnno", Dom(true));
    // Clue points come from the bound value and do follow the reversal sibling, unlike the
    // dimension annotation that stores its points the same way.
    expectPoints(clue.getAnnoPoints(*c.property), {{2, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(clue.getClueText(*c.property), "Tangent");
    c.property->setValue(json(R"({"_annoPts": []})"));
    // A record without "_value" gives an empty clue text.
    EXPECT_EQ(clue.getClueText(*c.property), "");
    EXPECT_EQ(clue.getHandlerType(), 4);

    StatusLineBindingHandler status;
    Fixture s("_statusLine", Dom("10.0"));
    EXPECT_EQ(status.getAnnoTextValue(*s.property), "10.0");
    EXPECT_EQ(status.getHandlerType(), 16);
    EXPECT_EQ(status.getPropertyLevel(), 1);
}

} // namespace
