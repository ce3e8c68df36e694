// Stored scene assets, each figure beside its reference in the same run: SceneAssetReferences::Load
// on scenes of n and 10n objects (1,000 and 10,000), each carrying its own stored asset (a colour
// and a media-folder path) by reference identifier (target: ratio ~12 at most), with Save at both
// sizes beside it; QSVMemStream taking 64 MiB in 4 KiB pieces beside appending the same pieces to
// a std::vector<unsigned char> (target: within 1.5x).
//
// Counters: n_ms, 10n_ms and ratio (fastest runs, thread processor time); ms_layer and
// ms_<reference> per iteration, of_<reference> = reference time / layer time, target = the share
// to reach.
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "QSVMemStream.h"
#include "Skelder/SceneAssetReferences.h"

#include "Quv_Platform/StringUtils.h"
#include "ymraassetapi/AssetApi.h"

#include "objects/KrzManager.h"
#include "objects/KrzProperty.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using krzbench::ThreadSeconds;
using namespace krzsdk;
namespace fs = std::filesystem;
namespace assets = brunvale::platform::assets;

// Builds small stored scenes and byte streams, times one operation on each with ThreadSeconds, and
// calls std::abort on a wrong result, so no figure is reported for failed work. The load row opens
// the reference library, has StoredScene make and save a scene of each size under one manager,
// then loads both in every iteration and keeps the fastest times. The manager must outlive the
// last load, and the folder shared by the library and the scene paths goes last. The stream row
// shares nothing with it but the clock.
fs::path Folder()
{
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("krz_assetrefs_bench_" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// The reference library (kind 3), open for the run.
void OpenReferenceLibrary()
{
    // The static runs the lambda once per process, so the library is written and registered a
    // single time however often the row is called.
    static const bool opened = [] {
        const std::wstring path = kiv::Utf8ToW((Folder() / "reference.ymralib").string());
        if (!assets::WriteLibraryFile(path, SceneAssetReferences::kReferenceLibraryIdentifier, {})) std::abort();
        assets::GetIAssetLibraryManager()->AddLibraryEntry(path, 3);
        return assets::GetIAssetLibraryManager()->OpenLibrary(path) != nullptr;
    }();
    if (!opened) std::abort();
}

// A scene of `count` objects, each with a stored asset of its own; Save's time goes to `saving`.
KrzScene* StoredScene(KrzManager* manager, int count, double* saving)
{
    KrzScene* scene = KrzScene::Create(manager, "scene");
    scene->GetDocumentInfo()->SrcDocumentUrl.SetString(KrzString((Folder() / "scene.krz").string().c_str()));
    std::vector<assets::AssetInstance*> attached;
    for (int i = 0; i < count; ++i) {
        const std::string name = "object " + std::to_string(i);
        KrzObject* object = KrzObject::Create(manager, name.c_str());
        scene->GetRootProperty().ConnectSourceObject(object);
        auto* asset = new assets::AssetInstance(L"Asset" + std::to_wstring(i), L"", L"material");
        dynamic_cast<assets::IProperty::IColorValue*>(asset->AddProperty(L"generic_diffuse", 8).Value())->Set(0.5f, 0.5f, 0.5f, 1.0f);
        auto* maps = dynamic_cast<assets::IProperty::IUriValue*>(asset->AddProperty(L"maps", 4).Value());
        maps->Resize(1);
        // Object 7 gets /tex/7.png, so no two objects share a path.
        maps->Set(0, L"qsv:?asset=/tex/" + std::to_wstring(i) + L".png");
        SceneAssetReferences::AttachAsset(*object, asset);
        // The pointers are kept so that each asset gets its Release after Save has finished with
        // it.
        attached.push_back(asset);
    }
    // The inner scope ends before the clock is read again, so building and destroying the
    // references object count towards Save's time.
    const double start = ThreadSeconds();
    {
        SceneAssetReferences references;
        if (!references.Save(scene)) std::abort();
    }
    if (saving != nullptr) *saving = ThreadSeconds() - start;
    for (assets::AssetInstance* asset : attached) asset->Release();
    return scene;
}

// Loads into a fresh references object each time, so one run leaves no entries for the next. The
// size check proves that all `count` assets were found, and the object's destruction falls inside
// the time.
double LoadSeconds(KrzScene* scene, int count)
{
    const double start = ThreadSeconds();
    {
        SceneAssetReferences references;
        if (!references.Load(scene) || references.Size() != static_cast<std::size_t>(count)) std::abort();
        benchmark::DoNotOptimize(references.Size());
    }
    return ThreadSeconds() - start;
}

void BM_LoadAtNAndTenNObjects(benchmark::State& state)
{
    OpenReferenceLibrary();
    const int n = static_cast<int>(state.range(0));
    KrzManager* manager = KrzManager::Create();
    double saveN = 0, saveTenN = 0;
    // Save is timed once per size, here and outside the loop, so save_ratio rests on single runs
    // while the load ratio rests on minima.
    KrzScene* small = StoredScene(manager, n, &saveN);
    KrzScene* large = StoredScene(manager, 10 * n, &saveTenN);
    krzbench::FastestRuns load;
    // Zero stands for no run yet: times of 0.8, 0.7 and 0.9 leave 0.7.
    auto keep = [](double& best, double seconds) { best = best == 0.0 ? seconds : std::min(best, seconds); };
    // The loop is written out here instead of using RunAtNAndTenN, so a smoke run still loads both
    // sizes, once each.
    for (auto _ : state) {
        krzbench::StartFromTrimmedHeap();
        keep(load.atN, LoadSeconds(small, n));
        krzbench::StartFromTrimmedHeap();
        keep(load.atTenN, LoadSeconds(large, 10 * n));
    }
    state.counters["n_ms"] = load.atN * 1e3;
    state.counters["10n_ms"] = load.atTenN * 1e3;
    state.counters["ratio"] = load.Ratio();
    state.counters["target_ratio"] = 12.0;
    state.counters["save_n_ms"] = saveN * 1e3;
    state.counters["save_10n_ms"] = saveTenN * 1e3;
    state.counters["save_ratio"] = saveN > 0 ? saveTenN / saveN : 0.0;
    manager->Destroy();
    // The error_code overload keeps a failed removal from throwing at the end of the row.
    std::error_code error;
    fs::remove_all(Folder(), error);
}

// 64 MiB is exactly 16,384 pieces of 4,096 bytes. kPiece must divide kTotal, or the last piece
// would overshoot and the size checks below would abort.
constexpr std::size_t kTotal = std::size_t(64) << 20;
constexpr std::size_t kPiece = 4096;

// The return value is computed before the locals are destroyed, so freeing the buffer is not in
// the time. VectorSeconds works the same way, which keeps the two comparable.
double StreamSeconds(const std::vector<unsigned char>& piece)
{
    const double start = ThreadSeconds();
    QSVMemStream stream;
    stream.resetWrite();
    for (std::size_t written = 0; written < kTotal; written += kPiece)
        if (stream.write(piece.data(), static_cast<std::int64_t>(kPiece)) != static_cast<std::int64_t>(kPiece)) std::abort();
    benchmark::DoNotOptimize(stream.Buffer());
    if (stream.Size() != kTotal) std::abort();
    return ThreadSeconds() - start;
}

double VectorSeconds(const std::vector<unsigned char>& piece)
{
    const double start = ThreadSeconds();
    std::vector<unsigned char> bytes;
    // Nothing is reserved, so the vector's regrowth and copying are part of the reference time.
    for (std::size_t written = 0; written < kTotal; written += kPiece) bytes.insert(bytes.end(), piece.begin(), piece.end());
    benchmark::DoNotOptimize(bytes.data());
    if (bytes.size() != kTotal) std::abort();
    return ThreadSeconds() - start;
}

void BM_StreamBesideVector(benchmark::State& state)
{
    std::vector<unsigned char> piece(kPiece);
    for (std::size_t i = 0; i < kPiece; ++i) piece[i] = static_cast<unsigned char>(i * 7);
    double layer = 0, reference = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int turn = 0; turn < 2; ++turn) {
            krzbench::StartFromTrimmedHeap();
            // The two sides swap places each round: in round 1 the vector goes first, in round 2
            // the stream, so neither always gains or loses by its position.
            if ((turn == 0) == (round % 2 == 0)) {
                layer += StreamSeconds(piece);
            } else {
                reference += VectorSeconds(piece);
            }
        }
    }
    // The target is the inverse of the allowed slowdown, because of_vector is reference time over
    // layer time: a stream at 30 ms beside a vector at 20 ms gives 0.667, just on target.
    krzbench::ReportBesideReference(state, layer, reference, "vector", 1.0 / 1.5);
}

using krzbench::Runs;

} // namespace

BENCHMARK(BM_LoadAtNAndTenNObjects)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(Runs(6));
// Six iterations, an even number, let each side go first three times.
BENCHMARK(BM_StreamBesideVector)->Unit(benchmark::kMillisecond)->Iterations(Runs(6));
