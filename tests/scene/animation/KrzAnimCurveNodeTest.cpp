// Animation stacks and layers, curve nodes (typed channels, channels and curves, names, queries,
// evaluation, collectors) and the curve-node core they mirror themselves into.
#include "../KrzSceneTestSupport.h"
#include "TzCurveTestSupport.h"

#include "KrzTestAllocHooks.h"
#include "objects/KrzDataType.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "objects/KrzTakeInfo.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;
using namespace krztest;

namespace {

// Gives each test a scene with one stack "Take", a layer "Base" made in that stack, and a node
// whose properties get animated. The other two fixture names are aliases of this class; they sort
// the tests into suites and share this setup.
class AnimObjectsTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        stack = KrzAnimStack::Create(scene, "Take");
        base = KrzAnimLayer::Create(stack, "Base");
        node = KrzNode::Create(scene, "node");
    }
    // A curve of the scene with linear keys at (seconds, value).
    KrzAnimCurve* Curve(std::initializer_list<std::pair<double, float>> keys)
    {
        // An empty list gives a curve without keys. Tests use that when just the connection
        // matters, or to show that such a curve does not count as animation.
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        for (const auto& key : keys) curve->GetTzCurve()->KeyAdd(Sec(key.first), LinearKey(key.second));
        return curve;
    }
    KrzProperty Dynamic(const char* name, KrzBuiltInDataType type)
    {
        // Makes a property of the given type on the node and sets flag 0x2 on it. The "Plain"
        // property of CreatingCurveNodesForProperties is made the same way without the flag, and
        // gets no curve node.
        KrzProperty property = KrzProperty::Create(node, KrzGetBuiltInDataType(type), name, "", true);
        property.ModifyFlag(0x2, true);
        return property;
    }
    KrzScene* scene = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* base = nullptr;
    KrzNode* node = nullptr;
};

using AnimLayerTest = AnimObjectsTest;
using CurveNodeCoreTest = AnimObjectsTest;

} // namespace

// ---------------------------------------------------------------------------------------------
// Stacks and layers

TEST_F(AnimLayerTest, DefaultsOfStacksAndLayers)
{
    EXPECT_STREQ(stack->Description.GetString().Text(), "");
    for (const KrzProperty& time : {stack->LocalStart, stack->LocalStop, stack->ReferenceStart, stack->ReferenceStop}) {
        EXPECT_EQ(time.GetTime().Get(), 0);
        EXPECT_TRUE(time.GetFlag(0x1));
    }
    KrzTakeInfo take;
    take.description = "walk";
    take.localTimeSpan = KrzTimeRange{Sec(1), Sec(2)};
    take.referenceTimeSpan = KrzTimeRange{Sec(0), Sec(3)};
    stack->ResetFromTakeInfo(&take);
    EXPECT_STREQ(stack->Description.GetString().Text(), "walk");
    EXPECT_EQ(stack->GetLocalRange().stop, Sec(2));
    EXPECT_EQ(stack->GetReferenceRange().stop, Sec(3));
    // Null is an accepted argument: it puts the description back to empty and the local stop back
    // to 0, and does not leave the previous take's values standing.
    stack->ResetFromTakeInfo(nullptr);
    EXPECT_STREQ(stack->Description.GetString().Text(), "");
    EXPECT_EQ(stack->GetLocalRange().stop.Get(), 0);

    EXPECT_EQ(base->Weight.GetDouble(), 100.0);
    EXPECT_TRUE(base->Weight.GetFlag(0x2));
    for (const KrzProperty& flag : {base->Mute, base->Solo, base->Lock}) EXPECT_FALSE(flag.GetBool());
    const KrzVectorTemplate3<double> color = base->Color.GetVector();
    EXPECT_EQ(color[0], 0.8);
    EXPECT_EQ(color[2], 0.8);
    // The three modes hold plain integers without enum entries, so a mode cannot be looked up by
    // text through these properties. Their flags are the reverse of Weight's for 0x2.
    for (const KrzProperty& mode : {base->BlendMode, base->RotationAccumulationMode, base->ScaleAccumulationMode}) {
        EXPECT_EQ(mode.GetInt(), 0);
        EXPECT_EQ(mode.GetEnumCount(), 0);
        EXPECT_FALSE(mode.GetFlag(0x2));
        EXPECT_TRUE(mode.GetFlag(0x1));
    }
    EXPECT_EQ(base->BlendModeBypass.GetULongLong(), 0u);
    EXPECT_EQ(base->AsAnimLayer(), base);

    // The values are moved away from their defaults first, so ResetProperties has something to
    // undo.
    base->Weight.SetDouble(20.0);
    base->Solo.SetBool(true);
    base->BlendMode.SetInt(KrzAnimLayer::BlendMix);
    base->ResetProperties();
    EXPECT_EQ(base->Weight.GetDouble(), 100.0);
    EXPECT_FALSE(base->Solo.GetBool());
    EXPECT_EQ(base->BlendMode.GetInt(), 0);
}

TEST_F(AnimLayerTest, BlendBypassByTypeCode)
{
    // Code 24 stands for the whole range: it sets bits 0 to 23, which is 0xFFFFFF, and sets no bit
    // 24, so asking for 24 gives false. Codes 1 to 23 each read the bit of their own number. Code
    // 0 answers false although bit 0 is set, because it is outside the range.
    base->SetBlendBypass(24, true);
    for (int code = 1; code <= 23; ++code) EXPECT_TRUE(base->GetBlendBypass(code)) << code;
    EXPECT_FALSE(base->GetBlendBypass(24));
    EXPECT_FALSE(base->GetBlendBypass(0));
    EXPECT_EQ(base->BlendModeBypass.GetULongLong(), 0xFFFFFFu);
    base->SetBlendBypass(12, false);
    EXPECT_FALSE(base->GetBlendBypass(12));
    EXPECT_TRUE(base->GetBlendBypass(11));
    // Codes outside 1 to 24 are ignored both when setting and when clearing. The mask at this
    // point is 0xFFFFFF without bit 12, that is 0xFFEFFF, and it has to stay so.
    for (int code : {0, 25, -1}) {
        const std::uint64_t before = base->BlendModeBypass.GetULongLong();
        base->SetBlendBypass(code, true);
        base->SetBlendBypass(code, false);
        EXPECT_EQ(base->BlendModeBypass.GetULongLong(), before) << code;
    }
    // Clearing through code 24 empties the mask in one call, which lets the next step show that a
    // single code such as 14 sets its own bit and no other.
    base->SetBlendBypass(24, false);
    EXPECT_EQ(base->BlendModeBypass.GetULongLong(), 0u);
    base->SetBlendBypass(14, true);
    EXPECT_EQ(base->BlendModeBypass.GetULongLong(), 1u << 14);
}

TEST_F(AnimLayerTest, CreatingCurveNodesForProperties)
{
    KrzProperty plain = KrzProperty::Create(node, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Plain", "", true);
    EXPECT_EQ(base->CreateCurveNode(plain), nullptr);
    // Flag 0x4 goes up when a property gets a curve node. A refused creation must leave it clear,
    // and the successful one on LclTranslation below sets it.
    EXPECT_FALSE(plain.GetFlag(0x4));
    EXPECT_EQ(base->CreateCurveNode(KrzProperty()), nullptr);
    KrzAnimLayer* loose = KrzAnimLayer::Create(manager, "loose");
    EXPECT_EQ(loose->CreateCurveNode(node->LclTranslation), nullptr) << "a layer outside any scene";

    KrzAnimCurveNode* translation = base->CreateCurveNode(node->LclTranslation);
    ASSERT_NE(translation, nullptr);
    EXPECT_TRUE(node->LclTranslation.GetFlag(0x4));
    // A created curve node is wired in both directions: it is a member of the layer, it leads back
    // to the property it animates, and the property finds it again when asked for this layer.
    EXPECT_TRUE(base->IsMember(translation));
    EXPECT_EQ(translation->GetScene(), scene);
    EXPECT_EQ(translation->GetAnimatedProperty(), node->LclTranslation);
    EXPECT_EQ(node->LclTranslation.GetCurveNode(base), translation);
    // CreateCurveNode does not look for an existing node, so calling it twice gives the property
    // two. GetCurveNode is the lookup; with true as its second argument, as used for Weight below,
    // it makes a node if there is none.
    EXPECT_NE(base->CreateCurveNode(node->LclTranslation), translation) << "always a new node";

    // The layer's own weight is animated inside the layer.
    KrzAnimCurveNode* weight = base->Weight.GetCurveNode(base, true);
    ASSERT_NE(weight, nullptr);
    EXPECT_TRUE(base->IsMember(weight));
    EXPECT_STREQ(weight->GetName(), "Weight");
    EXPECT_EQ(weight->GetChannelValue(0), 100.0f);
}

TEST_F(AnimLayerTest, ConnectingACurveNodeDropsThePropertysEvaluation)
{
    KrzAnimEvaluator* evaluator = scene->GetAnimationEvaluator();
    ASSERT_NE(evaluator, nullptr);
    // The same state pointer is kept through the whole test. The evaluator marks that state
    // invalid when a curve node joins or leaves the property, and the next GetPropertyValue makes
    // it valid again, which is why the result of the later call can be ignored.
    const KrzPropertyEvaluationState* state = evaluator->GetPropertyValue(node->Visibility, Sec(1), false);
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(state->IsValid());
    KrzAnimCurveNode* visibility = base->CreateCurveNode(node->Visibility);
    EXPECT_FALSE(state->IsValid());
    evaluator->GetPropertyValue(node->Visibility, Sec(1), false);
    ASSERT_TRUE(state->IsValid());
    node->Visibility.DisconnectSourceObject(visibility);
    EXPECT_FALSE(state->IsValid()) << "and so does disconnecting it";
}

TEST_F(AnimLayerTest, DestroyingTheCurrentStack)
{
    KrzAnimStack* other = KrzAnimStack::Create(scene, "Other");
    // The stack to be destroyed must be the current one, otherwise the fallback to the remaining
    // stack would not be tested.
    scene->SetCurrentAnimationStack(other);
    ASSERT_EQ(scene->GetCurrentAnimationStack(), other);
    other->Destroy();
    EXPECT_EQ(scene->GetCurrentAnimationStack(), stack);
}

// ---------------------------------------------------------------------------------------------
// Curve nodes

TEST_F(AnimObjectsTest, TypedChannelsByPropertyType)
{
    // Set before the curve node exists, because the channels take their starting values from the
    // property at creation: Z, channel 2, becomes 30.
    node->LclRotation.SetVector(KrzVectorTemplate3<double>(10.0, 20.0, 30.0));
    KrzAnimCurveNode* rotation = KrzAnimCurveNode::CreateForProperty(node->LclRotation, scene);
    ASSERT_NE(rotation, nullptr);
    EXPECT_STREQ(rotation->GetName(), "R");
    EXPECT_EQ(rotation->GetTransformKind(), 2);
    EXPECT_EQ(rotation->GetTypedChannelCount(), 3);
    EXPECT_STREQ(rotation->GetChannelName(1).Text(), "Y");
    EXPECT_EQ(rotation->GetChannelValue(2), 30.0f);
    EXPECT_TRUE(rotation->GetChannel(2).GetFlag(0x2));

    KrzAnimCurveNode* quaternion =
        KrzAnimCurveNode::CreateForProperty(Dynamic("Lcl Quaternion", KrzBuiltInDataType::LclQuaternion), scene);
    // "Lcl Rotation" is shortened to "R", but this name has no short form and stays whole.
    // AbbreviateName at the end of the test gives the same answer.
    EXPECT_STREQ(quaternion->GetName(), "Lcl Quaternion");
    EXPECT_EQ(quaternion->GetTransformKind(), 4);
    EXPECT_EQ(quaternion->GetChannelsCount(), 4);
    EXPECT_STREQ(quaternion->GetChannelName(3).Text(), "W");

    KrzProperty matrix = Dynamic("M", KrzBuiltInDataType::Matrix);
    KrzPropertyMatrix value{};
    // Matrix channels are numbered row by row and named with one hexadecimal digit. Element [1][0]
    // is 1 * 4 + 0 = 4, channel "4"; element [3][3] is 3 * 4 + 3 = 15, channel "F"; and channel 10
    // is "A".
    value[1][0] = 42.0;
    value[3][3] = 7.0;
    matrix.SetMatrix(value);
    KrzAnimCurveNode* elements = KrzAnimCurveNode::CreateForProperty(matrix, scene);
    ASSERT_EQ(elements->GetChannelsCount(), 16);
    EXPECT_EQ(elements->GetChannelValue("4"), 42.0f);
    EXPECT_EQ(elements->GetChannelValue("F"), 7.0f);
    EXPECT_STREQ(elements->GetChannelName(10).Text(), "A");

    // A type without separate components gets one channel, which carries the property's own name,
    // type and value.
    KrzProperty flag = Dynamic("Flag", KrzBuiltInDataType::Bool);
    flag.SetBool(true);
    KrzAnimCurveNode* single = KrzAnimCurveNode::CreateForProperty(flag, scene);
    ASSERT_EQ(single->GetChannelsCount(), 1);
    EXPECT_STREQ(single->GetChannelName(0).Text(), "Flag");
    EXPECT_EQ(single->GetChannel(0).GetPropertyDataType(), KrzGetBuiltInDataType(KrzBuiltInDataType::Bool));
    EXPECT_TRUE(single->GetChannel(0).GetBool());
    EXPECT_TRUE(single->GetChannel(0).GetFlag(0x2));
    EXPECT_EQ(single->GetTransformKind(), 0);

    // Both a scene and a valid property are required; if either is missing the result is null.
    EXPECT_EQ(KrzAnimCurveNode::CreateForProperty(flag, nullptr), nullptr);
    EXPECT_EQ(KrzAnimCurveNode::CreateForProperty(KrzProperty(), scene), nullptr);
    EXPECT_STREQ(KrzAnimCurveNode::AbbreviateName("Lcl Scaling").Text(), "S");
    EXPECT_STREQ(KrzAnimCurveNode::AbbreviateName(nullptr).Text(), "");
    EXPECT_STREQ(KrzAnimCurveNode::AbbreviateName("Lcl Quaternion").Text(), "Lcl Quaternion");
}

TEST_F(AnimObjectsTest, ChannelsByIndexAndName)
{
    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    // Reading by index clamps at the low end but not at the high end: -3 gives channel 0, while 3,
    // one past the last, gives an invalid property. By name, null means the first channel, but an
    // empty string matches nothing.
    EXPECT_EQ(translation->GetChannel(-3), translation->GetChannel(0));
    EXPECT_FALSE(translation->GetChannel(3).IsValid());
    EXPECT_EQ(translation->GetChannel(nullptr), translation->GetChannel(0));
    EXPECT_FALSE(translation->GetChannel("").IsValid());
    EXPECT_FALSE(translation->GetChannel("x").IsValid()) << "names are case-sensitive";
    EXPECT_EQ(translation->GetChannelIndex("Z"), 2);
    EXPECT_EQ(translation->GetChannelIndex("W"), -1);
    // GetChannelName does not clamp. Index -1 gives an empty name here, although GetChannel would
    // take it as the first channel.
    EXPECT_STREQ(translation->GetChannelName(-1).Text(), "");
    EXPECT_STREQ(translation->GetChannelName(3).Text(), "");
    // For a missing channel the second argument comes back as the value, and the matching setter
    // returns false.
    EXPECT_EQ(translation->GetChannelValue(9, -4.0f), -4.0f);
    EXPECT_FALSE(translation->SetChannelValue(9, 1.0));
    EXPECT_TRUE(translation->SetChannelValue(1, 2.25));
    EXPECT_EQ(translation->GetChannelValue("Y"), 2.25f);
    // An index below 1 names the first channel for writing as for reading.
    for (const int index : {0, -1, -7}) {
        SCOPED_TRACE(index);
        // The value changes with the index, 1.5, 2.5 and 8.5, so a write that did nothing would be
        // caught by the value left from the pass before.
        EXPECT_TRUE(translation->SetChannelValue(index, 1.5 - index));
        EXPECT_EQ(translation->GetChannelValue(0), static_cast<float>(1.5 - index));
        EXPECT_EQ(translation->GetChannelValue(index), translation->GetChannelValue(0));
    }

    KrzAnimCurveNode* bare = KrzAnimCurveNode::Create(scene, "bare");
    // Null gives index 0 even on a node without channels, so this result does not prove that a
    // channel exists.
    EXPECT_EQ(bare->GetChannelIndex(nullptr), 0);
    EXPECT_EQ(bare->GetChannelsCount(), 0);

    // Channels added after the typed ones go again.
    ASSERT_EQ(translation->AddChannel("Extra", 1.0), 3);
    // AddChannel returns the index of the new channel, 3 after the three typed ones. A name
    // already in use gives -1 and adds nothing.
    EXPECT_EQ(translation->AddChannel("Extra"), -1);
    translation->RemoveAddedChannels();
    EXPECT_EQ(translation->GetChannelsCount(), 3);
}

TEST_F(AnimObjectsTest, CurvesOfChannels)
{
    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    KrzAnimCurve* a = Curve({});
    KrzAnimCurve* b = Curve({});
    EXPECT_TRUE(translation->ConnectToChannel(a, 0));
    // The last argument puts the new curve at the front, so the channel holds b, a. The call with
    // false then appends c behind them. Order matters, because the first curve of a channel is the
    // one that counts as its animation.
    EXPECT_TRUE(translation->ConnectToChannel(b, "X", true));
    EXPECT_EQ(translation->GetCurve(0, 0), b) << "moved before the present curve";
    EXPECT_EQ(translation->GetCurve(0, 1), a);
    KrzAnimCurve* c = Curve({});
    EXPECT_TRUE(translation->ConnectToChannel(c, 0, false));
    EXPECT_EQ(translation->GetCurve(0, 2), c);
    EXPECT_EQ(translation->GetCurveCount(0), 3);
    EXPECT_EQ(translation->GetCurve(0, 3), nullptr);
    EXPECT_EQ(translation->GetCurve(0, -1), nullptr);
    EXPECT_FALSE(translation->ConnectToChannel(nullptr, 0));
    EXPECT_FALSE(translation->ConnectToChannel(c, 5));
    // Disconnecting does not clamp: c sits on channel 0, yet -1 is refused. Channel 1 exists but
    // does not hold c, so that fails as well.
    EXPECT_FALSE(translation->DisconnectFromChannel(c, -1));
    EXPECT_FALSE(translation->DisconnectFromChannel(c, 1));
    EXPECT_TRUE(translation->DisconnectFromChannel(c, 0));

    // New curves take the channel's value as their default.
    translation->SetChannelValue(2, 6.5);
    // The first argument has to match a curve node by name and the second picks the channel, by
    // name or index. The cases below show that an empty, null or unknown name, or a channel that
    // does not exist, gives null.
    KrzAnimCurve* z = translation->CreateCurve("T", "Z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->GetTzCurve()->GetDefaultValue(), 6.5f);
    EXPECT_EQ(translation->GetCurve(2), z);
    EXPECT_EQ(z->GetScene(), scene);
    EXPECT_EQ(translation->CreateCurve("", 0), nullptr);
    EXPECT_EQ(translation->CreateCurve(nullptr, 0), nullptr);
    EXPECT_EQ(translation->CreateCurve("Nothing", 0), nullptr);
    EXPECT_EQ(translation->CreateCurve("T", 7), nullptr);
    KrzAnimCurveNode* outside = KrzAnimCurveNode::Create(manager, "T");
    // The channel is added so that the call below has a valid name and channel, and the absence of
    // a scene is the one reason left for it to fail.
    outside->AddChannel("X");
    EXPECT_EQ(outside->CreateCurve("T", 0), nullptr) << "a node in no scene";
}

TEST_F(AnimObjectsTest, FindingNodesByName)
{
    KrzAnimCurveNode* t = KrzAnimCurveNode::Create(scene, "T");
    // The query is shortened first, so "Lcl Translation" is looked up as "T". A node also matches
    // when its own name is the beginning of the query, which makes short names match widely: "T"
    // answers to "Translation".
    EXPECT_EQ(t->FindByName("Lcl Translation"), t);
    EXPECT_EQ(t->FindByName("Translation"), t) << "its name starts the query";
    EXPECT_EQ(t->FindByName(nullptr), nullptr);
    KrzAnimCurveNode* x = KrzAnimCurveNode::Create(scene, "X");
    KrzAnimCurveNode* child = KrzAnimCurveNode::Create(scene, "T");
    x->GetRootProperty().ConnectSourceObject(child);
    // x itself does not match "T", so the search goes on into the nodes connected as its sources
    // and finds the child there.
    EXPECT_EQ(x->FindByName("Lcl Translation"), child);
    EXPECT_EQ(x->FindByName("S"), nullptr);
    // Connections may loop; the search still ends.
    child->GetRootProperty().ConnectSourceObject(x);
    EXPECT_EQ(x->FindByName("S"), nullptr);
    EXPECT_FALSE(x->IsAnimated(true));
    EXPECT_TRUE(x->IsContainerOnly());
    // An empty name is the beginning of any query, so an unnamed node answers to whatever is
    // asked.
    KrzAnimCurveNode* unnamed = KrzAnimCurveNode::Create(scene, "");
    EXPECT_EQ(unnamed->FindByName("anything"), unnamed);
}

TEST_F(AnimObjectsTest, AnimatedAndIntervals)
{
    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    // The curve without keys is connected first and so stays the first one of channel 0. The keyed
    // curve behind it is passed over, both by IsAnimated and by the interval.
    translation->ConnectToChannel(Curve({}), 0);
    translation->ConnectToChannel(Curve({{0, 0}, {5, 1}}), 0);
    EXPECT_FALSE(translation->IsAnimated(false)) << "only the first curve of a channel counts";
    // The span starts inside out, with the latest possible start and the earliest possible stop,
    // so it covers no time before the call.
    KrzTimeRange span{KrzTimeValue(KrzTimeValue::InfiniteTicks), KrzTimeValue(KrzTimeValue::MinusInfiniteTicks)};
    EXPECT_FALSE(translation->GetAnimationInterval(span));
    translation->ConnectToChannel(Curve({{1, 0}, {3, 0}}), 2);
    EXPECT_TRUE(translation->IsAnimated(false));

    KrzAnimCurveNode* parent = KrzAnimCurveNode::Create(scene, "parent");
    parent->GetRootProperty().ConnectSourceObject(translation);
    EXPECT_FALSE(parent->IsAnimated(false));
    EXPECT_TRUE(parent->IsAnimated(true));
    // The span lies inside the keys at 1 s and 3 s on channel 2 and comes back as 1 to 3. Were the
    // second curve of channel 0 counted, with its keys at 0 s and 5 s, the result would be 0 to 5.
    // The parent has no channels, so this comes from the node connected to it.
    span = KrzTimeRange{Sec(2), Sec(2.5)};
    ASSERT_TRUE(parent->GetAnimationInterval(span));
    EXPECT_EQ(span.start, Sec(1));
    EXPECT_EQ(span.stop, Sec(3));
}

TEST_F(AnimObjectsTest, EvaluationOfChannels)
{
    KrzAnimCurveNode* single = KrzAnimCurveNode::CreateForProperty(base->Weight, scene);
    double value = 0.0;
    single->Evaluate(&value, Sec(1));
    EXPECT_EQ(value, 100.0);

    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    translation->SetChannelValue(0, 1.5);
    translation->SetChannelValue(2, 3.5);
    translation->ConnectToChannel(Curve({{0, 0}, {10, 20}}), 1);
    double values[3] = {};
    // The static form is told the size of the output array and fails when it is smaller than the
    // channel count, here 2 for 3 channels. A null node or null array fails too. The member form
    // takes no size, so its caller must provide room for all the channels.
    EXPECT_FALSE(KrzAnimCurveNode::Evaluate(translation, values, 2, Sec(5)));
    EXPECT_FALSE(KrzAnimCurveNode::Evaluate(nullptr, values, 3, Sec(5)));
    EXPECT_FALSE(KrzAnimCurveNode::Evaluate(translation, nullptr, 3, Sec(5)));
    ASSERT_TRUE(KrzAnimCurveNode::Evaluate(translation, values, 3, Sec(5)));
    EXPECT_EQ(values[0], 1.5);
    // Channel 1 follows its curve: halfway between 0 at 0 s and 20 at 10 s is 10. Channels 0 and 2
    // have no curve and give their stored values.
    EXPECT_NEAR(values[1], 10.0, 1e-5);
    EXPECT_EQ(values[2], 3.5);
    translation->Evaluate(nullptr, Sec(5));

    // Repeated evaluations allocate nothing.
    KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
    // The evaluations above have already run, so anything the node sets up on first use is not
    // counted here.
    const std::int64_t before = guard.Counts().attempts;
    for (int i = 0; i < 10; ++i) translation->Evaluate(values, Sec(i));
    EXPECT_EQ(guard.Counts().attempts, before);
}

// The channels an evaluation found are looked at again after every change of them, whichever
// way it is made: through the node, or on its properties directly.
TEST_F(AnimObjectsTest, ChannelChangesBetweenEvaluationsShowInTheNextOne)
{
    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    for (int i = 0; i < 3; ++i) translation->SetChannelValue(i, 1.0 + i);
    const auto evaluated = [&](int expectedCount) {
        EXPECT_EQ(translation->GetChannelsCount(), expectedCount);
        // The member Evaluate is given no array size, so one extra slot holding -99 shows whether
        // it wrote beyond the last channel. The slot is checked and then removed before the values
        // are returned.
        std::vector<double> values(static_cast<std::size_t>(expectedCount) + 1, -99.0);
        translation->Evaluate(values.data(), Sec(5));
        EXPECT_EQ(values.back(), -99.0) << "nothing written past the channels";
        values.pop_back();
        return values;
    };
    EXPECT_EQ(evaluated(3), (std::vector<double>{1.0, 2.0, 3.0}));

    // Added by the node, and made on the compound directly.
    ASSERT_EQ(translation->AddChannel("Extra", 7.0), 3);
    EXPECT_EQ(evaluated(4), (std::vector<double>{1.0, 2.0, 3.0, 7.0}));
    // This goes round AddChannel and makes the property straight on the Channels compound, so the
    // node is not told through its own methods and still has to notice the fifth channel.
    KrzProperty direct = KrzProperty::CreateOnPage(translation->Channels,
                                                   KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Direct", "", false);
    ASSERT_TRUE(direct.IsValid());
    direct.SetDouble(8.0);
    EXPECT_EQ(evaluated(5), (std::vector<double>{1.0, 2.0, 3.0, 7.0, 8.0}));
    EXPECT_EQ(translation->GetChannel(4), direct);
    EXPECT_FALSE(translation->GetChannel(5).IsValid());

    // A channel without curves destroyed directly: the ones after it move up.
    ASSERT_TRUE(translation->GetChannel(1).Destroy());
    EXPECT_EQ(evaluated(4), (std::vector<double>{1.0, 3.0, 7.0, 8.0}));
    // Indexes are positions, not identities. With "Y" gone, "Z" is channel 1, so an index
    // remembered from before the change now names another channel.
    EXPECT_STREQ(translation->GetChannelName(1).Text(), "Z");
    EXPECT_EQ(translation->GetChannelIndex("Direct"), 3);

    // One destroyed and one made between two evaluations: the count alone stays.
    ASSERT_TRUE(translation->GetChannel(3).Destroy());
    KrzProperty replacement = KrzProperty::CreateOnPage(
        translation->Channels, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Replacement", "", false);
    ASSERT_TRUE(replacement.IsValid());
    replacement.SetDouble(9.0);
    // The count is 4 both before and after, so a channel list checked by its length alone would
    // still reach for the destroyed channel. The last value must be 9, not 8.
    EXPECT_EQ(evaluated(4), (std::vector<double>{1.0, 3.0, 7.0, 9.0}));

    // A curve joins and leaves a channel.
    KrzAnimCurve* curve = Curve({{0, 0}, {10, 20}});
    ASSERT_TRUE(translation->ConnectToChannel(curve, 1));
    const std::vector<double> withCurve = evaluated(4);
    // While connected, the curve replaces the stored value: at 5 s it gives 10 instead of 3. The
    // stored 3 is not overwritten, since it shows again once the curve is disconnected.
    EXPECT_NEAR(withCurve[1], 10.0, 1e-5);
    EXPECT_EQ(translation->GetCurve(1), curve);
    ASSERT_TRUE(translation->DisconnectFromChannel(curve, 1));
    EXPECT_EQ(evaluated(4), (std::vector<double>{1.0, 3.0, 7.0, 9.0}));

    // A channel with a curve destroyed: its curve no longer answers for the next one.
    ASSERT_TRUE(translation->ConnectToChannel(curve, 2));
    EXPECT_NEAR(evaluated(4)[2], 10.0, 1e-5);
    ASSERT_TRUE(translation->GetChannel(2).Destroy());
    EXPECT_EQ(evaluated(3), (std::vector<double>{1.0, 3.0, 9.0}));
    EXPECT_EQ(translation->GetCurve(2), nullptr);

    // Another node of the same class made meanwhile changes nothing here.
    KrzAnimCurveNode::CreateForProperty(node->LclRotation, scene);
    EXPECT_EQ(evaluated(3), (std::vector<double>{1.0, 3.0, 9.0}));
    // The channels past the typed count go.
    ASSERT_EQ(translation->AddChannel("More", 5.0), 3);
    EXPECT_EQ(evaluated(4), (std::vector<double>{1.0, 3.0, 9.0, 5.0}));
    // The cut goes by position: the first three channels stay, whatever their origin. At this
    // point those are "X", "Z" and the hand-made "Replacement", so the value 9 survives and "More"
    // goes.
    translation->RemoveAddedChannels();
    EXPECT_EQ(evaluated(3), (std::vector<double>{1.0, 3.0, 9.0}));
    translation->Destroy();
}

// Without memory for its list a node walks its channels: the same answers.
TEST_F(AnimObjectsTest, ChannelsWithoutMemoryForTheirList)
{
    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    for (int i = 0; i < 3; ++i) translation->SetChannelValue(i, 1.5 + i);
    // The third channel is found by walking the siblings by hand, which gives something to compare
    // with that does not come from the node's own lookup.
    const KrzProperty last = translation->Channels.GetChild().GetSibling().GetSibling();
    ASSERT_TRUE(last.IsValid());
    double values[4] = {0.0, 0.0, 0.0, -99.0};
    {
        KrzTestAllocGuard guard;
        // From here on every allocation fails, starting with the first. The check on
        // injectedFailures further down proves that the node did try to allocate, so the answers
        // in between come from the path without a list.
        KrzTestAllocHooks::FailFrom(0);
        EXPECT_EQ(translation->GetChannelsCount(), 3);
        EXPECT_EQ(translation->GetChannel(2), last);
        EXPECT_EQ(translation->GetChannel(-1), translation->Channels.GetChild());
        EXPECT_FALSE(translation->GetChannel(3).IsValid());
        translation->Evaluate(values, Sec(5));
        EXPECT_GT(guard.Counts().injectedFailures, 0);
        // Failing is switched off before the block ends, because the evaluation below must be able
        // to allocate again.
        KrzTestAllocHooks::StopFailing();
    }
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 2.5);
    EXPECT_EQ(values[2], 3.5);
    EXPECT_EQ(values[3], -99.0);
    double again[4] = {0.0, 0.0, 0.0, -99.0};
    translation->Evaluate(again, Sec(5));
    // A byte comparison, so the results with and without the list must agree exactly, and the -99
    // in the fourth slot must be untouched in both.
    EXPECT_EQ(std::memcmp(values, again, sizeof values), 0);
    EXPECT_EQ(translation->GetChannel(2), last);
}

TEST_F(AnimObjectsTest, CollectingCurves)
{
    KrzAnimLayer* upper = KrzAnimLayer::Create(stack, "Upper");
    KrzAnimCurve* x1 = Curve({});
    KrzAnimCurve* x0 = Curve({});
    KrzAnimCurve* visibility = Curve({});
    node->LclTranslation.GetCurveNode(upper, true)->ConnectToChannel(x1, 0);
    node->LclTranslation.GetCurveNode(base, true)->ConnectToChannel(x0, 0);
    node->Visibility.GetCurveNode(base, true)->ConnectToChannel(visibility, 0);

    KrzArray<KrzAnimCurve*> curves;
    // A leftover entry, to show how the collectors treat an array that is not empty. A null stack
    // leaves it alone. With a real stack the array is started afresh: x1 ends up last of three,
    // where an array merely added to would still have it first.
    curves.Add(x1);
    CollectStackCurves(nullptr, curves);
    EXPECT_EQ(curves.GetCount(), 1) << "untouched";
    CollectStackCurves(stack, curves);
    ASSERT_EQ(curves.GetCount(), 3);
    EXPECT_EQ(curves[2], x1) << "layer 0's curves first";

    // This collector also replaces the contents, so the count stays 3 and does not grow to 6. A
    // null object, tried at the end, leaves the array as it was.
    CollectObjectCurveNodes(node, stack, curves);
    ASSERT_EQ(curves.GetCount(), 3);
    EXPECT_EQ(curves[0], x0) << "then by property order: translation before visibility";
    EXPECT_EQ(curves[1], visibility);
    EXPECT_EQ(curves[2], x1);
    CollectObjectCurveNodes(nullptr, stack, curves);
    EXPECT_EQ(curves.GetCount(), 3);
    curves.Free();
}

// ---------------------------------------------------------------------------------------------
// The curve-node core

TEST_F(CurveNodeCoreTest, CoresShareTheCurvesAndOwnOnlyWhatTheyMade)
{
    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    translation->SetChannelValue(1, 4.0);
    KrzAnimCurve* curves[3] = {Curve({{0, 1}}), Curve({{0, 2}}), Curve({{0, 3}})};
    for (int i = 0; i < 3; ++i) translation->ConnectToChannel(curves[i], i);
    // With true, GetCore just returns a core that is already there. The tests below use it in the
    // same way to see whether one exists without building it.
    EXPECT_EQ(translation->GetCore(true), nullptr) << "nothing is built without creation";

    TzCurveNode* core = translation->GetCore();
    ASSERT_NE(core, nullptr);
    EXPECT_STREQ(core->GetName(), "T");
    EXPECT_STREQ(core->GetDataTypeName(), "Translation");
    EXPECT_EQ(core->GetLayerType(), 1);
    ASSERT_EQ(core->GetChannelCount(), 3);
    // The core's channels point to the very curve cores of the scene's curves and not to copies,
    // so an edit through one is seen through the other. It also means that releasing the core must
    // not destroy them.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(core->GetChannel(i)->GetCurve(), curves[i]->GetTzCurve());
    EXPECT_EQ(curves[1]->GetTzCurve()->GetDefaultValue(), 4.0f) << "building writes the channel values";
    EXPECT_EQ(translation->GetCore(), core) << "the same core, built again";
    EXPECT_EQ(core->GetChannelCount(), 3);

    // A warp given to the core survives its detachment.
    TzCurveNode* warp = TzCurveNode::Create("warp", nullptr, 0, 0);
    core->SetTimeWarp(warp);
    // Detaching empties the core but does not free it, since it is still read on the next line.
    // ReleaseCore below is the step that gives it up.
    translation->DetachCore();
    EXPECT_EQ(core->GetTimeWarp(), nullptr);
    // A count of 0 shows that the core has let go of the warp without destroying it, so the test,
    // which created it, has to destroy it.
    EXPECT_EQ(warp->GetReferenceCount(), 0);
    TzCurveNode::Destroy(warp);

    translation->ReleaseCore();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(curves[i]->KeyGetCount(), 1) << "the curves keep their cores";

    // A channel without a curve gets a core of the builder's own, destroyed on release.
    translation->DisconnectFromChannel(curves[2], 2);
    {
        KrzTestAllocGuard guard;
        core = translation->GetCore();
        ASSERT_NE(core, nullptr);
        ASSERT_NE(core->GetChannel(2)->GetCurve(), nullptr);
        // Channel 7 does not exist, the last one being 2. The call must change nothing, so that
        // the release still destroys the curve core made for channel 2.
        translation->DisownCoreCurve(7);
        translation->ReleaseCore();
    }

    // A single channel: the core holds its curve core itself.
    KrzAnimCurveNode* weight = KrzAnimCurveNode::CreateForProperty(base->Weight, scene);
    KrzAnimCurve* weightCurve = Curve({{0, 50}});
    weight->ConnectToChannel(weightCurve, 0);
    core = weight->GetCore();
    // There are no child channels to walk in this form: code that reads a core has to expect a
    // channel count of 0 with the curve on the core itself.
    EXPECT_EQ(core->GetChannelCount(), 0);
    EXPECT_EQ(core->GetCurve(), weightCurve->GetTzCurve());
    EXPECT_STREQ(core->GetDataTypeName(), "Number");
    weight->ReleaseCore();
}

TEST_F(CurveNodeCoreTest, CurvesLeavingABuiltCoreTakeItDown)
{
    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    KrzAnimCurve* curves[3] = {Curve({{0, 1}}), Curve({{0, 2}}), Curve({{0, 3}})};
    for (int i = 0; i < 3; ++i) translation->ConnectToChannel(curves[i], i);
    ASSERT_NE(translation->GetCore(), nullptr);
    // The built core points straight at this curve's core, so the curve's destruction has to reach
    // the curve node and make it release what it built. Disconnecting a curve, further down, must
    // do the same.
    curves[1]->Destroy();
    EXPECT_EQ(translation->GetCore(true), nullptr) << "released, not left with a freed curve core";
    ASSERT_NE(translation->GetCore(), nullptr);
    translation->DisconnectFromChannel(curves[0], 0);
    EXPECT_EQ(translation->GetCore(true), nullptr);
    translation->GetCore();
    // The node goes while its core is built. The curve on channel 2 is shared, not owned, so its
    // key must still read 3 afterwards.
    translation->Destroy();
    EXPECT_EQ(curves[2]->KeyGetValue(0), 3.0f);
}

TEST_F(CurveNodeCoreTest, QuaternionInterpolationRunsOnTheCore)
{
    KrzAnimCurveNode* rotation = node->LclRotation.GetCurveNode(base, true);
    ASSERT_NE(rotation, nullptr);
    // A mode of 5 is refused and the mode stays at 0; the modes 1 to 4 are used later in this
    // test.
    EXPECT_FALSE(rotation->SetQuaternionInterpolation(5));
    EXPECT_EQ(rotation->GetQuaternionInterpolation(), 0);
    rotation->ConnectToChannel(Curve({{0, 0}, {1, 0}}), 0);
    rotation->ConnectToChannel(Curve({{0, 0}, {1, 0}}), 1);
    KrzAnimCurve* z = Curve({{0, 0}, {1, 350}});
    rotation->ConnectToChannel(z, 2);
    double angles[3] = {};
    rotation->Evaluate(angles, Sec(0.5));
    // Without a mode the three angles are interpolated one by one: halfway from 0 to 350 is 175.
    EXPECT_NEAR(angles[2], 175.0, 1e-4);

    EXPECT_TRUE(rotation->SetQuaternionInterpolation(2));
    rotation->Evaluate(angles, Sec(0.5));
    // As a rotation, 350 degrees is the same as -10, so the short way from 0 is half done at -5.
    // After the key is changed to 340, which equals -20, the same time gives -10.
    EXPECT_NEAR(angles[2], -5.0, 1e-6) << "an Euler rotation node interpolates the short way";
    // No line before this one asked for a core, so choosing a mode and evaluating has built it.
    // From then on the node has a core that must be released.
    ASSERT_NE(rotation->GetCore(true), nullptr);
    EXPECT_EQ(rotation->GetCore(true)->GetQuaternionInterpolation(), 2);

    // An edit of a curve is seen by the next evaluation at the same time.
    z->GetTzCurve()->KeyWriteValue(1, 340.0f);
    rotation->Evaluate(angles, Sec(0.5));
    EXPECT_NEAR(angles[2], -10.0, 1e-6);
    EXPECT_TRUE(rotation->SetQuaternionInterpolation(4));
    rotation->ReleaseCore();

    // A quaternion node builds its core with the rotation trait and hands it the mode.
    KrzProperty quaternion = Dynamic("Q", KrzBuiltInDataType::LclQuaternion);
    KrzAnimCurveNode* q = KrzAnimCurveNode::CreateForProperty(quaternion, scene);
    q->SetTransformKind(quaternion);
    EXPECT_EQ(q->GetTransformKind(), 4);
    q->SetQuaternionInterpolation(3);
    TzCurveNode* core = q->GetCore();
    // The core's type name says rotation, although the node was made for a quaternion property and
    // keeps kind 4 as its layer type.
    EXPECT_STREQ(core->GetDataTypeName(), "Lcl Rotation");
    EXPECT_EQ(core->GetQuaternionInterpolation(), 3);
    EXPECT_EQ(core->GetLayerType(), 4);
    q->ReleaseCore();
    // The kind is taken from whichever property is passed, so a node made for a quaternion can be
    // given the kind of a scaling, 3.
    q->SetTransformKind(node->LclScaling);
    EXPECT_EQ(q->GetTransformKind(), 3);

    // A curve that joins a channel after the core was built is seen by the next evaluation.
    KrzAnimCurveNode* translation = node->LclTranslation.GetCurveNode(base, true);
    // A mode is set so that this node, too, is evaluated through a core. Channel 0 has no curve
    // when that core is built and gives 0; once the second curve joins it must give 6, with
    // channel 1 still at 1.
    translation->SetQuaternionInterpolation(1);
    translation->ConnectToChannel(Curve({{0, 1}}), 1);
    translation->Evaluate(angles, Sec(0));
    EXPECT_EQ(angles[0], 0.0);
    translation->ConnectToChannel(Curve({{0, 6}}), 0);
    translation->Evaluate(angles, Sec(0));
    EXPECT_EQ(angles[0], 6.0);
    EXPECT_EQ(angles[1], 1.0);
}

TEST_F(CurveNodeCoreTest, ChannelValuesFollowTheCurveCores)
{
    KrzAnimCurveNode* translation = KrzAnimCurveNode::CreateForProperty(node->LclTranslation, scene);
    KrzAnimCurve* x = Curve({});
    translation->ConnectToChannel(x, 0);
    x->GetTzCurve()->SetDefaultValue(8.0f);
    TzCurveNode* core = translation->GetCore();
    translation->SetChannelValue(0, 0.0);
    // Channel 1 has no curve in the scene, so this writes to the curve core the builder made for
    // it. The sync below has to read those as well.
    core->GetChannel(1)->GetCurve()->SetDefaultValue(9.0f);
    // The default is set a second time because building the core writes the channel values into
    // the curve cores, so the 8 from before the build cannot be relied on.
    x->GetTzCurve()->SetDefaultValue(8.0f);
    // Copies the other way from building: the defaults of the curve cores go into the channels, so
    // channel 0 changes from 0 to 8 and channel 1 takes 9.
    translation->SyncChannelValues();
    EXPECT_EQ(translation->GetChannelValue(0), 8.0f);
    EXPECT_EQ(translation->GetChannelValue(1), 9.0f);
    translation->ReleaseCore();
}

// A node's "Lcl Translation" animated in two layers: the cores evaluate the blended value.
TEST_F(CurveNodeCoreTest, TwoLayersOfATranslationBlendInTheCores)
{
    KrzAnimLayer* upper = KrzAnimLayer::Create(stack, "Upper");
    KrzAnimCurveNode* below = node->LclTranslation.GetCurveNode(base, true);
    KrzAnimCurveNode* above = node->LclTranslation.GetCurveNode(upper, true);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(above, nullptr);
    EXPECT_NE(below, above);
    EXPECT_EQ(node->LclTranslation.GetCurveNode(upper), above);
    const float baseValues[3] = {1.0f, 2.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
        // The lower curves rise from 0 to 10, 20 and 30 over ten seconds, giving 5, 10 and 15 at 5
        // s. The upper ones stay at 0.5, so the blend should give 5.5, 10.5 and 15.5.
        below->ConnectToChannel(Curve({{0, 0}, {10, 10 * baseValues[i]}}), i);
        above->ConnectToChannel(Curve({{0, 0.5f}, {10, 0.5f}}), i);
    }
    TzCurveNode* core = below->GetCore();
    TzCurveNode* layer = above->GetCore();
    ASSERT_NE(core, nullptr);
    ASSERT_NE(layer, nullptr);
    // The two cores are built separately and know nothing of each other until the upper one is put
    // into the lower one as layer 1. Without this step the lower core would have no 0.5 to add.
    ASSERT_NE(core->CopyIntoLayer(1, layer), nullptr);
    double values[3] = {};
    core->Evaluate(values, Sec(5), nullptr, false);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(values[i], 5.0 * baseValues[i] + 0.5, 1e-5) << i;
    below->Evaluate(values, Sec(5));
    EXPECT_NEAR(values[0], 5.0, 1e-5) << "the scene node evaluates its own layer";
    below->ReleaseCore();
    above->ReleaseCore();
}
