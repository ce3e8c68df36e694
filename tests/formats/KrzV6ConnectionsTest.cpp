// The version 6 connection records: what the writer puts into "Connections" for a scene (the OO
// rule, property kinds, the root as "Model::Scene") and how the reader resolves hand-built blocks
// (the node-to-attribute redirection, unknown kinds and names, repeated records, cycles).
#include "KrzV6FixtureSupport.h"

#include "formats/native6/KrzV6RecordsII.h"

#include "objects/KrzProperty.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"
#include "geometry/KrzMesh.h"

#include <algorithm>
#include <array>
#include <map>

using namespace krzsdk;

namespace {

using Record = std::vector<std::string>;

// Tests the "Connections" block in both directions. For the writer, a scene is saved and its
// records are parsed back into plain lists of text. For the reader, files are built from such
// lists and the resulting object graph is inspected. Some tests let a full Read create the
// objects, while others create them in code and register them under their full names, so that just
// name lookup and connecting are exercised. The last test runs the version 5 function on similar
// records to show where its rules differ.
class V6ConnectionsTest : public krztest::V6FileTest {
protected:
    // Every "Connect" record of the file's "Connections" block, its texts in order.
    std::vector<Record> Connections(const std::string& path)
    {
        std::vector<Record> records;
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        EXPECT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr)) << fileStatus.Message();
        // A file without the block gives an empty list, not a failure here; the caller's checks
        // for wanted records then fail.
        if (!file.FindField("Connections") || !file.EnterFieldBlock()) return records;
        // Each search moves on to the next "Connect" field, and the current one is released at the
        // end of the pass before searching again.
        while (file.FindField("Connect")) {
            Record record;
            // The number of texts depends on the kind: "OO" has three, "OP" four and "PP" five.
            // Reading them by count keeps records of every length whole.
            const int count = file.GetValueCount();
            for (int i = 0; i < count; ++i) record.push_back(file.NextString());
            records.push_back(record);
            file.ReleaseField();
        }
        return records;
    }

    static bool Has(const std::vector<Record>& records, const Record& wanted)
    {
        // Records match only as a whole: kind, names, order and length must agree, so an "OO"
        // record with source and destination swapped is not found.
        return std::find(records.begin(), records.end(), wanted) != records.end();
    }

    // A file whose objects are the given (type word, name, subtype) records and whose
    // connections are the given records.
    std::string ConnectionFile(const char* name, bool binary, const std::vector<std::array<const char*, 3>>& objects,
                               const std::vector<Record>& records, int repeat = 1)
    {
        return HandFile(name, binary, [&](KrzFieldFile& file) {
            std::vector<const char*> types;
            // One type word is passed per object, repeats included: two models give "Model" twice.
            for (const auto& object : objects) types.push_back(object[0]);
            krztest::WriteV6Definitions(file, types);
            file.BeginWriteField("Objects");
            file.BeginWriteBlock();
            // With no objects the block is still written, but empty. Tests that register their own
            // objects rely on this.
            for (const auto& object : objects) {
                file.BeginWriteField(object[0]);
                file.PutString(object[1]);
                file.PutString(object[2]);
                file.BeginWriteBlock();
                file.WriteIntField("Version", 100);
                file.EndWriteBlockAndField();
            }
            file.EndWriteBlockAndField();
            file.BeginWriteField("Connections");
            file.BeginWriteBlock();
            // The whole list is repeated, not each record in turn, so with several records the
            // duplicates are not neighbours and comparing with the previous record alone would not
            // catch them.
            for (int r = 0; r < repeat; ++r) {
                for (const Record& record : records) {
                    file.BeginWriteField("Connect");
                    for (const std::string& text : record) file.PutString(text.c_str());
                    file.EndWriteField();
                }
            }
            file.EndWriteBlockAndField();
        });
    }
};

} // namespace

TEST_F(V6ConnectionsTest, WriterFollowsTheObjectRuleAndNamesTheRootScene)
{
    for (const bool models : {true, false}) {
        SCOPED_TRACE(models);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        // The root's own name must differ from "Scene" for this test to mean something: the file
        // has to say "Model::Scene" while the node is still called "RootNode" after writing.
        scene->GetRootNode()->SetName("RootNode");
        KrzNode* cube = KrzNode::Create(scene, "Cube");
        KrzNode* curveNode = KrzNode::Create(scene, "Curve");
        scene->GetRootNode()->AddChild(cube);
        scene->GetRootNode()->AddChild(curveNode);
        cube->SetNodeAttribute(KrzMesh::Create(scene, "CubeMesh"));
        curveNode->SetNodeAttribute(KrzNurbsCurve::Create(scene, "CurveShape"));
        KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, "Shiny");
        // Connecting to the root property stands for the object itself and is written as "OO";
        // connecting to a named property, as with "Visibility" below, is written as "OP" with the
        // property name last.
        cube->GetRootProperty().ConnectSourceObject(material);
        KrzFileTexture* texture = KrzFileTexture::Create(scene, "Wood");
        cube->FindPropertyHierarchical("Visibility").ConnectSourceObject(texture);
        // Unsaved objects take part on neither side.
        KrzFileTexture* hidden = KrzFileTexture::Create(scene, "Hidden");
        hidden->SetFlags(KrzObject::FlagSavable, false);
        cube->FindPropertyHierarchical("Visibility").ConnectSourceObject(hidden);
        settings->SetBoolProp("Export|AdvOptGrp|Krz|Model", models);

        const std::string path = Path(models ? "with.krz" : "without.krz");
        ASSERT_TRUE(Write(scene, path, 0)) << writeStatus.Message();
        // The option is switched back on straight after writing, so that the changed setting does
        // not outlast this pass.
        settings->SetBoolProp("Export|AdvOptGrp|Krz|Model", true);
        EXPECT_STREQ(scene->GetRootNode()->GetName(), "RootNode");
        const std::vector<Record> records = Connections(path);
        EXPECT_TRUE(Has(records, {"OO", "Model::Cube", "Model::Scene"}));
        EXPECT_TRUE(Has(records, {"OO", "Material::Shiny", "Model::Cube"}));
        EXPECT_TRUE(Has(records, {"OP", "Texture::Wood", "Model::Cube", "Visibility"}));
        // The mesh gets no attribute record in either pass, while the curve gets one just when the
        // model option is on.
        EXPECT_FALSE(Has(records, {"OO", "Geometry::CubeMesh", "Model::Cube"}));
        EXPECT_EQ(Has(records, {"OO", "Geometry::CurveShape", "Model::Curve"}), models);
        // Every text of every record is searched, so the unsaved texture is caught as source or
        // destination and under any type prefix.
        for (const Record& record : records)
            for (const std::string& text : record) EXPECT_EQ(text.find("Hidden"), std::string::npos);
        scene->Destroy();
    }
}

TEST_F(V6ConnectionsTest, TexturesOnCameraNodesReachTheCamera)
{
    // The source is named first and the destination second. A texture aimed at the camera's node
    // must move on to the camera, while one aimed at the mesh's node stays on the node; the
    // deformer, in contrast, moves on to the mesh.
    const std::vector<Record> records = {
        {"OO", "Texture::Plate", "Model::Cam"},
        {"OO", "Texture::Wood", "Model::Box"},
        {"OP", "Texture::Back", "Model::Cam", "Background Texture"},
        {"OO", "Deformer::Skin", "Model::Box"},
        // Unknown kinds, names and properties change nothing.
        {"OOO", "Texture::Wood", "Model::Cam"},
        {"XY", "Texture::Wood", "Model::Cam"},
        {"OO", "Texture::Nothing", "Model::Cam"},
        {"OP", "Texture::Wood", "Model::Box", "No Such Property"},
        {"PP", "Model::Box", "Lcl Nothing", "Model::Cam", "Lcl Translation"},
    };
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        // The division gives 1111 passes over nine records, 9999 in all. The 9 is the length of
        // the list above and must change with it. If repeats were connected again, the counts
        // below would exceed one thousand.
        const std::string path = ConnectionFile(binary ? "cam.krz" : "cam_a.krz", binary, {}, records, 10000 / 9);
        KrzScene* scene = KrzScene::Create(manager, "read");
        KrzNode* cam = KrzNode::Create(scene, "Cam");
        KrzNode* box = KrzNode::Create(scene, "Box");
        KrzCamera* camera = KrzCamera::Create(scene, "CamShape");
        KrzMesh* mesh = KrzMesh::Create(scene, "BoxMesh");
        // The attributes must be in place before the connections are read, because the redirection
        // goes from a node to its attribute.
        cam->SetNodeAttribute(camera);
        box->SetNodeAttribute(mesh);
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
        // Objects are entered under the full name with its type prefix, exactly as the records
        // spell it. "Texture::Nothing" is deliberately left out, so its record finds no source.
        reader.EnterObject("Model::Cam", cam);
        reader.EnterObject("Model::Box", box);
        for (const char* name : {"Plate", "Back", "Wood"}) {
            KrzString full("Texture::");
            full += name;
            reader.EnterObject(full.Text(), KrzFileTexture::Create(scene, name));
        }
        reader.EnterObject("Deformer::Skin", KrzSkin::Create(scene, "Skin"));
        // The call succeeds although five of the nine records cannot be connected.
        EXPECT_TRUE(reader.ReadConnections(scene));
        reader.CloseFile();
        // Each record connected once, though the block repeats it.
        // "Background Texture" lands on the camera's property, or on the camera without one.
        const KrzProperty background = camera->FindPropertyHierarchical("Background Texture");
        // With the property present, only "Plate" is connected to the camera object itself;
        // without it "Back" joins it there, giving 2.
        EXPECT_EQ(camera->GetSrcObjectCount(KrzTexture::ClassId), background.IsValid() ? 1 : 2);
        if (background.IsValid()) {
            EXPECT_EQ(background.GetSourceObjectCountAny(), 1);
        }
        EXPECT_EQ(cam->GetSrcObjectCount(KrzTexture::ClassId), 0);
        // Only "Wood" counts here. The record naming "No Such Property" must not fall back to
        // connecting the texture to the node a second time.
        EXPECT_EQ(box->GetSrcObjectCount(KrzTexture::ClassId), 1);
        EXPECT_EQ(mesh->GetSrcObjectCount(KrzTexture::ClassId), 0);
        EXPECT_EQ(mesh->GetSrcObjectCount(KrzDeformer::ClassId), 1);
        EXPECT_EQ(box->GetSrcObjectCount(KrzDeformer::ClassId), 0);
        scene->Destroy();
    }
}

TEST_F(V6ConnectionsTest, PropertyKindsAndTheDocumentAsSource)
{
    const std::vector<std::array<const char*, 3>> objects = {
        {"Model", "Model::A", "Null"}, {"Model", "Model::B", "Null"},
    };
    // "PP" names an object and a property on both sides. "PO" ends with an object, so its link
    // lands on that object's root property. "EP" starts with a text that names no object; the
    // scene stands in as source.
    const std::vector<Record> records = {
        {"PP", "Model::A", "Lcl Translation", "Model::B", "Lcl Translation"},
        {"PO", "Model::A", "Lcl Rotation", "Model::B"},
        {"EP", "any text at all", "Model::B", "Lcl Scaling"},
    };
    // The records are written twice, yet each count below must be 1.
    const std::string path = ConnectionFile("kinds.krz", true, objects, records, 2);
    KrzScene* scene = KrzScene::Create(manager, "read");
    ASSERT_TRUE(Read(scene, path)) << status.Message();
    KrzObject* a = nullptr;
    KrzObject* b = nullptr;
    for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
        KrzObject* node = scene->GetSrcObject(KrzNode::ClassId, i);
        // In the scene the nodes go by their plain names, without the "Model::" prefix used in the
        // file.
        if (std::string(node->GetName()) == "A") a = node;
        if (std::string(node->GetName()) == "B") b = node;
    }
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const KrzProperty translation = b->FindPropertyHierarchical("Lcl Translation");
    // Asserting the count first makes sure that index 0 exists before it is read.
    ASSERT_EQ(translation.GetSourcePropertyCount(), 1);
    EXPECT_EQ(translation.GetSourceProperty(0), a->FindPropertyHierarchical("Lcl Translation"));
    ASSERT_EQ(b->GetRootProperty().GetSourcePropertyCount(), 1);
    EXPECT_EQ(b->GetRootProperty().GetSourceProperty(0), a->FindPropertyHierarchical("Lcl Rotation"));
    const KrzProperty scaling = b->FindPropertyHierarchical("Lcl Scaling");
    ASSERT_EQ(scaling.GetSourceObjectCountAny(), 1);
    EXPECT_EQ(scaling.GetSourceObjectAt(0), scene);
    scene->Destroy();
}

TEST_F(V6ConnectionsTest, NodeCyclesFailUnlessRelaxed)
{
    const std::vector<std::array<const char*, 3>> objects = {
        {"Model", "Model::A", "Null"}, {"Model", "Model::B", "Null"},
    };
    // A hangs under the scene and B under A; the third record then puts A under B and closes the
    // loop.
    const std::vector<Record> records = {
        {"OO", "Model::A", "Model::Scene"}, {"OO", "Model::B", "Model::A"}, {"OO", "Model::A", "Model::B"}};
    const std::string path = ConnectionFile("cycle.krz", true, objects, records);
    KrzScene* scene = KrzScene::Create(manager, "read");
    EXPECT_FALSE(Read(scene, path));
    // The code must be checked before the second read, which reports through the same status.
    EXPECT_EQ(static_cast<int>(status.code), 8);
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", true);
    // The same file is accepted once the relaxed option is on, so the cycle alone caused the
    // refusal above.
    EXPECT_TRUE(Read(scene, path)) << status.Message();
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", false);
    scene->Destroy();
}

TEST_F(V6ConnectionsTest, VersionFiveKnowsThreeKindsAndNoRedirection)
{
    const std::vector<Record> records = {
        {"OO", "Texture::Plate", "Model::Cam"},
        {"OP", "Texture::Back", "Model::Cam", "Background Texture"},
        {"OP", "Texture::Back", "Model::Cam", "Visibility"},
        {"PO", "Model::Box", "Lcl Rotation", "Model::Cam"},
        {"PP", "Model::Box", "Lcl Translation", "Model::Cam", "Lcl Translation"},
        {"EP", "doc", "Model::Cam", "Lcl Scaling"},
    };
    const std::string path = ConnectionFile("v5.krz", true, {}, records, 2);
    KrzScene* scene = KrzScene::Create(manager, "read");
    KrzNode* cam = KrzNode::Create(scene, "Cam");
    KrzNode* box = KrzNode::Create(scene, "Box");
    KrzCamera* camera = KrzCamera::Create(scene, "CamShape");
    cam->SetNodeAttribute(camera);
    KrzFileTexture* plate = KrzFileTexture::Create(scene, "Plate");
    KrzFileTexture* back = KrzFileTexture::Create(scene, "Back");
    const std::map<std::string, KrzObject*> names = {
        {"Model::Cam", cam}, {"Model::Box", box}, {"Texture::Plate", plate}, {"Texture::Back", back}};
    KrzStatus fileStatus;
    KrzFieldFile file(false, &fileStatus);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
    // The lookup returns null for a name it does not know, and a null name is treated as an empty
    // one, which the map does not hold.
    EXPECT_TRUE(KrzV5ReadConnections(file, [&](const char* name) -> KrzObject* {
        const auto found = names.find(name != nullptr ? name : "");
        return found != names.end() ? found->second : nullptr;
    }));
    // "Plate" stays on the node and the camera gets nothing, where version 6 would move it. "Back"
    // is not counted, since it hangs on the "Visibility" property instead.
    EXPECT_EQ(cam->GetSrcObjectCount(KrzTexture::ClassId), 1);
    EXPECT_EQ(camera->GetSrcObjectCount(KrzTexture::ClassId), 0);
    // Both copies of the record lead to a single connection, so repeats are dropped in version 5
    // as well.
    EXPECT_EQ(cam->FindPropertyHierarchical("Visibility").GetSourceObjectCountAny(), 1);
    ASSERT_EQ(cam->GetRootProperty().GetSourcePropertyCount(), 1);
    // "PP" and "EP" are the kinds version 5 does not know. Their records are passed over without
    // failing the read, and both properties stay unconnected.
    EXPECT_EQ(cam->FindPropertyHierarchical("Lcl Translation").GetSourcePropertyCount(), 0);
    EXPECT_EQ(cam->FindPropertyHierarchical("Lcl Scaling").GetSourceObjectCountAny(), 0);
    scene->Destroy();
}
