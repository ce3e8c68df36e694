// The HTR writer: root and names refused with the old file kept, end sites, the header's rate,
// base positions from the pivots, and files of our reader written and read back equal;
// allocation failures on both sides.
#include "KrzBvhTestSupport.h"

#include "KrzTestAllocHooks.h"
#include "formats/motion/KrzHtrEngine.h"
#include "formats/motion/KrzHtrReader.h"
#include "formats/motion/KrzHtrWriter.h"
#include "objects/detail/KrzSdkGlobals.h"
#include "scene/deformation/KrzPose.h"

#include <cstring>
#include <sstream>

namespace {

using namespace krzsdk;
using krztest::BvhTest;

// Three segments with two leaves below one root, and three frames at 30 per second. Base values,
// negative numbers and turns about several axes are mixed in, so that a swapped column or a lost
// sign shows after a round trip.
const char kFixture[] =
    "[Header]\nFileType htr\nDataType HTRS\nFileVersion 1\nNumSegments 3\nNumFrames 3\nDataFrameRate 30\n"
    "EulerRotationOrder ZYX\nCalibrationUnits mm\nRotationUnits Degrees\nGlobalAxisofGravity Y\nBoneLengthAxis Y\n"
    "ScaleFactor 1.0\n[SegmentNames&Hierarchy]\nHips\tGLOBAL\nSpine\tHips\nLeg\tHips\n[BasePosition]\n"
    "Hips\t10\t900\t-5\t0\t0\t0\t100\nSpine\t0\t100\t0\t10\t20\t30\t50\nLeg\t80\t-40\t0\t0\t0\t180\t400\n"
    "[Hips]\n1\t1\t2\t3\t4\t5\t6\t1.0\n2\t2\t3\t4\t5\t6\t7\t1.0\n3\t30.5\t-2.25\t7\t-40\t20\t-170\t1.0\n"
    "[Spine]\n1\t0\t0\t0\t10\t0\t0\t1.0\n2\t0\t0\t0\t20\t5\t0\t1.0\n3\t0\t0\t0\t30\t10\t-5\t1.0\n"
    "[Leg]\n1\t0\t0\t0\t0\t0\t0\t1.0\n2\t0\t0\t0\t-15\t0\t45\t1.0\n3\t0\t0\t0\t-30\t12\t90\t1.0\n[EndOfFile]\n";

class HtrWriterTest : public BvhTest {
protected:
    // Marks the node and hangs it below `parent`. The return value lets a test build chains by
    // passing one segment as the parent of the next.
    KrzNode* Segment(KrzNode* parent, const char* name)
    {
        KrzNode* node = KrzNode::Create(manager, name);
        node->SetMarked(true);
        parent->AddChild(node);
        return node;
    }
    // With `from` left null the fixture's own scene is written.
    bool WriteHtr(const std::string& path, bool withOptions = false, KrzScene* from = nullptr)
    {
        return Write<KrzHtrWriter>(path, withOptions, from);
    }
    // The file name is the same at each call, so a test can change a setting and call again to see
    // the new text. The check is an EXPECT because ASSERT macros cannot be used in a function that
    // returns a value.
    std::string Written(bool withOptions = false)
    {
        const std::string path = Path("out.htr");
        EXPECT_TRUE(WriteHtr(path, withOptions)) << status.Message();
        return ReadText(path);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // The numbers of the lines of a section, as written.
    static std::vector<std::string> Section(const std::string& text, const std::string& title)
    {
        std::vector<std::string> lines;
        // Reading starts after the title and its newline, and stops at an empty line or at the
        // next line that opens with a bracket. The title has to be in the text.
        std::istringstream in(text.substr(text.find(title + "\n") + title.size() + 1));
        std::string line;
        while (std::getline(in, line) && !line.empty() && line[0] != '[') lines.push_back(line);
        return lines;
    }
};

TEST_F(HtrWriterTest, TheRootMustBeOneAndNamesWithoutBlanks)
{
    const std::string path = WriteText("kept.htr", "old contents");
    // Two marked nodes directly below the scene's root leave no single segment that could be the
    // GLOBAL one.
    Segment(scene->GetRootNode(), "A");
    Segment(scene->GetRootNode(), "B");
    EXPECT_FALSE(WriteHtr(path));
    EXPECT_EQ(status.Message(), KrzString("Can not find root node"));
    EXPECT_EQ(ReadText(path), "old contents");

    // The fixture is built anew so that the two roots are gone; otherwise the name check below
    // could not be reached.
    TearDown();
    SetUp();
    const std::string again = WriteText("kept.htr", "old contents");
    KrzNode* hips = Segment(scene->GetRootNode(), "Hips");
    // A name shares its line with other columns, and a blank inside it would look like the gap
    // between two of them. The message must name the node at fault.
    Segment(hips, "Left Arm");
    EXPECT_FALSE(WriteHtr(again));
    EXPECT_EQ(status.Message(), KrzString("Spaces are not allowed in HTR node names:\n    Left Arm"));
    EXPECT_EQ(ReadText(again), "old contents");
    // One entry means that the refused write left no partial or temporary file beside the old one.
    EXPECT_EQ(FolderEntries().size(), 1u);
}

TEST_F(HtrWriterTest, EndSitesAreNeitherWrittenNorCounted)
{
    KrzNode* hips = Segment(scene->GetRootNode(), "Hips");
    KrzNode* spine = Segment(hips, "Spine");
    // Childless and with "_End" in its name: both are needed for a node to count as an end site.
    Segment(spine, "Spine_End");
    Segment(hips, "Leg_End_Mid");          // childless, "_End" inside: an end site too
    KrzNode* arm = Segment(hips, "Arm_End");  // with a child: written
    Segment(arm, "Hand");
    SetExportCount(0);
    const std::string text = Written();
    // The four are Hips, Spine, Arm_End and Hand. Counting the end sites too would give 6, and the
    // reader refuses a count that differs from its lines.
    EXPECT_TRUE(Has(text, "NumSegments 4\nNumFrames 0\n")) << text;
    // Parents stand before their children, which the reader requires of the hierarchy.
    EXPECT_EQ(Section(text, "[SegmentNames&Hierarchy]"),
              (std::vector<std::string>{"Hips\tGLOBAL", "Spine\tHips", "Arm_End\tHips", "Hand\tArm_End"}));
    EXPECT_FALSE(Has(text, "[Spine_End]"));
    EXPECT_FALSE(Has(text, "Leg_End_Mid"));
    // No frames: each title alone.
    EXPECT_TRUE(Has(text, "[Hips]\n[Spine]\n[Arm_End]\n[Hand]\n[EndOfFile]\n")) << text;
    // `rfind` with position 0 can match at the very start alone, so this checks that the text
    // begins with the header.
    EXPECT_EQ(text.rfind("[Header]\nFileType HTR\nDataType HTRS\nFileVersion 1\nNumSegments 4\n", 0), 0u);
    EXPECT_TRUE(Has(text, "EulerRotationOrder ZYX\nCalibrationUnits mm\nRotationUnits Degrees\n"
                          "GlobalAxisofGravity Y\nBoneLengthAxis Y\nScaleFactor 1.0\n[SegmentNames&Hierarchy]\n"));
}

TEST_F(HtrWriterTest, TheRateIsTheWholeFramesOfThePeriod)
{
    Segment(scene->GetRootNode(), "Hips");
    SetExportCount(0);
    settings->GetExportInfo().SetTimeModeOrRate(KrzTimeMode::Frames24, 0.0);
    EXPECT_TRUE(Has(Written(), "DataFrameRate 24\n"));
    settings->GetExportInfo().SetTimeModeOrRate(KrzTimeMode::NTSC_FullFrame, 0.0);
    // The NTSC rate is about 29.97 frames per second. The header takes the whole part, 29, and
    // does not round up to 30.
    EXPECT_TRUE(Has(Written(), "DataFrameRate 29\n"));
}

TEST_F(HtrWriterTest, BasePositionsComeFromThePivots)
{
    KrzNode* hips = Segment(scene->GetRootNode(), "Hips");
    hips->SetRotationActive(true);
    // Offsets are in centimetres and the file is in millimetres, so 1, 2, 3 become 10, 20, 30. The
    // pre-rotation goes out in degrees as it is. The last column, the bone length, is written as
    // 1.
    hips->SetRotationOffset(0, KrzVector4(1, 2, 3, 0));
    hips->SetPreRotation(0, KrzVector4(0, 90, 0, 0));
    SetExportCount(1);
    const std::string text = Written();
    EXPECT_EQ(Section(text, "[BasePosition]"), (std::vector<std::string>{"Hips\t10\t20\t30\t0\t90\t0\t1"})) << text;
    // The global frame holds what the pivots do not: nothing.
    const std::vector<std::string> frame = Section(text, "[Hips]");
    // One frame was asked for, so the section has one line.
    ASSERT_EQ(frame.size(), 1u);
    double n, tx, ty, tz, rx, ry, rz;
    // Seven of the eight columns are read; the scale at the end is left aside. The numbers are
    // compared with a tolerance and not as text, because taking the pivots out of a matrix can
    // leave tiny remainders.
    ASSERT_EQ(std::sscanf(frame[0].c_str(), "%lf %lf %lf %lf %lf %lf %lf", &n, &tx, &ty, &tz, &rx, &ry, &rz), 7);
    EXPECT_EQ(n, 1.0);
    for (double value : {tx, ty, tz, rx, ry, rz}) EXPECT_NEAR(value, 0.0, 1e-6) << frame[0];
}

TEST_F(HtrWriterTest, OurReadersFilesWriteAndReadBackEqual)
{
    // Both scenes are compared curve by curve below, so constant channels must keep their keys.
    KrzFilterSettings::SetConstantKeyReducerEnabled(false);
    // This is the fixture's own rate, and the rate the written header is expected to state.
    KrzSetGlobalTimeMode(KrzTimeMode::Frames30);
    const std::string source = WriteText("source.htr", kFixture);
    ASSERT_TRUE(Read<KrzHtrReader>(source, true, nullptr)) << status.Message();
    // The reference node is left unmarked, and Hips below it is written with the parent GLOBAL.
    // The two end nodes the reader made are marked, yet must not appear in the file.
    for (const char* name : {"Hips", "Spine", "Leg", "Spine_End", "Leg_End"}) Node(name)->SetMarked(true);
    SetExportCount(3);
    const std::string written = Path("back.htr");
    ASSERT_TRUE(WriteHtr(written)) << status.Message();
    const std::string text = ReadText(written);
    EXPECT_TRUE(Has(text, "NumSegments 3\nNumFrames 3\nDataFrameRate 30\n")) << text;
    EXPECT_EQ(Section(text, "[SegmentNames&Hierarchy]"),
              (std::vector<std::string>{"Hips\tGLOBAL", "Spine\tHips", "Leg\tHips"}));

    // A second scene under the same manager lets both versions stay alive for the comparison.
    KrzScene* back = KrzScene::Create(manager, "back");
    ASSERT_TRUE(Read<KrzHtrReader>(written, true, back)) << status.Message();
    for (const char* name : {"Hips", "Spine", "Leg"}) {
        SCOPED_TRACE(name);
        KrzNode* a = Node(name);
        KrzNode* b = Node(name, back);
        ASSERT_NE(b, nullptr);
        for (int c = 0; c < 3; ++c) {
            // Both pivots have to agree before the keys are compared: the same motion could be
            // split differently between pivots and keys.
            EXPECT_NEAR(a->GetRotationOffset(0)[c], b->GetRotationOffset(0)[c], 1e-6);
            EXPECT_NEAR(a->GetPreRotation(0)[c], b->GetPreRotation(0)[c], 1e-6);
        }
        for (int f = 0; f < 3; ++f) {
            const double seconds = f / 30.0;
            // Each take bears the name of the file it was read from, so the two scenes are asked
            // for different names.
            const KrzVector4 ta = Evaluated(a, a->LclTranslation, "source", seconds);
            const KrzVector4 tb = Evaluated(b, b->LclTranslation, "back", seconds, back);
            const KrzVector4 ra = Evaluated(a, a->LclRotation, "source", seconds);
            const KrzVector4 rb = Evaluated(b, b->LclRotation, "back", seconds, back);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(ta[c], tb[c], 1e-4) << f;
                // Angles get a wider tolerance than translations. They go through matrices and
                // decimal text on the way.
                EXPECT_NEAR(ra[c], rb[c], 1e-3) << f;
            }
            // And so does the motion itself.
            KrzTimeValue time;
            time.SetSecondDouble(seconds);
            // Global transforms bring pivots, keys and parents together, so they also catch an
            // error that the local values of one node would not show.
            const KrzMatrix ga = a->EvaluateGlobalTransform(time);
            const KrzMatrix gb = b->EvaluateGlobalTransform(time);
            // Rows 0 to 2 are the axes and row 3 is the translation. The fourth column is left
            // out, as it is constant for such a transform.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(ga.Get(r, c), gb.Get(r, c), 1e-4) << f << " " << r << c;
        }
    }
    // The base positions came back from the rest pose, as the file had them.
    EXPECT_EQ(Section(text, "[BasePosition]")[0], "Hips\t10\t900\t-5\t0\t0\t0\t1");
}

// Allocation failures in a process with no other manager.
class HtrMemoryTest : public ::testing::Test {
protected:
    // Failures are paused until this returns, so the setup succeeds in each round and the failing
    // allocation falls into the code under test.
    void MakeManager()
    {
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
        // Readers and writers must be gone by now, which is why the tests keep them in an inner
        // block that ends before this call.
        manager->Destroy();
        // The global state has to be clear after a failed round too; something left over would
        // carry into the next one.
        EXPECT_TRUE(KrzSdkGlobalStateIsClear());
    }

    krztest::KrzTestFolder folder{"krz_htr_memory"};
    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzIOSettings* settings = nullptr;
};

TEST_F(HtrMemoryTest, AReadFailingForMemoryLeavesTheScene)
{
    const std::string path = folder.Path("memory.htr");
    krztest::KrzWriteTextFile(path, kFixture);
    // The callback runs once for each failing allocation, so it builds and destroys its whole
    // world itself. Only the file on disk is shared between rounds.
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        MakeManager();
        {
            KrzStatus status;
            KrzHtrReader reader(manager, 0, &status);
            reader.SetSettingsTree(settings);
            // When opening or the options step already fails, the scene has not been touched and
            // there is nothing to compare.
            if (reader.OpenFile(path.c_str()) && reader.GetOptions(true)) {
                const bool read = reader.ReadDocument(scene);
                // The pause begins after the read has returned. The checks allocate memory
                // themselves and must not be hit by the failure meant for the reader.
                krztest::KrzAllocFailurePause pause;
                if (read) {
                    // The one child is the reference node, with the segments below it.
                    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 1);
                    EXPECT_EQ(scene->GetPoseCount(), 1);
                    // The take is named after the file, also when memory ran short on the way.
                    EXPECT_NE(scene->FindAnimStack("memory"), nullptr);
                } else {
                    EXPECT_NE(status.code, KrzStatusCode::Success);
                    EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 0);
                    EXPECT_EQ(scene->GetPoseCount(), 0);
                    EXPECT_EQ(scene->FindAnimStack("memory"), nullptr);
                }
            }
            // This stands outside the condition, so the reader is closed after failed steps as
            // well.
            reader.CloseFile();
        }
        DestroyManager();
    });
    // The rounds must have run to their end; otherwise some allocations would not have been tried.
    EXPECT_TRUE(result.completed);
}

TEST_F(HtrMemoryTest, AWriteFailingForMemoryLeavesTheOldFile)
{
    const std::string source = folder.Path("source.htr");
    const std::string path = folder.Path("kept.htr");
    krztest::KrzWriteTextFile(source, kFixture);
    krztest::KrzWriteTextFile(path, "old contents");
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        MakeManager();
        {
            // The scene to be written is read with failures paused, so the failing allocations
            // belong to the writer. The pause ends with this block.
            krztest::KrzAllocFailurePause pause;
            KrzStatus status;
            KrzHtrReader reader(manager, 0, &status);
            reader.SetSettingsTree(settings);
            reader.OpenFile(source.c_str());
            reader.ReadDocument(scene);
            reader.CloseFile();
            scene->GetRootNode()->FindChild("Hips")->SetMarked(true);
            settings->SetIntProp(KrzMotionOptions::ExportFrameCount, 3);
        }
        {
            KrzStatus status;
            KrzHtrWriter writer(manager, 0, &status);
            writer.SetSettingsTree(settings);
            // Closing is part of the result: a write counts as done once all three steps succeed,
            // and a failure in the last one must still leave the old file in place.
            const bool written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
            krztest::KrzAllocFailurePause pause;
            const std::string text = krztest::KrzReadTextFile(path);
            if (written) {
                EXPECT_EQ(text.rfind("[Header]\n", 0), 0u);
                // A finished write has replaced the file. The old contents are put back so that a
                // later round starts from the same state.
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
