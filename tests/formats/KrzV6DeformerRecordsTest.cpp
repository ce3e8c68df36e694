// The version 6 deformer, pose and selection records written and read back (binary and ASCII),
// and hand-built blocks for counts, weights and inline clusters a file may get wrong.
#include "KrzV6FixtureSupport.h"

#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzMesh.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace krzsdk;

namespace {

// Checks that deformer, pose and selection records survive a write and a read, and that the reader
// copes with cluster and pose records whose counts and lists disagree. The round-trip tests build
// a scene, write it, read it into a second scene and compare the two. The others build a few
// records with HandFile and mostly call a single reader method, which needs the file opened, its
// first section read and the right field found beforehand. They share the fixture's manager and
// settings, which SetUp makes anew for each test.
class V6DeformerTest : public krztest::V6FileTest {
protected:
    template <typename T>
    static T* First(KrzScene* scene)
    {
        // The count is asked first so that index 0 is not requested from an empty list. The cast
        // relies on the ClassId filter returning objects of T or of a class derived from it.
        return scene->GetSrcObjectCount(T::ClassId) > 0 ? static_cast<T*>(scene->GetSrcObject(T::ClassId, 0)) : nullptr;
    }
    template <typename T>
    static T* Named(KrzScene* scene, const char* name)
    {
        for (int i = 0; i < scene->GetSrcObjectCount(T::ClassId); ++i) {
            auto* object = static_cast<T*>(scene->GetSrcObject(T::ClassId, i));
            // Names need not be unique; the first match in source order is returned, and a null
            // result tells the caller that the object was not read.
            if (std::strcmp(object->GetName(), name) == 0) return object;
        }
        return nullptr;
    }
    static KrzMatrix Translation(double x, double y, double z)
    {
        // The vectors are translation, rotation and scale, so the scale must be 1 for a plain
        // move. The offset lands in row 3: Translation(5, 0, 0) gives Get(3, 0) == 5.
        return KrzMatrix(KrzVector4(x, y, z, 0.0), KrzVector4(0.0, 0.0, 0.0, 0.0), KrzVector4(1.0, 1.0, 1.0, 0.0));
    }
    // Reads the open file's first "Deformer" cluster record by hand into a new cluster.
    KrzCluster* ReadHandCluster(const std::function<void(KrzFieldFile&)>& body, bool inlineForm = false)
    {
        // The record carries the text "Model::bone" and then a block holding whatever the body
        // writes. HandFile has closed the file when it returns, so it can be opened for reading
        // below.
        const std::string path = HandFile("cluster.krz", true, [&](KrzFieldFile& file) {
            file.BeginWriteField(inlineForm ? "Link" : "Deformer");
            file.PutString("Model::bone");
            file.BeginWriteBlock();
            body(file);
            file.EndWriteBlockAndField();
        });
        KrzCluster* cluster = KrzCluster::Create(manager, "cluster");
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        // This helper returns a value, so it can only use the EXPECT forms; the ASSERT forms need
        // a function returning void. A failure here therefore does not stop the steps that follow.
        EXPECT_TRUE(reader.OpenFile(path.c_str()));
        KrzFieldFile* file = reader.GetFieldFile();
        EXPECT_TRUE(file->ReadFirstSection());
        EXPECT_TRUE(file->FindField(inlineForm ? "Link" : "Deformer"));
        // The two reader methods start from different places. ReadLinkCluster is called on the
        // found field, with its text still unread and its block not entered, while ReadCluster
        // expects the block to be entered already and leaves it to the caller to step out.
        if (inlineForm) {
            EXPECT_TRUE(reader.ReadLinkCluster(cluster));
        } else {
            EXPECT_TRUE(file->EnterFieldBlock());
            EXPECT_TRUE(reader.ReadCluster(cluster));
            file->LeaveFieldBlock();
        }
        // Both forms end with the field still held, so it is released once here before the file is
        // closed.
        file->ReleaseField();
        reader.CloseFile();
        return cluster;
    }
};

TEST_F(V6DeformerTest, SkinClusterPosesAndSelectionsRoundTrip)
{
    // Kind 0 writes ASCII and kind 1 binary. Each pass builds its own scene, so the second form is
    // not checked against leftovers of the first.
    for (std::int32_t kind : {0, 1}) {
        SCOPED_TRACE(kind);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* bone = KrzNode::Create(scene, "bone");
        KrzNode* hip = KrzNode::Create(scene, "hip");
        scene->GetRootNode()->AddChild(bone);
        scene->GetRootNode()->AddChild(hip);
        KrzSkin* skin = KrzSkin::Create(scene, "skin");
        // 12.5, like the weights 0.25 and 0.75 below, is an exact binary fraction, so the values
        // can be compared with EXPECT_EQ even after passing through ASCII text.
        skin->SetDeformAccuracy(12.5);
        KrzCluster* cluster = KrzCluster::Create(scene, "cluster");
        cluster->SetLinkMode(KrzCluster::LinkTotalOne);
        cluster->SetUserData("id7", "some text");
        cluster->AddControlPointIndex(3, 0.25);
        cluster->AddControlPointIndex(8, 0.75);
        // Each matrix moves by different amounts: link (1, 2, 3), transform (5, 0, 0), parent (0,
        // 0, 9). Mixing up two of them in the file would change the numbers checked after the
        // read.
        cluster->SetTransformLinkMatrix(Translation(1, 2, 3));
        cluster->SetTransformMatrix(Translation(5, 0, 0));
        cluster->SetTransformParentMatrix(Translation(0, 0, 9));
        KrzPose* bind = KrzPose::Create(scene, "bind");
        bind->SetPoseType(true);
        bind->Add(bone, KrzGeneralMatrix(Translation(1, 0, 0)));
        bind->Add(hip, KrzGeneralMatrix(Translation(0, 1, 0)));
        scene->AddPose(bind);
        KrzPose* rest = KrzPose::Create(scene, "rest");
        rest->SetPoseType(false);
        // The last argument marks the matrix as local. The bind pose entries leave it out, and the
        // checks below expect false for bind entry 0 and true for this one.
        rest->Add(hip, KrzGeneralMatrix(Translation(0, 0, 4)), true);
        scene->AddPose(rest);
        KrzSelectionNode* first = KrzSelectionNode::Create(scene, "sel1");
        first->mIsTheNodeInSet = true;
        first->mVertexIndexArray.Add(4);
        first->mVertexIndexArray.Add(6);
        first->mPolygonIndexArray.Add(1);
        // The second selection node stays empty on purpose: it must still be listed as a member of
        // the set.
        KrzSelectionNode* second = KrzSelectionNode::Create(scene, "sel2");
        KrzSelectionSet* set = KrzSelectionSet::Create(scene, "set");
        // The bone is connected first, yet the file is expected to list it last, so the member
        // check at the end would notice if the writer simply followed connection order.
        set->GetRootProperty().ConnectSourceObject(bone);
        set->GetRootProperty().ConnectSourceObject(first);
        set->GetRootProperty().ConnectSourceObject(second);
        const std::string path = Path(kind == 1 ? "deformers.krz" : "deformers-ascii.krz");
        ASSERT_TRUE(Write(scene, path, kind)) << writeStatus.Message();

        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(Read(copy, path)) << status.Message();
        KrzSkin* readSkin = First<KrzSkin>(copy);
        ASSERT_NE(readSkin, nullptr);
        EXPECT_EQ(readSkin->GetDeformAccuracy(), 12.5);
        KrzCluster* readCluster = First<KrzCluster>(copy);
        ASSERT_NE(readCluster, nullptr);
        EXPECT_EQ(readCluster->GetLinkMode(), KrzCluster::LinkTotalOne);
        EXPECT_STREQ(readCluster->GetUserDataID().Text(), "id7");
        EXPECT_STREQ(readCluster->GetUserData().Text(), "some text");
        // The count is asserted, not just expected, because the index and weight arrays are
        // indexed right after it.
        ASSERT_EQ(readCluster->GetControlPointIndicesCount(), 2);
        EXPECT_EQ(readCluster->GetControlPointIndices()[1], 8);
        EXPECT_EQ(readCluster->GetControlPointWeights()[0], 0.25);
        // Row 3 holds the translation, so the transform's x of 5 is at (3, 0) and the link's z of
        // 3 at (3, 2). These two are compared within 1e-9, the parent matrix exactly.
        EXPECT_NEAR(readCluster->GetTransformMatrix().Get(3, 0), 5.0, 1e-9);
        EXPECT_NEAR(readCluster->GetTransformLinkMatrix().Get(3, 2), 3.0, 1e-9);
        EXPECT_TRUE(readCluster->IsTransformParentSet());
        EXPECT_EQ(readCluster->GetTransformParentMatrix().Get(3, 2), 9.0);
        ASSERT_EQ(copy->GetPoseCount(), 2);
        // The poses are told apart by their type, not by their position, so the test does not
        // depend on the order in which they come back.
        KrzPose* readBind = copy->GetPose(0)->IsBindPose() ? copy->GetPose(0) : copy->GetPose(1);
        KrzPose* readRest = readBind == copy->GetPose(0) ? copy->GetPose(1) : copy->GetPose(0);
        ASSERT_EQ(readBind->GetCount(), 2);
        // Entry 1 is "hip" because entries keep the order in which they were added; its matrix
        // moved y by 1, hence the 1.0 at (3, 1).
        EXPECT_STREQ(readBind->GetNode(1)->GetName(), "hip");
        EXPECT_EQ(readBind->GetMatrix(1).ToAffine().Get(3, 1), 1.0);
        EXPECT_FALSE(readBind->IsLocalMatrix(0));
        ASSERT_FALSE(readRest->IsBindPose());
        ASSERT_EQ(readRest->GetCount(), 1);
        EXPECT_TRUE(readRest->IsLocalMatrix(0));
        KrzSelectionNode* readFirst = Named<KrzSelectionNode>(copy, "sel1");
        ASSERT_NE(readFirst, nullptr);
        EXPECT_TRUE(readFirst->mIsTheNodeInSet);
        ASSERT_EQ(readFirst->mVertexIndexArray.GetCount(), 2);
        EXPECT_EQ(readFirst->mVertexIndexArray[1], 6);
        EXPECT_EQ(readFirst->mEdgeIndexArray.GetCount(), 0);
        EXPECT_EQ(readFirst->mPolygonIndexArray.GetCount(), 1);
        // Only the presence of the set is checked on the copy; its members are checked from the
        // file's own records below.
        EXPECT_NE(Named<KrzSelectionSet>(copy, "set"), nullptr);
        copy->Destroy(true);

        // The set lists its three members, the selection nodes before the model.
        KrzStatus fileStatus;
        KrzFieldFile file(false, &fileStatus);
        file.SetVersion7Mode(true);
        ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, false, true, nullptr));
        ASSERT_TRUE(file.FindField("Objects") && file.EnterFieldBlock());
        ASSERT_TRUE(file.FindField("Collection") && file.EnterFieldBlock());
        // The stored count must agree with the number of "Member" fields gathered by the loop: two
        // selection nodes and one model make 3.
        EXPECT_EQ(file.ReadIntField("NbMembers", 0), 3);
        std::vector<std::string> members;
        for (int i = 0; i < file.CountFieldInstances("Member"); ++i) {
            ASSERT_TRUE(file.FindFieldInstance("Member", i));
            members.push_back(file.NextString());
            // Each instance is released before the next one is looked up by its number.
            file.ReleaseField();
        }
        EXPECT_EQ(members, (std::vector<std::string>{"SelectionNode::sel1", "SelectionNode::sel2", "Model::bone"}));
        file.CloseAndResetStream();
        scene->Destroy(true);
    }
}

TEST_F(V6DeformerTest, ClusterFieldsAFileMayGetWrong)
{
    // More weights than indices: as many weights as indices. Fewer: the rest 0.
    KrzCluster* longer = ReadHandCluster([](KrzFieldFile& file) {
        // "TOTAL1" is the file's word for LinkTotalOne.
        file.WriteStringField("Mode", "TOTAL1");
        file.BeginWriteField("Indexes");
        file.PutInt(1);
        file.PutInt(2);
        file.EndWriteField();
        file.BeginWriteField("Weights");
        // Three weights follow two indices: 0.5 goes to index 1, 0.25 to index 2, and 0.125 has no
        // index and is dropped.
        for (double w : {0.5, 0.25, 0.125}) file.PutDouble(w);
        file.EndWriteField();
        // Three values only: the rest of the matrix is 0, nothing beyond the field is read.
        file.BeginWriteField("Transform");
        for (double v : {2.0, 3.0, 4.0}) file.PutDouble(v);
        file.EndWriteField();
    });
    EXPECT_EQ(longer->GetLinkMode(), KrzCluster::LinkTotalOne);
    ASSERT_EQ(longer->GetControlPointIndicesCount(), 2);
    EXPECT_EQ(longer->GetControlPointWeights()[1], 0.25);
    // Values fill the matrix row by row, so the third of the three, 4.0, sits at row 0, column 2.
    EXPECT_NEAR(longer->GetTransformMatrix().Get(0, 2), 4.0, 1e-12);
    KrzCluster* shorter = ReadHandCluster([](KrzFieldFile& file) {
        // A mode name the reader does not know gives LinkNormalize instead of a failed read.
        file.WriteStringField("Mode", "Sideways");
        file.BeginWriteField("Indexes");
        for (int i : {4, 5, 6}) file.PutInt(i);
        file.EndWriteField();
        // A single weight for the indices 4, 5 and 6: index 4 gets 0.5, while 5 and 6 get 0. The
        // weight array must still be as long as the index array.
        file.WriteDoubleField("Weights", 0.5);
    });
    EXPECT_EQ(shorter->GetLinkMode(), KrzCluster::LinkNormalize);
    ASSERT_EQ(shorter->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(shorter->GetControlPointWeights()[0], 0.5);
    EXPECT_EQ(shorter->GetControlPointWeights()[2], 0.0);
    // Weights without indices read nothing.
    KrzCluster* none = ReadHandCluster([](KrzFieldFile& file) { file.WriteDoubleField("Weights", 0.5); });
    EXPECT_EQ(none->GetControlPointIndicesCount(), 0);
    // The inline form keeps the whole link text and the associate model's name.
    KrzCluster* link = ReadHandCluster(
        [](KrzFieldFile& file) {
            file.BeginWriteField("AssociateModel");
            file.PutString("Model::other");
            file.EndWriteField();
        },
        true);
    // The "Model::" prefix stays in both names; the reader does not cut it off as it does for
    // object names.
    EXPECT_STREQ(link->GetLinkName().Text(), "Model::bone");
    EXPECT_STREQ(link->GetAssociateModelName().Text(), "Model::other");
}

// "Link" fields of a geometry join the skin it already has, or a new one.
TEST_F(V6DeformerTest, LinkClustersJoinTheFirstSkin)
{
    const std::string path = HandFile("links.krz", true, [](KrzFieldFile& file) {
        file.BeginWriteField("Geometry");
        file.BeginWriteBlock();
        // Both blocks are empty. The name text alone is enough to make a cluster, so the expected
        // count is 2.
        for (const char* name : {"Model::a", "Model::b"}) {
            file.BeginWriteField("Link");
            file.PutString(name);
            file.BeginWriteBlock();
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    });
    for (bool hasSkin : {true, false}) {
        SCOPED_TRACE(hasSkin);
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
        KrzSkin* existing = nullptr;
        if (hasSkin) {
            existing = KrzSkin::Create(scene, "existing");
            // AttachDeformer reports success with a result of 0 or more, so a negative value stops
            // the test before the reader runs.
            ASSERT_GE(mesh->AttachDeformer(existing), 0);
        }
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        ASSERT_TRUE(reader.OpenFile(path.c_str()));
        KrzFieldFile* file = reader.GetFieldFile();
        ASSERT_TRUE(file->ReadFirstSection());
        // The "Geometry" block must be entered first, because ReadGeometryLinkClusters looks for
        // "Link" fields in the current block.
        ASSERT_TRUE(file->FindField("Geometry") && file->EnterFieldBlock());
        EXPECT_TRUE(reader.ReadGeometryLinkClusters(mesh));
        reader.CloseFile();
        // Two links must share a single skin in both passes, not produce one skin each.
        ASSERT_EQ(mesh->DeformerCount(KrzDeformer::TypeSkin), 1);
        auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
        if (hasSkin) {
            // Comparing pointers proves that the clusters were added to the skin already attached,
            // not to a replacement with the same content.
            EXPECT_EQ(skin, existing);
        }
        ASSERT_EQ(skin->GetClusterCount(), 2);
        // Clusters follow the order of the fields in the file, so the second one is "Model::b".
        EXPECT_STREQ(skin->GetCluster(1)->GetLinkName().Text(), "Model::b");
        scene->Destroy(true);
    }
    // With the option off nothing is made.
    settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|Link", false);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzMesh* mesh = KrzMesh::Create(scene, "mesh");
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    ASSERT_TRUE(reader.GetFieldFile()->ReadFirstSection());
    ASSERT_TRUE(reader.GetFieldFile()->FindField("Geometry") && reader.GetFieldFile()->EnterFieldBlock());
    // Skipping the links is not an error: the call still returns true and the mesh simply has no
    // skin.
    EXPECT_TRUE(reader.ReadGeometryLinkClusters(mesh));
    EXPECT_EQ(mesh->DeformerCount(KrzDeformer::TypeSkin), 0);
    reader.CloseFile();
}

// Read whole: the "Link" fields of a mesh and of a patch record give each geometry a skin with
// their clusters.
TEST_F(V6DeformerTest, GeometryRecordsReadTheirLinkClusters)
{
    const std::string path = HandFile("geometry-links.krz", true, [](KrzFieldFile& file) {
        // "Geometry" must be listed here, because records of a type missing from the definitions
        // are not read.
        krztest::WriteV6Definitions(file, {"Geometry"});
        file.BeginWriteField("Objects");
        file.BeginWriteBlock();
        for (const char* subtype : {"Mesh", "Patch"}) {
            file.BeginWriteField("Geometry");
            file.PutString((std::string("Geometry::") + subtype).c_str());
            file.PutString(subtype);
            file.BeginWriteBlock();
            for (const char* name : {"Model::a", "Model::b"}) {
                file.BeginWriteField("Link");
                file.PutString(name);
                file.BeginWriteBlock();
                file.EndWriteBlockAndField();
            }
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = KrzScene::Create(manager, "read");
    ASSERT_TRUE(Read(scene, path)) << status.Message();
    std::vector<std::string> found;
    // Counting by the base class finds the mesh and the patch alike.
    for (int i = 0; i < scene->GetSrcObjectCount(KrzGeometry::ClassId); ++i) {
        auto* geometry = static_cast<KrzGeometry*>(scene->GetSrcObject(KrzGeometry::ClassId, i));
        std::string text = geometry->GetName();
        ASSERT_EQ(geometry->DeformerCount(KrzDeformer::TypeSkin), 1) << text;
        auto* skin = static_cast<KrzSkin*>(geometry->DeformerAt(0, KrzDeformer::TypeSkin));
        // Name and links are joined into one text, such as "Mesh Model::a Model::b", so a cluster
        // given to the wrong geometry shows up in the comparison.
        for (int c = 0; c < skin->GetClusterCount(); ++c) text += std::string(" ") + skin->GetCluster(c)->GetLinkName().Text();
        found.push_back(text);
    }
    // Sorting makes the result independent of the order in which the two geometries were connected
    // to the scene.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Mesh Model::a Model::b", "Patch Model::a Model::b"}));
    scene->Destroy(true);
}

// A character pose goes out and comes back through a nested legacy scene; every option and the
// layout flag the nested write and read change have their values back afterwards.
TEST_F(V6DeformerTest, CharacterPoseKeepsTheOptionsItChanges)
{
    const char* options[] = {"Export|AdvOptGrp|Krz|Model", "Export|AdvOptGrp|Krz|Material", "Export|AdvOptGrp|Krz|Texture",
                             "Export|AdvOptGrp|Krz|Shape", "Export|AdvOptGrp|Krz|Gobo", "Export|AdvOptGrp|Krz|Pivot",
                             "Export|AdvOptGrp|Krz|Animation", "Export|AdvOptGrp|Krz|Global_Settings",
                             "Export|AdvOptGrp|Krz|EMBEDDED", "Import|AdvOptGrp|FileFormat|Krz|Model",
                             "Import|AdvOptGrp|FileFormat|Krz|Animation"};
    std::vector<bool> before;
    // The values are taken before anything is written, and compared by index at the end; the
    // option name is printed for the one that differs.
    for (const char* option : options) before.push_back(settings->GetBoolProp(option, false));
    KrzScene* scene = KrzScene::Create(manager, "scene");
    ASSERT_GE(scene->CreateCharacterPose("pose1"), 0);
    const std::string path = Path("characterpose.krz");
    ASSERT_TRUE(Write(scene, path)) << writeStatus.Message();
    KrzScene* copy = KrzScene::Create(manager, "copy");
    ASSERT_TRUE(Read(copy, path)) << status.Message();
    ASSERT_EQ(copy->GetCharacterPoseCount(), 1);
    EXPECT_STREQ(copy->GetCharacterPose(0)->GetName(), "pose1");
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(settings->GetBoolProp(options[i], false), before[i]) << options[i];
}

// A node listed twice keeps its first entry; a count beyond the fields present stops at them.
TEST_F(V6DeformerTest, PoseCountsAndRepeatedNodes)
{
    const std::string path = HandFile("pose.krz", true, [](KrzFieldFile& file) {
        file.BeginWriteField("Pose");
        file.BeginWriteBlock();
        // The largest 32-bit count, with only two fields behind it: the reader must end at the
        // last field present and not rely on this number.
        file.WriteIntField("NbPoseNodes", 2147483647);
        for (double x : {1.0, 2.0}) {
            file.BeginWriteField("PoseNode");
            file.BeginWriteBlock();
            file.WriteStringField("Node", "Model::bone");
            file.BeginWriteField("Matrix");
            // Sixteen values make an identity matrix, with ones at 0, 5, 10 and 15, except that
            // value 12, the x of the translation row, is 1 in the first entry and 2 in the second.
            for (int i = 0; i < 16; ++i) file.PutDouble(i == 12 ? x : (i % 5 == 0 ? 1.0 : 0.0));
            file.EndWriteField();
            file.EndWriteBlockAndField();
        }
        file.EndWriteBlockAndField();
    });
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* bone = KrzNode::Create(scene, "bone");
    KrzPose* pose = KrzPose::Create(scene, "pose");
    pose->SetPoseType(true);
    KrzFormatReaderV6 reader(manager, importer, 0, &status);
    ASSERT_TRUE(reader.OpenFile(path.c_str()));
    // The file has no "Objects" section, so the name is registered by hand; this lets
    // "Model::bone" in both entries resolve to the same node.
    reader.EnterObject("Model::bone", bone);
    KrzFieldFile* file = reader.GetFieldFile();
    ASSERT_TRUE(file->ReadFirstSection());
    ASSERT_TRUE(file->FindField("Pose") && file->EnterFieldBlock());
    EXPECT_TRUE(reader.ParsePoseNodes(scene, pose, true));
    reader.CloseFile();
    ASSERT_EQ(pose->GetCount(), 1);
    // An x of 1.0 comes from the first entry; 2.0 would mean that the repeated one had replaced
    // it.
    EXPECT_EQ(pose->GetMatrix(0).ToAffine().Get(3, 0), 1.0);
}

} // namespace
