// Property value holder and flag set.
#include "objects/KrzPropertyFlagSet.h"
#include "objects/KrzPropertyValue.h"

#include "KrzTestAllocHooks.h"

#include "foundation/KrzBlob.h"
#include "foundation/KrzDateTime.h"
#include "foundation/KrzDistance.h"
#include "foundation/KrzString.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace krzsdk;

// Exercises a holder that keeps one value of the type named by a KrzTypeCode, and then a flag set
// that lays local decisions over inherited flags. A holder is made by Create or Clone, read and
// changed through Get and Set, and ended either by Destroy or by the Release that brings its count
// down to 0, so each holder must meet just one of these ends. The later holder tests repeat that
// path under an allocation guard and with failing allocations, comparing contents with
// KrzTypeCompare. The flag set test keeps one object throughout, so its expectations depend on the
// calls before them.
TEST(KrzPropertyValueTest, CreateCopiesAndConverts)
{
    const double source = 4.75;
    KrzPropertyValue* holder = KrzPropertyValue::Create(&source, KrzTypeCode::Number);
    ASSERT_NE(holder, nullptr);
    // A new holder starts at count 0, not 1, so it needs Destroy unless AddRef is called first.
    EXPECT_EQ(holder->GetRefCount(), 0);
    EXPECT_EQ(holder->GetTypeSize(), 8);
    // Reading a Number as an Integer drops the fraction: 4.75 gives 4, not 5.
    std::int32_t asInt = 0;
    EXPECT_TRUE(holder->Get(&asInt, KrzTypeCode::Integer));
    EXPECT_EQ(asInt, 4);
    // The holder was made as a Number but is now given text. Its clone must read as 1.5, so the
    // text has to be converted and the clone has to take the changed value, not the first one.
    const KrzString text("1.5");
    EXPECT_TRUE(holder->Set(&text, KrzTypeCode::KString));
    KrzPropertyValue* clone = holder->Clone();
    double cloned = 0.0;
    EXPECT_TRUE(clone->Get(&cloned, KrzTypeCode::Number));
    EXPECT_EQ(cloned, 1.5);
    KrzPropertyValue::Destroy(clone);
    KrzPropertyValue::Destroy(holder);
    // Destroy has to accept null; the allocation failure test below relies on it.
    KrzPropertyValue::Destroy(nullptr);
}

TEST(KrzPropertyValueTest, ReferenceAndSizelessTypes)
{
    int target = 0;
    // Create takes the address of a value, so a reference is passed as the address of a pointer.
    // GetValue likewise gives the address of the stored pointer, which is why the check casts and
    // dereferences it.
    void* reference = &target;
    KrzPropertyValue* ref = KrzPropertyValue::Create(&reference, KrzTypeCode::Reference);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(*static_cast<void* const*>(ref->GetValue()), nullptr);  // a reference is never copied in
    KrzPropertyValue::Destroy(ref);

    // A None holder exists but has no storage. Get and Set must therefore refuse even a Number,
    // instead of touching a null value.
    KrzPropertyValue* none = KrzPropertyValue::Create(nullptr, KrzTypeCode::None);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetValue(), nullptr);
    double value = 1.0;
    EXPECT_FALSE(none->Get(&value, KrzTypeCode::Number));
    EXPECT_FALSE(none->Set(&value, KrzTypeCode::Number));
    KrzPropertyValue::Destroy(none);
}

TEST(KrzPropertyValueTest, ReleaseDestroysOnTheLastReference)
{
    KrzPropertyValue* fresh = KrzPropertyValue::Create(nullptr, KrzTypeCode::KString);
    fresh->Release();  // count 0 -> -1: nothing freed
    EXPECT_EQ(fresh->GetRefCount(), -1);
    KrzPropertyValue::Destroy(fresh);
    // Two AddRef calls bring the count to 2, the first Release leaves 1 and the second reaches 0
    // and frees the holder. Nothing may use shared after that.
    KrzPropertyValue* shared = KrzPropertyValue::Create(nullptr, KrzTypeCode::KString);
    shared->AddRef();
    shared->AddRef();
    shared->Release();
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared->Release();  // freed; the sanitizer reports a leak otherwise
}

TEST(KrzPropertyValueTest, EveryTypeKeepsItsValueThroughCloneAndRelease)
{
    // Each value is written as its type's bytes and read back from a clone; plain types live in
    // the holder's block, the others beside it, and both must be whole and freed once.
    double matrix[16];
    // The elements all differ and are exact in binary, so a lost or misplaced one shows up in the
    // comparison.
    for (int i = 0; i < 16; ++i) matrix[i] = i + 0.25;
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const KrzString text("text");
    const KrzBlob blob(bytes, 3);
    const KrzDistance distance(2.5f, "cm");
    // The source is untyped, so nothing checks its length. A new case must point to at least as
    // many bytes as its type reads; vectors and the matrix use the sixteen doubles for that
    // reason.
    struct Case {
        KrzTypeCode code;
        const void* source;
    };
    const Case cases[] = {
        {KrzTypeCode::Byte, bytes},      {KrzTypeCode::UByte, bytes},   {KrzTypeCode::Short, bytes},
        {KrzTypeCode::UShort, bytes},    {KrzTypeCode::UInteger, bytes}, {KrzTypeCode::LongLong, bytes},
        {KrzTypeCode::ULongLong, bytes}, {KrzTypeCode::HalfFloat, bytes}, {KrzTypeCode::Integer, bytes},
        {KrzTypeCode::Float, matrix},    {KrzTypeCode::Number, matrix},  {KrzTypeCode::Vector2, matrix},
        {KrzTypeCode::Vector, matrix},   {KrzTypeCode::Vector4, matrix}, {KrzTypeCode::Matrix, matrix},
        {KrzTypeCode::Enum, bytes},      {KrzTypeCode::StringList, bytes}, {KrzTypeCode::Time, bytes},
        {KrzTypeCode::KString, &text},   {KrzTypeCode::Blob, &blob},    {KrzTypeCode::Distance, &distance},
    };
    for (const Case& c : cases) {
        // A guard for each case ties an imbalance to a single type code.
        krztest::KrzTestAllocGuard guard;
        KrzPropertyValue* holder = KrzPropertyValue::Create(c.source, c.code);
        ASSERT_NE(holder, nullptr) << static_cast<int>(c.code);
        EXPECT_EQ(holder->GetType(), c.code);
        // The value must be aligned for double whatever its type, even for a single byte.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(holder->GetValue()) % alignof(double), 0u);
        KrzPropertyValue* clone = holder->Clone();
        ASSERT_NE(clone, nullptr);
        EXPECT_TRUE(KrzTypeCompare(clone->GetValue(), c.source, c.code)) << static_cast<int>(c.code);
        // The clone's count goes 0, 1, 0 and so frees it, while the holder ends through Destroy.
        // Both ways out are thus run for each type.
        clone->AddRef();
        clone->Release();
        KrzPropertyValue::Destroy(holder);
    }
    // A code no type has holds nothing; one beyond every code reads as none.
    KrzPropertyValue* odd = KrzPropertyValue::Create(nullptr, static_cast<KrzTypeCode>(99));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->GetType(), static_cast<KrzTypeCode>(99));
    EXPECT_EQ(odd->GetValue(), nullptr);
    KrzPropertyValue::Destroy(odd);
    // The code 99 above is reported back unchanged, but 1 << 20 (1048576) becomes None. Both calls
    // still give a real holder that has to be destroyed.
    KrzPropertyValue* far = KrzPropertyValue::Create(nullptr, static_cast<KrzTypeCode>(1 << 20));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->GetType(), KrzTypeCode::None);
    KrzPropertyValue::Destroy(far);

    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        for (const KrzTypeCode code : {KrzTypeCode::Vector, KrzTypeCode::KString}) {
            const void* source = code == KrzTypeCode::KString ? static_cast<const void*>(&text) : matrix;
            KrzPropertyValue* holder = KrzPropertyValue::Create(source, code);
            if (holder == nullptr) continue;
            // Clone may give null when its allocation fails; Destroy takes that, so no check is
            // needed and the holder is still destroyed below.
            KrzPropertyValue::Destroy(holder->Clone());
            KrzPropertyValue::Destroy(holder);
        }
    });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

// Texts, blobs, distances and dates live in their holder's block: made, cloned, changed and ended
// whole, and short of memory nothing is left behind. (A holder whose text or blob bytes cannot be had
// is not made at all; a distance or date needs no more memory than its holder.)
TEST(KrzPropertyValueTest, ValueObjectsLiveWithTheirHolder)
{
    const unsigned char bytes[3] = {1, 2, 3};
    const KrzString text("a text long enough for the heap");
    const KrzBlob blob(bytes, 3);
    const KrzDistance distance(4.0f, "in");
    const KrzDateTime date(1, 2, 2003, 4, 5, 6, 7);
    const struct {
        KrzTypeCode code;
        const void* value;
        bool needsMore;  // its value takes memory of its own
    } cases[] = {{KrzTypeCode::KString, &text, true},
                 {KrzTypeCode::Blob, &blob, true},
                 {KrzTypeCode::Distance, &distance, false},
                 {KrzTypeCode::DateTime, &date, false}};
    bool failing = false;
    const auto exercise = [&] {
        for (const auto& c : cases) {
            // Tells whether Set must succeed. It is true for every type while memory is available,
            // and during failures only for Distance and DateTime, which need no memory beyond the
            // holder that already exists.
            const bool exact = !failing || !c.needsMore;
            KrzPropertyValue* holder = KrzPropertyValue::Create(c.value, c.code);
            if (holder == nullptr) continue;
            EXPECT_EQ(holder->GetType(), c.code);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(holder->GetValue()) % alignof(double), 0u);
            EXPECT_TRUE(KrzTypeCompare(holder->GetValue(), c.value, c.code));
            // The sample values must differ from the default of their type, or the comparison with
            // an empty holder would not be false and the Set after it would prove nothing.
            if (KrzPropertyValue* empty = KrzPropertyValue::Create(nullptr, c.code)) {
                EXPECT_FALSE(KrzTypeCompare(empty->GetValue(), c.value, c.code));
                const bool set = empty->Set(c.value, c.code);
                // The result of Set must agree with the contents: true only if the whole value
                // arrived, and false if the holder still compares as different.
                EXPECT_EQ(set, KrzTypeCompare(empty->GetValue(), c.value, c.code));
                if (exact) {
                    EXPECT_TRUE(set);
                }
                KrzPropertyValue::Destroy(empty);
            }
            if (KrzPropertyValue* clone = holder->Clone()) {
                EXPECT_TRUE(KrzTypeCompare(clone->GetValue(), c.value, c.code));
                clone->AddRef();
                clone->Release();
            }
            KrzPropertyValue::Destroy(holder);
        }
    };
    {
        krztest::KrzTestAllocGuard guard;
        exercise();
    }
    // The lambda captures this variable by reference, so the change reaches the runs below and
    // loosens what they expect.
    failing = true;
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) { exercise(); });
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.balanced);
}

TEST(KrzPropertyFlagSetTest, MergeAndDecisions)
{
    KrzPropertyFlagSet flags;
    // Nothing is decided locally yet, so the inherited 0x15 comes through unchanged.
    EXPECT_EQ(flags.Merge(0x15u), 0x15u);
    // Values and mask are both filled, so every flag is decided locally and stays set even over an
    // inherited 0.
    flags.InitBoth(KrzPropertyFlagSet::kAllFlags);
    EXPECT_EQ(flags.Merge(0x0u), KrzPropertyFlagSet::kAllFlags);
    flags.Clear();
    flags.SetFlag(0x4, false);  // inherited as set, now cleared here
    EXPECT_EQ(flags.GetMask(), 0x4u);
    // Bits in the mask come from the local values and the others from the inherited flags. With
    // mask 0x4 and that flag cleared, 0x6 (110) becomes 0x2 (010).
    EXPECT_EQ(flags.Merge(0x6u), 0x2u);
    EXPECT_FALSE(flags.IsInherited(0x4));
    EXPECT_TRUE(flags.IsInherited(0x2));
    flags.SetFlags(0x3, 0x1);
    EXPECT_EQ(flags.GetValues(), 0x1u);
    EXPECT_TRUE(flags.EqualUnder(KrzPropertyFlagSet(0x1, 0), 0x3));
    // 0x7 covers each bit decided since Clear, that is 0x4 and 0x3, so the mask must end up empty.
    flags.MarkInherited(0x7);
    EXPECT_EQ(flags.GetMask(), 0u);
    EXPECT_EQ(KrzPropertyFlagSet::EmptyLink(), nullptr);
}
