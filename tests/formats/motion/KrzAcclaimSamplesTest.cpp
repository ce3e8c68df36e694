// The ASF/AMC pair of another tool (KRZ_SAMPLES_DIR, Mocap/ASF): the skeleton and its take import
// with their counts and values, and what our writers make of them reads back with the same bones,
// tree, limits and local transforms.
#include "KrzAcclaimTestSupport.h"
#include "KrzTestCi.h"

#include <cmath>
#include <functional>
#include <map>

namespace {

using namespace krzsdk;
using krztest::AcclaimTest;

// Runs a sample walking skeleton and its motion through the Acclaim readers and writers and checks
// the results against fixed figures. Each test looks its files up first and stops early when one
// is absent. The skeleton is read before the motion, because the import settings carry the
// skeleton model from one read to the next and an options step on the motion reader drops it. The
// last test samples poses from the imported scene, writes both files, reads them into a second
// scene and compares the two by bone name.
class AcclaimSamplesTest : public AcclaimTest {
protected:
    // Returns an empty string when the file does not exist, which is the value KRZ_REQUIRE_SAMPLE
    // tests for.
    std::string Sample(const char* name)
    {
        const std::filesystem::path path = krztest::MotionSamplesFolder() / "Mocap" / "ASF" / name;
        if (std::filesystem::exists(path)) return path.string();
        return "";
    }
    // The nodes below `node` (not counting it), and those named "..._End".
    static void Count(KrzNode* node, int& nodes, int& ends)
    {
        for (int i = 0; i < node->GetChildCount(); ++i) {
            KrzNode* child = node->GetChild(i);
            ++nodes;
            const std::string name = child->GetName();
            // The size test keeps compare() from starting before the beginning of the name, and
            // leaves out a node called just "_End". For "lfemur_End" the size is 10, so the
            // comparison starts at 6.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, "_End") == 0) ++ends;
            Count(child, nodes, ends);
        }
    }
};

// Has to be expanded directly in a test body: FAIL and GTEST_SKIP both return from the function
// they stand in. On CI a missing sample is a failure, so the tests cannot drop out there
// unnoticed.
#define KRZ_REQUIRE_SAMPLE(path)                                                              \
    do {                                                                                      \
        if ((path).empty()) {                                                                 \
            if (::krztest::KrzRunningOnCi()) FAIL() << "motion sample missing (KRZ_SAMPLES_DIR)"; \
            GTEST_SKIP() << "motion sample missing (KRZ_SAMPLES_DIR)";                        \
        }                                                                                     \
    } while (false)

TEST_F(AcclaimSamplesTest, TheSkeletonImports)
{
    const std::string asf = Sample("walk.asf");
    KRZ_REQUIRE_SAMPLE(asf);
    for (bool dummies : {true, false}) {
        SCOPED_TRACE(dummies);
        // The framework has already called SetUp once and will call TearDown after the body, so
        // this order keeps the calls paired while each pass gets its own set-up.
        TearDown();
        SetUp();
        SetBool(KrzAcclaimOptions::AsfImportDummyNodes, dummies);
        ASSERT_TRUE(ReadAsf(asf)) << status.Message();
        KrzNode* reference = Node("VICON:reference");
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(ChildNames(reference), (std::vector<std::string>{"root"}));
        int nodes = 0;
        int ends = 0;
        Count(reference->GetChild(0), nodes, ends);
        EXPECT_EQ(ends, 7);
        // Count leaves out the root it starts from. With dummy nodes the total below it is 37, of
        // which 7 are ends, leaving 30; without them two fewer remain, and lhipjoint is one of
        // those gone.
        EXPECT_EQ(nodes - ends, dummies ? 30 : 28);
        EXPECT_EQ(Node("lhipjoint") != nullptr, dummies);
        ASSERT_NE(ImportModel(), nullptr);
        KrzAsfBone* femur = ImportModel()->root->FindByName("lfemur");
        ASSERT_NE(femur, nullptr);
        EXPECT_NEAR(femur->length, 42.862, 5e-4);
        EXPECT_NE(Node("lfemur")->GetSkeleton(), nullptr);
        EXPECT_EQ(Node("lfemur")->GetSkeleton()->SkeletonType(), KrzSkeleton::LimbNode);
    }
}

TEST_F(AcclaimSamplesTest, TheMotionImports)
{
    const std::string asf = Sample("walk.asf");
    const std::string amc = Sample("walk_01.amc");
    KRZ_REQUIRE_SAMPLE(asf);
    KRZ_REQUIRE_SAMPLE(amc);
    ASSERT_TRUE(ReadAsf(asf)) << status.Message();
    // A plain import: the options step would release the skeleton model.
    ASSERT_TRUE(ReadAmc(amc, false)) << status.Message();
    EXPECT_STREQ(scene->ActiveAnimStackName.GetString().Text(), "walk_01");
    KrzAnimCurve* x = Curve(Node("root"), 0, "X", "walk_01");
    ASSERT_NE(x, nullptr);
    // 10.4194 * 2.54 is 26.4653, and divided by 0.45 that gives about 58.812. The next line
    // repeats the check with a plain number, independent of the formula.
    EXPECT_NEAR(x->KeyGetValue(0), 10.4194 * 2.54 / 0.45, 1e-3);
    EXPECT_NEAR(x->KeyGetValue(0), 58.81, 1e-2);
    // The take spans the 343 frames, one period of the global mode apart.
    KrzTakeInfo* take = scene->GetTakeInfo("walk_01");
    ASSERT_NE(take, nullptr);
    const KrzTimeValue period(KrzTicksPerFrame(KrzGetGlobalTimeMode()));
    // 343 frames have 342 gaps between them, so the span and the last key both lie at 342 periods.
    EXPECT_EQ(take->localTimeSpan.stop.Get() - take->localTimeSpan.start.Get(), period.Get() * 342);
    EXPECT_EQ(x->KeyGetTime(x->KeyGetCount() - 1).Get(), period.Get() * 342);
    // The options step scans the file: no rate, no range, 343 frames.
    KrzAmcReader reader(manager, 0, &status);
    reader.SetSettingsTree(settings);
    ASSERT_TRUE(reader.OpenFile(amc.c_str()));
    ASSERT_TRUE(reader.GetOptions(true));
    EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0), 343);
    // GetOptions has released the model that ReadAsf left in the settings, so the checks that need
    // the skeleton must come before it.
    EXPECT_EQ(ImportModel(), nullptr);
}

TEST_F(AcclaimSamplesTest, ThePairWrittenByUsReadsBack)
{
    const std::string asf = Sample("walk.asf");
    const std::string amc = Sample("walk_01.amc");
    KRZ_REQUIRE_SAMPLE(asf);
    KRZ_REQUIRE_SAMPLE(amc);
    // Needed for the limit checks at the end of the test.
    SetBool(KrzAcclaimOptions::AsfImportLimits, true);
    ASSERT_TRUE(ReadAsf(asf, false)) << status.Message();
    ASSERT_TRUE(ReadAmc(amc, false)) << status.Message();
    const int frames = 343;
    const KrzTimeValue period(KrzTicksPerFrame(KrzGetGlobalTimeMode()));

    // The local transforms of every skeleton node at every frame, by name.
    const auto sample = [&](KrzScene* in) {
        std::map<std::string, std::vector<KrzMatrix>> poses;
        // A std::function, because the lambda has to call itself by name.
        std::function<void(KrzNode*)> walk = [&](KrzNode* node) {
            for (int i = 0; i < node->GetChildCount(); ++i) {
                KrzNode* child = node->GetChild(i);
                const std::string name = child->GetName();
                if (child->GetSkeleton() != nullptr && name.find("_End") == std::string::npos) {
                    std::vector<KrzMatrix>& list = poses[name];
                    // Poses are global matrices, so a wrong parent transform also shows in the
                    // bones below it. Steps of 17 give 21 samples, at frames 0 to 340.
                    for (int f = 0; f < frames; f += 17) list.push_back(child->EvaluateGlobalTransform(KrzTimeValue(period.Get() * f)));
                }
                // Recursion goes on below skipped nodes too, so a bone under a node without a
                // skeleton is still sampled.
                walk(child);
            }
        };
        walk(in->GetRootNode());
        return poses;
    };
    const auto before = sample(scene);
    Node("root")->SetMarked(true);
    SetExportCount(frames);
    const std::string asfOut = Path("out.asf");
    const std::string amcOut = Path("out.amc");
    ASSERT_TRUE(WriteAsf(asfOut)) << status.Message();
    ASSERT_TRUE(WriteAmc(amcOut)) << status.Message();

    // A separate scene keeps the original intact, since both are looked up by the same bone names
    // below.
    KrzScene* back = KrzScene::Create(manager, "back");
    ASSERT_TRUE(ReadAsf(asfOut, false, back)) << status.Message();
    ASSERT_TRUE(ReadAmc(amcOut, false, back)) << status.Message();
    const auto after = sample(back);
    // The same bones (dummy nodes of the source become joints of their own), tree and poses.
    for (const auto& [name, poses] : before) {
        SCOPED_TRACE(name);
        const auto found = after.find(name);
        ASSERT_NE(found, after.end());
        // Equal sizes make it valid to index both lists with the same f below.
        ASSERT_EQ(found->second.size(), poses.size());
        for (std::size_t f = 0; f < poses.size(); ++f) {
            for (int r = 0; r < 4; ++r) {
                const KrzVector4 a = poses[f].GetRow(r);
                const KrzVector4 b = found->second[f].GetRow(r);
                ASSERT_NEAR(a.x, b.x, 1e-3) << "frame " << f * 17 << " row " << r;
                ASSERT_NEAR(a.y, b.y, 1e-3) << "frame " << f * 17 << " row " << r;
                ASSERT_NEAR(a.z, b.z, 1e-3) << "frame " << f * 17 << " row " << r;
            }
        }
        KrzNode* original = Node(name.c_str());
        KrzNode* copy = Node(name.c_str(), back);
        ASSERT_NE(copy, nullptr);
        // The skeleton's reference node takes the model name "ASF".
        if (name != "root") {
            EXPECT_STREQ(original->GetParent()->GetName(), copy->GetParent()->GetName());
        }
    }
    // Limits survive.
    KrzAsfBone* femur = ImportModel()->root->FindByName("lfemur");
    ASSERT_NE(femur, nullptr);
    EXPECT_NEAR(femur->limits[KrzAsfRx][0], -160.0, 1e-6);
    EXPECT_NEAR(femur->limits[KrzAsfRz][1], 70.0, 1e-6);
}

} // namespace
