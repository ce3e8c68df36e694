/*
 * Pins down how a Dom value behaves: its kind, what the typed accessors return when the kind does
 * not fit, what indexing does for places that do not exist, how containers grow, and when two
 * values are equal. Reading or writing a missing place leads to a scratch value, so it neither
 * throws nor changes the container. A name turns a Null into an object and append turns it into an
 * array, while other kinds stay as they are.
 */
#include "Quv_Json/Dom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kiv::Dom;

namespace {

// One value of each kind, read through every typed accessor.
TEST(Dom, KindsAgainstAccessors) {
    // The expected values double as fallbacks: "d", -7, -7.5 and true are what the accessors are
    // given below, so a row that shows one of them for another kind expects the accessor to
    // decline.
    struct Row {
        const char* name;
        Dom value;
        Dom::Kind kind;
        std::string asString;
        std::int64_t asInt;
        double asDouble;
        bool asBool;
    };
    // 2^64 - 1 does not fit a signed 64-bit integer, so asInt falls back to -7, while asDouble
    // rounds it to 2^64. The double 5.0 is not read as an integer, nor the text "5" as a number.
    const Row rows[] = {
        {"null", Dom(), Dom::Kind::Null, "d", -7, -7.5, true},
        {"bool", Dom(false), Dom::Kind::Bool, "d", -7, -7.5, false},
        {"int", Dom(-3), Dom::Kind::Int, "d", -3, -3.0, true},
        {"unsigned", Dom(3u), Dom::Kind::UInt, "d", 3, 3.0, true},
        {"int64", Dom(std::int64_t{1} << 40), Dom::Kind::Int, "d", std::int64_t{1} << 40, 1099511627776.0, true},
        {"huge unsigned", Dom(std::numeric_limits<std::uint64_t>::max()), Dom::Kind::UInt, "d", -7,
         18446744073709551615.0, true},
        {"double", Dom(5.0), Dom::Kind::Double, "d", -7, 5.0, true},
        {"text", Dom("5"), Dom::Kind::String, "5", -7, -7.5, true},
        {"std::string", Dom(std::string("x")), Dom::Kind::String, "x", -7, -7.5, true},
        {"array", Dom::Array(), Dom::Kind::Array, "d", -7, -7.5, true},
        {"object", Dom::Object(), Dom::Kind::Object, "d", -7, -7.5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.kind(), row.kind);
        EXPECT_EQ(row.value.asString("d"), row.asString);
        EXPECT_EQ(row.value.asInt(-7), row.asInt);
        EXPECT_EQ(row.value.asDouble(-7.5), row.asDouble);
        EXPECT_EQ(row.value.asBool(true), row.asBool);
    }
    EXPECT_FALSE(Dom(true).asBool(false) == false);
    // A null character pointer makes a Null and not an empty string.
    EXPECT_TRUE(Dom(static_cast<const char*>(nullptr)).isNull());
}

TEST(Dom, MissingPlacesReadNullAndNeverGrow) {
    Dom array = Dom::Array();
    array.append(1);
    EXPECT_TRUE(array[5].isNull());
    array[5] = 9;  // lands in a scratch value, not in the array
    EXPECT_EQ(array.size(), 1u);
    EXPECT_TRUE(array[5].isNull());
    EXPECT_TRUE(array[-1].isNull());

    // Built in a lambda so that the object can be const, which makes the lookups below use the
    // const access.
    const Dom object = [] {
        Dom o;
        o["a"] = 1;
        return o;
    }();
    EXPECT_TRUE(object["missing"].isNull());
    EXPECT_FALSE(object.has("missing"));
    EXPECT_EQ(object.size(), 1u);

    Dom number = 4;
    EXPECT_TRUE(number["a"].isNull());
    number["a"] = 1;  // a member of a non-object: scratch, the number stays
    EXPECT_EQ(number.asInt(), 4);
    EXPECT_TRUE(number[0].isNull());

    Dom null;
    EXPECT_TRUE(null[0].isNull());
    EXPECT_TRUE(null.isNull());  // an index never turns Null into an array
    null["k"] = "v";             // a name does turn Null into an object
    EXPECT_EQ(null["k"].asString(), "v");
}

TEST(Dom, ContainersKeepOrderAndAppend) {
    Dom dom;
    dom["z"] = 1;
    dom["a"] = 2;
    dom["m"] = 3;
    std::string order;
    for (const auto& [key, value] : dom.objects()) order += key + std::to_string(value.asInt());
    EXPECT_EQ(order, "z1a2m3");

    Dom list;
    list.append(1);
    // Without an argument append adds a place and returns a reference to it, which the assignment
    // then fills.
    list.append() = "two";
    list.append(Dom::Object())["k"] = 3.5;
    ASSERT_EQ(list.array().size(), 3u);
    EXPECT_EQ(list[1].asString(), "two");
    EXPECT_EQ(list[2]["k"].asDouble(), 3.5);
    std::vector<Dom> copy = list.array();
    EXPECT_EQ(copy.size(), 3u);

    Dom text = "t";
    EXPECT_TRUE(text.append(1).isNull());
    EXPECT_EQ(text.asString(), "t");
    // Converts the value itself: the text is gone afterwards and the size is that of an empty
    // array.
    EXPECT_TRUE(text.toArray().isArray());
    EXPECT_EQ(text.size(), 0u);
    EXPECT_TRUE(Dom(3).array().empty());
    EXPECT_TRUE(Dom().objects().empty());

    // Room made in an object: members added up to it stay where they were made, in order.
    Dom reserved = Dom::Object();
    reserved.reserve(4);
    EXPECT_TRUE(reserved.isObject());
    EXPECT_EQ(reserved.size(), 0u);
    // The address is taken before q, r and s are added. Together with p they use exactly the four
    // reserved places, so the reference must still be good.
    const Dom* first = &(reserved["p"] = Dom::Array());
    for (const char* key : {"q", "r", "s"}) reserved[key] = 1;
    EXPECT_EQ(first, &reserved["p"]);
    EXPECT_EQ(reserved.objects().begin()->first, "p");
    Dom number(2);
    EXPECT_EQ(number.reserve(3).asInt(), 2);
}

TEST(Dom, EqualityRules) {
    Dom a, b;
    a["x"] = 1;
    a["y"] = Dom::Array();
    a["y"].append(std::nan(""));
    b["y"] = Dom::Array();
    b["y"].append(std::nan(""));
    b["x"] = 1u;
    EXPECT_EQ(a, b);  // member order, signedness and NaN do not count
    EXPECT_NE(Dom(1), Dom(1.0));
    // Both have the same 64 bits, so a comparison that ignores the sign would wrongly call them
    // equal.
    EXPECT_NE(Dom(-1), Dom(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(Dom(0.0), Dom(-0.0));
    EXPECT_NE(Dom::Array(), Dom::Object());
    EXPECT_NE(Dom(), Dom::Object());
    Dom longer = b;
    longer["y"].append(1);
    EXPECT_NE(a, longer);
}

} // namespace
