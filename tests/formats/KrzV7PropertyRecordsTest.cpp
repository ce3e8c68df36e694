// Property records of version 7 files: flags words, type words, values of every type code both
// ways through binary and ASCII files, limits and enum items, raw-data chunks, and what the reader
// does with records that are damaged or do not fit the object.
#include "KrzV7RecordFixture.h"

#include "formats/native7/KrzV7PropertyRecords.h"
#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/scene/KrzNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

using Flags = KrzV7PropertyFlags;
using Built = KrzBuiltInDataType;

// Both encodings run the same test bodies, so an expectation here has to hold for binary and ASCII
// alike. Tests create their objects through the manager and do not delete them one by one; the
// manager's destruction is their only teardown.
class V7PropertyRecords : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { manager = KrzManager::Create(); }
    void TearDown() override { manager->Destroy(); }

    bool Binary() const { return GetParam(); }

    // KrzProperty acts as a handle: setting a value on the returned copy changes the property on
    // the object, which is why calls such as Add(...).SetByte(-7) work. Passing 0 leaves the flags
    // as creation set them, while other values are added as a mask that may hold several bits at
    // once.
    KrzProperty Add(KrzObject* object, Built type, const char* name, std::uint32_t flags = Flags::UserDefined)
    {
        KrzProperty property = KrzProperty::Create(object, KrzGetBuiltInDataType(type), name);
        if (flags != 0) property.ModifyFlag(flags, true);
        return property;
    }

    // Writes the properties block of `from` and reads it into `into`; the reader's status.
    KrzStatus RoundTrip(KrzObject* from, KrzObject* into, bool useTemplate = false)
    {
        // The bytes are finished before any reading starts, so the reader gets nothing from the
        // source object except what was written. The template switch affects the writer alone.
        const KrzBytes bytes = WriteObjectField(Binary(), [&](KrzFieldFile& file) {
            KrzV7WriteObjectProperties(file, from, useTemplate);
        });
        return ReadInto(bytes, into);
    }

    // The reader is expected to return true even for damaged records; what went wrong is reported
    // through the status, which callers compare. The checks are EXPECT because gtest's ASSERT
    // macros need a function that returns void.
    KrzStatus ReadInto(const KrzBytes& bytes, KrzObject* into)
    {
        KrzOpenedObjectField opened(bytes);
        EXPECT_TRUE(opened.IsOpen()) << opened.status.Message();
        EXPECT_TRUE(KrzV7ReadObjectProperties(opened.File(), into, &opened.status));
        return opened.status;
    }

    // A properties block of hand-made "P" records, each given as a function that puts its values.
    KrzBytes Records(const std::vector<std::function<void(KrzFieldFile&)>>& records)
    {
        return WriteObjectField(Binary(), [&](KrzFieldFile& file) {
            file.BeginWriteField("Properties70");
            file.BeginWriteBlock();
            // Records land in the file in the order of the vector. A function that puts nothing
            // still yields a "P" field, just one without values, which is how a record lacking
            // even a name is made.
            for (const auto& record : records) {
                file.BeginWriteField("P");
                record(file);
                file.EndWriteField();
            }
            file.EndWriteBlock();
            file.EndWriteField();
        });
    }

    // The order is fixed: name, type word, data-type word, flags word. Values, limits and enum
    // items come after these four, so a record function calls this first.
    static void Words(KrzFieldFile& file, const char* name, const char* type, const char* dataType, const char* flags)
    {
        file.PutString(name);
        file.PutString(type);
        file.PutString(dataType);
        file.PutString(flags);
    }

    // Whether a written object field holds a properties block at all.
    bool HasPropertiesBlock(const KrzBytes& bytes)
    {
        // A field that cannot be opened also gives false, so the result is true only when the
        // block was really found.
        KrzOpenedObjectField opened(bytes);
        return opened.IsOpen() && opened.File().CountFieldInstances("Properties70") > 0;
    }

    // Set for the duration of one test body: null until SetUp, and no longer usable after
    // TearDown.
    KrzManager* manager = nullptr;
};

// The generator turns the parameter into the test name's suffix, so a failure shows directly which
// encoding broke.
INSTANTIATE_TEST_SUITE_P(Encodings, V7PropertyRecords, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Ascii"; });

} // namespace

// --- Flags and type words ------------------------------------------------------------------------

TEST(V7FlagsWord, LettersInOrderWithMemberDigits)
{
    struct Case {
        std::uint32_t flags;
        const char* word;
    };
    // Locked members take four bits from bit 7 and muted members four bits from bit 11. Each group
    // is written as its letter plus one lower-case hex digit, and the digit is dropped when all
    // four bits are set. So 10u << 7 gives "La", 14u << 11 gives "Me", and the last row builds up
    // as "A+", "U", "H", "L9", "M1".
    const Case cases[] = {
        {0, ""},
        {Flags::Animatable, "A"},
        {Flags::Animatable | Flags::Animated, "A+"},
        {Flags::Animated, ""},  // "+" only follows "A"
        {Flags::UserDefined | Flags::Hidden, "UH"},
        {Flags::Imported | Flags::NotSavable, ""},
        {Flags::LockedMembers, "L"},
        {3u << 7, "L3"},
        {10u << 7, "La"},
        {14u << 11, "Me"},
        {Flags::MutedMembers, "M"},
        {Flags::Animatable | Flags::Animated | Flags::UserDefined | Flags::Hidden | (9u << 7) | (1u << 11), "A+UHL9M1"},
    };
    for (const Case& c : cases) {
        // The caller supplies the storage. The longest word in the table, "A+UHL9M1", needs nine
        // characters with its terminator.
        char word[16];
        EXPECT_STREQ(KrzV7FlagsWord(c.flags, word), c.word) << std::hex << c.flags;
    }
}

TEST(V7FlagsWord, DecodingMemberDigitsAndLetters)
{
    struct Case {
        const char* word;
        std::uint32_t locked;
        std::uint32_t muted;
        bool animatable, animated, userDefined, hidden;
    };
    // A member letter without a usable digit means all four members, and a zero digit counts as no
    // digit, so "L", "L0" and "Lf" all decode to 15. In "LM2" the character after L is a letter,
    // so L gives 15 and decoding goes on with M, whose digit 2 is taken.
    const Case cases[] = {
        {"L", 15, 0, false, false, false, false},
        {"L0", 15, 0, false, false, false, false},
        {"Lf", 15, 0, false, false, false, false},
        {"L3", 3, 0, false, false, false, false},
        {"La", 10, 0, false, false, false, false},
        {"LA", 15, 0, true, false, false, false},  // upper case is no digit: "A" is read as a letter
        {"LM2", 15, 2, false, false, false, false},
        {"A+UH", 0, 0, true, true, true, true},
        {"", 0, 0, false, false, false, false},
        {"M", 0, 15, false, false, false, false},
    };
    for (const Case& c : cases) {
        const KrzV7DecodedFlags decoded = KrzV7DecodeFlagsWord(c.word);
        EXPECT_EQ(decoded.lockedMembers, c.locked) << c.word;
        EXPECT_EQ(decoded.mutedMembers, c.muted) << c.word;
        EXPECT_EQ(decoded.animatable, c.animatable) << c.word;
        EXPECT_EQ(decoded.animated, c.animated) << c.word;
        EXPECT_EQ(decoded.userDefined, c.userDefined) << c.word;
        EXPECT_EQ(decoded.hidden, c.hidden) << c.word;
    }
    // A null word is accepted and decodes like an empty one as far as the locked members go.
    EXPECT_EQ(KrzV7DecodeFlagsWord(nullptr).lockedMembers, 0u);
}

TEST(V7TypeWords, TableWordsAnimatableNamesAndFirstRowOfTheTypeCode)
{
    // This is a plain TEST without the fixture, so it has to create and destroy its own manager.
    KrzManager* manager = KrzManager::Create();
    KrzObject* object = KrzObject::Create(manager, "o");
    struct Case {
        Built type;
        bool animatable;
        const char* typeWord;
        const char* dataTypeWord;
    };
    // The two words together must lead back to the data type. Without the animatable flag the
    // first word comes from the first table row with the same type code, so Translation gets
    // "ColorRGB" just as Color does, and the second word is needed to tell them apart. An
    // animatable property uses its data type's own name as first word, which leaves the second one
    // empty.
    const Case cases[] = {
        {Built::Number, false, "double", "Number"},
        {Built::Number, true, "Number", ""},
        {Built::Bool, false, "bool", ""},
        {Built::Vector, false, "Vector3D", "Vector"},
        {Built::Color, false, "ColorRGB", "Color"},
        {Built::Translation, false, "ColorRGB", "Translation"},  // first row of type code 14
        {Built::LclTranslation, true, "Lcl Translation", ""},
        {Built::Action, false, "Action", ""},
        {Built::LayerElementHole, false, "Action", "LayerElementHole"},  // first row of type code 9
        {Built::VisibilityInheritance, false, "Visibility Inheritance", ""},
        {Built::KString, false, "KString", ""},
        {Built::Matrix, false, "matrix4x4", "Matrix"},
        {Built::DateTime, false, "DateTime", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Adding a char to a std::string concatenates, giving "p0", "p1" and so on. The properties
        // all sit on one object, so the running number keeps their names distinct.
        const std::string name = 'p' + std::to_string(index++);
        KrzProperty property = KrzProperty::Create(object, KrzGetBuiltInDataType(c.type), name.c_str());
        // The flag is written for false as well, so the case decides it whatever state the
        // property was created in.
        property.ModifyFlag(Flags::Animatable, c.animatable);
        // The type word has to be fetched first, because the data-type word depends on which type
        // word was chosen.
        const char* typeWord = KrzV7TypeWord(property);
        EXPECT_STREQ(typeWord, c.typeWord) << KrzGetBuiltInDataType(c.type).GetName();
        EXPECT_STREQ(KrzV7DataTypeWord(property, typeWord), c.dataTypeWord) << KrzGetBuiltInDataType(c.type).GetName();
    }
    manager->Destroy();
}

// --- Values both ways ----------------------------------------------------------------------------

TEST_P(V7PropertyRecords, EveryTypeCodeReadsBackWithItsFlags)
{
    KrzObject* from = KrzObject::Create(manager, "from");
    // The integer values are picked to expose a wrong width or sign: 250 would turn into -6 as a
    // signed byte, 65000 does not fit a signed short, 4000000000 exceeds the signed 32-bit maximum
    // of 2147483647, and the 64-bit values do not fit 32 bits.
    Add(from, Built::Byte, "byte").SetByte(-7);
    Add(from, Built::UByte, "ubyte").SetUByte(250);
    Add(from, Built::Short, "short").SetShort(-30000);
    Add(from, Built::UShort, "ushort").SetUShort(65000);
    Add(from, Built::UInteger, "uint").SetUInt(4000000000u);
    Add(from, Built::LongLong, "longlong").SetLongLong(-1234567890123ll);
    Add(from, Built::ULongLong, "ulonglong").SetULongLong(0xFEDCBA9876543210ull);
    Add(from, Built::HalfFloat, "half").SetHalfFloat(KrzHalfFloat(1.5f));
    Add(from, Built::Bool, "bool").SetBool(true);
    Add(from, Built::Integer, "int", Flags::UserDefined | Flags::Hidden | (3u << 7)).SetInt(-42);
    Add(from, Built::Float, "float").SetFloat(0.25f);
    // The comparison below is exact, so passing this value through a float on the way would show:
    // 0.1f widened to double is not equal to 0.1.
    Add(from, Built::Number, "number", Flags::UserDefined | Flags::Animatable | Flags::Animated).SetDouble(0.1);
    Add(from, Built::Vector2, "vector2").SetVector2(KrzVector2(1.5, -2.5));
    KrzVectorTemplate3<double> vector;
    vector[0] = 1;
    vector[1] = 2;
    vector[2] = 3.125;
    Add(from, Built::Vector, "vector").SetVector(vector);
    KrzVectorTemplate4<double> vector4;
    for (int i = 0; i < 4; ++i) vector4[i] = 0.5 * i;
    Add(from, Built::ColorAndAlpha, "color4").SetVector4(vector4);
    KrzPropertyMatrix matrix;
    for (int r = 0; r < 4; ++r) {
        // The sixteen elements all differ, so swapped rows and columns cannot go unnoticed: [3][1]
        // is 12 + 1 + 0.5 = 13.5 and [1][3] is 4 + 3 + 0.5 = 7.5, and both are checked after
        // reading.
        for (int c = 0; c < 4; ++c) matrix[r][c] = r * 4 + c + 0.5;
    }
    Add(from, Built::Matrix, "matrix").SetMatrix(matrix);
    KrzProperty choice = Add(from, Built::Enum, "enum");
    choice.AddEnumValue("a");
    choice.AddEnumValue("b");
    choice.SetEnum(1);
    // The two escaped bytes form one UTF-8 character, so the text tests bytes outside ASCII in
    // both encodings. A hex escape runs on through any hex digits that follow it; the "l" is none,
    // so the escape ends where intended.
    Add(from, Built::KString, "text", Flags::UserDefined | (15u << 11)).SetString(KrzString("h\xC3\xA9llo"));
    Add(from, Built::Time, "time").SetTime(KrzTimeValue(46186158000ll * 3));
    Add(from, Built::Distance, "distance").SetDistance(KrzDistance(2.5f, "km"));
    Add(from, Built::DateTime, "date").SetDateTime(KrzDateTime(24, 12, 2020, 13, 14, 15, 16));
    // No value is set, so this tests that an invalid date stays invalid instead of coming back as
    // some real date.
    Add(from, Built::DateTime, "emptyDate");
    // The leading zero matters: code that treated the content as a C string would end up with an
    // empty blob.
    const unsigned char bytes[3] = {0, 0xff, 7};
    Add(from, Built::Blob, "blob").SetBlob(KrzBlob(bytes, 3));
    Add(from, Built::Blob, "emptyBlob");
    Add(from, Built::Compound, "compound");
    KrzProperty parent = from->FindProperty("compound");
    // The child hangs below the compound property, not directly on the object, so it is looked up
    // later by the path "compound|inner".
    KrzProperty::CreateOnPage(parent, KrzGetBuiltInDataType(Built::Number), "inner").SetDouble(4.5);

    KrzObject* into = KrzObject::Create(manager, "into");
    const KrzStatus status = RoundTrip(from, into);
    EXPECT_EQ(status.code, KrzStatusCode::Success) << status.Message();

    // The hierarchical lookup takes plain names as well as paths with "|", so one helper serves
    // top-level and nested properties.
    auto get = [&](const char* name) { return into->FindPropertyHierarchical(name); };
    EXPECT_EQ(get("byte").GetByte(), -7);
    EXPECT_EQ(get("ubyte").GetUByte(), 250);
    EXPECT_EQ(get("short").GetShort(), -30000);
    EXPECT_EQ(get("ushort").GetUShort(), 65000);
    EXPECT_EQ(get("uint").GetUInt(), 4000000000u);
    EXPECT_EQ(get("longlong").GetLongLong(), -1234567890123ll);
    EXPECT_EQ(get("ulonglong").GetULongLong(), 0xFEDCBA9876543210ull);
    EXPECT_EQ(get("half").GetHalfFloat().ToFloat(), 1.5f);
    EXPECT_TRUE(get("bool").GetBool());
    EXPECT_EQ(get("int").GetInt(), -42);
    EXPECT_EQ(get("float").GetFloat(), 0.25f);
    EXPECT_EQ(get("number").GetDouble(), 0.1);
    EXPECT_EQ(get("vector2").GetVector2().y, -2.5);
    EXPECT_EQ(get("vector").GetVector()[2], 3.125);
    EXPECT_EQ(get("color4").GetVector4()[3], 1.5);
    EXPECT_EQ(get("matrix").GetMatrix()[3][1], 13.5);
    EXPECT_EQ(get("matrix").GetMatrix()[1][3], 7.5);
    // A wrong count stops the test here, before items are asked for by index.
    ASSERT_EQ(get("enum").GetEnumCount(), 2);
    EXPECT_STREQ(get("enum").GetEnumValue(0), "a");
    EXPECT_STREQ(get("enum").GetEnumValue(1), "b");
    EXPECT_EQ(get("enum").GetEnum(), 1);
    EXPECT_STREQ(get("text").GetString().Text(), "h\xC3\xA9llo");
    EXPECT_EQ(get("time").GetTime().Get(), 46186158000ll * 3);
    EXPECT_EQ(get("distance").GetDistance(), KrzDistance(2.5f, "km"));
    EXPECT_EQ(get("date").GetDateTime(), KrzDateTime(24, 12, 2020, 13, 14, 15, 16));
    EXPECT_FALSE(get("emptyDate").GetDateTime().IsValid());
    EXPECT_EQ(get("blob").GetBlob(), KrzBlob(bytes, 3));
    EXPECT_EQ(get("emptyBlob").GetBlob().Size(), 0);
    EXPECT_EQ(get("compound|inner").GetDouble(), 4.5);

    // Data types come back from the words, flags from the flags word; every new property is
    // marked imported.
    EXPECT_EQ(KrzDataType(get("color4").GetPropertyDataType()), KrzGetBuiltInDataType(Built::ColorAndAlpha));
    EXPECT_EQ(KrzDataType(get("number").GetPropertyDataType()), KrzGetBuiltInDataType(Built::Number));
    // Imported is left out of the mask because it is meant to differ: the source properties lack
    // it and the read ones have it.
    const std::uint32_t mask = Flags::Animatable | Flags::Animated | Flags::UserDefined | Flags::Hidden |
                               Flags::LockedMembers | Flags::MutedMembers;
    // These four cover different flags words: "UHL3" for int, "A+U" for number, "UM" for text with
    // its full set of muted bits, and a plain "U" for byte.
    for (const char* name : {"int", "number", "text", "byte"}) {
        EXPECT_EQ(get(name).GetFlags() & mask, from->FindProperty(name).GetFlags() & mask) << name;
        EXPECT_TRUE(get(name).GetFlag(Flags::Imported)) << name;
    }
}

TEST_P(V7PropertyRecords, LargeBlobSpansChunksOfTheEncodingLimit)
{
    KrzObject* from = KrzObject::Create(manager, "from");
    std::vector<unsigned char> content(1 << 20);
    // The first term repeats every 256 bytes; the second adds one for every further 512 bytes, so
    // byte 0 is 0 while byte 512 is 1. Neighbouring stretches therefore differ, and a chunk that
    // was dropped, repeated or put in the wrong place changes the comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    Add(from, Built::Blob, "blob").SetBlob(KrzBlob(content.data(), static_cast<std::int32_t>(content.size())));
    KrzObject* into = KrzObject::Create(manager, "into");
    EXPECT_EQ(RoundTrip(from, into).code, KrzStatusCode::Success);
    const KrzBlob blob = into->FindProperty("blob").GetBlob();
    // This must stop the test on a mismatch, because the memcmp below reads the full content size
    // from the blob.
    ASSERT_EQ(blob.Size(), static_cast<std::int32_t>(content.size()));
    EXPECT_EQ(std::memcmp(blob.Access(), content.data(), content.size()), 0);
}

TEST_P(V7PropertyRecords, LimitsAndEnumItemsOfUserProperties)
{
    KrzObject* from = KrzObject::Create(manager, "from");
    // The writer puts limits into a record only when both of these flags are present. The property
    // "notAnimatable" below has just the first, so its limits 1 and 2 do not reach the file.
    const std::uint32_t animatableUser = Flags::UserDefined | Flags::Animatable;
    // The handle is kept so that the source can be inspected after the write. With no limits set,
    // the value 2.5 goes out as lower and upper limit too.
    KrzProperty bare = Add(from, Built::Number, "bare", animatableUser);
    bare.SetDouble(2.5);
    KrzProperty bounded = Add(from, Built::Integer, "bounded", animatableUser);
    bounded.SetInt(5);
    bounded.SetLimits(-3, 300);
    KrzProperty byteHigh = Add(from, Built::Byte, "byteHigh", animatableUser);
    byteHigh.SetLimits(-100, 100);
    KrzProperty half = Add(from, Built::HalfFloat, "half", animatableUser);
    half.SetHalfFloat(KrzHalfFloat(0.5f));
    half.SetLimits(0, 1);
    KrzProperty noLimits = Add(from, Built::Number, "notAnimatable");  // user only: no limits written
    noLimits.SetLimits(1, 2);

    KrzObject* into = KrzObject::Create(manager, "into");
    EXPECT_EQ(RoundTrip(from, into).code, KrzStatusCode::Success);

    // Writing stored the value as both limits, yet left the property without limits.
    EXPECT_FALSE(bare.HasLowerLimit());
    EXPECT_FALSE(bare.HasUpperLimit());
    KrzProperty read = into->FindProperty("bare");
    EXPECT_EQ(read.GetLowerLimit(), 2.5);
    EXPECT_EQ(read.GetUpperLimit(), 2.5);
    EXPECT_EQ(into->FindProperty("bounded").GetLowerLimit(), -3);
    EXPECT_EQ(into->FindProperty("bounded").GetUpperLimit(), 300);
    EXPECT_EQ(into->FindProperty("byteHigh").GetLowerLimit(), -100);
    EXPECT_EQ(into->FindProperty("byteHigh").GetUpperLimit(), 100);
    EXPECT_EQ(into->FindProperty("half").GetUpperLimit(), 1);
    EXPECT_FALSE(into->FindProperty("notAnimatable").HasLowerLimit());
}

TEST_P(V7PropertyRecords, UnsavableReferenceEqualAndTemplateValuedPropertiesWriteNoBlock)
{
    KrzObject* empty = KrzObject::Create(manager, "empty");
    // The explicit argument replaces the default UserDefined flag. With its only added property
    // left out, the writer must not leave an empty block behind.
    Add(empty, Built::Number, "skipped", Flags::NotSavable).SetDouble(1);
    EXPECT_FALSE(HasPropertiesBlock(WriteObjectField(Binary(), [&](KrzFieldFile& f) {
        KrzV7WriteObjectProperties(f, empty, false);
    })));

    // Every property of a fresh node shows its class template's value.
    KrzNode* node = KrzNode::Create(manager, "node");
    EXPECT_FALSE(HasPropertiesBlock(WriteObjectField(Binary(), [&](KrzFieldFile& f) {
        KrzV7WriteObjectProperties(f, node, true);
    })));
    // Without the template marker they are all written; a locked member keeps one in either way.
    EXPECT_TRUE(HasPropertiesBlock(WriteObjectField(Binary(), [&](KrzFieldFile& f) {
        KrzV7WriteObjectProperties(f, node, false);
    })));
    // This has to come after the check that expects no block, since from here on the node differs
    // from its template. One set bit out of the four member locks is enough, even though the value
    // still equals the template's.
    node->GetFirstProperty().ModifyFlag(1u << 7, true);
    EXPECT_TRUE(HasPropertiesBlock(WriteObjectField(Binary(), [&](KrzFieldFile& f) {
        KrzV7WriteObjectProperties(f, node, true);
    })));

    KrzObject* source = KrzObject::Create(manager, "source");
    Add(source, Built::Number, "same").SetDouble(3);
    Add(source, Built::Number, "changed").SetDouble(3);
    KrzObject* clone = source->Clone(1);
    ASSERT_NE(clone, nullptr);
    // The next check depends on this link: the writer leaves out a property whose value equals the
    // one on the referenced object. The template switch is off there, so that comparison alone
    // explains the missing block.
    ASSERT_EQ(clone->GetReferencedObject(), source);
    EXPECT_FALSE(HasPropertiesBlock(WriteObjectField(Binary(), [&](KrzFieldFile& f) {
        KrzV7WriteObjectProperties(f, clone, false);
    })));
    // Now 4 differs from the source's 3, so one record is written. The read-back shows that "same"
    // is still left out and is not written along with its changed neighbour.
    clone->FindProperty("changed").SetDouble(4);
    KrzObject* into = KrzObject::Create(manager, "into");
    RoundTrip(clone, into);
    EXPECT_FALSE(into->FindProperty("same").IsValid());
    EXPECT_EQ(into->FindProperty("changed").GetDouble(), 4);
}

// --- The reader on records that do not fit ----------------------------------------------------------

TEST_P(V7PropertyRecords, DataTypeWordsResolveInOrderAndUnknownOnesAreSkipped)
{
    // In "v" the empty data-type word leaves the decision to "Vector3D". In "first" the two words
    // disagree, and the value is put as a double to suit the data-type word. "unknown" resolves
    // through neither word and creates nothing, and the record after it must still be read.
    const KrzBytes bytes = Records({
        [](KrzFieldFile& f) { Words(f, "n", "double", "Number", ""); f.PutDouble(1.5); },
        [](KrzFieldFile& f) { Words(f, "v", "Vector3D", "", ""); f.PutDouble(1); f.PutDouble(2); f.PutDouble(3); },
        // The data-type word wins over the type word; an unknown one falls back to the type word.
        [](KrzFieldFile& f) { Words(f, "first", "KString", "Number", ""); f.PutDouble(2); },
        [](KrzFieldFile& f) { Words(f, "fallback", "int", "NoSuchType", ""); f.PutInt(7); },
        [](KrzFieldFile& f) { Words(f, "unknown", "NoSuchType", "", ""); f.PutInt(1); },
        [](KrzFieldFile& f) { Words(f, "action", "Action", "", "A"); f.PutBool(true); },
    });
    KrzObject* into = KrzObject::Create(manager, "into");
    ReadInto(bytes, into);
    EXPECT_EQ(KrzDataType(into->FindProperty("n").GetPropertyDataType()), KrzGetBuiltInDataType(Built::Number));
    EXPECT_EQ(into->FindProperty("n").GetDouble(), 1.5);
    EXPECT_EQ(KrzDataType(into->FindProperty("v").GetPropertyDataType()), KrzGetBuiltInDataType(Built::Vector));
    EXPECT_EQ(into->FindProperty("v").GetVector()[2], 3);
    EXPECT_EQ(into->FindProperty("first").GetType(), KrzTypeCode::Number);
    EXPECT_EQ(into->FindProperty("first").GetDouble(), 2);
    EXPECT_EQ(into->FindProperty("fallback").GetInt(), 7);
    EXPECT_FALSE(into->FindProperty("unknown").IsValid());
    // An action property is created with its flags; its value is not read.
    EXPECT_TRUE(into->FindProperty("action").GetFlag(Flags::Animatable));
    EXPECT_FALSE(into->FindProperty("action").GetBool());
}

TEST_P(V7PropertyRecords, ExistingPropertiesKeepTheirTypeAndTakeTheRecordsFlags)
{
    KrzObject* into = KrzObject::Create(manager, "into");
    // The starting flags are the opposite of the record's "U": animatable, hidden and two locked
    // bits set, but not user-defined. The checks below thus show that the record's flags replace
    // the old ones and are not merged into them.
    KrzProperty existing = Add(into, Built::Integer, "existing", Flags::Animatable | Flags::Hidden | (2u << 7));
    KrzProperty parent = Add(into, Built::Compound, "parent", 0);
    KrzProperty items = Add(into, Built::Enum, "items");
    items.AddEnumValue("old");
    // In "existing" the numbers are value 12, lower limit 1 and upper limit 20. The reader takes
    // limits from a record marked "U" alone, while the writer also asks for the animatable flag.
    // In "items" the index comes before the item list, which is split at "~".
    const KrzBytes bytes = Records({
        // A double record for an int property is read as an int: its own type decides.
        [](KrzFieldFile& f) { Words(f, "existing", "double", "Number", "U"); f.PutInt(12); f.PutInt(1); f.PutInt(20); },
        [](KrzFieldFile& f) { Words(f, "parent|child", "double", "Number", ""); f.PutDouble(6); },
        [](KrzFieldFile& f) { Words(f, "missing|child", "double", "Number", ""); f.PutDouble(6); },
        [](KrzFieldFile& f) { Words(f, "items", "enum", "", "U"); f.PutInt(2); f.PutString("x~y~z"); },
    });
    ReadInto(bytes, into);
    EXPECT_EQ(existing.GetType(), KrzTypeCode::Integer);
    EXPECT_EQ(existing.GetInt(), 12);
    EXPECT_FALSE(existing.GetFlag(Flags::Animatable));
    EXPECT_FALSE(existing.GetFlag(Flags::Hidden));
    EXPECT_TRUE(existing.GetFlag(Flags::UserDefined));
    EXPECT_EQ(existing.GetFlags() & Flags::LockedMembers, 0u);
    // The imported mark goes to properties the reader creates, not to those it finds, as the new
    // child further down shows.
    EXPECT_FALSE(existing.GetFlag(Flags::Imported));
    EXPECT_EQ(existing.GetLowerLimit(), 1);
    EXPECT_EQ(existing.GetUpperLimit(), 20);
    KrzProperty child = into->FindPropertyHierarchical("parent|child");
    ASSERT_TRUE(child.IsValid());
    EXPECT_EQ(child.GetParent(), parent);
    EXPECT_EQ(child.GetDouble(), 6);
    EXPECT_TRUE(child.GetFlag(Flags::Imported));
    // A path whose parent does not exist is dropped; the reader does not create the parent to make
    // it fit.
    EXPECT_FALSE(into->FindProperty("missing").IsValid());
    // Read items replace the old ones; the index then refers to them.
    ASSERT_EQ(items.GetEnumCount(), 3);
    EXPECT_STREQ(items.GetEnumValue(0), "x");
    EXPECT_STREQ(items.GetEnumValue(2), "z");
    // Index 2 is valid for the new list of three, where it means "z"; the old list had just one
    // item.
    EXPECT_EQ(items.GetEnum(), 2);
}

TEST_P(V7PropertyRecords, MissingAndMistypedValuesReadZeroAndInventNoLimits)
{
    KrzObject* into = KrzObject::Create(manager, "into");
    // A fresh object may already have properties of its own, so the test counts the increase and
    // not the total.
    const int before = into->GetPropertyCount();
    // Absent numbers must not turn into limits of zero: "missing" is marked "AU" but has no
    // values, and "oneLimit" has value 3 and lower limit -1 but no upper one. "vector" gets its
    // first component from the file and zero for the others.
    const KrzBytes bytes = Records({
        [](KrzFieldFile& f) { Words(f, "missing", "double", "Number", "AU"); },
        [](KrzFieldFile& f) { Words(f, "mistyped", "int", "", ""); f.PutString("not a number"); },
        [](KrzFieldFile& f) { Words(f, "vector", "Vector3D", "", ""); f.PutDouble(1); },
        [](KrzFieldFile& f) { Words(f, "text", "KString", "", ""); },
        [](KrzFieldFile& f) { Words(f, "oneLimit", "int", "", "U"); f.PutInt(3); f.PutInt(-1); },
        [](KrzFieldFile& f) { Words(f, "date", "DateTime", "", ""); f.PutString("31/02"); },
        [](KrzFieldFile&) {},  // no words at all: no name, nothing created
    });
    ReadInto(bytes, into);
    ASSERT_TRUE(into->FindProperty("missing").IsValid());
    EXPECT_EQ(into->FindProperty("missing").GetDouble(), 0);
    EXPECT_FALSE(into->FindProperty("missing").HasLowerLimit());
    EXPECT_FALSE(into->FindProperty("missing").HasUpperLimit());
    EXPECT_EQ(into->FindProperty("mistyped").GetInt(), 0);
    EXPECT_EQ(into->FindProperty("vector").GetVector()[0], 1);
    EXPECT_EQ(into->FindProperty("vector").GetVector()[1], 0);
    EXPECT_STREQ(into->FindProperty("text").GetString().Text(), "");
    EXPECT_EQ(into->FindProperty("oneLimit").GetLowerLimit(), -1);
    EXPECT_FALSE(into->FindProperty("oneLimit").HasUpperLimit());
    EXPECT_FALSE(into->FindProperty("date").GetDateTime().IsValid());
    // Seven records give six properties: damaged or absent values still create the property, but a
    // record without a name does not.
    EXPECT_EQ(into->GetPropertyCount() - before, 6);
}

TEST_P(V7PropertyRecords, DamagedBlobsAllocateNothingBeyondTheirBytes)
{
    const unsigned char bytes[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        std::int32_t count;
        int chunkValues;  // values of one "BinaryData" record, each the four bytes; -1 an empty value
        KrzStatusCode code;
        std::int32_t size;  // of the blob read; -1 when none is set
    };
    // The count announces a size and the chunks supply the bytes. With too few bytes the blob
    // keeps what arrived and the status is InvalidParameter: "huge" announces 2147483647 but ends
    // up with the 8 bytes of two values. With too many, "longer" stops at the announced 6 of 8 and
    // succeeds. A negative count or an empty value gives UnknownError and sets no blob.
    const Case cases[] = {
        {"negative", -5, 1, KrzStatusCode::UnknownError, -1},
        {"huge", 0x7fffffff, 2, KrzStatusCode::InvalidParameter, 8},
        {"short", 10, 1, KrzStatusCode::InvalidParameter, 4},
        {"noChunks", 6, 0, KrzStatusCode::InvalidParameter, 0},
        {"longer", 6, 2, KrzStatusCode::Success, 6},
        {"emptyValue", 6, -1, KrzStatusCode::UnknownError, -1},
    };
    for (const Case& c : cases) {
        const KrzBytes file = Records({[&](KrzFieldFile& f) {
            Words(f, "blob", "Blob", "", "");
            f.PutInt(c.count);
            f.BeginWriteBlock();
            // With 0 the block is written but holds no "BinaryData" field. With -1 the field holds
            // just the empty string, because the loop below does not run.
            if (c.chunkValues != 0) {
                f.BeginWriteField("BinaryData");
                if (c.chunkValues < 0) f.PutString("");
                for (int i = 0; i < c.chunkValues; ++i) f.PutBytes(bytes, 4);
                f.EndWriteField();
            }
            f.EndWriteBlock();
        }});
        KrzObject* into = KrzObject::Create(manager, c.name);
        const KrzStatus status = ReadInto(file, into);
        EXPECT_EQ(status.code, c.code) << c.name << ": " << status.Message();
        const KrzProperty blob = into->FindProperty("blob");
        // A failed value does not undo the property, which exists in each of these cases.
        ASSERT_TRUE(blob.IsValid()) << c.name;
        // An unset blob and an empty one both report size 0, so the size cannot tell "noChunks"
        // from "negative"; the status code checked above does.
        if (c.size >= 0) {
            EXPECT_EQ(blob.GetBlob().Size(), c.size) << c.name;
        } else {
            EXPECT_EQ(blob.GetBlob().Size(), 0) << c.name;
        }
        if (c.code == KrzStatusCode::UnknownError) {
            // The sign of the count separates the two UnknownError cases: "negative" fails with
            // the first text, "emptyValue" with the second.
            const std::string expected = c.count < 0 ? "Error decoding binary data chunk. Cannot write data."
                                                     : "Error decoding binary data chunk. The file may be corrupted.";
            EXPECT_EQ(status.Message(), expected) << c.name;
        }
    }
}

TEST(V7MemorySink, RefusesBadCountsAndOverflow)
{
    KrzV7MemorySink sink;
    EXPECT_FALSE(sink.Begin(-1));
    // This is 2147483648, one more than a signed 32-bit size can hold, so the count has to be
    // passed as 64 bits for the check to see it. A refused count does not spoil the sink, which
    // accepts a proper one next.
    EXPECT_FALSE(sink.Begin(0x80000000ll));
    ASSERT_TRUE(sink.Begin(5));
    EXPECT_TRUE(sink.Write("abc", 3));
    // Three of five bytes are taken, so three more would make six. The write is refused as a
    // whole, not cut to fit: the next two bytes still find room, and the final content is "abcde"
    // with no stray "a" in between.
    EXPECT_FALSE(sink.Write("abc", 3));
    EXPECT_TRUE(sink.Write("de", 2));
    // Stops the test on a wrong size, since the comparison below reads five bytes.
    ASSERT_EQ(sink.Size(), 5);
    EXPECT_EQ(std::memcmp(sink.Data(), "abcde", 5), 0);
}
