// Surface materials as host effects: colour, opacity and shininess rules, texture selection and
// discovery, the in-memory diffuse and specular images, and the diffuse UV transform.
#include "KrzImportTestSupport.h"

#include "KivSurfaceMaterialTranslator.h"

#include "Quv_Image/ImageIO.h"

#include <cmath>

namespace {

using namespace importtest;
using namespace krzsdk;
using kiv::KivSurfaceMaterialTranslator;
using brunvale::platform::assets::GetIAssetLibraryManager;

// Builds small materials in an SDK manager, connects textures to their properties, translates them
// and checks the resulting effect. The temporary folder goes to the front of the asset search
// paths, so bare file names resolve to images a test has written there. The UV matrix is both
// input and output: the translator may rewrite it, and tests read it after the call. Matrix, cache
// and folder last for one test and are shared by the translations inside it. Tests create a new
// material for each case, since connections and values would otherwise carry over.
class SurfaceMaterialTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        manager = KrzManager::Create();
        GetIAssetLibraryManager()->InsertSearchPath(0, W(folder.path));
    }
    void TearDown() override
    {
        manager->Destroy();
        ImportTest::TearDown();
    }
    KrzSurfacePhong* Phong() { return KrzSurfacePhong::Create(manager, "m"); }
    // Uses the file name as object name too, and connects to whichever property is passed, which
    // decides the kind of texture entry. Connecting again adds a second source and does not
    // replace the first.
    KrzFileTexture* Texture(const std::string& file, KrzProperty& property)
    {
        KrzFileTexture* texture = KrzFileTexture::Create(manager, file.c_str());
        texture->SetFileName(file.c_str());
        property.ConnectSourceObject(texture);
        return texture;
    }
    kiv::EffectDefinition Translate(KrzSurfaceMaterial* material)
    {
        // Passes the fixture's own matrix, so a later call in the same test starts with what the
        // earlier one left.
        return KivSurfaceMaterialTranslator::TranslateMaterial(uv, material, GetIAssetLibraryManager(), &cache);
    }

    KrzManager* manager = nullptr;
    TempFolder folder{"surface"};
    kiv::Mat<4, float> uv;
    kiv::KrzTextureCache cache;
};

TEST_F(SurfaceMaterialTest, ColoursFactorsAndOpacity)
{
    // A channel is colour times factor, limited to 0..1, times 255 and cut off: 0.5 * 0.5 gives
    // 63.75, so 63. Opacity is one minus factor times transparent colour, so a black transparent
    // colour keeps the material opaque even at factor 0.5, while 7 times 3 ends at 0. Alpha
    // follows opacity in the same way: 127.5 becomes 127.
    const struct {
        double diffuse, factor, transparency;
        KrzVectorTemplate3<double> transparent;
        std::uint8_t channel, alpha;
        float opacity;
    } cases[] = {
        {0.5, 0.5, 0.0, {0, 0, 0}, 63, 255, 1.0f},
        {0.5, 3.0, 0.0, {0, 0, 0}, 255, 255, 1.0f},
        {0.5, -1.0, 0.0, {0, 0, 0}, 0, 255, 1.0f},
        {1.0, 1.0, 0.5, {1, 1, 1}, 255, 127, 0.5f},
        {1.0, 1.0, 0.5, {0, 0, 0}, 255, 255, 1.0f},
        {1.0, 1.0, 7.0, {3, 3, 3}, 255, 0, 0.0f},
    };
    for (const auto& c : cases) {
        KrzSurfacePhong* material = Phong();
        material->DiffuseColor.SetAs(KrzVectorTemplate3<double>(c.diffuse, c.diffuse, c.diffuse));
        material->DiffuseFactor.SetAs(c.factor);
        material->TransparencyFactor.SetAs(c.transparency);
        material->TransparentColor.SetAs(c.transparent);
        material->ShininessExponent.SetAs(12.5);
        const kiv::EffectDefinition effect = Translate(material);
        EXPECT_EQ(effect.diffuse, (kiv::EffectDefinition::Color{c.channel, c.channel, c.channel, c.alpha})) << c.factor;
        // Exact comparison works because 1, 0.5 and 0 have exact float values.
        EXPECT_EQ(effect.opacity, c.opacity) << c.transparency;
        EXPECT_EQ(effect.shininess, 12.5f);
    }
    // A plain surface material has no colours to read: the starting values stay, alpha opaque.
    const kiv::EffectDefinition plain = Translate(KrzSurfaceMaterial::Create(manager, "plain"));
    EXPECT_EQ(plain.diffuse, (kiv::EffectDefinition::Color{0, 0, 0, 255}));
    // Compared with a default-constructed effect, so the check follows the defaults if they
    // change.
    EXPECT_EQ(plain.ambient, kiv::EffectDefinition().ambient);
    EXPECT_EQ(plain.opacity, 1.0f);
}

TEST_F(SurfaceMaterialTest, WithoutTexturesTheUVMatrixStays)
{
    // A marker value: with no texture the translator must not write to the matrix.
    uv(3, 0) = 42.0f;
    KrzSurfacePhong* material = Phong();
    // Each colour fills a different channel, so a mix-up between the three would show in the
    // checks below.
    material->EmissiveColor.SetAs(KrzVectorTemplate3<double>(1, 0, 0));
    material->AmbientColor.SetAs(KrzVectorTemplate3<double>(0, 1, 0));
    material->SpecularColor.SetAs(KrzVectorTemplate3<double>(0, 0, 1));
    // The factors multiply the colours, so they are set to 1 to get a full 255 whatever their
    // defaults are.
    material->AmbientFactor.SetAs(1.0);
    material->SpecularFactor.SetAs(1.0);
    material->EmissiveFactor.SetAs(1.0);
    const kiv::EffectDefinition effect = Translate(material);
    EXPECT_TRUE(effect.textures.empty());
    EXPECT_EQ(uv(3, 0), 42.0f);
    EXPECT_EQ(effect.emissive[0], 255);
    EXPECT_EQ(effect.ambient[1], 255);
    EXPECT_EQ(effect.specular[2], 255);
}

TEST_F(SurfaceMaterialTest, DiffuseTexturesWhitenAndGetOpaqueImages)
{
    exporttest::WritePng(folder / "see.png", -1);    // translucent
    exporttest::WritePng(folder / "solid.png", 255);  // opaque
    // Without an alpha source the translucent file gets an opaque image under an "_rgb" name; with
    // Alpha_Black its alpha is wanted, so path and file stay and no image is attached. A file that
    // is already opaque keeps its name but still carries an image. Blend mode 0 turns the diffuse
    // colour white, mode 2 keeps it.
    const struct {
        const char* file;
        KrzTextureAlphaSource alpha;
        int blend;
        bool white;
        std::wstring path;  // file name of the entry
        bool image;
    } cases[] = {
        {"see.png", KrzTextureAlphaSource::None, 0, true, L"see_rgb.png", true},
        {"see.png", KrzTextureAlphaSource::Alpha_Black, 0, true, L"see.png", false},
        {"see.png", KrzTextureAlphaSource::None, 2, false, L"see_rgb.png", true},
        {"solid.png", KrzTextureAlphaSource::None, 2, false, L"solid.png", true},
    };
    for (const auto& c : cases) {
        KrzSurfacePhong* material = Phong();
        material->DiffuseColor.SetAs(KrzVectorTemplate3<double>(0.0, 0.5, 1.0));
        KrzFileTexture* texture = Texture(c.file, material->DiffuseColor);
        texture->SetAlphaSource(c.alpha);
        texture->CurrentTextureBlendMode.SetAs(std::int32_t(c.blend));
        // Only V is changed, so swapped axes would show: U stays at 0 and V comes out as 2.
        texture->WrapModeV.SetAs(std::int32_t(1));
        const kiv::EffectDefinition effect = Translate(material);
        ASSERT_EQ(effect.textures.size(), 1u) << c.file;
        const kiv::EffectDefinition::TextureDef& entry = effect.textures[0];
        EXPECT_EQ(entry.type, 0u);
        EXPECT_EQ(entry.addressModeU, 0u);
        EXPECT_EQ(entry.addressModeV, 2u);
        EXPECT_EQ(kiv::File::FileName(entry.path), c.path) << c.file;
        EXPECT_EQ(kiv::File::PathName(entry.path), W(folder.path)) << c.file;
        // Blue is 1.0 from the start and would be 255 either way, so only red and green tell
        // whether the colour was whitened.
        EXPECT_EQ(effect.diffuse[0] == 255 && effect.diffuse[1] == 255, c.white) << c.blend;
        EXPECT_EQ(entry.image != nullptr, c.image) << c.file;
        if (entry.image) {
            EXPECT_EQ(entry.image->computeAlphaHint(), kiv::IImage::kAlphaOpaque);
        }
    }
    // With a transparency texture the diffuse image is left alone.
    KrzSurfacePhong* material = Phong();
    Texture("see.png", material->DiffuseColor);
    Texture("solid.png", material->TransparentColor);
    const kiv::EffectDefinition effect = Translate(material);
    ASSERT_EQ(effect.textures.size(), 2u);
    EXPECT_EQ(effect.textures[1].type, 4u);
    // The same file with the same default alpha source would get an "_rgb" image if the
    // transparency texture were not there.
    EXPECT_EQ(effect.textures[0].image, nullptr);
    EXPECT_EQ(kiv::File::FileName(effect.textures[0].path), L"see.png");
}

TEST_F(SurfaceMaterialTest, SelectionDiscoveryAndMissingFiles)
{
    exporttest::WritePng(folder / "first.png", 255);
    exporttest::WritePng(folder / "second.png", 255);
    exporttest::WritePng(folder / "x.png", 255);
    fs::create_directories(folder / "sub");
    // Goes ahead of the main folder, so "../x.png" seen from here leads back to the "x.png"
    // written above.
    GetIAssetLibraryManager()->InsertSearchPath(0, W(folder / "sub"));

    // A layered texture of two: its first file texture, with the warning.
    KrzSurfacePhong* material = Phong();
    KrzLayeredTexture* layered = KrzLayeredTexture::Create(manager, "layers");
    for (const char* file : {"first.png", "second.png"}) {
        KrzFileTexture* texture = KrzFileTexture::Create(manager, file);
        texture->SetFileName(file);
        layered->GetRootProperty().ConnectSourceObject(texture);
    }
    material->DiffuseColor.ConnectSourceObject(layered);
    // Inside a layered texture the first file wins, the opposite of textures connected straight to
    // a property, as shown below.
    EXPECT_EQ(std::string(KivSurfaceMaterialTranslator::findKrzTexture(material, "DiffuseColor")->GetFileName()), "first.png");
    EXPECT_TRUE(Logged(4, L"Terralune doesn't support KrzLayeredTexture completely now, use the first texture in it instead"));
    // Drops the warning of the direct call, so the records read below come from the translation
    // alone.
    kiv::Log::clear();
    kiv::EffectDefinition effect = Translate(material);
    ASSERT_EQ(effect.textures.size(), 1u);
    EXPECT_EQ(kiv::File::FileName(effect.textures[0].path), L"first.png");
    // The expected file, line and function are fixed texts and numbers of the log record, not
    // taken from the translator's current source position; moving code there must not change them.
    for (const auto& record : kiv::Log::records()) {
        if (record.level != 4) continue;
        EXPECT_EQ(record.file, "KivSurfaceMaterialTranslator");
        EXPECT_EQ(record.line, 201);
        EXPECT_EQ(record.function, "kiv::`anonymous-namespace'::findKrzTexture");
    }

    // The last texture connected decides; a texture of another kind clears the selection.
    KrzSurfacePhong* last = Phong();
    Texture("first.png", last->DiffuseColor);
    Texture("second.png", last->DiffuseColor);
    EXPECT_EQ(std::string(KivSurfaceMaterialTranslator::findKrzTexture(last, "DiffuseColor")->GetFileName()), "second.png");
    last->DiffuseColor.ConnectSourceObject(KrzProceduralTexture::Create(manager, "procedural"));
    // The two file textures are still connected, but the procedural one came last, so there is no
    // fallback to "second.png".
    EXPECT_EQ(KivSurfaceMaterialTranslator::findKrzTexture(last, "DiffuseColor"), nullptr);
    // An unknown property name gives null as well.
    EXPECT_EQ(KivSurfaceMaterialTranslator::findKrzTexture(last, "NoSuchProperty"), nullptr);

    // ".x.png" is not found, "../x.png" is (from the search path "sub"); an absolute path that is
    // gone is looked for by its file name; a missing file is dropped with its line.
    const struct {
        std::string file;
        bool found;
        std::wstring tried;
    } cases[] = {
        {".x.png", true, L""},
        {"/no/such/folder/first.png", true, L""},
        {"gone.png", false, L"gone.png"},
        {".gone.png", false, L"../gone.png"},
    };
    for (const auto& c : cases) {
        kiv::Log::clear();
        KrzSurfacePhong* bump = Phong();
        Texture(c.file, bump->Bump);
        effect = Translate(bump);
        ASSERT_EQ(effect.textures.size(), c.found ? 1u : 0u) << c.file;
        if (c.found) {
            EXPECT_EQ(effect.textures[0].type, 2u);
            EXPECT_TRUE(fs::exists(kiv::ToUtf8(effect.textures[0].path))) << c.file;
            // The remaining checks concern the missing-file record, which a found texture does not
            // have.
            continue;
        }
        const auto records = kiv::Log::records();
        // One missing file gives one record, however many places were searched; the ASSERT also
        // guards the access to the first record.
        ASSERT_EQ(records.size(), 1u) << c.file;
        EXPECT_EQ(records[0].text, L"Error during model import. Missing texture file: " + c.tried);
        EXPECT_EQ(records[0].line, 255);
        EXPECT_EQ(records[0].function, "kiv::`anonymous-namespace'::discoverTexture");
    }
}

TEST_F(SurfaceMaterialTest, SpecularTexturesBecomeOneChannel)
{
    // Pixels (40 i, 100, 200, alpha 0 / 255 / 128 / 255).
    exporttest::WritePng(folder / "shine.png", -1);
    // The alpha source picks the channel: None takes red, so 40 i gives 0, 40, 80, 120, and
    // Alpha_Black takes alpha, 0, 255, 128, 255.
    for (const auto alpha : {KrzTextureAlphaSource::None, KrzTextureAlphaSource::Alpha_Black}) {
        KrzSurfacePhong* material = Phong();
        Texture("shine.png", material->SpecularFactor)->SetAlphaSource(alpha);
        Texture("solid.png", material->NormalMap);  // missing: dropped
        const kiv::EffectDefinition effect = Translate(material);
        ASSERT_EQ(effect.textures.size(), 1u);
        const kiv::EffectDefinition::TextureDef& entry = effect.textures[0];
        EXPECT_EQ(entry.type, 1u);
        // The entry is renamed after its source, in the same folder, because its one-channel
        // content no longer matches "shine.png".
        EXPECT_EQ(entry.path, W(folder / "shine_specular.dds"));
        ASSERT_TRUE(entry.image);
        // One byte per pixel, so the first four bytes read below are the first four pixels.
        EXPECT_EQ(entry.image->format(), kiv::kImageFormatL8);
        const std::uint8_t* pixels = entry.image->data();
        if (alpha == KrzTextureAlphaSource::Alpha_Black) {
            EXPECT_EQ((std::vector<int>{pixels[0], pixels[1], pixels[2], pixels[3]}), (std::vector<int>{0, 255, 128, 255}));
        } else {
            EXPECT_EQ((std::vector<int>{pixels[0], pixels[1], pixels[2], pixels[3]}), (std::vector<int>{0, 40, 80, 120}));
        }
    }
}

TEST_F(SurfaceMaterialTest, DiffuseUVTransforms)
{
    exporttest::WritePng(folder / "uv.png", 255);
    // Returns a copy of the matrix. The previous result is still in `uv` when the next call
    // starts, and the expected values hold only if the translator replaces it and does not
    // multiply onto it.
    auto transform = [&](KrzVectorTemplate3<double> t, KrzVectorTemplate3<double> r, KrzVectorTemplate3<double> s) {
        KrzSurfacePhong* material = Phong();
        KrzFileTexture* texture = Texture("uv.png", material->DiffuseColor);
        texture->Translation.SetAs(t);
        texture->Rotation.SetAs(r);
        texture->Scaling.SetAs(s);
        Translate(material);
        return uv;
    };
    // The defaults: Scale(1, -1, 1) with the fourth row (0, 1, 0, 1).
    kiv::Mat<4, float> expected;
    // A new matrix is the identity, so these two entries are enough. They mirror v: v becomes 1 -
    // v.
    expected(1, 1) = -1.0f;
    expected(3, 1) = 1.0f;
    EXPECT_EQ(transform({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), expected);

    // Multiplies the row vector (u, v, 0, 1) by the matrix, with the shift in the fourth row. With
    // the default matrix (0.5, 0.25) becomes (0.5, 0.75).
    auto apply = [](const kiv::Mat<4, float>& m, float u, float v) {
        return std::pair<float, float>(u * m(0, 0) + v * m(1, 0) + m(3, 0), u * m(0, 1) + v * m(1, 1) + m(3, 1));
    };
    // A shift moves u and v (v mirrored); a scale of 2 about the centre.
    const kiv::Mat<4, float> shifted = transform({0.25, 0.5, 0}, {0, 0, 0}, {1, 1, 1});
    EXPECT_FLOAT_EQ(apply(shifted, 0, 0).first, 0.25f);
    // The mirror alone takes v = 0 to 1; the shift of 0.5 is then subtracted, leaving 0.5.
    EXPECT_FLOAT_EQ(apply(shifted, 0, 0).second, 0.5f);
    const kiv::Mat<4, float> scaled = transform({0, 0, 0}, {0, 0, 0}, {2, 2, 1});
    EXPECT_FLOAT_EQ(apply(scaled, 0.5f, 0.5f).first, 0.5f);
    EXPECT_FLOAT_EQ(apply(scaled, 0.5f, 0.5f).second, 0.5f);
    // Half a unit from the centre becomes a whole one: 0.5 + 2 * 0.5 = 1.5.
    EXPECT_FLOAT_EQ(apply(scaled, 1.0f, 1.0f).first, 1.5f);
    // A quarter turn about z: the centre lands one repeat above itself, (0, 0) on (1, 2).
    const kiv::Mat<4, float> turned = transform({0, 0, 0}, {0, 0, 90}, {1, 1, 1});
    EXPECT_NEAR(apply(turned, 0.5f, 0.5f).first, 0.5f, 1e-6);
    EXPECT_NEAR(apply(turned, 0.5f, 0.5f).second, 1.5f, 1e-6);
    // The corner lies (-0.5, -0.5) from the centre; turn and mirror make that (0.5, 0.5), and
    // added to the centre's new place (0.5, 1.5) it gives (1, 2).
    EXPECT_NEAR(apply(turned, 0.0f, 0.0f).first, 1.0f, 1e-6);
    EXPECT_NEAR(apply(turned, 0.0f, 0.0f).second, 2.0f, 1e-6);
    // The cosine of 90 degrees computed from a rounded pi is not exactly zero, so the turned
    // values are compared with a tolerance.
    EXPECT_NEAR(turned(0, 0), 0.0f, 1e-6);
}

} // namespace
