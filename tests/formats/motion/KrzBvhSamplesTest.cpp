// The BVH files of other tools (KRZ_SAMPLES_DIR, Mocap/BVH): each imports with its joints, end
// sites and frames; written by our writer it reads back equal and loads in assimp with the same
// joint names and frame count.
#include "KrzBvhTestSupport.h"
#include "KrzTestCi.h"

#ifdef KRZ_TEST_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#include <cstring>
#include <functional>
#include <set>

namespace {

using namespace krzsdk;
using krztest::BvhTest;

#define KRZ_REQUIRE_SAMPLE(path)                                                              \
    do {                                                                                      \
        if ((path).empty()) {                                                                 \
            if (::krztest::KrzRunningOnCi()) FAIL() << "motion sample missing (KRZ_SAMPLES_DIR)"; \
            GTEST_SKIP() << "motion sample missing (KRZ_SAMPLES_DIR)";                        \
        }                                                                                     \
    } while (false)

class BvhSamplesTest : public BvhTest {
protected:
    std::string Sample(const char* name)
    {
        const std::filesystem::path path = krztest::MotionSamplesFolder() / "Mocap" / "BVH" / name;
        return std::filesystem::exists(path) ? path.string() : "";
    }
    // Every node below `node`, depth first.
    static void Collect(KrzNode* node, std::vector<KrzNode*>& nodes)
    {
        for (int i = 0; i < node->GetChildCount(); ++i) {
            nodes.push_back(node->GetChild(i));
            Collect(node->GetChild(i), nodes);
        }
    }
};

TEST_F(BvhSamplesTest, TheSamplesImportWithTheirJointsAndFrames)
{
    struct Case {
        const char* file;
        std::size_t nodes;
        std::size_t ends;
        const char* root;
        int frames;
    };
    const Case kCases[] = {
        {"test_freebvh.bvh", 70, 15, "mixamorig:Hips", 69},
        {"test_mocapbank.bvh", 24, 5, "Hips", 455},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.file);
        const std::string path = Sample(entry.file);
        KRZ_REQUIRE_SAMPLE(path);
        TearDown();
        SetUp();
        KrzFilterSettings::SetConstantKeyReducerEnabled(false);
        ASSERT_TRUE(ReadBvh(path)) << status.Message();
        KrzNode* reference = Node("BVH:reference");
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(reference->GetChildCount(), 1);
        EXPECT_EQ(KrzString(reference->GetChild(0)->GetName()), KrzString(entry.root));
        std::vector<KrzNode*> nodes;
        Collect(reference, nodes);
        EXPECT_EQ(nodes.size(), entry.nodes);
        std::size_t ends = 0;
        // End sites are the leaves (a joint may itself be named "..._End").
        for (KrzNode* node : nodes) ends += node->GetChildCount() == 0;
        EXPECT_EQ(ends, entry.ends);
        EXPECT_DOUBLE_EQ(settings->GetDoubleProp(KrzMotionOptions::ImportFrameRate, 0), 30.0);
        const std::string take = KrzMotionTakeName(path.c_str()).Text();
        KrzAnimCurve* x = reference->GetChild(0)->LclTranslation.GetCurve(TakeLayer(take.c_str()), "X");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->KeyGetCount(), entry.frames);
        KrzAnimStack* stack = scene->FindAnimStack(take.c_str());
        ASSERT_NE(stack, nullptr);
        EXPECT_NEAR(stack->GetLocalRange().stop.GetSecondDouble(), (entry.frames - 1) / 30.0, 1e-6);
    }
}

TEST_F(BvhSamplesTest, TheMocapBankRootStartsWhereTheFileSays)
{
    const std::string path = Sample("test_mocapbank.bvh");
    KRZ_REQUIRE_SAMPLE(path);
    ASSERT_TRUE(ReadBvh(path, true)) << status.Message();
    KrzNode* hips = Node("Hips");
    ASSERT_NE(hips, nullptr);
    const KrzVector4 t = Evaluated(hips, hips->LclTranslation, "test_mocapbank", 0.0);
    EXPECT_NEAR(t.x, -44.0003, 1e-4);
    EXPECT_NEAR(t.y, 93.5663, 1e-4);
    EXPECT_NEAR(t.z, 229.0256, 1e-4);
}

#ifdef KRZ_TEST_WITH_ASSIMP
// Joint names (end sites excluded) and the frame count as assimp sees a file.
void ReadWithAssimp(const std::string& path, std::set<std::string>& joints, unsigned& frames)
{
    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path, 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    std::function<void(const aiNode*)> walk = [&](const aiNode* node) {
        const std::string name = node->mName.C_Str();
        if (name.find("_End") == std::string::npos && name.find("EndSite") == std::string::npos) joints.insert(name);
        for (unsigned i = 0; i < node->mNumChildren; ++i) walk(node->mChildren[i]);
    };
    walk(read->mRootNode);
    ASSERT_GE(read->mNumAnimations, 1u);
    frames = read->mAnimations[0]->mNumChannels > 0 ? read->mAnimations[0]->mChannels[0]->mNumRotationKeys : 0;
}
#endif

TEST_F(BvhSamplesTest, EachSampleWrittenReadsBackAndLoadsInAssimp)
{
#ifndef KRZ_TEST_WITH_ASSIMP
    if (krztest::KrzRunningOnCi()) FAIL() << "assimp missing";
    GTEST_SKIP() << "assimp missing";
#else
    for (const char* file : {"test_freebvh.bvh", "test_mocapbank.bvh"}) {
        SCOPED_TRACE(file);
        const std::string path = Sample(file);
        KRZ_REQUIRE_SAMPLE(path);
        TearDown();
        SetUp();
        KrzFilterSettings::SetConstantKeyReducerEnabled(false);
        ASSERT_TRUE(ReadBvh(path, true)) << status.Message();
        const int frames = settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0);
        KrzNode* reference = Node("BVH:reference");
        std::vector<KrzNode*> nodes;
        Collect(reference, nodes);
        for (KrzNode* node : nodes) node->SetMarked(true);
        // Written from the skeleton's root with the file's rate and frames.
        scene->GetRootNode()->RemoveChild(reference);
        scene->GetRootNode()->AddChild(nodes[0]);
        SetExportCount(frames);
        settings->GetExportInfo().SetTimeModeOrRate(KrzTimeMode::Frames30, 0.0);
        const std::string written = Path("written.bvh");
        ASSERT_TRUE(WriteBvh(written)) << status.Message();

        KrzScene* back = KrzScene::Create(manager, "back");
        ASSERT_TRUE(ReadBvh(written, true, back)) << status.Message();
        std::vector<KrzNode*> again;
        Collect(back->GetRootNode()->FindChild("BVH:reference"), again);
        ASSERT_EQ(again.size(), nodes.size());
        std::set<std::string> ours;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(KrzString(again[i]->GetName()), KrzString(nodes[i]->GetName()));
            if (std::strstr(nodes[i]->GetName(), "_End") == nullptr) ours.insert(nodes[i]->GetName());
        }
        EXPECT_EQ(settings->GetIntProp(KrzMotionOptions::ImportFrameCount, 0), frames);
        // Every joint's global position at a middle frame agrees to the file's precision.
        KrzTimeValue time;
        time.SetSecondDouble((frames / 2) / 30.0);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const KrzVector4 a = nodes[i]->EvaluateGlobalTransform(time).GetTranslation();
            const KrzVector4 b = again[i]->EvaluateGlobalTransform(time).GetTranslation();
            EXPECT_NEAR(a.x, b.x, 0.05) << nodes[i]->GetName();
            EXPECT_NEAR(a.y, b.y, 0.05) << nodes[i]->GetName();
            EXPECT_NEAR(a.z, b.z, 0.05) << nodes[i]->GetName();
        }

        std::set<std::string> joints;
        unsigned assimpFrames = 0;
        ReadWithAssimp(written, joints, assimpFrames);
        EXPECT_EQ(joints, ours);
        EXPECT_EQ(assimpFrames, static_cast<unsigned>(frames));
    }
#endif
}

} // namespace
