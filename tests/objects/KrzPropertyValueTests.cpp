// Property value holder and flag set.
#include "objects/KrzPropertyFlagSet.h"
#include "objects/KrzPropertyValue.h"

#include "foundation/KrzString.h"

#include <gtest/gtest.h>

using namespace krzsdk;

TEST(KrzPropertyValueTest, CreateCopiesAndConverts)
{
    const double source = 4.75;
    KrzPropertyValue* holder = KrzPropertyValue::Create(&source, KrzTypeCode::Number);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetRefCount(), 0);
    EXPECT_EQ(holder->GetTypeSize(), 8);
    std::int32_t asInt = 0;
    EXPECT_TRUE(holder->Get(&asInt, KrzTypeCode::Integer));
    EXPECT_EQ(asInt, 4);
    const KrzString text("1.5");
    EXPECT_TRUE(holder->Set(&text, KrzTypeCode::KString));
    KrzPropertyValue* clone = holder->Clone();
    double cloned = 0.0;
    EXPECT_TRUE(clone->Get(&cloned, KrzTypeCode::Number));
    EXPECT_EQ(cloned, 1.5);
    KrzPropertyValue::Destroy(clone);
    KrzPropertyValue::Destroy(holder);
    KrzPropertyValue::Destroy(nullptr);
}

TEST(KrzPropertyValueTest, ReferenceAndSizelessTypes)
{
    int target = 0;
    void* reference = &target;
    KrzPropertyValue* ref = KrzPropertyValue::Create(&reference, KrzTypeCode::Reference);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(*static_cast<void* const*>(ref->GetValue()), nullptr);  // a reference is never copied in
    KrzPropertyValue::Destroy(ref);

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
    KrzPropertyValue* shared = KrzPropertyValue::Create(nullptr, KrzTypeCode::KString);
    shared->AddRef();
    shared->AddRef();
    shared->Release();
    EXPECT_EQ(shared->GetRefCount(), 1);
    shared->Release();  // freed; the sanitizer reports a leak otherwise
}

TEST(KrzPropertyFlagSetTest, MergeAndDecisions)
{
    KrzPropertyFlagSet flags;
    EXPECT_EQ(flags.Merge(0x15u), 0x15u);
    flags.InitBoth(KrzPropertyFlagSet::kAllFlags);
    EXPECT_EQ(flags.Merge(0x0u), KrzPropertyFlagSet::kAllFlags);
    flags.Clear();
    flags.SetFlag(0x4, false);  // inherited as set, now cleared here
    EXPECT_EQ(flags.GetMask(), 0x4u);
    EXPECT_EQ(flags.Merge(0x6u), 0x2u);
    EXPECT_FALSE(flags.IsInherited(0x4));
    EXPECT_TRUE(flags.IsInherited(0x2));
    flags.SetFlags(0x3, 0x1);
    EXPECT_EQ(flags.GetValues(), 0x1u);
    EXPECT_TRUE(flags.EqualUnder(KrzPropertyFlagSet(0x1, 0), 0x3));
    flags.MarkInherited(0x7);
    EXPECT_EQ(flags.GetMask(), 0u);
    EXPECT_EQ(KrzPropertyFlagSet::EmptyLink(), nullptr);
}
