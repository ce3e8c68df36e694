// Material import: records from stored assets through the asset translator (colours, base
// textures, bump maps), the material cache, every row of the failure table with its flag and log
// text, and the whole import road on a scene whose materials, light and environment carry stored
// assets.
#include "KrzAssetTestSupport.h"

#include "KrzLoader.h"
#include "Skelder/GlimmetTranslatorWrapper.h"
#include "Skelder/SkelderLoader.h"
#include "Skelder/SkelderMaterials.h"

#include "Quv_Image/ImageIO.h"
#include "Quv_VisAPI/ModelConverter.h"
#include "Quv_Visualization/TpxGraphicsShare.h"

#include "scene/attributes/KrzNodeAttributes.h"

namespace {

using namespace assettest;
using krzsdk::KrzNode;

// The fixture's translator and the loader in the import tests are built on this same device.
Tpx::Devices::AVirtualDevice& Device() { return kiv::TpxGraphicsShare::Instance().device(); }

// Compared as one string with the logged text. The space that ends the first literal is part of
// it, since adjacent literals are joined with nothing between them.
const std::wstring kImagePathsLog =
    L"Could not resolve all image paths from Glimmet asset property. Possibly, some components of the material "
    L"library, needed to load this model, are not yet installed.";

// Fixture for converting a node's materials in memory. A test sets the translator's responses,
// builds nodes with Material and MeshNode, calls Store once, and only then calls Convert, which
// works on the references that Store read back. Assets attached after Store would not be among
// those references.
class SkelderMaterialsTest : public AssetTest {
protected:
    void SetUp() override
    {
        AssetTest::SetUp();
        ReferenceLibrary(3);
        m_materials = Materials();
        m_builder = std::make_unique<SceneBuilder>();
        m_translator = std::make_unique<GlimmetTranslatorWrapper>(Device(), false);
    }
    void TearDown() override
    {
        // The references and the translator go before the asset instances are released, and the
        // scene goes after them. WriteScene may have reset some of these already; resetting an
        // empty unique_ptr does nothing.
        m_references.reset();
        m_translator.reset();
        // Gives back the one reference the fixture holds for each attached instance. After
        // WriteScene the list is empty, so nothing is released twice.
        for (IAssetInstance* asset : m_attached) asset->Release();
        m_attached.clear();
        m_builder.reset();
        // The cache only lists the paths of temporary texture files, so the files themselves have
        // to be removed from disk here.
        for (const std::wstring& file : m_cache.temporaryFiles) kiv::File::Delete(file);
        AssetTest::TearDown();
    }

    // A Phong material carrying an instance of the library asset (none for null).
    krzsdk::KrzSurfacePhong* Material(const char* name, const wchar_t* asset)
    {
        // With a null asset the result is a plain Phong material without a stored reference. The
        // failure tests start from that and write a reference identifier by hand.
        krzsdk::KrzSurfacePhong* material = m_builder->Phong(name);
        if (asset != nullptr) {
            // The instance goes into m_attached first, so the fixture holds its reference until
            // TearDown or WriteScene releases it.
            m_attached.push_back(Instance(m_materials, asset));
            SceneAssetReferences::AttachAsset(*material, m_attached.back());
        }
        return material;
    }
    KrzNode* MeshNode(const char* name, std::initializer_list<krzsdk::KrzSurfaceMaterial*> materials)
    {
        // Each node gets a mesh of its own, while materials may be shared: passing the same
        // pointer for several nodes makes them refer to one asset. Materials are added in list
        // order, which is also the order expected of the records.
        KrzNode* node = m_builder->Node(name, TriangleAndQuad(m_builder->scene));
        for (krzsdk::KrzSurfaceMaterial* material : materials) node->AddMaterial(material);
        return node;
    }
    // Stores the attached assets in the scene and reads them back as the walker does.
    void Store()
    {
        // Saving and loading use two separate objects, so what Convert sees must have come through
        // the scene and not from state left in the saver.
        SceneAssetReferences saving;
        // ASSERT_TRUE leaves the current function with a plain return, so it works only in void
        // functions. If the save fails, m_references stays null.
        ASSERT_TRUE(saving.Save(m_builder->scene));
        m_references = std::make_unique<SceneAssetReferences>();
        ASSERT_TRUE(m_references->Load(m_builder->scene));
    }
    int Convert(KrzNode* node, std::vector<SkelderMaterialRecord>& records)
    {
        // Returns the failure flags, 0 for none, and replaces the contents of records. The cache
        // and the textures are members, so a second call in the same test can find what the first
        // one translated.
        return convertNodeMaterials(node, m_references.get(), m_translator.get(), kiv::ModelConverter::CreateDefaultMaterial(),
                                    m_cache, &m_textures, records);
    }

    assets::IAssetLibrary* m_materials = nullptr;
    std::unique_ptr<SceneBuilder> m_builder;
    std::unique_ptr<GlimmetTranslatorWrapper> m_translator;
    std::unique_ptr<SceneAssetReferences> m_references;
    // Holds one reference per instance made by Material or WriteScene. Whoever empties the list
    // must release its entries first.
    std::vector<IAssetInstance*> m_attached;
    // Lives as long as one test. Its entries are keyed by instance address, so an instance must
    // not be released while later conversions still use the cache.
    SkelderMaterialCache m_cache;
    kiv::KrzTextureCache m_textures;
};

// As soon as one material of a node carries an asset, the plain ones give no record: five
// materials with two assets become two records, in the order of the assets. Only a node without
// assets falls back to its surface materials.
TEST_F(SkelderMaterialsTest, AssetMaterialsTakePrecedenceOverSurfaceMaterials)
{
    Translator::Response brick = BasicMaterial(0.8f, 0.4f, 0.2f);
    brick.emissive = {0.1f, 0.2f, 0.3f};
    brick.opacity = 0.5f;
    brick.glossiness = 12.0f;
    Translator::SetResponse(L"Brick", brick);
    Translator::SetResponse(L"Lamp", BasicMaterial(0.0f, 1.0f, 0.0f));
    KrzNode* mixed = MeshNode("mixed", {Material("plain1", nullptr), Material("brick", L"Brick"), Material("plain2", nullptr),
                                        Material("lamp", L"Lamp"), Material("plain3", nullptr)});
    KrzNode* bare = MeshNode("bare", {});
    KrzNode* plain = MeshNode("plain", {Material("plain4", nullptr)});
    Store();
    // Starts with three stale entries, so the size of 2 below shows that the conversion replaces
    // the list and does not append to it.
    std::vector<SkelderMaterialRecord> records(3);
    EXPECT_EQ(Convert(mixed, records), 0);
    ASSERT_EQ(records.size(), 2u);
    // Components are scaled by 255 and cut off, not rounded. 0.8, 0.4 and 0.2 give 204, 102 and
    // 51, and the opacity of 0.5 gives 127.5, stored as alpha 127.
    EXPECT_EQ(records[0].effect.diffuse, (kiv::EffectDefinition::Color{204, 102, 51, 127}));
    // Half of 0.2 is 0.1, and 0.1 * 255 = 25.5 becomes 25. The alpha stays 255: opacity reaches
    // only the diffuse colour.
    EXPECT_EQ(records[0].effect.ambient, (kiv::EffectDefinition::Color{102, 51, 25, 255}));  // half the diffuse
    EXPECT_EQ(records[0].effect.emissive, (kiv::EffectDefinition::Color{25, 51, 76, 255}));
    // The response sets no specular colour of its own here; the record repeats the emissive one.
    EXPECT_EQ(records[0].effect.specular, records[0].effect.emissive);
    EXPECT_EQ(records[0].effect.shininess, 12.0f);
    EXPECT_EQ(records[1].effect.diffuse, (kiv::EffectDefinition::Color{0, 255, 0, 255}));
    // Without materials: flag 8 and no records; plain materials go through the surface translator.
    EXPECT_EQ(Convert(bare, records), 8);
    // The list still held two records from the mixed node, so an empty list shows that it is
    // cleared even when there is nothing to convert.
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(Convert(plain, records), 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].effect.diffuse, (kiv::EffectDefinition::Color{127, 127, 127, 255}));
    // One call each for Brick and Lamp. The bare and the plain node never reach the asset
    // translator.
    EXPECT_EQ(m_translator->Translator().MaterialCalls(), 2);
}

// Runs one node per failure, then converts some of them again to show which results are cached.
// The rows share m_cache and the call counter, so the counts at the end depend on each row having
// run exactly once.
TEST_F(SkelderMaterialsTest, EachRowOfTheFailureTableHasItsFlagAndLog)
{
    Translator::Response unresolvedImages = BasicMaterial(1.0f, 1.0f, 1.0f);
    // The response still carries a usable material. The error text alone raises flag 4, and the
    // material is cached all the same.
    unresolvedImages.lastError = L"bitmap not found";
    Translator::SetResponse(L"Brick", unresolvedImages);
    Translator::SetResponse(L"Lamp", Kind(Translator::Kind::OtherMaterial));
    // "Sky" has no response: the translator gives no material.
    KrzNode* images = MeshNode("images", {Material("brick", L"Brick")});
    KrzNode* other = MeshNode("other", {Material("lamp", L"Lamp")});
    KrzNode* nothing = MeshNode("nothing", {Material("sky", L"Sky")});
    KrzNode* bare = MeshNode("bare", {});
    krzsdk::KrzSurfacePhong* dangling = Material("dangling", nullptr);
    // Writes a reference identifier that no stored asset has. The material therefore claims an
    // asset that cannot be found, which differs from having none: it gives flag 2 without a call
    // to the translator.
    krzsdk::KrzProperty::Create(dangling, m_builder->manager->GetDataTypeFromName("KString"),
                                SceneAssetReferences::kReferenceIdProperty)
        .SetString("no-such-asset");
    KrzNode* unknown = MeshNode("unknown", {dangling});
    Store();
    // A level of 0 means that the row must log nothing at all; otherwise level and text must both
    // match.
    const struct {
        KrzNode* node;
        int flags;
        int level;
        std::wstring log;
    } rows[] = {
        {bare, 8, 0, L""},
        {unknown, 2, 0, L""},
        {nothing, 8, 0, L""},
        {images, 4, 4, kImagePathsLog},
        {other, 2, 4, L"Failed to resolve Glimmet material."},
    };
    for (const auto& row : rows) {
        // Cleared for each row, so that record 0 below is the first line this row's conversion
        // wrote.
        kiv::Log::clear();
        std::vector<SkelderMaterialRecord> records;
        EXPECT_EQ(Convert(row.node, records), row.flags) << row.node->GetName();
        if (row.level == 0) {
            EXPECT_TRUE(kiv::Log::records().empty()) << row.node->GetName();
        } else {
            EXPECT_TRUE(Logged(row.level, row.log)) << row.node->GetName();
            EXPECT_EQ(kiv::Log::records().at(0).function, "translateMaterial");
        }
        // A translated object of the wrong kind is replaced by the fallback material that Convert
        // passes in, so the shape still gets a defined look.
        if (row.node == other) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].effect, kiv::ModelConverter::CreateDefaultMaterial());
        }
        // A missing asset and a missing translation both keep their place in the list, but with a
        // default-constructed effect and not the fallback material. The flags tell them apart: 2
        // for the unknown identifier, 8 for no material.
        if (row.node == unknown || row.node == nothing) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].effect, kiv::EffectDefinition());  // the record keeps its defaults
        }
    }
    // Cached records add no flags on later uses; an asset that gave no material is not cached.
    kiv::Log::clear();
    // The flags and log lines of a cached asset belong to its first use. A second node with the
    // same asset gives 0 and logs nothing, even if the first gave 4 or 2.
    for (KrzNode* node : {images, other}) {
        std::vector<SkelderMaterialRecord> records;
        EXPECT_EQ(Convert(node, records), 0) << node->GetName();
    }
    EXPECT_TRUE(kiv::Log::records().empty());
    std::vector<SkelderMaterialRecord> records;
    // Nothing was cached for Sky, so it is tried again and reports flag 8 again.
    EXPECT_EQ(Convert(nothing, records), 8);
    // Sky, Brick and Lamp make three calls in the table, and the repeat of Sky is the fourth. The
    // dangling and the bare node add none.
    EXPECT_EQ(m_translator->Translator().MaterialCalls(), 4);
}

// Ten nodes share one material, so after Store they refer to one asset instance and the cache can
// answer nine of the ten conversions.
TEST_F(SkelderMaterialsTest, AnAssetIsTranslatedOnceForAllItsNodes)
{
    Translator::SetResponse(L"Brick", BasicMaterial(0.5f, 0.5f, 0.5f));
    krzsdk::KrzSurfacePhong* brick = Material("brick", L"Brick");
    std::vector<KrzNode*> nodes;
    // The temporary string behind c_str() lives until the end of the full statement, so the name
    // is valid during the MeshNode call but not after it.
    for (int i = 0; i < 10; ++i) nodes.push_back(MeshNode(("node" + std::to_string(i)).c_str(), {brick}));
    Store();
    for (KrzNode* node : nodes) {
        std::vector<SkelderMaterialRecord> records;
        EXPECT_EQ(Convert(node, records), 0);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].effect.diffuse, (kiv::EffectDefinition::Color{127, 127, 127, 255}));
    }
    EXPECT_EQ(m_translator->Translator().MaterialCalls(), 1);
}

TEST_F(SkelderMaterialsTest, BumpMapsAreFoundThroughTheSearchPathsAndLoaded)
{
    // ".\tex\bump.png" is not beside the models; "../\tex\bump.png" is.
    fs::create_directories(m_folder.path / "models");
    fs::create_directories(m_folder.path / "tex");
    exporttest::WritePng(m_folder / "tex/bump.png", 255);
    // The file exists, so the path search finds it, but it holds text and cannot be decoded. The
    // unnamed stream closes at the end of the statement, which puts the text on disk before the
    // file is read.
    std::ofstream(m_folder / "tex/broken.png") << "no image";
    // Inserted at index 0, so the models folder is the first search path tried.
    Manager()->InsertSearchPath(0, W(m_folder / "models"));
    auto* bumpy = assettest::Material(L"Bumpy", L".\\tex\\bump.png");
    auto* broken = assettest::Material(L"Broken", W(m_folder / "tex/broken.png"));
    auto* lost = assettest::Material(L"Lost", W(m_folder / "tex/lost.png"));
    // The library from SetUp is closed before its pointer is overwritten; afterwards m_materials
    // refers to the bump library alone.
    Close(m_materials);
    m_materials = Library("bumps.ymralib", L"bumps", {bumpy, broken, lost});
    for (const wchar_t* id : {L"Bumpy", L"Broken", L"Lost"}) Translator::SetResponse(id, BasicMaterial(1.0f, 1.0f, 1.0f));

    IAssetInstance* asset = Instance(m_materials, L"Bumpy");
    // Filled beforehand so that the check below can tell a written path from an untouched one.
    std::wstring path = L"previous";
    EXPECT_TRUE(findBumpMapPath(*asset, path));
    // The leading "." has become "..", the backslashes are slashes, and the result is joined to
    // the search path. Hence the doubled slash: "models" + "/" + "../" + "/tex/bump.png".
    EXPECT_EQ(path, W(m_folder / "models") + L"/..//tex/bump.png");
    SkelderMaterialRecord record;
    // Called directly, without a node or stored references. The translator's material has no base
    // texture, so the single texture checked below is the bump map.
    EXPECT_EQ(translateMaterial(*asset, m_translator.get(), kiv::EffectDefinition(), m_cache, record), 0);
    ASSERT_EQ(record.effect.textures.size(), 1u);
    const kiv::EffectDefinition::TextureDef& bump = record.effect.textures[0];
    // The bump map is marked by type 2; base textures have type 0, as the test of texture
    // definitions checks.
    EXPECT_EQ(bump.type, 2u);
    EXPECT_EQ(bump.path, path);
    ASSERT_NE(bump.image, nullptr);
    EXPECT_EQ(bump.image->format(), kiv::kImageFormatL8);  // one channel: the luminance

    // A bump file that is no image: flag 8 and its level-5 line; one that is not found: no texture.
    IAssetInstance* brokenAsset = Instance(m_materials, L"Broken");
    kiv::Log::clear();
    EXPECT_EQ(translateMaterial(*brokenAsset, m_translator.get(), kiv::EffectDefinition(), m_cache, record), 8);
    std::wstring brokenPath;
    // The log line contains the resolved path, so it is looked up again here to build the expected
    // text.
    findBumpMapPath(*brokenAsset, brokenPath);
    EXPECT_TRUE(Logged(5, L"Error during loading bump map texture file: " + brokenPath));
    IAssetInstance* lostAsset = Instance(m_materials, L"Lost");
    // A fresh record, because the other one has already been through two translations and could
    // hold their textures.
    SkelderMaterialRecord lostRecord;
    EXPECT_EQ(translateMaterial(*lostAsset, m_translator.get(), kiv::EffectDefinition(), m_cache, lostRecord), 0);
    EXPECT_TRUE(lostRecord.effect.textures.empty());
    std::wstring lostPath = L"previous";
    // True means that the asset names a bitmap, not that the file was found. An unresolved file
    // gives true with an empty path, so callers must check both.
    EXPECT_TRUE(findBumpMapPath(*lostAsset, lostPath));
    EXPECT_EQ(lostPath, L"");
    // The cache is keyed by the instance, so all three stay alive until here: a released one's
    // address may come back for the next instance, as the scene's asset references never let it.
    lostAsset->Release();
    brokenAsset->Release();
    asset->Release();
    // Without a bump property, or with one that has no bitmap: none.
    AssetInstance* flat = new AssetInstance(L"Flat", L"", L"material");
    EXPECT_FALSE(findBumpMapPath(*flat, path));
    // The amount alone is not enough: the property is present now, but no bitmap is connected to
    // it.
    flat->AddProperty(L"Generic_Bump_Map_Amount", 7);
    EXPECT_FALSE(findBumpMapPath(*flat, path));
    flat->Release();
}

// Calls effectFromMaterialInstance directly, first for colours without a texture, then for rasters
// that come from a file, from memory or from nothing.
TEST_F(SkelderMaterialsTest, BaseTexturesBecomeTextureDefinitions)
{
    Tpx::Devices::BasicMaterialEffectInstance material;
    material.DiffuseColor({1.0f, 0.5f, 0.0f});
    material.Opacity(1.0f);
    kiv::Mat<4, float> transform;
    // Without a base texture the transform is left as it was constructed, and the list of
    // temporary files may be omitted.
    kiv::EffectDefinition effect = effectFromMaterialInstance(material, transform);
    EXPECT_EQ(effect.diffuse, (kiv::EffectDefinition::Color{255, 127, 0, 255}));
    EXPECT_TRUE(effect.textures.empty());
    EXPECT_EQ(transform, (kiv::Mat<4, float>()));
    // A blend mode other than 0 leaves no diffuse colour.
    material.BaseTextureBlendMode(1);
    effect = effectFromMaterialInstance(material, transform);
    // Black but opaque: only the colour is dropped, and the alpha still follows the opacity of 1.
    EXPECT_EQ(effect.diffuse, (kiv::EffectDefinition::Color{0, 0, 0, 255}));

    // Sixteen values, row by row: scales of 2 and 3 on the diagonal and the translation (0.5,
    // 0.25) in the last row. Element (3, 1) is therefore values[13] = 0.25.
    float values[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1};
    const Tpx::Objects::ADevMatrix matrix(values);
    std::vector<std::uint8_t> rgba(2 * 2 * 4, 200);
    // Without a sampler both address modes and the anisotropy stay 0. A default sampler also gives
    // modes 0 but anisotropy 16, so the two cases can be told apart.
    const struct {
        Tpx::Devices::IBaseRaster* raster;
        std::optional<Tpx::Devices::TextureSamplerState> sampler;
        std::wstring path;  // "*" for a temporary file
        std::uint32_t u, v, anisotropy;
    } cases[] = {
        {new Tpx::Devices::ASimpleTexture(Tpx::Objects::KString("/textures/brick.png")),
         Tpx::Devices::TextureSamplerState{Tpx::Devices::TAM_CLAMP, Tpx::Devices::TAM_MIRROR}, L"/textures/brick.png", 2, 1, 16},
        {new Tpx::Devices::LODTexture(Tpx::Objects::KString("/textures/terrain.lod")), std::nullopt, L"/textures/terrain.lod", 0, 0, 0},
        {new Tpx::Devices::ASimpleTexture(2, 2, rgba), Tpx::Devices::TextureSamplerState{}, L"*", 0, 0, 16},
        {new Tpx::Devices::ASimpleTexture(0, 0, {}), std::nullopt, L"", 0, 0, 0},  // nothing to save
    };
    for (const auto& c : cases) {
        auto* texture = new Tpx::Devices::TextureInstance();
        texture->SetRaster(c.raster);
        texture->SetSamplerState(c.sampler);
        texture->SetMatrix(matrix);
        // Replaces the texture of the previous case; the material itself is shared by all cases.
        material.BaseTexture(texture);
        std::vector<std::wstring> temporary;
        kiv::Mat<4, float> placed;
        effect = effectFromMaterialInstance(material, placed, &temporary);
        // Holds for the empty raster too: it still yields a texture definition, only with an empty
        // path.
        ASSERT_EQ(effect.textures.size(), 1u);
        const kiv::EffectDefinition::TextureDef& definition = effect.textures[0];
        EXPECT_EQ(definition.type, 0u);
        EXPECT_EQ(definition.addressModeU, c.u);
        EXPECT_EQ(definition.addressModeV, c.v);
        EXPECT_EQ(definition.maxAnisotropy, c.anisotropy);
        EXPECT_EQ(placed(0, 0), 2.0f);
        EXPECT_EQ(placed(3, 1), 0.25f);
        // A raster that exists only in memory has no file name, so its pixels are written to a
        // temporary .dds file whose path is also reported to the caller.
        if (c.path == L"*") {
            ASSERT_EQ(temporary.size(), 1u);
            EXPECT_EQ(definition.path, temporary[0]);
            EXPECT_EQ(kiv::File::FileName(definition.path).rfind(L"krz_", 0), 0u);
            EXPECT_EQ(kiv::File::GetExtensionName(definition.path, true), L".dds");
            std::shared_ptr<kiv::IImage> image = kiv::ImageIO::Load(definition.path);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->width(), 2u);
            // This call did not go through m_cache, so TearDown knows nothing of the file and the
            // test must delete it.
            kiv::File::Delete(definition.path);
        } else {
            EXPECT_EQ(definition.path, c.path);
            EXPECT_TRUE(temporary.empty());
        }
    }
}

// The import road on a written scene: a material, a light and an environment that carry stored
// assets.
class AssetImportRoadTest : public SkelderMaterialsTest {
protected:
    // Writes the scene: mesh node "wall" with `wallAsset` (or a dangling identifier for null), a
    // light node "lamp" and an environment on the root node.
    void WriteScene(const fs::path& file, const wchar_t* wallAsset)
    {
        // A null wallAsset gives a material without an asset, to which the block below adds an
        // identifier that leads nowhere.
        krzsdk::KrzSurfacePhong* wall = Material("wall", wallAsset);
        if (wallAsset == nullptr) {
            krzsdk::KrzProperty::Create(wall, m_builder->manager->GetDataTypeFromName("KString"),
                                        SceneAssetReferences::kReferenceIdProperty)
                .SetString("no-such-asset");
        }
        KrzNode* node = MeshNode("wall", {wall});
        node->LclTranslation.SetAs(krzsdk::KrzVectorTemplate3<double>(1.0, 0.0, 0.0));
        auto* light = krzsdk::KrzLight::Create(m_builder->manager, "lamp");
        KrzNode* lampNode = m_builder->Node("lamp", light);
        lampNode->LclTranslation.SetAs(krzsdk::KrzVectorTemplate3<double>(0.0, 0.0, 9.0));
        m_attached.push_back(Instance(m_materials, L"Lamp"));
        SceneAssetReferences::AttachAsset(*light, m_attached.back());
        krzsdk::KrzObject* environment = krzsdk::KrzObject::Create(m_builder->manager, "environment");
        // The environment has no node. It hangs on the root node's property as a connected source
        // object, and that is where its asset is attached.
        m_builder->scene->GetRootNode()->GetRootProperty().ConnectSourceObject(environment);
        m_builder->scene->AddMember(environment);
        m_attached.push_back(Instance(m_materials, L"Sky"));
        SceneAssetReferences::AttachAsset(*environment, m_attached.back());
        {
            SceneAssetReferences saving;
            ASSERT_TRUE(saving.Save(m_builder->scene));
        }
        // The assets must be saved into the scene before this, since the file holds only what the
        // scene contains at this moment.
        ASSERT_TRUE(m_builder->Write(file));
        // Everything used for writing is dropped, so the import can rely on the file alone. The
        // builder is null afterwards, and a test that writes a second scene must create a new one
        // first.
        m_translator.reset();
        for (IAssetInstance* asset : m_attached) asset->Release();
        m_attached.clear();
        m_builder.reset();
    }
};

// Reads the same file twice, first with SkelderLoader to inspect the light scheme, then with
// KRZLoader to check the lifetime of the temporary texture. Sky gets no response here, and the
// flags must be 0 all the same.
TEST_F(AssetImportRoadTest, StoredAssetsReachTheGraphAndTheScheme)
{
    Translator::Response brick = BasicMaterial(0.0f, 0.0f, 1.0f);
    // A raster in memory, one pixel of four bytes, forces the import to write a temporary file.
    brick.raster = Translator::Raster::SimpleInMemory;
    brick.width = 1;
    brick.height = 1;
    brick.rgba = {1, 2, 3, 4};
    Translator::SetResponse(L"Brick", brick);
    Translator::SetResponse(L"Lamp", Kind(Translator::Kind::PhotometricLight));
    const fs::path file = m_folder / "stored.krz";
    WriteScene(file, L"Brick");
    {
        // Through the loader: the light in its scheme, placed at its node.
        SkelderLoader loader(Device(), kiv::ModelConverter::CreateDefaultMaterial(), 0, 0, false);
        loader.Setup(nullptr, nullptr, nullptr);
        kiv::SceneGraph graph;
        EXPECT_EQ(loader.Read(W(file), graph), 0);
        ASSERT_EQ(loader.GraphicScheme()->InstanceCount(), 1u);
        auto* light = dynamic_cast<Tpx::Devices::PhotometricLightInstance*>(loader.GraphicScheme()->InstanceAt(0));
        ASSERT_NE(light, nullptr);
        // The position is the translation of the lamp node, not a value from the light asset.
        EXPECT_EQ(light->LightObject().Position(), (Tpx::Objects::Float3{0.0f, 0.0f, 9.0f}));
        EXPECT_EQ(loader.Translator()->Translator().LightCalls(), 1);
        ASSERT_EQ(graph.shapes.size(), 1u);
        EXPECT_EQ(graph.shapes[0]->effect.diffuse, (kiv::EffectDefinition::Color{0, 0, 255, 255}));
        // Taking the files passes the duty to delete them to the caller.
        for (const std::wstring& temporary : loader.TakeTemporaryFiles()) kiv::File::Delete(temporary);
    }
    // Through kiv::KRZLoader: flags 0, the translator's effect, and the base texture's temporary
    // file gone with the converter.
    int flags = -1;
    std::wstring texture;
    {
        std::shared_ptr<kiv::ModelConverter> converter = kiv::KRZLoader::Load(W(file), flags);
        EXPECT_EQ(flags, 0);
        ASSERT_NE(converter, nullptr);
        const kiv::SceneGraph& graph = converter->sceneGraph();
        ASSERT_EQ(graph.shapes.size(), 1u);
        const kiv::EffectDefinition& effect = graph.shapes[0]->effect;
        EXPECT_EQ(effect.diffuse, (kiv::EffectDefinition::Color{0, 0, 255, 255}));
        ASSERT_EQ(effect.textures.size(), 1u);
        // The path is copied out because the effect belongs to the converter, which is destroyed
        // at the end of this block.
        texture = effect.textures[0].path;
        EXPECT_TRUE(kiv::File::FileExists(texture));
    }
    EXPECT_FALSE(kiv::File::FileExists(texture));
    EXPECT_EQ(kiv::KRZLoader::GetErrorMessage(flags), L"");
}

TEST_F(AssetImportRoadTest, MissingAndUntranslatableAssetsAreReported)
{
    const struct {
        const wchar_t* asset;
        int flags;
        std::wstring message;
    } cases[] = {
        {nullptr, 2,
         L"Could not load glimmet materials successfully.\n\nYou may not have the correct Brunvale Material Library "
         L"installed.\n\nThe Material Library required is packaged with an installation of Brickwell, 3DS Qox or some "
         L"Suites of the same year as your Terralune 360.\n\n"},
        {L"Sky", 8,
         L"Not all materials could be loaded successfully.\n\nYou may not have all needed components of the Brunvale "
         L"Material Library installed.\n\n"},
    };
    for (const auto& c : cases) {
        // WriteScene drops the builder and the translator, so each case after the first needs new
        // ones. The first uses those from SetUp.
        if (!m_builder) {
            m_builder = std::make_unique<SceneBuilder>();
            m_translator = std::make_unique<GlimmetTranslatorWrapper>(Device(), false);
        }
        const fs::path file = m_folder / "reported.krz";
        WriteScene(file, c.asset);
        int flags = -1;
        std::shared_ptr<kiv::ModelConverter> converter = kiv::KRZLoader::Load(W(file), flags);
        EXPECT_EQ(flags, c.flags);
        // Material failures do not stop the load: the converter is returned along with the flags.
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(kiv::KRZLoader::GetErrorMessage(flags), c.message);
    }
}

} // namespace
