// The version 7 document sections at n and 10n (aim: 10x the work within ~12x the time): the
// resolution of n external references against a document of n objects (look-up by document path
// and name), the gathering of the outside sources of n reference clones under "Externals" and
// their return, and the take span over the n curve nodes of a stack. Beside them, extracting one
// 64 MiB embedded file from an "Embedding" section next to writing the same bytes with KrzFile in
// the same run (aim: within 1.5x).
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzV7PropertyRecords.h"
#include "formats/native7/KrzV7Takes.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// The first look-ups of a run make the filtered connection views they read, from fresh heap
// pages; on a virtual machine the first touch of each page costs more than the look-up, and more
// per page the further the heap grows. The heap grows in one large step instead (the same for both
// sizes), so that the ratio measures the work.
void PadHeapGrowth()
{
#if defined(__GLIBC__)
    static const bool padded = mallopt(M_TOP_PAD, 256 << 20) != 0;
    (void)padded;
#endif
}

std::string Name(const char* stem, int i)
{
    return std::string(stem) + std::to_string(i);
}

// n references (read before the documents were made, as a read does) to the n materials of an
// outside document "Lib" (created in distinct-name order), resolved for a read scene.
double ResolveOnce(int n)
{
    KrzExternalReferenceTable references;
    for (int i = 0; i < n; ++i) {
        KrzExternalReference reference;
        reference.external = true;
        reference.referenceName = KrzString(Name("Reference_", i + 1).c_str());
        // Newest first, so that no order of the document helps.
        reference.objectName = KrzString(("Material::" + Name("M", n - 1 - i)).c_str());
        reference.rootDocumentName = KrzString("Lib");
        reference.documentPath = KrzString("Lib");
        references.Add(reference);
    }
    KrzManager* manager = KrzManager::Create();
    KrzDocument* library = KrzDocument::Create(manager, "Lib");
    for (int i = 0; i < n; ++i) KrzSurfaceMaterial::Create(library, Name("M", i).c_str());
    KrzScene* read = KrzScene::Create(manager, "read");
    KrzStatus status;
    double seconds = 0;
    {
        KrzFormatReaderV7 reader(manager, nullptr, 0, &status);
        const double start = krzbench::ThreadSeconds();
        reader.ResolveReferences(read, references);
        seconds = krzbench::ThreadSeconds() - start;
        if (references.HasUnresolvedExternal()) std::fprintf(stderr, "references left unresolved\n");
    }
    manager->Destroy();
    return seconds;
}

void BM_ResolveExternalReferences(benchmark::State& state)
{
    PadHeapGrowth();
    krzbench::ReportAtNAndTenN(state, ResolveOnce, static_cast<int>(state.range(0)));
}

// A scene of n reference clones of the n materials of an outside document, each material with a
// texture of its own: the sources and textures go under "Externals" and back.
double GatherOnce(int n)
{
    KrzManager* manager = KrzManager::Create();
    KrzExporter* exporter = KrzExporter::Create(manager, "exporter");
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzDocument* library = KrzDocument::Create(manager, "Lib");
    const KrzDataType vector = KrzGetDataTypeFromName("Vector");
    for (int i = 0; i < n; ++i) {
        KrzSurfaceMaterial* material = KrzSurfaceMaterial::Create(library, Name("M", i).c_str());
        KrzFileTexture* texture = KrzFileTexture::Create(library, Name("T", i).c_str());
        KrzProperty::Create(material, vector, "DiffuseColor").ConnectSourceObject(texture);
        material->Clone(1, scene);
    }
    KrzStatus status;
    double seconds = 0;
    {
        KrzFormatWriterV7 writer(manager, exporter, 1, 0, &status);
        writer.GetImpl()->document = scene;
        writer.GetImpl()->scene = scene;
        const double start = krzbench::ThreadSeconds();
        writer.CollapseExternals(scene);
        const int moved = writer.GetImpl()->movedObjects.GetCount();
        writer.RestoreExternals();
        seconds = krzbench::ThreadSeconds() - start;
        if (moved != 2 * n) std::fprintf(stderr, "moved %d objects, not %d\n", moved, 2 * n);
        writer.GetImpl()->document = nullptr;
        writer.GetImpl()->scene = nullptr;
    }
    manager->Destroy();
    return seconds;
}

void BM_GatherExternalObjects(benchmark::State& state)
{
    PadHeapGrowth();
    krzbench::ReportAtNAndTenN(state, GatherOnce, static_cast<int>(state.range(0)));
}

// A stack of one layer with n curve nodes, each animating its own property through a curve of
// four keys; the take span over all of them.
double TakeSpanOnce(int n)
{
    KrzManager* manager = KrzManager::Create();
    KrzScene* scene = KrzScene::Create(manager, "scene");
    KrzNode* node = KrzNode::Create(scene, "node");
    KrzAnimStack* stack = KrzAnimStack::Create(scene, "Take");
    KrzAnimLayer* layer = KrzAnimLayer::Create(stack, "Base");
    const KrzDataType number = KrzGetDataTypeFromName("Number");
    for (int i = 0; i < n; ++i) {
        KrzProperty property = KrzProperty::Create(node, number, Name("P", i).c_str());
        property.ModifyFlag(0x2 | 0x10, true);
        KrzAnimCurveNode* curveNode = layer->CreateCurveNode(property);
        KrzAnimCurve* curve = KrzAnimCurve::Create(scene, "");
        curve->KeyModifyBegin();
        for (int k = 0; k < 4; ++k) curve->KeyAdd(KrzTimeValue((i + k) * KrzTimeValue::TicksPerSecond / 30));
        curve->KeyModifyEnd();
        curveNode->ConnectToChannel(curve, 0);
    }
    const double start = krzbench::ThreadSeconds();
    const KrzTimeRange span = KrzV7TakeSpan(*stack, KrzTimeRange{});
    const double seconds = krzbench::ThreadSeconds() - start;
    benchmark::DoNotOptimize(span);
    manager->Destroy();
    return seconds;
}

void BM_TakeSpan(benchmark::State& state)
{
    PadHeapGrowth();
    krzbench::ReportAtNAndTenN(state, TakeSpanOnce, static_cast<int>(state.range(0)));
}

// One 64 MiB file in an "Embedding" section of a binary scene file on disk, extracted by the
// reader into the media folder beside it; the reference writes the same bytes with KrzFile.
void BM_ExtractEmbeddedFile(benchmark::State& state)
{
    constexpr std::int64_t kBytes = std::int64_t{64} << 20;
    std::vector<char> content(static_cast<std::size_t>(kBytes));
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + (i >> 12));
    const std::string folder = "/tmp/krzbench_embedding_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string scenePath = folder + "/scene.krz";
    {
        KrzStatus status;
        KrzFieldFile file(true, &status);
        file.SetVersion7Mode(true);
        file.SetArrayCompression(false);
        KrzFileHeaderInfo info;
        info.fileVersion = 7500;
        file.CreateFile(scenePath.c_str(), nullptr, true, false, &info);
        file.BeginWriteField("Embedding");
        file.BeginWriteBlock();
        file.BeginWriteField("File");
        file.BeginWriteBlock();
        file.WriteStringField("Filename", "big.bin");
        file.BeginWriteField("Content");
        KrzV7WriteChunks(file, content.data(), kBytes);
        file.EndWriteField();
        file.EndWriteBlockAndField();
        file.EndWriteBlockAndField();
        file.CloseWithEmbeddedData(nullptr, nullptr);
    }
    const std::string reference = folder + "/reference.bin";
    const std::string extracted = folder + "/scene.krm/big.bin";
    // The fastest run of each: another process can only slow a run down. Both write a new file.
    double extract = 0, write = 0;
    for (auto _ : state) {
        std::filesystem::remove(extracted);
        std::filesystem::remove(reference);
        KrzManager* manager = KrzManager::Create();
        KrzImporter* importer = KrzImporter::Create(manager, "importer");
        KrzScene* scene = KrzScene::Create(manager, "scene");
        KrzStatus status;
        krzbench::StartFromTrimmedHeap();
        double start = krzbench::ThreadSeconds();
        {
            KrzFormatReaderV7 reader(manager, importer, 0, &status);
            if (!reader.OpenFile(scenePath.c_str()) || !reader.ReadDocument(scene))
                std::fprintf(stderr, "read failed: %s\n", status.Message());
        }
        const double extractRun = krzbench::ThreadSeconds() - start;
        extract = extract == 0 ? extractRun : std::min(extract, extractRun);
        manager->Destroy();
        krzbench::StartFromTrimmedHeap();
        start = krzbench::ThreadSeconds();
        {
            KrzFile file;
            file.Open(reference.c_str(), KrzFile::CreateWriteOnly, true);
            file.Write(content.data(), content.size());
            file.Close();
        }
        const double writeRun = krzbench::ThreadSeconds() - start;
        write = write == 0 ? writeRun : std::min(write, writeRun);
        if (std::filesystem::file_size(extracted) != static_cast<std::uintmax_t>(kBytes))
            std::fprintf(stderr, "extracted file has the wrong size\n");
    }
    state.counters["ms_write"] = write * 1e3;
    state.counters["ms_extract"] = extract * 1e3;
    state.counters["of_write"] = extract / write;
    state.counters["target"] = 1.5;
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_ResolveExternalReferences)->Arg(1000)->Iterations(krzbench::Runs(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GatherExternalObjects)->Arg(1000)->Iterations(krzbench::Runs(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeSpan)->Arg(2000)->Iterations(krzbench::Runs(5))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractEmbeddedFile)->Iterations(krzbench::Runs(5))->Unit(benchmark::kMillisecond);

} // namespace
