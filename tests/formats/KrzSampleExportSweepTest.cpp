// Files every other program reads: each public OBJ, 3DS, COLLADA and DXF sample is imported and
// written as ".dae", ".obj", ".3ds" and ".dxf", and programs no one here wrote must take each file
// and read back the polygons of the scene written (a triangulated quad counts two) and, from the
// ".dae", its animated nodes: assimp reads every file, lib3ds the ".3ds", ezdxf audits the ".dxf",
// and the ".dae" passes the COLLADA validators, xmllint and xmllint's check against the COLLADA
// 1.4.1 schema before assimp and our own reader read it back. Under CI a missing program or
// sample fails the sweep; elsewhere the sweep is skipped.
#include "KrzTestCi.h"
#include "krzsdk.h"
#include "scene/animation/objects/KrzAnimObjects.h"

#include <gtest/gtest.h>

#ifdef KRZ_TEST_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif
#ifdef KRZ_TEST_WITH_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Assimp's importers keep a few blocks of their own until the process ends; they are not the SDK's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libassimp.so\n";
}

namespace {

namespace fs = std::filesystem;
using namespace krzsdk;

fs::path SamplesFolder()
{
    if (const char* folder = std::getenv("KRZ_SAMPLES_DIR"); folder && *folder) return folder;
#ifdef KRZ_SAMPLES_DIR
    return KRZ_SAMPLES_DIR;
#else
    return {};
#endif
}

fs::path TestDataFolder()
{
    if (const char* folder = std::getenv("KRZ_TEST_DATA"); folder && *folder) return folder;
#ifdef KRZ_TEST_DATA_DIR
    return KRZ_TEST_DATA_DIR;
#else
    return {};
#endif
}

// The first of the names that is an executable file (a bare name is looked up on PATH); empty
// when none is.
std::string FindProgram(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const std::string candidate(name);
        if (candidate.find('/') != std::string::npos) {
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            continue;
        }
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin:/bin";
        std::size_t start = 0;
        while (start <= folders.size()) {
            const std::size_t end = folders.find(':', start);
            const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const std::string full = (folder.empty() ? std::string(".") : folder) + "/" + candidate;
            if (::access(full.c_str(), X_OK) == 0) return full;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return {};
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs a shell command with its standard error folded into the output. Spawned rather than forked:
// copying the page tables of a sanitizer process costs more than most of what the sweep checks.
Outcome RunCommand(const std::string& command)
{
    Outcome outcome;
    char pattern[] = "/tmp/krz_sweep_output_XXXXXX";
    const int file = ::mkstemp(pattern);
    if (file < 0) return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, file, 1);
    posix_spawn_file_actions_adddup2(&actions, file, 2);
    posix_spawn_file_actions_addclose(&actions, file);
    const std::string shell = "/bin/sh";
    const std::string flag = "-c";
    char* const arguments[] = {const_cast<char*>(shell.c_str()), const_cast<char*>(flag.c_str()),
                               const_cast<char*>(command.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, shell.c_str(), &actions, nullptr, arguments, environ) == 0) {
        int status = 0;
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(file);
    std::ifstream in(pattern, std::ios::binary);
    outcome.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(pattern);
    return outcome;
}

// The outside programs of the sweep, looked up once.
struct Checkers {
    std::string colladaValidator = FindProgram({"OpenCOLLADAValidator", "opencolladavalidator",
                                                "/usr/lib/opencollada/OpenCOLLADAValidator"});
    std::string daeValidator = FindProgram({"DAEValidator", "/usr/lib/opencollada/DAEValidator"});
    std::string xmllint = FindProgram({"xmllint"});
    std::string python = FindProgram({"/usr/bin/python3", "python3"});
    // The COLLADA 1.4.1 schema of the validator's package, and a catalog that points the schema's
    // import of the XML namespace at a local copy (the sweep never goes to the network).
    fs::path schema = "/usr/lib/opencollada/collada_schema_1_4_1.xsd";
    fs::path catalog = TestDataFolder() / "collada-schema" / "catalog.xml";
    bool ezdxf = !python.empty() && RunCommand(Quoted(python) + " -c 'import ezdxf'").exitCode == 0;

    std::string Missing() const
    {
        std::string missing;
        if (colladaValidator.empty()) missing += " OpenCOLLADAValidator";
        if (daeValidator.empty()) missing += " DAEValidator";
        if (xmllint.empty()) missing += " xmllint";
        if (!fs::exists(schema)) missing += " " + schema.string();
        if (!fs::exists(catalog)) missing += " " + catalog.string();
        if (!ezdxf) missing += " python3-ezdxf";
#ifndef KRZ_TEST_WITH_ASSIMP
        missing += " assimp";
#endif
#ifndef KRZ_TEST_WITH_LIB3DS
        missing += " lib3ds";
#endif
        return missing;
    }
};

const Checkers& GetCheckers()
{
    static const Checkers checkers;
    return checkers;
}

KrzMesh* NodeMesh(KrzNode* node)
{
    KrzNodeAttribute* attribute = node->GetNodeAttribute();
    if (!attribute || attribute->GetAttributeKind() != KrzNodeAttributeKind::Mesh) return nullptr;
    return static_cast<KrzMesh*>(attribute);
}

template <typename F>
void ForEachNode(KrzNode* node, F&& f)
{
    for (int i = 0; i < node->GetChildCount(); ++i) {
        KrzNode* child = node->GetChild(i);
        f(child);
        ForEachNode(child, f);
    }
}

// The polygons of the meshes the nodes hold; what cutting each into n - 2 triangles gives; and
// what the triangulation of the writers gives: n - 2 triangles per polygon, or the polygons as they
// are for a mesh it refuses (one with a polygon that visits a control point twice).
struct PolygonCounts {
    long polygons = 0;
    long triangles = 0;
    long cut = 0;
    long polyface = 0;  // faces of a polyface mesh: up to four corners kept, larger cut
};

PolygonCounts CountPolygons(KrzScene* scene)
{
    PolygonCounts counts;
    ForEachNode(scene->GetRootNode(), [&counts](KrzNode* node) {
        KrzMesh* mesh = NodeMesh(node);
        if (!mesh) return;
        long triangles = 0;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            const int size = mesh->PolygonSize(p);
            triangles += std::max(size - 2, 0);
            counts.polyface += size <= 4 ? 1 : size - 2;
        }
        counts.polygons += mesh->GetPolygonCount();
        counts.triangles += triangles;
        counts.cut += mesh->HasInvalidPolygons() ? mesh->GetPolygonCount() : triangles;
    });
    return counts;
}

bool HasKeys(const KrzProperty& property, KrzAnimLayer* layer)
{
    for (const char* channel : {"X", "Y", "Z"}) {
        const KrzAnimCurve* curve = property.GetCurve(layer, channel);
        if (curve && curve->KeyGetCount() > 0) return true;
    }
    return false;
}

bool TransformAnimated(KrzNode* node, KrzAnimLayer* layer)
{
    return layer && (HasKeys(node->LclTranslation, layer) || HasKeys(node->LclRotation, layer) ||
                     HasKeys(node->LclScaling, layer));
}

// The nodes whose transform the COLLADA writer animates: keys in the first layer of the active
// stack (or of the first one).
std::set<std::string> WrittenAnimatedNodes(KrzScene* scene)
{
    KrzAnimStack* chosen = nullptr;
    const KrzString active = scene->ActiveAnimStackName.GetString();
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int i = 0; i < stacks && !chosen; ++i) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, i));
        if (stack && active == stack->GetName()) chosen = stack;
    }
    if (!chosen && stacks > 0) chosen = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    KrzAnimLayer* layer = chosen ? chosen->AnimLayerAt(0) : nullptr;
    std::set<std::string> names;
    ForEachNode(scene->GetRootNode(), [&](KrzNode* node) {
        if (TransformAnimated(node, layer)) names.insert(node->GetName());
    });
    return names;
}

// The nodes with transform keys in any layer of any stack.
int AnimatedNodeCount(KrzScene* scene)
{
    int count = 0;
    const int stacks = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    ForEachNode(scene->GetRootNode(), [&](KrzNode* node) {
        bool animated = false;
        for (int i = 0; i < stacks && !animated; ++i) {
            auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, i));
            for (int l = 0; stack && l < stack->GetAnimLayerCount() && !animated; ++l) {
                animated = TransformAnimated(node, stack->AnimLayerAt(l));
            }
        }
        count += animated ? 1 : 0;
    });
    return count;
}

#ifdef KRZ_TEST_WITH_ASSIMP
struct AssimpCounts {
    bool read = false;
    std::string error;
    long faces = 0;
    int animatedNodes = 0;
};

long AssimpFaces(const aiScene* scene, const aiNode* node)
{
    long faces = 0;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) faces += mesh->mFaces[f].mNumIndices >= 3 ? 1 : 0;
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) faces += AssimpFaces(scene, node->mChildren[i]);
    return faces;
}

AssimpCounts ReadWithAssimp(const fs::path& file)
{
    AssimpCounts counts;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), aiProcess_ValidateDataStructure);
    if (!scene || !scene->mRootNode) {
        counts.error = importer.GetErrorString();
        return counts;
    }
    counts.read = true;
    counts.faces = AssimpFaces(scene, scene->mRootNode);
    std::set<std::string> animated;
    for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
        const aiAnimation* animation = scene->mAnimations[a];
        for (unsigned c = 0; c < animation->mNumChannels; ++c) animated.insert(animation->mChannels[c]->mNodeName.C_Str());
    }
    counts.animatedNodes = static_cast<int>(animated.size());
    return counts;
}
// Assimp refuses a file that holds no polygon at all; any other file it must read with `faces`.
void ExpectAssimpFaces(const fs::path& file, long faces)
{
    const AssimpCounts other = ReadWithAssimp(file);
    if (faces == 0 && !other.read) return;
    ASSERT_TRUE(other.read) << other.error;
    EXPECT_EQ(other.faces, faces);
}
#endif

long Lib3dsFaces(const fs::path& file, bool& read)
{
    read = false;
    long faces = 0;
#ifdef KRZ_TEST_WITH_LIB3DS
    Lib3dsFile* model = lib3ds_file_load(file.string().c_str());
    if (!model) return 0;
    read = true;
    for (Lib3dsMesh* mesh = model->meshes; mesh; mesh = mesh->next) faces += static_cast<long>(mesh->faces);
    lib3ds_file_free(model);
#else
    (void)file;
#endif
    return faces;
}

class SampleExportSweep : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const std::string missing = GetCheckers().Missing();
        if (!missing.empty()) {
            if (krztest::KrzRunningOnCi()) FAIL() << "checkers missing:" << missing;
            GTEST_SKIP() << "checkers missing:" << missing;
        }
        sample = SamplesFolder() / GetParam();
        if (!fs::exists(sample)) {
            if (krztest::KrzRunningOnCi()) FAIL() << "sample missing: " << sample;
            GTEST_SKIP() << "sample missing: " << sample;
        }
        folder = fs::temp_directory_path() / ("krz_sweep_" + std::to_string(::getpid()) + "_" + sample.stem().string());
        fs::remove_all(folder);
        fs::create_directories(folder);
        manager = KrzManager::Create();
        ASSERT_NE(manager, nullptr);
        manager->CreateNotificationLog("", "");
        settings = KrzIOSettings::Create(manager, "IOSRoot");
        manager->FillIOSettings(settings, true);
        manager->FillIOSettings(settings, false);
    }
    void TearDown() override
    {
        if (manager) manager->Destroy();
        std::error_code error;
        if (!folder.empty() && !std::getenv("KEEPX")) fs::remove_all(folder, error);
    }

    KrzScene* Import(const fs::path& file, const char* name)
    {
        KrzScene* scene = KrzScene::Create(manager, name);
        KrzImporter* importer = KrzImporter::Create(manager, "");
        const bool imported = importer->Setup(file.string().c_str(), -1, settings) && importer->Import(scene);
        EXPECT_TRUE(imported) << file << ": " << importer->GetStatus().Message();
        importer->Destroy();
        return imported ? scene : nullptr;
    }
    bool Export(KrzScene* scene, const fs::path& file)
    {
        KrzExporter* exporter = KrzExporter::Create(manager, "");
        const bool exported = exporter->Setup(file.string().c_str(), -1, settings) && exporter->Export(scene);
        EXPECT_TRUE(exported) << file << ": " << exporter->GetStatus().Message();
        exporter->Destroy();
        return exported && fs::exists(file);
    }
    // The sample imported and written to `extension`; the counts the written scene gives.
    bool ImportAndExport(const char* extension, fs::path& file, PolygonCounts& source, PolygonCounts& written,
                         std::set<std::string>* animated = nullptr)
    {
        KrzScene* scene = Import(sample, "sample");
        if (!scene) return false;
        source = CountPolygons(scene);
        file = folder / (sample.stem().string() + extension);
        if (!Export(scene, file)) return false;
        written = CountPolygons(scene);
        if (animated) *animated = WrittenAnimatedNodes(scene);
        return true;
    }
    void ExpectProgramAccepts(const std::string& what, const std::string& command)
    {
        const Outcome outcome = RunCommand(command);
        EXPECT_EQ(outcome.exitCode, 0) << what << " refused the file:\n" << outcome.output;
    }

    fs::path sample;
    fs::path folder;
    KrzManager* manager = nullptr;
    KrzIOSettings* settings = nullptr;
};

TEST_P(SampleExportSweep, ColladaIsValidAndReadsBackWithItsPolygonsAndAnimation)
{
    fs::path file;
    PolygonCounts source, written;
    std::set<std::string> animated;
    ASSERT_TRUE(ImportAndExport(".dae", file, source, written, &animated));
    EXPECT_EQ(written.polygons, source.cut);

    const Checkers& checkers = GetCheckers();
    ExpectProgramAccepts("OpenCOLLADAValidator", Quoted(checkers.colladaValidator) + " " + Quoted(file.string()));
    ExpectProgramAccepts("DAEValidator", Quoted(checkers.daeValidator) + " " + Quoted(file.string()) +
                                             " --check-links --check-unique-ids --check-unique-sids");
    ExpectProgramAccepts("xmllint", Quoted(checkers.xmllint) + " --noout " + Quoted(file.string()));
    ExpectProgramAccepts("the COLLADA 1.4.1 schema", "XML_CATALOG_FILES=" + Quoted(checkers.catalog.string()) + " " +
                                                         Quoted(checkers.xmllint) + " --noout --nonet --schema " +
                                                         Quoted(checkers.schema.string()) + " " + Quoted(file.string()));
#ifdef KRZ_TEST_WITH_ASSIMP
    const AssimpCounts other = ReadWithAssimp(file);
    if (written.polygons > 0 || other.read) {
        ASSERT_TRUE(other.read) << other.error;
        EXPECT_EQ(other.faces, written.polygons);
        EXPECT_EQ(other.animatedNodes, static_cast<int>(animated.size()));
    }
#endif
    KrzScene* back = Import(file, "back");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CountPolygons(back).polygons, written.polygons);
    EXPECT_EQ(AnimatedNodeCount(back), static_cast<int>(animated.size()));
}

TEST_P(SampleExportSweep, ObjReadsBackWithItsPolygons)
{
    fs::path file;
    PolygonCounts source, written;
    ASSERT_TRUE(ImportAndExport(".obj", file, source, written));
    EXPECT_EQ(written.polygons, source.cut);
#ifdef KRZ_TEST_WITH_ASSIMP
    ExpectAssimpFaces(file, written.polygons);
#endif
}

TEST_P(SampleExportSweep, ThreeDsReadsBackWithItsTriangles)
{
    fs::path file;
    PolygonCounts source, written;
    ASSERT_TRUE(ImportAndExport(".3ds", file, source, written));
    EXPECT_EQ(written.triangles, source.triangles);
    bool read = false;
    const long faces = Lib3dsFaces(file, read);
    EXPECT_TRUE(read) << "lib3ds could not read " << file;
    EXPECT_EQ(faces, written.triangles);
#ifdef KRZ_TEST_WITH_ASSIMP
    ExpectAssimpFaces(file, written.triangles);
#endif
}

TEST_P(SampleExportSweep, DxfPassesTheAuditAndReadsBackWithItsPolygons)
{
    fs::path file;
    PolygonCounts source, written;
    // Polyface meshes hold faces of up to four corners: what triangulation leaves larger is cut.
    ASSERT_TRUE(ImportAndExport(".dxf", file, source, written));
    EXPECT_EQ(written.triangles, source.triangles);
    const std::string audit =
        "import sys, ezdxf\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "auditor = doc.audit()\n"
        "for error in auditor.errors: print(error.message)\n"
        "sys.exit(1 if auditor.has_errors else 0)\n";
    ExpectProgramAccepts("ezdxf", Quoted(GetCheckers().python) + " -c " + Quoted(audit) + " " + Quoted(file.string()));
#ifdef KRZ_TEST_WITH_ASSIMP
    ExpectAssimpFaces(file, written.polyface);
#endif
}

const char* const kSamples[] = {
    "OBJ/WusonOBJ.obj",        "OBJ/box.obj",
    "OBJ/box_longline.obj",    "OBJ/box_mat_with_spaces.obj",
    "OBJ/box_without_lineending.obj", "OBJ/concave_polygon.obj",
    "OBJ/cube_usemtl.obj",     "OBJ/cube_with_vertexcolors.obj",
    "OBJ/empty_mat.obj",       "OBJ/multiple_spaces.obj",
    "OBJ/number_formats.obj",  "OBJ/point_cloud.obj",
    "OBJ/spider.obj",          "OBJ/testline.obj",
    "OBJ/testpoints.obj",      "3DS/CameraRollAnim.3ds",
    "3DS/RotatingCube.3DS",    "3DS/cube_with_diffuse_texture.3DS",
    "3DS/test1.3ds",           "Collada/ConcavePolygon.dae",
    "Collada/box_nested_animation.dae", "Collada/cameras.dae",
    "Collada/cube_emptyTags.dae", "Collada/cube_tristrips.dae",
    "Collada/library_animation_clips.dae", "Collada/lights.dae",
    "DXF/PinkEggFromLW.dxf",   "DXF/lineTest.dxf",
    "DXF/wuson.dxf",
};

std::string SampleName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name;
    for (const char* c = info.param; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(PublicSamples, SampleExportSweep, ::testing::ValuesIn(kSamples), SampleName);

} // namespace
