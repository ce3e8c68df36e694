// The BVH reader: channels to keys, rates, the hierarchy's forms and its errors, untrusted counts,
// and a failed read leaving the scene as it was.
#include "KrzBvhTestSupport.h"

#include "formats/motion/KrzBvhEngine.h"

#include <cmath>

namespace {

using namespace krzsdk;
using krztest::BvhTest;

constexpr char kReference[] = "Import|AdvOptGrp|FileFormat|Biovision_BVH|MotionCreateReferenceNode";

// A root with six channels and one joint with three, then an end site.
std::string TwoJoints(const std::string& frames, int count = -1, const char* time = "0.0333333")
{
    if (count < 0) {
        count = 0;
        for (char c : frames) count += c == '\n';
    }
    return "HIERARCHY\nROOT Hips\n{\n  OFFSET 5 6 7\n"
           "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
           "  JOINT Chest\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
           "    End Site\n    {\n      OFFSET 0 4 0\n    }\n  }\n}\nMOTION\nFrames: " +
           std::to_string(count) + "\nFrame Time: " + time + "\n" + frames;
}

class BvhReaderTest : public BvhTest {
protected:
    int RootChildren() const { return scene->GetRootNode()->GetChildCount(); }
};

TEST_F(BvhReaderTest, ChannelsBecomeKeysInFileOrder)
{
    KrzFilterSettings::SetConstantKeyReducerEnabled(false);
    const std::string path = WriteText("walk.bvh", TwoJoints("1 2 3 90 0 0 10 20 30\n1 2 3 90 0 0 10 20 30\n"));
    ASSERT_TRUE(ReadBvh(path)) << status.Message();
    KrzNode* reference = Node("BVH:reference");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetParent(), scene->GetRootNode());
    KrzNode* hips = Node("Hips");
    KrzNode* chest = Node("Chest");
    KrzNode* end = Node("Chest_End");
    ASSERT_NE(hips, nullptr);
    ASSERT_NE(chest, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(hips->GetParent(), reference);
    EXPECT_EQ(end->GetParent(), chest);
    ASSERT_NE(hips->GetSkeleton(), nullptr);
    EXPECT_EQ(hips->GetSkeleton()->GetSkeletonType(), KrzSkeleton::LimbNode);

    // The root's translation is keyed from its position channels; its OFFSET is not used.
    const KrzVector4 t = Evaluated(hips, hips->LclTranslation, "walk", 0.0);
    EXPECT_DOUBLE_EQ(t.x, 1.0);
    EXPECT_DOUBLE_EQ(t.y, 2.0);
    EXPECT_DOUBLE_EQ(t.z, 3.0);
    // Zrotation 90 then X and Y 0: a quarter turn about Z.
    const KrzVector4 r = Evaluated(hips, hips->LclRotation, "walk", 0.0);
    EXPECT_NEAR(r.x, 0.0, 1e-4);
    EXPECT_NEAR(r.y, 0.0, 1e-4);
    EXPECT_NEAR(r.z, 90.0, 1e-4);
    // The joint keeps its offset and only its rotation is keyed; Z X Y compose Y first.
    KrzAnimLayer* layer = TakeLayer("walk");
    EXPECT_EQ(chest->LclTranslation.GetCurve(layer, "X"), nullptr);
    const KrzVectorTemplate3<double> offset = chest->LclTranslation.GetVector();
    EXPECT_EQ(offset[1], 10.0);
    KrzMatrix expected;
    KrzMatrix z, x, y;
    z.SetRotation(KrzVector4(0, 0, 10, 0));
    x.SetRotation(KrzVector4(20, 0, 0, 0));
    y.SetRotation(KrzVector4(0, 30, 0, 0));
    expected = z * x * y;
    const KrzVector4 angles = expected.GetRotation();
    const KrzVector4 keyed = Evaluated(chest, chest->LclRotation, "walk", 0.0);
    EXPECT_NEAR(keyed.x, angles.x, 1e-4);
    EXPECT_NEAR(keyed.y, angles.y, 1e-4);
    EXPECT_NEAR(keyed.z, angles.z, 1e-4);
    ASSERT_NE(chest->LclRotation.GetCurve(layer, "X"), nullptr);
    EXPECT_EQ(chest->LclRotation.GetCurve(layer, "X")->KeyGetCount(), 2);
    // The end site sits at its offset.
    const KrzVectorTemplate3<double> tip = end->LclTranslation.GetVector();
    EXPECT_EQ(tip[1], 4.0);
    EXPECT_EQ(scene->ActiveAnimStackName.GetString(), KrzString("walk"));
}

TEST_F(BvhReaderTest, ReducedConstantCurvesKeepTheirValue)
{
    KrzFilterSettings::SetConstantKeyReducerEnabled(true);
    const std::string path = WriteText("still.bvh", TwoJoints("7 2 3 0 0 0 0 0 0\n7 4 3 0 0 0 0 0 0\n7 6 3 0 0 0 0 0 0\n"));
    ASSERT_TRUE(ReadBvh(path)) << status.Message();
    KrzNode* hips = Node("Hips");
    const KrzVector4 t = Evaluated(hips, hips->LclTranslation, "still", 1.0 / 30.0);
    EXPECT_NEAR(t.x, 7.0, 1e-6);
    EXPECT_NEAR(t.y, 4.0, 1e-4);
    // Through the node as the scene evaluates it, too.
    KrzTimeValue time;
    time.SetSecondDouble(1.0 / 30.0);
    EXPECT_NEAR(hips->EvaluateLocalTranslation(time).x, 7.0, 1e-6);
    EXPECT_NEAR(hips->EvaluateLocalTranslation(time).z, 3.0, 1e-6);
}

TEST_F(BvhReaderTest, AWrapIsKeyedContinuously)
{
    KrzFilterSettings::SetConstantKeyReducerEnabled(false);
    KrzFilterSettings::SetRotationFilterKind(0);
    const std::string path = WriteText("wrap.bvh", TwoJoints("0 0 0 0 179 0 0 0 0\n0 0 0 0 -179 0 0 0 0\n"));
    ASSERT_TRUE(ReadBvh(path)) << status.Message();
    KrzAnimCurve* x = Node("Hips")->LclRotation.GetCurve(TakeLayer("wrap"), "X");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->KeyGetCount(), 2);
    EXPECT_NEAR(x->KeyGetValue(0), 179.0, 1e-3);
    EXPECT_NEAR(x->KeyGetValue(1), 181.0, 1e-3);
}

TEST_F(BvhReaderTest, FrameTimeGivesTheRate)
{
    struct Case {
        const char* time;
        double rate;   // MotionFrameRate after the read; 0: the global mode's rate stays
        double second; // the second key's time in seconds
    };
    KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
    const Case kCases[] = {
        {"0.0333333", 30.0, 1.0 / 30.0}, {"0.04", 25.0, 0.04}, {"0.0166667", 60.0, 1.0 / 60.0},
        {"0", 0.0, 1.0 / 30.0},          {"-0.04", 0.0, 1.0 / 30.0}, {"nan", 0.0, 1.0 / 30.0},
        {"inf", 0.0, 1.0 / 30.0},        {"10", 0.0, 1.0 / 30.0}, {"1e-300", 1e300, 1.0 / 30.0},
    };
    // A plain import takes the rate and frame count from the file too.
    for (const bool withOptions : {true, false})
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.time);
        SCOPED_TRACE(withOptions);
        TearDown();
        SetUp();
        KrzFilterSettings::SetConstantKeyReducerEnabled(false);
        SetImportCount(1);
        const std::string path = WriteText("rate.bvh", TwoJoints("0 0 0 0 0 0 0 0 0\n1 1 1 1 1 1 1 1 1\n", -1, entry.time));
        ASSERT_TRUE(ReadBvh(path, withOptions)) << status.Message();
        const double rate = settings->GetDoubleProp(KrzMotionOptions::ImportFrameRate, -1);
        // Without a rate in the file the settings stay: the options step's global rate, or the
        // option's own 0 (the period is then one frame of the global mode). A Frame Time of whole
        // seconds rounds to rate 0, which takes the global mode.
        const bool global = withOptions || std::string(entry.time) == "10";
        EXPECT_DOUBLE_EQ(rate, entry.rate != 0.0 ? entry.rate : global ? 30.0 : 0.0);
        KrzAnimCurve* x = Node("Hips")->LclTranslation.GetCurve(TakeLayer("rate"), "X");
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(x->KeyGetCount(), 2);
        EXPECT_EQ(x->KeyGetTime(0).Get(), 0);
        EXPECT_NEAR(x->KeyGetTime(1).GetSecondDouble(), entry.second, 1e-9);
        EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0), 2);
    }
}

TEST_F(BvhReaderTest, BadFilesFailAndLeaveTheSceneAsItWas)
{
    const std::string good = TwoJoints("1 2 3 4 5 6 7 8 9\n");
    std::string deep = "HIERARCHY\nROOT a\n{\nOFFSET 0 0 0\nCHANNELS 0\n";
    for (int i = 0; i < 100000; ++i) deep += "JOINT j\n{\nOFFSET 0 0 0\nCHANNELS 0\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case kCases[] = {
        {"99 of 100 frame lines", [] {
             std::string lines;
             for (int i = 0; i < 99; ++i) lines += "1 2 3 4 5 6 7 8 9\n";
             return TwoJoints(lines, 100);
         }()},
        {"a frame line short of a number", TwoJoints("1 2 3 4 5 6 7 8\n")},
        {"end site without brace", [] {
             std::string text = TwoJoints("1 2 3 4 5 6 7 8 9\n");
             text.replace(text.find("    {\n      OFFSET 0 4 0"), 6, "");
             return text;
         }()},
        {"seven channels", [&] {
             std::string text = good;
             text.replace(text.find("CHANNELS 3 Zrotation"), 10, "CHANNELS 7");
             return text;
         }()},
        {"minus one channels", [&] {
             std::string text = good;
             text.replace(text.find("CHANNELS 3 Zrotation"), 10, "CHANNELS -1");
             return text;
         }()},
        {"an unknown channel word", [&] {
             std::string text = good;
             text.replace(text.find("Xrotation Yrotation\n    End"), 9, "Wrotation");
             return text;
         }()},
        {"no motion", "HIERARCHY\nROOT a\n{\nOFFSET 0 0 0\nCHANNELS 0\n}\n"},
        {"motion without hierarchy", "MOTION\nFrames: 0\nFrame Time: 0.04\n"},
        {"cut in the hierarchy", good.substr(0, good.find("  JOINT"))},
        {"cut in the motion header", good.substr(0, good.find("Frame Time"))},
        {"a stray line", [&] {
             std::string text = good;
             text.replace(text.find("  JOINT"), 0, "  BONE x\n");
             return text;
         }()},
        {"100000 nested joints", deep},
        {"two billion frames stated, two present", TwoJoints("1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8 9\n", 2000000000)},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.what);
        TearDown();
        SetUp();
        KrzNode* old = KrzNode::Create(manager, "old");
        scene->GetRootNode()->AddChild(old);
        const std::string path = WriteText("bad.bvh", entry.text);
        EXPECT_FALSE(ReadBvh(path));
        EXPECT_EQ(status.Message(), KrzString(KrzMotionStatus::Corrupted));
        EXPECT_EQ(RootChildren(), 1);
        EXPECT_EQ(scene->FindAnimStack("bad"), nullptr);
        EXPECT_EQ(scene->ActiveAnimStackName.GetString(), KrzString(""));
    }
}

TEST_F(BvhReaderTest, FrameTimesPastTheTickRangeFail)
{
    ASSERT_TRUE(settings->SetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(KrzTimeValue::InfiniteTicks - 10)));
    EXPECT_FALSE(ReadBvh(WriteText("late.bvh", TwoJoints("1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8 9\n"))));
    EXPECT_EQ(status.Message(), KrzString(KrzMotionStatus::Corrupted));
    EXPECT_EQ(RootChildren(), 0);
    // One frame needs no period: it reads.
    EXPECT_TRUE(ReadBvh(WriteText("late.bvh", TwoJoints("1 2 3 4 5 6 7 8 9\n")))) << status.Message();
}

TEST_F(BvhReaderTest, TheLastHierarchyAndItsChannelsCount)
{
    const std::string text = "HIERARCHY\nROOT First\n{\nOFFSET 0 0 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n}\n"
                             "HIERARCHY\nROOT Second\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition "
                             "Zrotation Xrotation Yrotation\n}\nMOTION\nFrames: 1\nFrame Time: 0.04\n7 8 9 0 0 0\n";
    ASSERT_TRUE(ReadBvh(WriteText("two.bvh", text))) << status.Message();
    EXPECT_EQ(Node("First"), nullptr);
    KrzNode* second = Node("Second");
    ASSERT_NE(second, nullptr);
    EXPECT_DOUBLE_EQ(Evaluated(second, second->LclTranslation, "two", 0.0).z, 9.0);
}

TEST_F(BvhReaderTest, ALongNameKeepsItsFirst127Characters)
{
    const std::string name(130, 'n');
    const std::string text = "HIERARCHY\nROOT " + name + "\n{\nOFFSET 0 0 0\nCHANNELS 0\n}\nMOTION\nFrames: 0\nFrame Time: 0.04\n";
    ASSERT_TRUE(ReadBvh(WriteText("long.bvh", text))) << status.Message();
    EXPECT_NE(Node(name.substr(0, 127).c_str()), nullptr);
}

TEST_F(BvhReaderTest, TheReferenceNodeOption)
{
    const std::string path = WriteText("ref.bvh", TwoJoints("1 2 3 4 5 6 7 8 9\n"));
    SetBool(kReference, false);
    ASSERT_TRUE(ReadBvh(path)) << status.Message();
    EXPECT_EQ(Node("Hips")->GetParent(), scene->GetRootNode());
    EXPECT_EQ(Node("BVH:reference"), nullptr);
    // The options step turns the option on again.
    KrzScene* other = KrzScene::Create(manager, "other");
    ASSERT_TRUE(ReadBvh(path, true, other)) << status.Message();
    EXPECT_TRUE(settings->GetBoolProp(kReference, false));
    KrzNode* hips = other->GetRootNode()->FindChild("Hips");
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(KrzString(hips->GetParent()->GetName()), KrzString("BVH:reference"));
}

TEST_F(BvhReaderTest, ANameClashFailsAndLeavesTheScene)
{
    SetBool(kReference, false);
    KrzNode* old = KrzNode::Create(manager, "Chest");
    scene->GetRootNode()->AddChild(old);
    EXPECT_FALSE(ReadBvh(WriteText("clash.bvh", TwoJoints("1 2 3 4 5 6 7 8 9\n"))));
    EXPECT_EQ(status.Message(), KrzString(KrzMotionStatus::Corrupted));
    EXPECT_EQ(RootChildren(), 1);
    EXPECT_EQ(Node("Hips"), nullptr);
}

TEST_F(BvhReaderTest, AnOnlyChildBoneSetsTheLimitsAndBoneRotation)
{
    ASSERT_TRUE(ReadBvh(WriteText("bone.bvh", TwoJoints("1 2 3 4 5 6 7 8 9\n")))) << status.Message();
    KrzNode* chest = Node("Chest");
    // Chest's one child lies along +Y: a quarter turn about Z.
    EXPECT_EQ(chest->GetRotationOrder(0), KrzSphericXYZ);
    EXPECT_NEAR(chest->GetPreRotation(0).z, 90.0, 1e-9);
    EXPECT_NEAR(chest->GetPostRotation(0).z, 90.0, 1e-9);
    EXPECT_TRUE(chest->GetUseRotationSpaceForLimitOnly(0));
    EXPECT_TRUE(chest->GetTranslationLimits().GetActive());
    EXPECT_TRUE(chest->GetRotationLimits().GetActive());
    // The root has no parent and no limits.
    EXPECT_FALSE(Node("Hips")->GetTranslationLimits().GetActive());
}

} // namespace
