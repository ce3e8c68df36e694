// Cameras: making and destroying 10,000 cameras beside a plain class that declares the camera's
// 105 property names and data types the plain way (find or create each by name, flag 0x1, no
// defaults, enum texts, limits or operations of its own), time per object with its ratio
// (reference: 1.5) and the bytes per object beyond the plain class's, beside the bytes of the
// camera's own members (reference: the extra bytes stay within them, since no property holds a
// value of its own until written).
#include "KrzBenchRuns.h"
#include "objects/KrzDataType.h"
#include "objects/KrzManager.h"
#include "objects/KrzObject.h"
#include "scene/scene/KrzCamera.h"

#include "KrzBenchMakeAndDestroy.h"

#include <benchmark/benchmark.h>


namespace krzbench {

using namespace krzsdk;

constexpr int kCameraProperties = 105;
// The camera's property names and data types, filled from a camera before the plain class is made.
KrzString gCameraNames[kCameraProperties];
KrzPropertyRef gCameraTypes[kCameraProperties];

class PlainCamera final : public KrzObject {
    KRZ_OBJECT_CLASS(PlainCamera, KrzObject)

    void DeclareProperties(bool) noexcept override
    {
        for (int i = 0; i < kCameraProperties; ++i) {
            bool existed = false;
            mProperties[i] = KrzProperty::Create(this, gCameraTypes[i], gCameraNames[i].Text(), "", true, &existed);
            mProperties[i].ModifyFlag(0x1, true);
        }
    }

    KrzProperty mProperties[kCameraProperties];
};

KRZ_IMPLEMENT_OBJECT_CLASS(PlainCamera)

} // namespace krzbench

namespace {

using namespace krzsdk;
using krzbench::CountingHooks;
using krzbench::PlainCamera;

constexpr int kObjects = 10000;

void BM_CamerasBesideAPlainClass(benchmark::State& state)
{
    CountingHooks hooks;
    KrzManager* manager = KrzManager::Create();
    PlainCamera::ClassId =
        manager->RegisterRuntimeClass("PlainCamera", KrzObject::ClassId, &PlainCamera::Allocate, nullptr, nullptr);
    // Keepers hold both class templates for the whole run.
    KrzCamera* keeper = KrzCamera::Create(manager, "keeper");
    int index = 0;
    for (KrzProperty p = keeper->GetFirstProperty(); p.IsValid(); p = keeper->GetNextProperty(p)) {
        if (p == keeper->Color) continue;  // the base class's, not the camera's
        if (index == krzbench::kCameraProperties) break;
        krzbench::gCameraNames[index] = p.GetNameText();
        krzbench::gCameraTypes[index] = p.GetPropertyDataType();
        ++index;
    }
    benchmark::DoNotOptimize(PlainCamera::Create(manager, "keeper"));
    auto makeCamera = [&] { return static_cast<KrzObject*>(KrzCamera::Create(manager, "c")); };
    auto makePlain = [&] { return static_cast<KrzObject*>(PlainCamera::Create(manager, "p")); };
    const krzbench::PairTimes times = krzbench::MakeAndDestroyInTurns(state, kObjects, makeCamera, makePlain);
    const double cameraSeconds = times.subjectSeconds, plainSeconds = times.plainSeconds;
    const double cameraBytes = times.subjectBytes, plainBytes = times.plainBytes;
    const double made = static_cast<double>(kObjects) * static_cast<double>(state.iterations());
    state.counters["camera_ns"] = cameraSeconds * 1e9 / made;
    state.counters["plain_ns"] = plainSeconds * 1e9 / made;
    state.counters["time_ratio"] = cameraSeconds / plainSeconds;
    state.counters["reference_ratio"] = 1.5;
    state.counters["camera_bytes"] = cameraBytes;
    state.counters["plain_bytes"] = plainBytes;
    state.counters["extra_bytes"] = cameraBytes - plainBytes;
    // The reference: what the camera holds beyond the plain class's handles.
    state.counters["reference_own_member_bytes"] =
        static_cast<double>(sizeof(KrzCamera)) - static_cast<double>(sizeof(PlainCamera));
    manager->Destroy();
    for (KrzString& name : krzbench::gCameraNames) name = KrzString();
}
BENCHMARK(BM_CamerasBesideAPlainClass)->Unit(benchmark::kMillisecond)->Iterations(krzbench::Runs(4));

} // namespace
