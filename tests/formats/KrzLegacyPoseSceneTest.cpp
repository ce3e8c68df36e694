// Character poses whose pose scene travels as a whole scene in the older native layout (version 7
// files of a version below 7300 and version 6 files), written through the exporter and read back
// through the importer; and a pose scene read from the middle of another file, which must leave
// that file's header, password and section alone.
#include "KrzV6FixtureSupport.h"

#include "io/KrzFormatOptions.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzNode.h"

#include <string>

using namespace krzsdk;

namespace {

int NodeId(const char* name)
{
    int id = -1;
    KrzCharacter::GetNodeIdByName(name, id);
    return id;
}

// The pose scene's chain below its root, each node the child of the one before, and the
// character node each one is linked to.
struct ChainNode {
    const char* name;
    const char* characterNode;
    double translation[3];
    double rotation[3];
    double scaling[3];
};
const ChainNode kChain[] = {
    {"PoseHips", "Hips", {0.0, 90.0, 0.0}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}},
    {"PoseSpine", "Spine", {0.0, 8.5, 0.0}, {0.0, 0.0, 15.0}, {1.0, 1.0, 1.0}},
    {"PoseHead", "Head", {0.0, 12.0, 1.5}, {-5.0, 0.0, 0.0}, {1.0, 2.0, 1.0}},
};

class LegacyPoseSceneTest : public krztest::V6FileTest {
protected:
    void SetUp() override
    {
        V6FileTest::SetUp();
        KrzNativeReaderOptions(settings, nullptr);
        KrzNativeWriterOptions(settings, nullptr);
    }

    // A scene with one model and the character pose "stance", whose scene holds the chain and
    // whose character links each chain node (the hips with offsets).
    KrzScene* BuildScene()
    {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        scene->GetRootNode()->AddChild(KrzNode::Create(scene, "Body"));
        KrzCharacterPose* pose = scene->GetCharacterPose(scene->CreateCharacterPose("stance"));
        EXPECT_NE(pose, nullptr);
        if (pose == nullptr) return scene;
        KrzScene* poseScene = pose->GetPoseScene();
        KrzNode* parent = poseScene->GetRootNode();
        for (const ChainNode& entry : kChain) {
            KrzNode* node = KrzNode::Create(poseScene, entry.name);
            parent->AddChild(node);
            node->LclTranslation.SetVector({entry.translation[0], entry.translation[1], entry.translation[2]});
            node->LclRotation.SetVector({entry.rotation[0], entry.rotation[1], entry.rotation[2]});
            node->LclScaling.SetVector({entry.scaling[0], entry.scaling[1], entry.scaling[2]});
            KrzCharacterLink link;
            link.node = node;
            if (parent == poseScene->GetRootNode()) {
                link.offsetT = KrzVector4(1.0, 2.0, 3.0);
                link.offsetR = KrzVector4(0.0, 0.0, 9.0);
            }
            EXPECT_TRUE(pose->GetCharacter()->SetCharacterLink(NodeId(entry.characterNode), link));
            parent = node;
        }
        return scene;
    }

    // The pose scene holds the chain (and nothing more) with its parents and local transforms;
    // the character's links bind the chain's nodes of this scene.
    static void ExpectChain(KrzScene* poseScene, KrzCharacter* character)
    {
        ASSERT_NE(poseScene, nullptr);
        KrzNode* root = poseScene->GetRootNode();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(poseScene->GetNodeCount(), 4);
        KrzNode* parent = root;
        for (const ChainNode& entry : kChain) {
            SCOPED_TRACE(entry.name);
            KrzNode* node = root->FindChild(entry.name, true);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->GetParent(), parent);
            for (int i = 0; i < 3; ++i) {
                EXPECT_DOUBLE_EQ(node->LclTranslation.GetVector()[i], entry.translation[i]);
                EXPECT_DOUBLE_EQ(node->LclRotation.GetVector()[i], entry.rotation[i]);
                EXPECT_DOUBLE_EQ(node->LclScaling.GetVector()[i], entry.scaling[i]);
            }
            ASSERT_NE(character, nullptr);
            KrzCharacterLink link;
            ASSERT_TRUE(character->GetCharacterLink(NodeId(entry.characterNode), &link));
            EXPECT_EQ(link.node, node);
            if (parent == root) {
                EXPECT_DOUBLE_EQ(link.offsetT[2], 3.0);
                EXPECT_DOUBLE_EQ(link.offsetR[2], 9.0);
                EXPECT_DOUBLE_EQ(link.offsetS[1], 1.0);
            }
            parent = node;
        }
    }
};

} // namespace

TEST_F(LegacyPoseSceneTest, PoseSceneTravelsWholeAndItsLinksBindItsNodes)
{
    struct Target {
        const char* entry;
        const char* version;
    };
    const Target targets[] = {{"KRZ binary (*.krz)", "KRZ201200"}, {"KRZ ascii (*.krz)", "KRZ201200"},
                              {"KRZ binary (*.krz)", "KRZ201100"}, {"KRZ 6.0 binary (*.krz)", "KRZ201000"},
                              {"KRZ 6.0 ascii (*.krz)", "KRZ200611"}};
    for (const Target& target : targets) {
        SCOPED_TRACE(std::string(target.entry) + " " + target.version);
        KrzScene* scene = BuildScene();
        const std::string path = Path("pose.krz");
        KrzExporter* writer = KrzExporter::Create(manager, "writer");
        const int id = manager->GetFormatRegistry()->WriterIndexForDescription(target.entry);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(writer->Setup(path.c_str(), id, settings));
        writer->SetFileVersion(KrzString(target.version), 0);
        ASSERT_TRUE(writer->Export(scene)) << writer->GetStatus().Message();
        writer->Destroy();

        KrzImporter* reader = KrzImporter::Create(manager, "reader");
        ASSERT_TRUE(reader->Setup(path.c_str(), -1, settings));
        KrzScene* copy = KrzScene::Create(manager, "copy");
        ASSERT_TRUE(reader->Import(copy)) << reader->GetStatus().Message();
        reader->Destroy();

        ASSERT_EQ(copy->GetCharacterPoseCount(), 1);
        KrzCharacterPose* pose = copy->GetCharacterPose(0);
        EXPECT_STREQ(pose->GetName(), "stance");
        ExpectChain(pose->GetPoseScene(), pose->GetCharacter());
        // The pose scene's nodes stay in the pose scene.
        EXPECT_NE(copy->GetRootNode()->FindChild("Body", true), nullptr);
        EXPECT_EQ(copy->GetRootNode()->FindChild("PoseHips", true), nullptr);
        copy->Destroy(true);
        scene->Destroy(true);
    }
}

// The scene of a pose stands inside another file's open section: the read starts at the block
// where it stands, checks no password (the file's own stays pending for its reader), reads no
// section and leaves the file where the enclosing records go on.
TEST_F(LegacyPoseSceneTest, SceneInsideAnotherFileLeavesItsPasswordAndSection)
{
    KrzScene* scene = BuildScene();
    KrzCharacterPose* pose = scene->GetCharacterPose(0);
    ASSERT_NE(pose, nullptr);
    const std::string path = HandFile("nested.krz", true, [&](KrzFieldFile& file) {
        ASSERT_TRUE(file.WriteNodeId("secret"));
        file.BeginWriteField("PoseScene");
        file.BeginWriteBlock();
        file.SetLegacyLayout(true);
        EXPECT_TRUE(exporter->ExportLegacyScene(pose->GetPoseScene(), &file)) << exporter->GetStatus().Message();
        file.EndWriteBlockAndField();
        file.WriteIntField("After", 7);
    });
    ASSERT_TRUE(settings->SetStringProp("Import|AdvOptGrp|FileFormat|Krz|Password", KrzString("wrong")));

    KrzStatus fileStatus;
    KrzFieldFile file(false, &fileStatus);
    ASSERT_TRUE(file.OpenFile(path.c_str(), nullptr, true, false, nullptr)) << fileStatus.Message();
    ASSERT_TRUE(file.ReadFirstSection()) << fileStatus.Message();
    ASSERT_EQ(file.GetSectionIndex(), 0);
    ASSERT_TRUE(file.IsNodeIdPending());
    ASSERT_TRUE(file.FindField("PoseScene"));
    ASSERT_TRUE(file.EnterFieldBlock());
    file.SetLegacyLayout(true);
    KrzScene* read = KrzScene::Create(manager, "read");
    EXPECT_TRUE(importer->ImportLegacyScene(read, &file)) << importer->GetStatus().Message();
    EXPECT_NE(importer->GetStatus().code, KrzStatusCode::InvalidPassword);
    EXPECT_EQ(file.GetSectionIndex(), 0);
    EXPECT_TRUE(file.IsNodeIdPending());
    ExpectChain(read, read->GetCharacter(0));
    file.LeaveFieldBlock();
    file.ReleaseField();
    EXPECT_EQ(file.ReadIntField("After", 0), 7);
    // The password was there all along, and only the right one opens it.
    EXPECT_FALSE(file.CheckNodeId("wrong"));
    EXPECT_TRUE(file.CheckNodeId("secret"));
    EXPECT_TRUE(file.CloseWithEmbeddedData(nullptr, nullptr)) << fileStatus.Message();
    read->Destroy(true);
    scene->Destroy(true);
}
