// The OBJ and MTL writer: the text it writes for small scenes, vertex, texture and normal
// numbering, material blocks and their names, texture copies, nodes it leaves out, the locale,
// and writes that fail without touching the old file.
#include "KrzPolyModelTestSupport.h"
#include "KrzTestChild.h"
#include "KrzTestAllocHooks.h"
#include "KrzTestLocale.h"
#include "objects/detail/KrzSdkGlobals.h"

#include <algorithm>
#include <clocale>

namespace krztest {
namespace {

using namespace krzsdk;

constexpr const char* kHeader = "# \n# Fennick OBJ file\n# Created with Morvell KRZ\n# \n";

class ObjWriter : public PolyModelTest {
protected:
    // A mesh node under `parent` (the root when null) with points (i, 0, 0)... given explicitly.
    KrzNode* MeshNode(const char* name, const std::vector<KrzVector4>& points, const std::vector<std::vector<int>>& polygons,
                      KrzNode* parent = nullptr)
    {
        KrzNode* node = KrzNode::Create(scene, name);
        KrzMesh* mesh = KrzMesh::Create(scene, "");
        mesh->InitControlPoints(static_cast<int>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) mesh->SetControlPointAt(points[i], static_cast<int>(i));
        for (const auto& polygon : polygons) {
            mesh->OpenPolygon(-1);
            for (int corner : polygon) mesh->AppendPolygonCorner(corner);
            mesh->ClosePolygon();
        }
        node->SetNodeAttribute(mesh);
        (parent != nullptr ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    static std::vector<KrzVector4> Triangle() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }
    // UVs by polygon vertex with an index per corner (index i for corner i), normals per point.
    static void AddUVs(KrzMesh* mesh, const std::vector<KrzVector2>& uvs)
    {
        mesh->PrepareUVMapping(2);
        KrzLayerElementUV* element = mesh->LayerAt(0)->GetUVElement();
        for (const KrzVector2& uv : uvs) element->GetDirectArray()->Add(uv);
        for (int i = 0; i < mesh->CornerCount(); ++i) element->GetIndexArray()->Add(i % static_cast<int>(uvs.size()));
    }
    static void AddNormals(KrzMesh* mesh, int count)
    {
        mesh->PrepareNormalElement(count);
        KrzLayerElementNormal* normals = mesh->LayerAt(0)->GetNormalElement();
        for (int i = 0; i < count; ++i) normals->GetDirectArray()->SetAt(i, KrzVector4(0, 0, 1, 0));
    }
    KrzSurfacePhong* Phong(const char* name)
    {
        KrzSurfacePhong* material = KrzSurfacePhong::Create(scene, name);
        return material;
    }
    // A file texture of an image written into the test's folder.
    KrzFileTexture* Texture(const char* name, const std::string& file)
    {
        KrzFileTexture* texture = KrzFileTexture::Create(scene, name);
        texture->SetFileName(file.c_str());
        return texture;
    }
};

TEST_F(ObjWriter, OneTriangle)
{
    MeshNode("tri", Triangle(), {{0, 1, 2}});
    const std::string path = Path("tri.obj");
    ASSERT_TRUE(WriteObj(path)) << status.Message();
    EXPECT_EQ(ReadText(path), std::string(kHeader) +
                                  "g tri\nv 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                                  "v 0.000000 1.000000 0.000000\nf 1 2 3\n");
    EXPECT_FALSE(std::filesystem::exists(Path("tri.mtl")));
}

TEST_F(ObjWriter, VertexNumbersRunOnAcrossNodes)
{
    MeshNode("quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    KrzNode* second = MeshNode("tri", Triangle(), {{2, 1, 0}});
    second->LclTranslation.SetVector({10, 0, 0});
    // A light and a node without attribute write nothing; the mesh below them is written.
    KrzNode* lamp = KrzNode::Create(scene, "lamp");
    lamp->SetNodeAttribute(KrzLight::Create(scene, "light"));
    scene->GetRootNode()->AddChild(lamp);
    MeshNode("below", Triangle(), {{0, 1, 2}}, lamp);
    const std::string path = Path("two.obj");
    ASSERT_TRUE(WriteObj(path)) << status.Message();
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("g tri\nv 10.000000 0.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(text.find("f 7 6 5\n"), std::string::npos);
    EXPECT_NE(text.find("g below\n"), std::string::npos);
    EXPECT_NE(text.find("f 8 9 10\n"), std::string::npos);
    EXPECT_EQ(text.find("g lamp"), std::string::npos);
}

TEST_F(ObjWriter, CornersWithUVsAndNormals)
{
    KrzNode* full = MeshNode("full", Triangle(), {{0, 1, 2}});
    AddUVs(full->GetMesh(), {{0, 0}, {1, 0}, {0, 1}});
    AddNormals(full->GetMesh(), 3);
    KrzNode* normalsOnly = MeshNode("normals", Triangle(), {{0, 1, 2}});
    AddNormals(normalsOnly->GetMesh(), 3);
    // A normal array shorter than the points: no normals at all.
    KrzNode* shortNormals = MeshNode("short", Triangle(), {{0, 1, 2}});
    AddNormals(shortNormals->GetMesh(), 2);
    const std::string path = Path("corners.obj");
    ASSERT_TRUE(WriteObj(path)) << status.Message();
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("vt 1.000000 0.000000\n"), std::string::npos);
    EXPECT_NE(text.find("vn 0.000000 0.000000 1.000000\n"), std::string::npos);
    EXPECT_NE(text.find("f 1/1/1 2/2/2 3/3/3\n"), std::string::npos);
    // Normals number on their own: the second mesh's are 4-6 after its vertices 4-6.
    EXPECT_NE(text.find("f 4//4 5//5 6//6\n"), std::string::npos);
    EXPECT_NE(text.find("g short\n"), std::string::npos);
    EXPECT_NE(text.find("f 7 8 9\n"), std::string::npos);
    std::size_t normalsWritten = 0;
    for (std::size_t at = text.find("vn "); at != std::string::npos; at = text.find("vn ", at + 1)) ++normalsWritten;
    EXPECT_EQ(normalsWritten, 6u);
}

TEST_F(ObjWriter, NormalsNumberOnTheirOwnCounter)
{
    MeshNode("plain", Triangle(), {{0, 1, 2}});
    KrzNode* smooth = MeshNode("smooth", Triangle(), {{0, 1, 2}});
    AddNormals(smooth->GetMesh(), 3);
    const std::string path = Path("numbers.obj");
    ASSERT_TRUE(WriteObj(path));
    EXPECT_NE(ReadText(path).find("f 4//1 5//2 6//3\n"), std::string::npos);
}

TEST_F(ObjWriter, MaterialLibraryBesideTheFile)
{
    const std::string image = WriteText("images/paint.png", "png bytes");
    KrzFileTexture* paint = Texture("paint", image);
    KrzSurfacePhong* red = Phong("red paint");
    red->DiffuseColor.SetVector({1, 0, 0});
    red->TransparentColor.SetVector({1, 1, 1});
    red->TransparencyFactor.SetDouble(0.25);
    KrzSurfaceLambert* other = KrzSurfaceLambert::Create(scene, "matte");
    // The texture in the connection form, as the export road builds it.
    ASSERT_TRUE(red->DiffuseColor.ConnectSourceObject(paint));
    for (const char* name : {"first", "second"}) {
        KrzNode* node = MeshNode(name, Triangle(), {{0, 1, 2}});
        node->AddMaterial(red);
        node->GetMesh()->PrepareMaterialMapping(5);
    }
    KrzNode* matte = MeshNode("third", Triangle(), {{0, 1, 2}});
    matte->AddMaterial(other);
    MeshNode("bare", Triangle(), {{0, 1, 2}});

    const std::string path = Path("Out/Car.OBJ");
    ASSERT_TRUE(WriteObj(path)) << status.Message();
    const std::string text = ReadText(path);
    // Only the file name is lower-cased; the folder keeps its case.
    EXPECT_NE(text.find("mtllib car.mtl\n\n"), std::string::npos);
    const std::string library = ReadText(Path("Out/car.mtl"));
    EXPECT_EQ(library.find("# \n# Fennick material file\n# Created with Morvell KRZ\n# \n"), 0u);
    EXPECT_NE(library.find("\nnewmtl red_paint\nmap_Kd paint.png\nKa "), std::string::npos);
    EXPECT_NE(library.find("Kd 1.000000 0.000000 0.000000\n"), std::string::npos);
    // Opacity: 1 - 0.25 on a "d" line.
    EXPECT_NE(library.find("d 0.750000\n"), std::string::npos);
    EXPECT_EQ(library.find("newmtl red_paint1"), std::string::npos);
    EXPECT_NE(library.find("newmtl matte\nKa"), std::string::npos);
    EXPECT_NE(library.find("illum 1\n"), std::string::npos);
    EXPECT_NE(library.find("newmtl default\nillum 2\n"), std::string::npos);
    EXPECT_NE(text.find("g first\n"), std::string::npos);
    EXPECT_NE(text.find("usemtl red_paint\n"), std::string::npos);
    EXPECT_NE(text.find("g bare\nv"), std::string::npos);
    EXPECT_NE(text.find("usemtl default\n"), std::string::npos);
    // The texture is copied beside the OBJ file once.
    EXPECT_EQ(ReadText(Path("Out/paint.png")), "png bytes");
    EXPECT_TRUE(Details().empty());
}

TEST_F(ObjWriter, MaterialNamesAreMadeUnique)
{
    KrzObjWriter writer(manager, 0, &status);
    EXPECT_EQ(std::string(writer.MakeMaterialName("red paint").Text()), "red_paint");
    EXPECT_EQ(std::string(writer.MakeMaterialName("red paint").Text()), "red_paint1");
    EXPECT_EQ(std::string(writer.MakeMaterialName("a b c").Text()), "a_b c");
}

TEST_F(ObjWriter, MissingTexturesAreNotedAndPresentOnesNotCopiedAgain)
{
    KrzFileTexture* missing = Texture("missing", Path("nowhere/absent.png"));
    const std::string besides = WriteText("Out/here.png", "already here");
    KrzFileTexture* present = Texture("present", besides);
    for (KrzFileTexture* texture : {missing, present}) {
        KrzNode* node = MeshNode(texture->GetName(), Triangle(), {{0, 1, 2}});
        node->AddMaterial(Phong(texture->GetName()));
        node->GetMesh()->AttachTexture(texture, 0, KrzTextureChannelFirst);
        node->GetMesh()->PrepareTextureMapping(5);
    }
    ASSERT_TRUE(WriteObj(Path("Out/scene.obj"))) << status.Message();
    const std::string library = ReadText(Path("Out/scene.mtl"));
    EXPECT_NE(library.find("map_Kd absent.png\n"), std::string::npos);
    EXPECT_NE(library.find("map_Kd here.png\n"), std::string::npos);
    EXPECT_EQ(ReadText(besides), "already here");
    EXPECT_EQ(Details(), std::vector<std::string>{"Unable to locate texture file \"" + Path("nowhere/absent.png") + "\".\n"});
}

TEST_F(ObjWriter, TexturesByPolygonSwapTheirUVs)
{
    KrzFileTexture* plain = Texture("plain", WriteText("plain.png", "p"));
    KrzFileTexture* swapped = Texture("swapped", WriteText("swapped.png", "s"));
    swapped->SetSwapUV(true);
    KrzNode* node = MeshNode("mixed", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}, {0, 1, 3}});
    KrzMesh* mesh = node->GetMesh();
    AddUVs(mesh, {{0.25, 0.75}});
    node->AddMaterial(Phong("skin"));
    mesh->AttachTexture(plain, 0, KrzTextureChannelFirst);
    mesh->AttachTexture(swapped, 0, KrzTextureChannelFirst);
    mesh->PrepareTextureMapping(3);
    KrzLayerElementArrayInt* indices = nullptr;
    ASSERT_TRUE(mesh->TextureIndexArray(&indices));
    // The third polygon's index names no texture: its UVs are written unswapped.
    indices->SetAt(0, 0);
    indices->SetAt(1, 1);
    indices->SetAt(2, 7);
    const std::string path = Path("mixed.obj");
    ASSERT_TRUE(WriteObj(path)) << status.Message();
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("vt 0.250000 0.750000\nvt 0.250000 0.750000\nvt 0.250000 0.750000\n"
                        "vt 0.750000 0.250000\nvt 0.750000 0.250000\nvt 0.750000 0.250000\n"
                        "vt 0.250000 0.750000\n"),
              std::string::npos);
    // Texture coordinates are numbered corner by corner, one pair per texture change.
    EXPECT_NE(text.find("f 1/1 2/2 3/3\nusemtl skin1\nf 2/4 4/5 3/6\nusemtl skin2\nf 1/7 2/8 4/9\n"), std::string::npos)
        << text;
}

TEST_F(ObjWriter, TheSceneKeepsItsRestShape)
{
    // A blend shape at full weight: whatever pose is written, the scene's points stay at rest.
    KrzNode* node = MeshNode("shaped", Triangle(), {{0, 1, 2}});
    KrzMesh* mesh = node->GetMesh();
    AddNormals(mesh, 3);
    KrzBlendShape* blend = KrzBlendShape::Create(scene, "blend");
    KrzBlendShapeChannel* channel = KrzBlendShapeChannel::Create(scene, "channel");
    KrzShape* target = KrzShape::Create(scene, "target");
    target->InitControlPoints(3);
    for (int i = 0; i < 3; ++i) target->SetControlPointAt(KrzVector4(i, 5, 0), i);
    ASSERT_TRUE(channel->AttachTarget(target, 100.0));
    ASSERT_TRUE(blend->AttachChannel(channel));
    ASSERT_GE(mesh->AttachDeformer(blend), 0);
    channel->DeformPercent.SetDouble(50.0);
    const std::vector<KrzVector4> rest = Triangle();
    for (const char* name : {"shaped.obj", "shaped.dxf"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::string(name).find(".obj") != std::string::npos ? WriteObj(Path(name)) : WriteDxf(Path(name)));
        KrzMesh* written = node->GetMesh();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(written->GetControlPointAt(i), rest[i]) << i;
        KrzLayerElementArrayVector4* normals = nullptr;
        ASSERT_TRUE(written->NormalArray(&normals));
        EXPECT_EQ(normals->GetAt(0), KrzVector4(0, 0, 1, 0));
    }
}

TEST_F(ObjWriter, NumbersInTheCFormWhateverTheLocale)
{
    MeshNode("tri", {{0.5, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    KRZ_REQUIRE_DECIMAL_COMMA_LOCALE();
    const std::string path = Path("locale.obj");
    const bool written = WriteObj(path);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(written);
    EXPECT_NE(ReadText(path).find("v 0.500000 0.000000 0.000000\n"), std::string::npos);
}

TEST_F(ObjWriter, RefusedDocuments)
{
    KrzObjWriter writer(manager, 0, &status);
    ASSERT_TRUE(writer.CreateFile(Path("refused.obj").c_str()));
    EXPECT_FALSE(writer.WriteDocument(nullptr));
    EXPECT_STREQ(status.Message(), "Invalid document handle");
    EXPECT_FALSE(writer.WriteDocument(KrzLibrary::Create(manager, "library")));
    EXPECT_STREQ(status.Message(), "Document not supported");
}

TEST_F(ObjWriter, FailedWritesLeaveTheOldFile)
{
    MeshNode("tri", Triangle(), {{0, 1, 2}});
    const std::string path = WriteText("old.obj", "old contents");
    // Every fifth allocation of a write failing in turn (each would cost too long under the
    // sanitizers): the old file stays, or is replaced whole, and no
    // temporary file is left. (A write cut short by memory may have renamed the scene's objects
    // before it failed, so a whole file is any one that ends with the face.)
    for (int failing = 0;; failing += 5) {
        SCOPED_TRACE(failing);
        KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
        KrzTestAllocHooks::FailNth(failing);
        bool written = false;
        {
            KrzStatus local;
            KrzObjWriter writer(manager, 0, &local);
            if (writer.CreateFile(path.c_str()) && writer.WriteDocument(scene)) written = writer.CloseFile();
        }
        const bool injected = guard.Counts().injectedFailures > 0;
        KrzTestAllocHooks::StopFailing();
        const std::string text = ReadText(path);
        const bool whole = text.size() >= 9 && text.compare(text.size() - 9, 9, "\nf 1 2 3\n") == 0;
        EXPECT_TRUE(text == "old contents" || whole) << text;
        if (written) {
            EXPECT_TRUE(whole);
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".krzwrite-"), std::string::npos) << entry.path();
        if (!injected) break;
        WriteText("old.obj", "old contents");
    }
}

// With a material library: a write that memory or a full disk cuts short fails with a reason and
// keeps both old files; one that succeeds names its library and writes it whole.
TEST_F(ObjWriter, FailedWritesKeepTheOldFileAndItsLibrary)
{
    // A write cut short may leave the scene's objects renamed: each run gets a fresh scene.
    auto fresh = [&] {
        scene = KrzScene::Create(manager, "scene");
        MeshNode("tri", Triangle(), {{0, 1, 2}})->AddMaterial(Phong("red"));
    };
    fresh();
    const std::string path = Path("old.obj");
    const std::string library = Path("old.mtl");
    auto restore = [&] {
        WriteText("old.obj", "old obj");
        WriteText("old.mtl", "old mtl");
    };
    // What one export leaves: "" when it is sound.
    auto check = [&](bool written, const KrzStatus& local) -> std::string {
        const std::string obj = ReadText(path);
        const std::string mtl = ReadText(library);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().find(".krzwrite-") != std::string::npos) return "a temporary file is left";
        }
        if (!written) {
            if (local.code == KrzStatusCode::Success || local.Message()[0] == '\0') return "failed without a reason";
            if (obj != "old obj" || mtl != "old mtl") return "a failed write replaced an old file";
            return "";
        }
        if (obj.find("mtllib old.mtl\n") == std::string::npos) return "the library is not named";
        if (mtl.find("\nnewmtl red\n") == std::string::npos) return "the library is not whole";
        return "";
    };
    restore();
    for (int failing = 0;; failing += 3) {
        SCOPED_TRACE(failing);
        KrzTestAllocGuard guard(KrzTestAllocGuard::LeakCheck::Off);
        KrzTestAllocHooks::FailNth(failing);
        KrzStatus local;
        bool written = false;
        {
            KrzObjWriter writer(manager, 0, &local);
            written = writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
        }
        const bool injected = guard.Counts().injectedFailures > 0;
        KrzTestAllocHooks::StopFailing();
        EXPECT_EQ(check(written, local), "");
        if (!injected) break;
        restore();
        fresh();
    }
    // A file that cannot grow past a limit, wherever the limit falls.
    const std::size_t whole = ReadText(path).size() + ReadText(library).size();
    for (std::size_t limit = 0; limit < whole; limit += 7) {
        SCOPED_TRACE(limit);
        restore();
        const std::string failure = KrzRunInChild([&]() -> std::string {
            KrzStatus local;
            bool limited = false;
            const bool written = WriteUnderLimit<KrzObjWriter>(path, limit, local, limited);
            if (!limited) return "no file-size limit";
            return check(written, local);
        });
        EXPECT_EQ(failure, "");
    }
}

// Every allocation of a write failing in turn, with a manager of its own each time: the write
// answers true with exactly the files a write without failures gives, or false with "Insufficient
// memory" and both old files as they were; no temporary file and no block is left behind.
TEST_F(ObjWriter, EveryAllocationFailingInTurn)
{
    manager->Destroy();
    manager = nullptr;
    const std::string path = Path("out/scene.obj");
    const std::string library = Path("out/scene.mtl");
    // The texture already lies beside the file, so no run copies it.
    const std::string image = WriteText("out/paint.png", "png bytes");
    KrzManager* local = nullptr;
    const auto setUp = [&] {
        KrzAllocFailurePause pause;
        local = KrzManager::Create();
        local->CreateNotificationLog("", "");
        scene = KrzScene::Create(local, "scene");
        KrzSurfacePhong* red = Phong("red paint");
        red->DiffuseColor.SetVector({1, 0, 0});
        red->DiffuseColor.ConnectSourceObject(Texture("paint", image));
        KrzNode* first = MeshNode("first", Triangle(), {{0, 1, 2}});
        first->AddMaterial(red);
        first->GetMesh()->PrepareMaterialMapping(5);
        AddUVs(first->GetMesh(), {{0.25, 0.75}, {0.5, 0.5}, {1, 0}});
        AddNormals(first->GetMesh(), 3);
        KrzNode* second = MeshNode("second", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
        second->AddMaterial(KrzSurfaceLambert::Create(scene, "matte"));
        MeshNode("bare", Triangle(), {{0, 1, 2}}, first);
    };
    const auto write = [&](KrzStatus& writeStatus) {
        KrzObjWriter writer(local, 0, &writeStatus);
        return writer.CreateFile(path.c_str()) && writer.WriteDocument(scene) && writer.CloseFile();
    };
    setUp();
    KrzStatus wholeStatus;
    ASSERT_TRUE(write(wholeStatus)) << wholeStatus.Message();
    local->Destroy();
    const std::string wholeObj = ReadText(path);
    const std::string wholeMtl = ReadText(library);
    ASSERT_NE(wholeObj.find("mtllib scene.mtl\n"), std::string::npos);
    ASSERT_NE(wholeMtl.find("\nnewmtl red_paint\nmap_Kd paint.png\n"), std::string::npos);
    // The runs work in a folder of their own: a copy that lost its folder name lands there.
    const std::filesystem::path here = folder / "current";
    std::filesystem::create_directories(here);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(here);
    struct BackHome {
        std::filesystem::path path;
        ~BackHome()
        {
            std::error_code error;
            std::filesystem::current_path(path, error);
        }
    } backHome{previous};
    int failed = 0;
    const KrzFailEachResult result = KrzFailEachAllocation([&](int index) {
        WriteText("out/scene.obj", "old obj");
        WriteText("out/scene.mtl", "old mtl");
        setUp();
        KrzStatus writeStatus;
        const bool written = write(writeStatus);
        {
            KrzAllocFailurePause pause;
            if (written) {
                EXPECT_EQ(ReadText(path), wholeObj) << index;
                EXPECT_EQ(ReadText(library), wholeMtl) << index;
            } else {
                ++failed;
                EXPECT_EQ(writeStatus.code, KrzStatusCode::InsufficientMemory) << index << " " << writeStatus.Message();
                EXPECT_STREQ(writeStatus.Message(), "Insufficient memory") << index;
                EXPECT_EQ(ReadText(path), "old obj") << index;
                EXPECT_EQ(ReadText(library), "old mtl") << index;
            }
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder / "out"))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"paint.png", "scene.mtl", "scene.obj"})) << index;
            EXPECT_TRUE(std::filesystem::is_empty(here)) << index;
            local->Destroy();
        }
        EXPECT_TRUE(KrzSdkGlobalStateIsClear()) << index;
    });
    EXPECT_TRUE(result.completed);
    EXPECT_GT(failed, 20);
}

} // namespace
} // namespace krztest
