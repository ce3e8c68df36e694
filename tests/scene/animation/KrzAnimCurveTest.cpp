// The animation curve interface: creation roads and the class curves report, keys through the
// interface, answers without a core or for indices outside the keys, extrapolation, copies, the
// default value and the stored form.
#include "../KrzSceneTestSupport.h"
#include "TzCurveTestSupport.h"
#include "TzStoredFormTestSupport.h"

#include "objects/KrzManager.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <string>

using namespace krzsdk;
using namespace krztest;

namespace {

// Each test starts from a fresh scene holding one keyless curve, and drives it through the
// interface while looking into the core returned by GetTzCurve to see what was written. Calls that
// cannot be carried out are expected to answer with fixed defaults or a failure value and to leave
// the keys alone. Within a test the steps build on each other, so key indices and values depend on
// the calls before them.
class AnimCurveTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        curve = KrzAnimCurve::Create(scene, "curve");
    }
    KrzScene* scene = nullptr;
    KrzAnimCurve* curve = nullptr;
};

} // namespace

TEST_F(AnimCurveTest, EveryCreationRoadGivesTheCurveClass)
{
    // Covers creation under the manager, under the scene, through the implementing class and by
    // file type name. Only "b" and "d" go into the scene, which the count below relies on.
    KrzObject* curves[] = {
        KrzAnimCurve::Create(manager, "a"),
        KrzAnimCurve::Create(scene, "b"),
        KrzAnimCurveTzCurve::Create(manager, "c"),
        KrzAnimCurveTzCurve::Create(scene, "d"),
        manager->CreateObject(manager->FindClassByFileType("AnimationCurve", ""), "e"),
    };
    for (KrzObject* object : curves) {
        // An assertion, because the lines after it dereference the object.
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassInfo(), KrzAnimCurve::ClassId);
        EXPECT_TRUE(object->IsA(KrzAnimCurve::ClassId));
        EXPECT_NE(static_cast<KrzAnimCurve*>(object)->GetTzCurve(), nullptr);
    }
    EXPECT_STREQ(KrzAnimCurve::ClassId.GetObjectTypePrefix(), "AnimCurve::");
    EXPECT_EQ(curves[0]->GetObjectTypePrefix(), KrzString("AnimCurve::"));
    EXPECT_EQ(scene->GetSrcObjectCount(KrzAnimCurve::ClassId), 3);  // b, d and the fixture's
    EXPECT_EQ(KrzAnimCurveBase::Create(manager, "base"), nullptr);
    // The cast selects the overload that takes an object; a bare nullptr would fit the manager
    // overload as well.
    EXPECT_EQ(KrzAnimCurveTzCurve::Create(static_cast<KrzObject*>(nullptr), "none"), nullptr);
}

TEST_F(AnimCurveTest, KeysThroughTheInterface)
{
    // A key from a time alone: value 0, cubic auto and time independent, weights one third.
    EXPECT_EQ(curve->KeyAdd(Sec(1)), 0);
    EXPECT_EQ(curve->KeyGetValue(0), 0.0f);
    // 0x2108 is 0x8 for cubic, 0x100 for auto tangents and 0x2000 for time independent.
    EXPECT_EQ(curve->GetTzCurve()->KeyGetFlags(0), 0x2108u);
    EXPECT_NEAR(curve->KeyGetRightTangentWeight(0), 1.0 / 3.0, 1e-4);
    // The start values 5 and 6 are markers: with a single key there is no interval, and the call
    // must return false without writing to the range.
    KrzTimeRange range{KrzTimeValue(5), KrzTimeValue(6)};
    EXPECT_FALSE(curve->GetTimeInterval(range));
    EXPECT_EQ(range.start.Get(), 5);
    // A key value object, and one at the same time overwriting it.
    KrzAnimCurveKey key(Sec(2), 4.0f);
    EXPECT_EQ(curve->KeyAdd(Sec(2), key), 1);
    KrzAnimCurveKey again(Sec(2), 6.0f);
    // Adding at an occupied time returns the index of the existing key and replaces its value, so
    // the count stays at 2.
    EXPECT_EQ(curve->KeyAdd(Sec(2), again), 1);
    EXPECT_EQ(curve->KeyGetCount(), 2);
    EXPECT_EQ(curve->KeyGetValue(1), 6.0f);
    ASSERT_TRUE(curve->GetTimeInterval(range));
    EXPECT_EQ(range.stop, Sec(2));
    const KrzAnimCurveKey read = curve->KeyGet(1);
    EXPECT_EQ(read.GetTime(), Sec(2));
    EXPECT_EQ(read.GetValue(), 6.0f);
    EXPECT_EQ(read.GetInterpolation(), TzKeyFlags::Cubic);
    KrzAnimCurveKey copy = read;
    EXPECT_EQ(copy.GetValue(), 6.0f);
    // A copied key value object has an implementation of its own, so the two do not share state.
    EXPECT_NE(copy.GetImplementation(), read.GetImplementation());
    // Kinds and values by index.
    curve->KeySetInterpolation(0, TzKeyFlags::Linear);
    EXPECT_EQ(curve->KeyGetInterpolation(0), TzKeyFlags::Linear);
    // Set, increment and multiply work on the stored value in turn: (2 + 1) * 2 = 6.
    curve->KeySetValue(0, 2.0f);
    curve->KeyIncValue(0, 1.0f);
    curve->KeyMultValue(0, 2.0f);
    EXPECT_EQ(curve->KeyGetValue(0), 6.0f);
    // Key 0 is linear and both keys now hold 6, so the point halfway between them is 6 too.
    EXPECT_NEAR(curve->Evaluate(Sec(1.5)), 6.0f, 1e-6);
    EXPECT_EQ(curve->KeyFind(Sec(2)), 1.0);
    // The inserted key takes index 1 and pushes the key at 2 s to index 2. Removing index 1
    // afterwards restores the earlier pair.
    EXPECT_EQ(curve->KeyInsert(Sec(1.5)), 1);
    EXPECT_EQ(curve->KeyGetCount(), 3);
    EXPECT_TRUE(curve->KeyRemove(1));
    EXPECT_TRUE(curve->KeyScaleValue(0.5f));
    EXPECT_EQ(curve->KeyGetValue(0), 3.0f);
}

TEST_F(AnimCurveTest, IndicesOutsideTheKeysAndTimesOutOfOrder)
{
    curve->KeyAdd(Sec(0));
    curve->KeyAdd(Sec(1));
    curve->KeyAdd(Sec(2));
    // One index below the range, one equal to the key count and one far above it. Getters answer
    // with defaults, and setters must neither add a key nor touch an existing one.
    for (int index : {-1, 3, 1000}) {
        EXPECT_EQ(curve->KeyGetValue(index), 0.0f);
        EXPECT_EQ(curve->KeyGetInterpolation(index), TzKeyFlags::Cubic);
        EXPECT_EQ(curve->KeyGetTangentMode(index), TzKeyFlags::TangeantAuto);
        EXPECT_EQ(curve->KeyGetTime(index).Get(), KrzTimeValue::InfiniteTicks);
        EXPECT_EQ(curve->KeyGetLeftDerivative(index), 0.0f);
        EXPECT_FALSE(curve->KeyGetBreak(index));
        curve->KeySetValue(index, 5.0f);
        curve->KeySetTangentMode(index, TzKeyFlags::TangeantUser);
        curve->KeySetLeftDerivative(index, 5.0f);
    }
    EXPECT_EQ(curve->KeyGetCount(), 3);
    // A time written in place must lie strictly between the neighbours.
    curve->KeySetTime(1, Sec(2));
    curve->KeySetTime(1, Sec(0));
    EXPECT_EQ(curve->KeyGetTime(1), Sec(1));
    curve->KeySetTime(1, Sec(1.5));
    EXPECT_EQ(curve->KeyGetTime(1), Sec(1.5));
    // 3 s lies past key 2 at 2 s, so the whole call is refused and the value stays 0 rather than
    // being written without its time.
    curve->KeySet(1, Sec(3), 9.0f);
    EXPECT_EQ(curve->KeyGetValue(1), 0.0f);
    curve->KeySet(1, Sec(1.25), 9.0f, TzKeyFlags::Linear);
    EXPECT_EQ(curve->KeyGetValue(1), 9.0f);
    // Key 1 is now at 1.25 s, so moving key 2 to 1 s would break the order.
    curve->KeySetTCB(2, Sec(1), 1.0f);
    EXPECT_EQ(curve->KeyGetTime(2), Sec(2));
    // The all-attribute KeySet appends at the key count.
    curve->KeySet(3, Sec(4), 4.0f, TzKeyFlags::Linear);
    EXPECT_EQ(curve->KeyGetCount(), 4);
    // Index 6 would leave a gap after the four keys, so nothing is appended.
    curve->KeySet(6, Sec(9), 4.0f, TzKeyFlags::Linear);
    EXPECT_EQ(curve->KeyGetCount(), 4);
    for (std::int32_t i = 1; i < curve->KeyGetCount(); ++i) EXPECT_LT(curve->KeyGetTime(i - 1), curve->KeyGetTime(i));
}

TEST_F(AnimCurveTest, WithoutACore)
{
    auto* bare = static_cast<KrzAnimCurveTzCurve*>(KrzAnimCurve::Create(manager, "bare"));
    // From here on the interface object has no core to forward to, and each call must cope with
    // that.
    bare->SetTzCurve(nullptr);
    EXPECT_EQ(bare->GetTzCurve(), nullptr);
    EXPECT_EQ(bare->KeyGetInterpolation(0), 8u);
    EXPECT_EQ(bare->KeyGetTangentMode(0), 0x100u);
    EXPECT_EQ(bare->KeyFind(Sec(0)), -1.0);
    EXPECT_EQ(bare->KeyAdd(Sec(0)), -1);
    EXPECT_EQ(bare->KeyInsert(Sec(0)), -1);
    KrzAnimCurveKey key(Sec(0), 1.0f);
    EXPECT_EQ(bare->KeyAdd(Sec(0), key), -1);
    EXPECT_FALSE(bare->KeySet(0, key));
    EXPECT_EQ(bare->KeyGetCount(), 0);
    EXPECT_EQ(bare->Evaluate(Sec(0)), 0.0f);
    EXPECT_FALSE(bare->KeyScaleValue(2.0f));
    EXPECT_EQ(bare->GetColor(), nullptr);
    const KrzAnimCurveTangentInfo info = bare->KeyGetLeftDerivativeInfo(0);
    // The default tangent weight is the float nearest to one third, hence the exact comparison.
    EXPECT_EQ(info.weight, 0.33333334f);
    EXPECT_FALSE(bare->Store(nullptr, false));
    // The value reads back without a core, so the interface object keeps it itself.
    bare->SetPreExtrapolation(3);
    EXPECT_EQ(bare->GetPreExtrapolation(), 3);
    bare->Destroy();
}

TEST_F(AnimCurveTest, ExtrapolationCopiesAndTheDefaultValue)
{
    curve->SetPreExtrapolation(4);
    curve->SetPostExtrapolationCount(-1);
    EXPECT_EQ(curve->GetTzCurve()->GetPreExtrapolation(), 4);
    EXPECT_EQ(curve->GetTzCurve()->GetPostExtrapolationCount(), -1);
    curve->KeyAdd(Sec(0));
    curve->SetValue(2.5f);
    EXPECT_EQ(curve->GetValue(), 2.5f);
    // CopyFrom without keys takes the settings and the default value.
    KrzAnimCurve* copy = KrzAnimCurve::Create(scene, "copy");
    copy->KeyAdd(Sec(5));
    // The key at 5 s is dropped although no keys are copied: the false argument means ending up
    // without keys, not keeping the old ones.
    copy->CopyFrom(*curve, false);
    EXPECT_EQ(copy->KeyGetCount(), 0);
    EXPECT_EQ(copy->GetPreExtrapolation(), 4);
    EXPECT_EQ(copy->GetValue(), 2.5f);
    copy->CopyFrom(*curve, true);
    EXPECT_EQ(copy->KeyGetCount(), 1);
    // Copy from another class changes nothing.
    KrzNode* node = KrzNode::Create(scene, "node");
    copy->SetName("renamed");
    // A node is no curve, so neither the keys nor the name may be taken over.
    copy->Copy(*node);
    EXPECT_EQ(copy->KeyGetCount(), 1);
    EXPECT_STREQ(copy->GetName(), "renamed");
    // Connected to a channel, the default value is the channel's.
    KrzProperty channel = KrzProperty::Create(node, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Amount", "", true);
    channel.ConnectSourceObject(copy);
    channel.SetDouble(7.0);
    EXPECT_EQ(copy->GetValue(), 7.0f);
    // While connected, SetValue writes through to the channel. The core keeps the 2.5 it received
    // from CopyFrom.
    copy->SetValue(3.0f);
    EXPECT_EQ(channel.GetDouble(), 3.0);
    EXPECT_EQ(copy->GetTzCurve()->GetDefaultValue(), 2.5f);
}

TEST_F(AnimCurveTest, StoredWithEitherKeyVersion)
{
    curve->KeyAdd(Sec(0));
    curve->KeyAdd(Sec(1));
    curve->SetPostExtrapolation(5);
    curve->SetPostExtrapolationCount(2);
    for (bool legacy : {true, false}) {
        const auto bytes = StoredBytes(true, [&](KrzFieldFile& file) { EXPECT_TRUE(curve->Store(&file, legacy)); });
        StoredReader reader(bytes);
        EXPECT_EQ(reader->ReadIntField("KeyVer", 0), legacy ? 4007 : 4009);
        EXPECT_FALSE(reader->FindField("Color"));
        // A second reader over the same bytes, so the field look-ups above cannot affect where
        // Retrieve starts.
        StoredReader again(bytes);
        KrzAnimCurve* back = KrzAnimCurve::Create(scene, "back");
        EXPECT_TRUE(back->Retrieve(&again.File()));
        EXPECT_EQ(back->KeyGetCount(), 2);
        // The older key version does not carry extrapolation 5, which comes back as 1; the repeat
        // count of 2 survives in both.
        EXPECT_EQ(back->GetPostExtrapolation(), legacy ? 1 : 5);
        EXPECT_EQ(back->GetPostExtrapolationCount(), 2);
    }
}
