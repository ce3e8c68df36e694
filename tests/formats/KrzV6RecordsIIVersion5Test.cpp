// The version 5 forms of the material and texture records as the version 5 writer puts them and
// the version 5 reader takes them from files of the older layout.
#include "KrzV6FixtureSupport.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzProperty.h"
#include "objects/KrzTakeInfo.h"
#include "formats/native6/KrzV6RecordsII.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

using namespace krzsdk;

namespace {

using Vector3 = KrzVectorTemplate3<double>;
using V6RecordsIIVersion5Test = krztest::V6FileTest;

} // namespace

// Drives the version 5 writer and reader record by record instead of through a whole export or
// import. Input comes from the version 5 writer or from files put together field by field, and the
// checks look at raw fields as well as at the objects read. A file must be open with a section
// current before its records are read, and the layout flag selects the form. This first test sends
// two materials and a texture through both encodings; some values come back in another form, such
// as a colour already multiplied by its factor.
TEST_F(V6RecordsIIVersion5Test, MaterialsAndTexturesRoundTripInTheOlderLayout)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(scene, "Shiny");
    // The older layout stores colour and factor combined: 0.5 times 0.5 reads back as a colour of
    // 0.25 with a factor of 1.
    phong->DiffuseColor.SetVector({0.5, 0.5, 0.5});
    phong->DiffuseFactor.SetDouble(0.5);
    phong->ReflectionColor.SetVector({0.2, 0.2, 0.2});
    phong->ReflectionFactor.SetDouble(0.5);
    phong->TransparentColor.SetVector({1, 1, 1});
    phong->TransparencyFactor.SetDouble(0.25);
    phong->ShininessExponent.SetDouble(12.8);
    KrzSurfaceLambert* lambert = KrzSurfaceLambert::Create(scene, "Matte");
    lambert->EmissiveColor.SetVector({0.1, 0.2, 0.3});
    KrzFileTexture* texture = KrzFileTexture::Create(scene, "Wood");
    texture->SetMediaName("WoodClip");
    texture->SetUVTranslation(KrzVector2(0.25, 0.75));
    // The setter takes the first, third, second and fourth value in that order, so these arguments
    // read back through the four getters as 1, 2, 3, 4.
    texture->SetCropping(1, 3, 2, 4);
    texture->SetTranslation(0.5, 0.25);
    texture->SetMappingType(KrzTextureMappingType::Planar);
    texture->SetPlanarMappingNormal(KrzTexturePlanarNormal::Z);
    texture->SetWrapMode(1, 0);
    texture->SetMaterialUse(1);

    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        const std::string path = Path(binary ? "v5.krz" : "v5_a.krz");
        {
            KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
            writer.SetFileMode(binary ? 1 : 0);
            // The writer lives in its own block, so it is closed and destroyed before the reader
            // opens the same path.
            ASSERT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
            EXPECT_TRUE(writer.WriteMaterial(phong));
            EXPECT_TRUE(writer.WriteMaterial(lambert));
            EXPECT_TRUE(writer.WriteTexture(texture));
            ASSERT_TRUE(writer.CloseFile()) << writeStatus.Message();
        }
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        KrzFieldFile* file = reader.GetFieldFile();
        // Opening may already have made a section current; if not, the first one is read, since
        // the field searches below work inside a section.
        ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
        file->SetLegacyLayout(true);
        // The targets belong to the manager and start without names, so the names checked below
        // must come from the records. Both materials are Phong objects, even the one that receives
        // a Lambert record.
        KrzSurfacePhong* readShiny = KrzSurfacePhong::Create(manager, "");
        KrzSurfacePhong* readMatte = KrzSurfacePhong::Create(manager, "");
        KrzFileTexture* readWood = KrzFileTexture::Create(manager, "");
        ASSERT_TRUE(file->FindField("Material"));
        EXPECT_TRUE(reader.ReadMaterial(readShiny));
        // Releasing the field lets the next search for "Material" go on to the second record.
        file->ReleaseField();
        ASSERT_TRUE(file->FindField("Material"));
        EXPECT_TRUE(reader.ReadMaterial(readMatte));
        file->ReleaseField();
        ASSERT_TRUE(file->FindField("Texture"));
        EXPECT_TRUE(reader.ReadTexture(readWood));
        file->ReleaseField();
        reader.CloseFile();

        EXPECT_STREQ(readShiny->GetName(), "Shiny");
        EXPECT_EQ(readShiny->ShadingModel.GetString(), "phong");
        EXPECT_EQ(readShiny->DiffuseColor.GetVector(), Vector3(0.25, 0.25, 0.25));
        EXPECT_EQ(readShiny->DiffuseFactor.GetDouble(), 1.0);
        // Version 5 keeps the reflection factor itself.
        EXPECT_DOUBLE_EQ(readShiny->ReflectionFactor.GetDouble(), 0.5);
        // The reflection colour does not survive: 0.2 was set, and white comes back beside the
        // kept factor of 0.5.
        EXPECT_EQ(readShiny->ReflectionColor.GetVector(), Vector3(1, 1, 1));
        EXPECT_DOUBLE_EQ(readShiny->TransparencyFactor.GetDouble(), 0.25);
        EXPECT_DOUBLE_EQ(readShiny->ShininessExponent.GetDouble(), 12.8);
        EXPECT_STREQ(readMatte->GetName(), "Matte");
        // The object is a Phong material, so the shading model text is what still tells that the
        // record was Lambert.
        EXPECT_EQ(readMatte->ShadingModel.GetString(), "lambert");
        EXPECT_EQ(readMatte->EmissiveColor.GetVector(), Vector3(0.1, 0.2, 0.3));
        EXPECT_STREQ(readWood->GetName(), "Wood");
        EXPECT_EQ(readWood->GetMediaName(), "WoodClip");
        EXPECT_EQ(readWood->GetUVTranslation().x, 0.25);
        EXPECT_EQ(readWood->GetUVTranslation().y, 0.75);
        EXPECT_EQ(readWood->GetCroppingFirst(), 1);
        EXPECT_EQ(readWood->GetCroppingSecond(), 2);
        EXPECT_EQ(readWood->GetCroppingThird(), 3);
        EXPECT_EQ(readWood->GetCroppingFourth(), 4);
        EXPECT_EQ(readWood->GetTranslationU(), 0.5);
        EXPECT_EQ(readWood->GetMappingType(), KrzTextureMappingType::Planar);
        EXPECT_EQ(readWood->GetPlanarMappingNormal(), KrzTexturePlanarNormal::Z);
        EXPECT_EQ(readWood->GetWrapModeU(), 1);
        // A material use of 1 on the writing side reads back as a false UseMaterial; the
        // hand-written record in the next test gives the same for MaterialMode 1.
        EXPECT_FALSE(readWood->UseMaterial.GetBool());
        // These three were created on the manager, so destroying the scene would not remove them.
        for (KrzObject* object : {static_cast<KrzObject*>(readShiny), static_cast<KrzObject*>(readMatte), static_cast<KrzObject*>(readWood)})
            object->Destroy();
    }
    scene->Destroy();
}

TEST_F(V6RecordsIIVersion5Test, OutOfRangeTextureFieldsReadAsTheirDefaults)
{
    // The record is put together by hand to hold an alpha above 1 and a mapping word the reader
    // does not know. The read still succeeds, with alpha 1.5 becoming 1.0 and "Hexagonal" becoming
    // no mapping.
    const std::string path = HandFile("v5hand.krz", false, [](KrzFieldFile& file) {
        file.BeginWriteField("Texture");
        file.PutString("Texture::Odd");
        file.BeginWriteBlock();
        file.WriteDoubleField("TextureAlpha", 1.5);
        file.WriteStringField("Texture_Mapping_Type", "Hexagonal");
        file.WriteIntField("MaterialMode", 1);
        file.EndWriteBlockAndField();
    });
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    file->SetLegacyLayout(true);
    KrzFileTexture* texture = KrzFileTexture::Create(manager, "");
    ASSERT_TRUE(file->FindField("Texture"));
    EXPECT_TRUE(reader.ReadTexture(texture));
    file->ReleaseField();
    reader.CloseFile();
    EXPECT_STREQ(texture->GetName(), "Odd");
    EXPECT_EQ(texture->TextureAlpha.GetDouble(), 1.0);
    EXPECT_EQ(texture->GetMappingType(), KrzTextureMappingType::None);
    EXPECT_FALSE(texture->UseMaterial.GetBool());
    texture->Destroy();
}

TEST_F(V6RecordsIIVersion5Test, LightsWithTheSameImageShareAGobo)
{
    // Builds three lights with the same names in whichever scene it is given. With images, lamps 0
    // and 2 share one picture and lamp 1 has another. Without images, ground projection is set to
    // true, the opposite of the written value, so a false found after reading must come from the
    // file.
    auto build = [&](KrzScene* scene, bool withImages) {
        std::vector<KrzLight*> lights;
        for (int i = 0; i < 3; ++i) {
            const std::string name = "Lamp" + std::to_string(i);
            KrzNode* node = KrzNode::Create(scene, name.c_str());
            scene->GetRootNode()->AddChild(node);
            KrzLight* light = KrzLight::Create(scene, (name + "Shape").c_str());
            node->SetNodeAttribute(light);
            if (withImages) {
                light->FileName.SetString(KrzString(i == 1 ? "/gobos/stars.png" : "/gobos/leaves.png"));
                light->DrawVolumetricLight.SetBool(true);
                light->DrawGroundProjection.SetBool(false);
            } else {
                light->DrawGroundProjection.SetBool(true);
            }
            lights.push_back(light);
        }
        return lights;
    };
    KrzScene* scene = KrzScene::Create(manager, "scene");
    build(scene, true);
    const std::string path = Path("gobos.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        writer.SetFileMode(0);
        ASSERT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        EXPECT_TRUE(writer.WriteGoboManager(scene));
        ASSERT_TRUE(writer.CloseFile());
    }
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    ASSERT_TRUE(file->FindField("GoboManager"));
    ASSERT_TRUE(file->EnterFieldBlock());
    // The raw records are walked before the real read, to pin down their order and sharing. Each
    // loop ends when the search finds no further field of that name in the block.
    std::vector<std::string> gobos;
    while (file->FindField("Gobo")) {
        ASSERT_TRUE(file->EnterFieldBlock());
        gobos.push_back(file->ReadStringField("GoboName", ""));
        file->LeaveFieldBlock();
        file->ReleaseField();
    }
    std::vector<std::string> links;
    while (file->FindField("LightGobo")) {
        // The first string of a link is skipped and the second, the name of the linked gobo, is
        // kept.
        file->NextString();
        links.push_back(file->NextString());
        file->ReleaseField();
    }
    // Three lights give two gobos: lamps 0 and 2 link to gobo-0 and lamp 1 to gobo-1. The gobo
    // records themselves stand in reverse order of their numbers, while the links follow the order
    // of the lights.
    EXPECT_EQ(gobos, (std::vector<std::string>{"gobo-1", "gobo-0"}));
    EXPECT_EQ(links, (std::vector<std::string>{"gobo-0", "gobo-1", "gobo-0"}));
    file->LeaveFieldBlock();
    file->ReleaseField();
    // The search has moved past the gobo block, so the section is rewound; ReadGoboManager has to
    // find that field again from the start.
    file->RewindBlock();

    KrzScene* copy = KrzScene::Create(manager, "copy");
    // The copy starts with lights but no pictures, so the file names and flags checked below show
    // what ReadGoboManager filled in.
    const std::vector<KrzLight*> lights = build(copy, false);
    EXPECT_TRUE(reader.ReadGoboManager(copy));
    reader.CloseFile();
    EXPECT_EQ(lights[0]->FileName.GetString(), "/gobos/leaves.png");
    EXPECT_EQ(lights[1]->FileName.GetString(), "/gobos/stars.png");
    EXPECT_EQ(lights[2]->FileName.GetString(), "/gobos/leaves.png");
    EXPECT_TRUE(lights[2]->DrawVolumetricLight.GetBool());
    EXPECT_FALSE(lights[2]->DrawGroundProjection.GetBool());
    copy->Destroy();
    scene->Destroy();
}

TEST_F(V6RecordsIIVersion5Test, MediaClipsAreNamedAfterTheirFilesAndHandedBack)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFileTexture* first = KrzFileTexture::Create(scene, "First");
    KrzFileTexture* second = KrzFileTexture::Create(scene, "Second");
    KrzFileTexture* third = KrzFileTexture::Create(scene, "Third");
    // Two textures name the same file, and the third names a file with the same base name in
    // another folder. This separates sharing a clip from a mere clash of names.
    first->SetFileName("/a/wood.png");
    second->SetFileName("/a/wood.png");
    third->SetFileName("/b/wood.png");
    KrzCamera* camera = KrzCamera::Create(scene, "Cam");
    camera->SetBackgroundFileName("/plates/plate.jpg");
    const std::string path = Path("media5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        writer.SetFileMode(0);
        ASSERT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        std::int32_t count = 0;
        EXPECT_TRUE(writer.WriteMedia(scene, false, count));
        // Four users of media make three clips, because the first two textures share one path.
        EXPECT_EQ(count, 3);
        ASSERT_TRUE(writer.CloseFile());
    }
    // Writing the media also sets the media names on the scene's own objects. A texture's clip
    // takes the file name without extension, and a second path with the same base gets a number,
    // giving "wood" and "wood1". The camera's clip keeps its extension.
    EXPECT_EQ(first->GetMediaName(), "wood");
    EXPECT_EQ(second->GetMediaName(), "wood");
    EXPECT_EQ(third->GetMediaName(), "wood1");
    EXPECT_STREQ(camera->GetMediaName(), "plate.jpg");

    KrzScene* copy = KrzScene::Create(manager, "copy");
    KrzFileTexture* readFirst = KrzFileTexture::Create(copy, "First");
    KrzFileTexture* readThird = KrzFileTexture::Create(copy, "Third");
    // The copy knows the clip names but no files. ReadMedia has to match each name with a clip in
    // the file and hand its path back to the texture or camera that uses it.
    readFirst->SetMediaName("wood");
    readThird->SetMediaName("wood1");
    KrzCamera* readCamera = KrzCamera::Create(copy, "Cam");
    readCamera->SetMediaName("plate.jpg");
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    file->SetLegacyLayout(true);
    EXPECT_TRUE(reader.ReadMedia(copy, ""));
    reader.CloseFile();
    EXPECT_STREQ(readFirst->GetFileName(), "/a/wood.png");
    EXPECT_STREQ(readThird->GetFileName(), "/b/wood.png");
    EXPECT_STREQ(readCamera->GetBackgroundFileName(), "/plates/plate.jpg");
    copy->Destroy();
    scene->Destroy();
}

TEST_F(V6RecordsIIVersion5Test, GeometryMaterialsJoinLayerZeroInFileOrder)
{
    // The two materials stand directly in the section, with no object around them, and carry only
    // a shading model.
    const std::string path = HandFile("geometry5.krz", true, [](KrzFieldFile& file) {
        for (const char* name : {"Material::Red", "Material::Blue"}) {
            file.BeginWriteField("Material");
            file.PutString(name);
            file.BeginWriteBlock();
            file.WriteStringField("ShadingModel", "Lambert");
            file.EndWriteBlockAndField();
        }
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    scene->GetRootNode()->AddChild(node);
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    node->SetNodeAttribute(mesh);
    // One mesh serves both passes, with the option off first. Turned off, the read must still
    // succeed but add nothing, so the 2 materials counted afterwards all come from the second
    // pass.
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option);
        settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Material", option);
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        KrzFieldFile* file = reader.GetFieldFile();
        ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
        file->SetLegacyLayout(true);
        // The reader adds the materials to the mesh itself, and the checks after the loop show
        // them in the order of the file.
        EXPECT_TRUE(reader.ReadGeometryMaterials(mesh));
        reader.CloseFile();
        ASSERT_EQ(mesh->NodeMaterialCount(), option ? 2 : 0);
    }
    EXPECT_STREQ(mesh->NodeMaterialAt(0)->GetName(), "Red");
    EXPECT_STREQ(mesh->NodeMaterialAt(1)->GetName(), "Blue");
    // A record marked "Lambert" still makes a Phong object here, with the model text turned to
    // lower case.
    EXPECT_TRUE(mesh->NodeMaterialAt(0)->IsA(KrzSurfacePhong::ClassId));
    EXPECT_EQ(mesh->NodeMaterialAt(0)->ShadingModel.GetString(), "lambert");
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Material", true);
    scene->Destroy();
}

TEST_F(V6RecordsIIVersion5Test, TakesAreFlatWithOlderKeysAndScaledShininess)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* mover = KrzNode::Create(scene, "mover");
    KrzNode* still = KrzNode::Create(scene, "still");
    scene->GetRootNode()->AddChild(mover);
    mover->AddChild(still);
    KrzSurfacePhong* shiny = KrzSurfacePhong::Create(scene, "Shiny");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    // Puts a two-key curve on channel 0 of the property in the one layer: the value at 0 s and
    // twice the value at 1 s. The curve is returned so that the test can look at it after the
    // write.
    auto animate = [&](const KrzProperty& property, float value) {
        KrzAnimCurveNode* node = property.GetCurveNode(layer, true);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "curve");
        curve->KeyModifyBegin();
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(0)), value);
        curve->KeySetValue(curve->KeyAdd(KrzTimeValue(KrzTimeValue::TicksPerSecond)), 2 * value);
        curve->KeyModifyEnd();
        node->ConnectToChannel(curve, 0);
        return curve;
    };
    animate(mover->FindProperty("Lcl Translation"), 1.0f);
    KrzAnimCurve* shininess = animate(shiny->ShininessExponent, 0.25f);
    const std::string path = Path("takes5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        writer.SetFileMode(0);
        ASSERT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        // The field file exists once the writer has created its file, so the flag is set between
        // CreateFile and WriteTakes.
        writer.GetFieldFile()->SetLegacyLayout(true);
        EXPECT_TRUE(writer.WriteTakes(scene));
        ASSERT_TRUE(writer.CloseFile());
    }
    // The scene's curve is as it was.
    EXPECT_FLOAT_EQ(shininess->KeyGetValue(1), 0.5f);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The flat form has neither a transform level nor time warps, and its keys carry version 4004.
    // The node "still" is listed although nothing animates it.
    EXPECT_EQ(text.find("Transform"), std::string::npos);
    EXPECT_EQ(text.find("TimeWarps"), std::string::npos);
    EXPECT_NE(text.find("KeyVer: 4004"), std::string::npos);
    EXPECT_NE(text.find("Model: \"Model::still\""), std::string::npos);

    KrzStatus fileStatus;
    // The takes are opened again with a plain field file, so the stored curve trees can be
    // examined without the reader converting them.
    KrzFieldFile file(false, &fileStatus);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
    ASSERT_TRUE(file.FindField("Takes"));
    ASSERT_TRUE(file.EnterFieldBlock());
    ASSERT_TRUE(file.FindField("Take"));
    ASSERT_TRUE(file.EnterFieldBlock());
    ASSERT_TRUE(file.FindField("Model"));
    ASSERT_TRUE(file.EnterFieldBlock());
    // With no transform level, the first tree in the model's block is already the translation,
    // named "T". A retrieved tree belongs to the caller and is destroyed by hand.
    TzCurveNode* translation = TzCurveNode::RetrieveNew(&file, false, false);
    ASSERT_NE(translation, nullptr);
    EXPECT_STREQ(translation->GetName(), "T");
    TzCurveNode::Destroy(translation);
    file.LeaveFieldBlock();
    file.ReleaseField();
    ASSERT_TRUE(file.FindField("Material"));
    ASSERT_TRUE(file.EnterFieldBlock());
    TzCurveNode* stored = nullptr;
    // Each call retrieves the next tree until none is left. The first one for the shininess is
    // kept for the checks, and the others are destroyed at once.
    while (TzCurveNode* tree = TzCurveNode::RetrieveNew(&file, false, false)) {
        if (std::string(tree->GetName()) == "ShininessExponent" && stored == nullptr) stored = tree;
        else TzCurveNode::Destroy(tree);
    }
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(stored->GetCurve(), nullptr);
    ASSERT_EQ(stored->GetCurve()->KeyGetCount(), 2);
    // The file holds shininess times 100: the scene's second key of 0.5 is stored as 50.
    EXPECT_FLOAT_EQ(stored->GetCurve()->KeyGetValue(1), 50.0f);
    TzCurveNode::Destroy(stored);
    scene->Destroy();
}

TEST_F(V6RecordsIIVersion5Test, GeometryTexturesJoinTheModelListInFileOrder)
{
    // Three textures stand directly in the section and share one clip name, so only their own
    // names tell the order in which they were read.
    const std::string path = HandFile("textures5.krz", false, [](KrzFieldFile& file) {
        for (const char* name : {"Texture::A", "Texture::B", "Texture::C"}) {
            file.BeginWriteField("Texture");
            file.PutString(name);
            file.BeginWriteBlock();
            file.WriteStringField("Media", "Video::clip");
            file.EndWriteBlockAndField();
        }
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    file->SetLegacyLayout(true);
    KrzArray<KrzFileTexture*> textures;
    // The textures come back through the array that the caller passes in, in file order.
    EXPECT_TRUE(reader.ReadGeometryTextures(mesh, textures));
    reader.CloseFile();
    ASSERT_EQ(textures.GetCount(), 3);
    // The type prefixes are gone after reading: "Texture::A" becomes "A" and "Video::clip" becomes
    // "clip".
    EXPECT_STREQ(textures[0]->GetName(), "A");
    EXPECT_STREQ(textures[2]->GetName(), "C");
    EXPECT_EQ(textures[1]->GetMediaName(), "clip");
    // The textures handed back through the array are destroyed here one by one.
    for (KrzFileTexture* texture : textures) texture->Destroy();
    scene->Destroy();
}

TEST_F(V6RecordsIIVersion5Test, FlatTakesReadBackOntoTheScene)
{
    // Makes the same node and material names in the source and in the copy, so that the names
    // stored in the takes find their objects again in the new scene.
    auto build = [&](KrzScene* scene) {
        KrzNode* mover = KrzNode::Create(scene, "mover");
        scene->GetRootNode()->AddChild(mover);
        KrzSurfacePhong::Create(scene, "Shiny");
        return mover;
    };
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* mover = build(scene);
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Base");
    stack->AddMember(layer);
    KrzAnimCurveNode* node = mover->FindProperty("Lcl Translation").GetCurveNode(layer, true);
    KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "curve");
    curve->KeyModifyBegin();
    // The keys start at 2 s instead of 0, which makes the shift applied on reading visible. They
    // sit on channel 1, so the read must also put them back on the right channel.
    curve->KeySetValue(curve->KeyAdd(KrzTimeValue(2 * KrzTimeValue::TicksPerSecond)), 4.0f);
    curve->KeySetValue(curve->KeyAdd(KrzTimeValue(3 * KrzTimeValue::TicksPerSecond)), 6.0f);
    curve->KeyModifyEnd();
    node->ConnectToChannel(curve, 1);
    const std::string path = Path("flat5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        writer.SetFileMode(1);
        ASSERT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        writer.GetFieldFile()->SetLegacyLayout(true);
        EXPECT_TRUE(writer.WriteTakes(scene));
        ASSERT_TRUE(writer.CloseFile());
    }
    KrzScene* copy = KrzScene::Create(manager, "copy");
    KrzNode* readMover = build(copy);
    // The take info lives on the stack and the array holds just its address, so it must outlive
    // the read call below.
    KrzTakeInfo take;
    take.name = KrzString("Take");
    take.importName = take.name;
    // As the take list gives it from the file.
    take.localTimeSpan = KrzTimeRange{KrzTimeValue(2 * KrzTimeValue::TicksPerSecond), KrzTimeValue(3 * KrzTimeValue::TicksPerSecond)};
    // These two fields ask for a shift: kind 0 with a time of 10 s moves the start of the take to
    // that time, here by 8 s.
    take.extra32 = 0;
    take.extra64 = 10 * KrzTimeValue::TicksPerSecond;
    KrzArray<KrzTakeInfo*> takes;
    takes.Add(&take);
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
    file->SetLegacyLayout(true);
    // Names from the file are resolved by this callback to nodes of the copy, so the keys land in
    // the new scene and not in the source.
    EXPECT_TRUE(KrzV5ReadTakes(*file, *copy, takes, [&](const char* name) -> KrzObject* {
        return copy->GetRootNode()->FindChild(name, true);
    }, importer, &status));
    reader.CloseFile();
    KrzAnimStack* readStack = nullptr;
    // The stack is searched by name, because the read call returns only success or failure.
    for (int i = 0; i < copy->GetSrcObjectCount(KrzAnimStack::ClassId); ++i) {
        KrzObject* candidate = copy->GetSrcObject(KrzAnimStack::ClassId, i);
        if (std::string(candidate->GetName()) == "Take") readStack = static_cast<KrzAnimStack*>(candidate);
    }
    ASSERT_NE(readStack, nullptr);
    // The flat form does not bring the layer's name back: the source layer was "Base", and the
    // layer made on reading is "Layer0".
    EXPECT_STREQ(readStack->AnimLayerAt(0)->GetName(), "Layer0");
    KrzAnimCurveNode* readNode = readMover->FindProperty("Lcl Translation").GetCurveNode(readStack->AnimLayerAt(0), false);
    ASSERT_NE(readNode, nullptr);
    KrzAnimCurve* readCurve = readNode->GetCurve(1, 0);
    ASSERT_NE(readCurve, nullptr);
    ASSERT_EQ(readCurve->KeyGetCount(), 2);
    // Offset kind 0 at 10 s: the first key moves from 2 s to 10 s.
    EXPECT_EQ(readCurve->KeyGetTime(0).Get(), 10 * KrzTimeValue::TicksPerSecond);
    // Only times move; the value of the second key stays 6.
    EXPECT_FLOAT_EQ(readCurve->KeyGetValue(1), 6.0f);
    const KrzTakeInfo* stored = copy->GetTakeInfo("Take");
    ASSERT_NE(stored, nullptr);
    // The copy's take info must follow the keys, so its local span now starts at 10 s instead of
    // the 2 s given above.
    EXPECT_EQ(stored->localTimeSpan.start.Get(), 10 * KrzTimeValue::TicksPerSecond);
    copy->Destroy();
    scene->Destroy();
}

// --- Section versions, the 5.8 layout, animated channels, media paths ---------------------------------

TEST_F(V6RecordsIIVersion5Test, ShininessBeforeSection3000IsScaledBy128)
{
    struct Case {
        const char* version;
        double exponent;
    };
    // The same stored 12.8 is read under two section versions. Before 3000 it counts on a scale of
    // 128 and is converted to one of 100: 12.8 * 100 / 128 = 10. From 3000 on it is taken as it
    // is.
    for (const Case& c : {Case{"2999", 10.0}, Case{"3000", 12.8}}) {
        SCOPED_TRACE(c.version);
        const std::string path = HandFile((std::string("shine") + c.version + ".krz").c_str(), false, [](KrzFieldFile& file) {
            file.BeginWriteField("Material");
            file.PutString("Material::Shiny");
            file.BeginWriteBlock();
            file.WriteDoubleField("Shininess", 12.8);
            file.EndWriteBlockAndField();
        });
        // The text header names the file's (and so its only section's) version.
        std::string text;
        {
            std::ifstream in(path, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The hand-built file carries 6100, so its header text is patched to obtain the older
        // version. This works because the file is ascii, and both numbers have four digits, which
        // keeps the length of the text the same.
        const std::string stamp = "KRZVersion: 6100";
        const std::size_t at = text.find(stamp);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, stamp.size(), std::string("KRZVersion: ") + c.version);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr)) << fileStatus.Message();
        ASSERT_TRUE(file.GetSectionIndex() != -1 || file.ReadFirstSection());
        // Confirms that the patched header reached the section; otherwise the shininess check
        // would test the wrong branch.
        EXPECT_EQ(file.GetSectionVersion(file.GetSectionIndex()), std::atoi(c.version));
        file.SetLegacyLayout(true);
        KrzSurfacePhong* material = KrzSurfacePhong::Create(manager, "");
        ASSERT_TRUE(file.FindField("Material"));
        // The record function is called directly on the field file, so this test needs no version
        // 5 reader object.
        EXPECT_TRUE(KrzV5ReadMaterialRecord(file, *material));
        file.ReleaseField();
        // The scaled value passes through a division, so a tiny tolerance is allowed here.
        EXPECT_NEAR(material->ShininessExponent.GetDouble(), c.exponent, 1e-12);
        material->Destroy();
    }
}

TEST_F(V6RecordsIIVersion5Test, ObjectsOfTheNewerLayoutReadTheirFieldsAndPropertyBlock)
{
    // A real clip is needed on disk while the file is built, since its contents are embedded
    // below.
    const std::string clip = Path("clip.avi");
    {
        std::ofstream out(clip, std::ios::binary);
        out << "frames";
    }
    // Writes a property block with a version and a single named value, the form the newer layout
    // uses inside an object record.
    auto properties = [](KrzFieldFile& file, const char* name, const char* value) {
        file.BeginWriteField("Properties");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 100);
        file.WriteStringField(name, value);
        file.EndWriteBlockAndField();
    };
    const std::string path = HandFile("objects58.krz", true, [&](KrzFieldFile& file) {
        file.BeginWriteField("Material");
        file.PutString("Material::Matte");
        file.BeginWriteBlock();
        file.WriteIntField("Version", 100);
        file.WriteStringField("ShadingModel", "Lambert");
        file.WriteIntField("MultiLayer", 1);
        // Combined values belong to the older layout: no conversion here.
        file.WriteDouble3Field("Diffuse", std::array<double, 3>{0.1, 0.2, 0.3}.data());
        properties(file, "Note", "matte");
        file.EndWriteBlockAndField();

        file.BeginWriteField("Texture");
        file.PutString("Texture::Wood");
        file.BeginWriteBlock();
        file.WriteStringField("TextureName", "Texture::Wood");
        file.WriteStringField("FileName", "/nowhere/wood.png");
        file.WriteStringField("RelativeFilename", "wood.png");
        file.WriteStringField("Media", "Video::WoodClip");
        properties(file, "Note", "grain");
        const double uv[2] = {0.25, 0.75};
        file.WriteDoublesField("ModelUVTranslation", uv, 2);
        file.BeginWriteField("Cropping");
        for (const std::int32_t value : {1, 2, 3, 4}) file.PutInt(value);
        file.EndWriteField();
        // Alpha and the swap flag are written with values other than the defaults. The checks
        // below expect the newer layout to leave both alone, as with the combined diffuse colour
        // above.
        file.WriteDoubleField("TextureAlpha", 0.5);
        file.WriteIntField("SwapUV", 1);
        file.EndWriteBlockAndField();

        file.BeginWriteField("Video");
        file.PutString("Video::WoodClip");
        file.BeginWriteBlock();
        file.WriteStringField("Type", "Clip");
        properties(file, "Path", clip.c_str());
        file.WriteIntField("UseMipMap", 1);
        file.WriteIntField("Version", 101);
        file.WriteIntField("OriginalFormat", 1);
        file.WriteStringField("OriginalFilename", clip.c_str());
        file.WriteStringField("Filename", clip.c_str());
        file.WriteStringField("RelativeFilename", "clip.avi");
        file.BeginWriteField("Content");
        // The clip's bytes are copied into the record, which is what lets the reader restore the
        // file later.
        EXPECT_TRUE(file.EmbedFile(clip.c_str(), "clip.avi"));
        file.EndWriteField();
        file.EndWriteBlockAndField();
    });
    // With the source clip removed, the contents found after reading can only come from the
    // embedded copy, and the path stored in the record no longer leads to a file.
    std::filesystem::remove(clip);

    // One file is opened under both layouts, to show that the flag and not the file decides what
    // the record readers do.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy);
        KrzSurfacePhong* material = KrzSurfacePhong::Create(manager, "Matte");
        KrzFileTexture* texture = KrzFileTexture::Create(manager, "Wood");
        KrzVideo* video = KrzVideo::Create(manager, "WoodClip");
        // The "Note" property is created empty beforehand, so the texts found after reading show
        // that the property block was applied.
        for (KrzObject* object : {static_cast<KrzObject*>(material), static_cast<KrzObject*>(texture)})
            KrzProperty::Create(object, KrzGetBuiltInDataType(KrzBuiltInDataType::KString), "Note", "", false);
        KrzFormatReaderV5 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
        KrzFieldFile* file = reader.GetFieldFile();
        ASSERT_TRUE(file->GetSectionIndex() != -1 || file->ReadFirstSection());
        file->SetLegacyLayout(legacy);
        if (legacy) {
            // The older layout lists clips in its "Media" block: a "Video" object reads nothing.
            ASSERT_TRUE(file->FindField("Video") && file->EnterFieldBlock());
            EXPECT_TRUE(reader.ReadVideo(video));
            file->LeaveFieldBlock();
            file->ReleaseField();
            // Reading a "Video" object in the older layout succeeds but must leave the clip
            // untouched, with no file name and no mipmap flag.
            EXPECT_EQ(video->GetFileName(), "");
            EXPECT_FALSE(video->GetUseMipMap());
        } else {
            // The object section's frame enters each record's block before the record reader.
            auto read = [&](const char* word, const std::function<bool()>& body) {
                // A failed assertion here leaves only this helper and not the test, since it
                // returns from the lambda. Entering and leaving the block are paired around the
                // body, so the next search starts at section level again.
                ASSERT_TRUE(file->FindField(word) && file->EnterFieldBlock());
                EXPECT_TRUE(body());
                file->LeaveFieldBlock();
                file->ReleaseField();
            };
            read("Material", [&] { return reader.ReadMaterial(material); });
            read("Texture", [&] { return reader.ReadTexture(texture); });
            read("Video", [&] { return reader.ReadVideo(video); });
            EXPECT_EQ(material->ShadingModel.GetString(), "lambert");
            EXPECT_TRUE(material->MultiLayer.GetBool());
            // The expected colour is that of a newly made material, so the check does not depend
            // on knowing the default value.
            EXPECT_EQ(material->DiffuseColor.GetVector(), KrzSurfacePhong::Create(manager, "fresh")->DiffuseColor.GetVector());
            EXPECT_EQ(material->FindProperty("Note").GetString(), "matte");
            EXPECT_STREQ(texture->GetName(), "Wood");
            EXPECT_STREQ(texture->GetFileName(), "/nowhere/wood.png");
            EXPECT_STREQ(texture->GetRelativeFileName(), "wood.png");
            EXPECT_EQ(texture->GetMediaName(), "WoodClip");
            EXPECT_EQ(texture->FindProperty("Note").GetString(), "grain");
            EXPECT_EQ(texture->GetUVTranslation().y, 0.75);
            EXPECT_EQ(texture->GetCroppingFourth(), 4);
            EXPECT_EQ(texture->TextureAlpha.GetDouble(), KrzFileTexture::Create(manager, "fresh")->TextureAlpha.GetDouble());
            EXPECT_FALSE(texture->GetSwapUV());
            EXPECT_TRUE(video->GetUseMipMap());
            EXPECT_TRUE(video->GetOriginalFileNameKnown());
            // The embedded clip is extracted and the clip names the written file.
            const std::string extracted = video->GetFileName().Text();
            // The clip must name a different path from the removed one, and the file there must
            // hold the bytes embedded above.
            EXPECT_NE(extracted, clip);
            std::ifstream in(extracted, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "frames");
        }
        reader.CloseFile();
        for (KrzObject* object : {static_cast<KrzObject*>(material), static_cast<KrzObject*>(texture), static_cast<KrzObject*>(video)})
            object->Destroy();
    }
}

TEST_F(V6RecordsIIVersion5Test, AnimatedChannelsAreListedTwiceInRecordOrder)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(scene, "Layer0");
    stack->AddMember(layer);
    // Attaches a curve to one channel of the property, with a key or without. An empty curve is
    // still connected, which lets the test tell a channel that has a curve from one that is
    // animated.
    auto animate = [&](const KrzProperty& property, int channel, bool withKeys) {
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "curve");
        if (withKeys) {
            curve->KeyModifyBegin();
            curve->KeySetValue(curve->KeyAdd(KrzTimeValue(0)), 1.0f);
            curve->KeyModifyEnd();
        }
        property.GetCurveNode(layer, true)->ConnectToChannel(curve, channel);
    };
    KrzSurfacePhong* shiny = KrzSurfacePhong::Create(scene, "Shiny");
    animate(shiny->ShininessExponent, 0, true);
    // Animating a single channel of a colour is enough for the whole property to be listed.
    animate(shiny->DiffuseColor, 2, true);
    animate(shiny->ReflectionFactor, 0, true);
    // A curve without keys animates nothing.
    animate(shiny->AmbientColor, 0, false);
    KrzSurfacePhong* still = KrzSurfacePhong::Create(scene, "Still");
    KrzFileTexture* wood = KrzFileTexture::Create(scene, "Wood");
    animate(wood->TextureAlpha, 0, true);
    animate(wood->Scaling, 1, true);

    const std::string path = Path("animated5.krz");
    {
        KrzFormatWriterV5 writer(manager, exporter, 0, &writeStatus);
        writer.SetFileMode(0);
        ASSERT_TRUE(writer.CreateFile(path.c_str())) << writeStatus.Message();
        // The records list what the write's channel flags found.
        ASSERT_TRUE(writer.CollectChannelFlags(scene));
        EXPECT_TRUE(writer.WriteMaterial(shiny));
        EXPECT_TRUE(writer.WriteMaterial(still));
        EXPECT_TRUE(writer.WriteTexture(wood));
        ASSERT_TRUE(writer.CloseFile()) << writeStatus.Message();
    }
    KrzStatus fileStatus;
    KrzFieldFile file(false, &fileStatus);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr)) << fileStatus.Message();
    ASSERT_TRUE(file.GetSectionIndex() != -1 || file.ReadFirstSection());
    // Takes the next record of this word and returns the contents of its two name fields. A
    // missing field gives an empty list. Leaving and releasing the record moves the search on, so
    // a second call with the same word reads the following record.
    auto lists = [&](const char* word) {
        std::vector<std::vector<std::string>> found;
        EXPECT_TRUE(file.FindField(word) && file.EnterFieldBlock());
        for (const char* field : {"AnimatedProperty", "Animated"}) {
            std::vector<std::string> names;
            if (file.FindField(field)) {
                for (int i = 0; i < file.GetValueCount(); ++i) names.push_back(file.NextString());
                file.ReleaseField();
            }
            found.push_back(names);
        }
        file.LeaveFieldBlock();
        file.ReleaseField();
        return found;
    };
    // The names follow the record's own order and wording: shininess was animated first yet comes
    // last, and the reflection factor appears as "Reflectivity". The ambient colour is absent
    // because its curve has no keys.
    const std::vector<std::string> material{"Diffuse", "Reflectivity", "Shininess"};
    EXPECT_EQ(lists("Material"), (std::vector<std::vector<std::string>>{material, material}));
    // The second material has no animation, so both of its lists come back empty.
    EXPECT_EQ(lists("Material"), (std::vector<std::vector<std::string>>{{}, {}}));
    // The same rule holds for the texture: alpha was animated before scaling but is listed after
    // it.
    const std::vector<std::string> texture{"Scaling", "Alpha"};
    EXPECT_EQ(lists("Texture"), (std::vector<std::vector<std::string>>{texture, texture}));
    scene->Destroy();
}

TEST_F(V6RecordsIIVersion5Test, MediaPathPrefersAnExistingAbsoluteThenAnExistingRelativeFile)
{
    // Two of the names used below exist in the test folder; "gone.png" and "missing.png" are not
    // created, which separates the cases.
    for (const char* name : {"abs.png", "rel.png"}) std::ofstream(Path(name)) << "x";
    // The file has no records of its own. It has to be open because relative names are resolved
    // against its folder.
    const std::string path = HandFile("media5.krz", true, [](KrzFieldFile&) {});
    KrzFormatReaderV5 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str())) << status.Message();
    struct Case {
        std::string absolute;
        std::string relative;
        std::string chosen;
    };
    // An existing absolute file wins even when the relative one exists too. If the absolute file
    // is gone, the relative file is used when it exists. With both names empty the result is empty
    // as well, not the folder of the open file.
    const Case cases[] = {
        {Path("abs.png"), "rel.png", Path("abs.png")},
        {Path("gone.png"), "rel.png", Path("rel.png")},
        // Neither exists: the absolute name when given, else the relative one beside the file.
        {Path("gone.png"), "missing.png", Path("gone.png")},
        {"", "missing.png", Path("missing.png")},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.absolute + " | " + c.relative);
        EXPECT_EQ(std::string(reader.ChooseMediaPath(c.absolute.c_str(), c.relative.c_str()).Text()), c.chosen);
    }
    reader.CloseFile();
}
