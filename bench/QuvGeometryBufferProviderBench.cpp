// The geometry-buffer provider on closed polygons of 1,000 and 10,000 vertices, beside the
// property bus's own floor in the same run (the same lists and properties added from prepared
// Doms):
// - the first asset pass (the area, the centroid, one grip list per vertex); target within 3x of
//   the floor;
// - the unchanged second asset pass, which must write no property (checked: the run aborts
//   otherwise);
// - a contextual pass with one selected segment (its length list, and every vertex angle shown or
//   hidden);
// - station labels: IncrementProperties::update at 1,000 and 10,000 stations along one alignment.
// Every figure at n and 10n stays within ~12x. The passes over published lists start with the
// caches emptied at both sizes: the lists of 1,000 vertices fit the caches and those of 10,000 do
// not, and a ratio taken so would measure that rather than the work.
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "Alignment/DesignGeometryAssetProperties.h"
#include "FeaturePropertyProviders/GeometryBufferFeaturePropertyProvider.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "RuxoAlignment/RuxoAlignment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kiv::Dom;
using kiv::GeometryBuffer;
using kiv::Platform::Properties::PropertyList;
using namespace kiv::DesignGeometry;

int runs() { return krzbench::Runs(3); }

double secondsOf(const auto& work) {
    const double start = krzbench::ThreadSeconds();
    work();
    return krzbench::ThreadSeconds() - start;
}

// A closed regular polygon of `vertices` corners (the closing point repeats the first).
std::shared_ptr<GeometryBuffer> polygon(int vertices) {
    auto buffer = std::make_shared<GeometryBuffer>(3, true, GeometryBuffer::Polygon);
    for (int i = 0; i < vertices; ++i) {
        const double angle = 2.0 * M_PI * i / vertices;
        if (i == 0) buffer->MoveTo(1000.0 * std::cos(angle), 1000.0 * std::sin(angle), 0.0);
        else buffer->LineTo(1000.0 * std::cos(angle), 1000.0 * std::sin(angle), 0.0);
    }
    buffer->CloseFigure();
    return buffer;
}

// Writes over more memory than the caches hold, so that the next timed part finds none of its data.
void evictCaches() {
    static std::vector<unsigned char> scratch(64u << 20);
    static unsigned char round = 0;
    ++round;
    for (std::size_t i = 0; i < scratch.size(); i += 64) scratch[i] = round;
    benchmark::DoNotOptimize(scratch.data());
}

Dom segmentId(int k) {
    Dom id = Dom::Object();
    id["BaseId"] = k;
    id["SubId"] = 0;
    return id;
}

struct Passes {
    double first = 0;
    double unchanged = 0;
    double contextual = 0;
    double floor = 0;
};

// The members of every list a first asset pass publishes, as prepared Doms.
std::vector<std::vector<std::pair<std::string, Dom>>> publishedMembers(int vertices) {
    std::shared_ptr<GeometryBuffer> buffer = polygon(vertices);
    GeometryBufferFeaturePropertyProvider provider(buffer, GeometryBuffer::CornerNone, 0.0, nullptr);
    PropertyListContainers containers;
    provider.initializePropertyListContainer(containers, true);
    provider.updateAssetLayer(Dom(), containers);
    std::vector<std::vector<std::pair<std::string, Dom>>> prepared;
    for (const char* name : {"AssetLevel", "GripLevel"}) {
        for (const auto& list : *containers[name].second) {
            auto& members = prepared.emplace_back();
            for (const auto& [property, value] : list->getProperties()) members.emplace_back(property, value->getValue());
        }
    }
    return prepared;
}

Passes passesOf(int vertices) {
    Passes passes;
    {
        // The bus alone: the same lists made again from their prepared members.
        const auto prepared = publishedMembers(vertices);
        std::vector<std::shared_ptr<PropertyList>> made;
        made.reserve(prepared.size());
        krzbench::StartFromTrimmedHeap();
        passes.floor = secondsOf([&] {
            for (const auto& members : prepared) {
                auto list = std::make_shared<PropertyList>();
                for (const auto& [name, value] : members) list->addProperty(name, value, 3, nullptr);
                made.push_back(std::move(list));
            }
        });
    }

    std::shared_ptr<GeometryBuffer> buffer = polygon(vertices);
    GeometryBufferFeaturePropertyProvider provider(buffer, GeometryBuffer::CornerNone, 0.0, nullptr);
    PropertyListContainers containers;
    provider.initializePropertyListContainer(containers, true);
    krzbench::StartFromTrimmedHeap();
    passes.first = secondsOf([&] { provider.updateAssetLayer(Dom(), containers); });
    const PropertyListVectorPtr grips = containers["GripLevel"].second;
    if (static_cast<int>(grips->size()) != vertices || containers["AssetLevel"].second->size() != 1) std::abort();

    int writes = 0;
    for (const char* name : {"AssetLevel", "GripLevel"}) {
        for (const auto& list : *containers[name].second) {
            for (const auto& [property, value] : list->getProperties())
                value->bindChanged(&writes, [&writes](const auto*, const Dom&) { ++writes; });
        }
    }
    evictCaches();
    passes.unchanged = secondsOf([&] { provider.updateAssetLayer(Dom(), containers); });
    if (writes != 0) std::abort();

    PropertyListVectorPtr contextual = containers["ContextualElementLevel"].second;
    const std::vector<Dom> selection = {segmentId(vertices / 2)};
    evictCaches();
    passes.contextual = secondsOf([&] { provider.updateContextualElementLayer(selection, contextual); });
    if (contextual->size() != 1) std::abort();
    return passes;
}

Passes fastestPasses(int vertices) {
    Passes best;
    for (int round = 0; round < runs(); ++round) {
        const Passes one = passesOf(vertices);
        if (round == 0 || one.first < best.first) best.first = one.first;
        if (round == 0 || one.unchanged < best.unchanged) best.unchanged = one.unchanged;
        if (round == 0 || one.contextual < best.contextual) best.contextual = one.contextual;
        if (round == 0 || one.floor < best.floor) best.floor = one.floor;
    }
    return best;
}

void BM_GeometryBufferPassesBesideBusFloor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Passes one, ten;
    for (auto _ : state) {
        one = fastestPasses(n);
        ten = fastestPasses(10 * n);
    }
    state.counters["ms_first_n"] = one.first * 1e3;
    state.counters["ms_first_10n"] = ten.first * 1e3;
    state.counters["ms_floor_n"] = one.floor * 1e3;
    state.counters["ms_floor_10n"] = ten.floor * 1e3;
    state.counters["first_x_floor_n"] = one.first / one.floor;
    state.counters["first_x_floor_10n"] = ten.first / ten.floor;
    state.counters["ms_unchanged_n"] = one.unchanged * 1e3;
    state.counters["ms_unchanged_10n"] = ten.unchanged * 1e3;
    state.counters["ms_contextual_n"] = one.contextual * 1e3;
    state.counters["ms_contextual_10n"] = ten.contextual * 1e3;
    state.counters["scale_first"] = ten.first / one.first;
    state.counters["scale_unchanged"] = ten.unchanged / one.unchanged;
    state.counters["scale_contextual"] = ten.contextual / one.contextual;
    state.counters["target_x_floor"] = 3;
    state.counters["target_scale"] = 12;
}
BENCHMARK(BM_GeometryBufferPassesBesideBusFloor)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Lines of 20 and tangent arcs of radius 100 and length 20, turning left and right in turn.
RuxoAlignmentCDG::HAlignment lineArcs(int count) {
    RuxoAlignmentCDG::HAlignment alignment;
    RuxoAlignmentCDG::Point2d at(0, 0), heading(1, 0);
    for (int i = 0; i < count; ++i) {
        RuxoAlignmentCDG::HCurve curve;
        if (i % 2 == 0) curve = RuxoAlignmentCDG::HLine(at, at + 20.0 * heading);
        else curve = RuxoAlignmentCDG::HArc(at, heading, 100, 20, (i / 2) % 2 == 0);
        if (alignment.addCurve(curve) != RuxoAlignmentCDG::kSuccess) std::abort();
        curve.getEndPoint(at);
        curve.getTangent(1.0, heading);
    }
    return alignment;
}

void BM_StationLabelsUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto definition = std::make_shared<kiv::DesignGeometryDef>();
    definition->resetFromHorizontalAlignment(lineArcs(200));
    const double length = definition->getLength();
    krzbench::ReportAtNAndTenN(
        state,
        [&](int stations) {
            // One step short of the end, so that rounding cannot drop the last station.
            kiv::IncrementProperties labels(length / (stations - 1) * (1 - 1e-12), definition.get());
            if (static_cast<int>(labels.getPresentationProperties().size()) != stations) std::abort();
            return secondsOf([&] { labels.update(definition.get()); });
        },
        n);
}
BENCHMARK(BM_StationLabelsUpdate)->Arg(1000)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);

} // namespace
