// The animation evaluator: its state (times, forcing, invalidation, resets, the curve-node cache),
// layer blending of node and property values, and node transform composition.
#include "../KrzSceneTestSupport.h"
#include "TzCurveTestSupport.h"

#include "foundation/math/KrzQuaternion.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzPropertyValue.h"
#include "scene/animation/KrzAnimEvaluator.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>

using namespace krzsdk;
using namespace krztest;

namespace {

// Sets up small scenes whose results can be worked out by hand, then asks the evaluator for node
// and property values at chosen times. Curves made by the fixture are constant, so a result
// depends on layers, weights and node settings rather than on the time. The evaluator keeps its
// answers in records valid for one time, so a test that changes its input must use a new time,
// force the computation or rely on a write putting the record out of date. Expected matrices are
// products in which the rightmost factor acts first.
const KrzTimeValue kStored(KrzTimeValue::InfiniteTicks);

// Gives each test a scene with one current stack, one base layer and one node under the root, plus
// the scene's own evaluator. The base layer is created first, so layers added later through Layer
// lie above it.
class AnimEvaluatorTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = KrzScene::Create(manager, "scene");
        stack = KrzAnimStack::Create(scene, "Take");
        base = KrzAnimLayer::Create(stack, "Base");
        scene->SetCurrentAnimationStack(stack);
        node = KrzNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        evaluator = scene->GetAnimationEvaluator();
    }
    // Constant curves on the property's channels in the layer.
    KrzAnimCurveNode* Animate(const KrzProperty& property, KrzAnimLayer* layer, std::initializer_list<float> values)
    {
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        int channel = 0;
        for (float value : values) {
            KrzAnimCurve* curve = curveNode->CreateCurve(channel++);
            curve->GetTzCurve()->KeyAdd(Sec(0.0), LinearKey(value));
            curve->GetTzCurve()->KeyAdd(Sec(10.0), LinearKey(value));
        }
        return curveNode;
    }
    // Adds a layer on top of those already in the stack. The weight is a percentage: 50 scales the
    // layer's contribution by 0.5.
    KrzAnimLayer* Layer(const char* name, int mode, double weight)
    {
        KrzAnimLayer* layer = KrzAnimLayer::Create(stack, name);
        layer->BlendMode.SetEnum(mode);
        layer->Weight.SetDouble(weight);
        return layer;
    }
    KrzScene* scene = nullptr;
    KrzAnimStack* stack = nullptr;
    KrzAnimLayer* base = nullptr;
    KrzNode* node = nullptr;
    KrzAnimEvaluator* evaluator = nullptr;
};

// Builds a pure translation. Only the translation is written, so the rest comes from the default
// matrix.
KrzMatrix T(double x, double y, double z)
{
    KrzMatrix m;
    m.SetTranslationOnly(KrzVector4(x, y, z, 1.0));
    return m;
}

// Builds a rotation from Euler angles in degrees, the form in which LclRotation is given.
KrzMatrix E(double x, double y, double z)
{
    KrzMatrix m;
    m.SetRotationPart(KrzVector4(x, y, z, 0.0));
    return m;
}

// Builds a scaling by writing the first three rows; the last row stays as in the default matrix.
KrzMatrix S(double x, double y, double z)
{
    KrzMatrix m;
    m.SetRow(0, KrzVector4(x, 0.0, 0.0, 0.0));
    m.SetRow(1, KrzVector4(0.0, y, 0.0, 0.0));
    m.SetRow(2, KrzVector4(0.0, 0.0, z, 0.0));
    return m;
}

// Compares element by element instead of stopping at the first mismatch, and names the row and
// column of each one.
void ExpectMatrix(const KrzMatrix& actual, const KrzMatrix& expected, double tolerance = 1e-9)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.Get(r, c), expected.Get(r, c), tolerance) << r << "," << c;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// State

TEST_F(AnimEvaluatorTest, RecordsHoldForOneTimeUntilForcedOrInvalidated)
{
    KrzAnimCurveNode* curveNode = Animate(node->LclTranslation, base, {5.0f, 0.0f, 0.0f});
    KrzAnimCurve* x = curveNode->GetCurve(0);
    EXPECT_EQ(evaluator->GetTime().Get(), KrzTimeValue::InfiniteTicks) << "a fresh state has no time";
    EXPECT_NEAR(evaluator->GetNodeLocalTranslation(node, Sec(1.0)).x, 5.0, 1e-6);
    // A curve edit sends nothing to the evaluator: a second question at that time is answered from
    // the record, a forced one or one at a new time computes again.
    x->GetTzCurve()->KeyAdd(Sec(0.0), LinearKey(7.0f));
    x->GetTzCurve()->KeyAdd(Sec(10.0), LinearKey(7.0f));
    EXPECT_NEAR(evaluator->GetNodeLocalTranslation(node, Sec(1.0)).x, 5.0, 1e-6);
    EXPECT_NEAR(evaluator->GetNodeLocalTranslation(node, Sec(1.0), 0, false, true).x, 7.0, 1e-6);
    x->GetTzCurve()->KeyAdd(Sec(0.0), LinearKey(9.0f));
    x->GetTzCurve()->KeyAdd(Sec(10.0), LinearKey(9.0f));
    KrzNode* other = KrzNode::Create(scene, "other");
    // Asking about an unrelated node moves the evaluator to 2 s. That must put the record of the
    // first node out of date too, or the next line would still see an old value.
    evaluator->GetNodeGlobalTransform(other, Sec(2.0));
    EXPECT_NEAR(evaluator->GetNodeLocalTranslation(node, Sec(2.0)).x, 9.0, 1e-6) << "a new time invalidates all";

    // The largest time is a time like any other: the stored values answer and are cached.
    node->LclTranslation.SetVector({1.0, 2.0, 3.0});
    ExpectXYZ(evaluator->GetNodeLocalTranslation(node, kStored), 1.0, 2.0, 3.0);
    EXPECT_EQ(evaluator->GetTime().Get(), KrzTimeValue::InfiniteTicks);

    // Null node: an identity state.
    const KrzAnimEvalNodeState& empty = evaluator->GetNodeState(nullptr, Sec(1.0));
    EXPECT_FALSE(empty.mValid);
    EXPECT_TRUE(empty.mGlobalTransform.IsIdentity());
}

TEST_F(AnimEvaluatorTest, TheStateCreatesMarksAndForgetsRecords)
{
    KrzAnimEvalState state;
    EXPECT_EQ(state.GetTime().Get(), KrzTimeValue::InfiniteTicks);
    KrzAnimEvalNodeState* record = state.GetNodeState(node);
    ASSERT_NE(record, nullptr);
    // The record points at the node's own transform data, so later changes to the node are seen
    // without renewing the record.
    EXPECT_EQ(record->mTransformData, &node->GetTransformData());
    EXPECT_EQ(state.GetNodeState(node), record);
    EXPECT_EQ(state.GetNodeState(nullptr), nullptr);
    record->mValid = true;
    // A change of time keeps the record and its address and clears only the valid mark, so the
    // storage is reused.
    state.SetTime(Sec(2.0));
    EXPECT_EQ(state.GetNodeState(node), record);
    EXPECT_FALSE(record->mValid);
    // Even an invalid property gets a record, so callers need not test that pointer, but its value
    // is null.
    KrzAnimEvalPropertyState* invalid = state.GetPropertyState(KrzProperty());
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->GetValue(), nullptr);
    ASSERT_NE(state.GetPropertyState(node->Visibility)->GetValue(), nullptr);
    // Unlike a change of time, Reset drops the records themselves. The pointers obtained above are
    // not used after it.
    state.Reset();
    EXPECT_EQ(state.GetNodeStateCount(), 0);
    EXPECT_EQ(state.GetPropertyStateCount(), 0);
    EXPECT_EQ(state.GetTime().Get(), KrzTimeValue::InfiniteTicks);
    // A node forgotten (destroyed) leaves no record behind.
    state.GetNodeState(node);
    state.ForgetNode(node);
    // FindNodeState only looks up, whereas GetNodeState would create the record again and hide the
    // effect.
    EXPECT_EQ(state.FindNodeState(node), nullptr);
}

TEST_F(AnimEvaluatorTest, PropertyStatesAndTheCurveNodeCache)
{
    // Moves the evaluator to 1 s and returns its live state, so the reference shows the cache
    // changing as the calls below are made.
    KrzAnimEvalState& state = evaluator->GetEvalStateAt(Sec(1.0));
    EXPECT_EQ(state.GetTime().Get(), Sec(1.0).Get());
    // Without curve nodes nothing is cached, however often asked.
    EXPECT_EQ(evaluator->GetPropertyCurveNode(node->Visibility, base), nullptr);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(node->Visibility, base), nullptr);
    // A failed look-up is not remembered, so a curve node connected later is found without any
    // invalidation.
    EXPECT_EQ(state.GetCachedCurveNodeCount(), 0);
    EXPECT_EQ(evaluator->GetPropertyCurveNode(node->Visibility, nullptr), nullptr);
    EXPECT_EQ(evaluator->GetPropertyValueHolder(KrzProperty(), Sec(1.0)), nullptr) << "invalid property";

    KrzAnimCurveNode* visibility = Animate(node->Visibility, base, {0.25f});
    EXPECT_EQ(evaluator->GetPropertyCurveNode(node->Visibility, base), visibility);
    EXPECT_EQ(state.GetCachedCurveNodeCount(), 1);
    const KrzPropertyValue* holder = evaluator->GetPropertyValueHolder(node->Visibility, Sec(1.0));
    ASSERT_NE(holder, nullptr);
    double value = 0.0;
    ASSERT_TRUE(holder->Get(&value, KrzTypeCode::Number));
    EXPECT_NEAR(value, 0.25, 1e-6);
    EXPECT_TRUE(evaluator->GetPropertyValue(node->Visibility, Sec(1.0), false)->IsValid());

    // InvalidateProperty: the record goes out of date and the look-up walks the connections again.
    evaluator->InvalidateProperty(node->Visibility);
    EXPECT_EQ(state.GetCachedCurveNodeCount(), 0);
    // The record stays in the state and is only marked out of date; it is the curve-node entry
    // that is removed.
    EXPECT_FALSE(state.FindPropertyState(node->Visibility)->IsValid());
    // This look-up also fills the cache again, so the Destroy below meets a cached entry.
    EXPECT_EQ(evaluator->GetPropertyCurveNode(node->Visibility, base), visibility);

    // A destroyed curve node is not answered from the cache.
    visibility->Destroy();
    EXPECT_EQ(evaluator->GetPropertyCurveNode(node->Visibility, base), nullptr);
    ASSERT_TRUE(evaluator->GetPropertyValueHolder(node->Visibility, Sec(1.0))->Get(&value, KrzTypeCode::Number));
    EXPECT_NEAR(value, 1.0, 1e-9) << "the stored value again";

    // A string property keeps its holder's default and is never valid.
    KrzProperty text = KrzProperty::Create(node, KrzGetBuiltInDataType(KrzBuiltInDataType::KString), "Text", "", true);
    text.SetString("abc");
    const KrzAnimEvalPropertyState* textState = evaluator->GetPropertyValue(text, Sec(1.0), false);
    ASSERT_NE(textState, nullptr);
    EXPECT_FALSE(textState->IsValid());
    KrzString held;
    ASSERT_TRUE(textState->GetValue()->Get(&held, KrzTypeCode::KString));
    EXPECT_STREQ(held.Text(), "");
}

// A write skips the evaluator look-up only while no state anywhere holds a property record: the
// count of holders must stay right while other evaluators (another scene's, the default one) gain
// records and forget them.
TEST_F(AnimEvaluatorTest, AWriteAfterAnEvaluationGoesOutOfDateWhateverOthersHold)
{
    // The counter is shared by the whole process, so the test compares against its starting value
    // instead of assuming zero.
    const std::uint32_t before = detail::gPropertyRecordHolders.load();
    KrzScene* second = KrzScene::Create(manager, "second");
    KrzNode* secondNode = KrzNode::Create(second, "secondNode");
    second->GetRootNode()->AddChild(secondNode);
    KrzAnimEvaluator* other = second->GetAnimationEvaluator();
    // A node outside any scene is evaluated by the manager's default evaluator, which brings a
    // further state into the count.
    KrzNode* loose = KrzNode::Create(manager, "loose");
    KrzAnimEvaluator* fallback = manager->GetDefaultEvaluator();
    // Evaluating Visibility leaves a property record in the evaluator passed in, so the call is
    // used for that effect as well as for its result.
    const auto visibility = [](KrzAnimEvaluator* through, KrzNode* of) {
        double value = -1.0;
        EXPECT_TRUE(through->GetPropertyValueHolder(of->Visibility, Sec(1.0))->Get(&value, KrzTypeCode::Number));
        return value;
    };
    struct Case {
        const char* name;
        KrzAnimEvaluator* written;
        KrzNode* node;
        KrzAnimEvaluator* between;  // gains a record and forgets it between the evaluation and the write
        KrzNode* betweenNode;
    };
    // The cases vary which state holds the record under test and which other state gains and loses
    // one in between. If the count fell too far, the later write would skip the look-up and the
    // old value would remain.
    const Case cases[] = {
        {"own scene alone", evaluator, node, nullptr, nullptr},
        {"another scene evaluated and reset", evaluator, node, other, secondNode},
        {"the default evaluator, a scene's reset", fallback, loose, other, secondNode},
        {"a scene, the default evaluator reset", evaluator, node, fallback, loose},
    };
    // The value is halved before every write, so a stale answer always differs from the new one.
    // Powers of two are exact in a double, which allows plain equality.
    double next = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::gPropertyRecordHolders.load(), before) << "reset states hold nothing";
        c.node->Visibility.SetDouble(next);
        EXPECT_EQ(visibility(c.written, c.node), next);
        // The count is of states with records, not of records: one evaluated state adds exactly
        // one.
        EXPECT_EQ(detail::gPropertyRecordHolders.load(), before + 1);
        if (c.between) {
            visibility(c.between, c.betweenNode);
            // ResetState would also clear the default evaluator, and in the third case that is the
            // one whose record is being tested.
            c.between->GetEvalStateAt(Sec(1.0)).Reset();  // that state only
        }
        next /= 2.0;
        c.node->Visibility.SetDouble(next);
        EXPECT_EQ(visibility(c.written, c.node), next) << "the cached value went out of date";
        next /= 2.0;
        // Brings the count back to its starting value, which the next pass checks first.
        c.written->ResetState();
    }
    // A scene destroyed while its evaluator holds records is counted out once.
    EXPECT_EQ(visibility(evaluator, node), next * 2.0);
    visibility(other, secondNode);
    // Two states hold records here. Destroying the scene must take away one, leaving before + 1;
    // counting it out twice would make the write below skip the remaining record.
    second->Destroy();
    EXPECT_EQ(detail::gPropertyRecordHolders.load(), before + 1);
    node->Visibility.SetDouble(next);
    EXPECT_EQ(visibility(evaluator, node), next);
    evaluator->ResetState();
    EXPECT_EQ(detail::gPropertyRecordHolders.load(), before);
}

TEST_F(AnimEvaluatorTest, ResetForgetsAndReachesTheDefaultEvaluator)
{
    KrzNode* loose = KrzNode::Create(manager, "loose");
    KrzAnimEvaluator* fallback = manager->GetDefaultEvaluator();
    // The loose node has no scene, so this goes to the default evaluator and leaves one node
    // record there.
    loose->EvaluateGlobalTransform(Sec(1.0));
    evaluator->GetNodeGlobalTransform(node, Sec(1.0));
    EXPECT_EQ(fallback->GetEvalState().GetNodeStateCount(), 1);
    // Resetting a scene's evaluator empties the default one as well, so both counts drop to zero.
    evaluator->ResetState();
    EXPECT_EQ(evaluator->GetEvalState().GetNodeStateCount(), 0);
    EXPECT_EQ(fallback->GetEvalState().GetNodeStateCount(), 0);
    EXPECT_EQ(evaluator->GetTime().Get(), KrzTimeValue::InfiniteTicks);
}

TEST_F(AnimEvaluatorTest, EachPivotSetIsComputedForItsOwnQuestion)
{
    node->SetRotationPivot(0, KrzVector4(1.0, 0.0, 0.0, 0.0));
    node->SetRotationPivot(1, KrzVector4(0.0, 2.0, 0.0, 0.0));
    node->LclRotation.SetVector({0.0, 0.0, 90.0});
    // The translation is copied before the other pivot set is asked for, so the second question
    // cannot change it. For set 0 the turn takes (1, 0, 0) to (0, 1, 0), giving (1, -1, 0).
    const KrzVector4 source = evaluator->GetNodeGlobalTransform(node, Sec(1.0), 0).GetTranslation();
    const KrzVector4 destination = evaluator->GetNodeGlobalTransform(node, Sec(1.0), 1).GetTranslation();
    ExpectXYZ(source, 1.0, -1.0, 0.0);
    // For set 1 the pivot (0, 2, 0) turns to (-2, 0, 0), and the difference is (2, 2, 0).
    ExpectXYZ(destination, 2.0, 2.0, 0.0);
    // Same node and time, but the last answer was for set 1: the record must not be returned for a
    // different pivot set.
    ExpectXYZ(evaluator->GetNodeGlobalTransform(node, Sec(1.0), 0).GetTranslation(), 1.0, -1.0, 0.0);
    // Pivot sets outside 0-1 are set 0.
    ExpectXYZ(evaluator->GetNodeGlobalTransform(node, Sec(1.0), 7).GetTranslation(), 1.0, -1.0, 0.0);
}

TEST_F(AnimEvaluatorTest, LocalValuesFromAGlobalTransformAndTheLocalSpan)
{
    const KrzMatrix wanted = T(1.0, 2.0, 3.0) * E(0.0, 30.0, 0.0) * S(2.0, 2.0, 2.0);
    KrzVector4 t, r, s;
    // The node hangs directly under an untransformed root, so its local values are simply the
    // parts of the wanted matrix.
    evaluator->ComputeLocalTRSFromGlobal(t, r, s, node, wanted, Sec(1.0));
    ExpectXYZ(t, 1.0, 2.0, 3.0);
    ExpectXYZ(r, 0.0, 30.0, 0.0, 1e-6);
    ExpectXYZ(s, 2.0, 2.0, 2.0);

    KrzNode* child = KrzNode::Create(scene, "child");
    node->AddChild(child);
    node->LclTranslation.SetVector({10.0, 0.0, 0.0});
    // The parent now sits at x = 10, so a global x of 11 leaves a local x of 1. The write to the
    // parent must have put its earlier record out of date.
    evaluator->ComputeLocalTRSFromGlobal(t, r, s, child, T(11.0, 0.0, 0.0), Sec(1.0));
    ExpectXYZ(t, 1.0, 0.0, 0.0);

    stack->SetLocalRange(KrzTimeRange{Sec(1.0), Sec(5.0)});
    // Times outside the span from 1 s to 5 s move to the nearer end, and those inside stay as they
    // are.
    EXPECT_EQ(KrzAnimEvaluator::ClampToLocalTimeSpan(node, Sec(0.0)).Get(), Sec(1.0).Get());
    EXPECT_EQ(KrzAnimEvaluator::ClampToLocalTimeSpan(node, Sec(9.0)).Get(), Sec(5.0).Get());
    EXPECT_EQ(KrzAnimEvaluator::ClampToLocalTimeSpan(node, Sec(3.0)).Get(), Sec(3.0).Get());
    KrzNode* loose = KrzNode::Create(manager, "loose");
    // Without a scene there is no span to clamp to, and the answer is time 0, not the time passed
    // in.
    EXPECT_EQ(KrzAnimEvaluator::ClampToLocalTimeSpan(loose, Sec(3.0)).Get(), 0);
    EXPECT_EQ(KrzAnimEvaluator::ClampToLocalTimeSpan(nullptr, Sec(3.0)).Get(), 0);
}

TEST_F(AnimEvaluatorTest, DeepHierarchiesAreWalkedWithoutRecursion)
{
    KrzNode* parent = node;
    KrzNode* leaf = nullptr;
    // Every node shifts by 1 along x, so the leaf ends at 20000 only if each parent was counted
    // once. A recursive walk would need as many nested calls.
    for (int i = 0; i < 20000; ++i) {
        leaf = KrzNode::Create(scene, "");
        parent->AddChild(leaf);
        leaf->LclTranslation.SetVector({1.0, 0.0, 0.0});
        parent = leaf;
    }
    EXPECT_NEAR(leaf->EvaluateGlobalTransform(Sec(1.0)).GetTranslation().x, 20000.0, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Blending

TEST_F(AnimEvaluatorTest, BlendModesOnTranslation)
{
    struct Case {
        int mode;
        double expected;
    };
    // With a lower value of 2, an upper value of 4 and a weight of 0.5, Add gives 4, Replace gives
    // 2 and Mix gives 3.
    const Case cases[] = {{KrzAnimLayer::BlendAdd, 2.0 + 0.5 * 4.0},
                          {KrzAnimLayer::BlendReplace, 0.5 * 4.0},
                          {KrzAnimLayer::BlendMix, 0.5 * 4.0 + 0.5 * 2.0}};
    // The first layer's weight and mode do not matter for nodes.
    base->Weight.SetDouble(10.0);
    base->BlendMode.SetEnum(KrzAnimLayer::BlendReplace);
    Animate(node->LclTranslation, base, {2.0f, 0.0f, 0.0f});
    KrzAnimLayer* upper = Layer("upper", KrzAnimLayer::BlendAdd, 50.0);
    Animate(node->LclTranslation, upper, {4.0f, 0.0f, 0.0f});
    for (const Case& c : cases) {
        upper->BlendMode.SetEnum(c.mode);
        // Forced because the time stays at 1 s, so each mode is computed anew and not answered
        // from the record of the pass before.
        EXPECT_NEAR(evaluator->GetNodeLocalTranslation(node, Sec(1.0), 0, false, true).x, c.expected, 1e-6) << c.mode;
    }
    // Bypass for the property's type makes the layer replace.
    upper->BlendMode.SetEnum(KrzAnimLayer::BlendAdd);
    upper->SetBlendBypass(static_cast<int>(node->LclTranslation.GetHandle().GetType()), true);
    // Replacing still applies the weight: 0.5 * 4 = 2, where adding would give 4.
    EXPECT_NEAR(evaluator->GetNodeLocalTranslation(node, Sec(1.0), 0, false, true).x, 2.0, 1e-6);
    upper->SetBlendBypass(static_cast<int>(node->LclTranslation.GetHandle().GetType()), false);
    // An animated weight replaces the stored one.
    KrzAnimCurveNode* weight = Animate(upper->Weight, upper, {100.0f});
    ASSERT_NE(weight, nullptr);
    // The curve raises the weight to 100 percent, so 2 + 4 = 6; the stored 50 would give 4.
    EXPECT_NEAR(evaluator->GetNodeLocalTranslation(node, Sec(1.0), 0, false, true).x, 6.0, 1e-6);
    // A muted layer contributes nothing.
    upper->Mute.SetBool(true);
    // A new time takes the place of forcing here. Only the base value 2 remains.
    EXPECT_NEAR(evaluator->GetNodeLocalTranslation(node, Sec(2.0)).x, 2.0, 1e-6);
}

TEST_F(AnimEvaluatorTest, PropertyEvaluationBlendsTheFirstLayerToo)
{
    base->Weight.SetDouble(50.0);
    Animate(node->Visibility, base, {0.8f});
    double value = 0.0;
    ASSERT_TRUE(evaluator->GetPropertyValueHolder(node->Visibility, Sec(1.0))->Get(&value, KrzTypeCode::Number));
    // For a plain property the first layer's weight counts, so 0.5 * 0.8 = 0.4, unlike the node
    // translation above.
    EXPECT_NEAR(value, 0.4, 1e-6);
    base->Mute.SetBool(true);
    node->Visibility.SetDouble(0.3);  // a write makes the next question compute again
    ASSERT_TRUE(evaluator->GetPropertyValueHolder(node->Visibility, Sec(1.0))->Get(&value, KrzTypeCode::Number));
    EXPECT_NEAR(value, 0.3, 1e-9) << "only muted layers animate it: the stored value";
}

TEST_F(AnimEvaluatorTest, ScaleAndRotationAccumulation)
{
    struct Case {
        float lower, upper;
        double expected;
    };
    // Adding layers multiplies scalings. The second row shows that the upper layer's sign is
    // dropped: 3 and -2 give 6, not -6.
    const Case scales[] = {{3.0f, 2.0f, 6.0f}, {3.0f, -2.0f, 6.0f}};
    KrzAnimLayer* upper = Layer("upper", KrzAnimLayer::BlendAdd, 100.0);
    for (const Case& c : scales) {
        Animate(node->LclScaling, base, {c.lower, c.lower, c.lower});
        Animate(node->LclScaling, upper, {c.upper, c.upper, c.upper});
        EXPECT_NEAR(evaluator->GetNodeLocalScaling(node, Sec(1.0), 0, false, true).x, c.expected, 1e-6);
        // Without this the next pass would find the old curve nodes and add its curves to them.
        node->LclScaling.GetCurveNode(base)->Destroy();
        node->LclScaling.GetCurveNode(upper)->Destroy();
    }
    // Scaling animated only above the first layer starts from 1.
    Animate(node->LclScaling, upper, {2.0f, 2.0f, 2.0f});
    ExpectXYZ(evaluator->GetNodeLocalScaling(node, Sec(1.0), 0, false, true), 2.0, 2.0, 2.0, 1e-6);

    upper->BlendMode.SetEnum(KrzAnimLayer::BlendMix);
    upper->Weight.SetDouble(50.0);
    struct Rotation {
        float lower, upper;
        int accumulation;
        double expectedY;
    };
    // Both modes agree on 0 and 90, which mix to 45. Per channel the angles are plain numbers, so
    // 170 and -170 average to 0, even though the two rotations lie only 20 degrees apart.
    const Rotation rotations[] = {{0.0f, 90.0f, KrzAnimLayer::RotationCompose, 45.0},
                                  {0.0f, 90.0f, KrzAnimLayer::RotationPerChannel, 45.0},
                                  {170.0f, -170.0f, KrzAnimLayer::RotationPerChannel, 0.0}};
    for (const Rotation& c : rotations) {
        upper->RotationAccumulationMode.SetEnum(c.accumulation);
        Animate(node->LclRotation, base, {0.0f, c.lower, 0.0f});
        Animate(node->LclRotation, upper, {0.0f, c.upper, 0.0f});
        ExpectXYZ(evaluator->GetNodeLocalRotation(node, Sec(1.0), 0, false, true), 0.0, c.expectedY, 0.0, 1e-6);
        node->LclRotation.GetCurveNode(base)->Destroy();
        node->LclRotation.GetCurveNode(upper)->Destroy();
    }
    // Composed, (0, 170, 0) and (0, -170, 0) meet at 180 about Y: the shorter arc.
    upper->RotationAccumulationMode.SetEnum(KrzAnimLayer::RotationCompose);
    Animate(node->LclRotation, base, {0.0f, 170.0f, 0.0f});
    Animate(node->LclRotation, upper, {0.0f, -170.0f, 0.0f});
    const KrzVector4 r = evaluator->GetNodeLocalRotation(node, Sec(1.0), 0, false, true);
    // Compared as matrices because one rotation has several Euler triples: (180, 0, 180) is the
    // same turn as (0, 180, 0).
    ExpectMatrix(E(r.x, r.y, r.z), E(0.0, 180.0, 0.0), 1e-6);

    // Adding composes like the matrices: the upper rotation acts first.
    upper->BlendMode.SetEnum(KrzAnimLayer::BlendAdd);
    upper->Weight.SetDouble(100.0);
    node->LclRotation.GetCurveNode(base)->Destroy();
    node->LclRotation.GetCurveNode(upper)->Destroy();
    Animate(node->LclRotation, base, {30.0f, 0.0f, 0.0f});
    Animate(node->LclRotation, upper, {0.0f, 40.0f, 0.0f});
    const KrzVector4 added = evaluator->GetNodeLocalRotation(node, Sec(1.0), 0, false, true);
    // The base rotation is the left factor. Swapping the two gives a different matrix, since
    // rotations about X and Y do not commute.
    ExpectMatrix(E(added.x, added.y, added.z), E(30.0, 0.0, 0.0) * E(0.0, 40.0, 0.0), 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Composition

TEST_F(AnimEvaluatorTest, RootCompositionIgnoresTheRotationSpaceWhenInactive)
{
    node->LclTranslation.SetVector({1.0, 2.0, 3.0});
    node->LclRotation.SetVector({10.0, 20.0, 30.0});
    node->LclScaling.SetVector({2.0, 3.0, 4.0});
    node->SetRotationOffset(0, KrzVector4(0.5, 0.0, 0.0, 0.0));
    node->SetPreRotation(0, KrzVector4(0.0, 0.0, 45.0, 0.0));
    node->SetRotationOrder(0, 5);
    node->SetRotationActive(false);
    // With the rotation space inactive, the pre-rotation and the rotation order drop out, but the
    // rotation offset still moves the node: 1 + 0.5 = 1.5.
    const KrzMatrix expected = T(1.5, 2.0, 3.0) * E(10.0, 20.0, 30.0) * S(2.0, 3.0, 4.0);
    ExpectMatrix(node->EvaluateGlobalTransform(Sec(1.0)), expected);
    // The parent is the untransformed root, so local and global must agree.
    ExpectMatrix(node->EvaluateLocalTransform(Sec(1.0)), expected);

    // Active: Pre * (Z-Y-X order) * Inverse(Post).
    node->SetRotationActive(true);
    KrzMatrix ordered;
    // The angles are listed in the order of the axes, Z first, so the node's (10, 20, 30) becomes
    // (30, 20, 10). No post-rotation is set, so it is absent from the product.
    ordered.SetRotationOrdered(KrzVector4(30.0, 20.0, 10.0, 0.0), 5);
    const KrzMatrix spaced = T(1.5, 2.0, 3.0) * E(0.0, 0.0, 45.0) * ordered * S(2.0, 3.0, 4.0);
    ExpectMatrix(node->EvaluateGlobalTransform(Sec(2.0)), spaced);
    // Limits-only: the transform falls back to E(r).
    node->SetUseRotationSpaceForLimitOnly(0, true);
    // The rotation space is still active here but serves only the limits, so the matrix of the
    // inactive case is expected again.
    ExpectMatrix(node->EvaluateGlobalTransform(Sec(3.0)), expected);
}

TEST_F(AnimEvaluatorTest, PivotsMoveThePosition)
{
    node->LclRotation.SetVector({0.0, 0.0, 90.0});
    node->SetRotationPivot(0, KrzVector4(1.0, 0.0, 0.0, 0.0));
    // o = Rp - R(Rp) = (1, 0, 0) - (0, 1, 0).
    ExpectXYZ(node->EvaluateGlobalTransform(Sec(1.0)).GetTranslation(), 1.0, -1.0, 0.0);
    // The rotation pivot and the rotation are cleared first, so the next result comes from the
    // scaling pivot alone.
    node->SetRotationPivot(0, KrzVector4(0.0, 0.0, 0.0, 0.0));
    node->LclRotation.SetVector({0.0, 0.0, 0.0});
    node->LclScaling.SetVector({3.0, 3.0, 3.0});
    node->SetScalingPivot(0, KrzVector4(1.0, 2.0, 0.0, 0.0));
    // The same rule with scaling: the pivot minus the scaled pivot is (1, 2, 0) - (3, 6, 0) = (-2,
    // -4, 0).
    ExpectXYZ(node->EvaluateGlobalTransform(Sec(2.0)).GetTranslation(), -2.0, -4.0, 0.0);
}

TEST_F(AnimEvaluatorTest, InheritTypes)
{
    KrzNode* child = KrzNode::Create(scene, "child");
    node->AddChild(child);
    // A scale along one axis only, combined with a turned child, is what makes the order of
    // scaling and rotation visible.
    node->LclScaling.SetVector({2.0, 1.0, 1.0});
    child->LclRotation.SetVector({0.0, 0.0, 45.0});
    child->InheritType.SetEnum(0);
    const KrzMatrix rrss = child->EvaluateGlobalTransform(Sec(1.0));
    child->InheritType.SetEnum(1);
    const KrzMatrix rsrs = child->EvaluateGlobalTransform(Sec(2.0));
    // The differences of two elements are added, so it is enough if either of them tells the two
    // types apart.
    EXPECT_GT(std::fabs(rrss.Get(0, 0) - rsrs.Get(0, 0)) + std::fabs(rrss.Get(0, 1) - rsrs.Get(0, 1)), 1e-3)
        << "a non-uniform parent scale reaches the rotated child differently";
    // RSrs is the plain product of the matrices.
    ExpectMatrix(rsrs, node->EvaluateGlobalTransform(Sec(2.0)) * E(0.0, 0.0, 45.0));

    // A uniform scale commutes with rotation, so types 0 and 1 must now give the same matrix.
    node->LclScaling.SetVector({2.0, 2.0, 2.0});
    child->InheritType.SetEnum(0);
    const KrzMatrix uniform0 = child->EvaluateGlobalTransform(Sec(3.0));
    child->InheritType.SetEnum(1);
    ExpectMatrix(child->EvaluateGlobalTransform(Sec(4.0)), uniform0);

    // Rrs: the parent's own scaling does not reach the child.
    child->InheritType.SetEnum(2);
    child->LclRotation.SetVector({0.0, 0.0, 0.0});
    // The parent is still scaled by 2, which would show up here if it were inherited. The child's
    // own scaling is 1.
    ExpectXYZ(child->EvaluateGlobalTransform(Sec(5.0)).GetScaling(), 1.0, 1.0, 1.0, 1e-9);
    // Outside 0-2 the previous global stays.
    const KrzMatrix before = child->EvaluateGlobalTransform(Sec(5.0));
    child->InheritType.SetEnum(9);
    child->LclTranslation.SetVector({5.0, 0.0, 0.0});
    // The child's translation changed and the time is new, so the old matrix is not just a record
    // still in date: the unknown type leaves the global transform unwritten.
    ExpectMatrix(child->EvaluateGlobalTransform(Sec(6.0)), before);
}

TEST_F(AnimEvaluatorTest, LookAtStraightUpFallsBackToTheZAxis)
{
    KrzNode* target = KrzNode::Create(scene, "target");
    scene->GetRootNode()->AddChild(target);
    // The direction to the target is exactly Y, so Y cannot also serve as the up direction.
    target->LclTranslation.SetVector({0.0, 5.0, 0.0});
    node->SetTarget(target);
    const KrzMatrix& global = evaluator->GetNodeGlobalTransform(node, Sec(1.0), 0, true);
    // Row 0 is the axis pointing at the target, row 1 is Z as the substitute up direction, and row
    // 2 is their cross product (1, 0, 0).
    ExpectXYZ(global.GetRow(0), 0.0, 1.0, 0.0);
    ExpectXYZ(global.GetRow(1), 0.0, 0.0, 1.0);
    ExpectXYZ(global.GetRow(2), 1.0, 0.0, 0.0);
    // Without apply-target the look-at is not used.
    EXPECT_TRUE(evaluator->GetNodeGlobalTransform(node, Sec(1.0), 0, false).IsIdentity());
}

TEST_F(AnimEvaluatorTest, AnimatedChildInTwoLayersMatchesTheHandComposedMatrix)
{
    KrzNode* child = KrzNode::Create(scene, "child");
    node->AddChild(child);
    Animate(node->LclTranslation, base, {1.0f, 0.0f, 0.0f});
    Animate(node->LclRotation, base, {0.0f, 0.0f, 90.0f});
    KrzAnimLayer* upper = Layer("upper", KrzAnimLayer::BlendAdd, 100.0);
    Animate(node->LclTranslation, upper, {0.0f, 2.0f, 0.0f});
    Animate(child->LclTranslation, base, {3.0f, 0.0f, 0.0f});
    Animate(child->LclScaling, upper, {2.0f, 2.0f, 2.0f});
    // The parent's layers add up to (1, 2, 0). The child's scaling has a curve only in the upper
    // layer, so it starts from 1 and becomes 2.
    const KrzMatrix expected = T(1.0, 2.0, 0.0) * E(0.0, 0.0, 90.0) * T(3.0, 0.0, 0.0) * S(2.0, 2.0, 2.0);
    ExpectMatrix(child->EvaluateGlobalTransform(Sec(1.0)), expected, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Flattening

TEST_F(AnimEvaluatorTest, FlatteningSamplesTheBlendIntoTheBaseLayer)
{
    KrzAnimCurveNode* baseOnly = Animate(node->Visibility, base, {0.5f});
    Animate(node->LclTranslation, base, {1.0f, 0.0f, 0.0f});
    KrzAnimLayer* upper = Layer("upper", KrzAnimLayer::BlendAdd, 100.0);
    Animate(node->LclTranslation, upper, {2.0f, 3.0f, 0.0f});
    // The period does not divide the span evenly, which shows how the end is treated: sampling
    // goes on until the stop time is covered, so the last key falls at 12 s.
    const KrzTimeValue start = Sec(0.0), stop = Sec(10.0), period = Sec(4.0);

    EXPECT_FALSE(stack->FlattenLayers(nullptr, start, stop, period));
    EXPECT_FALSE(stack->FlattenLayers(evaluator, start, stop, KrzTimeValue(0)));
    EXPECT_FALSE(stack->FlattenLayers(evaluator, start, KrzTimeValue(KrzTimeValue::InfiniteTicks), period));
    // One sample per tick over 2^62 ticks is far beyond a 32-bit key index, so the call must
    // refuse before it starts sampling.
    EXPECT_FALSE(stack->FlattenLayers(evaluator, KrzTimeValue(0), KrzTimeValue(std::int64_t(1) << 62), KrzTimeValue(1)))
        << "more samples than key indices";
    // The refused calls have removed no layer and merged nothing.
    EXPECT_EQ(stack->GetAnimLayerCount(), 2);

    ASSERT_TRUE(stack->FlattenLayers(evaluator, start, stop, period));
    EXPECT_EQ(stack->GetAnimLayerCount(), 1);
    EXPECT_EQ(stack->AnimLayerAt(0), base);
    // The same pointer as before: with no curves in an upper layer there is nothing to blend, so
    // this property is not resampled.
    EXPECT_EQ(node->Visibility.GetCurveNode(base), baseOnly) << "a base-only property is untouched";
    KrzAnimCurveNode* flat = node->LclTranslation.GetCurveNode(base);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->GetChannelsCount(), 3);
    KrzAnimCurve* x = flat->GetCurve(0);
    KrzAnimCurve* y = flat->GetCurve(1);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->KeyGetCount(), 4) << "keys at 0, 4, 8 and 12";
    EXPECT_EQ(x->KeyGetTime(3).Get(), Sec(12.0).Get());
    // The sample holds the blended sum 1 + 2 = 3, and y likewise gets 0 + 3.
    EXPECT_NEAR(x->KeyGetValue(2), 3.0f, 1e-6);
    EXPECT_NEAR(y->KeyGetValue(0), 3.0f, 1e-6);
    EXPECT_EQ(node->LclTranslation.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId)), 1) << "the old nodes are gone";
    // Evaluating afterwards must give the blended value from the base layer alone, not an old
    // record or the upper layer added a second time.
    ExpectXYZ(evaluator->GetNodeLocalTranslation(node, Sec(4.0)), 3.0, 3.0, 0.0, 1e-6);
    // The local range became the base layer's curve span.
    EXPECT_EQ(stack->GetLocalRange().start.Get(), Sec(0.0).Get());
    // The range ends at the last key, 12 s, not at the requested stop of 10 s.
    EXPECT_EQ(stack->GetLocalRange().stop.Get(), Sec(12.0).Get());

    EXPECT_FALSE(stack->FlattenLayers(evaluator, start, stop, period)) << "one layer left";
}

TEST_F(AnimEvaluatorTest, FlatteningNeedsCurveNodesAndAScene)
{
    // Two layers are present, so a lack of layers cannot be the reason for refusing.
    Layer("upper", KrzAnimLayer::BlendAdd, 100.0);
    EXPECT_FALSE(stack->FlattenLayers(evaluator, Sec(0.0), Sec(1.0), Sec(1.0))) << "no curve node";
    EXPECT_EQ(stack->GetAnimLayerCount(), 2);
    EXPECT_EQ(scene->GetCurrentAnimationStack(), stack);
    // This stack belongs to the manager only. It gets two layers, so the one-layer refusal seen in
    // the previous test does not apply.
    KrzAnimStack* loose = KrzAnimStack::Create(manager, "loose");
    KrzAnimLayer::Create(loose, "a");
    KrzAnimLayer::Create(loose, "b");
    EXPECT_FALSE(loose->FlattenLayers(evaluator, Sec(0.0), Sec(1.0), Sec(1.0))) << "no scene";
}
