// The feature-property manager over a fake provider whose markup container holds n lists of 8
// properties with registered handlers: initParams (every UI property created, bound and
// announced) beside the property bus's own floor for the same work (one addProperty and two
// bindOneWay per property, names prepared), and the resync of a change info that names one
// element, at n and 10n. Targets: initParams within 3x of the floor, n to 10n within ~12x, the
// resync under 1/5 of initParams at the same n.
#include "KrzBenchRatio.h"

#include "../tests/designgeometry/FakeFeaturePropertyProvider.h"

#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerInstaller.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyMgr.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using fakeprovider::FakeFeaturePropertyProvider;
using fakeprovider::makeList;
using kiv::Dom;
using kiv::Platform::Properties::PropertyList;
using namespace kiv::DesignGeometry;

const char* const kNames[] = {"_length", "_radius", "_arcLength", "_spiralLength",
                              "_aValue", "_piDistance", "_dataPoints", "_markupDataPoints"};

// "e<i>", built by appending: GCC 12 at -O3 warns (restrict, a false positive) on a literal
// prepended to a temporary string.
std::string elementId(int i) {
    std::string id = "e";
    id += std::to_string(i);
    return id;
}

std::shared_ptr<PropertyList> elementList(const std::string& id) {
    std::vector<std::pair<std::string, Dom>> properties;
    for (const char* name : kNames) properties.emplace_back(name, Dom(1.5));
    return makeList(GetElemIdDom(id), "Line", properties);
}

std::shared_ptr<FeaturePropertyConfigurator> configurator() {
    auto made = std::make_shared<FeaturePropertyConfigurator>();
    for (const char* name : kNames) made->addDom(name, Dom("On"));
    return made;
}

// A manager with its provider, lists and journal-less wiring; initParams not yet run.
struct Published {
    explicit Published(int count) {
        fake->containerNames = {{"MarkupLevel", eAssetLayer}, {"ContextualElementLevel", eContextualLayer}};
        auto& lists = fake->assetLists["MarkupLevel"];
        lists.reserve(count);
        for (int i = 0; i < count; ++i) lists.push_back(elementList(elementId(i)));
        fake->changeContainers = {"MarkupLevel"};
        fake->makeChangedList = elementList;
        general->addProperty("SynchronizeUi", Dom(0), 3);
        general->addProperty("CreateNewUiELem", Dom(), 3);
        mgr = std::make_unique<FeaturePropertyMgr>(config, nullptr);
    }
    void init() { mgr->initParams(provider, ui, general, nullptr); }

    std::shared_ptr<FeaturePropertyConfigurator> config = configurator();
    std::shared_ptr<FakeFeaturePropertyProvider> fake = std::make_shared<FakeFeaturePropertyProvider>();
    std::shared_ptr<IFeaturePropertyProvider> provider = fake;
    std::shared_ptr<PropertyList> ui = std::make_shared<PropertyList>();
    std::shared_ptr<PropertyList> general = std::make_shared<PropertyList>();
    std::unique_ptr<FeaturePropertyMgr> mgr;
};

double secondsOf(const auto& work) {
    const double start = krzbench::ThreadSeconds();
    work();
    return krzbench::ThreadSeconds() - start;
}

double initParams(int count) {
    Published published(count);
    const double seconds = secondsOf([&] { published.init(); });
    if (published.ui->getProperties().size() != static_cast<std::size_t>(count) * 8) std::abort();
    return seconds;
}

// The bus alone: the same UI properties added and bound both ways, names and handlers prepared.
double busFloor(int count) {
    std::vector<std::shared_ptr<PropertyList>> lists;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        lists.push_back(elementList(elementId(i)));
        for (const char* name : kNames) names.push_back(std::string(name) + "Anno - " + name + " - " + elementId(i) + " -  - Line");
    }
    const BindingHandlerList handlers = {std::make_shared<kiv::DesignGeometry::FeaturePropertyBindingHandlerBase>(
        eHandlerTypeAnno, ePropertyLevelElement)};
    auto ui = std::make_shared<PropertyList>();
    return secondsOf([&] {
        std::size_t next = 0;
        for (const auto& list : lists) {
            for (const char* name : kNames) {
                const auto feature = list->getProperty(name);
                const auto created = ui->addProperty(names[next++], feature->getValue(), 3);
                feature->bindOneWay(created, true, handlers);
                created->bindOneWay(feature, false, {});
            }
        }
    });
}

double changeInfoResync(int count) {
    Published published(count);
    published.init();
    published.fake->assetLists.clear();
    Dom info = Dom::Object();
    info["ResyncWithChangeInfoDom_Added"] = Dom::Array();
    info["ResyncWithChangeInfoDom_Modified"].append(elementId(count / 2));
    const double seconds = secondsOf([&] { published.general->setPropertyValue("ResyncWithChangeInfo", info); });
    // The modified element's lists are made anew: its old UI properties are swept, new ones made.
    if (published.ui->getProperties().size() != static_cast<std::size_t>(count) * 8) std::abort();
    return seconds;
}

// The fastest of a few runs at each size, each from a trimmed heap.
double fastest(const auto& run, int count) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        krzbench::StartFromTrimmedHeap();
        const double seconds = run(count);
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

void BM_InitParamsBesideBusFloor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double init = 0, initTen = 0, floor = 0, floorTen = 0;
    for (auto _ : state) {
        init = fastest(initParams, n);
        floor = fastest(busFloor, n);
        initTen = fastest(initParams, 10 * n);
        floorTen = fastest(busFloor, 10 * n);
    }
    state.counters["ms_init_n"] = init * 1e3;
    state.counters["ms_floor_n"] = floor * 1e3;
    state.counters["x_floor_n"] = init / floor;
    state.counters["x_floor_10n"] = initTen / floorTen;
    state.counters["scale_10n"] = initTen / init;
    state.counters["floor_scale_10n"] = floorTen / floor;
    state.counters["target_x_floor"] = 3;
}
BENCHMARK(BM_InitParamsBesideBusFloor)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ChangeInfoResync(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double resync = 0, resyncTen = 0, init = 0, initTen = 0;
    for (auto _ : state) {
        resync = fastest(changeInfoResync, n);
        init = fastest(initParams, n);
        resyncTen = fastest(changeInfoResync, 10 * n);
        initTen = fastest(initParams, 10 * n);
    }
    state.counters["ms_resync_n"] = resync * 1e3;
    state.counters["ms_init_n"] = init * 1e3;
    state.counters["of_init_n"] = resync / init;
    state.counters["of_init_10n"] = resyncTen / initTen;
    state.counters["scale_10n"] = resyncTen / resync;
    state.counters["target_of_init"] = 0.2;
}
BENCHMARK(BM_ChangeInfoResync)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
