// Data-type registry: the registered list, look-ups by name in their spellings, by type code,
// storage names, additions (a known name answers an unregistered type the caller owns), refused
// releases, emptying and registering again, and failing allocations during registration.
#include "KrzTestAllocHooks.h"

#include "foundation/KrzNamePool.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"

#include <gtest/gtest.h>

#include <string>

using namespace krzsdk;

namespace {

// The name pool and a filled registry for a test's length, as the first manager leaves them.
class DataTypeRegistryTest : public ::testing::Test {
protected:
    // The pool is created before the registry, and TearDown undoes the two in the reverse order. A
    // fatal failure here skips the test's body, but GoogleTest still runs TearDown, so the two
    // calls there must also cope with a set-up that stopped halfway.
    void SetUp() override
    {
        ASSERT_TRUE(KrzNamePool::Create());
        ASSERT_TRUE(KrzRegisterDataTypes());
    }
    void TearDown() override
    {
        KrzUnregisterDataTypes();
        KrzNamePool::Destroy();
    }
};

// Copies the name into a std::string so that EXPECT_EQ compares characters; with the bare pointers
// it would compare addresses.
std::string NameOf(const KrzDataType& dataType) { return dataType.GetName(); }

TEST_F(DataTypeRegistryTest, ListHoldsTheBuiltInTypesInRegistrationOrder)
{
    // 112 entries take the indices 0 to 111. The two look-ups just outside that range, 112 and -1,
    // must answer an invalid type.
    ASSERT_EQ(KrzGetDataTypeCount(), 112);
    EXPECT_EQ(NameOf(KrzGetDataType(0)), "Byte");
    EXPECT_EQ(NameOf(KrzGetDataType(111)), "Alias");
    EXPECT_FALSE(KrzGetDataType(112).IsValid());
    EXPECT_FALSE(KrzGetDataType(-1).IsValid());

    struct Row {
        KrzBuiltInDataType which;
        const char* name;
        KrzTypeCode typeCode;
    };
    const Row rows[] = {
        {KrzBuiltInDataType::StringList, "stringlist", KrzTypeCode::StringList},
        {KrzBuiltInDataType::TimeCode, "TimeCode", KrzTypeCode::Vector},
        {KrzBuiltInDataType::Event, "event", KrzTypeCode::None},
        {KrzBuiltInDataType::Compound, "Compound", KrzTypeCode::None},
        {KrzBuiltInDataType::Action, "Action", KrzTypeCode::Bool},
        {KrzBuiltInDataType::LclTranslation, "Lcl Translation", KrzTypeCode::Vector},
        {KrzBuiltInDataType::MatrixScaling, "Matrix Scaling", KrzTypeCode::Matrix},
        {KrzBuiltInDataType::UnknownTexture, "Unknown texture", KrzTypeCode::Vector},
        {KrzBuiltInDataType::LayerElementUV, "LayerElementUV", KrzTypeCode::Vector2},
        {KrzBuiltInDataType::CameraIndex, "Camera Index", KrzTypeCode::Integer},
        {KrzBuiltInDataType::VisibilityInheritance, "Visibility Inheritance", KrzTypeCode::Bool},
        {KrzBuiltInDataType::Presets, "Presets", KrzTypeCode::Enum},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KrzDataType& builtIn = KrzGetBuiltInDataType(row.which);
        // The enumerator's value is also the index in the list, so a type inserted or moved in one
        // without the other makes this comparison or the name check fail.
        EXPECT_EQ(builtIn, KrzGetDataType(static_cast<int>(row.which)));
        EXPECT_EQ(NameOf(builtIn), row.name);
        EXPECT_EQ(builtIn.GetType(), row.typeCode);
        EXPECT_EQ(builtIn.GetId(), 0);
    }

    // Every entry is distinct and found again under its own name.
    for (int index = 0; index < KrzGetDataTypeCount(); ++index) {
        const KrzDataType entry = KrzGetDataType(index);
        SCOPED_TRACE(entry.GetName());
        // Look-ups ignore case, so two entries whose names differ in case alone could not both be
        // found. One of them would answer for the other and fail here.
        EXPECT_EQ(KrzGetDataTypeFromName(entry.GetName()), entry);
        EXPECT_EQ(KrzGetBuiltInDataType(static_cast<KrzBuiltInDataType>(index)), entry);
    }
}

// Two kinds of spelling are told apart. A registered name matches in any case, so "VECTOR" finds
// "Vector", while a legacy name must match exactly: "Vector3D" finds "Vector", but "VECTOR3D"
// finds nothing. Blanks count as well, so "Vector " with a trailing blank and "Lcl_Translation"
// with an underscore are both unknown.
TEST_F(DataTypeRegistryTest, NamesAreFoundRegardlessOfCaseAndLegacyNamesByteForByte)
{
    struct Row {
        const char* asked;
        const char* found;  // null: the undefined data type
    };
    const Row rows[] = {
        {"Vector", "Vector"},        {"vector", "Vector"},       {"VECTOR", "Vector"},
        {"Vector3D", "Vector"},      {"VECTOR3D", nullptr},      {"vector3d", nullptr},
        {"matrix4x4", "Matrix"},     {"Matrix", "Matrix"},       {"ColorRGB", "Color"},
        {"colorrgb", nullptr},       {"ColorRGBA", "ColorAndAlpha"}, {"KTime", "Time"},
        {"KTimeCode", "TimeCode"},   {"int", "Integer"},         {"double", "Number"},
        {"Vector2D", "Vector2"},     {"Vector4D", "Vector4"},    {"bool", "Bool"},
        {"float", "Float"},          {"enum", "Enum"},           {"lcl translation", "Lcl Translation"},
        {"STRINGLIST", "stringlist"}, {"Lcl_Translation", nullptr}, {"", nullptr},
        {"Vector ", nullptr},        {"Nothing", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        const KrzDataType found = KrzGetDataTypeFromName(row.asked);
        if (row.found) {
            EXPECT_EQ(NameOf(found), row.found);
            // The legacy spelling must lead to the same entry as the registered name, not to
            // another type that happens to carry that name.
            EXPECT_EQ(found, KrzGetDataTypeFromName(row.found));
        } else {
            // An unknown name gives a type that can still be asked: its code is None and its name
            // is the empty string.
            EXPECT_FALSE(found.IsValid());
            EXPECT_EQ(found.GetType(), KrzTypeCode::None);
            EXPECT_EQ(NameOf(found), "");
        }
    }
    EXPECT_FALSE(KrzGetDataTypeFromName(nullptr).IsValid());
}

// Several types share a type code, and the code answers with one of them: Vector gives "Vector",
// not "Color" or "Lcl Translation". The negative rows show that the sign is not simply dropped:
// -17 gives "Enum" just as 17 does, but -1 and -18 give nothing although 1 is "Byte" and 18 is
// "KString".
TEST_F(DataTypeRegistryTest, TypeCodesMapToTheirRepresentativeType)
{
    struct Row {
        // Held as a plain integer so that the table can list values such as 24 and -18, which have
        // no type, beside those that do; the cast is made at the call.
        std::int32_t code;
        const char* found;
    };
    const Row rows[] = {
        {17, "Enum"},     {-17, "Enum"},      {18, "KString"}, {20, "Reference"}, {14, "Vector"},
        {12, "Number"},   {9, "Bool"},        {19, "Time"},    {23, "DateTime"},  {1, "Byte"},
        {0, nullptr},     {24, nullptr},      {-1, nullptr},   {-18, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const KrzDataType found = KrzDataType::FromTypeCode(static_cast<KrzTypeCode>(row.code));
        if (row.found) {
            EXPECT_EQ(found, KrzGetDataTypeFromName(row.found));
        } else {
            EXPECT_FALSE(found.IsValid());
        }
    }
}

// A type with a storage name of its own keeps it; others take the one that goes with their type
// code. "Vector" is stored as "Vector3D", yet "Lcl Translation", which has the same code, is
// stored as "ColorRGB". In the same way "Bool" gives "bool" while "LayerElementHole" gives
// "Action". The name for a code is therefore not always that of the type FromTypeCode answers.
TEST_F(DataTypeRegistryTest, StorageNamesPreferTheTypeThenItsTypeCode)
{
    struct Row {
        const char* dataType;
        const char* storage;
    };
    const Row rows[] = {
        {"Bool", "bool"},
        {"Action", "Action"},
        {"Vector", "Vector3D"},
        {"Color", "ColorRGB"},
        {"TimeCode", "KTimeCode"},
        {"Visibility Inheritance", "Visibility Inheritance"},
        {"Translation UV", "ColorRGB"},
        {"Url", "KString"},
        {"charptr", "charptr"},
        {"Lcl Translation", "ColorRGB"},
        {"Matrix Rotation", "matrix4x4"},
        {"LayerElementHole", "Action"},
        {"LayerElementUndefined", "event"},
        {"Compound", "Compound"},
        {"object", "object"},
        {"Reference", "ReferenceProperty"},
        {"Real", "double"},
        {"Alias", "Alias"},
        {"Camera Index", "int"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dataType);
        EXPECT_STREQ(KrzGetDataTypeFromName(row.dataType).GetStorageName(), row.storage);
    }
    // Even the undefined type has a storage name, the same as "LayerElementUndefined" gets.
    EXPECT_STREQ(KrzDataType().GetStorageName(), "event");

    // Neither of these two types has a storage name of its own, so the type code decides: 99
    // matches nothing and ends at "unknown", Matrix gives "matrix4x4". Both names are new, so the
    // registry owns the types and the test does not destroy them.
    const KrzDataType odd = KrzAddDataType("OddCode", static_cast<KrzTypeCode>(99));
    ASSERT_TRUE(odd.IsValid());
    EXPECT_STREQ(odd.GetStorageName(), "unknown");
    const KrzDataType matrixLike = KrzAddDataType("MyMatrix", KrzTypeCode::Matrix);
    EXPECT_STREQ(matrixLike.GetStorageName(), "matrix4x4");
}

TEST_F(DataTypeRegistryTest, AddingAppendsNewNamesAndAnswersKnownOnesWithTheRegisteredType)
{
    // The new name goes behind the built-in types, at index 112, and raises the count to 113. From
    // then on it is found in any case, like a built-in one.
    const KrzDataType added = KrzAddDataType("My Weight", KrzTypeCode::Float);
    ASSERT_TRUE(added.IsValid());
    ASSERT_EQ(KrzGetDataTypeCount(), 113);
    EXPECT_EQ(KrzGetDataType(112), added);
    EXPECT_EQ(KrzGetDataTypeFromName("MY WEIGHT"), added);
    EXPECT_EQ(added.GetType(), KrzTypeCode::Float);

    // A known name, in any case or as a legacy name, adds nothing and hands back a type of the
    // caller's own, named and typed as asked; releasing it leaves the registry whole.
    struct Row {
        const char* name;
        // Several rows ask for another code than the registered type has, such as Vector4 for
        // "vector". That way the check on the answer's code can tell a type built as asked from a
        // copy of the registered one.
        KrzTypeCode typeCode;
        const char* registered;
    };
    const Row rows[] = {
        {"Bool", KrzTypeCode::Bool, "Bool"},
        {"vector", KrzTypeCode::Vector4, "Vector"},
        {"COLOR", KrzTypeCode::Number, "Color"},
        {"ColorRGB", KrzTypeCode::Vector, "Color"},
        {"my weight", KrzTypeCode::Number, "My Weight"},
    };
    // The process-wide name pool keeps every table name it has seen: seen before the guard.
    for (const Row& row : rows) KrzDataType(row.name, row.typeCode).Destroy();
    // Each answer made below is destroyed in its own round, and the guard ends with the test's
    // body, before TearDown empties the registry that was filled before the guard began.
    krztest::KrzTestAllocGuard guard;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KrzDataType registered = KrzGetDataTypeFromName(row.registered);
        KrzDataType answer = KrzAddDataType(row.name, row.typeCode);
        ASSERT_TRUE(answer.IsValid());
        // Equality does not go by the name: the answer for "Bool" is named exactly like the
        // registered type and still has to differ from it.
        EXPECT_NE(answer, registered);
        EXPECT_EQ(NameOf(answer), row.name);
        EXPECT_EQ(answer.GetType(), row.typeCode);
        EXPECT_EQ(KrzGetDataTypeCount(), 113);
        // The caller owns this answer, so Destroy releases it and leaves the handle invalid. The
        // look-ups that follow prove that the registered type was not released in its place.
        answer.Destroy();
        EXPECT_FALSE(answer.IsValid());
        EXPECT_EQ(KrzGetDataTypeFromName(row.name), registered);
        EXPECT_EQ(NameOf(KrzGetDataTypeFromName(row.name)), row.registered);
    }
    EXPECT_FALSE(KrzAddDataType(nullptr, KrzTypeCode::Bool).IsValid());
}

TEST_F(DataTypeRegistryTest, ReleasingARegisteredTypeIsRefused)
{
    KrzDataType added = KrzAddDataType("Owned By The Registry", KrzTypeCode::Integer);
    KrzDataType builtIn = KrzGetDataTypeFromName("Vector");
    for (KrzDataType* handle : {&added, &builtIn}) {
        // The copy is needed because Destroy works on the handle itself. A refusal shows in the
        // handle still being equal to the copy, where a type owned by the caller would have become
        // invalid.
        const KrzDataType before = *handle;
        handle->Destroy();
        EXPECT_EQ(*handle, before);
    }
    EXPECT_EQ(NameOf(KrzGetDataTypeFromName("owned by the registry")), "Owned By The Registry");
    EXPECT_EQ(KrzGetDataTypeFromName("Vector").GetType(), KrzTypeCode::Vector);
    EXPECT_EQ(KrzGetBuiltInDataType(KrzBuiltInDataType::Vector), builtIn);
    // Registering again keeps the registered tables instead of building copies.
    ASSERT_TRUE(KrzRegisterDataTypes());
    // The count stays at 112 + 1, so the type added above survives the second registration too.
    EXPECT_EQ(KrzGetDataTypeCount(), 113);
    EXPECT_EQ(KrzGetBuiltInDataType(KrzBuiltInDataType::Vector), builtIn);
}

TEST_F(DataTypeRegistryTest, TypeBuiltOnABaseTakesItsTypeCode)
{
    // Only the name is new; the type code comes from the base. "Tint" thus gets Vector from
    // "Color", and with it the storage name "ColorRGB".
    KrzDataType derived("Tint", KrzGetBuiltInDataType(KrzBuiltInDataType::Color));
    ASSERT_TRUE(derived.IsValid());
    EXPECT_EQ(NameOf(derived), "Tint");
    EXPECT_EQ(derived.GetType(), KrzTypeCode::Vector);
    EXPECT_STREQ(derived.GetStorageName(), "ColorRGB");
    // Built outside the registry: not found by name, released by its builder.
    EXPECT_FALSE(KrzGetDataTypeFromName("Tint").IsValid());
    // The registry does not know this type, so emptying it in TearDown would not release it.
    derived.Destroy();
    EXPECT_FALSE(derived.IsValid());
}

TEST_F(DataTypeRegistryTest, EmptyingForgetsEverythingAndRegistrationStartsAgain)
{
    const KrzDataType added = KrzAddDataType("Extra", KrzTypeCode::Integer);
    ASSERT_TRUE(added.IsValid());
    // Emptying releases the added type as well, so the handle in `added` is not used past this
    // point. The look-ups by name, legacy name, code and enumerator must all answer an invalid
    // type while the tables are empty.
    KrzUnregisterDataTypes();
    EXPECT_EQ(KrzGetDataTypeCount(), 0);
    EXPECT_FALSE(KrzGetDataTypeFromName("Bool").IsValid());
    EXPECT_FALSE(KrzGetDataTypeFromName("ColorRGB").IsValid());
    EXPECT_FALSE(KrzGetDataTypeFromName("Extra").IsValid());
    EXPECT_FALSE(KrzDataType::FromTypeCode(KrzTypeCode::Bool).IsValid());
    EXPECT_FALSE(KrzGetBuiltInDataType(KrzBuiltInDataType::Alias).IsValid());

    ASSERT_TRUE(KrzRegisterDataTypes());
    // The count is back at 112, not 113: registering brings back the built-in types, and "Extra"
    // is gone until someone adds it again.
    EXPECT_EQ(KrzGetDataTypeCount(), 112);
    EXPECT_EQ(NameOf(KrzGetDataTypeFromName("ColorRGB")), "Color");
    EXPECT_EQ(KrzGetDataTypeFromName("Bool"), KrzGetBuiltInDataType(KrzBuiltInDataType::Bool));
    EXPECT_FALSE(KrzGetDataTypeFromName("Extra").IsValid());
}

// Does without the fixture, because the managers themselves must do what SetUp and TearDown do for
// the other tests.
TEST(DataTypeRegistryManagerTest, TheFirstManagerRegistersAndTheLastOneEmpties)
{
    KrzManager* first = KrzManager::Create();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(KrzManager::GetDataTypeCount(), 112);
    EXPECT_EQ(NameOf(KrzManager::GetDataType(0)), "Byte");
    EXPECT_EQ(NameOf(KrzManager::GetDataType(111)), "Alias");
    const KrzDataType added = KrzManager::AddDataType("Custom", KrzTypeCode::Integer);
    EXPECT_EQ(KrzManager::GetDataTypeFromName("custom"), added);

    // A second manager neither registers again nor empties the registry when it goes first.
    KrzManager* second = KrzManager::Create();
    ASSERT_NE(second, nullptr);
    // 112 built-in types plus "Custom": a second registration from scratch would have lost the
    // added type or changed the count.
    EXPECT_EQ(KrzManager::GetDataTypeCount(), 113);
    second->Destroy();
    EXPECT_EQ(KrzManager::GetDataTypeCount(), 113);
    EXPECT_EQ(NameOf(KrzManager::GetDataTypeFromName("Vector3D")), "Vector");

    first->Destroy();
    EXPECT_EQ(KrzManager::GetDataTypeCount(), 0);
    EXPECT_FALSE(KrzDataType::FromTypeCode(KrzTypeCode::Vector).IsValid());
}

TEST(DataTypeRegistryAllocationTest, FailedAllocationsLeaveAConsistentRegistryAndNoLeak)
{
    // Registering over a filled registry keeps its tables, which would leave nothing to build in
    // the runs below, so the test starts from an empty one.
    KrzUnregisterDataTypes();
    const auto result = krztest::KrzFailEachAllocation([](int) {
        if (!KrzNamePool::Create()) return;
        const bool complete = KrzRegisterDataTypes();
        const int count = KrzGetDataTypeCount();
        // A registration cut short may leave fewer than 112 entries, but what is listed must be
        // valid and found by name. When it reports success, the count must be exactly 112.
        EXPECT_LE(count, 112);
        if (complete) {
            EXPECT_EQ(count, 112);
        }
        for (int index = 0; index < count; ++index) {
            const KrzDataType entry = KrzGetDataType(index);
            ASSERT_TRUE(entry.IsValid());
            ASSERT_EQ(KrzGetDataTypeFromName(entry.GetName()), entry);
        }
        // Runs after a failed registration as well, and before the pool goes, so that the next run
        // starts from nothing again.
        KrzUnregisterDataTypes();
        KrzNamePool::Destroy();
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
