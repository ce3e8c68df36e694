// The BVH writer: end sites, channels by option, number forms, refused names, and round trips
// through our reader; allocation failures on both sides.
#include "KrzBvhTestSupport.h"

#include "KrzTestAllocHooks.h"
#include "formats/motion/KrzBvhEngine.h"
#include "objects/detail/KrzSdkGlobals.h"

#include <algorithm>

#include <cstring>

namespace {

using namespace krzsdk;
using krztest::BvhTest;

// Builds small marked node trees, writes them through the BVH writer and compares the text, and in
// one test reads that text back and compares transforms frame by frame. The tests of the first
// fixture share its scene, settings and status, so a scene has to be complete, with marked nodes
// and a frame count, before the write. The second fixture makes its own manager for each run of a
// lambda handed to KrzFailEachAllocation, and checks that a failed read leaves no nodes behind and
// a failed write leaves the old file as it was.
class BvhWriterTest : public BvhTest {
protected:
    // A marked node with a LimbNode skeleton under `parent` at `offset`.
    KrzNode* Joint(KrzNode* parent, const char* name, const KrzVector4& offset)
    {
        KrzNode* node = KrzNode::Create(manager, name);
        KrzSkeleton* skeleton = KrzSkeleton::Create(manager, "");
        skeleton->ChangeSkeletonType(KrzSkeleton::LimbNode);
        node->SetNodeAttribute(skeleton);
        // The mark is what lets the writer find a start node: with no marked node the write is
        // refused with "Can not find root node", as RefusedScenesLeaveTheOldFile shows.
        node->SetMarked(true);
        node->LclTranslation.SetVector(KrzVectorTemplate3<double>(offset.x, offset.y, offset.z));
        parent->AddChild(node);
        return node;
    }
    // Rotation keys about X at 0 and 1/30 s in the stack "take".
    void KeyRotation(KrzNode* node, double first, double second)
    {
        KrzAnimLayer* layer = KrzMotionTakeLayer(scene, "take");
        KrzAnimCurve* x = node->LclRotation.GetCurve(layer, "X", nullptr, true);
        KrzMotionSetKey(x, 0, KrzTimeValue(0), first);
        KrzMotionSetKey(x, 1, KrzTimeValue(KrzTimeValue::TicksPerSecond / 30), second);
        // The recorded span ends exactly on the second key, so an export of two frames at 30
        // frames per second covers both keys.
        KrzMotionRecordTake(scene, "take", KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond / 30));
    }
    // Writes the fixture's scene to the same out.bvh each time and returns the text, so a test can
    // write twice with different options and compare. The write is checked with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::string Written(bool withOptions = false)
    {
        const std::string path = Path("out.bvh");
        EXPECT_TRUE(WriteBvh(path, withOptions)) << status.Message();
        return ReadText(path);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(BvhWriterTest, EndSitesAndJointsWithComputedEnds)
{
    KrzNode* hips = Joint(scene->GetRootNode(), "Hips", KrzVector4(0, 0, 0, 0));
    KrzNode* spine = Joint(hips, "Spine", KrzVector4(0, 10, 0, 0));
    Joint(spine, "Head", KrzVector4(0, 5, 0, 0));           // an only child, unanimated: End Site
    Joint(hips, "Leaf", KrzVector4(3, 0, 0, 0));            // a sibling: a joint with its own End Site
    // With zero frames no value lines follow the frame time, which lets the last check pin down
    // the very end of the file.
    SetExportCount(0);
    const std::string text = Written();
    // A search backwards from position 0 can match only at the start, so the result is 0 exactly
    // when the text begins with this block. Each level of the tree indents by two more blanks.
    EXPECT_EQ(text.rfind("HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition "
                         "Zrotation Xrotation Yrotation\n  JOINT Spine\n  {\n    OFFSET 0 10 0\n",
                         0),
              0u)
        << text;
    // Head gives up its own name and channels: only its offset from Spine survives, inside the End
    // Site block.
    EXPECT_TRUE(Has(text, "    End Site\n    {\n      OFFSET 0 5 0\n    }\n")) << text;
    EXPECT_FALSE(Has(text, "JOINT Head"));
    EXPECT_TRUE(Has(text, "  JOINT Leaf\n  {\n    OFFSET 3 0 0\n")) << text;
    EXPECT_TRUE(Has(text, "    End Site\n")) << text;
    // The frame time is 1/30 s, written with six significant digits.
    EXPECT_TRUE(Has(text, "MOTION\nFrames:\t0\nFrame Time:\t0.0333333\n")) << text;
    EXPECT_EQ(text.substr(text.size() - std::strlen("Frame Time:\t0.0333333\n")), "Frame Time:\t0.0333333\n");
}

// Both passes use an only child with rotation keys. Keys make "Hand" a full joint, unlike the
// unkeyed Head of the test before, while the ending of "Hand_End" makes it an End Site in spite of
// its keys.
TEST_F(BvhWriterTest, AnAnimatedLimbNodeIsAnEndSiteOnlyByName)
{
    for (const char* name : {"Hand", "Hand_End"}) {
        SCOPED_TRACE(name);
        // Gives each name a fresh scene, so the arm of the first pass is not in the second file.
        // TearDown has to come first: the framework has already run SetUp once and will run
        // TearDown after the body, so the calls stay paired.
        TearDown();
        SetUp();
        KrzNode* arm = Joint(scene->GetRootNode(), "Arm", KrzVector4(0, 0, 0, 0));
        KrzNode* hand = Joint(arm, name, KrzVector4(0, 7, 0, 0));
        KeyRotation(hand, 0.0, 45.0);
        SetExportCount(0);
        const std::string text = Written();
        EXPECT_EQ(Has(text, std::string("JOINT ") + name), std::strcmp(name, "Hand") == 0) << text;
    }
}

TEST_F(BvhWriterTest, ChannelsFollowTheOptions)
{
    KrzNode* hips = Joint(scene->GetRootNode(), "Hips", KrzVector4(1, 2, 3, 0));
    KrzNode* chest = Joint(hips, "Chest", KrzVector4(0, 10, 0, 0));
    Joint(chest, "Chest_End", KrzVector4(0, 4, 0, 0));
    // Leg has no children but does have a sibling, so it is a joint with channels. Chest_End is an
    // unkeyed only child and becomes an End Site, which leaves Hips, Chest and Leg as the joints
    // that write values.
    Joint(hips, "Leg", KrzVector4(0, -10, 0, 0));
    KeyRotation(chest, 10.0, 20.0);
    SetExportCount(2);
    // Defaults: six channels everywhere.
    std::string text = Written();
    EXPECT_FALSE(Has(text, "CHANNELS 3")) << text;
    const std::string frames = text.substr(text.find("Frame Time:"));
    // One line per frame: 3 joints x 6 values, each followed by a blank.
    const std::size_t first = frames.find('\n') + 1;
    // Cuts out the first frame: the text from just after the "Frame Time:" line up to the next
    // line break.
    const std::string line = frames.substr(first, frames.find('\n', first) - first);
    EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 18) << line;
    // After the options step only the start node keeps its translation channels.
    text = Written(true);
    EXPECT_TRUE(Has(text, "ROOT Hips\n{\n  OFFSET 1 2 3\n  CHANNELS 6 ")) << text;
    EXPECT_TRUE(Has(text, "JOINT Chest\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n")) << text;
    EXPECT_TRUE(Has(text, "JOINT Leg\n  {\n    OFFSET 0 -10 0\n    CHANNELS 3 ")) << text;
    // The write-options step resets the frame count only when asked; it stays 2 here.
    const std::string motion = text.substr(text.find("MOTION"));
    // Five line ends are the MOTION line, the frame count, the frame time and two frames. A reset
    // frame count would change this number.
    EXPECT_EQ(std::count(motion.begin(), motion.end(), '\n'), 5) << motion;
}

// Both 1e-6 and -1e-5 come out as a plain 0, without a minus sign, while 2e-5 is kept. The limit
// therefore lies at 1e-5 or above, but below 2e-5.
TEST_F(BvhWriterTest, TinyOffsetsAreWrittenAsZero)
{
    KrzNode* hips = Joint(scene->GetRootNode(), "Hips", KrzVector4(0, 0, 0, 0));
    Joint(hips, "Tip", KrzVector4(1e-6, -1e-5, 2e-5, 0));
    SetExportCount(0);
    EXPECT_TRUE(Has(Written(), "OFFSET 0 0 2e-05\n"));
}

TEST_F(BvhWriterTest, RefusedScenesLeaveTheOldFile)
{
    // The refused writes below aim at this same path, so its old contents show whether a refusal
    // touched the file.
    const std::string path = WriteText("kept.bvh", "old contents");
    // No marked start node.
    KrzNode* hips = KrzNode::Create(manager, "Hips");
    scene->GetRootNode()->AddChild(hips);
    EXPECT_FALSE(WriteBvh(path));
    EXPECT_EQ(status.Message(), KrzString("Can not find root node"));
    EXPECT_EQ(ReadText(path), "old contents");
    // A blank in a name: the names unformatted after the text.
    hips->SetMarked(true);
    Joint(hips, "Left Arm", KrzVector4(1, 0, 0, 0));
    // This name holds a percent sign but no blank, so the expected message lists only "Left Arm".
    Joint(hips, "100%s", KrzVector4(1, 0, 0, 0));
    EXPECT_FALSE(WriteBvh(path));
    EXPECT_EQ(status.Message(), KrzString("Spaces are not allowed in BVH node names:\n    Left Arm"));
    EXPECT_EQ(ReadText(path), "old contents");
    // One entry in the folder means that the refused writes left no partial or temporary file
    // beside the old one.
    EXPECT_EQ(FolderEntries().size(), 1u);
}

TEST_F(BvhWriterTest, OurFilesReadBackWithTheirValues)
{
    // Set for this test only: the fixture's TearDown puts back the value it stored in SetUp.
    KrzFilterSettings::SetConstantKeyReducerEnabled(false);
    const std::string text =
        "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
        "  JOINT Chest\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
        "    End Site\n    {\n      OFFSET 0 4 0\n    }\n  }\n  JOINT Leg\n  {\n    OFFSET 2 -10 0\n"
        "    CHANNELS 3 Zrotation Xrotation Yrotation\n    End Site\n    {\n      OFFSET 0 -8 0\n    }\n  }\n}\n"
        "MOTION\nFrames: 3\nFrame Time: 0.04\n"
        "1.5 2.25 -3 10 20 30 5 -6 7 0 0 0\n2 3 4 -40 50 60 15 16 -17 1 2 3\n3 4 5 170 -20 10 0 90 0 -1 -2 -3\n";
    // Each frame line of the source holds 12 values: six for Hips and three each for Chest and
    // Leg. The end sites have none.
    ASSERT_TRUE(ReadBvh(WriteText("source.bvh", text), true)) << status.Message();
    KrzNode* reference = Node("BVH:reference");
    KrzNode* hips = Node("Hips");
    for (KrzNode* node : {Node("Hips"), Node("Chest"), Node("Chest_End"), Node("Leg"), Node("Leg_End")})
        node->SetMarked(true);
    // The reader hangs the joints below a reference node. Taking that node out and putting Hips
    // straight under the root makes Hips the start node of the written file.
    scene->GetRootNode()->RemoveChild(reference);
    scene->GetRootNode()->AddChild(hips);
    SetExportCount(3);
    // The options step takes the global time mode.
    KrzSetGlobalTimeMode(KrzTimeMode::PAL);
    const std::string written = Path("back.bvh");
    ASSERT_TRUE(WriteBvh(written, true)) << status.Message();
    const std::string back = ReadText(written);
    // PAL runs at 25 frames per second, so the frame time is 1/25 = 0.04 s, the same as in the
    // source text.
    EXPECT_TRUE(Has(back, "Frames:\t3\nFrame Time:\t0.04\n")) << back;
    EXPECT_TRUE(Has(back, "End Site\n    {\n      OFFSET 0 4 0\n")) << back;

    KrzScene* again = KrzScene::Create(manager, "again");
    {
        // The channels as written: six on the start node, three on the joints, none on end sites.
        KrzBvhReader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        // The calls depend on this order, and the first one that fails stops the chain.
        ASSERT_TRUE(reader.OpenFile(written.c_str()) && reader.GetOptions(true) && reader.ReadDocument(again))
            << status.Message();
        std::vector<int> channels;
        for (const KrzBvhJoint* joint : reader.GetEngine()->GetJoints()) channels.push_back(joint->channelCount);
        // Joints are listed in file order, depth first: Hips, Chest, Chest_End, Leg, Leg_End. The
        // total is 6 + 3 + 3 = 12.
        EXPECT_EQ(channels, (std::vector<int>{6, 3, 0, 3, 0}));
        EXPECT_EQ(reader.GetEngine()->GetTotalChannels(), 12);
    }
    EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0), 3);
    for (const char* name : {"Hips", "Chest", "Leg", "Chest_End", "Leg_End"}) {
        SCOPED_TRACE(name);
        // The search below Hips is for its descendants, so Hips itself is picked by name first.
        KrzNode* a = hips->GetName() == KrzString(name) ? hips : hips->FindChild(name);
        KrzNode* b = again->GetRootNode()->FindChild(name);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Compares the transforms at 0, 0.04 and 0.08 s, the three frames of the file. The
        // tolerance allows for numbers that passed through text with limited digits.
        for (int f = 0; f < 3; ++f) {
            KrzTimeValue time;
            time.SetSecondDouble(f * 0.04);
            const KrzMatrix ma = a->EvaluateGlobalTransform(time);
            const KrzMatrix mb = b->EvaluateGlobalTransform(time);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(ma.Get(r, c), mb.Get(r, c), 1e-4) << f << " " << r << c;
        }
    }
}

// Allocation failures in a process with no other manager, so that every run starts and ends with
// the SDK's global state clear.
class BvhMemoryTest : public ::testing::Test {
protected:
    void MakeManager()
    {
        // Failures are held off while the objects are set up, so that they strike the read or
        // write under test and not the preparation.
        krztest::KrzAllocFailurePause pause;
        manager = KrzManager::Create();
        scene = KrzScene::Create(manager, "s");
        settings = KrzIOSettings::Create(manager, "IOSRoot");
        manager->FillIOSettings(settings, true);
        manager->FillIOSettings(settings, false);
    }
    void DestroyManager()
    {
        krztest::KrzAllocFailurePause pause;
        // The scene and settings were created in this manager and get no destroy call of their
        // own. The check for clear global state makes sense only after this line.
        manager->Destroy();
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    }

    krztest::KrzTestFolder folder{"krz_bvh_memory"};
    // These pointers are valid only between MakeManager and DestroyManager; the next run
    // overwrites them.
    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzIOSettings* settings = nullptr;
};

const char kSmallFile[] =
    "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT Chest\n  {\n    OFFSET 0 10 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n    End Site\n    {\n"
    "      OFFSET 0 4 0\n    }\n  }\n}\nMOTION\nFrames: 2\nFrame Time: 0.04\n1 2 3 4 5 6 7 8 9\n2 3 4 5 6 7 8 9 1\n";

TEST_F(BvhMemoryTest, AReadFailingForMemoryLeavesTheScene)
{
    const std::string path = folder.Path("memory.bvh");
    krztest::KrzWriteTextFile(path, kSmallFile);
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        MakeManager();
        {
            // The inner block ends the reader and status before the manager they use is destroyed.
            KrzStatus status;
            KrzBvhReader reader(manager, 0, &status);
            reader.SetSettingsTree(settings);
            // A failure in opening or in the options step ends the run without checks on the
            // scene, since nothing was read into it.
            if (reader.OpenFile(path.c_str()) && reader.GetOptions(true)) {
                const bool read = reader.ReadDocument(scene);
                // The checks allocate too, so failures are held off from here on.
                krztest::KrzAllocFailurePause pause;
                if (read) {
                    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
                    // The take is named after the file, also when memory ran short on the way.
                    EXPECT_NE(scene->FindAnimStack("memory"), nullptr);
                } else {
                    EXPECT_NE(status.code, KrzStatusCode::Success);
                    // A read either adds its node tree and its take or adds neither; half a
                    // skeleton would show up here.
                    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
                    EXPECT_EQ(scene->FindAnimStack("memory"), nullptr);
                }
            }
            reader.CloseFile();
        }
        DestroyManager();
    });
    EXPECT_TRUE(result.completed);
}

TEST_F(BvhMemoryTest, AWriteFailingForMemoryLeavesTheOldFile)
{
    const std::string source = folder.Path("source.bvh");
    const std::string path = folder.Path("kept.bvh");
    krztest::KrzWriteTextFile(source, kSmallFile);
    krztest::KrzWriteTextFile(path, "old contents");
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        MakeManager();
        {
            // The whole import runs without failures, so the scene is complete and failures can
            // strike only in the block of the writer.
            krztest::KrzAllocFailurePause pause;
            KrzStatus status;
            KrzBvhReader reader(manager, 0, &status);
            reader.SetSettingsTree(settings);
            reader.OpenFile(source.c_str());
            reader.ReadDocument(scene);
            reader.CloseFile();
            KrzNode* reference = scene->GetRootNode()->GetChild(0);
            KrzNode* hips = reference->GetChild(0);
            // Hips is detached from the reference node and then added under the root, and is
            // marked to serve as the start node.
            reference->RemoveChild(hips);
            scene->GetRootNode()->AddChild(hips);
            hips->SetMarked(true);
            settings->SetIntProp(KrzMotionOptions::ExportFrameCount, 2);
        }
        {
            KrzStatus status;
            KrzBvhWriter writer(manager, 0, &status);
            writer.SetSettingsTree(settings);
            // Success includes closing: a write that fails only in CloseFile must also leave the
            // old contents in place.
            const bool written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
            krztest::KrzAllocFailurePause pause;
            const std::string text = krztest::KrzReadTextFile(path);
            if (written) {
                EXPECT_EQ(text.rfind("HIERARCHY\nROOT Hips\n", 0), 0u);
                // A successful write replaced the file, so the old contents are put back for the
                // next run.
                krztest::KrzWriteTextFile(path, "old contents");
            } else {
                EXPECT_EQ(text, "old contents");
                EXPECT_NE(status.code, KrzStatusCode::Success);
            }
        }
        DestroyManager();
    });
    EXPECT_TRUE(result.completed);
}

} // namespace
