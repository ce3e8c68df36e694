/*
 * Turns effects into Phong materials and image references into files the exported scene can name,
 * and checks both results. MaterialExportTest passes effects to effect2material on a processor's
 * impl, then looks at the colours, the connected file textures and the files on disk.
 * TexturePathTest calls the static TexturePath, the step that renames, converts or copies one
 * image for a target format, and needs no processor for it. Materials and textures are cached per
 * processor, so what one call made affects the next. The processor's texture folder goes with the
 * processor, so files in it must be checked while it lives.
 */
#include "KrzExportTestSupport.h"

#include "KrzModelProcessorImpl.h"

#include "Quv_TileCache/BuiltInStyles.h"

#include "objects/KrzObjectFilter.h"

#include <fstream>

namespace {

using namespace exporttest;
using kiv::KrzModelProcessor;
using krzsdk::KrzFileTexture;
using krzsdk::KrzSurfacePhong;

// Returns the first file texture connected to the property, or null when there is none. The
// static_cast relies on the filter, which lets through just objects of KrzFileTexture's class.
KrzFileTexture* TextureOf(const krzsdk::KrzProperty& property)
{
    return static_cast<KrzFileTexture*>(property.GetSourceObject(krzsdk::KrzObjectFilter::ObjectClass(KrzFileTexture::ClassId), 0));
}

// The factor is 1/255, which maps a byte to the range 0 to 1: 200 becomes about 0.784. The fourth
// component is left out because alpha goes into the transparency instead.
void ExpectRgb(const krzsdk::KrzProperty& property, const kiv::EffectDefinition::Color& rgba)
{
    const krzsdk::KrzVectorTemplate3<double> value = property.GetVector();
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(value[i], rgba[i] * 0.00392156862745098) << property.GetName() << " " << i;
}

class MaterialExportTest : public ExportTest {
protected:
    // The sources folder is a search path, so effects can name an image by its bare file name. The
    // config is a local that is gone on return, so the processor has to work from its own copy.
    KrzModelProcessor Processor(const std::string& file = "materials.krz", bool textures = true)
    {
        kiv::KrzExportConfig config = Config(folder, file);
        config.exportTextures = textures;
        config.searchPaths = {W(textures_.path)};
        return KrzModelProcessor(config);
    }
    // The path ends in a slash, so the tests append file names to it directly.
    static std::wstring TextureFolder(const KrzModelProcessor& processor) { return processor.impl()->textureFolder; }

    TempFolder folder{"materials"};
    // Source images are kept apart from the output folder, so a file written beside a source can
    // be told from one written beside the scene.
    TempFolder textures_{"sources"};
};

TEST_F(MaterialExportTest, EffectColoursBecomePhongColours)
{
    KrzModelProcessor processor = Processor();
    kiv::EffectDefinition effect = Effect(L"brick", {200, 100, 50, 64});
    KrzSurfacePhong* material = processor.impl()->effect2material(effect);
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "Material");
    EXPECT_EQ(material->ShadingModel.GetString(), krzsdk::KrzString("Phong"));
    ExpectRgb(material->DiffuseColor, effect.diffuse);
    ExpectRgb(material->AmbientColor, effect.ambient);
    ExpectRgb(material->SpecularColor, effect.specular);
    ExpectRgb(material->EmissiveColor, effect.emissive);
    // Alpha counts opacity and the SDK value counts transparency, hence the inversion: 64 gives 1
    // - 0.251 = 0.749. The factor and all three components of the colour carry the same number.
    const double t = 1.0 - 64 * 0.00392156862745098;
    EXPECT_DOUBLE_EQ(material->TransparencyFactor.GetDouble(), t);
    EXPECT_EQ(material->TransparentColor.GetVector(), (krzsdk::KrzVectorTemplate3<double>{t, t, t}));
    // Equivalent effects share it; another colour does not.
    const kiv::EffectDefinition copy = effect;
    // The copy lives at another address, so the cache must compare effects by value. Changing
    // alpha from 64 to 65 is then enough to get a new material.
    EXPECT_EQ(processor.impl()->effect2material(copy), material);
    effect.diffuse[3] = 65;
    EXPECT_NE(processor.impl()->effect2material(effect), material);
}

TEST_F(MaterialExportTest, WaterGetsTheWaterColourAndNoTextures)
{
    // The image exists and could be resolved, so the missing texture below is due to the water
    // rule and not to a failed lookup.
    WritePng(textures_ / "ripples.png", 128);
    KrzModelProcessor processor = Processor();
    KrzSurfacePhong* material = processor.impl()->effect2material(TexturedEffect(L"Water", L"ripples.png"));
    const kiv::Color water = kiv::BuiltInStyles::DummyWaterColor();
    EXPECT_STREQ(material->GetName(), "Water Material");
    ExpectRgb(material->DiffuseColor, {water.r, water.g, water.b, 0});
    ExpectRgb(material->AmbientColor, {water.r, water.g, water.b, 0});
    // The water colour's alpha itself, not 1 - alpha.
    EXPECT_DOUBLE_EQ(material->TransparencyFactor.GetDouble(), water.a * 0.00392156862745098);
    // A newly created material supplies the SDK's defaults for comparison: the water branch leaves
    // the transparent and specular colours unset, even though the effect has its own.
    const KrzSurfacePhong* plain = KrzSurfacePhong::Create(processor.impl()->manager, "plain");
    EXPECT_EQ(material->TransparentColor.GetVector(), plain->TransparentColor.GetVector());
    EXPECT_EQ(material->SpecularColor.GetVector(), plain->SpecularColor.GetVector());
    EXPECT_EQ(TextureOf(material->DiffuseColor), nullptr);
    // Nothing was even looked up or created for the image; it was not merely left unconnected.
    EXPECT_TRUE(processor.impl()->textureCache.empty());
}

TEST_F(MaterialExportTest, OnePathGivesOneTextureAndOnlyTheFirstTextureGoes)
{
    WritePng(textures_ / "bark.png", 255);
    WritePng(textures_ / "moss.png", 255);
    KrzModelProcessor processor = Processor();
    // One effect names the image by its bare name and the other by its full path. Both resolve to
    // the same file, so the texture cache has to go by the resolved path.
    kiv::EffectDefinition first = TexturedEffect(L"a", L"bark.png");
    kiv::EffectDefinition second = TexturedEffect(L"b", W(textures_ / "bark.png"));
    // The second effect gets a further texture, moss.png, which exists on disk. Its absence from
    // the result therefore comes from the rule that just the first texture is exported.
    second.textures.push_back(first.textures[0]);
    second.textures[1].path = L"moss.png";
    KrzSurfacePhong* a = processor.impl()->effect2material(first);
    KrzSurfacePhong* b = processor.impl()->effect2material(second);
    ASSERT_NE(a, b);
    KrzFileTexture* texture = TextureOf(a->DiffuseColor);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture, TextureOf(b->DiffuseColor));
    EXPECT_STREQ(texture->GetName(), "Diffuse Texture");
    EXPECT_EQ(kiv::Utf8ToW(texture->GetFileName()), W(textures_ / "bark.png"));
    EXPECT_EQ(TextureOf(a->TransparentColor), nullptr);  // opaque: no mask
    // The file-texture set-up: V flipped, UV mapping, model material.
    EXPECT_EQ(texture->Scaling.GetVector(), (krzsdk::KrzVectorTemplate3<double>{1.0, -1.0, 1.0}));
    EXPECT_EQ(texture->Translation.GetVector(), (krzsdk::KrzVectorTemplate3<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(texture->GetMappingType(), krzsdk::KrzTextureMappingType::UV);
    EXPECT_TRUE(texture->UseMaterial.GetBool());
    EXPECT_FALSE(texture->UVSwap.GetBool());
    // The list holds resolved paths. bark.png appears once although two materials use it, and the
    // dropped moss.png does not appear.
    std::vector<std::wstring> used;
    processor.getUsedTextures(used);
    EXPECT_EQ(used, std::vector<std::wstring>{W(textures_ / "bark.png")});
}

TEST_F(MaterialExportTest, MasksByAlphaHintGoIntoTheTextureFolder)
{
    struct Case {
        const char* name;
        int alpha;
        bool mask;
    };
    // A mask is not simply made whenever alpha differs from 255: the value 0 counts as an unused
    // channel and gives none, while -1 and 128 do.
    const Case cases[] = {{"opaque", 255, false}, {"unused", 0, false}, {"cutout", -1, true}, {"glass", 128, true}};
    KrzModelProcessor processor = Processor();
    for (const Case& c : cases) {
        const std::string file = std::string(c.name) + ".png";
        WritePng(textures_ / file, c.alpha);
        KrzSurfacePhong* material = processor.impl()->effect2material(TexturedEffect(kiv::Utf8ToW(c.name), kiv::Utf8ToW(file)));
        KrzFileTexture* opacity = TextureOf(material->TransparentColor);
        EXPECT_EQ(opacity != nullptr, c.mask) << c.name;
        EXPECT_FALSE(fs::exists(textures_ / (std::string(c.name) + "_opacity.png"))) << "never beside the source";
        if (opacity == nullptr) continue;
        EXPECT_STREQ(opacity->GetName(), "Opacity Texture");
        // The mask's name is the source's stem plus a suffix, so cutout.png gives
        // cutout_opacity.png in the texture folder.
        const std::wstring maskFile = TextureFolder(processor) + kiv::Utf8ToW(c.name) + L"_opacity.png";
        EXPECT_EQ(kiv::Utf8ToW(opacity->GetFileName()), maskFile);
        // Asking for RGBA8 fixes four bytes per pixel however the PNG was stored, which the byte
        // offsets below depend on.
        const std::shared_ptr<kiv::IImage> mask = kiv::ImageIO::Load(maskFile, kiv::kImageFormatRGBA8);
        ASSERT_NE(mask, nullptr);
        const std::shared_ptr<kiv::IImage> source = Image(c.alpha);
        // The source's alpha moves into the mask's first channel, and the mask itself is opaque.
        // For pixel 2, mask byte 8 must equal source byte 11, and mask byte 11 must be 255.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(mask->data()[i * 4], source->data()[i * 4 + 3]);
            EXPECT_EQ(mask->data()[i * 4 + 3], 255);
        }
    }
}

TEST_F(MaterialExportTest, InMemoryImagesAreSavedIntoTheTextureFolder)
{
    KrzModelProcessor processor = Processor();
    for (int alpha : {255, 128}) {
        // No file of this name exists, so the image in memory must win over the path. Both effects
        // use the same path but must still get separate files.
        kiv::EffectDefinition effect = TexturedEffect(L"logo" + std::to_wstring(alpha), L"ignored.png");
        effect.textures[0].image = Image(alpha);
        KrzSurfacePhong* material = processor.impl()->effect2material(effect);
        KrzFileTexture* diffuse = TextureOf(material->DiffuseColor);
        ASSERT_NE(diffuse, nullptr);
        // The number counts up across the processor's saved images, and the alpha picks the
        // format: the opaque image becomes a JPEG, the one with alpha 128 a PNG, since JPEG cannot
        // store alpha.
        const std::wstring expected = TextureFolder(processor) + (alpha == 255 ? L"EmbeddedTex_000.jpg" : L"EmbeddedTex_001.png");
        EXPECT_EQ(kiv::Utf8ToW(diffuse->GetFileName()), expected);
        EXPECT_NE(kiv::ImageIO::Load(expected), nullptr);
        EXPECT_EQ(TextureOf(material->TransparentColor) != nullptr, alpha != 255);
    }
    // The mask takes its name from the saved image, number included, not from the effect or its
    // path.
    EXPECT_TRUE(fs::exists(kiv::ToUtf8(TextureFolder(processor) + L"EmbeddedTex_001_opacity.png")));
}

TEST_F(MaterialExportTest, TexturesNeedTheFlagAndAResolvablePath)
{
    WritePng(textures_ / "bark.png", 255);
    {
        // The image can be resolved here, so the missing texture is due to the flag alone.
        KrzModelProcessor processor = Processor("plain.krz", false);
        EXPECT_EQ(TextureOf(processor.impl()->effect2material(TexturedEffect(L"a", L"bark.png"))->DiffuseColor), nullptr);
    }
    KrzModelProcessor processor = Processor();
    // A lost image costs the texture but not the material. The full list of level 5 texts is
    // compared below, so the processor with textures switched off must not have logged there
    // either.
    KrzSurfacePhong* material = processor.impl()->effect2material(TexturedEffect(L"a", L"lost.png"));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(TextureOf(material->DiffuseColor), nullptr);
    EXPECT_EQ(LogTexts(5), std::vector<std::wstring>{L"Failed to resolve path to 'lost.png'."});
}

class TexturePathTest : public ExportTest {
protected:
    // TexturePath joins the folder and the file name as they are, so the slash has to be part of
    // the folder.
    std::wstring Folder() const { return W(folder.path) + L"/"; }
    TempFolder folder{"texturepath"};
    TempFolder sources{"texturesource"};
};

TEST_F(TexturePathTest, DdsFilesAreConvertedByTheirAlpha)
{
    // The alpha decides the format here too: 255 gives stone.jpg, 100 gives leaf.png. The capital
    // .DDS shows that the extension is recognised regardless of case.
    WriteDds(sources / "stone.dds", 255);
    WriteDds(sources / "leaf.DDS", 100);
    std::ofstream(sources / "broken.dds") << "DDS not really";
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "stone.dds"), Folder(), kiv::KRZTargetKrz), Folder() + L"stone.jpg");
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "leaf.DDS"), Folder(), kiv::KRZTargetKrz), Folder() + L"leaf.png");
    const std::shared_ptr<kiv::IImage> leaf = kiv::ImageIO::Load(Folder() + L"leaf.png");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->data()[0], 30);  // red from the DDS's third byte
    EXPECT_EQ(leaf->data()[3], 100);
    // An empty string is the failure result, so callers must check for it before they connect a
    // texture.
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "broken.dds"), Folder(), kiv::KRZTargetKrz), L"");
    EXPECT_EQ(LogTexts(5), std::vector<std::wstring>{L"krz export: texture could not be loaded: " + W(sources / "broken.dds")});
    // Another DDS of that name keeps the first conversion.
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "stone.dds"), Folder(), kiv::KRZTargetKrz), Folder() + L"stone1.jpg");
}

TEST_F(TexturePathTest, ThreeDsNamesAreCutToEightPlusThree)
{
    std::ofstream(sources / "grass texture long.png") << "a";
    std::ofstream(sources / "short.png") << "b";
    // The first eight characters of the stem are "abcdefg.", and dropping the final dot leaves
    // seven. The extension .jpeg is cut to .jpe, dot included in the four.
    std::ofstream(sources / "abcdefg. xyz.jpeg") << "c";
    const std::wstring long_ = W(sources / "grass texture long.png");
    // The stem is cut to its first eight characters. Once that name is taken, a counter replaces
    // the last character instead of being appended, so "grass t0" and "grass t1" still have eight.
    EXPECT_EQ(KrzModelProcessor::TexturePath(long_, Folder(), kiv::KRZTarget3ds), Folder() + L"grass te.png");
    EXPECT_EQ(KrzModelProcessor::TexturePath(long_, Folder(), kiv::KRZTarget3ds), Folder() + L"grass t0.png");
    EXPECT_EQ(KrzModelProcessor::TexturePath(long_, Folder(), kiv::KRZTarget3ds), Folder() + L"grass t1.png");
    EXPECT_TRUE(fs::exists(folder / "grass t1.png"));
    // A name that already fits comes back as the source path, without a copy.
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "short.png"), Folder(), kiv::KRZTarget3ds), W(sources / "short.png"));
    // Trailing white space and a final dot go, the extension keeps four characters.
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "abcdefg. xyz.jpeg"), Folder(), kiv::KRZTarget3ds), Folder() + L"abcdefg.jpe");
}

TEST_F(TexturePathTest, ObjNamesLoseTheirSpaces)
{
    std::ofstream(sources / "my tex.png") << "a";
    std::ofstream(sources / "plain.png") << "b";
    const std::wstring spaced = W(sources / "my tex.png");
    // There is no length limit for this target, so on a clash the counter is appended to "mytex"
    // and no character is given up for it.
    EXPECT_EQ(KrzModelProcessor::TexturePath(spaced, Folder(), kiv::KRZTargetObj), Folder() + L"mytex.png");
    EXPECT_EQ(KrzModelProcessor::TexturePath(spaced, Folder(), kiv::KRZTargetObj), Folder() + L"mytex0.png");
    EXPECT_TRUE(fs::exists(folder / "mytex0.png"));
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "plain.png"), Folder(), kiv::KRZTargetObj), W(sources / "plain.png"));
}

TEST_F(TexturePathTest, ColladaTexturesAreBareNamesCopiedOnlyWhenAbsent)
{
    std::ofstream(sources / "wall.png") << "new";
    const fs::path beside = folder / "tex";
    fs::create_directories(beside);
    // The result is a bare name that a reader looks up beside the scene file, so the image itself
    // must be copied to where that lookup finds it.
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "wall.png"), W(beside) + L"/", kiv::KRZTargetDae), L"wall.png");
    EXPECT_TRUE(fs::exists(beside / "wall.png"));  // the folder part of the folder's path
    // The content differs from the source's "new", so an overwritten file would be noticed. The
    // last argument of the next call makes this folder the target of the copy.
    std::ofstream(folder / "wall.png") << "old";
    EXPECT_EQ(KrzModelProcessor::TexturePath(W(sources / "wall.png"), W(beside) + L"/", kiv::KRZTargetDae, W(folder.path)), L"wall.png");
    std::ifstream kept(folder / "wall.png");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "old");
}

TEST_F(MaterialExportTest, ColladaCopiesGoBesideTheOutputFile)
{
    WritePng(textures_ / "roof.png", 128);
    std::wstring textureFolder;
    {
        // The block ends the processor's life, and with it the texture folder, before the files
        // are checked. The folder's path is saved first because the impl cannot be asked for it
        // afterwards.
        KrzModelProcessor processor = Processor("scene.dae");
        textureFolder = TextureFolder(processor);
        KrzSurfacePhong* material = processor.impl()->effect2material(TexturedEffect(L"roof", L"roof.png"));
        EXPECT_STREQ(TextureOf(material->DiffuseColor)->GetFileName(), "roof.png");
        EXPECT_STREQ(TextureOf(material->TransparentColor)->GetFileName(), "roof_opacity.png");
    }
    // The texture folder went, the copies the scene names by bare name stay beside it.
    EXPECT_FALSE(fs::exists(kiv::ToUtf8(textureFolder)));
    EXPECT_TRUE(fs::exists(folder / "roof.png"));
    EXPECT_TRUE(fs::exists(folder / "roof_opacity.png"));
}

} // namespace
