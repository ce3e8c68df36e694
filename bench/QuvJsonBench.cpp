// Reading and writing a 1 MB tool-configuration-like document through kiv::Dom, beside
// nlohmann::ordered_json parsing and dumping the same text (the figure to beat: within 1.5x).
#include "Quv_Json/DomJson.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// The text is built once, on the first call, and then shared. The read benchmarks fetch it before
// their loops, so building it is not timed.
const std::string& sampleText() {
    static const std::string text = [] {
        nlohmann::ordered_json root;
        auto& items = root["ElementEditingMtbs"];
        // The size is checked only at multiples of 500, because each check dumps the whole array.
        // The check measures the compact form, so the indented text returned is larger than
        // 1,000,000 bytes.
        for (int i = 0; i % 500 != 0 || items.dump().size() < 1'000'000; ++i) {
            nlohmann::ordered_json item;
            item["PropertyName"] = "_radius" + std::to_string(i);
            // The non-ASCII letter puts multi-byte UTF-8 in every item; dump throws on invalid
            // UTF-8, so the literal must be compiled as UTF-8.
            item["PropertyDisplayName"] = "Radius der Straße " + std::to_string(i);
            item["Hide"] = i % 3 == 0;
            item["DimensionLineOffset"] = 5;
            // Many products have long decimal forms, such as 0.1 * 3 = 0.30000000000000004, so
            // number conversion gets real work.
            item["Scale"] = 0.1 * i;
            item["Points"] = {{1.5 * i, -2.25, 0.0}, {3.0, 4.0, 1e-3 * i}};
            items.push_back(item);
        }
        return root.dump(1, '\t');
    }();
    return text;
}

void BM_DomRead(benchmark::State& state) {
    const std::string& text = sampleText();
    for (auto _ : state) {
        // A new Dom per iteration means its destruction is timed too, as it is for the temporary
        // in the reference.
        kiv::Dom dom;
        benchmark::DoNotOptimize(kiv::DomReaderJson::FromString(dom, text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DomRead)->Unit(benchmark::kMillisecond);

void BM_OrderedJsonParseReference(benchmark::State& state) {
    const std::string& text = sampleText();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OrderedJsonParseReference)->Unit(benchmark::kMillisecond);

void BM_DomWrite(benchmark::State& state) {
    kiv::Dom dom;
    kiv::DomReaderJson::FromString(dom, sampleText());
    const kiv::DomWriterJson::Settings settings{"\t", "\r\n"};
    for (auto _ : state) {
        std::string out;
        benchmark::DoNotOptimize(kiv::DomWriterJson::ToString(out, dom, settings));
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts the sample's bytes, not those written. The reference does the same, so the
    // two rates compare directly although the line endings differ.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
}
BENCHMARK(BM_DomWrite)->Unit(benchmark::kMillisecond);

void BM_OrderedJsonDumpReference(benchmark::State& state) {
    const auto json = nlohmann::ordered_json::parse(sampleText());
    for (auto _ : state) benchmark::DoNotOptimize(json.dump(1, '\t'));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
}
BENCHMARK(BM_OrderedJsonDumpReference)->Unit(benchmark::kMillisecond);

} // namespace
