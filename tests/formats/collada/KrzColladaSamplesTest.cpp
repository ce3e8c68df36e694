// Files no one here wrote: every public COLLADA sample reads with status 0 into the nodes, meshes
// and materials its document describes.
#include "KrzColladaTestSupport.h"

#include "KrzTestCi.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOBase.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "objects/KrzTakeInfo.h"
#include "scene/scene/KrzShading.h"

#include <cstdlib>
#include <iterator>

using namespace krzsdk;

namespace {

using ColladaSamplesTest = krztest::ColladaTest;

// Reads COLLADA files from a samples folder and compares what arrives in the scene with known
// counts. The folder comes from the environment first, then from a compile-time macro, and each
// test probes for a file before doing anything else: a missing one fails the test on CI and skips
// it elsewhere. Two tests send the text through the fixture's reader; the importer test opens the
// sample where it lies and checks the stacks and poses that end up in the scene.
std::filesystem::path SamplesFolder()
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder && *folder) return folder;
#ifdef KRZ_SAMPLES_DIR
    return KRZ_SAMPLES_DIR;
#else
    // An empty path makes the tests look for a Collada folder below the working directory.
    return {};
#endif
}

TEST_F(ColladaSamplesTest, EveryPublicSampleReadsIntoItsNodesMeshesAndMaterials)
{
    struct Sample {
        const char* file;
        int nodes;  // below the root, the reserved camera nodes left out
        int meshes;
        int materials;
        int takes;
    };
    const Sample samples[] = {
        {"ConcavePolygon.dae", 1, 1, 1, 0},     {"box_nested_animation.dae", 3, 1, 1, 0},
        {"cameras.dae", 3, 0, 0, 0},            {"cube_emptyTags.dae", 5, 1, 0, 0},
        {"cube_tristrips.dae", 7, 1, 1, 0},     {"library_animation_clips.dae", 7, 1, 1, 2},
        {"lights.dae", 5, 0, 0, 0},
    };
    const std::filesystem::path folder = SamplesFolder() / "Collada";
    // Only the first file is probed, as a sign that the folder is there; another file missing from
    // it is no skip but fails below as empty text.
    if (!std::filesystem::exists(folder / samples[0].file)) {
        if (krztest::KrzRunningOnCi()) FAIL() << "no COLLADA samples in " << folder;
        GTEST_SKIP() << "no COLLADA samples in " << folder;
    }
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.file);
        KrzScene* own = KrzScene::Create(manager, "sample");
        // Read fills the fixture's `scene`, so a fresh one takes its place for each sample;
        // otherwise the counts would add up from file to file.
        std::swap(scene, own);
        std::ifstream in(folder / sample.file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(Read(text, sample.file)) << status.Message();
        EXPECT_EQ(status.code, KrzStatusCode::Success);
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(true), sample.nodes);
        // A geometry need not be a mesh, so the class decides what counts.
        int meshes = 0;
        for (int i = 0; i < scene->GetGeometryCount(); ++i) {
            meshes += scene->GetGeometry(i)->GetClassInfo().Is(KrzMesh::ClassId) ? 1 : 0;
        }
        EXPECT_EQ(meshes, sample.meshes);
        EXPECT_EQ(scene->GetMaterialCount(), sample.materials);
        // The reader of this sample is still there: Read drops a reader only when the next one
        // starts.
        EXPECT_EQ(reader->QueryTakeList()->GetCount(), sample.takes);
        std::swap(scene, own);
    }
}

TEST_F(ColladaSamplesTest, TheStripSampleGivesTheTwelveTrianglesOfItsCube)
{
    const std::filesystem::path file = SamplesFolder() / "Collada" / "cube_tristrips.dae";
    if (!std::filesystem::exists(file)) {
        if (krztest::KrzRunningOnCi()) FAIL() << "no COLLADA samples in " << file;
        GTEST_SKIP() << "no COLLADA samples in " << file;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_TRUE(Read(text, "cube_tristrips.dae")) << status.Message();
    KrzMesh* mesh = nullptr;
    for (int i = 0; i < scene->GetGeometryCount() && !mesh; ++i) {
        if (scene->GetGeometry(i)->GetClassInfo().Is(KrzMesh::ClassId)) mesh = static_cast<KrzMesh*>(scene->GetGeometry(i));
    }
    ASSERT_NE(mesh, nullptr);
    // Six faces of two triangles each. It is an assertion because the loop below asks for polygons
    // 0 to 11.
    ASSERT_EQ(mesh->GetPolygonCount(), 12);
    for (int p = 0; p < 12; ++p) EXPECT_EQ(mesh->PolygonSize(p), 3) << p;
    EXPECT_FALSE(mesh->HasInvalidPolygons());
}

TEST_F(ColladaSamplesTest, TheImporterGivesASampleItsSkinMaterialAndClips)
{
    const std::filesystem::path file = SamplesFolder() / "Collada" / "library_animation_clips.dae";
    if (!std::filesystem::exists(file)) {
        if (krztest::KrzRunningOnCi()) FAIL() << "no COLLADA samples in " << file;
        GTEST_SKIP() << "no COLLADA samples in " << file;
    }
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    ASSERT_TRUE(importer->Setup(file.string().c_str(), -1, nullptr)) << importer->GetStatus().Message();
    ASSERT_TRUE(importer->Import(scene)) << importer->GetStatus().Message();
    int skins = 0;
    // Summed over the scene, so it does not matter which geometry carries the one skin.
    for (int i = 0; i < scene->GetGeometryCount(); ++i) skins += scene->GetGeometry(i)->DeformerCount(1);
    EXPECT_EQ(skins, 1);
    EXPECT_EQ(scene->GetMaterialCount(), 1);
    // "Take 001" and one stack per clip.
    EXPECT_EQ(scene->GetSrcObjectCount(KrzAnimStack::ClassId), 3);
    EXPECT_GT(scene->GetPoseCount(), 0);
    importer->Destroy();
}

} // namespace
