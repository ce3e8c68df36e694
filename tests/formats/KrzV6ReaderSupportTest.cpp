// The version 6 reader's support operations: name tables, duplicate textures merged with their
// layer elements remapped, object creation by file type, and the small look-ups.
#include "KrzV6FixtureSupport.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzTextList.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

using namespace krzsdk;

namespace {

using V6ReaderSupportTest = krztest::V6FileTest;

} // namespace

// Calls the reader's helpers directly and compares what they return with the writer's tables or
// with the scene they changed. The first test needs no reader object, since the look-ups are
// static. The other two build a small scene, hand it to a reader and check both the scene and the
// reader's own object table; the last also writes the scene in three encodings and opens the
// results.
TEST_F(V6ReaderSupportTest, NameTablesFollowTheWrittenNames)
{
    struct Producer {
        const char* in;
        const char* out;
    };
    // A name loses its prefix only when the rest matches in full: "Producer Topper" begins with
    // "Producer Top" and still comes back unchanged, as does the ordinary "Cam".
    for (const Producer& p : {Producer{"Model::Producer Top", "Producer Top"}, Producer{"Model::Camera Switcher", "Camera Switcher"},
                              Producer{"Producer Top", "Producer Top"}, Producer{"Model::Producer Topper", "Model::Producer Topper"},
                              Producer{"Model::Cam", "Model::Cam"}})
        EXPECT_STREQ(KrzFormatReaderV6::ProducerCameraShortName(p.in), p.out) << p.in;
    // A name changed in the writer's table but not in the reader's fails here for that code.
    for (std::int32_t code = 1; code <= 31; ++code)
        EXPECT_EQ(KrzFormatReaderV6::BlendModeFromName(KrzFormatWriterV6::BlendModeName(code)), code) << code;
    // The writer gives one text for code 5, so at least two of these three names reach 5 without
    // being the name written for it.
    EXPECT_EQ(KrzFormatReaderV6::BlendModeFromName("Translucent"), 5);
    EXPECT_EQ(KrzFormatReaderV6::BlendModeFromName("Screen"), 5);
    EXPECT_EQ(KrzFormatReaderV6::BlendModeFromName(""), 5);
    for (std::int32_t code = 0; code <= 5; ++code)
        EXPECT_EQ(KrzFormatReaderV6::MappingModeFromName(KrzFormatWriterV6::MappingModeName(code)), code) << code;
    EXPECT_EQ(KrzFormatReaderV6::MappingModeFromName("byvertice"), 0);

    KrzTextList list;
    list.Add("alpha");
    list.Add("beta");
    list.Add("beta");
    // With "beta" added twice the first position, 1, is returned. The comparison respects case,
    // and both a miss and a null text give -1.
    EXPECT_EQ(KrzFormatReaderV6::IndexOfText("beta", list), 1);
    EXPECT_EQ(KrzFormatReaderV6::IndexOfText("Beta", list), -1);
    EXPECT_EQ(KrzFormatReaderV6::IndexOfText(nullptr, list), -1);
}

TEST_F(V6ReaderSupportTest, DuplicateTexturesMergeIntoTheFirst)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFileTexture* first = KrzFileTexture::Create(scene, "Wood");
    KrzFileTexture* same = KrzFileTexture::Create(scene, "Wood1");
    KrzFileTexture* other = KrzFileTexture::Create(scene, "Stone");
    for (KrzFileTexture* texture : {first, same}) texture->SetFileName("/textures/wood.png");
    other->SetFileName("/textures/stone.png");
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    KrzNode* node = KrzNode::Create(scene, "node");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    // GetLayer(0) below needs a layer, so one is added if the new mesh starts without any.
    if (mesh->GetLayerCount() == 0) mesh->AppendLayer();
    KrzLayerElementTexture* element = KrzLayerElementTexture::Create(mesh, "diffuse");
    ASSERT_NE(element, nullptr);
    mesh->GetLayer(0)->SetTextureElement(14, element);
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    // The duplicate sits at index 0 and the distinct texture at index 1, so the merge has to
    // replace one entry and leave its neighbour in place.
    element->GetDirectArray()->Add(same);
    element->GetDirectArray()->Add(other);

    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    // The duplicate is also entered in the reader's table, because the merge must drop that entry
    // too; otherwise later look-ups would still return the merged texture.
    reader.EnterObject("Texture::Wood1", same);
    ASSERT_TRUE(reader.MergeDuplicateTextures(scene));
    EXPECT_EQ(scene->GetTextureCount(), 2);
    EXPECT_EQ(reader.FindObject("Texture::Wood1"), nullptr);
    EXPECT_EQ(element->GetDirectArray()->GetAt(0), first);
    EXPECT_EQ(element->GetDirectArray()->GetAt(1), other);
    scene->Destroy();
}

TEST_F(V6ReaderSupportTest, ObjectsOfUnknownFileTypesGetARuntimeClass)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    KrzObject* object = reader.CreateObjectOfFileType(scene, "Gadget", "Spinner", "spin", 0x100);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetRuntimeClassInfo().GetName(), "Gadget_Spinner");
    EXPECT_TRUE(object->TestFlags(0x100));
    EXPECT_EQ(reader.FindObject(object->GetNameWithNameSpace().Text()), object);
    EXPECT_TRUE(scene->GetRootProperty().IsConnectedSourceObject(object));
    // The class registered once serves the next object of that type.
    KrzObject* second = reader.CreateObjectOfFileType(scene, "Gadget", "Spinner", "spin2", 0);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->GetRuntimeClassInfo() == object->GetRuntimeClassInfo());

    // The kind passed to the writer must be the kind that the opened file reports.
    for (const std::int32_t kind : {0, 1, 2}) {
        const std::string path = Path("encoding" + std::to_string(kind) + ".krz");
        ASSERT_TRUE(Write(scene, path, kind)) << writeStatus.Message();
        KrzFormatReaderV6 opened(manager, importer, 0, &status);
        ASSERT_TRUE(opened.OpenFile(path.c_str()));
        EXPECT_EQ(opened.GetFileEncoding(), kind);
        opened.CloseFile();
    }
    scene->Destroy();
}
