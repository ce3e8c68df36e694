// Files every other program reads: each public OBJ, 3DS, COLLADA and DXF sample is imported and
// written as ".dae", ".obj", ".3ds" and ".dxf", and programs no one here wrote must take each file
// and read back the polygons of the scene written (a triangulated quad counts two) and, from the
// ".dae", its animated nodes: assimp reads every file, lib3ds the ".3ds", ezdxf audits the ".dxf",
// and the ".dae" passes the COLLADA validators, xmllint and xmllint's check against the COLLADA
// 1.4.1 schema before assimp and our own reader read it back. Under CI a missing program or
// sample fails the sweep; elsewhere the sweep is skipped.
#include "KrzTestCi.h"
#include "polymodel/KrzPolyModelTestSupport.h"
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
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
    return krztest::PolyModelSamplesFolder();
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
// stack (or of the first one) over a time span (a curve of one key spans none).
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
        KrzTimeRange span;
        if (TransformAnimated(node, layer) && node->GetAnimationInterval(span, chosen, 0) && span.start <= span.stop) {
            names.insert(node->GetName());
        }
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
    if (faces == 0) return;
    const AssimpCounts other = ReadWithAssimp(file);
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

// The filtered lines of a program's report: those that `keep` accepts.
template <typename Keep>
std::string ReportLines(const std::string& output, Keep&& keep)
{
    std::string kept;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (keep(line)) kept += line + "\n";
    }
    return kept;
}

// One folder of samples: each sample is imported once and written to ".dae", ".obj", ".3ds" and
// ".dxf" in turn (only the first write triangulates; the others find triangles already). The
// checks that read one file run per file; the programs that take many files run once per folder.
class SampleExportSweep : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        const std::string missing = GetCheckers().Missing();
        if (!missing.empty()) {
            if (krztest::KrzRunningOnCi()) FAIL() << "checkers missing:" << missing;
            GTEST_SKIP() << "checkers missing:" << missing;
        }
        output = fs::temp_directory_path() / ("krz_sweep_" + std::to_string(::getpid()) + "_" + GetParam());
        fs::remove_all(output);
        fs::create_directories(output);
    }
    void TearDown() override
    {
        std::error_code error;
        if (!output.empty()) fs::remove_all(output, error);
    }

    // The sample's folder of written files, with the manager that reads and writes it.
    struct Sweep {
        fs::path sample;
        fs::path folder;
        KrzManager* manager = nullptr;
        KrzIOSettings* settings = nullptr;
        KrzScene* scene = nullptr;
        PolygonCounts source;

        ~Sweep()
        {
            if (manager) manager->Destroy();
        }
        KrzScene* Import(const fs::path& file, const char* name)
        {
            KrzScene* into = KrzScene::Create(manager, name);
            KrzImporter* importer = KrzImporter::Create(manager, "");
            const bool imported = importer->Setup(file.string().c_str(), -1, settings) && importer->Import(into);
            EXPECT_TRUE(imported) << file << ": " << importer->GetStatus().Message();
            importer->Destroy();
            return imported ? into : nullptr;
        }
        // The scene written to `extension`, and the counts of the scene as written.
        bool Write(const char* extension, fs::path& file, PolygonCounts& written)
        {
            file = folder / (sample.stem().string() + extension);
            KrzExporter* exporter = KrzExporter::Create(manager, "");
            const bool exported = exporter->Setup(file.string().c_str(), -1, settings) && exporter->Export(scene);
            EXPECT_TRUE(exported) << file << ": " << exporter->GetStatus().Message();
            exporter->Destroy();
            written = CountPolygons(scene);
            return exported && fs::exists(file);
        }
        void CheckCollada();
        void CheckFormat(const char* extension, long PolygonCounts::*written, long PolygonCounts::*fromSource,
                         long PolygonCounts::*readBack, bool lib3ds);
    };

    void SweepSample(const char* name);
    void CheckColladaFiles();
    void CheckDxfFiles();

    fs::path output;
    std::vector<fs::path> colladaFiles;
    std::vector<fs::path> dxfFiles;
};

// ".dae": OpenCOLLADAValidator takes it; assimp and our reader read it back with the polygons and
// the animated nodes of the scene written.
void SampleExportSweep::Sweep::CheckCollada()
{
    SCOPED_TRACE(".dae");
    fs::path file;
    PolygonCounts written;
    ASSERT_TRUE(Write(".dae", file, written));
    const std::set<std::string> animated = WrittenAnimatedNodes(scene);
    EXPECT_EQ(written.polygons, source.cut);
    const Outcome validator = RunCommand(Quoted(GetCheckers().colladaValidator) + " " + Quoted(file.string()));
    EXPECT_EQ(validator.exitCode, 0) << "OpenCOLLADAValidator refused the file:\n" << validator.output;
#ifdef KRZ_TEST_WITH_ASSIMP
    // Assimp gives a file without polygons a placeholder mesh of its own, or refuses it.
    const AssimpCounts other = ReadWithAssimp(file);
    if (written.polygons > 0) {
        ASSERT_TRUE(other.read) << other.error;
        EXPECT_EQ(other.faces, written.polygons);
    }
    if (other.read) {
        EXPECT_EQ(other.animatedNodes, static_cast<int>(animated.size()));
    }
#endif
    KrzScene* back = Import(file, "back");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CountPolygons(back).polygons, written.polygons);
    EXPECT_EQ(AnimatedNodeCount(back), static_cast<int>(animated.size()));
}

// The other formats, each read back by assimp (and ".3ds" by lib3ds too). ".obj" keeps what the
// triangulation left; ".3ds" holds triangles only, every polygon cut into n - 2; ".dxf" holds faces
// of up to four corners, and what the triangulation left larger is cut.
void SampleExportSweep::Sweep::CheckFormat(const char* extension, long PolygonCounts::*written, long PolygonCounts::*fromSource,
                                           long PolygonCounts::*readBack, bool lib3ds)
{
    SCOPED_TRACE(extension);
    fs::path file;
    PolygonCounts counts;
    ASSERT_TRUE(Write(extension, file, counts));
    EXPECT_EQ(counts.*written, source.*fromSource);
    if (lib3ds) {
        bool read = false;
        const long faces = Lib3dsFaces(file, read);
        EXPECT_TRUE(read) << "lib3ds could not read " << file;
        EXPECT_EQ(faces, counts.*readBack);
    }
#ifdef KRZ_TEST_WITH_ASSIMP
    ExpectAssimpFaces(file, counts.*readBack);
#endif
}

void SampleExportSweep::SweepSample(const char* name)
{
    SCOPED_TRACE(name);
    Sweep sweep;
    sweep.sample = SamplesFolder() / name;
    if (!fs::exists(sweep.sample)) {
        if (krztest::KrzRunningOnCi()) ADD_FAILURE() << "sample missing: " << sweep.sample;
        return;
    }
    sweep.folder = output / sweep.sample.stem();
    fs::create_directories(sweep.folder);
    sweep.manager = KrzManager::Create();
    ASSERT_NE(sweep.manager, nullptr);
    sweep.manager->CreateNotificationLog("", "");
    sweep.settings = KrzIOSettings::Create(sweep.manager, "IOSRoot");
    sweep.manager->FillIOSettings(sweep.settings, true);
    sweep.manager->FillIOSettings(sweep.settings, false);
    sweep.scene = sweep.Import(sweep.sample, "sample");
    ASSERT_NE(sweep.scene, nullptr);
    sweep.source = CountPolygons(sweep.scene);
    sweep.CheckCollada();
    sweep.CheckFormat(".obj", &PolygonCounts::polygons, &PolygonCounts::cut, &PolygonCounts::polygons, false);
    sweep.CheckFormat(".3ds", &PolygonCounts::triangles, &PolygonCounts::triangles, &PolygonCounts::triangles, true);
    sweep.CheckFormat(".dxf", &PolygonCounts::triangles, &PolygonCounts::triangles, &PolygonCounts::polyface, false);
    const std::string stem = sweep.sample.stem().string();
    if (fs::exists(sweep.folder / (stem + ".dae"))) colladaFiles.push_back(sweep.folder / (stem + ".dae"));
    if (fs::exists(sweep.folder / (stem + ".dxf"))) dxfFiles.push_back(sweep.folder / (stem + ".dxf"));
}

// The ".dae" files pass xmllint, the COLLADA 1.4.1 schema (xmllint with a local copy of the XML
// namespace's schema) and DAEValidator's checks of ids, sids and links.
void SampleExportSweep::CheckColladaFiles()
{
    if (colladaFiles.empty()) return;
    const Checkers& checkers = GetCheckers();
    std::string files;
    for (const fs::path& file : colladaFiles) files += " " + Quoted(file.string());
    const Outcome wellFormed = RunCommand(Quoted(checkers.xmllint) + " --noout" + files);
    EXPECT_EQ(wellFormed.exitCode, 0) << "xmllint refused:\n" << wellFormed.output;
    // The schema asks XML names of "name" attributes too; the writer keeps the scene's names as
    // they are (readers take them as texts), so only those complaints are let through.
    const Outcome schema = RunCommand("XML_CATALOG_FILES=" + Quoted(checkers.catalog.string()) + " " +
                                      Quoted(checkers.xmllint) + " --noout --nonet --schema " +
                                      Quoted(checkers.schema.string()) + files);
    const std::string complaints = ReportLines(schema.output, [](const std::string& line) {
        if (line.find("validity error") == std::string::npos && line.find("parser error") == std::string::npos) return false;
        return !(line.find("attribute 'name'") != std::string::npos && line.find("'xs:NCName'") != std::string::npos);
    });
    EXPECT_TRUE(complaints.empty()) << "the COLLADA 1.4.1 schema refused:\n" << complaints;
    // Every file was checked: the schema was read, and each file has its verdict.
    const std::string verdicts = ReportLines(schema.output, [](const std::string& line) {
        return line.find(" validates") != std::string::npos || line.find(" fails to validate") != std::string::npos;
    });
    EXPECT_EQ(static_cast<std::size_t>(std::count(verdicts.begin(), verdicts.end(), '\n')), colladaFiles.size())
        << schema.output;
    // Links to texture files count only inside the document: a sample may name a texture that is
    // not there.
    const Outcome links =
        RunCommand(Quoted(checkers.daeValidator) + " " + Quoted(output.string()) +
                   " --recursive --check-links --check-unique-ids --check-unique-sids");
    const std::string broken = ReportLines(links.output, [](const std::string& line) {
        return line.rfind("file:", 0) == 0 && line.find("Can't resolve file:") == std::string::npos;
    });
    EXPECT_TRUE(broken.empty()) << "DAEValidator refused:\n" << broken;
    EXPECT_NE(links.output.find("Processed " + std::to_string(colladaFiles.size()) + " documents"), std::string::npos)
        << links.output;
}

// The ".dxf" files pass ezdxf's audit, all in one run.
void SampleExportSweep::CheckDxfFiles()
{
    if (dxfFiles.empty()) return;
    const std::string audit =
        "import sys, ezdxf\n"
        "failed = 0\n"
        "for name in sys.argv[1:]:\n"
        "    auditor = ezdxf.readfile(name).audit()\n"
        "    for error in auditor.errors: print(name + ': ' + error.message)\n"
        "    failed += 1 if auditor.has_errors else 0\n"
        "sys.exit(1 if failed else 0)\n";
    std::string files;
    for (const fs::path& file : dxfFiles) files += " " + Quoted(file.string());
    const Outcome outcome = RunCommand(Quoted(GetCheckers().python) + " -c " + Quoted(audit) + files);
    EXPECT_EQ(outcome.exitCode, 0) << "ezdxf refused:\n" << outcome.output;
}

// The public samples of each folder.
const std::vector<const char*>& SamplesOf(const std::string& folder)
{
    static const std::vector<const char*> obj = {
        "OBJ/WusonOBJ.obj",       "OBJ/box.obj",           "OBJ/box_longline.obj",
        "OBJ/box_mat_with_spaces.obj", "OBJ/box_without_lineending.obj", "OBJ/concave_polygon.obj",
        "OBJ/cube_usemtl.obj",    "OBJ/cube_with_vertexcolors.obj", "OBJ/empty_mat.obj",
        "OBJ/multiple_spaces.obj", "OBJ/number_formats.obj", "OBJ/point_cloud.obj",
        "OBJ/spider.obj",         "OBJ/testline.obj",      "OBJ/testpoints.obj",
    };
    static const std::vector<const char*> threeDs = {
        "3DS/CameraRollAnim.3ds", "3DS/RotatingCube.3DS", "3DS/cube_with_diffuse_texture.3DS", "3DS/test1.3ds",
    };
    static const std::vector<const char*> collada = {
        "Collada/ConcavePolygon.dae", "Collada/box_nested_animation.dae", "Collada/cameras.dae",
        "Collada/cube_emptyTags.dae", "Collada/cube_tristrips.dae",       "Collada/library_animation_clips.dae",
        "Collada/lights.dae",
    };
    static const std::vector<const char*> dxf = {"DXF/PinkEggFromLW.dxf", "DXF/lineTest.dxf", "DXF/wuson.dxf"};
    static const std::vector<const char*> none;
    return folder == "OBJ" ? obj : folder == "3DS" ? threeDs : folder == "Collada" ? collada : folder == "DXF" ? dxf : none;
}

TEST_P(SampleExportSweep, EveryFormatIsReadBackByOtherPrograms)
{
    const std::vector<const char*>& samples = SamplesOf(GetParam());
    ASSERT_FALSE(samples.empty());
    if (!fs::exists(SamplesFolder() / samples[0])) {
        if (krztest::KrzRunningOnCi()) FAIL() << "no samples in " << SamplesFolder() / GetParam();
        GTEST_SKIP() << "no samples in " << SamplesFolder() / GetParam();
    }
    for (const char* sample : samples) SweepSample(sample);
    CheckColladaFiles();
    CheckDxfFiles();
}

INSTANTIATE_TEST_SUITE_P(PublicSamples, SampleExportSweep, ::testing::Values("OBJ", "3DS", "Collada", "DXF"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
