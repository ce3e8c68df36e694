// Reads of one file one after the other in a manager: the first read's objects build their class
// templates, a later read's first objects get them from the blueprints that read left, and each
// later read holds what the first did, object by object and property by property.
#include "io/KrzIOBase.h"
#include "krzsdk.h"

#include "KrzDocumentCompare.h"
#include "KrzTestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// A lamp and a node with a quad mesh and a material, written by our writer for the path.
bool WriteScene(KrzManager* manager, const std::string& path)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* lamp = KrzNode::Create(scene, "lamp");
    lamp->SetNodeAttribute(KrzLight::Create(scene, "light"));
    lamp->LclTranslation.SetVector({1.0, 2.0, 3.0});
    KrzMesh* quad = KrzMesh::Create(scene, "quad");
    const double corners[4][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    quad->InitControlPoints(4);
    quad->OpenPolygon(-1);
    for (int k = 0; k < 4; ++k) {
        quad->SetControlPointAt(KrzVector4(corners[k][0], corners[k][1], 0.5), k);
        quad->AppendPolygonCorner(k);
    }
    quad->ClosePolygon();
    KrzNode* holder = KrzNode::Create(scene, "holder");
    holder->SetNodeAttribute(quad);
    holder->AddMaterial(KrzSurfacePhong::Create(scene, "grey"));
    for (KrzNode* child : {lamp, holder}) scene->GetRootNode()->AddChild(child);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    const bool written = exporter->Setup(path.c_str(), -1, nullptr) && exporter->Export(scene);
    exporter->Destroy();
    scene->Destroy(true);
    return written;
}

KrzScene* Read(KrzManager* manager, const std::string& path)
{
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "read");
    const bool read = importer->Setup(path.c_str(), -1, nullptr) && importer->Import(scene);
    importer->Destroy();
    EXPECT_TRUE(read) << path;
    return scene;
}

// Every member of the scene: its class and name, then its properties as described.
std::vector<std::string> Describe(const KrzScene& scene)
{
    std::vector<std::string> lines;
    const int count = scene.GetSrcObjectCount(KrzObject::ClassId);
    for (int i = 0; i < count; ++i) {
        const KrzObject* member = scene.GetSrcObject(KrzObject::ClassId, i);
        lines.push_back(std::string("object ") + member->GetClassInfo().GetName() + " " + member->GetName());
        for (std::string& line : krztest::DescribeProperties(*member)) lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

TEST(ReadClassTemplatesTest, ALaterReadHoldsWhatTheFirstReadOfTheFileHeld)
{
    krztest::KrzTestFolder folder("krz_read_templates");
    for (const char* extension : {"3ds", "dae", "dxf"}) {
        SCOPED_TRACE(extension);
        KrzManager* manager = KrzManager::Create();
        const std::string path = folder.Path(std::string("scene.") + extension);
        ASSERT_TRUE(WriteScene(manager, path));
        KrzScene* first = Read(manager, path);
        ASSERT_GT(first->GetSrcObjectCount(KrzObject::ClassId), 6);
        const std::vector<std::string> expected = Describe(*first);
        first->Destroy(true);
        // Twice from the blueprints, then once beside a read still held (plain instances of
        // the templates it made).
        for (int round = 0; round < 2; ++round) {
            KrzScene* again = Read(manager, path);
            EXPECT_EQ(Describe(*again), expected);
            again->Destroy(true);
        }
        KrzScene* held = Read(manager, path);
        KrzScene* beside = Read(manager, path);
        EXPECT_EQ(Describe(*held), expected);
        EXPECT_EQ(krztest::CompareDocuments(held, beside), "");
        beside->Destroy(true);
        held->Destroy(true);
        manager->Destroy();
    }
}
