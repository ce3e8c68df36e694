// The version 6 records of group III at n and 10n: reference resolution against a document of n
// objects with n references, a scene with a bind pose of n nodes and n characters written and
// read, the scene fix-ups over n camera nodes (seven system cameras and two switchers among them),
// each within 12x; and the
// option pass of a file with a summary at n and 10n nodes, within 2x (the summary answers without
// the scene).
#include "KrzBenchRatio.h"
#include "KrzBenchRuns.h"

#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "io/KrzStandardOptions.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace krzsdk;

namespace {

// The smaller size of every benchmark here; the larger one is ten times that, 20000.
constexpr int kCount = 2000;

// The process id keeps two runs at the same time from writing the same file, and the stem keeps
// the benchmarks of one process apart. With process id 4321, TempPath("v6_poses") gives
// /tmp/krzbench_v6_poses_4321.krz.
std::string TempPath(const char* stem)
{
    return std::string("/tmp/krzbench_") + stem + "_" + std::to_string(::getpid()) + ".krz";
}

// Makes the library objects and one list entry for each of them, then times Resolve alone.
// Creation of the objects, the list and the reading scene stays outside the clock.
double ResolveReferences(int n)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* library = KrzScene::Create(manager, "Lib");
    KrzExternalReferenceList list;
    char name[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "O%d", i);
        KrzObject* object = KrzObjectMetaData::Create(manager, name);
        // The object is created on the manager, so this connection is what ties it to the library
        // that Resolve is given.
        library->GetRootProperty().ConnectSourceObject(object);
        // The buffer now holds the reference name, which is why the next line asks the object for
        // its own name instead of using the buffer again.
        std::snprintf(name, sizeof name, "Reference_%d", i);
        list.Append(true, name, object->GetNameWithNameSpace().Text(), "Lib", "Lib");
    }
    KrzScene* reading = KrzScene::Create(manager, "reading");
    const double start = krzbench::ThreadSeconds();
    list.Resolve(reading, library, false);
    const double seconds = krzbench::ThreadSeconds() - start;
    // The list is a local and outlives the manager's Destroy, so its entries are dropped while the
    // objects they were made for still exist.
    list.Clear();
    manager->Destroy();
    return seconds;
}

// Times one write and one read of the same scene as a single figure. All n nodes hang directly
// under the root and have an entry in the one pose; only every tenth node gets a character, so n =
// 2000 gives 2000 pose entries and 200 characters.
double PosesAndCharacters(int n)
{
    KrzManager* manager = KrzManager::Create();
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    // The exporter and the importer share this settings object, so it is filled with both variants
    // before either of them receives it.
    KrzBuildStandardIOSettings(settings, false);
    KrzBuildStandardIOSettings(settings, true);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    exporter->SetIOSettings(settings);
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    importer->SetIOSettings(settings);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzPose* pose = KrzPose::Create(scene, "bind");
    pose->SetPoseType(true);
    char name[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "N%d", i);
        KrzNode* node = KrzNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        pose->Add(node, KrzGeneralMatrix());
        if (i % 10 != 0) continue;
        std::snprintf(name, sizeof name, "C%d", i);
        KrzCharacter* character = scene->GetCharacter(scene->CreateCharacter(name));
        KrzCharacterLink link;
        // The link is fetched, given its node and stored again, so that its other fields keep what
        // the character reported for them.
        character->GetCharacterLink(0, &link);
        link.node = node;
        character->SetCharacterLink(0, link);
    }
    scene->AddPose(pose);
    const std::string path = TempPath("v6_poses");
    KrzStatus status;
    // The clock runs across both blocks, so it also counts making and destroying the writer and
    // the reader, and creating the scene that is read into.
    const double start = krzbench::ThreadSeconds();
    {
        // The block ends the writer before the reader opens the same path.
        KrzFormatWriterV6 writer(manager, exporter, 0, &status);
        writer.CreateFile(path.c_str());
        writer.WriteDocument(scene);
        writer.CloseFile();
    }
    KrzScene* copy = KrzScene::Create(manager, "copy");
    {
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        reader.OpenFile(path.c_str());
        reader.ReadDocument(copy);
        reader.CloseFile();
    }
    const double seconds = krzbench::ThreadSeconds() - start;
    std::remove(path.c_str());
    manager->Destroy();
    return seconds;
}

// Times FixUpScene without any file: the loop puts the nodes into the reader by hand, and no
// document is opened or read.
double FixUps(int n)
{
    KrzManager* manager = KrzManager::Create();
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzStatus status;
    // Declared outside the block because the reader has to be gone before the manager is
    // destroyed, while the result must survive both.
    double seconds = 0.0;
    {
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        char name[32];
        for (int i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "N%d", i);
            // The first nodes are the seven system cameras and two switchers, the rest cameras
            // of the tree.
            const char* producers[] = {"Producer Perspective", "Producer Top", "Producer Front", "Producer Back",
                                       "Producer Right", "Producer Left", "Producer Bottom"};
            // Only indices 0 to 6 take a producer name. The switchers at 7 and 8 keep the plain
            // names N7 and N8.
            if (i < 7) std::snprintf(name, sizeof name, "%s", producers[i]);
            KrzNode* node = KrzNode::Create(scene, name);
            if (i == 7 || i == 8) {
                node->SetNodeAttribute(KrzCameraSwitcher::Create(scene, name));
            } else {
                // Indices 7 and 8 went to the other branch, so here the test means 9 and up. With
                // n = 2000, 1991 cameras come under the root, while the system cameras and the
                // switchers stay outside the tree.
                if (i >= 7) scene->GetRootNode()->AddChild(node);
                node->SetNodeAttribute(KrzCamera::Create(scene, name));
            }
            // Each node is registered twice, under its bare name in nodeList and under its
            // prefixed name, such as Model::N12, through EnterObject.
            reader.GetImpl()->nodeList.AddUnsorted(node->GetName(), node);
            reader.EnterObject((std::string("Model::") + name).c_str(), node);
        }
        // Started after the reader is filled and read before it is destroyed, so only the fix-ups
        // count.
        const double start = krzbench::ThreadSeconds();
        reader.FixUpScene(scene);
        seconds = krzbench::ThreadSeconds() - start;
    }
    manager->Destroy();
    return seconds;
}

// Writes a flat scene of n nodes and times only GetOptions on the file. Opening and closing lie
// outside the clock, as their cost is not part of the option pass.
double OptionPass(int n)
{
    KrzManager* manager = KrzManager::Create();
    KrzIOSettings* settings = KrzIOSettings::Create(manager, "IOSRoot");
    KrzBuildStandardIOSettings(settings, false);
    KrzBuildStandardIOSettings(settings, true);
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    exporter->SetIOSettings(settings);
    KrzImporter* importer = KrzImporter::Create(manager, "importer");
    importer->SetIOSettings(settings);
    KrzScene* scene = KrzScene::Create(manager, "scene");
    char name[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "N%d", i);
        scene->GetRootNode()->AddChild(KrzNode::Create(scene, name));
    }
    const std::string path = TempPath("v6_summary");
    KrzStatus status;
    {
        KrzFormatWriterV6 writer(manager, exporter, 0, &status);
        writer.CreateFile(path.c_str());
        writer.WriteDocument(scene);
        writer.CloseFile();
    }
    double seconds = 0.0;
    {
        KrzFormatReaderV6 reader(manager, importer, 0, &status);
        reader.OpenByNameWithFlags(path.c_str(), 0);
        const double start = krzbench::ThreadSeconds();
        reader.GetOptions(true);
        seconds = krzbench::ThreadSeconds() - start;
        reader.CloseFile();
    }
    std::remove(path.c_str());
    manager->Destroy();
    return seconds;
}

void BM_ReferenceResolution(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, ResolveReferences, kCount); }
void BM_PosesAndCharacters(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, PosesAndCharacters, kCount); }
void BM_FixUps(benchmark::State& state) { krzbench::ReportAtNAndTenN(state, FixUps, kCount); }
void BM_OptionPassWithSummary(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(state, OptionPass, kCount);
    // Assigned after the helper has run, so that this value stands even if the helper sets a
    // counter of the same name.
    state.counters["target_ratio"] = 2.0;
}

} // namespace

// A fixed iteration count stops the benchmark library from repeating these long runs until its own
// minimum time is reached.
BENCHMARK(BM_ReferenceResolution)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosesAndCharacters)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixUps)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionPassWithSummary)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
