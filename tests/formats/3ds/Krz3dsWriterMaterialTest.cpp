// The 3DS writer's material records, map names and texture copies.
#include "Krz3dsSceneTestSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace krzsdk;

namespace krz3ds {
namespace {

using WriterMaterialTest = Krz3dsSceneTest;

// Frees a record returned by MakeMaterialRecord. The release function wants the address of the
// pointer, so the deleter hands over its own by-value parameter. Since unique_ptr skips the
// deleter for null, a failed call needs no special case.
struct MaterialRelease {
    void operator()(Krz3dsMaterial* record) const { Krz3dsReleaseMaterial(&record); }
};
using MaterialRecord = std::unique_ptr<Krz3dsMaterial, MaterialRelease>;

// A triangle on a node, with `materials` materials and one file texture per name in layer 0.
struct Textured {
    // Plain pointers: Textured frees nothing itself, so a test that builds one ends by calling
    // Destroy on this scene.
    KrzScene* scene;
    KrzNode* node;
    KrzMesh* mesh;
    // textures[i] is the texture made from files[i], and i is also the texture number the tests
    // pass to MakeMaterialRecord.
    std::vector<KrzFileTexture*> textures;
};

// Builds the smallest scene a material record can be made from. Materials are named mat0, mat1 and
// so on in index order, which lets a test tell from the record's name which one was used. With an
// empty file list the mesh has no texture at all.
Textured MakeTextured(KrzManager* manager, const std::vector<std::string>& files, int materials = 1)
{
    Textured t;
    t.scene = KrzScene::Create(manager, "scene");
    t.mesh = KrzMesh::Create(t.scene, "");
    // The three points are given no positions, as these tests read material records and not
    // geometry.
    t.mesh->InitControlPoints(3);
    t.mesh->OpenPolygon(-1);
    for (int c = 0; c < 3; ++c) t.mesh->AppendPolygonCorner(c);
    t.node = KrzNode::Create(t.scene, "TRI");
    t.scene->GetRootNode()->AddChild(t.node);
    t.node->SetNodeAttribute(t.mesh);
    for (int m = 0; m < materials; ++m)
        t.node->AddMaterial(KrzSurfacePhong::Create(t.scene, ("mat" + std::to_string(m)).c_str()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        KrzFileTexture* texture = KrzFileTexture::Create(t.scene, ('t' + std::to_string(i)).c_str());
        texture->SetFileName(files[i].c_str());
        // All textures go to the same layer and channel, so the order of attachment gives their
        // numbers.
        t.mesh->AttachTexture(texture, 0, KrzTextureChannelFirst);
        t.textures.push_back(texture);
    }
    return t;
}

// The loop condition tests the log first, so without a notification log the list is simply empty.
// A test that expects messages must therefore create the log before the writer runs.
std::vector<std::string> Details(KrzManager* manager)
{
    std::vector<std::string> details;
    KrzNotificationLog* log = manager->GetNotificationLog();
    for (int i = 0; log && i < log->GetDetailCount(7); ++i) details.push_back(log->GetDetail(7, i));
    return details;
}

// Reads in binary to compare the bytes unchanged. A missing file reads as an empty string, so a
// match with non-empty content also proves that the file exists.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(WriterMaterialTest, ColoursAndAmountsOfAPhongMaterial)
{
    struct Case {
        double exponent;
        float shininess;
    };
    // The expected shininess is log2(exponent) / 10, held at 0 from below: 1024 gives 10 / 10 = 1,
    // 20 gives 4.321928 / 10, and 0.5 gives -1 / 10, which becomes 0.
    for (const Case& c : {Case{1024, 1.0f}, Case{20, 0.4321928f}, Case{0.5, 0.0f}}) {
        SCOPED_TRACE(c.exponent);
        Textured t = MakeTextured(manager, {});
        auto* phong = static_cast<KrzSurfacePhong*>(t.node->GetMaterial(0));
        phong->ShininessExponent.SetDouble(c.exponent);
        phong->SpecularFactor.SetDouble(1.0);
        // Transparency is the mean of the colour times the factor: (1 + 0.5 + 0) / 3 * 0.5 = 0.25.
        // The diffuse colour is scaled per channel, 0.5 * 0.5 and 1 * 0.5, and the
        // self-illumination is 0.3 * 0.5 = 0.15.
        phong->TransparentColor.SetVector({1, 0.5, 0});
        phong->TransparencyFactor.SetDouble(0.5);
        phong->DiffuseColor.SetVector({0.5, 1, 0});
        phong->DiffuseFactor.SetDouble(0.5);
        phong->EmissiveColor.SetVector({0.3, 0.3, 0.3});
        phong->EmissiveFactor.SetDouble(0.5);
        auto writer = Writer();
        // The numbers are the material, the first texture and the second texture. The mesh has no
        // textures here, so 0 names none and the record keeps the material's own name.
        MaterialRecord record(writer->MakeMaterialRecord(t.mesh, 0, 0, 0));
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->name, "mat0");
        EXPECT_NEAR(record->shininess, c.shininess, 1e-6);
        EXPECT_FLOAT_EQ(record->shininessStrength, 0.75f);
        EXPECT_FLOAT_EQ(record->transparency, 0.25f);
        EXPECT_FLOAT_EQ(record->diffuse[0], 0.25f);
        EXPECT_FLOAT_EQ(record->diffuse[1], 0.5f);
        EXPECT_FLOAT_EQ(record->selfIllumination, 0.15f);
        EXPECT_EQ(record->shading, 3);
        EXPECT_EQ(record->twoSided, 1);
        t.scene->Destroy(true);
    }
}

TEST_F(WriterMaterialTest, PlacementOfATextureMap)
{
    struct Case {
        double tu, tv, su, sv, w;
        float uOffset, vOffset, rotation;
        int tiling;
    };
    // Scale 2 moves the offsets by a quarter in opposite directions, -0.25 in u and +0.25 in v. A
    // u translation of 0.25 comes out negated, and a rotation of 90 is written as -90 with a v
    // offset of 1.
    const Case cases[] = {
        {0, 0, 1, 1, 0, 0.0f, 0.0f, 0.0f, 1},
        {0, 0, 2, 2, 0, -0.25f, 0.25f, 0.0f, 1},
        {0.25, 0, 1, 1, 0, -0.25f, 0.0f, 0.0f, 2},
        {0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 1},  // a zero scaling gives offset 0
        {0, 0, 1, 1, 90, 0.0f, 1.0f, -90.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tu << " " << c.su << " " << c.w);
        Textured t = MakeTextured(manager, {mDir.File("wood.jpg")});
        t.textures[0]->SetTranslation(c.tu, c.tv);
        t.textures[0]->SetScale(c.su, c.sv);
        t.textures[0]->SetRotation(0, 0, c.w);
        // The expected tiling also picks the input: 1 leaves both wrap modes at 0, while 2 sets
        // the u mode to 1 and leaves v at 0.
        t.textures[0]->SetWrapMode(c.tiling == 1 ? 0 : 1, 0);
        auto writer = Writer({}, mDir.File("out.3ds"));
        MaterialRecord record(writer->MakeMaterialRecord(t.mesh, 0, 0, 1));
        ASSERT_NE(record, nullptr);
        EXPECT_NEAR(record->textureMap.uOffset, c.uOffset, 1e-6);
        EXPECT_NEAR(record->textureMap.vOffset, c.vOffset, 1e-6);
        EXPECT_NEAR(record->textureMap.rotation, c.rotation, 1e-6);
        EXPECT_EQ(record->textureMap.tiling, c.tiling);
        EXPECT_FLOAT_EQ(record->textureMap.amount, 1.0f);
        t.scene->Destroy(true);
    }
}

TEST_F(WriterMaterialTest, GeneratedNamesAndTheSecondMap)
{
    std::vector<std::string> files;
    // Twelve textures (0 to 11) and thirteen materials (0 to 12) make two-digit numbers possible,
    // and leave 12 as a valid material number that names no texture.
    for (int i = 0; i < 12; ++i) files.push_back(mDir.File('t' + std::to_string(i) + ".png"));
    Textured t = MakeTextured(manager, files, 13);
    // The alpha of 0.8 must come out as an amount of 0.4 on the second map, half its value.
    t.textures[2]->TextureAlpha.SetDouble(0.8);
    t.textures[2]->SetBlendMode(1);
    auto writer = Writer({}, mDir.File("out.3ds"));
    writer->SetMeshCounter(12);
    // With two maps the name is the mesh counter, the material number and both texture numbers,
    // each texture marked by a bare T.
    MaterialRecord record(writer->MakeMaterialRecord(t.mesh, 3, 1, 2));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "12.Mat3T1T2");
    EXPECT_STREQ(record->textureMap.name, "t1.png");
    EXPECT_STREQ(record->texture2Map.name, "t2.png");
    EXPECT_FLOAT_EQ(record->texture2Map.amount, 0.4f);
    writer->SetMeshCounter(123);
    // The longest name tried here: 123.Mat12T10T11 has 15 characters.
    record.reset(writer->MakeMaterialRecord(t.mesh, 12, 10, 11));
    EXPECT_STREQ(record->name, "123.Mat12T10T11");
    // Texture number 12 is one past the last, so there is no second map and the name takes its
    // single-map form with Tex.
    record.reset(writer->MakeMaterialRecord(t.mesh, 12, 10, 12));
    EXPECT_STREQ(record->name, "123.Mat12Tex10");
    // A texture that is not UV mapped gives no map: the material's own name.
    t.textures[5]->SetMappingType(KrzTextureMappingType::Spherical);
    record.reset(writer->MakeMaterialRecord(t.mesh, 4, 5, 12));
    EXPECT_STREQ(record->name, "mat4");
    EXPECT_STREQ(record->textureMap.name, "");
    t.scene->Destroy(true);
}

TEST_F(WriterMaterialTest, LongFileNamesAreShortenedCopiedAndReported)
{
    manager->CreateNotificationLog(nullptr, nullptr);
    std::filesystem::create_directories(mDir.File("maps"));
    // The picture lies in a different folder from the output file, so finding it beside scene.3ds
    // later proves that it was copied.
    const std::string longName = mDir.File("maps/verylongtexturename.jpg");
    { std::ofstream(longName, std::ios::binary) << "long picture"; }
    // The first path must not exist on the machine running the test. Its last part is still used
    // as the map name, but the missing file is reported.
    Textured t = MakeTextured(manager, {"C:\\maps\\wood.jpg", longName});
    std::filesystem::create_directories(mDir.File("out"));
    auto writer = Writer({}, mDir.File("out/scene.3ds"));
    MaterialRecord wood(writer->MakeMaterialRecord(t.mesh, 0, 0, 2));
    ASSERT_NE(wood, nullptr);
    EXPECT_STREQ(wood->textureMap.name, "wood.jpg");
    EXPECT_EQ(Details(manager), std::vector<std::string>{"Unable to locate texture file \"C:\\maps\\wood.jpg\".\n"});
    // The counter shows up in the message below as the 1 of 1.Mat0Tex1.
    writer->SetMeshCounter(1);
    MaterialRecord shortened(writer->MakeMaterialRecord(t.mesh, 0, 1, 2));
    ASSERT_NE(shortened, nullptr);
    EXPECT_STREQ(shortened->textureMap.name, "verylong.jpg");
    const std::vector<std::string> details = Details(manager);
    // Two entries in all: the missing file from the first record and the shortened name from the
    // second. The successful copy adds none.
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[1], "Texture filename: \"verylongtexturename.jpg\" is too long.\nTexture filename changed to: "
                          "\"verylong.jpg\" in material \"1.Mat0Tex1\" by \"" + longName +
                              "\" in order to function properly.\n\n");
    EXPECT_EQ(Read(mDir.File("out/verylong.jpg")), "long picture");
    // A file already there is not overwritten.
    { std::ofstream(mDir.File("out/verylong.jpg"), std::ios::binary) << "kept"; }
    // The content was changed between the two calls, so a second copy would bring back "long
    // picture".
    shortened.reset(writer->MakeMaterialRecord(t.mesh, 0, 1, 2));
    EXPECT_EQ(Read(mDir.File("out/verylong.jpg")), "kept");
    t.scene->Destroy(true);
}

TEST_F(WriterMaterialTest, TwoTexturesOfOneShortenedNameGetTheirOwnFiles)
{
    // Both names start with the same eight letters, so cutting them alone would give verylong.jpg
    // twice.
    const std::string first = mDir.File("verylongtexturename.jpg");
    const std::string second = mDir.File("verylongtextureother.jpg");
    { std::ofstream(first, std::ios::binary) << "first"; }
    { std::ofstream(second, std::ios::binary) << "second"; }
    Textured t = MakeTextured(manager, {first, second});
    std::filesystem::create_directories(mDir.File("out"));
    auto writer = Writer({}, mDir.File("out/scene.3ds"));
    MaterialRecord a(writer->MakeMaterialRecord(t.mesh, 0, 0, 2));
    // Both records come from one writer, and the order decides the names: the first keeps the
    // plain cut, the second gives up its last letter for a digit, which keeps the stem at 7 + 1 =
    // 8 characters.
    MaterialRecord b(writer->MakeMaterialRecord(t.mesh, 0, 1, 2));
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->textureMap.name, "verylong.jpg");
    EXPECT_STREQ(b->textureMap.name, "verylon1.jpg");
    EXPECT_EQ(Read(mDir.File("out/verylong.jpg")), "first");
    EXPECT_EQ(Read(mDir.File("out/verylon1.jpg")), "second");
    t.scene->Destroy(true);
}

TEST_F(WriterMaterialTest, ShortenFileNameTable)
{
    struct Case {
        const char* in;
        const char* out;
        bool unchanged;
    };
    // Up to 12 characters pass as they are, even without a dot. Longer names have the part before
    // the dot cut to eight: verylongtexturename becomes verylong. The result tells whether the
    // name fitted, not whether the text differs: photo.texture.png has 17 characters and gives
    // false, yet its text stays.
    for (const Case& c : {Case{"wood.jpg", "wood.jpg", true}, Case{"abcdefghijkl", "abcdefghijkl", true},
                          Case{"verylongtexturename.jpg", "verylong.jpg", false},
                          Case{"photo.texture.png", "photo.texture.png", false},
                          Case{"nodotinthisname", "nodotint", false}}) {
        KrzString name(c.in);
        EXPECT_EQ(Krz3dsWriter::ShortenFileName(name), c.unchanged) << c.in;
        EXPECT_STREQ(name.Text(), c.out);
    }
}

} // namespace
} // namespace krz3ds
