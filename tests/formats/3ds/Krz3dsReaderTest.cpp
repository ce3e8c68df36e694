// The 3DS reader: files built from toolkit records, read through the importer.
#include "Krz3dsSceneTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace krzsdk;

namespace krz3ds {
namespace {

using ReaderTest = Krz3dsSceneTest;

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A mesh record of the vertices and faces given (each face a vertex triple), all in group mask 1
// unless masks are given.
void PutMesh(Krz3dsDatabase* db, const char* name, const std::vector<Krz3dsPoint>& vertices,
             const std::vector<std::array<int, 3>>& faces, const std::vector<std::uint32_t>& masks = {},
             std::uint32_t extraArrays = 0)
{
    Krz3dsMesh* mesh = nullptr;
    Krz3dsInitMesh(&mesh, static_cast<std::uint16_t>(vertices.size()), static_cast<std::uint16_t>(faces.size()),
                   (masks.empty() ? 0u : Krz3dsSmoothingArray) | extraArrays);
    std::strcpy(mesh->name, name);
    for (std::size_t i = 0; i < vertices.size(); ++i) mesh->vertices[i] = vertices[i];
    for (std::size_t f = 0; f < faces.size(); ++f) {
        mesh->faces[f] = Krz3dsFace{static_cast<std::uint16_t>(faces[f][0]), static_cast<std::uint16_t>(faces[f][1]),
                                    static_cast<std::uint16_t>(faces[f][2]), 7};
        if (!masks.empty()) mesh->smoothingGroups[f] = masks[f];
    }
    Krz3dsPutMesh(db, mesh);
    Krz3dsReleaseMesh(&mesh);
}

const std::vector<Krz3dsPoint> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// A cube of 8 vertices and 12 faces, two per side.
const std::vector<Krz3dsPoint> kCubePoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const std::vector<std::array<int, 3>> kCubeFaces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                                    {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

KrzNode* Top(KrzScene* scene)
{
    KrzNode* root = scene->GetRootNode();
    KrzNode* reference = root->FindChild("Krz_Root", false);
    return reference ? reference : root;
}

int CurveNodeCount(KrzObject* object)
{
    int count = 0;
    for (KrzProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
        count += p.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId));
    return count;
}

TEST_F(ReaderTest, FileWithoutKeyframerGivesOneNodePerObjectWithDefaults)
{
    Krz3dsDatabase* db = NewDatabase();
    PutMesh(db, "TRI", kTriangle, {{0, 1, 2}});
    Krz3dsLight* light = nullptr;
    Krz3dsInitOmnilight(&light);
    std::strcpy(light->name, "LAMP");
    light->multiplier = 0.5f;
    Krz3dsPutOmnilight(db, light);
    Krz3dsReleaseLight(&light);
    Krz3dsInitSpotlight(&light);
    std::strcpy(light->name, "SPOT");
    Krz3dsPutSpotlight(db, light);
    Krz3dsReleaseLight(&light);
    Krz3dsCamera* camera = nullptr;
    Krz3dsInitCamera(&camera);
    std::strcpy(camera->name, "CAM");
    Krz3dsPutCamera(db, camera);
    Krz3dsReleaseCamera(&camera);
    KrzScene* scene = Import(SaveFile());

    KrzNode* top = Top(scene);
    EXPECT_EQ(ChildNames(top), (std::vector<std::string>{"TRI", "LAMP", "SPOT", "SPOT.Target", "CAM", "CAM.Target"}));
    for (const char* name : {"TRI", "LAMP", "SPOT", "CAM"}) {
        SCOPED_TRACE(name);
        KrzNode* node = Child(top, name);
        ASSERT_NE(node, nullptr);
        Vec3Near(node->LclTranslation.GetVector(), 0, 0, 0);
        Vec3Near(node->LclRotation.GetVector(), 0, 0, 0);
        Vec3Near(node->LclScaling.GetVector(), 1, 1, 1);
        EXPECT_EQ(CurveNodeCount(node), 0);
    }
    ASSERT_NE(Child(top, "TRI")->GetMesh(), nullptr);
    KrzLight* lamp = Child(top, "LAMP")->GetLight();
    ASSERT_NE(lamp, nullptr);
    Vec3Near(lamp->Color.GetVector(), 1, 1, 1);
    EXPECT_DOUBLE_EQ(lamp->Intensity.GetDouble(), 50.0);
    EXPECT_EQ(lamp->LightType.GetEnum(), 0);
    KrzLight* spot = Child(top, "SPOT")->GetLight();
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->LightType.GetEnum(), 2);
    EXPECT_DOUBLE_EQ(spot->OuterAngle.GetDouble(), 45.0);
    EXPECT_EQ(Child(top, "SPOT")->GetTarget(), Child(top, "SPOT.Target"));
    KrzCamera* cam = Child(top, "CAM")->GetCamera();
    ASSERT_NE(cam, nullptr);
    EXPECT_DOUBLE_EQ(cam->FieldOfView.GetDouble(), 45.0);
    EXPECT_DOUBLE_EQ(cam->Roll.GetDouble(), 0.0);
    EXPECT_NE(Child(top, "CAM.Target")->GetMarker(), nullptr);
    // No keys anywhere: the take spans frames 0 to 150.
    KrzTakeInfo* take = scene->GetTakeInfo("Take 001");
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->localTimeSpan.start.Get(), 0);
    EXPECT_NEAR(take->localTimeSpan.stop.GetSecondDouble(), 5.0, 1e-9);
    EXPECT_STREQ(scene->ActiveAnimStackName.GetString().Text(), "Take 001");
}

// ---------------------------------------------------------------------------------------------
// Files no one here wrote

std::filesystem::path SamplesFolder()
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder && *folder) return folder;
#ifdef KRZ_SAMPLES_DIR
    return KRZ_SAMPLES_DIR;
#else
    return {};
#endif
}

bool OnCi()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

// The nodes a read makes by the records of the file: one per object motion (one per mesh without
// them), per omni motion, two per spot and camera motion; and the nodes carrying a mesh.
void ExpectedCounts(const std::string& path, int& nodes, int& meshNodes)
{
    Krz3dsResetToolkit();
    Krz3dsDatabase* db = nullptr;
    Krz3dsInitDatabase(&db);
    Krz3dsFile* file = Krz3dsOpenFile(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Krz3dsLoadDatabase(file, db);
    const std::uint32_t meshes = Krz3dsMeshCount(db), objects = Krz3dsObjectMotionCount(db);
    const std::uint32_t omnis = Krz3dsOmnilightCount(db), spots = Krz3dsSpotlightCount(db);
    const std::uint32_t omniMotions = std::min(omnis, Krz3dsOmniMotionCount(db));
    const std::uint32_t spotMotions = std::min(spots, Krz3dsSpotMotionCount(db));
    const std::uint32_t cameraMotions = Krz3dsCameraMotionCount(db);
    nodes = static_cast<int>((objects ? objects : meshes) + (omniMotions ? omniMotions : omnis) +
                             2 * (spotMotions ? spotMotions : spots) +
                             2 * (cameraMotions ? cameraMotions : Krz3dsCameraCount(db)));
    std::vector<std::string> meshNames;
    for (std::uint32_t j = 0; j < meshes; ++j) {
        Krz3dsMesh* mesh = nullptr;
        Krz3dsGetMeshByIndex(db, j, &mesh);
        meshNames.push_back(mesh ? mesh->name : "");
        Krz3dsReleaseMesh(&mesh);
    }
    meshNodes = objects ? 0 : static_cast<int>(meshes);
    for (std::uint32_t i = 0; i < objects; ++i) {
        Krz3dsObjectMotion* motion = nullptr;
        Krz3dsGetObjectMotionByIndex(db, i, &motion);
        if (motion && std::find(meshNames.begin(), meshNames.end(), std::string(motion->name)) != meshNames.end())
            ++meshNodes;
        Krz3dsReleaseObjectMotion(&motion);
    }
    Krz3dsReleaseDatabase(&db);
    Krz3dsCloseAllFiles();
    EXPECT_FALSE(Krz3dsErrorPending()) << Krz3dsLastErrorText();
}

TEST_F(ReaderTest, PublicSamplesReadWithTheNodesTheirRecordsGive)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SamplesFolder() / "3DS", error)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".3ds") files.push_back(entry.path());
    }
    if (files.empty()) {
        if (OnCi()) FAIL() << "no 3DS samples in " << SamplesFolder();
        GTEST_SKIP() << "no 3DS samples in " << SamplesFolder();
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.string());
        int nodes = 0, meshNodes = 0;
        ExpectedCounts(path.string(), nodes, meshNodes);
        bool result = false;
        KrzStatus status;
        KrzScene* scene = Import(path.string(), {}, &result, &status);
        EXPECT_TRUE(result) << status.Message();
        EXPECT_EQ(status.code, KrzStatusCode::Success);
        int made = 0, withMesh = 0;
        for (int i = 0; i < scene->GetNodeCount(); ++i) {
            KrzNode* node = scene->GetNode(i);
            if (node == scene->GetRootNode() || std::strcmp(node->GetName(), "Krz_Root") == 0) continue;
            ++made;
            if (node->GetMesh()) ++withMesh;
        }
        EXPECT_EQ(made, nodes);
        EXPECT_EQ(withMesh, meshNodes);
        EXPECT_GT(withMesh, 0);
        scene->Destroy(true);
    }
}

} // namespace
} // namespace krz3ds
