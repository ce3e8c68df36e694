// Builds a small textured scene, writes it as a binary and an ASCII native file, reads both
// back through the importer and prints what came back. Given file names on the command line it
// only reads and prints those files.
//
//   krz_scene_round_trip [--out FOLDER]      build, write, read back, print
//   krz_scene_round_trip FILE.krz ...        read and print the given files
#include "KrzExampleScene.h"
#include "krzsdk.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

using krzexample::Clock;
using krzexample::MillisecondsSince;
using krzexample::PrintScene;

// A mesh with normals by polygon vertex, two UV layers, colours by control point and a material
// index per polygon. quads=false gives two triangles, true one quad per face of a cube.
KrzMesh* BuildMesh(KrzScene* scene, const char* name, bool quads)
{
    // Control points and UVs are stored first, then the polygons that index them, then the
    // per-corner and per-point data whose lengths depend on both. Only a failed Create returns
    // null.
    KrzMesh* mesh = KrzMesh::Create(scene, name);
    if (mesh == nullptr) return nullptr;
    static const double kCube[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Each face lists its corners counter-clockwise as seen from outside the cube, so computed
    // normals point outward. Reversing a row would flip that face.
    static const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                     {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    const int points = quads ? 8 : 4;
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i) {
        // The panel reuses the first four cube corners flattened to z = 0: (-1,-1), (1,-1), (1,1),
        // (-1,1).
        const double* p = quads ? kCube[i] : kCube[i < 4 ? i : 0];
        mesh->SetControlPointAt(KrzVector4(p[0], p[1], quads ? p[2] : 0.0, 1.0), i);
    }
    mesh->ResetUVs(0);
    // The four UVs go round the unit square: i = 0 to 3 gives (0,0), (1,0), (1,1), (0,1). A quad's
    // corner number therefore serves directly as its UV index.
    for (int i = 0; i < 4; ++i) mesh->AppendUV(KrzVector2(i == 1 || i == 2 ? 1.0 : 0.0, i >= 2 ? 1.0 : 0.0));
    if (quads) {
        for (int f = 0; f < 6; ++f) {
            // Faces alternate between material 0 and 1, three each. The numbers follow the order
            // in which BuildScene adds materials to the node.
            mesh->OpenPolygon(f % 2);
            for (int c = 0; c < 4; ++c) mesh->AppendPolygonCorner(kFaces[f][c], c);
            mesh->ClosePolygon();
        }
    } else {
        // Both triangles share the diagonal 0-2. Point and UV numbers agree here, so one value is
        // passed for both.
        static const int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto& triangle : kTriangles) {
            mesh->OpenPolygon(0);
            for (int corner : triangle) mesh->AppendPolygonCorner(corner, corner);
            mesh->ClosePolygon();
        }
    }
    mesh->ComputeNormals(true);

    // A second UV layer, and colours by control point.
    KrzLayerElementUV* second = KrzLayerElementUV::Create(mesh, "detail");
    if (second != nullptr) {
        // Layer 1 is reused when the mesh already has it; otherwise one is appended and its
        // returned index used, which leaves the first UV set in place.
        const int layer = mesh->LayerCount() > 1 ? 1 : mesh->AppendLayer();
        second->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        second->SetReferenceMode(KrzReferenceMode::Direct);
        // Direct mapping by polygon vertex needs one entry per corner, 24 for the cube and 6 for
        // the panel, so this runs after the last polygon is closed. Corners 0 to 3 get (0,0),
        // (0.25,0.5), (0.5,0), (0.75,0.5), then the pattern repeats.
        for (int c = 0; c < mesh->CornerCount(); ++c)
            second->GetDirectArray()->Add(KrzVector2(0.25 * (c % 4), 0.5 * (c % 2)));
        if (KrzLayer* target = mesh->LayerAt(layer)) target->SetUVElement(second);
    }
    if (KrzLayerElementVertexColor* colours = mesh->AddVertexColorElement()) {
        colours->SetMappingMode(KrzMappingMode::ByControlPoint);
        colours->SetReferenceMode(KrzReferenceMode::Direct);
        // The low three bits of the point index become red, green and blue: point 5 (binary 101)
        // gives (1, 0, 1). One colour per control point keeps the array in step with the mapping
        // mode.
        for (int i = 0; i < points; ++i) colours->GetDirectArray()->Add(KrzColor(i & 1, (i >> 1) & 1, (i >> 2) & 1, 1.0));
    }
    return mesh;
}

// The scene written: root > body > (lid, base); materials Phong and Lambert, a file texture and a
// layered texture on the Phong diffuse, an embedded video behind the file texture.
KrzScene* BuildScene(KrzManager* manager, const std::string& mediaFile)
{
    KrzScene* scene = KrzScene::Create(manager, "demo");
    if (scene == nullptr) return nullptr;
    KrzNode* body = KrzNode::Create(scene, "body");
    KrzNode* lid = KrzNode::Create(scene, "lid");
    KrzNode* base = KrzNode::Create(scene, "base");
    // Null is returned only when the scene itself cannot be created; from here on a failed object
    // leaves a smaller scene that is still returned.
    if (body == nullptr || lid == nullptr || base == nullptr) return scene;
    scene->GetRootNode()->AddChild(body);
    body->AddChild(lid);
    body->AddChild(base);
    body->LclTranslation.SetVector(KrzVectorTemplate3<double>(0.0, 2.0, 0.0));
    lid->LclRotation.SetVector(KrzVectorTemplate3<double>(0.0, 0.0, 45.0));

    body->SetNodeAttribute(BuildMesh(scene, "cube", true));
    lid->SetNodeAttribute(BuildMesh(scene, "panel", false));

    KrzSurfacePhong* shiny = KrzSurfacePhong::Create(scene, "shiny");
    KrzSurfaceLambert* matte = KrzSurfaceLambert::Create(scene, "matte");
    if (shiny != nullptr && matte != nullptr) {
        shiny->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.8, 0.2, 0.1));
        shiny->ShininessExponent.SetDouble(32.0);
        matte->DiffuseColor.SetVector(KrzVectorTemplate3<double>(0.2, 0.6, 0.2));
        // Order matters: shiny becomes material 0 and matte 1 on the body, matching the cube's
        // alternating polygon indices. The lid has matte alone, so its triangles use index 0.
        body->AddMaterial(shiny);
        body->AddMaterial(matte);
        lid->AddMaterial(matte);

        KrzFileTexture* wood = KrzFileTexture::Create(scene, "wood");
        KrzLayeredTexture* layered = KrzLayeredTexture::Create(scene, "layers");
        KrzVideo* clip = KrzVideo::Create(scene, "wood clip");
        if (wood != nullptr && layered != nullptr && clip != nullptr) {
            wood->SetFileName(mediaFile.c_str());
            clip->SetFileName(mediaFile.c_str());
            // The chain is built from its far end: clip into wood, wood into layered, layered into
            // the diffuse colour. Blend mode 0 belongs to wood, the first texture connected.
            wood->GetRootProperty().ConnectSourceObject(clip);
            layered->GetRootProperty().ConnectSourceObject(wood);
            layered->SetTextureBlendMode(0, static_cast<std::int32_t>(KrzLayeredTextureBlendMode::Modulate));
            shiny->DiffuseColor.ConnectSourceObject(layered);
        }
    }
    return scene;
}

// Reads one file through the importer; false (with the reason printed) when it cannot.
bool ReadAndPrint(KrzManager* manager, const std::string& path, double* milliseconds)
{
    // Checked before any SDK object exists, so this return has nothing to destroy and leaves the
    // caller's milliseconds untouched.
    if (const char* problem = krzexample::InputProblem(path)) {
        std::fprintf(stderr, "krz_scene_round_trip: %s: %s\n", path.c_str(), problem);
        return false;
    }
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "read");
    const Clock::time_point start = Clock::now();
    // Short-circuiting keeps the order: a null object skips both calls, and Import runs only after
    // Setup has succeeded.
    bool ok = importer != nullptr && scene != nullptr && importer->Setup(path.c_str(), -1, nullptr) &&
              importer->Import(scene);
    if (milliseconds != nullptr) *milliseconds = MillisecondsSince(start);
    if (!ok) {
        std::fprintf(stderr, "krz_scene_round_trip: %s: cannot be read: %s\n", path.c_str(),
                     importer != nullptr ? importer->GetStatus().Message() : "out of memory");
    } else {
        std::printf("%s (%ju bytes)\n", path.c_str(), krzexample::FileSize(path));
        PrintScene(scene);
    }
    // Destroyed per file, after the status message and the printout have used them, so a long list
    // of inputs does not keep every scene alive.
    if (scene != nullptr) scene->Destroy();
    if (importer != nullptr) importer->Destroy();
    return ok;
}

// Picks the writer by its description and times setup and export together. Unlike in ReadAndPrint,
// milliseconds must not be null.
bool Write(KrzManager* manager, KrzScene* scene, const std::string& path, const char* description, double* milliseconds)
{
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    if (exporter == nullptr) return false;
    const int writer = manager->GetFormatRegistry()->WriterIndexForDescription(description);
    const Clock::time_point start = Clock::now();
    bool ok = writer >= 0 && exporter->Setup(path.c_str(), writer, nullptr);
    if (ok) {
        // Setup was given no settings, so the option goes on the exporter's own, and it has to be
        // set before Export runs.
        exporter->GetIOSettings()->SetBoolProp("Export|IncludeGrp|EmbedTextureGrp|EmbedTexture", true);
        ok = exporter->Export(scene);
    }
    *milliseconds = MillisecondsSince(start);
    if (!ok)
        std::fprintf(stderr, "krz_scene_round_trip: %s: cannot be written: %s\n", path.c_str(),
                     writer < 0 ? "no such writer" : exporter->GetStatus().Message());
    // Comes after the error printout, which reads its message from the exporter's status.
    exporter->Destroy();
    return ok;
}

} // namespace

// File arguments select read-only mode, and a folder given with them is then unused. The exit
// status is 1 if any file failed, else 0.
int main(int argc, char** argv)
{
    std::string folder;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) folder = argv[++i];
        else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s [--out FOLDER] | FILE.krz ...\n", argv[0]);
            return 0;
        } else inputs.push_back(argv[i]);
    }

    KrzManager* manager = KrzManager::Create();
    if (manager == nullptr) {
        std::fprintf(stderr, "krz_scene_round_trip: out of memory\n");
        return 1;
    }
    int status = 0;
    if (!inputs.empty()) {
        // A failing file only sets the status; the remaining ones are still read.
        for (const std::string& input : inputs)
            if (!ReadAndPrint(manager, input, nullptr)) status = 1;
        manager->Destroy();
        return status;
    }

    std::error_code error;
    // These overloads report failure through the error code instead of throwing a filesystem
    // error.
    if (folder.empty()) folder = (std::filesystem::temp_directory_path(error) / "krz_scene_round_trip").string();
    std::filesystem::create_directories(folder, error);
    const std::string media = folder + "/wood.png";
    {
        // A stand-in picture: the files carry its bytes, nothing decodes them.
        std::ofstream picture(media, std::ios::binary);
        static const unsigned char kBytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
        // sizeof counts the whole array, zero bytes included, so 12 bytes are written. The stream
        // closes at the end of this block, before the scene that names the file is built.
        picture.write(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
    }

    KrzScene* scene = BuildScene(manager, media);
    if (scene == nullptr) {
        std::fprintf(stderr, "krz_scene_round_trip: the scene could not be built\n");
        manager->Destroy();
        return 1;
    }
    std::printf("built\n");
    // Printed before writing, so these totals can be compared with those of the two files read
    // back.
    PrintScene(scene);

    // Each description is the key Write looks up; a text that matches no writer ends in "no such
    // writer".
    struct Output {
        const char* description;
        std::string path;
    } outputs[] = {{"KRZ binary (*.krz)", folder + "/scene-binary.krz"},
                   {"KRZ ascii (*.krz)", folder + "/scene-ascii.krz"}};
    for (const Output& output : outputs) {
        double written = 0, read = 0;
        // A failed write skips its read-back but not the next format.
        if (!Write(manager, scene, output.path, output.description, &written)) {
            status = 1;
            continue;
        }
        // Left without a newline because ReadAndPrint continues the line with the file's name and
        // size.
        std::printf("\nwritten in %.2f ms: ", written);
        if (!ReadAndPrint(manager, output.path, &read)) status = 1;
        else std::printf("  read in %.2f ms\n", read);
    }
    manager->Destroy();
    return status;
}
