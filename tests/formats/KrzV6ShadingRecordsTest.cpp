// The version 6 material and texture records: legacy material values written for older readers
// and folded back from older records, the material left as it came, shading words, template-equal
// fields left out, texture members round trip, the relative-name search and layered blend modes.
#include "KrzV6FixtureSupport.h"

#include "formats/native6/KrzV6WriterImpl.h"
#include "objects/KrzDataType.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace krzsdk;

namespace {

using Vector3 = KrzVectorTemplate3<double>;

// Opened in binary mode so that line ends arrive unchanged. A file that cannot be opened gives an
// empty string, in which every search for an unwanted word succeeds; a test for absent text should
// therefore also look for something that must be there.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `from` must not be empty, because an empty string matches at every position and the loop would
// not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains `from` is
    // not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

class V6ShadingRecordsTest : public krztest::V6FileTest {
protected:
    // Returns the scene even when the read failed, since a fatal assertion cannot be used in a
    // function with a result. Callers therefore check each object they look up before using it,
    // and they destroy the scene.
    KrzScene* ReadBack(const std::string& path)
    {
        KrzScene* scene = KrzScene::Create(manager, "read");
        EXPECT_TRUE(Read(scene, path)) << status.Message();
        return scene;
    }
};

// Colour and factor are both set away from 1 for diffuse, so their product differs from either
// one: 0.5 * 0.5 = 0.25. A legacy value that took only the colour or only the factor would be
// caught.
KrzSurfacePhong* PhongWithChannels(KrzScene* scene, const char* name)
{
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(scene, name);
    phong->DiffuseColor.SetVector({0.5, 0.5, 0.5});
    phong->DiffuseFactor.SetDouble(0.5);
    phong->ReflectionColor.SetVector({1, 1, 1});
    phong->ReflectionFactor.SetDouble(0.5);
    phong->TransparentColor.SetVector({1, 1, 1});
    phong->TransparencyFactor.SetDouble(0.5);
    return phong;
}

} // namespace

TEST_F(V6ShadingRecordsTest, LegacyMaterialValuesAreWrittenAndFoldedBackFromOlderRecords)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfacePhong* phong = PhongWithChannels(scene, "Shiny");
    // A legacy property the material already had keeps its value; the others go again.
    KrzProperty own = KrzProperty::Create(phong, KrzGetBuiltInDataType(KrzBuiltInDataType::Number), "Shininess", "");
    own.SetDouble(77.0);
    const std::string path = Path("material.krz");
    // Kind 0 writes text, which the version replacement further down relies on.
    ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
    EXPECT_DOUBLE_EQ(phong->FindProperty("Shininess").GetDouble(), 77.0);
    // The exporter must leave the material as it found it: legacy values that go into the file may
    // not remain as new properties on the object.
    for (const char* name : {"Emissive", "Ambient", "Diffuse", "Specular", "Opacity", "Reflectivity"})
        EXPECT_FALSE(phong->FindProperty(name).IsValid()) << name;

    struct Case {
        const char* version;
        Vector3 colour;
        double factor;
    };
    // Version 102 keeps colour and factor apart, 0.5 and 0.5. For 101 the legacy "Diffuse" value
    // is folded into the colour, giving 0.25 with factor 1.0. The product is 0.25 both ways, so
    // the material looks the same.
    for (const Case& c : {Case{"102", {0.5, 0.5, 0.5}, 0.5}, Case{"101", {0.25, 0.25, 0.25}, 1.0}}) {
        SCOPED_TRACE(c.version);
        std::string text = FileText(path);
        // Replaces every "Version: 102" in the file, not just the one in the material record. For
        // the 102 case it changes nothing, which makes that pass the control for the 101 one.
        ReplaceAll(text, "Version: 102", std::string("Version: ") + c.version);
        const std::string older = Path(std::string("material") + c.version + ".krz");
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before ReadBack opens it.
        std::ofstream(older, std::ios::binary) << text;
        KrzScene* copy = ReadBack(older);
        auto* read = static_cast<KrzSurfacePhong*>(copy->FindMaterial("Shiny"));
        ASSERT_NE(read, nullptr);
        // The static_cast above checks nothing at run time; this confirms the class before the
        // Phong members are read.
        ASSERT_TRUE(read->IsA(KrzSurfacePhong::ClassId));
        // The legacy values are expected as properties on the material whichever version was read.
        EXPECT_EQ(read->FindProperty("Diffuse").GetVector(), Vector3(0.25, 0.25, 0.25));
        EXPECT_DOUBLE_EQ(read->FindProperty("Reflectivity").GetDouble(), 0.25);
        EXPECT_DOUBLE_EQ(read->FindProperty("Opacity").GetDouble(), 0.5);
        EXPECT_EQ(read->DiffuseColor.GetVector(), c.colour);
        EXPECT_DOUBLE_EQ(read->DiffuseFactor.GetDouble(), c.factor);
        copy->Destroy();
    }
    scene->Destroy();
}

TEST_F(V6ShadingRecordsTest, TemplateEqualMaterialsCarryNoLegacyValues)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfacePhong* source = PhongWithChannels(scene, "Source");
    // The clone refers back to its source, which serves as its template; the assertion on
    // GetReferencedObject makes sure of that, as the rest of the test depends on it.
    auto* clone = static_cast<KrzSurfacePhong*>(source->Clone(1));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetReferencedObject(), source);
    // The clone gets a "Diffuse" of its own with a value the source lacks. It must neither reach
    // the file nor be altered or removed by the write.
    KrzProperty own = KrzProperty::Create(clone, KrzGetBuiltInDataType(KrzBuiltInDataType::Vector), "Diffuse", "");
    own.SetVector({9, 9, 9});

    const std::string path = Path("body.krz");
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(krztest::CreateV6File(file, path, false));
        KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
        // Only one record body is wanted, so the writer is handed an open file directly instead of
        // exporting a scene.
        writer.GetImpl()->file = &file;
        // WriteMaterialBody fills a block that is already open, so the field, its name and the
        // block are written here and closed after the call.
        file.BeginWriteField("Material");
        file.PutString("Material::Clone");
        file.BeginWriteBlock();
        EXPECT_TRUE(writer.WriteMaterialBody(clone));
        file.EndWriteBlockAndField();
        // The file is a local that the writer only borrows, so the pointer is taken back before
        // the file is closed.
        writer.GetImpl()->file = nullptr;
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
    }
    const std::string text = FileText(path);
    // Shows that a body was written at all; without it the searches for absent words below would
    // also pass on an empty file.
    EXPECT_NE(text.find("Properties60"), std::string::npos);
    EXPECT_EQ(text.find("ShadingModel"), std::string::npos);
    EXPECT_EQ(text.find("MultiLayer"), std::string::npos);
    // The quotes are part of the search, so longer names such as DiffuseColor do not count as a
    // hit.
    EXPECT_EQ(text.find("\"Diffuse\""), std::string::npos);
    EXPECT_EQ(text.find("\"Reflectivity\""), std::string::npos);
    // The clone's own property stays, with its value and saved as before.
    EXPECT_EQ(clone->FindProperty("Diffuse").GetVector(), Vector3(9, 9, 9));
    EXPECT_FALSE(clone->FindProperty("Diffuse").GetFlag(0x40));
    clone->Destroy();
    scene->Destroy();
}

TEST_F(V6ShadingRecordsTest, ShadingWordsChooseTheMaterialClass)
{
    struct Case {
        const char* word;
        const KrzClassInfo* classId;
        const char* model;
    };
    // The word is matched without regard to case: "bLiNn" gives the Phong class and is stored as
    // "Phong". An unknown word such as "Toon" gives the base material class and is kept as
    // written.
    const Case cases[] = {{"bLiNn", &KrzSurfacePhong::ClassId, "Phong"},
                          {"lambert", &KrzSurfaceLambert::ClassId, "Lambert"},
                          {"Toon", &KrzSurfaceMaterial::ClassId, "Toon"}};
    const std::string path = HandFile("words.krz", true, [&](KrzFieldFile& file) {
        krztest::WriteV6Definitions(file, {"Material"});
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        for (const Case& c : cases) {
            file.BeginWriteField("Material");
            file.PutString((std::string("Material::") + c.word).c_str());
            file.PutString("");
            file.BeginWriteBlock();
            file.WriteIntField("Version", 102);
            file.WriteStringField("ShadingModel", c.word);
            file.WriteIntField("MultiLayer", 1);
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = ReadBack(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The record is named "Material::" plus the word, and the lookup uses the word alone, so
        // this also relies on the prefix being dropped.
        KrzSurfaceMaterial* material = scene->FindMaterial(c.word);
        ASSERT_NE(material, nullptr);
        // Compares the exact runtime class. An IsA check would not do for "Toon", because a Phong
        // is a surface material too.
        EXPECT_TRUE(material->GetRuntimeClassInfo() == *c.classId);
        EXPECT_EQ(material->ShadingModel.GetString(), c.model);
        EXPECT_TRUE(material->MultiLayer.GetBool());
    }
    scene->Destroy();
}

TEST_F(V6ShadingRecordsTest, TextureMembersRoundTripInBothEncodings)
{
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzFileTexture* texture = KrzFileTexture::Create(scene, "Wood");
        // The test creates no file under this name or the relative one, so the search covered by
        // the next test has nothing to find and the stored name must come back as it was.
        texture->SetFileName("/nowhere/wood.png");
        texture->SetRelativeFileName("wood.png");
        texture->SetMediaName("WoodClip");
        texture->SetUVTranslation(KrzVector2(0.25, 0.75));
        texture->SetUVScaling(KrzVector2(2.0, 3.0));
        texture->SetAlphaSource(KrzTextureAlphaSource::Alpha_Black);
        // The arguments are not in the order of the getters: 1, 3, 2, 4 is read back as first 1,
        // second 2, third 3 and fourth 4. The second argument is the third cropping value.
        texture->SetCropping(1, 3, 2, 4);
        KrzFileTexture* bare = KrzFileTexture::Create(scene, "Bare");
        KrzLayeredTexture* layered = KrzLayeredTexture::Create(scene, "Layers");
        // The order of connection sets the layer index, "Wood" being 0 and "Bare" 1, and the blend
        // modes below are addressed by that index.
        layered->GetRootProperty().ConnectSourceObject(texture);
        layered->GetRootProperty().ConnectSourceObject(bare);
        layered->SetTextureBlendMode(0, 12);
        layered->SetTextureBlendMode(1, 30);
        const std::string path = Path(binary ? "tex.krz" : "tex_a.krz");
        ASSERT_TRUE(Write(scene, path, binary ? 1 : 0)) << writeStatus.Message();
        // "Bare" has no media name. Its field must be written as an empty string, not left out and
        // not reduced to a lone prefix. Only the text encoding can be searched for this.
        if (!binary) {
            EXPECT_NE(FileText(path).find("Media: \"\""), std::string::npos);
        }

        KrzScene* copy = ReadBack(path);
        auto* read = static_cast<KrzFileTexture*>(copy->FindTexture("Wood"));
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->GetFileName(), "/nowhere/wood.png");
        EXPECT_STREQ(read->GetRelativeFileName(), "wood.png");
        EXPECT_EQ(read->GetMediaName(), "WoodClip");
        EXPECT_EQ(read->GetUVTranslation().x, 0.25);
        EXPECT_EQ(read->GetUVTranslation().y, 0.75);
        EXPECT_EQ(read->GetUVScaling().y, 3.0);
        EXPECT_EQ(read->GetAlphaSource(), KrzTextureAlphaSource::Alpha_Black);
        EXPECT_EQ(read->GetCroppingFirst(), 1);
        EXPECT_EQ(read->GetCroppingSecond(), 2);
        EXPECT_EQ(read->GetCroppingThird(), 3);
        EXPECT_EQ(read->GetCroppingFourth(), 4);
        auto* readBare = static_cast<KrzFileTexture*>(copy->FindTexture("Bare"));
        ASSERT_NE(readBare, nullptr);
        EXPECT_TRUE(readBare->GetMediaName().IsEmpty());
        auto* readLayers = static_cast<KrzLayeredTexture*>(copy->FindTexture("Layers"));
        ASSERT_NE(readLayers, nullptr);
        ASSERT_EQ(readLayers->GetLayerCount(), 2);
        std::int32_t mode = 0;
        EXPECT_TRUE(readLayers->GetTextureBlendMode(0, mode));
        EXPECT_EQ(mode, 12);
        EXPECT_TRUE(readLayers->GetTextureBlendMode(1, mode));
        EXPECT_EQ(mode, 30);
        copy->Destroy();
        scene->Destroy();
    }
}

TEST_F(V6ShadingRecordsTest, MissingTextureFilesAreFoundBesideTheSceneFile)
{
    std::ofstream(Path("beside.png")) << "png";
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "Beside");
    texture->SetFileName("/gone/away/beside.png");
    // Resolves to beside.png next to the scene file. This test makes no "sub" folder, so the ".."
    // has to be folded away for the name to match.
    texture->SetRelativeFileName("sub/../beside.png");
    const std::string path = Path("search.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    for (const bool search : {true, false}) {
        SCOPED_TRACE(search);
        // In this test the option decides whether the search runs. When it is off, the stored
        // absolute name must be left alone even though a matching file exists.
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", search);
        KrzScene* copy = ReadBack(path);
        auto* read = static_cast<KrzFileTexture*>(copy->FindTexture("Beside"));
        ASSERT_NE(read, nullptr);
        if (search) {
            // Compared as paths, so a differing separator style does not matter. The comparison
            // does not resolve "..", so the reader must already have done so.
            EXPECT_EQ(std::filesystem::path(read->GetFileName()), std::filesystem::path(Path("beside.png")));
        } else {
            EXPECT_STREQ(read->GetFileName(), "/gone/away/beside.png");
        }
        copy->Destroy();
    }
    // The loop ends with the option off, so it is switched on again here.
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true);
    scene->Destroy();
}

TEST_F(V6ShadingRecordsTest, BlendModesOutsideTheTableReadAsNormal)
{
    const std::string path = HandFile("blend.krz", false, [&](KrzFieldFile& file) {
        krztest::WriteV6Definitions(file, {"LayeredTexture"});
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        file.BeginWriteField("LayeredTexture");
        file.PutString("LayeredTexture::Stack");
        file.PutString("");
        file.BeginWriteBlock();
        file.BeginWriteField("BlendModes");
        // Mode 30 is the last value accepted and 31 the first one outside, which is read as 5.
        for (const std::int32_t mode : {0, 30, 31}) file.PutInt(mode);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        // The connection block is empty, so no texture is attached to the stack. The three layers
        // expected below come from the three blend modes alone.
        file.BeginWriteField("Connections");
        file.BeginWriteBlock();
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = ReadBack(path);
    auto* layered = static_cast<KrzLayeredTexture*>(scene->FindTexture("Stack"));
    ASSERT_NE(layered, nullptr);
    ASSERT_EQ(layered->GetLayerCount(), 3);
    const std::int32_t expected[] = {0, 30, 5};
    for (int i = 0; i < 3; ++i) {
        // Both start values differ from what is expected, so a getter that left its argument
        // untouched would fail the checks. The record holds no alphas, and 1.0 is the value each
        // layer must get without them.
        std::int32_t mode = -1;
        double alpha = 0.0;
        EXPECT_TRUE(layered->GetTextureBlendMode(i, mode));
        EXPECT_TRUE(layered->GetTextureAlpha(i, alpha));
        EXPECT_EQ(mode, expected[i]);
        EXPECT_EQ(alpha, 1.0);
    }
    scene->Destroy();
}

TEST_F(V6ShadingRecordsTest, TemplateEqualTextureFieldsAreLeftOut)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFileTexture* source = KrzFileTexture::Create(scene, "Wood");
    source->SetFileName("/textures/wood.png");
    source->SetRelativeFileName("wood.png");
    source->SetUVTranslation(KrzVector2(0.5, 0.5));
    source->SetCropping(1, 2, 3, 4);
    source->SetMediaName("WoodClip");
    auto* clone = static_cast<KrzFileTexture*>(source->Clone(1));
    ASSERT_NE(clone, nullptr);
    clone->SetName("Wood2");
    // Besides the name, this is the only change from the source, so among the optional fields only
    // "Media" should be written.
    clone->SetMediaName("OtherClip");

    const std::string path = Path("texture_body.krz");
    {
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(krztest::CreateV6File(file, path, false));
        KrzFormatWriterV6 writer(manager, exporter, 0, &writeStatus);
        writer.GetImpl()->file = &file;
        // No whole scene is exported here, so the source is entered in the reference list by hand,
        // before the call that writes its clone.
        writer.GetImpl()->referenceList.Add(source, "Reference_1");
        // Unlike the material call, this one needs no field opened around it: the "Texture" field
        // looked up below is written by the call itself.
        EXPECT_TRUE(writer.WriteTextureBody(clone));
        writer.GetImpl()->file = nullptr;
        ASSERT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr));
    }
    KrzStatus fileStatus;
    KrzFieldFile file(false, &fileStatus);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
    ASSERT_TRUE(file.FindField("Texture"));
    ASSERT_TRUE(file.EnterFieldBlock());
    std::vector<std::string> names;
    for (int i = 0; i < file.GetFieldCount(); ++i) names.push_back(file.GetFieldName(i));
    // Sorted, because the test is about which fields are present and not about their order.
    std::sort(names.begin(), names.end());
    // The full list is compared, so an unexpected extra field fails as well as a missing one. File
    // names, translation and cropping equal the source and must not appear.
    EXPECT_EQ(names, (std::vector<std::string>{"Media", "Properties60", "TextureName", "Version"}));
    // In the file the media name carries the "Video::" prefix, which the scene object itself does
    // not have.
    EXPECT_STREQ(file.ReadStringField("Media", ""), "Video::OtherClip");
    clone->Destroy();
    scene->Destroy();
}
