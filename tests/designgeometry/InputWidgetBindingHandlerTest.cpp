// The dimension-input and angle-helper handlers, the defaults of their bases, and the readers of
// point lists and angle records they rely on.
#include "ActionBindingHandlers/CompositeInputWidgetBindingHandlers.h"
#include "DrawToolTestSupport.h"
#include "FeaturePropertyProviders/AngleAnnoData.h"

#include <gtest/gtest.h>

using namespace kiv::DesignGeometry;
using namespace dgtest;

namespace {

using kiv::Platform::Properties::PropertyList;

kiv::Dom points(std::initializer_list<Vec3> list) {
    kiv::Dom array = kiv::Dom::Array();
    for (const Vec3& p : list) array.append(pointToDom(p));
    return array;
}

// The value and the visibility come in as Dom values rather than a double and a bool, so that
// tests can also pass null for either.
kiv::Dom angleValue(const kiv::Dom& anglePts, const kiv::Dom& value, const kiv::Dom& visible) {
    kiv::Dom dom = kiv::Dom::Object();
    dom["_anglePts"] = anglePts;
    dom["_value"] = value;
    dom["_visible"] = visible;
    return dom;
}

// NaN never equals itself, so an expected NaN coordinate is checked with isnan instead of a
// comparison.
void expectPoints(const std::vector<Vec3>& actual, const std::vector<Vec3>& expected) {
    // A mismatch leaves this helper before the loop could index past the shorter list, but the
    // calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            if (std::isnan(expected[i][c])) EXPECT_TRUE(std::isnan(actual[i][c])) << i << "," << c;
            else EXPECT_DOUBLE_EQ(actual[i][c], expected[i][c]) << i << "," << c;
        }
    }
}

TEST(InputWidgets, ConstantsOfTheFiveHandlers) {
    AngleCompositeInputWidgetBindingHandler angle;
    LengthCompositeInputWidgetBindingHandler length;
    RadiusCompositeInputWidgetBindingHandler radius;
    PIDistanceCompositeInputWidgetBindingHandler piDistance;
    Anno::AngleHelperLinesAnnoBindingHandler helper;
    // The helper-line handler is kept out of this loop because its handler type is 8, not 15; its
    // constants are checked separately below.
    for (InputWidgetBindingHandlerBase* widget : std::initializer_list<InputWidgetBindingHandlerBase*>{
             &angle, &length, &radius, &piDistance}) {
        EXPECT_EQ(widget->getHandlerType(), 15);
        EXPECT_EQ(widget->getPropertyLevel(), 2);
        EXPECT_EQ(widget->getOverrideAnnoStyle(), -1);
    }
    EXPECT_EQ(angle.getUnitType(), kiv::UnitType::Angle);
    EXPECT_EQ(static_cast<int>(length.getUnitType()), 2);
    EXPECT_EQ(static_cast<int>(radius.getUnitType()), 2);
    EXPECT_EQ(static_cast<int>(piDistance.getUnitType()), 2);
    EXPECT_EQ(helper.getHandlerType(), 8);
    EXPECT_EQ(helper.getPropertyLevel(), 2);
    EXPECT_EQ(helper.getOverrideAnnoStyle(), -1);
    const MTBBindingHandlerBase mtb(eHandlerType(5), ePropertylevel(2), kiv::UnitType::Length);
    EXPECT_EQ(mtb.getUnitType(), kiv::UnitType::Length);
}

TEST(InputWidgets, ATypedAngleBecomesItsDegrees) {
    AngleCompositeInputWidgetBindingHandler handler;
    PropertyList list;
    const auto property = list.addProperty("_angle");
    struct Case {
        kiv::Dom proposed;
        double degrees;
    };
    const kiv::Dom rightAngle = points({{10, 0, 0}, {0, 0, 0}, {0, 5, 0}});
    const kiv::Dom reversed = points({{0, 5, 0}, {0, 0, 0}, {10, 0, 0}});
    // A NaN value asks for the angle to be measured from the points: legs to (10, 0) and (0, 5)
    // around (0, 0) give 90, in either order and whether visible or not. A number wins over the
    // points, so 30 stays 30. A null value is not measured but becomes -99999999.
    const Case cases[] = {
        {angleValue(rightAngle, kiv::Dom(kNaN), true), 90},
        {angleValue(reversed, kiv::Dom(kNaN), false), 90},
        {angleValue(rightAngle, kiv::Dom(30.0), true), 30},
        {angleValue(points({{1, 0, 0}, {0, 0, 0}}), kiv::Dom(kNaN), true), 0},  // not three points
        {angleValue(rightAngle, kiv::Dom(), true), -99999999},
        {kiv::Dom(45.0), -99999999},  // not a composite value: "_value" reads null
    };
    for (const Case& c : cases) {
        // The handler does not veto the proposed value; it offers a plain number in its place. The
        // replacement starts as null, so the check below proves that the handler set it.
        bool veto = false;
        const kiv::Dom* replacement = nullptr;
        std::unique_ptr<kiv::Platform::Properties::IPropertyBindingHandler::IContext> context;
        handler.changing(*property, *property, c.proposed, &veto, replacement, context);
        EXPECT_FALSE(veto);
        ASSERT_NE(replacement, nullptr);
        ASSERT_TRUE(context);
        EXPECT_NEAR(replacement->asDouble(0), c.degrees, 1e-9) << c.proposed.ToJson();
    }
    // The stored composite value goes through the same rule when the text is read: its value is
    // NaN, so the points supply the 90 degrees.
    property->setValue(angleValue(rightAngle, kiv::Dom(kNaN), true));
    EXPECT_NEAR(handler.getAnnoTextDoubleValue(*property), 90, 1e-9);
}

TEST(InputWidgets, AnglePointsOnlyWhileVisible) {
    AngleCompositeInputWidgetBindingHandler handler;
    PropertyList list;
    const auto property = list.addProperty("_angle");
    // The fourth point shows that a visible angle hands on its whole list, without cutting it to
    // the three points that an angle needs.
    const kiv::Dom legs = points({{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    property->setValue(angleValue(legs, kiv::Dom(12.0), true));
    expectPoints(handler.getAnnoPoints(*property), {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    // A null visibility counts as hidden. A hidden angle gives three NaN points, however many are
    // stored, rather than an empty list.
    for (const kiv::Dom& hidden : {kiv::Dom(false), kiv::Dom()}) {
        property->setValue(angleValue(legs, kiv::Dom(12.0), hidden));
        expectPoints(handler.getAnnoPoints(*property), {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}});
    }
}

TEST(InputWidgets, RadiusPIDistanceAndHelperLinePoints) {
    PropertyList list;
    const auto property = list.addProperty("_radius", kiv::Dom(12.0));
    // Two numbers do not make a point, so the middle point below reads as (0, 0, 0), while the
    // valid centre point still comes through as the second entry.
    kiv::Dom two = kiv::Dom::Array();
    two.append(1.0);
    two.append(2.0);
    list.addProperty("_midPt", two);
    list.addProperty("_centerPt", pointToDom(Vec3(4, 5, 6)));
    RadiusCompositeInputWidgetBindingHandler radius;
    expectPoints(radius.getAnnoPoints(*property), {{0, 0, 0}, {4, 5, 6}});

    PIDistanceCompositeInputWidgetBindingHandler piDistance;
    // The handler looks up the sibling "_piDataPoints" through the list of the property it is
    // given. The sibling does not exist yet, so the result is empty; a string in its place further
    // down gives the same.
    EXPECT_TRUE(piDistance.getAnnoPoints(*property).empty());
    list.addProperty("_piDataPoints", points({{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}}));
    expectPoints(piDistance.getAnnoPoints(*property), {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}});
    list.setPropertyValue("_piDataPoints", kiv::Dom("none"));
    EXPECT_TRUE(piDistance.getAnnoPoints(*property).empty());

    Anno::AngleHelperLinesAnnoBindingHandler helper;
    const auto helperLines = list.addProperty("_angleHelperLines", points({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}));
    // The argument is still the radius property: the points come from its sibling
    // "_angleHelperLines", not from the property passed in.
    expectPoints(helper.getAnnoPoints(*property), {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(helper.getElementType(*property), 1);
    kiv::Dom threeNumbers = kiv::Dom::Array();
    for (int i = 0; i < 3; ++i) threeNumbers.append(1.0);
    // Exactly three points are accepted above. Here one list has a point too many, one has the
    // right count but holds numbers instead of points, and the last value is null; each gives an
    // empty result.
    for (const kiv::Dom& bad : {points({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), threeNumbers, kiv::Dom()}) {
        helperLines->setValue(bad);
        EXPECT_TRUE(helper.getAnnoPoints(*property).empty()) << bad.ToJson();
    }
    // A property of no list reads every sibling as null.
    const std::shared_ptr<kiv::Platform::Properties::Property> orphan = [] {
        // The list dies when the lambda returns, while the shared pointer keeps the property
        // itself alive.
        PropertyList temporary;
        return temporary.addProperty("_radius");
    }();
    expectPoints(radius.getAnnoPoints(*orphan), {{0, 0, 0}, {0, 0, 0}});
}

TEST(InputWidgets, BaseDefaults) {
    LengthCompositeInputWidgetBindingHandler handler;
    PropertyList list;
    const auto property = list.addProperty("_length", kiv::Dom(3.5));
    // No sibling properties exist yet, so this first group shows what the handler falls back on:
    // type 0, a null id, no points and the default colour.
    EXPECT_DOUBLE_EQ(handler.getAnnoTextDoubleValue(*property), 3.5);
    EXPECT_TRUE(handler.isAnnoTextDouble(*property));
    EXPECT_EQ(handler.getAnnoTextValue(*property), "3.500000");
    EXPECT_EQ(handler.getElementStatusState(*property), 1);
    EXPECT_EQ(handler.getLabelText(), "");
    EXPECT_EQ(handler.getElementType(*property), 0);
    EXPECT_TRUE(handler.getElementIdDom(*property).isNull());
    EXPECT_TRUE(handler.getAnnoPoints(*property).empty());
    EXPECT_EQ(handler.getDrawColor(*property, {}), (kiv::Color{28, 50, 74, 255}));

    // The unknown heights must pass through the readers as NaN and not turn into zero.
    list.addProperty("_dataPoints", points({{0, 0, kNaN}, {10, 0, kNaN}}));
    list.addProperty("_bReversePtsForAnno", kiv::Dom(true));
    list.addProperty("_type", kiv::Dom(2));
    // The reversing flag affects the annotation points only; the geometry points keep their stored
    // order.
    expectPoints(handler.getAnnoPoints(*property), {{10, 0, kNaN}, {0, 0, kNaN}});
    expectPoints(handler.getGeometryPoints(*property), {{0, 0, kNaN}, {10, 0, kNaN}});
    // The parameter runs along the reversed points, from x = 10 to x = 0, so 0.25 gives 10 - 0.25
    // * 10 = 7.5. Along the stored order it would be 2.5.
    expectPoints({handler.getAnnoPointAtParam(*property, 0.25)}, {{7.5, 0, kNaN}});
    EXPECT_EQ(handler.getElementType(*property), 2);
    const kiv::Color red{255, 0, 0, 255};
    // The colour is looked up by the element type, which is now 2 from "_type". A map that holds
    // only type 3 leads back to the default colour.
    EXPECT_EQ(handler.getDrawColor(*property, {{eGeometryType(2), red}}), red);
    EXPECT_EQ(handler.getDrawColor(*property, {{eGeometryType(3), red}}), (kiv::Color{28, 50, 74, 255}));

    property->setValue(kiv::Dom(3));
    EXPECT_FALSE(handler.isAnnoTextDouble(*property));  // an integer is not a double
    EXPECT_EQ(handler.getAnnoTextValue(*property), "3");
    // The text follows the kind of the stored value: a bool gives a word and counts as 0.0 when
    // read as a number, null gives "Null", and an array gives an empty text.
    property->setValue(kiv::Dom(false));
    EXPECT_FALSE(handler.isAnnoTextDouble(*property));
    EXPECT_EQ(handler.getAnnoTextDoubleValue(*property), 0.0);
    EXPECT_EQ(handler.getAnnoTextValue(*property), "False");
    property->setValue(kiv::Dom());
    EXPECT_EQ(handler.getAnnoTextValue(*property), "Null");
    property->setValue(kiv::Dom::Array());
    EXPECT_EQ(handler.getAnnoTextValue(*property), "");
}

TEST(InputWidgets, PointListAndAngleRecordReaders) {
    expectPoints(toPointList(points({{1, 2, 3}, {4, 5, 6}}), {}), {{1, 2, 3}, {4, 5, 6}});
    // One full point is followed by one with only two numbers, to show how each reader treats a
    // partly valid list.
    kiv::Dom ragged = points({{1, 2, 3}});
    kiv::Dom shortPoint = kiv::Dom::Array();
    shortPoint.append(4.0);
    shortPoint.append(5.0);
    ragged.append(shortPoint);
    const std::vector<Vec3> fallback{{9, 9, 9}};
    // This reader takes all or nothing: one bad element discards the good point too and returns
    // the fallback. An empty array is a valid list, so it comes back empty and not as the
    // fallback.
    expectPoints(toPointList(ragged, fallback), fallback);
    expectPoints(toPointList(kiv::Dom(3.0), fallback), fallback);
    EXPECT_TRUE(toPointList(kiv::Dom::Array(), fallback).empty());
    // Here the good point is kept and the bad one becomes (0, 0, 0), so the positions in the list
    // do not shift.
    expectPoints(pointListFromDom(ragged), {{1, 2, 3}, {0, 0, 0}});

    AngleAnnoData record;
    EXPECT_TRUE(std::isnan(record.value));
    EXPECT_FALSE(record.visible);
    EXPECT_EQ(record.angleDegrees(), 0.0);
    // Points with a bad element are dropped as a whole, a null value becomes -99999999 instead of
    // NaN, and a null visibility reads as false.
    record.read(angleValue(ragged, kiv::Dom(), kiv::Dom()));
    EXPECT_TRUE(record.anglePts.empty());
    EXPECT_EQ(record.value, -99999999.0);
    EXPECT_FALSE(record.visible);
    // The vertex is (1, 0) with arms (-1, 0) and (1, 1), which enclose 135 degrees. Counting the
    // height of 9 would give about 96 degrees.
    record.read(angleValue(points({{0, 0, 0}, {1, 0, 0}, {2, 1, 9}}), kiv::Dom(kNaN), kiv::Dom(true)));
    EXPECT_TRUE(record.visible);
    EXPECT_NEAR(record.angleDegrees(), 135, 1e-9);  // measured in plan: z plays no part
}

} // namespace
