// Short memory anywhere in a 3DS read or write: the operation ends without a crash, a failed
// write leaves no file behind, and no toolkit file or status is left over.
#include "Krz3dsSceneTestSupport.h"

#include "KrzTestAllocHooks.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace krzsdk;

namespace krz3ds {
namespace {

using MemoryTest = Krz3dsSceneTest;

// Builds a small scene that touches many parts of a write: a mesh under nested nodes, a material,
// an animated translation and a light. The caller gets rid of it with Destroy(true).
KrzScene* SmallScene(KrzManager* manager)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take 001");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    mesh->InitControlPoints(4);
    // The bits of i give the corners of a unit square: 0 is (0, 0), 1 is (1, 0), 2 is (0, 1) and 3
    // is (1, 1).
    for (int i = 0; i < 4; ++i) mesh->SetControlPointAt(KrzVector4(i & 1, i >> 1, 0), i);
    mesh->OpenPolygon(-1);
    // The order 0, 1, 3, 2 walks round the square; 0, 1, 2, 3 would cross over itself.
    for (int corner : {0, 1, 3, 2}) mesh->AppendPolygonCorner(corner);
    KrzNode* group = KrzNode::Create(scene, "group");
    KrzNode* node = KrzNode::Create(scene, "quad");
    scene->GetRootNode()->AddChild(group);
    group->AddChild(node);
    node->SetNodeAttribute(mesh);
    node->AddMaterial(KrzSurfacePhong::Create(scene, "red"));
    node->LclTranslation.GetCurveNode(layer, true);
    KrzAnimCurve* curve = node->LclTranslation.GetCurve(layer, "X", nullptr, true);
    KrzTimeValue later;
    later.SetSecondDouble(0.2);
    curve->KeySet(0, KrzTimeValue(0), 0.0f);
    curve->KeySet(1, later, 2.0f);
    KrzNode* lamp = KrzNode::Create(scene, "lamp");
    scene->GetRootNode()->AddChild(lamp);
    lamp->SetNodeAttribute(KrzLight::Create(scene, ""));
    return scene;
}

std::vector<char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `body` with the k-th allocation request failing, for k spread over all the requests it
// makes.
template <typename Body>
void WithEachFailure(const Body& body, int samples)
{
    std::int64_t total = 0;
    {
        // The first run has no failures. It must succeed, and it counts the requests that the
        // later runs choose from.
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        EXPECT_TRUE(body());
        total = guard.Counts().attempts;
    }
    ASSERT_GT(total, 0);
    // The added 1 keeps the step above 0 and the number of runs within `samples`. With 1000
    // requests and 15 samples the step is 67, so k goes from 0 to 938 in 15 runs.
    const std::int64_t step = total / samples + 1;
    for (std::int64_t k = 0; k < total; k += step) {
        SCOPED_TRACE(k);
        krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
        krztest::KrzTestAllocHooks::FailNth(k);
        // The result is ignored, since a run may succeed or fail; what counts here is the state it
        // leaves.
        body();
        // Failing stops before the expectations, which may need memory themselves.
        krztest::KrzTestAllocHooks::StopFailing();
        EXPECT_EQ(Krz3dsFiles()->slots, nullptr);
        EXPECT_EQ(Krz3dsErrorStatus(), nullptr);
    }
}

// Reading is sampled at up to 15 points; writing also compares the file on disk after each run.
TEST_F(MemoryTest, ShortMemoryEndsAReadOrAWriteCleanly)
{
    const std::string path = mDir.File("scene.3ds");
    KrzScene* source = SmallScene(manager);
    ASSERT_TRUE(Export(source, path));
    source->Destroy(true);

    WithEachFailure(
        [&] {
            KrzImporter* importer = KrzImporter::Create(manager, "importer");
            KrzScene* scene = KrzScene::Create(manager, "scene");
            const int reader = manager->GetFormatRegistry()->ReaderIndexForExtension("3ds");
            // Each step runs only if the one before it worked, as any of these objects may be
            // missing when memory is short.
            const bool result = importer && scene && importer->Setup(path.c_str(), reader, nullptr) &&
                                importer->Import(scene);
            if (importer) importer->Destroy();
            if (scene) scene->Destroy(true);
            Krz3dsResetToolkit();
            return result;
        },
        15);

    // Every allocation of a write failing in turn: the write gives the whole file, or fails with a
    // reason and leaves no file.
    const std::string out = mDir.File("out.3ds");
    // The bytes of an undisturbed write are the reference for each later write that reports
    // success.
    std::vector<char> whole;
    {
        KrzScene* scene = SmallScene(manager);
        ASSERT_TRUE(Export(scene, out));
        whole = FileBytes(out);
        scene->Destroy(true);
        Krz3dsResetToolkit();
    }
    // With 100000 samples the step is 1 for any total below that, so no request is skipped.
    WithEachFailure(
        [&] {
            KrzScene* scene = nullptr;
            {
                // Failures pause while the scene is built, because SmallScene uses its pointers
                // without testing them.
                krztest::KrzAllocFailurePause pause;
                scene = SmallScene(manager);
            }
            // A file left by the previous run would otherwise look like the output of this one.
            std::filesystem::remove(out);
            KrzStatus status;
            auto* writer = KrzNewFormatHandler<Krz3dsWriter>(manager, 0, &status);
            // Remembered now because the writer is gone by the time the status is examined; a
            // reason is expected only if there was a writer.
            const bool made = writer != nullptr;
            bool written = writer && writer->CreateFile(out.c_str()) && writer->WriteDocument(scene);
            // The handler is destroyed before the disk is examined, so whatever it does to the
            // file at its end is included.
            KrzDestroyFormatHandler(writer);
            // A write that failed keeps no file.
            if (!written) {
                EXPECT_FALSE(std::filesystem::exists(out));
                if (made) {
                    EXPECT_NE(status.code, KrzStatusCode::Success);
                    EXPECT_STRNE(status.Message(), "");
                }
            } else {
                // A write may get past a failed request, but then its file must be complete, byte
                // for byte.
                EXPECT_EQ(FileBytes(out), whole);
            }
            scene->Destroy(true);
            Krz3dsResetToolkit();
            return written;
        },
        100000);
}

} // namespace
} // namespace krz3ds
