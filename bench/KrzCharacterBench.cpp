// Characters. Creation: 1,000 characters (320 declared settings, 241 link properties made per
// object, the link records and the control set) beside 1,000 plain objects that declare 561
// number properties the same way, in the same run; reference: within 1.5 times the plain objects.
// Roll conversion: InvertRollProperty over a roll setting whose curve holds n and 10n keys
// (n = 20,000); the ratio should stay within about 12.
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "objects/KrzManager.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/detail/KrzDeclare.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace krzbench {

using namespace krzsdk;

constexpr int kPlainPropertyCount = 561;

// A plain object with as many declared properties as a character has settings and links.
class PlainSettings final : public KrzObject {
    KRZ_OBJECT_CLASS(PlainSettings, KrzObject)

    void DeclareProperties(bool forceDefaults) noexcept override
    {
        KrzObject::DeclareProperties(forceDefaults);
        detail::KrzDeclarer declare(this, forceDefaults);
        char name[16];
        for (int i = 0; i < kPlainPropertyCount; ++i) {
            std::snprintf(name, sizeof name, "P%03d", i);
            declare.Add(name, KrzBuiltInDataType::Number, static_cast<double>(i), detail::KrzPropertyAnimatable);
        }
    }
};

KRZ_IMPLEMENT_OBJECT_CLASS(PlainSettings)

} // namespace krzbench

namespace {

using namespace krzsdk;
using krzbench::PlainSettings;

constexpr int kObjects = 1000;
constexpr int kKeys = 20000;

template <typename Make>
double TimeCreation(KrzManager* manager, Make make)
{
    std::vector<KrzObject*> objects(kObjects);
    krzbench::StartFromTrimmedHeap();
    const double start = krzbench::ThreadSeconds();
    for (int i = 0; i < kObjects; ++i) objects[i] = make(manager);
    const double seconds = krzbench::ThreadSeconds() - start;
    for (KrzObject* object : objects) {
        if (!object) std::abort();
        object->Destroy();
    }
    return seconds;
}

void BM_CharactersBesidePlainObjects(benchmark::State& state)
{
    KrzManager* manager = KrzManager::Create();
    PlainSettings::ClassId =
        manager->RegisterRuntimeClass("PlainSettings", KrzObject::ClassId, &PlainSettings::Allocate, nullptr, nullptr);
    // The class templates are built by these two, outside the timed part, and kept alive by them.
    KrzObject* plainKeeper = PlainSettings::Create(manager, "keeper");
    KrzObject* characterKeeper = KrzCharacter::Create(manager, "keeper");
    if (!plainKeeper || !characterKeeper) std::abort();
    const auto plain = [](KrzManager* m) -> KrzObject* { return PlainSettings::Create(m, "plain"); };
    const auto character = [](KrzManager* m) -> KrzObject* { return KrzCharacter::Create(m, "character"); };
    double layer = 0;
    double reference = 0;
    int round = 0;
    for (auto _ : state) {
        // Alternating which kind runs first.
        ++round;
        if (round % 2 == 0) {
            reference += TimeCreation(manager, plain);
            layer += TimeCreation(manager, character);
        } else {
            layer += TimeCreation(manager, character);
            reference += TimeCreation(manager, plain);
        }
    }
    manager->Destroy();
    krzbench::ReportBesideReference(state, layer, reference, "plain", 1.0 / 1.5);
    state.counters["objects"] = kObjects;
}

void BM_InvertRollPropertyAtNAndTenNKeys(benchmark::State& state)
{
    krzbench::ReportAtNAndTenN(
        state,
        [&state](int keys) {
            KrzManager* manager = KrzManager::Create();
            KrzScene* scene = KrzScene::Create(manager, "scene");
            KrzCharacter* character = scene->GetCharacter(scene->CreateCharacter("character"));
            KrzAnimLayer* layer = KrzAnimLayer::Create(KrzAnimStack::Create(scene, "Take"), "Base");
            const KrzProperty roll = character->FindProperty("LeftLegRoll");
            KrzAnimCurveNode* curveNode = roll.GetCurveNode(layer, true);
            KrzAnimCurve* curve = curveNode ? curveNode->CreateCurve(0) : nullptr;
            if (!curve) std::abort();
            curve->KeyModifyBegin();
            for (int k = 0; k < keys; ++k) curve->KeySet(k, KrzTimeValue(std::int64_t(k + 1) * 1000), float(k % 100));
            curve->KeyModifyEnd();
            const double start = krzbench::ThreadSeconds();
            character->InvertRollProperty(roll);
            const double seconds = krzbench::ThreadSeconds() - start;
            if (curve->KeyGetValue(1) != 99.0f) state.SkipWithError("the keys were not converted");
            manager->Destroy();
            return seconds;
        },
        kKeys);
}

} // namespace

BENCHMARK(BM_CharactersBesidePlainObjects)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(4));
BENCHMARK(BM_InvertRollPropertyAtNAndTenNKeys)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(5));
