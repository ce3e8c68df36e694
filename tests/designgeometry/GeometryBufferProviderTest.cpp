// The geometry-buffer provider: the measure and centroid of a polyline or polygon, one grip per
// vertex with its angle, the lengths of selected segments, buffers whose tables a host got
// wrong, and the provider driven by a feature-property manager.
#include "FeaturePropertyProviders/GeometryBufferFeaturePropertyProvider.h"

#include "FeaturePropertyProviders/AngleAnnoData.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyMgr.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Properties.h"

#include "DrawToolTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kiv::DesignGeometry;
using kiv::Dom;
using kiv::GeometryBuffer;
using kiv::Platform::Properties::PropertyList;
using Vec3 = kiv::Vec<3, double>;

namespace {

// Serves both as a coordinate that is no number and, in the area table, as the mark for an
// expected result that is no number.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Points = std::vector<Vec3>;
using Contours = std::vector<Points>;

// A buffer of the type with one geometry of the contours (the first the outer one); `closed`
// closes each contour on its first point.
std::shared_ptr<GeometryBuffer> bufferOf(GeometryBuffer::GeometryType type, const Contours& contours,
                                         bool closed = true, bool threeD = false) {
    // The second argument is the 2-D flag. With it set, as by default here, the heights given are
    // not kept, and the tests expect NaN for z.
    auto buffer = std::make_shared<GeometryBuffer>(3, !threeD, type);
    for (const Points& contour : contours) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            // The first point opens a new contour and the others extend it, so several contours
            // end up in one geometry.
            if (i == 0) buffer->MoveTo(contour[i].x(), contour[i].y(), contour[i].z());
            else buffer->LineTo(contour[i].x(), contour[i].y(), contour[i].z());
        }
        if (closed) buffer->CloseFigure();
    }
    return buffer;
}

// Four corners, counter-clockwise for x0 < x1 and y0 < y1, without repeating the first. Closing
// the contour adds the fifth point, so the square has points 0 to 4 and the fifth equals the
// first.
Points rectangle(double x0, double y0, double x1, double y1) { return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}; }

std::shared_ptr<GeometryBuffer> square() { return bufferOf(GeometryBuffer::Polygon, {rectangle(0, 0, 10, 10)}); }

// Outer 10 x 10, hole 2 x 2 wound the other way.
std::shared_ptr<GeometryBuffer> holed() {
    // The hole's points follow the outer ring's five, so they have the indices 5 to 9. Names such
    // as "Vertex_Grip1_9" use these running indices, not a count within the contour.
    return bufferOf(GeometryBuffer::Polygon, {rectangle(0, 0, 10, 10), {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}}});
}

// Open, with sides of 3 and 4 and a right angle at (3, 0): two segments, a length of 7 and a
// single inner vertex.
std::shared_ptr<GeometryBuffer> polyline() {
    return bufferOf(GeometryBuffer::LineString, {{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}}, false);
}

// Opens the protected calculations for direct checks and passes no journal, so a test that wants
// one has to set it.
class Probe : public GeometryBufferFeaturePropertyProvider {
public:
    explicit Probe(std::shared_ptr<GeometryBuffer> buffer,
                   GeometryBuffer::CornerCurveType corner = GeometryBuffer::CornerNone, double parameter = 0)
        : GeometryBufferFeaturePropertyProvider(buffer, corner, parameter, nullptr) {}
    using GeometryBufferFeaturePropertyProvider::calcLength;
    using GeometryBufferFeaturePropertyProvider::calcPolygonArea;
    using GeometryBufferFeaturePropertyProvider::getElementStatus;
    using GeometryBufferFeaturePropertyProvider::getStartStation;
};

// Sets up the containers and runs one asset pass, as a host would. The contextual pass is left to
// the test, because it depends on a selection.
struct Published {
    explicit Published(IFeaturePropertyProvider& provider, bool withGrips = true) {
        provider.initializePropertyListContainer(containers, withGrips);
        provider.updateAssetLayer(Dom(), containers);
    }
    // The lookup enters an unknown name with a null vector, so a test that asks whether a name
    // exists must use count first.
    PropertyListVectorPtr operator[](const char* name) { return containers[name].second; }
    PropertyListContainers containers;
};

// The id of a segment: a running number over all contours, with SubId 0. In the holed square the
// outer ring has segments 0 to 3 and the hole 4 to 7.
Dom segment(int k) {
    Dom id = Dom::Object();
    id["BaseId"] = k;
    id["SubId"] = 0;
    return id;
}

// The id of a vertex: the same running number as the segment that ends in it, with SubId 1 to tell
// the two apart. Vertex 0 of the square is its second point, and vertex 3 is the closing one.
Dom vertex(int k) {
    Dom id = Dom::Object();
    id["BaseId"] = k;
    id["SubId"] = 1;
    return id;
}

std::vector<std::string> elemTypes(const PropertyListVectorPtr& lists) {
    std::vector<std::string> types;
    for (const auto& list : *lists) types.push_back(list->getPropertyValue("ElemType").asString());
    return types;
}

AngleAnnoData angleOf(const PropertyList& list) {
    AngleAnnoData angle;
    angle.read(list.getPropertyValue("_angle"));
    return angle;
}

// Compares x and y only and expects z to be NaN, the value for a point without a height.
void expectPlan(const Vec3& actual, double x, double y) {
    EXPECT_NEAR(actual.x(), x, 1e-9);
    EXPECT_NEAR(actual.y(), y, 1e-9);
    EXPECT_TRUE(std::isnan(actual.z()));
}

// Counts the writes to every property of the lists.
struct WriteCounter {
    // Watches the properties that exist now. Properties added later are not seen, so the counter
    // has to be made after the containers have been filled.
    explicit WriteCounter(const std::vector<PropertyListVectorPtr>& containers) {
        for (const auto& lists : containers) {
            for (const auto& list : *lists) {
                for (const auto& [name, property] : list->getProperties()) {
                    property->bindChanged(this, [this](const auto*, const Dom&) { ++writes; });
                    watched.push_back(property);
                }
            }
        }
    }
    // The observers hold a pointer to this counter, so they must be removed before it goes away.
    ~WriteCounter() {
        for (const auto& property : watched) property->unbind(this);
    }
    int writes = 0;
    // Shared pointers keep the watched properties alive until they are unbound, even if a pass
    // drops their list.
    std::vector<std::shared_ptr<kiv::Platform::Properties::Property>> watched;
};

} // namespace

TEST(GeometryBufferProvider, ClosedSquareHasFourGripsWithAngles) {
    Probe provider(square());
    Published published(provider);
    const PropertyListVectorPtr assets = published["AssetLevel"];
    ASSERT_EQ(assets->size(), 1u);
    const PropertyList& asset = *assets->front();
    EXPECT_EQ(asset.getPropertyValue("ElemType").asString(), "Centroid");
    EXPECT_NEAR(asset.getPropertyValue("_area").asDouble(), 100, 1e-12);
    const auto centroid = pointListFromDom(asset.getPropertyValue("_dataPoints"));
    ASSERT_EQ(centroid.size(), 1u);
    expectPlan(centroid[0], 5, 5);

    const PropertyListVectorPtr grips = published["GripLevel"];
    EXPECT_EQ(elemTypes(grips),
              (std::vector<std::string>{"Vertex_Grip0_1", "Vertex_Grip0_2", "Vertex_Grip0_3", "Vertex_Grip0_4"}));
    // The grip in place k has vertex id k, since the ids run on in the order of the points.
    for (std::size_t k = 0; k < grips->size(); ++k) {
        const PropertyList& grip = *(*grips)[k];
        EXPECT_EQ(grip.getPropertyValue("_elemId"), vertex(static_cast<int>(k)));
        const AngleAnnoData angle = angleOf(grip);
        // An angle has three points: the one before the vertex, the vertex itself and the one
        // after it. It stays invisible until the vertex is selected.
        ASSERT_EQ(angle.anglePts.size(), 3u);
        EXPECT_FALSE(angle.visible);
        EXPECT_NEAR(angle.angleDegrees(), 90, 1e-9);
        EXPECT_EQ(pointListFromDom(grip.getPropertyValue("_dataPoints")).size(), 3u);
    }
    // The closing point's angle runs on to the second point.
    const AngleAnnoData closing = angleOf(*(*grips)[3]);
    // The closing point repeats the first, so its next point is the second one: from (0, 10) over
    // (0, 0) to (10, 0), again 90 degrees.
    expectPlan(closing.anglePts[0], 0, 10);
    expectPlan(closing.anglePts[1], 0, 0);
    expectPlan(closing.anglePts[2], 10, 0);
    // The lookup of the markup container adds it, without a vector.
    ASSERT_TRUE(published.containers.count("MarkupLevel"));
    // The count above was taken first, so the entry came from the provider's pass and not from
    // operator[] here.
    EXPECT_EQ(published.containers["MarkupLevel"].first, eAssetLayer);
    EXPECT_FALSE(published.containers["MarkupLevel"].second);
    EXPECT_EQ(published.containers["ContextualElementLevel"].first, eContextualLayer);
}

TEST(GeometryBufferProvider, OpenPolylineHasItsLengthAndAnAngleInsideOnly) {
    Probe provider(polyline());
    Published published(provider);
    const PropertyList& asset = *published["AssetLevel"]->front();
    // The two sides give 3 + 4 = 7. A polyline gets a total length where a polygon gets an area,
    // so "_area" must be absent.
    EXPECT_NEAR(asset.getPropertyValue("_totalLength").asDouble(), 7, 1e-12);
    EXPECT_FALSE(asset.getProperty("_area"));
    // The length centroid: (1.5, 0) weighs 3, (3, 2) weighs 4.
    expectPlan(pointListFromDom(asset.getPropertyValue("_dataPoints"))[0], (1.5 * 3 + 3 * 4) / 7, 8.0 / 7);

    const PropertyListVectorPtr grips = published["GripLevel"];
    // The start point has no grip: the three points give one for the corner and one for the end.
    ASSERT_EQ(grips->size(), 2u);
    EXPECT_TRUE((*grips)[0]->getProperty("_angle"));
    // The angle runs from (0, 0) over (3, 0) to (3, 4), hence 90 degrees. The end point has no
    // next point and so gets neither an angle nor data points.
    EXPECT_NEAR(angleOf(*(*grips)[0]).angleDegrees(), 90, 1e-9);
    EXPECT_EQ((*grips)[1]->getProperties().size(), 2u);  // "_elemId" and "ElemType"
    EXPECT_EQ((*grips)[1]->getPropertyValue("_elemId"), vertex(1));

    // In 3-D the points keep their heights.
    Probe raised(bufferOf(GeometryBuffer::LineString, {{{0, 0, 1}, {3, 0, 2}, {3, 4, 3}}}, false, true));
    Published high(raised);
    // The middle point of the angle is the corner (3, 0), which was given the height 2.
    EXPECT_EQ(angleOf(*high["GripLevel"]->front()).anglePts[1].z(), 2);
}

TEST(GeometryBufferProvider, PolygonAreas) {
    auto rounded = square();
    // The second contour runs from (4, 4) to (6, 6) and back, so it encloses nothing. The expected
    // answer for the whole polygon is then no area, not 100.
    auto cut = bufferOf(GeometryBuffer::Polygon, {rectangle(0, 0, 10, 10), {{4, 4, 0}, {6, 6, 0}, {4, 4, 0}}});
    // The coordinates themselves are finite, but products of them exceed the range of double, so
    // the area does not come out as a number.
    auto huge = bufferOf(GeometryBuffer::Polygon, {rectangle(-1e308, -1e308, 1e308, 1e308)});
    // Three points that are never closed are too few for a ring, so no area is reported although
    // they form a triangle.
    auto threePoints = std::make_shared<GeometryBuffer>(3, true, GeometryBuffer::Polygon);
    threePoints->MoveTo(0, 0, 0);
    threePoints->LineTo(10, 0, 0);
    threePoints->LineTo(0, 10, 0);
    auto multi = bufferOf(GeometryBuffer::MultiPolygon, {rectangle(0, 0, 10, 10)});
    // Starts a second polygon, a triangle with both legs 1 and the area 0.5, which brings the
    // total to 100.5.
    multi->NewGeometry();
    multi->MoveTo(20, 0, 0);
    multi->LineTo(21, 0, 0);
    multi->LineTo(21, 1, 0);
    multi->CloseFigure();
    // The flag is what the calculation returns and `area` what it writes; the two are checked
    // separately, because a value is written even when the call returns false.
    struct Case {
        const char* name;
        std::shared_ptr<GeometryBuffer> buffer;
        GeometryBuffer::CornerCurveType corner;
        double parameter;
        bool hasArea;
        double area;
        double tolerance;
    };
    // For the rounded square each corner loses a unit square less a quarter circle, so 100 - (4 -
    // pi) is about 99.14. That row has a wider tolerance than the others, whose results need no
    // curve.
    const Case cases[] = {
        {"square", square(), GeometryBuffer::CornerNone, 0, true, 100, 1e-12},
        {"square with a hole", holed(), GeometryBuffer::CornerNone, 0, true, 96, 1e-12},
        {"two polygons", multi, GeometryBuffer::CornerNone, 0, true, 100.5, 1e-12},
        {"rounded corners", rounded, GeometryBuffer::CornerRound, 1, true, 100 - (4 - M_PI), 1e-2},
        {"three points", threePoints, GeometryBuffer::CornerNone, 0, false, 0, 0},
        {"the copy loses a degenerate hole", cut, GeometryBuffer::CornerNone, 0, false, 0, 0},
        {"an area that is no number", huge, GeometryBuffer::CornerNone, 0, false, kNaN, 0},
        {"a polyline", polyline(), GeometryBuffer::CornerNone, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe provider(c.buffer, c.corner, c.parameter);
        // Starts at -1, a value no row expects, so a call that left its output unwritten would be
        // noticed.
        double area = -1;
        EXPECT_EQ(provider.calcPolygonArea(area), c.hasArea);
        // NaN compares unequal to everything, itself included, so that row needs a test of its
        // own.
        if (std::isnan(c.area)) {
            EXPECT_TRUE(std::isnan(area));
        } else {
            EXPECT_NEAR(area, c.area, c.tolerance);
        }
        Published published(provider);
        const PropertyList& asset = *published["AssetLevel"]->front();
        EXPECT_EQ(asset.getProperty("_area") != nullptr, c.hasArea);
        // A polygon without a valid area still has its asset list, but with no properties in it;
        // it does not fall back to a length. The polyline row is excluded because it has its
        // length.
        if (!c.hasArea && c.buffer->geom_type() == GeometryBuffer::Polygon) {
            EXPECT_TRUE(asset.getProperties().empty());
        }
    }
    // The length of a polyline through rounded corners: 20 less twice 2, plus a quarter circle.
    Probe corner(bufferOf(GeometryBuffer::LineString, {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}}, false),
                 GeometryBuffer::CornerRound, 2);
    // Rounding with radius 2 cuts 2 from both sides and adds a quarter circle of length pi: 20 - 4
    // + pi, about 19.14.
    EXPECT_NEAR(corner.calcLength(), 16 + M_PI, 1e-2);
    // Without a buffer the length is 0.
    EXPECT_EQ(Probe(nullptr).calcLength(), 0);
}

TEST(GeometryBufferProvider, CentroidFallbackNudgesPerProvider) {
    // One contour at one place: no length, no centroid; the box centre with the nudge instead.
    auto still = []() { return bufferOf(GeometryBuffer::LineString, {{{5, 5, 0}, {5, 5, 0}}}, false); };
    Probe provider(still());
    // Uses the containers directly rather than Published, because the asset pass has to run
    // several times on the same ones.
    PropertyListContainers containers;
    provider.initializePropertyListContainer(containers, true);
    std::vector<double> xs;
    // The nudge changes sign from pass to pass: 5 + 0.01, then 5 - 0.01, then 5 + 0.01 again. The
    // length of 0 is published all the same.
    for (int pass = 0; pass < 3; ++pass) {
        provider.updateAssetLayer(Dom(), containers);
        const PropertyList& asset = *containers["AssetLevel"].second->front();
        EXPECT_EQ(asset.getPropertyValue("_totalLength").asDouble(), 0);
        xs.push_back(pointListFromDom(asset.getPropertyValue("_dataPoints"))[0].x());
    }
    EXPECT_NEAR(xs[0], 5.01, 1e-12);
    EXPECT_NEAR(xs[1], 4.99, 1e-12);
    EXPECT_NEAR(xs[2], 5.01, 1e-12);
    // Another provider starts on its own.
    Probe other(still());
    // A new provider starts again with the positive nudge, so the sign is kept per object and not
    // shared between providers.
    Published published(other);
    EXPECT_NEAR(pointListFromDom(published["AssetLevel"]->front()->getPropertyValue("_dataPoints"))[0].x(), 5.01, 1e-12);
}

TEST(GeometryBufferProvider, SelectedSegmentsAndVertices) {
    Probe provider(square());
    Published published(provider);
    PropertyListVectorPtr contextual = published["ContextualElementLevel"];
    const PropertyListVectorPtr grips = published["GripLevel"];

    provider.updateContextualElementLayer({segment(0)}, contextual);
    ASSERT_EQ(contextual->size(), 1u);
    const auto first = contextual->front();
    // The name holds the contour and the index of the segment's end point: segment 0 runs from
    // point 0 to point 1 of contour 0.
    EXPECT_EQ(first->getPropertyValue("ElemType").asString(), "Length0_1");
    EXPECT_NEAR(first->getPropertyValue("_length").asDouble(), 10, 1e-12);
    EXPECT_EQ(first->getPropertyValue("_elemId"), segment(0));
    const auto ends = pointListFromDom(first->getPropertyValue("_dataPoints"));
    ASSERT_EQ(ends.size(), 2u);
    expectPlan(ends[0], 0, 0);
    expectPlan(ends[1], 10, 0);

    // The same selection again updates the list in place; another selection replaces it.
    provider.updateContextualElementLayer({segment(0)}, contextual);
    ASSERT_EQ(contextual->size(), 1u);
    // Compares pointers: the list has to be the same object, so whatever is bound to its
    // properties stays bound.
    EXPECT_EQ(contextual->front(), first);
    // A selected vertex makes no length list but turns on the angle of its grip, so three ids give
    // two lists and one visible angle.
    provider.updateContextualElementLayer({segment(2), vertex(2), segment(3)}, contextual);
    EXPECT_EQ(elemTypes(contextual), (std::vector<std::string>{"Length0_3", "Length0_4"}));
    for (std::size_t k = 0; k < grips->size(); ++k) EXPECT_EQ(angleOf(*(*grips)[k]).visible, k == 2) << k;

    // The asset pass keeps what the contextual pass showed.
    provider.updateAssetLayer(Dom(), published.containers);
    EXPECT_TRUE(angleOf(*(*grips)[2]).visible);
    // Ids of another form select nothing; lists of other items in the vector stay.
    auto foreign = std::make_shared<PropertyList>();
    foreign->addProperty("_elemId", Dom("not a segment"));
    contextual->insert(contextual->begin(), foreign);
    Dom doubled = Dom::Object();
    // The number 0.0 equals 0 in value but is not an integer, so this is not taken for segment 0.
    doubled["BaseId"] = 0.0;
    doubled["SubId"] = 0;
    Dom wider = segment(1);
    // An id must have exactly its two members; the extra one makes this select nothing, although
    // BaseId and SubId are right.
    wider["Extra"] = true;
    provider.updateContextualElementLayer({doubled, wider, Dom("0"), Dom()}, contextual);
    // The lists for segments 2 and 3 are gone, since neither is selected any more. The foreign
    // list stays because its id does not have the form of a segment's.
    ASSERT_EQ(contextual->size(), 1u);
    EXPECT_EQ(contextual->front(), foreign);
    for (const auto& grip : *grips) EXPECT_FALSE(angleOf(*grip).visible);

    // An angle someone else wrote in another form is read as an annotation and written back.
    Dom written = Dom::Object();
    Dom& legs = written["_anglePts"];
    for (int i = 0; i < 3; ++i) {
        Dom point = Dom::Array();
        // The coordinates are integers on purpose, so the check below can tell whether the value
        // was rewritten with doubles.
        for (int axis = 0; axis < 3; ++axis) point.append(i + axis);
        legs.append(point);
    }
    written["_value"] = Dom();
    written["_visible"] = false;
    (*grips)[1]->setPropertyValue("_angle", written);
    // Even an empty selection goes over the grips to set their visibility, and that is what
    // rewrites the angle.
    provider.updateContextualElementLayer({}, contextual);
    const Dom& rewritten = (*grips)[1]->getPropertyValue("_angle");
    EXPECT_TRUE(rewritten["_anglePts"][0][0].isDouble());
    // The null value went through the annotation's numeric field and comes back as that number.
    EXPECT_EQ(rewritten["_value"].asDouble(), -99999999.0);
}

TEST(GeometryBufferProvider, WithoutGripListsNothingButTheAsset) {
    Probe provider(square());
    Published published(provider, false);
    EXPECT_TRUE(published.containers.count("GripLevel"));
    // The key is present but its vector is null, which is how a container looks when grip lists
    // were not wanted.
    EXPECT_FALSE(published["GripLevel"]);
    EXPECT_EQ(published["AssetLevel"]->size(), 1u);
    PropertyListVectorPtr contextual = published["ContextualElementLevel"];
    provider.updateContextualElementLayer({segment(0)}, contextual);
    // A selected segment gives no length here: the contextual pass makes lengths only where grip
    // lists are kept as well.
    EXPECT_TRUE(contextual->empty());
    // Nothing either before any asset pass, or without a buffer.
    Probe early(square());
    PropertyListContainers containers;
    early.initializePropertyListContainer(containers, true);
    // The containers exist, but no asset pass has run yet, so there are no segments to match the
    // id against.
    early.updateContextualElementLayer({segment(0)}, containers["ContextualElementLevel"].second);
    EXPECT_TRUE(containers["ContextualElementLevel"].second->empty());
    Probe none(nullptr);
    Published empty(none);
    // Without a buffer the vectors are still created and stay empty, so there is not even an asset
    // list without properties.
    EXPECT_TRUE(empty["AssetLevel"]->empty());
    EXPECT_TRUE(empty["GripLevel"]->empty());
}

TEST(GeometryBufferProvider, UnchangedPassWritesNothingAndJournals) {
    Probe provider(holed());
    auto journal = std::make_shared<Journal>();
    std::shared_ptr<Journal> given = journal;
    // Set before the first pass, so the additions made by that pass are journalled too.
    provider.setJournal(given);
    EXPECT_EQ(provider.getJournal(), journal);
    Published published(provider);
    PropertyListVectorPtr contextual = published["ContextualElementLevel"];
    provider.updateContextualElementLayer({segment(1), vertex(1)}, contextual);
    const std::string entries = journal->getRoot().ToJson();
    EXPECT_NE(entries.find("Add Property - Centroid"), std::string::npos);
    EXPECT_NE(entries.find("Add Property - Vertex_Grip1_9"), std::string::npos);
    EXPECT_NE(entries.find("Add Property - Length0_2"), std::string::npos);
    // Selecting vertex 1 made the angle of its grip visible, and vertex 1 is the outer ring's
    // point 2, hence this name.
    EXPECT_NE(entries.find("Update Property - Vertex_Grip0_2"), std::string::npos);
    EXPECT_NE(entries.find("GeometryBufferFeaturePropertyProvider"), std::string::npos);

    // Made after the first asset and contextual passes, so it counts just the writes of the
    // repeated ones.
    WriteCounter counter({published["AssetLevel"], published["GripLevel"], contextual});
    provider.updateAssetLayer(Dom(), published.containers);
    provider.updateContextualElementLayer({segment(1), vertex(1)}, contextual);
    // Repeating both passes with the same buffer and selection must not write at all, since a
    // write would notify whatever is bound to the property.
    EXPECT_EQ(counter.writes, 0);
    // The outer ring and the hole have four grips each, and the repeated pass neither doubled nor
    // dropped any.
    EXPECT_EQ(published["GripLevel"]->size(), 8u);
}

TEST(GeometryBufferProvider, ListsOfLostVerticesAndSegmentsGo) {
    auto buffer = holed();
    Probe provider(buffer);
    Published published(provider);
    PropertyListVectorPtr contextual = published["ContextualElementLevel"];
    // Segment 7 is the last side of the hole, so it is lost when the hole goes, while segment 0
    // remains valid.
    provider.updateContextualElementLayer({segment(0), segment(7)}, contextual);
    ASSERT_EQ(contextual->size(), 2u);
    EXPECT_EQ(published["GripLevel"]->size(), 8u);

    // The host drops the hole.
    *buffer = *square();
    // The assignment changed the very buffer the provider shares, so the next pass sees the new
    // shape without being told.
    provider.updateAssetLayer(Dom(), published.containers);
    EXPECT_EQ(published["GripLevel"]->size(), 4u);
    EXPECT_NEAR(published["AssetLevel"]->front()->getPropertyValue("_area").asDouble(), 100, 1e-12);
    // The id of segment 7 no longer matches anything: it is ignored, and the list made for it
    // earlier is removed.
    provider.updateContextualElementLayer({segment(0), segment(7)}, contextual);
    EXPECT_EQ(elemTypes(contextual), std::vector<std::string>{"Length0_1"});

    // Then every contour: no grips and no lengths are left.
    buffer->SetTables({}, {}, {});
    provider.updateAssetLayer(Dom(), published.containers);
    EXPECT_TRUE(published["GripLevel"]->empty());
    // The asset pass already found no contours, so even segment 0, valid a moment ago, selects
    // nothing.
    provider.updateContextualElementLayer({segment(0)}, contextual);
    EXPECT_TRUE(contextual->empty());
}

TEST(GeometryBufferProvider, TablesAHostGotWrongAreReadSafely) {
    // The square with its closing point written out. The valid indices are 0 to 4, and a contour
    // {0, 4} has four grips.
    const Points five = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
    using Contour = GeometryBuffer::Contour;
    // A contour gives its first and last point index, both included, and geomSizes gives the
    // number of contours per geometry. The type is an int so that a value outside the enumeration
    // fits.
    struct Case {
        const char* name;
        int type;
        Points points;
        std::vector<Contour> contours;
        std::vector<int> geomSizes;
        std::size_t grips;
        bool asset;
    };
    // The grips follow the contours: one with an index out of range is dropped, while a valid one
    // beside it keeps its four. The geometry sizes affect the asset alone, so sizes of 3 or -1 for
    // one contour leave 4 grips but no measure.
    const Case cases[] = {
        {"start after end", 3, five, {{4, 1}}, {1}, 0, false},
        {"end at point_count", 3, five, {{0, 5}}, {1}, 0, false},
        {"negative start", 3, five, {{-2, 3}}, {1}, 0, false},
        {"one good, one past the end", 3, five, {{0, 4}, {2, 9}}, {2}, 4, false},
        {"geometry sizes beyond the contours", 3, five, {{0, 4}}, {3}, 4, false},
        {"geometry sizes short of the contours", 3, five, {{0, 4}, {0, 4}}, {1}, 8, true},
        {"negative geometry size", 3, five, {{0, 4}}, {-1}, 4, false},
        {"single-point contour", 2, five, {{2, 2}}, {1}, 0, true},
        {"no contours", 3, five, {}, {}, 0, false},
        {"unknown type", 9, five, {{0, 4}}, {1}, 4, false},
        {"points that are no numbers", 2, {{0, 0, 0}, {kNaN, 1, 0}, {2, kNaN, 0}, {3, 3, 0}}, {{0, 3}}, {1}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created without a type and then given the raw number, since the constructor takes the
        // enumeration.
        auto buffer = std::make_shared<GeometryBuffer>(3, true, GeometryBuffer::Undefined);
        buffer->SetGeometryType(c.type);
        buffer->SetTables(c.points, c.contours, c.geomSizes);
        Probe provider(buffer);
        Published published(provider);
        EXPECT_EQ(published["GripLevel"]->size(), c.grips);
        const PropertyList& asset = *published["AssetLevel"]->front();
        EXPECT_EQ(!asset.getProperties().empty(), c.asset);
        for (const auto& [name, property] : asset.getProperties()) {
            if (name == "_dataPoints") {
                // For the row with NaN coordinates this means that the centroid must come from the
                // finite points.
                EXPECT_TRUE(std::isfinite(pointListFromDom(property->getValue())[0].x()));
            }
            if (name == "_totalLength" || name == "_area") {
                EXPECT_TRUE(std::isfinite(property->getValue().asDouble()));
            }
        }
        // Angles and lengths are published only from finite points.
        for (const auto& grip : *published["GripLevel"]) {
            for (const Vec3& point : pointListFromDom(grip->getPropertyValue("_dataPoints")))
                EXPECT_TRUE(std::isfinite(point.x()) && std::isfinite(point.y()));
        }
        PropertyListVectorPtr contextual = published["ContextualElementLevel"];
        // Asks for the first three segments and one vertex, whether or not the row has that many,
        // so ids without a segment are tried as well.
        provider.updateContextualElementLayer({segment(0), segment(1), segment(2), vertex(0)}, contextual);
        for (const auto& list : *contextual) EXPECT_TRUE(std::isfinite(list->getPropertyValue("_length").asDouble()));
        // A vertex makes no list, so at most the three segments can have one.
        EXPECT_LE(contextual->size(), 3u);
    }
}

TEST(GeometryBufferProvider, NeutralAnswersOfTheInterface) {
    Probe provider(square());
    // The element pointer is null, and the status is answered as 0 all the same.
    std::unique_ptr<kiv::DesignGeomElement> element;
    EXPECT_EQ(provider.getElementStatus(element, 1e-4), eTypeOfStatus(0));
    EXPECT_EQ(provider.getStartStation(), 0.0);
    EXPECT_EQ(provider.getLocalEditCS(), nullptr);
    const auto changed = provider.getDataPointsChanged();
    ASSERT_TRUE(changed);
    // The result is never null but holds an empty first part and 0.0, so a caller can read it
    // without a check.
    EXPECT_TRUE(std::get<0>(*changed).empty());
    EXPECT_EQ(std::get<1>(*changed), 0.0);
    EXPECT_FALSE(provider.isContainerNameUsed("AssetLevel"));
    EXPECT_TRUE(provider.isInSyncWithParentProvider());
    // Adding a sub-provider has no effect: this provider keeps none, and the list stays empty.
    provider.addSubProvider(std::make_shared<Probe>(square()));
    EXPECT_TRUE(provider.getSubProviders().empty());
    std::shared_ptr<kiv::DesignGeometry::BindingHandlerMap> handlers;
    provider.getCustomBindingHandlers(handlers);
    // The handler map is left null, which the manager accepts as no custom handlers.
    EXPECT_FALSE(handlers);
    Dom selection = Dom::Array();
    provider.gripSelectionChange(selection);
    EXPECT_EQ(selection, Dom::Array());
    // A copy shares the buffer and the journal.
    GeometryBufferFeaturePropertyProvider copy(provider);
    // The copy is a provider of its own: it fills new containers from the shared buffer, with the
    // four grips of the square.
    Published published(copy);
    EXPECT_EQ(published["GripLevel"]->size(), 4u);
}

TEST(GeometryBufferProvider, DrivenByAManager) {
    std::shared_ptr<GeometryBuffer> buffer = holed();
    std::shared_ptr<IFeaturePropertyProvider> provider =
        std::make_shared<GeometryBufferFeaturePropertyProvider>(buffer, GeometryBuffer::CornerNone, 0.0, nullptr);
    auto journal = std::make_shared<Journal>();
    std::shared_ptr<Journal> shared = journal;
    provider->setJournal(shared);
    // Grips are published only where the configuration binds grip points.
    auto configurator = std::make_shared<FeaturePropertyConfigurator>();
    // Without "_gripPoint" the manager would not ask for grip lists, and then there would be no
    // lengths for a selection either. The other three sections decide which values get a UI.
    for (const char* section : {"_gripPoint", "_angle", "_area", "_length"}) configurator->addDom(section, Dom("On"));
    std::shared_ptr<PropertyList> ui = std::make_shared<PropertyList>();
    std::shared_ptr<PropertyList> general = dgtest::hostActionList();
    general->addProperty("CreateNewUiELem", Dom(), 3);
    FeaturePropertyMgr mgr(configurator, journal);
    mgr.initParams(provider, ui, general, nullptr);
    // Gives null for an unknown name. The map is const here, so operator[] is not available, and
    // at() would throw.
    auto container = [&](const char* name) -> PropertyListVectorPtr {
        const auto& containers = mgr.getPropertyListContainers();
        const auto found = containers.find(name);
        return found == containers.end() ? nullptr : found->second.second;
    };

    const PropertyListVectorPtr assets = container("AssetLevel");
    ASSERT_TRUE(assets);
    ASSERT_EQ(assets->size(), 1u);
    EXPECT_NEAR(assets->front()->getPropertyValue("_area").asDouble(), 96, 1e-12);
    // The hole lies in the middle of the square, so removing it changes the area from 100 to 96
    // but leaves the centroid at (5, 5).
    expectPlan(pointListFromDom(assets->front()->getPropertyValue("_dataPoints"))[0], 5, 5);
    ASSERT_TRUE(container("GripLevel"));
    EXPECT_EQ(container("GripLevel")->size(), 8u);
    const std::size_t uiBefore = ui->getProperties().size();
    EXPECT_GT(uiBefore, 0u);

    // The manager's pruning after a selection reads element ids as guid texts; this provider's
    // ids are numbers, so the selection is shown with that pruning off (toggle 0).
    struct ToggleOn {
        // The toggle is process-wide, so the destructor switches it off again when the test ends,
        // also after a failed ASSERT.
        ToggleOn() { kiv::FeatureToggles::instance().setEnabled("CDG", 0, true); }
        ~ToggleOn() { kiv::FeatureToggles::instance().setEnabled("CDG", 0, false); }
    } noPruning;
    Dom selection = Dom::Array();
    selection.append(segment(5));
    general->setPropertyValue("SelectionChanged", selection);
    const PropertyListVectorPtr contextual = container("ContextualElementLevel");
    ASSERT_TRUE(contextual);
    ASSERT_EQ(contextual->size(), 1u);
    // Segment 5 is the hole's second side, from (4, 6) to (6, 6).
    EXPECT_EQ(contextual->front()->getPropertyValue("ElemType").asString(), "Length1_7");
    // The name above gives contour 1 and end point 7: the hole starts at index 5, so its second
    // side runs from point 6 to point 7, and from x = 4 to x = 6 it is 2 long.
    EXPECT_NEAR(contextual->front()->getPropertyValue("_length").asDouble(), 2, 1e-12);
    // The new length has a UI property of its own, since "_length" is among the configured
    // sections.
    EXPECT_GT(ui->getProperties().size(), uiBefore);
}
