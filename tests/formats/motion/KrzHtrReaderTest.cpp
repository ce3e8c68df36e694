// The HTR reader on fixtures built from the file grammar: header forms and value mappings, the
// base options, the hierarchy's rules, frame sections in any order, the "_End" nodes, the take
// and the rest pose; untrusted counts and cut files leave the scene as it was.
#include "KrzBvhTestSupport.h"

#include "formats/motion/KrzHtrEngine.h"
#include "formats/motion/KrzHtrReader.h"
#include "scene/deformation/KrzPose.h"

#include <cmath>

namespace {

using namespace krzsdk;
using krztest::BvhTest;

// The tests hand these paths to SetBool before a read. A test that turns the reference node off
// must read with `withOptions` false, because the options step sets that option to true again.
constexpr char kReference[] = "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionCreateReferenceNode";
constexpr char kBaseT[] = "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionBaseTInOffset";
constexpr char kBaseR[] = "Import|AdvOptGrp|FileFormat|MotionAnalysis_HTR|MotionBaseRInPrerotation";

// The parts of a fixture; Text() joins them.
struct HtrFile {
    // The defaults form a file that reads without error, so a test can replace one part and know
    // what it is testing. Each part ends in a newline, since Text() puts nothing between them. The
    // counts here must agree with the lines of `hierarchy`, `base` and `frames`.
    std::string counts = "NumSegments 2\nNumFrames 2\n";
    std::string rate = "DataFrameRate 60\n";
    std::string order = "EulerRotationOrder ZYX\n";
    // The scene works in centimetres, so with the default scale factor a length of 10 here is
    // expected as 1.0 in the scene.
    std::string units = "CalibrationUnits mm\nRotationUnits Degrees\n";
    std::string scale = "ScaleFactor 1.0\n";
    std::string hierarchy = "Hips\tGLOBAL\nSpine\tHips\n";
    // After the name come three translations, three rotations and the bone length. The names
    // follow the order of `hierarchy`; the reader refuses another order.
    std::string base = "Hips\t0\t0\t0\t0\t0\t0\t100\nSpine\t0\t100\t0\t0\t0\t0\t50\n";
    // The columns are frame number, translation, rotation and scale. Frame 1 is expected at time 0
    // and frame 2 one period later, at 1/60 s.
    std::string frames = "[Hips]\n1\t10\t20\t30\t0\t0\t0\t1.0\n2\t11\t21\t31\t0\t0\t90\t1.0\n"
                         "[Spine]\n1\t0\t0\t0\t5\t0\t0\t1.0\n2\t0\t0\t0\t6\t0\t0\t1.0\n";
    std::string end = "[EndOfFile]\n";

    // The order of the sections is fixed here, so a test that wants frame sections in another
    // order changes `frames` itself.
    std::string Text() const
    {
        return "# written by hand\n[Header]\nFileType htr\nDataType HTRS\nFileVersion 1\n" + counts + rate + order + units +
               "GlobalAxisofGravity Y\nBoneLengthAxis Y\n" + scale + "[SegmentNames&Hierarchy]\n" + hierarchy +
               "[BasePosition]\n" + base + frames + end;
    }
};

class HtrReaderTest : public BvhTest {
protected:
    // The take is named after the file without its ending, so the default name gives the take
    // "take" that the tests look up.
    bool ReadHtr(const HtrFile& file, bool withOptions = true, const char* name = "take.htr")
    {
        return Read<KrzHtrReader>(WriteText(name, file.Text()), withOptions, nullptr);
    }
    // Counts direct children alone, which is enough to see whether a failed read has hung anything
    // below the root.
    int RootChildren() const { return scene->GetRootNode()->GetChildCount(); }
};

TEST_F(HtrReaderTest, SegmentsBecomeNodesWithBaseValuesInThePivots)
{
    // With the reducer off, channels that hold one value throughout, such as the scale, are not
    // thinned out before the tests evaluate them by take and time.
    KrzFilterSettings::SetConstantKeyReducerEnabled(false);
    HtrFile file;
    // Both counts on one line is another header form the reader has to take; the default puts them
    // on two.
    file.counts = "NumSegments 2 NumFrames 2\n";
    file.base = "Hips\t10\t20\t30\t0\t0\t0\t100\nSpine\t0\t100\t0\t0\t90\t0\t50\n";
    ASSERT_TRUE(ReadHtr(file)) << status.Message();
    KrzNode* reference = Node("HTR:reference");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetParent(), scene->GetRootNode());
    KrzNode* hips = Node("Hips");
    KrzNode* spine = Node("Spine");
    KrzNode* end = Node("Spine_End");
    ASSERT_NE(hips, nullptr);
    ASSERT_NE(spine, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(hips->GetParent(), reference);
    EXPECT_EQ(spine->GetParent(), hips);
    EXPECT_EQ(end->GetParent(), spine);
    // An end node is made for a segment without children. Hips has Spine below it, so it gets
    // none.
    EXPECT_EQ(Node("Hips_End"), nullptr);
    ASSERT_NE(spine->GetSkeleton(), nullptr);
    EXPECT_EQ(spine->GetSkeleton()->GetSkeletonType(), KrzSkeleton::LimbNode);
    // Millimetres to centimetres, in the rotation offset; the base rotation in the pre-rotation.
    EXPECT_DOUBLE_EQ(hips->GetRotationOffset(0).x, 1.0);
    EXPECT_DOUBLE_EQ(hips->GetRotationOffset(0).z, 3.0);
    EXPECT_NEAR(spine->GetPreRotation(0).y, 90.0, 1e-9);
    EXPECT_TRUE(spine->GetRotationActive());
    // The keys hold the frame values only.
    const KrzVector4 t = Evaluated(hips, hips->LclTranslation, "take", 1.0 / 60.0);
    // Frame 2 of Hips has 11 and 31 mm, which gives 1.1 and 3.1 cm. If the base offset of 10 mm
    // were added to the keys as well, x would be 2.1.
    EXPECT_NEAR(t.x, 1.1, 1e-6);
    EXPECT_NEAR(t.z, 3.1, 1e-6);
    EXPECT_NEAR(Evaluated(hips, hips->LclRotation, "take", 1.0 / 60.0).z, 90.0, 1e-4);
    EXPECT_NEAR(Evaluated(spine, spine->LclRotation, "take", 0.0).x, 5.0, 1e-4);
    EXPECT_NEAR(Evaluated(spine, spine->LclScaling, "take", 0.0).y, 1.0, 1e-9);
    // With frames the end node lies one unit along X.
    const KrzVectorTemplate3<double> tip = end->LclTranslation.GetVector();
    // The tip has length 1 although the base line of Spine states 50, and it lies along X although
    // the header names Y as the bone axis.
    EXPECT_EQ(tip[0], 1.0);
    EXPECT_EQ(tip[1], 0.0);
    EXPECT_TRUE(end->GetTranslationLimits().GetActive());
    EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0), 2);
    EXPECT_DOUBLE_EQ(settings->GetDoubleProp(KrzMotionOptions::ImportFrameRate, 0), 60.0);
    // The rest pose holds the base positions.
    KrzPose* pose = KrzHtrEngine::FindRestPose(scene, "HTR:reference");
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetPoseType(), 'r');
    const int entry = pose->Find(hips);
    ASSERT_GE(entry, 0);
    EXPECT_TRUE(pose->IsLocalMatrix(entry));
    // Row 3 of the matrix is the translation, so the base y of 20 mm must appear there as 2.0.
    EXPECT_NEAR(pose->GetMatrix(entry).GetRow(3).y, 2.0, 1e-9);
}

TEST_F(HtrReaderTest, BaseOptionsOffPutTheBaseIntoTheKeys)
{
    KrzFilterSettings::SetConstantKeyReducerEnabled(false);
    HtrFile file;
    file.base = "Hips\t10\t20\t30\t0\t0\t0\t100\nSpine\t0\t100\t0\t0\t30\t0\t50\n";
    // Both options are set before the read, and the read runs without the options step so that the
    // values set here are the ones used.
    SetBool(kBaseT, false);
    SetBool(kBaseR, false);
    ASSERT_TRUE(ReadHtr(file, false)) << status.Message();
    KrzNode* hips = Node("Hips");
    KrzNode* spine = Node("Spine");
    EXPECT_DOUBLE_EQ(hips->GetRotationOffset(0).x, 0.0);
    // The base x of 10 mm and the frame x of 10 mm are both 1 cm. With no pivot to hold the base,
    // the key has to carry the sum.
    EXPECT_NEAR(Evaluated(hips, hips->LclTranslation, "take", 0.0).x, 2.0, 1e-6);  // 1 + 1
    // Base rotation times frame rotation: 30 about Y, then 5 about X.
    KrzMatrix base, frame;
    base.SetRotation(KrzVector4(0, 30, 0, 0));
    frame.SetRotation(KrzVector4(5, 0, 0, 0));
    // The expected angles come from a matrix product and not from adding angles, because the
    // result of two turns depends on which comes first. Swapping the factors would describe
    // another pose.
    const KrzVector4 expected = (base * frame).GetRotationPartEuler();
    const KrzVector4 keyed = Evaluated(spine, spine->LclRotation, "take", 0.0);
    EXPECT_NEAR(keyed.x, expected.x, 1e-3);
    EXPECT_NEAR(keyed.y, expected.y, 1e-3);
    EXPECT_NEAR(keyed.z, expected.z, 1e-3);
    // The base turn is now in the keys; left in the pre-rotation too, it would be applied twice.
    EXPECT_NEAR(spine->GetPreRotation(0).y, 0.0, 1e-12);
}

TEST_F(HtrReaderTest, HeaderValuesMapToUnitsAndOrders)
{
    struct Case {
        std::string order;
        int sceneOrder;
    };
    // The six letter orders map to six different codes, so a mix-up of two orders shows in at
    // least one case.
    const Case kCases[] = {{"ZYX", 0}, {"YXZ", 4}, {"XZY", 2}, {"ZXY", 3}, {"YZX", 1}, {"XYZ", 5}};
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.order);
        HtrFile file;
        file.order = "EulerRotationOrder " + entry.order + "\n";
        // The reader is driven by hand because the order is asked of its engine, and no scene
        // needs to be built for that. The settings go in first, then the file is opened, then the
        // options step runs.
        KrzHtrReader reader(manager, 0, &status);
        reader.SetSettingsTree(settings);
        ASSERT_TRUE(reader.OpenFile(WriteText("order.htr", file.Text()).c_str()));
        ASSERT_TRUE(reader.GetOptions(true));
        EXPECT_EQ(reader.GetEngine()->GetRotationOrder(), entry.sceneOrder);
    }
    // Inches over a scale factor of 2, radians.
    HtrFile file;
    file.units = "CalibrationUnits in\nRotationUnits Radians\n";
    file.scale = "ScaleFactor 2\n";
    file.base = "Hips\t10\t0\t0\t1.5707963\t0\t0\t100\nSpine\t0\t100\t0\t0\t0\t0\t50\n";
    ASSERT_TRUE(ReadHtr(file)) << status.Message();
    // 10 inches are 25.4 cm; divided by the scale factor of 2 they give 12.7.
    EXPECT_NEAR(Node("Hips")->GetRotationOffset(0).x, 12.7, 1e-9);
    // The file states a quarter turn with seven decimals, which is off by about 1.5e-6 degrees, so
    // the tolerance is wider than for the exact length above.
    EXPECT_NEAR(Node("Hips")->GetPreRotation(0).x, 90.0, 1e-5);
}

TEST_F(HtrReaderTest, AnOrderOtherThanXyzTurnsEachAngleAboutItsAxis)
{
    HtrFile file;
    file.order = "EulerRotationOrder XYZ\n";
    // Only the sixth number after the name is set, the Z angle. The rotation columns stay X, Y, Z
    // even when the header states another order; the order says how the turns are combined.
    file.base = "Hips\t0\t0\t0\t0\t0\t30\t100\nSpine\t0\t100\t0\t0\t0\t0\t50\n";
    ASSERT_TRUE(ReadHtr(file)) << status.Message();
    // A Z angle stays a turn about Z whatever the order.
    const KrzVector4 pre = Node("Hips")->GetPreRotation(0);
    EXPECT_NEAR(pre.x, 0.0, 1e-9);
    EXPECT_NEAR(pre.z, 30.0, 1e-9);
}

TEST_F(HtrReaderTest, FrameSectionsInAnyOrderAndTheTakeSpan)
{
    HtrFile file;
    std::string hips = "[Hips]\n", spine = "[Spine]\n";
    for (int i = 1; i <= 100; ++i) {
        // The x of Hips equals the frame number in millimetres, so a value read at a given time
        // tells which frame it came from.
        hips += std::to_string(i) + "\t" + std::to_string(i) + "\t0\t0\t0\t0\t0\t1.0\n";
        spine += std::to_string(i) + "\t0\t0\t0\t0\t0\t0\t1.0\n";
    }
    file.counts = "NumSegments 2\nNumFrames 100\n";
    // Spine comes first here although the hierarchy names Hips first. Sections are matched by
    // title, so Hips must still get its own values.
    file.frames = spine + hips;
    ASSERT_TRUE(ReadHtr(file)) << status.Message();
    KrzAnimStack* stack = scene->FindAnimStack("take");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetLocalRange().start.Get(), 0);
    // 100 frames span 99 periods, so the take ends at 99/60 = 1.65 s and not at 100/60.
    EXPECT_NEAR(stack->GetLocalRange().stop.GetSecondDouble(), 99.0 / 60.0, 1e-9);
    EXPECT_EQ(scene->ActiveAnimStackName.GetString(), KrzString("take"));
    // The last frame has x = 100 mm, which is 10 cm.
    EXPECT_NEAR(Evaluated(Node("Hips"), Node("Hips")->LclTranslation, "take", 99.0 / 60.0).x, 10.0, 1e-5);
}

TEST_F(HtrReaderTest, WithoutFramesTheEndNodeKeepsTheBoneAxis)
{
    HtrFile file;
    file.counts = "NumSegments 2\nNumFrames 0\n";
    // With zero frames each section is its title alone, but the titles are still there.
    file.frames = "[Hips]\n[Spine]\n";
    ASSERT_TRUE(ReadHtr(file)) << status.Message();
    const KrzVectorTemplate3<double> tip = Node("Spine_End")->LclTranslation.GetVector();
    // Here the tip follows the bone axis Y of the header, unlike a file with frames, where it lies
    // along X.
    EXPECT_EQ(tip[1], 1.0);
}

TEST_F(HtrReaderTest, TheReferenceNodeAndThePoseName)
{
    HtrFile file;
    SetBool(kReference, false);
    // Nodes already in the scene stay apart from what the file builds.
    scene->GetRootNode()->AddChild(KrzNode::Create(manager, "Other"));
    // The options step is left out, since it would turn the reference node back on before the file
    // is read.
    ASSERT_TRUE(ReadHtr(file, false)) << status.Message();
    EXPECT_EQ(Node("Hips")->GetParent(), scene->GetRootNode());
    EXPECT_EQ(Node("HTR:reference"), nullptr);
    const std::string rootName = scene->GetRootNode()->GetName();
    // With no reference node, Hips hangs from the scene's root and the pose takes the root's name
    // instead.
    EXPECT_NE(KrzHtrEngine::FindRestPose(scene, rootName.c_str()), nullptr);
    EXPECT_EQ(KrzHtrEngine::FindRestPose(scene, "HTR:reference"), nullptr);
    // The options step turns the option on again.
    KrzScene* other = KrzScene::Create(manager, "other");
    // The same file and settings are used again, with the option still false from above. A second
    // scene keeps the nodes of the first read out of the result.
    ASSERT_TRUE(Read<KrzHtrReader>(Path("take.htr"), true, other)) << status.Message();
    EXPECT_NE(other->GetRootNode()->FindChild("HTR:reference"), nullptr);
}

TEST_F(HtrReaderTest, ALongNameKeepsItsFirst255Characters)
{
    HtrFile file;
    const std::string name(300, 's');
    const std::string cut = name.substr(0, 255);
    // Hierarchy and base lines both state the full 300 characters. Both are cut the same way, so
    // they still match each other.
    file.hierarchy = "Hips\tGLOBAL\n" + name + "\tHips\n";
    file.base = "Hips\t0\t0\t0\t0\t0\t0\t100\n" + name + "\t0\t100\t0\t0\t0\t0\t50\n";
    file.frames = "[Hips]\n1\t0\t0\t0\t0\t0\t0\t1.0\n2\t0\t0\t0\t0\t0\t0\t1.0\n[" + name +
                  "]\n1\t0\t0\t0\t0\t0\t0\t1.0\n2\t0\t0\t0\t0\t0\t0\t1.0\n";
    // The section title keeps the whole name, which is no segment's: only the cut name is one.
    EXPECT_FALSE(ReadHtr(file));
    file.frames = "[Hips]\n1\t0\t0\t0\t0\t0\t0\t1.0\n2\t0\t0\t0\t0\t0\t0\t1.0\n[" + cut +
                  "]\n1\t0\t0\t0\t0\t0\t0\t1.0\n2\t0\t0\t0\t0\t0\t0\t1.0\n";
    // The second read goes into the same scene, which works because the failed read before it left
    // nothing behind.
    ASSERT_TRUE(ReadHtr(file)) << status.Message();
    KrzNode* node = Node(cut.c_str());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(KrzString(node->GetParent()->GetName()), KrzString("Hips"));
}

TEST_F(HtrReaderTest, BadFilesFailAndLeaveTheSceneAsItWas)
{
    struct Case {
        const char* what;
        HtrFile file;
    };
    std::vector<Case> cases;
    // Each case starts from the file that reads without error and changes a copy of it, so what is
    // wrong with the file stays confined to the named change.
    const auto add = [&](const char* what, auto change) {
        HtrFile file;
        change(file);
        cases.push_back({what, file});
    };
    add("two roots", [](HtrFile& f) { f.hierarchy = "Hips\tGLOBAL\nSpine\tGLOBAL\n"; });
    add("an unknown frame title", [](HtrFile& f) { f.frames.replace(f.frames.find("[Spine]"), 7, "[Neck]"); });
    // Hips then has two sections and Spine has none, while the number of sections still equals the
    // segment count.
    add("a repeated frame section", [](HtrFile& f) { f.frames.replace(f.frames.find("[Spine]"), 7, "[Hips]"); });
    // The base lines are reordered together with the hierarchy, so the names of the two sections
    // agree and the late parent is what remains wrong.
    add("a parent named later", [](HtrFile& f) {
        f.hierarchy = "Spine\tHips\nHips\tGLOBAL\n";
        f.base = "Spine\t0\t100\t0\t0\t0\t0\t50\nHips\t0\t0\t0\t0\t0\t0\t100\n";
    });
    add("a segment its own parent", [](HtrFile& f) { f.hierarchy = "Hips\tGLOBAL\nSpine\tSpine\n"; });
    // Counts, hierarchy, base and titles all agree, and there are no frames to read. What is left
    // to refuse is the depth: code that walks the tree by recursion could run out of stack on it.
    add("a chain 100000 segments deep", [](HtrFile& f) {
        const int count = 100000;
        f.counts = "NumSegments " + std::to_string(count) + "\nNumFrames 0\n";
        f.hierarchy = "s0\tGLOBAL\n";
        f.base = "s0 0 0 0 0 0 0 1\n";
        f.frames = "[s0]\n";
        for (int i = 1; i < count; ++i) {
            f.hierarchy += 's' + std::to_string(i) + "\ts" + std::to_string(i - 1) + "\n";
            f.base += 's' + std::to_string(i) + " 0 0 0 0 0 0 1\n";
            f.frames += "[s" + std::to_string(i) + "]\n";
        }
    });
    // The hierarchy keeps its order here, the reverse of the case with the late parent: only the
    // base lines are swapped.
    add("base names out of order", [](HtrFile& f) {
        f.base = "Spine\t0\t100\t0\t0\t0\t0\t50\nHips\t0\t0\t0\t0\t0\t0\t100\n";
    });
    add("a negative segment count", [](HtrFile& f) { f.counts = "NumSegments -2\nNumFrames 2\n"; });
    add("a negative frame count", [](HtrFile& f) { f.counts = "NumSegments 2\nNumFrames -2\n"; });
    // This is the largest 32-bit signed integer, against two segments in the file. The expected
    // result is the message for a corrupted file, so memory must not be asked for on the strength
    // of the count alone.
    add("2^31-1 segments", [](HtrFile& f) { f.counts = "NumSegments 2147483647\nNumFrames 2\n"; });
    add("2^31-1 frames", [](HtrFile& f) { f.counts = "NumSegments 2\nNumFrames 2147483647\n"; });
    add("three segments stated", [](HtrFile& f) { f.counts = "NumSegments 3\nNumFrames 2\n"; });
    // Lengths are divided by this factor. Zero has no quotient, infinity would turn finite lengths
    // into 0, and NaN compares false with everything, so a plain test for `<= 0` would let it
    // through.
    add("scale factor 0", [](HtrFile& f) { f.scale = "ScaleFactor 0\n"; });
    add("scale factor NaN", [](HtrFile& f) { f.scale = "ScaleFactor nan\n"; });
    add("scale factor inf", [](HtrFile& f) { f.scale = "ScaleFactor inf\n"; });
    add("an unknown rotation unit", [](HtrFile& f) { f.units = "RotationUnits Grads\n"; });
    add("an unknown order", [](HtrFile& f) { f.order = "EulerRotationOrder XXX\n"; });
    add("end of file before the frames", [](HtrFile& f) { f.frames = ""; });
    add("no frames after the base", [](HtrFile& f) {
        f.frames = "";
        f.end = "";
    });
    // Four characters go, the tab and "1.0", while the newline stays. The first frame line of Hips
    // then has seven columns instead of eight.
    add("a frame line short", [](HtrFile& f) { f.frames.replace(f.frames.find("\t1.0\n2"), 4, ""); });
    add("a cut last section", [](HtrFile& f) {
        // The last "2\t0" is the start of Spine's second frame line, so Spine keeps one frame of
        // the two stated and the text ends there.
        f.frames = f.frames.substr(0, f.frames.rfind("2\t0"));
        f.end = "";
    });
    add("no segments but base lines", [](HtrFile& f) {
        f.counts = "NumSegments 0\nNumFrames 0\n";
        f.hierarchy = "";
        f.frames = "";
    });
    add("a name clash", [](HtrFile& f) {
        f.hierarchy = "Hips\tGLOBAL\nHips\tHips\n";
        f.base = "Hips\t0\t0\t0\t0\t0\t0\t100\nHips\t0\t100\t0\t0\t0\t0\t50\n";
    });
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // Each case gets a fresh fixture, so a case that leaves something behind cannot fail the
        // ones after it.
        TearDown();
        SetUp();
        // The scene is not empty before the read. The count of 1 below then means that nothing was
        // added and that the count of old nodes is unchanged.
        scene->GetRootNode()->AddChild(KrzNode::Create(manager, "old"));
        EXPECT_FALSE(ReadHtr(entry.file));
        EXPECT_EQ(status.Message(), KrzString(KrzMotionStatus::Corrupted));
        EXPECT_EQ(RootChildren(), 1);
        EXPECT_EQ(scene->FindAnimStack("take"), nullptr);
        EXPECT_EQ(scene->GetPoseCount(), 0);
    }
}

TEST_F(HtrReaderTest, FrameTimesPastTheTickRangeFail)
{
    // The start lies ten ticks before the end of the tick range, so the time of the second frame,
    // 1/60 s later, no longer fits.
    ASSERT_TRUE(settings->SetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(KrzTimeValue::InfiniteTicks - 10)));
    EXPECT_FALSE(ReadHtr(HtrFile(), false));
    EXPECT_EQ(status.Message(), KrzString(KrzMotionStatus::Corrupted));
    EXPECT_EQ(RootChildren(), 0);
}

TEST_F(HtrReaderTest, ReducedConstantCurvesKeepTheirValue)
{
    KrzFilterSettings::SetConstantKeyReducerEnabled(true);
    HtrFile file;
    // For Hips, x and z hold one value and y goes from 20 to 40 mm, so one node has both channels
    // to reduce and one to keep.
    file.frames = "[Hips]\n1\t70\t20\t30\t0\t0\t0\t1.0\n2\t70\t40\t30\t0\t0\t0\t1.0\n"
                  "[Spine]\n1\t0\t0\t0\t5\t0\t0\t1.0\n2\t0\t0\t0\t5\t0\t0\t1.0\n";
    ASSERT_TRUE(ReadHtr(file)) << status.Message();
    KrzTimeValue time;
    time.SetSecondDouble(1.0 / 60.0);
    // The value is asked of the node and not of a curve, since a reduced channel may have no keys
    // left. The constant 70 mm must still come out as 7.0.
    EXPECT_NEAR(Node("Hips")->EvaluateLocalTranslation(time).x, 7.0, 1e-6);
    EXPECT_NEAR(Node("Hips")->EvaluateLocalTranslation(time).y, 4.0, 1e-5);
    EXPECT_NEAR(Node("Spine")->EvaluateLocalRotation(time).x, 5.0, 1e-5);
    EXPECT_NEAR(Node("Spine")->EvaluateLocalScaling(time).y, 1.0, 1e-9);
}

TEST_F(HtrReaderTest, NoRateUsesTheGlobalMode)
{
    // PAL runs at 25 frames per second. A rate of 0 in the header counts as no rate, so the two
    // frames lie 1/25 = 0.04 s apart.
    KrzSetGlobalTimeMode(KrzTimeMode::PAL);
    HtrFile file;
    file.rate = "DataFrameRate 0\n";
    ASSERT_TRUE(ReadHtr(file, false)) << status.Message();
    EXPECT_NEAR(scene->FindAnimStack("take")->GetLocalRange().stop.GetSecondDouble(), 0.04, 1e-9);
}

} // namespace
