// The export road end to end: a host model with nested objects, a PNG-textured effect, a water effect
// and an instanced SFF model used twice goes through the model processor into a ".krz" file, which
// the importer reads back.
#include "KrzExportTestSupport.h"

#include "KrzModelProcessorImpl.h"

#include "Quv_TileCache/BuiltInStyles.h"

#include "objects/KrzObjectFilter.h"

#include "KrzTestAllocHooks.h"

#include <fstream>
#include <iterator>

namespace {

using namespace exporttest;
using krzsdk::KrzNode;

// Writes host models through KrzModelProcessor and checks the file, the temporary texture folder
// and the scene read back. The first test exports nested objects, three kinds of effect and a
// shared instance, then follows them node by node, with PhongOf and TextureOf fetching materials
// and textures. The second repeats a smaller export while SDK allocations are made to fail at
// later and later points, until a run meets no failure. Source pictures and models live in a
// folder apart from the output. Bytes returns raw file content, so an extracted texture can be
// compared exactly.
std::vector<char> Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

krzsdk::KrzFileTexture* TextureOf(const krzsdk::KrzProperty& property)
{
    // The filter limits the search to file textures, which is what makes the static_cast valid.
    // Index 0 takes the first match.
    return static_cast<krzsdk::KrzFileTexture*>(
        property.GetSourceObject(krzsdk::KrzObjectFilter::ObjectClass(krzsdk::KrzFileTexture::ClassId), 0));
}

krzsdk::KrzSurfacePhong* PhongOf(const KrzNode* node)
{
    // The class is tested before the cast, so a missing material or one of another class gives
    // nullptr, which the callers assert on.
    krzsdk::KrzSurfaceMaterial* material = node->GetMaterial(0);
    return material != nullptr && material->IsA(krzsdk::KrzSurfacePhong::ClassId) ? static_cast<krzsdk::KrzSurfacePhong*>(material)
                                                                                 : nullptr;
}

class ExportRoadTest : public ExportTest {
protected:
    TempFolder folder{"road"};
    TempFolder models{"roadmodels"};
};

TEST_F(ExportRoadTest, AHostModelReadsBackWithItsNodesMaterialsTextureAndSharedInstance)
{
    WritePng(models / "facade.png", -1);  // with alpha: a mask too
    WriteSff(models / "tree.sff", 2);
    const fs::path file = folder / "city.krz";

    kiv::KrzExportConfig config = Config(folder, "city.krz");
    config.exportTextures = true;
    config.searchPaths = {W(models.path)};
    // These names pair with the upper part of the object ids below: (1LL << 48) | 1 comes back as
    // "Building 1" and (2LL << 48) | 7 as "Vegetation 7".
    config.classInfos = {{1, {L"Building"}}, {2, {L"Vegetation"}}};
    kiv::EffectDefinition facade = TexturedEffect(L"facade", L"facade.png");
    kiv::EffectDefinition water = Effect(L"Water");
    kiv::EffectDefinition plaster = Effect(L"plaster", {200, 190, 180, 255});
    const kiv::TriangleMesh wall = Triangles(2, 0.0, true, true);
    const kiv::TriangleMesh roof = Triangles(1, 10.0, true, true);
    const kiv::TriangleMesh pond = Triangles(1, 20.0);
    kiv::Mat<4, double> here, there;
    // Element (3, 0) holds the shift along x; it is read back below as the first component of
    // LclTranslation.
    here(3, 0) = 100.0;
    there(3, 0) = 200.0;

    std::wstring textureFolder;
    {
        kiv::KrzModelProcessor processor(config);
        // The name is copied because it is needed again after the processor has been destroyed.
        textureFolder = processor.impl()->textureFolder;
        processor.BeginModel();
        processor.BeginObject((1LL << 48) | 1);   // Building 1
        processor.AddMesh(&wall, &facade);
        processor.BeginObject((1LL << 48) | 2);   //   Building 2
        processor.AddMesh(&roof, &plaster);
        processor.BeginObject((1LL << 48) | 3);   //     Building 3
        processor.AddMesh(&pond, &water);
        processor.EndObject();
        processor.EndObject();
        processor.EndObject();
        processor.BeginObject((2LL << 48) | 7);   // Vegetation 7
        processor.AddInstanceMesh(here, L"tree.sff");
        processor.AddInstanceMesh(there, L"tree.sff");
        processor.EndObject();
        processor.EndModel();
        EXPECT_TRUE(fs::is_directory(kiv::ToUtf8(textureFolder)));
    }
    // The folder was still there after EndModel, so removing it is the work of the processor's
    // destructor at the end of the block.
    EXPECT_FALSE(fs::exists(kiv::ToUtf8(textureFolder)));
    // The streamed message is evaluated only when the expectation fails, that is when the list has
    // an entry, so front() is not called on an empty one.
    EXPECT_TRUE(LogTexts(5).empty()) << kiv::ToUtf8(LogTexts(5).front());

    ReadBack back(file);
    ASSERT_TRUE(back.ok) << back.status;
    ASSERT_EQ(ReadBack::ChildNames(back.Root()), (std::vector<std::string>{"Building 1", "Vegetation 7"}));
    KrzNode* building = back.Root()->GetChild(0);
    // The nested object comes before the mesh although the wall was added first. The index lookups
    // below rely on this: child 0 is the nested building and child 1 the mesh.
    EXPECT_EQ(ReadBack::ChildNames(building), (std::vector<std::string>{"Building 2", "Mesh 1"}));
    KrzNode* second = building->GetChild(0);
    EXPECT_EQ(ReadBack::ChildNames(second), (std::vector<std::string>{"Building 3", "Mesh 1"}));
    KrzNode* third = second->GetChild(0);
    EXPECT_EQ(ReadBack::ChildNames(third), std::vector<std::string>{"Mesh 1"});

    // Phong colours, the water values, and the facade's texture embedded and extracted.
    krzsdk::KrzSurfacePhong* plasterMaterial = PhongOf(second->GetChild(1));
    ASSERT_NE(plasterMaterial, nullptr);
    EXPECT_NEAR(plasterMaterial->DiffuseColor.GetVector()[0], 200 / 255.0, 1e-12);
    EXPECT_NEAR(plasterMaterial->TransparencyFactor.GetDouble(), 0.0, 1e-12);
    krzsdk::KrzSurfacePhong* waterMaterial = PhongOf(third->GetChild(0));
    ASSERT_NE(waterMaterial, nullptr);
    EXPECT_STREQ(waterMaterial->GetName(), "Water Material");
    // The expected value comes from the built-in water colour and not from the effect, whose
    // diffuse is the helper's default with alpha 255.
    EXPECT_NEAR(waterMaterial->TransparencyFactor.GetDouble(), kiv::BuiltInStyles::DummyWaterColor().a / 255.0, 1e-12);
    krzsdk::KrzSurfacePhong* facadeMaterial = PhongOf(building->GetChild(1));
    ASSERT_NE(facadeMaterial, nullptr);
    krzsdk::KrzFileTexture* diffuse = TextureOf(facadeMaterial->DiffuseColor);
    krzsdk::KrzFileTexture* opacity = TextureOf(facadeMaterial->TransparentColor);
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(opacity, nullptr);
    const fs::path media = folder / "city.krm";
    const fs::path extracted = diffuse->GetFileName();
    EXPECT_EQ(extracted.parent_path().lexically_normal(), media.lexically_normal()) << extracted;
    // Equal bytes show that the picture was embedded as it stood and not encoded again. The mask
    // is made by the export and has no source file to match, so it is only loaded as an image.
    EXPECT_EQ(Bytes(extracted), Bytes(models / "facade.png"));
    const fs::path mask = opacity->GetFileName();
    EXPECT_EQ(mask.filename(), "facade_opacity.png");
    EXPECT_EQ(mask.parent_path().lexically_normal(), media.lexically_normal()) << mask;
    EXPECT_NE(kiv::ImageIO::Load(W(mask)), nullptr);
    EXPECT_NE(building->GetChild(1)->GetMesh()->LayerAt(0)->GetUVElement(krzsdk::KrzTextureChannelFirst), nullptr);

    // The instanced model: two unnamed nodes sharing one mesh.
    KrzNode* vegetation = back.Root()->GetChild(1);
    ASSERT_EQ(vegetation->GetChildCount(), 2);
    KrzNode* left = vegetation->GetChild(0);
    KrzNode* right = vegetation->GetChild(1);
    EXPECT_EQ(left->LclTranslation.GetVector()[0], 100.0);
    EXPECT_EQ(right->LclTranslation.GetVector()[0], 200.0);
    ASSERT_EQ(ReadBack::ChildNames(left), std::vector<std::string>{"Mesh 1"});
    ASSERT_EQ(ReadBack::ChildNames(right), std::vector<std::string>{"Mesh 1"});
    ASSERT_NE(left->GetChild(0)->GetMesh(), nullptr);
    // Comparing pointers shows real sharing; two equal copies of the mesh would fail here.
    EXPECT_EQ(left->GetChild(0)->GetMesh(), right->GetChild(0)->GetMesh());
    EXPECT_EQ(left->GetChild(0)->GetMesh()->GetPolygonCount(), 2);
    // Wall, roof, pond and one tree; a second copy of the tree would make it 5.
    EXPECT_EQ(back.scene->GetGeometryCount(), 4);
}

// Every few SDK allocations after the processor stands, one fails: the road never crashes, and it
// still removes its texture folder and its manager.
TEST_F(ExportRoadTest, AllocationFailuresAnywhereOnTheRoadAreSurvived)
{
    WriteSff(models / "tree.sff", 2);
    WritePng(models / "facade.png", -1);
    kiv::KrzExportConfig config = Config(folder, "failing.krz");
    config.searchPaths = {W(models.path)};
    config.exportTextures = true;
    const kiv::TriangleMesh wall = Triangles(2, 0.0, true, true);
    const kiv::EffectDefinition facade = TexturedEffect(L"facade", L"facade.png");
    const kiv::EffectDefinition plaster = Effect(L"plaster");
    constexpr int kStride = 11;
    bool failed = true;
    // Tries positions 0, 11, 22 and so on. If a run made 30 counted allocations, 33 would lie past
    // its end, nothing would fail, and that run would be the last.
    for (int index = 0; failed; index += kStride) {
        std::wstring textureFolder;
        {
            // Blocks still reachable at the end (the SDK's process-wide tables keep some when their
            // own clean-up cannot allocate) are not counted; LeakSanitizer reports real leaks.
            krztest::KrzTestAllocGuard guard(krztest::KrzTestAllocGuard::LeakCheck::Off);
            // Declared outside the pause block so that the processor is built with failures held
            // off but outlives the pause.
            std::unique_ptr<kiv::KrzModelProcessor> processor;
            {
                krztest::KrzAllocFailurePause pause;
                processor = std::make_unique<kiv::KrzModelProcessor>(config);
            }
            krztest::KrzTestAllocHooks::FailNth(index);
            textureFolder = processor->impl()->textureFolder;
            processor->BeginObject(1);
            processor->AddMesh(&wall, &facade);
            processor->AddMesh(&wall, &plaster);
            processor->AddInstanceMesh(kiv::Mat<4, double>(), L"tree.sff");
            processor->AddInstanceMesh(kiv::Mat<4, double>(), L"tree.sff");
            processor->EndObject();
            // Destroying the processor while failures are still armed covers its clean-up too. The
            // count is read afterwards, so a failure hit in the destructor also keeps the loop
            // going.
            processor.reset();
            failed = guard.Counts().injectedFailures > 0;
            krztest::KrzTestAllocHooks::StopFailing();
        }
        EXPECT_FALSE(fs::exists(kiv::ToUtf8(textureFolder))) << index;
        EXPECT_EQ(krzsdk::KrzManager::GetDefaultManager(), nullptr) << index;
        // The expectations above do not stop the test, so this ends the loop at the first bad
        // position instead of repeating the report for later ones.
        if (::testing::Test::HasFailure()) break;
    }
    // All runs write to the same path. When the loop ends by itself, the last run had no injected
    // failure, so its file must read back whole.
    ReadBack back(folder / "failing.krz");
    EXPECT_TRUE(back.ok) << back.status;
}

} // namespace
