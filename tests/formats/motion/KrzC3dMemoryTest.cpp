// C3D reads and writes with every allocation failing in turn: the whole result or a status, the
// scene untouched and the old file kept.
#include "KrzC3dTestSupport.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestFiles.h"

#include "krzsdk.h"
#include "formats/motion/KrzC3dFormat.h"
#include "formats/motion/KrzMotionFormat.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <gtest/gtest.h>

namespace {

using namespace krzsdk;
using krztest::C3dBytes;

// Every run of a test's body builds its own manager, scene and settings, because a run that failed
// part way cannot be trusted to leave them as they were. Both helpers pause the failures while
// they work, so the failing allocation falls in the read or write under test and not in its
// preparation.
class C3dMemoryTest : public ::testing::Test {
protected:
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
        manager->Destroy();
    }

    krztest::KrzTestFolder folder{"krz_c3d_memory"};
    KrzManager* manager = nullptr;
    KrzScene* scene = nullptr;
    KrzIOSettings* settings = nullptr;
};

TEST_F(C3dMemoryTest, AReadFailingForMemoryFailsWithItsStatus)
{
    C3dBytes bytes;
    bytes.points = 2;
    bytes.lastFrame = 3;
    bytes.records = C3dBytes::Group("POINT", 1) + C3dBytes::Text("UNITS", 1, "cm") +
                    C3dBytes::Texts("LABELS", 1, {"Actor:A", "B"}, 8) + C3dBytes::Integers("TIMECODES", 1, {1, 0, 0, 0});
    for (int f = 0; f < 3; ++f) bytes.data += C3dBytes::RealPoint(1, 2, 3) + C3dBytes::RealPoint(4, 5, float(f));
    const std::string path = folder.Path("memory.c3d");
    krztest::KrzWriteTextFile(path, bytes.Build());
    // The body has to build all it needs and leave nothing behind, as it runs again with a later
    // allocation failing. The lambda returns nothing, which lets the ASSERT inside it leave the
    // run early.
    const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
        MakeManager();
        {
            KrzStatus status;
            KrzC3dReader reader(manager, 0, &status);
            reader.SetSettingsTree(settings);
            // The chain stops at the first step that fails, so the status belongs to that step and
            // later steps never run on a half-open reader.
            const bool read = reader.OpenFile(path.c_str()) && reader.GetOptions(true) && reader.ReadDocument(scene);
            // From here on allocations succeed again: the checks and CloseFile must not be what
            // fails.
            krztest::KrzAllocFailurePause pause;
            if (read) {
                EXPECT_EQ(status.code, KrzStatusCode::Success);
                KrzNode* a = scene->GetRootNode()->FindChild("A", true);
                ASSERT_NE(a, nullptr);
                // The time code 1, 0, 0, 0 adds 3600 s to the 0.01 s at which the first frame
                // stands.
                EXPECT_NEAR(settings->GetTimeProp(KrzMotionOptions::ImportStart, KrzTimeValue(0)).GetSecondDouble(),
                            3600.01, 1e-6);
                // Both labelled markers must be there under one parent; a read that reports
                // success with a marker missing would be caught here.
                EXPECT_EQ(a->GetParent()->GetChildCount(), 2);
            } else {
                EXPECT_NE(status.code, KrzStatusCode::Success);
            }
            reader.CloseFile();
        }
        DestroyManager();
    });
    EXPECT_TRUE(result.completed);
}

TEST_F(C3dMemoryTest, AFailedWriteLeavesTheOldFile)
{
    const std::string path = folder.Path("kept.c3d");
    krztest::KrzWriteTextFile(path, "old contents");
    // The integer and the real format each get the full series of failures.
    for (bool real : {false, true}) {
        const krztest::KrzFailEachResult result = krztest::KrzFailEachAllocation([&](int) {
            MakeManager();
            {
                krztest::KrzAllocFailurePause pause;
                settings->SetBoolProp(KrzMotionOptions::ExportC3DRealFormat, real);
                KrzNode* node = KrzNode::Create(manager, "A");
                node->SetMarked(true);
                scene->GetRootNode()->AddChild(node);
                KrzAnimLayer* layer = KrzMotionTakeLayer(scene, "take");
                KrzAnimCurve* x = node->LclTranslation.GetCurve(layer, "X", nullptr, true);
                KrzMotionSetKey(x, 0, KrzTimeValue(0), 0.0);
                KrzMotionSetKey(x, 1, KrzTimeValue(KrzTimeValue::TicksPerSecond), 30.0);
                KrzMotionRecordTake(scene, "take", KrzTimeValue(0), KrzTimeValue(KrzTimeValue::TicksPerSecond));
            }
            {
                KrzStatus status;
                KrzC3dWriter writer(manager, 0, &status);
                writer.SetSettingsTree(settings);
                // CloseFile counts as part of the write, so a failure that only shows on closing
                // must also be reported.
                const bool written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
                krztest::KrzAllocFailurePause pause;
                // After a failure the writer still exists and has not been closed, yet the path
                // must already show the old contents.
                const std::string text = krztest::KrzReadTextFile(path);
                if (written) {
                    EXPECT_EQ(text.substr(0, 2), std::string("\x02\x50", 2));
                    // The next run, or the real format after the integer one, needs the old file
                    // in place again.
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
    // Only kept.c3d may remain: the failed runs must not leave a partly written file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Get()), std::filesystem::directory_iterator()), 1);
}

} // namespace
