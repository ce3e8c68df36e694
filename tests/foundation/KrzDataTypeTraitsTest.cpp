// Data-type traits: the registry's order and lookup, the per-kind operations and the braced
// text forms.
#include "foundation/KrzDataTypeTraits.h"

#include "foundation/KrzTime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace krzsdk;

// Order is by strcmp, so upper case sorts before lower case and "ColorAndAlpha" comes before "Cone
// angle" because 'l' is less than 'n'.
TEST(KrzDataTypeTraits, RegistryIsCompleteAndSortedByBytes)
{
    // A lower bound, because the registry is shared by the whole process and another test here
    // adds records to it.
    ASSERT_GE(KrzDataTypeTraits::GetRegisteredCount(), 47);
    const char* expectedStart[] = {"Action", "Bool", "Camera Index", "Color", "ColorAndAlpha", "Cone angle"};
    // "Action" need not be at index 0: once registered, "AAA Custom kind" sorts ahead of it. If
    // "Action" were absent, start would end at the count, where GetRegistered returns null and the
    // ASSERT below stops the test.
    int start = 0;
    while (start < KrzDataTypeTraits::GetRegisteredCount() &&
           std::strcmp(KrzDataTypeTraits::GetRegistered(start)->GetName(), "Action") != 0) {
        ++start;
    }
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(KrzDataTypeTraits::GetRegistered(start + i), nullptr);
        EXPECT_STREQ(KrzDataTypeTraits::GetRegistered(start + i)->GetName(), expectedStart[i]);
    }
    for (int i = 1; i < KrzDataTypeTraits::GetRegisteredCount(); ++i) {
        EXPECT_LE(std::strcmp(KrzDataTypeTraits::GetRegistered(i - 1)->GetName(),
                              KrzDataTypeTraits::GetRegistered(i)->GetName()),
                  0);
    }
    EXPECT_EQ(KrzDataTypeTraits::GetRegistered(-1), nullptr);
    EXPECT_EQ(KrzDataTypeTraits::GetRegistered(KrzDataTypeTraits::GetRegisteredCount()), nullptr);
}

TEST(KrzDataTypeTraits, LookupByName)
{
    // Sizes are in bytes and follow from 8-byte elements: 3 * 8 is 24 for a vector and 16 * 8 is
    // 128 for a matrix. Time takes 8 bytes but reports no components. Several names share one
    // base, as "Action" and "Weight" do with "Number".
    struct Case {
        const char* name;
        int size, components;
        const char* base;
    } cases[] = {
        {"Lcl Translation", 24, 3, "Vector"}, {"Number", 8, 1, "Number"},     {"Action", 8, 1, "Number"},
        {"ColorAndAlpha", 32, 4, "Vector4"},  {"Matrix Scaling", 128, 16, "Matrix"}, {"Time", 8, 0, "Time"},
        {"Scaling UV", 24, 3, "Vector"},      {"Weight", 8, 1, "Number"},     {"Vector4", 32, 4, "Vector4"},
    };
    for (const Case& c : cases) {
        const KrzDataTypeTraits* record = KrzDataTypeTraits::Find(c.name);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_STREQ(record->GetName(), c.name);
        EXPECT_EQ(record->GetSize(), c.size) << c.name;
        EXPECT_EQ(record->GetComponentCount(), c.components) << c.name;
        EXPECT_STREQ(record->GetBaseType()->GetName(), c.base) << c.name;
        EXPECT_EQ(KrzDataTypeTraits::FindByName(c.name), record);
    }
    // "Trigger" is a second name that leads to the record called "Action". It is matched as
    // strictly as the others: the list below shows that case, a trailing blank and a mere prefix
    // each make the lookup fail.
    EXPECT_EQ(KrzDataTypeTraits::Find("Trigger"), KrzDataTypeTraits::Find("Action"));
    for (const char* unknown : {"lcl translation", "trigger", "Unknown", "", "Lcl Translation ", "Colo"}) {
        EXPECT_EQ(KrzDataTypeTraits::Find(unknown), nullptr) << unknown;
    }
    EXPECT_EQ(KrzDataTypeTraits::Find(nullptr), nullptr);
}

TEST(KrzDataTypeTraits, ComponentNames)
{
    // There are two ways of having no name. "Number" and "Matrix" answer null, while the other
    // kinds answer "?" for an index without a name, negative ones included. Index 3 is thus "?"
    // for "Color" but "a" for "ColorAndAlpha".
    struct Case {
        const char* kind;
        int index;
        const char* name;  // null: no name
    } cases[] = {
        {"HSB", 1, "S"},     {"Color", 0, "r"},      {"Color", 3, "?"},        {"ColorAndAlpha", 3, "a"},
        {"Scaling UV", 1, "V"}, {"Scaling UV", 2, "?"}, {"Lcl Quaternion", 3, "w"}, {"Vector", -1, "?"},
        {"Number", 0, nullptr}, {"Matrix", 0, nullptr}, {"Time", 0, "?"},      {"Time", 7, "?"},
    };
    for (const Case& c : cases) {
        // Find is dereferenced unchecked, so a kind added to the table must be a registered name.
        const char* name = KrzDataTypeTraits::Find(c.kind)->GetComponentName(c.index);
        if (c.name == nullptr) EXPECT_EQ(name, nullptr) << c.kind;
        else EXPECT_STREQ(name, c.name) << c.kind << " " << c.index;
    }
}

TEST(KrzDataTypeTraits, TextForms)
{
    char buffer[512];
    const double vector[3] = {1, 2.5, -3};
    const KrzDataTypeTraits* vectorKind = KrzDataTypeTraits::Find("Lcl Translation");
    ASSERT_TRUE(vectorKind->ToText(buffer, sizeof(buffer), vector));
    EXPECT_STREQ(buffer, "{1.00,2.50,-3.00}");
    // Eight bytes hold seven characters and the terminator, so the text is cut in the middle of
    // the second number. The call still reports success; a caller that needs the whole text must
    // supply enough room. Only the size of 0 is refused here.
    ASSERT_TRUE(vectorKind->ToText(buffer, 8, vector));
    EXPECT_STREQ(buffer, "{1.00,2");
    EXPECT_FALSE(vectorKind->ToText(buffer, 0, vector));

    const double number = 1.5;
    ASSERT_TRUE(KrzDataTypeTraits::Find("Intensity")->ToText(buffer, sizeof(buffer), &number));
    EXPECT_STREQ(buffer, "1.50");

    double identity[16] = {};
    // Steps of 5 walk the diagonal of a 4 by 4 matrix: elements 0, 5, 10 and 15.
    for (int i = 0; i < 4; ++i) identity[i * 5] = 1;
    ASSERT_TRUE(KrzDataTypeTraits::Find("Matrix")->ToText(buffer, sizeof(buffer), identity));
    EXPECT_STREQ(buffer, "{1.00,0.00,0.00,0.00,0.00,1.00,0.00,0.00,0.00,0.00,1.00,0.00,0.00,0.00,0.00,1.00}");

    const KrzTimeValue time(KrzTimeValue::TicksPerSecond * 3);
    char expected[128] = {};
    std::uint16_t size = sizeof(expected);
    // The expected text comes from the time class itself, so this checks that the trait writes the
    // same form as FormatTimeText with 5, whatever that form looks like. Reading the text back
    // must then restore the exact tick count.
    time.FormatTimeText(expected, size, 5);
    ASSERT_TRUE(KrzDataTypeTraits::Find("Time")->ToText(buffer, sizeof(buffer), &time));
    EXPECT_STREQ(buffer, expected);
    KrzTimeValue back;
    EXPECT_TRUE(KrzDataTypeTraits::Find("Time")->FromText(buffer, &back));
    EXPECT_EQ(back, time);
}

TEST(KrzDataTypeTraits, ReadingBracedAndNumberTexts)
{
    const KrzDataTypeTraits* vectorKind = KrzDataTypeTraits::Find("Vector");
    // The reader is strict up to the closing brace and ignores what follows it. A blank is
    // accepted after a comma but not before one, nor before the opening brace, and the number of
    // elements must match the kind exactly.
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"{1,2,3}", true},  {"{1, 2, 3}", true}, {"{1,2,3}trailing", true}, {" {1,2,3}", false},
        {"{1 ,2,3}", false}, {"{1,2,3,4}", false}, {"{1,2}", false},         {"{1,,3}", false},
        {"1,2,3", false},   {"{1,2,3", false},   {"", false},
    };
    for (const Case& c : cases) {
        // The nines differ from the expected values, so a reader that reported success without
        // storing would be caught. After a refusal the contents are left unchecked.
        double value[3] = {9, 9, 9};
        EXPECT_EQ(vectorKind->FromText(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value[0], 1);
            EXPECT_EQ(value[1], 2);
            EXPECT_EQ(value[2], 3);
        }
    }
    double quaternion[4] = {};
    EXPECT_TRUE(KrzDataTypeTraits::Find("Quaternion")->FromText("{0.5,-1,2e1,0}", quaternion));
    EXPECT_EQ(quaternion[2], 20.0);

    // Writing and reading back a matrix gives the same elements.
    double matrix[16];
    // Elements run from -1 to 2.75 in quarters, which two decimals and a binary double both
    // represent exactly. With a step such as 0.001 the two-decimal text would lose digits and the
    // comparison would fail.
    for (int i = 0; i < 16; ++i) matrix[i] = i * 0.25 - 1;
    char text[512];
    const KrzDataTypeTraits* matrixKind = KrzDataTypeTraits::Find("Matrix Transformation");
    ASSERT_TRUE(matrixKind->ToText(text, sizeof(text), matrix));
    double read[16] = {};
    ASSERT_TRUE(matrixKind->FromText(text, read));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(read[i], matrix[i]);

    double number = 5;
    // Single numbers are read leniently, unlike the braced forms: the leading numeric part is
    // used, and text without one stores 0 and still succeeds. A true result is therefore no proof
    // that the text held a number.
    EXPECT_TRUE(KrzDataTypeTraits::Find("Number")->FromText("abc", &number));
    EXPECT_EQ(number, 0.0);
    EXPECT_TRUE(KrzDataTypeTraits::Find("Weight")->FromText("2.75kg", &number));
    EXPECT_EQ(number, 2.75);
    EXPECT_FALSE(KrzDataTypeTraits::Find("Number")->FromText(nullptr, &number));

    double defaults[16];
    // Bytes of 0xFF make each double a NaN, which compares unequal to 0, so an element that
    // SetToDefault skipped would be noticed.
    std::memset(defaults, 0xFF, sizeof(defaults));
    EXPECT_TRUE(matrixKind->SetToDefault(defaults));
    for (double d : defaults) EXPECT_EQ(d, 0.0);
}

TEST(KrzDataTypeTraits, CurveTypesDiscreteKindsAndValueEquality)
{
    for (const char* discrete : {"Bool", "Action", "Integer", "Enum", "Camera Index", "Visibility"}) {
        EXPECT_TRUE(KrzDataTypeTraits::IsDiscrete(KrzDataTypeTraits::Find(discrete))) << discrete;
    }
    EXPECT_FALSE(KrzDataTypeTraits::IsDiscrete(KrzDataTypeTraits::Find("Number")));
    EXPECT_FALSE(KrzDataTypeTraits::IsDiscrete(KrzDataTypeTraits::Find("Float")));
    // Time is its own curve type, while the three-component rotation leads to the scalar "Number".
    const KrzDataTypeTraits* time = KrzDataTypeTraits::Find("Time");
    EXPECT_EQ(KrzDataTypeTraits::GetCurveType(time), time);
    EXPECT_EQ(KrzDataTypeTraits::GetCurveType(KrzDataTypeTraits::Find("Lcl Rotation")), KrzDataTypeTraits::Find("Number"));

    // The first and third elements differ by about 0.05, which lies within the tolerance of 0.1
    // but not within 0.01.
    const double a[3] = {1, 2, 3};
    const double b[3] = {1.05, 2, 2.95};
    const KrzDataTypeTraits* vectorKind = KrzDataTypeTraits::Find("Lcl Rotation");
    EXPECT_TRUE(KrzDataTypeTraits::ValuesEqual(vectorKind, a, b, 0.1));
    EXPECT_FALSE(KrzDataTypeTraits::ValuesEqual(vectorKind, a, b, 0.01));
    const KrzTimeValue t1(10);
    const KrzTimeValue t2(11);
    EXPECT_FALSE(KrzDataTypeTraits::ValuesEqual(time, &t1, &t2, 100.0));  // bytes, tolerance unused
    EXPECT_TRUE(KrzDataTypeTraits::ValuesEqual(time, &t1, &t1, 0.0));
}

TEST(KrzDataTypeTraits, PlainRecordsRegisterAndAnswerNothing)
{
    // The registry returns this very object later, so the record has to outlive the test. A local
    // one would leave a dangling pointer behind for the tests that follow.
    static KrzDataTypeTraits custom("AAA Custom kind");
    EXPECT_EQ(custom.GetBaseType(), &custom);
    EXPECT_EQ(custom.GetSize(), 0);
    double value = 0;
    char text[8];
    EXPECT_FALSE(custom.SetToDefault(&value));
    EXPECT_FALSE(custom.FromText("1", &value));
    EXPECT_FALSE(custom.ToText(text, sizeof(text), &value));
    EXPECT_EQ(custom.GetComponentName(0), nullptr);

    const int before = KrzDataTypeTraits::GetRegisteredCount();
    EXPECT_EQ(custom.Register(), nullptr);  // a new name
    EXPECT_EQ(KrzDataTypeTraits::GetRegisteredCount(), before + 1);
    EXPECT_EQ(KrzDataTypeTraits::GetRegistered(0), &custom);  // sorts first
    EXPECT_EQ(KrzDataTypeTraits::Find("AAA Custom kind"), &custom);

    // A plain record with a zero component count compares bytes over its (zero) size.
    EXPECT_TRUE(KrzDataTypeTraits::ValuesEqual(&custom, &value, text, 0.0));

    // The registry holds at most 50 records; later ones are refused.
    static KrzDataTypeTraits extra[8] = {
        KrzDataTypeTraits("zz1"), KrzDataTypeTraits("zz2"), KrzDataTypeTraits("zz3"), KrzDataTypeTraits("zz4"),
        KrzDataTypeTraits("zz5"), KrzDataTypeTraits("zz6"), KrzDataTypeTraits("zz7"), KrzDataTypeTraits("zz8"),
    };
    // With at least 47 records and the custom one present, no more than two of these eight fit.
    // The rest must be turned away without displacing a record already there, which the lookup of
    // "Weight" confirms.
    for (KrzDataTypeTraits& record : extra) record.Register();
    EXPECT_EQ(KrzDataTypeTraits::GetRegisteredCount(), 50);
    EXPECT_NE(KrzDataTypeTraits::Find("Weight"), nullptr);
}
