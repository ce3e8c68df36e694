// A write that crosses five levels of the property bus (action property -> its binding
// handler -> the general list -> the relay bound to it -> the provider), beside direct calls of
// the same callbacks with the same value.
#include "Quv_Platform/Properties.h"

#include <benchmark/benchmark.h>

#include <functional>

using kiv::Dom;
using namespace kiv::Platform::Properties;

namespace {

Dom sampleIds() {
    Dom ids = Dom::Array();
    for (int i = 0; i < 4; ++i) {
        Dom id;
        id["BaseId"] = std::to_string(100 + i);
        id["SubId"] = "";
        ids.append(id);
    }
    return ids;
}

void BM_FiveLevelChainWrite(benchmark::State& state) {
    PropertyList action, general, relays;
    auto modifiedIds = action.addProperty("_modifiedIds");
    auto selection = general.addProperty("SelectionChanged", Dom::Array());
    auto relay = relays.addProperty("SelectionChanged");
    int handlerOwner = 0;
    long seen = 0;
    modifiedIds->bindChanged(&handlerOwner, [&](const Property*, const Dom& value) {
        general.setPropertyValue("SelectionChanged", value);
    });
    selection->bindOneWay(relay, true, {});
    relay->bindChanged(&relays, [&](const Property*, const Dom& value) { seen += static_cast<long>(value.size()); });
    const Dom ids = sampleIds();
    for (auto _ : state) {
        modifiedIds->setValue(ids);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_FiveLevelChainWrite);

void BM_DirectCallsReference(benchmark::State& state) {
    long seen = 0;
    Dom actionValue, generalValue, relayValue;
    const std::function<void(const Dom&)> provider = [&](const Dom& value) { seen += static_cast<long>(value.size()); };
    const std::function<void(const Dom&)> handler = [&](const Dom& value) {
        generalValue = value;
        relayValue = generalValue;
        provider(relayValue);
    };
    const Dom ids = sampleIds();
    for (auto _ : state) {
        actionValue = ids;
        handler(actionValue);
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_DirectCallsReference);

} // namespace
