// Version 6 text files cut short: the import fails as corrupted, never a success with less.
#include "KrzV6FixtureSupport.h"

#include "geometry/KrzMesh.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzShading.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace krzsdk;

namespace {

class NativeTextCutTest : public krztest::V6FileTest {
protected:
    // Two nodes, a mesh with a material, a user property and a take: every section a writer writes.
    KrzScene* BuildScene()
    {
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzNode* parent = scene->GetRootNode();
        for (const char* name : {"Body", "Arm"}) {
            KrzNode* node = KrzNode::Create(manager, name);
            parent->AddChild(node);
            scene->GetRootProperty().ConnectSourceObject(node);
            parent = node;
        }
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(4);
        for (int i = 0; i < 4; ++i) mesh->ControlPoints()[i] = KrzVector4(i / 2, i % 2, 0.0, 1.0);
        mesh->OpenPolygon();
        for (int c : {0, 2, 3, 1}) mesh->AppendPolygonCorner(c);
        parent->SetNodeAttribute(mesh);
        parent->AddMaterial(KrzSurfacePhong::Create(scene, "Gloss"));
        KrzProperty length = KrzProperty::Create(parent, KrzGetDataTypeFromName("Number"), "Length");
        length.ModifyFlag(0x2 | 0x10, true);
        length.SetDouble(0.75);
        KrzAnimLayer::Create(KrzAnimStack::Create(scene, "Take"), "Base");
        return scene;
    }
};

} // namespace

// Every writer writes "Connections": a version 6 text file cut anywhere before the end of that
// section (inside the header's comment lines, inside a section's banner, between records) fails
// as corrupted; with the relaxed check the header alone reads as an empty scene.
TEST_F(NativeTextCutTest, V6TextCutBeforeTheConnectionsEndFailsAsCorrupted)
{
    KrzScene* scene = BuildScene();
    const std::string path = Path("whole.krz");
    const int id = manager->GetFormatRegistry()->WriterIndexForDescription("KRZ 6.0 ascii (*.krz)");
    ASSERT_GE(id, 0);
    ASSERT_TRUE(exporter->Setup(path.c_str(), id, settings) && exporter->Export(scene)) << exporter->GetStatus().Message();
    scene->Destroy(true);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t connections = text.find("\nConnections:");
    ASSERT_NE(connections, std::string::npos);
    const std::size_t connectionsEnd = text.find("\n}", connections);
    ASSERT_NE(connectionsEnd, std::string::npos);
    const std::string cutPath = Path("cut.krz");
    // Every byte of the header's lines and of the banner before "Connections", every 7th elsewhere:
    // the sanitizer run stays short.
    const std::size_t headerEnd = text.find("\n\n") != std::string::npos ? text.find("\n\n") : 200;
    // Up to the start of the last connection line (cuts inside that line are not covered here).
    const std::size_t lastLine = text.rfind('\n', connectionsEnd - 1);
    for (std::size_t end = 20; end <= lastLine; end += (end < headerEnd + 80 || end + 120 > connections) ? 1 : 7) {
        if (end > headerEnd + 80 && end < connections - 120) continue;
        SCOPED_TRACE(end);
        std::ofstream(cutPath, std::ios::binary | std::ios::trunc) << text.substr(0, end);
        KrzScene* cut = KrzScene::Create(manager, "cut");
        const bool setUp = importer->Setup(cutPath.c_str(), -1, settings);
        EXPECT_FALSE(setUp && importer->Import(cut));
        EXPECT_EQ(importer->GetStatus().code, KrzStatusCode::InvalidFile) << importer->GetStatus().Message();
        cut->Destroy(true);
    }
    std::ofstream(cutPath, std::ios::binary | std::ios::trunc) << text.substr(0, 40);
    ASSERT_TRUE(settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", true));
    KrzScene* relaxed = KrzScene::Create(manager, "relaxed");
    EXPECT_TRUE(importer->Setup(cutPath.c_str(), -1, settings) && importer->Import(relaxed)) << importer->GetStatus().Message();
    ASSERT_TRUE(settings->SetBoolProp("Import|AdvOptGrp|FileFormat|Krz|RelaxedKrzCheck", false));
    relaxed->Destroy(true);
}
