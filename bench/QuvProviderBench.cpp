// The design-geometry provider (the editing one; the creation variant in the last row) on
// alternating line-arc alignments, beside the property bus's own floor in the same run (the same
// lists and properties added from prepared Doms):
// - the full resync through manager and provider (a "Resync" pulse once the containers were
//   emptied, so that every list is published again) at n = 100 and 10n; targets: within 5x of the
//   floor, n to 10n within ~12x; beside it the same pulse on the published alignment, which
//   compares every value instead of adding it;
// - the provider's asset pass alone at 1,000 and 10,000 elements, first publication and a full
//   republication; target n to 10n within ~12x;
// - one mouse-move event through the whole chain at 100 elements: p50, p95 and max per event;
// - the change-info resync after one grip drag at 100 and 1,000 elements beside the full resync; target
//   under 1/10 of it. The creation variant's row shows what its PI-distance sub-provider adds: it
//   publishes a grip for every PI into the contextual lists on each change.
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "ActionBindingHandlers/GripPointActions.h"
#include "FeaturePropertyProviders/DesignGeometryCreationFeaturePropertyProvider.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyMgr.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "RuxoAlignment/RuxoAlignment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kiv::Dom;
using kiv::Platform::Properties::PropertyList;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HCurve;
using Point2d = RuxoAlignmentCDG::Point2d;
using namespace kiv::DesignGeometry;

int runs() { return krzbench::Runs(3); }

// Lines of 20 and tangent arcs of radius 100 and length 20, turning left and right in turn.
HAlignment lineArcs(int count) {
    HAlignment alignment;
    Point2d at(0, 0), heading(1, 0);
    for (int i = 0; i < count; ++i) {
        HCurve curve;
        if (i % 2 == 0) curve = RuxoAlignmentCDG::HLine(at, at + 20.0 * heading);
        else curve = RuxoAlignmentCDG::HArc(at, heading, 100, 20, (i / 2) % 2 == 0);
        if (alignment.addCurve(curve) != RuxoAlignmentCDG::kSuccess) std::abort();
        curve.getEndPoint(at);
        curve.getTangent(1.0, heading);
    }
    return alignment;
}

double secondsOf(const auto& work) {
    const double start = krzbench::ThreadSeconds();
    work();
    return krzbench::ThreadSeconds() - start;
}

double fastest(const auto& run, int count) {
    double best = 0;
    for (int round = 0; round < runs(); ++round) {
        krzbench::StartFromTrimmedHeap();
        const double seconds = run(count);
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// A manager with a provider on the alignment, published by initParams.
struct Session {
    explicit Session(int count, bool creation = false)
        : alignment(std::make_shared<RuxoAlignmentCDG::Alignment3d>(lineArcs(count))) {
        if (creation)
            provider = std::make_shared<DesignGeometryCreationFeaturePropertyProvider>(
                alignment, nullptr, std::vector<eTypeOfClue>{}, nullptr, false);
        else
            provider = std::make_shared<DesignGeometryFeaturePropertyProvider>(alignment, nullptr,
                                                                                std::vector<eTypeOfClue>{}, nullptr, false);
        for (const char* name : {"SynchronizeUi", "CreateNewUiELem", "EndAction", "HAlignmentModified",
                                 "HAlignmentReverted", "CursorUpdate"})
            general->addProperty(name, Dom(0), 3);
        mgr = std::make_unique<FeaturePropertyMgr>(configurator, nullptr);
        mgr->initParams(provider, ui, general, nullptr);
    }
    PropertyListVectorPtr container(const char* name) const {
        const auto found = mgr->getPropertyListContainers().find(name);
        return found == mgr->getPropertyListContainers().end() ? nullptr : found->second.second;
    }
    std::size_t publishedLists() const {
        std::size_t total = 0;
        for (const auto& [name, entry] : mgr->getPropertyListContainers()) total += entry.second ? entry.second->size() : 0;
        return total;
    }

    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment;
    std::shared_ptr<FeaturePropertyConfigurator> configurator = std::make_shared<FeaturePropertyConfigurator>();
    std::shared_ptr<IFeaturePropertyProvider> provider;
    std::shared_ptr<PropertyList> ui = std::make_shared<PropertyList>();
    std::shared_ptr<PropertyList> general = std::make_shared<PropertyList>();
    std::unique_ptr<FeaturePropertyMgr> mgr;
};

double fullResyncOf(int count, bool creation, bool emptied) {
    Session session(count, creation);
    const std::size_t lists = session.publishedLists();
    if (emptied) session.mgr->clearContainers({}, true);
    const double seconds = secondsOf([&] { session.general->setPropertyValue("Resync", Dom(1)); });
    if (session.publishedLists() != lists || lists < static_cast<std::size_t>(count) * 2) std::abort();
    return seconds;
}

double fullResync(int count) { return fullResyncOf(count, false, true); }
double fullRepublish(int count) { return fullResyncOf(count, false, false); }

// The bus alone: every list the provider publishes, made again from its prepared members.
double busFloor(int count) {
    Session session(count);
    std::vector<std::vector<std::pair<std::string, Dom>>> prepared;
    for (const auto& [name, entry] : session.mgr->getPropertyListContainers()) {
        if (!entry.second) continue;
        for (const auto& list : *entry.second) {
            auto& members = prepared.emplace_back();
            for (const auto& [property, value] : list->getProperties()) members.emplace_back(property, value->getValue());
        }
    }
    std::vector<std::shared_ptr<PropertyList>> made;
    made.reserve(prepared.size());
    return secondsOf([&] {
        for (const auto& members : prepared) {
            auto list = std::make_shared<PropertyList>();
            for (const auto& [name, value] : members) list->addProperty(name, value, 3, nullptr);
            made.push_back(std::move(list));
        }
    });
}

struct AssetPass {
    double publish = 0;
    double republish = 0;
};

AssetPass assetPass(int count) {
    auto alignment = std::make_shared<RuxoAlignmentCDG::Alignment3d>(lineArcs(count));
    DesignGeometryFeaturePropertyProvider provider(alignment, nullptr, {}, nullptr, false);
    PropertyListContainers containers;
    provider.initializePropertyListContainer(containers, true);
    AssetPass pass;
    pass.publish = secondsOf([&] { provider.updateAssetLayer(Dom(), containers); });
    if (containers["MarkupLevel"].second->size() != static_cast<std::size_t>(count)) std::abort();
    pass.republish = secondsOf([&] { provider.updateAssetLayer(Dom(), containers); });
    return pass;
}

// The geometry-point action behind a grip, found as the host finds it.
std::shared_ptr<kiv::Platform::Properties::Property> actionProperty(const PropertyList& grip, const char* name) {
    const auto gripPoint = grip.getProperty("_gripPoint");
    if (!gripPoint) return nullptr;
    for (const auto& uiProperty : gripPoint->getBoundProperties()) {
        for (const auto& handler : gripPoint->getBindingHandlers(uiProperty.get())) {
            if (!dynamic_cast<GeometryPointActionBindingHandler*>(handler.get())) continue;
            auto* action = dynamic_cast<FeaturePropertyActionBindingHandlerBaseAbstract*>(handler.get());
            return action ? action->getActionProperty(name) : nullptr;
        }
    }
    return nullptr;
}

struct DragResync {
    double drag = 0;    // the drag step and mouse-up: the action's edit and its preview resync
    double resync = 0;  // the same change info resynced again
};

DragResync dragResync(int count, bool creation) {
    Session session(count, creation);
    const HAlignment& shape = session.alignment->hAlignment;
    const std::string last = shape.curves().back().getGuid();
    const auto grip = [&] {
        for (const auto& list : *session.container("GripLevel")) {
            if (list->getPropertyValue("_elemId")["BaseId"].asString() == last + " - ") return list;
        }
        std::abort();
    }();
    const auto location = actionProperty(*grip, "_mouseLocation");
    const auto buttonUp = actionProperty(*grip, "_mouseButtonUp");
    if (!location || !buttonUp) std::abort();
    kiv::Vec<3, double> at = kiv::DesignGeometry::pointFromDom(grip->getPropertyValue("_gripPoint"));
    at = kiv::Vec<3, double>(at.x() + 1.0, at.y() + 1.0, 0.0);
    Dom value = Dom::Object();
    value["_mouseLocation"] = kiv::DesignGeometry::pointToDom(at);
    value["_gripInfo"].append(last + " - ");
    value["_isByMouseDragging"] = true;
    DragResync result;
    result.drag = secondsOf([&] {
        location->setValue(value);
        buttonUp->setValue(kiv::DesignGeometry::pointToDom(at));
    });
    Dom change = Dom::Object();
    change["ResyncWithChangeInfoDom_Added"] = Dom::Array();
    change["ResyncWithChangeInfoDom_Modified"].append(last);
    change["ResyncWithChangeInfoDom_Deleted"] = Dom::Array();
    result.resync = secondsOf([&] { session.general->setPropertyValue("ResyncWithChangeInfo", change); });
    kiv::UserNotificationDispatcher::Instance().clear();
    return result;
}

// The last element's end grip of a session, as the host finds it after each publication.
std::shared_ptr<PropertyList> lastEndGrip(const Session& session) {
    const std::string last = session.alignment->hAlignment.curves().back().getGuid();
    for (const auto& list : *session.container("GripLevel")) {
        if (list->getPropertyValue("_elemId")["BaseId"].asString() == last + " - ") return list;
    }
    std::abort();
}

Dom dragTo(const kiv::Vec<3, double>& at, const std::string& gripInfo) {
    Dom value = Dom::Object();
    value["_mouseLocation"] = kiv::DesignGeometry::pointToDom(at);
    value["_gripInfo"].append(gripInfo);
    value["_isByMouseDragging"] = true;
    return value;
}

struct Percentiles {
    double p50 = 0, p95 = 0, max = 0;
};

Percentiles percentilesOf(std::vector<double> samples) {
    Percentiles result;
    if (samples.empty()) return result;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(share * static_cast<double>(samples.size())))];
    };
    result.p50 = at(0.50);
    result.p95 = at(0.95);
    result.max = samples.back();
    return result;
}

// One mouse-move event through the whole chain (grip property, action binding, provider, manager
// and its preview publication) at n elements, in processor time of the thread per event:
// - "one": 500 moves of one drag on the last element's end grip, then its mouse-up;
// - "fresh": 100 drags, each its first move and its mouse-up on a grip found anew (the first
//   move of a drag and the mouse-up's resync are the events a user feels most).
// Targets: p95 of each under 0.5 ms at 100 elements.
void BM_MouseMovePerEvent(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int moves = krzbench::Smoke() ? 20 : 500;
    const int drags = krzbench::Smoke() ? 5 : 100;
    Percentiles one, freshMove, freshUp;
    for (auto _ : state) {
        Session session(n);
        {
            const auto grip = lastEndGrip(session);
            const auto location = actionProperty(*grip, "_mouseLocation");
            const auto buttonUp = actionProperty(*grip, "_mouseButtonUp");
            if (!location || !buttonUp) std::abort();
            const std::string info = session.alignment->hAlignment.curves().back().getGuid() + " - ";
            const kiv::Vec<3, double> start = kiv::DesignGeometry::pointFromDom(grip->getPropertyValue("_gripPoint"));
            std::vector<double> samples;
            samples.reserve(moves);
            kiv::Vec<3, double> at = start;
            for (int i = 0; i < moves; ++i) {
                at = kiv::Vec<3, double>(start.x() + 1.0 + (i % 13) * 0.1, start.y() + 1.0 + (i % 7) * 0.1, 0.0);
                const Dom value = dragTo(at, info);
                samples.push_back(secondsOf([&] { location->setValue(value); }));
            }
            buttonUp->setValue(kiv::DesignGeometry::pointToDom(at));
            one = percentilesOf(std::move(samples));
        }
        std::vector<double> moveSamples, upSamples;
        for (int d = 0; d < drags; ++d) {
            const auto grip = lastEndGrip(session);
            const auto location = actionProperty(*grip, "_mouseLocation");
            const auto buttonUp = actionProperty(*grip, "_mouseButtonUp");
            if (!location || !buttonUp) std::abort();
            const std::string info = session.alignment->hAlignment.curves().back().getGuid() + " - ";
            const kiv::Vec<3, double> from = kiv::DesignGeometry::pointFromDom(grip->getPropertyValue("_gripPoint"));
            // Back and forth, so that the alignment keeps its shape over the drags.
            const double step = d % 2 == 0 ? 1.0 : -1.0;
            const kiv::Vec<3, double> at(from.x() + step, from.y() + step, 0.0);
            const Dom value = dragTo(at, info);
            moveSamples.push_back(secondsOf([&] { location->setValue(value); }));
            const Dom up = kiv::DesignGeometry::pointToDom(at);
            upSamples.push_back(secondsOf([&] { buttonUp->setValue(up); }));
        }
        freshMove = percentilesOf(std::move(moveSamples));
        freshUp = percentilesOf(std::move(upSamples));
        kiv::UserNotificationDispatcher::Instance().clear();
    }
    state.counters["one_p50_ms"] = one.p50 * 1e3;
    state.counters["one_p95_ms"] = one.p95 * 1e3;
    state.counters["one_max_ms"] = one.max * 1e3;
    state.counters["fresh_move_p50_ms"] = freshMove.p50 * 1e3;
    state.counters["fresh_move_p95_ms"] = freshMove.p95 * 1e3;
    state.counters["fresh_move_max_ms"] = freshMove.max * 1e3;
    state.counters["fresh_up_p50_ms"] = freshUp.p50 * 1e3;
    state.counters["fresh_up_p95_ms"] = freshUp.p95 * 1e3;
    state.counters["fresh_up_max_ms"] = freshUp.max * 1e3;
    state.counters["target_p95_ms"] = 0.5;
}
BENCHMARK(BM_MouseMovePerEvent)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FullResyncBesideBusFloor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double resync = 0, resyncTen = 0, floor = 0, floorTen = 0, republish = 0, republishTen = 0;
    for (auto _ : state) {
        resync = fastest(fullResync, n);
        floor = fastest(busFloor, n);
        republish = fastest(fullRepublish, n);
        resyncTen = fastest(fullResync, 10 * n);
        floorTen = fastest(busFloor, 10 * n);
        republishTen = fastest(fullRepublish, 10 * n);
    }
    state.counters["ms_republish_n"] = republish * 1e3;
    state.counters["ms_republish_10n"] = republishTen * 1e3;
    state.counters["republish_x_floor_10n"] = republishTen / floorTen;
    state.counters["ms_resync_n"] = resync * 1e3;
    state.counters["ms_floor_n"] = floor * 1e3;
    state.counters["ms_resync_10n"] = resyncTen * 1e3;
    state.counters["x_floor_n"] = resync / floor;
    state.counters["x_floor_10n"] = resyncTen / floorTen;
    state.counters["scale_10n"] = resyncTen / resync;
    state.counters["target_x_floor"] = 5;
    state.counters["target_scale"] = 12;
}
BENCHMARK(BM_FullResyncBesideBusFloor)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AssetPass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    AssetPass one, ten;
    for (auto _ : state) {
        for (int round = 0; round < runs(); ++round) {
            krzbench::StartFromTrimmedHeap();
            const AssetPass small = assetPass(n);
            krzbench::StartFromTrimmedHeap();
            const AssetPass large = assetPass(10 * n);
            if (round == 0 || small.publish < one.publish) one.publish = small.publish;
            if (round == 0 || small.republish < one.republish) one.republish = small.republish;
            if (round == 0 || large.publish < ten.publish) ten.publish = large.publish;
            if (round == 0 || large.republish < ten.republish) ten.republish = large.republish;
        }
    }
    state.counters["ms_publish_n"] = one.publish * 1e3;
    state.counters["ms_publish_10n"] = ten.publish * 1e3;
    state.counters["scale_publish"] = ten.publish / one.publish;
    state.counters["ms_republish_n"] = one.republish * 1e3;
    state.counters["ms_republish_10n"] = ten.republish * 1e3;
    state.counters["scale_republish"] = ten.republish / one.republish;
    state.counters["target_scale"] = 12;
}
BENCHMARK(BM_AssetPass)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OneDragResyncBesideFullResync(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool creation = state.range(1) != 0;
    double full = 0;
    DragResync drag;
    for (auto _ : state) {
        full = fastest([creation](int count) { return fullResyncOf(count, creation, true); }, n);
        for (int round = 0; round < runs(); ++round) {
            krzbench::StartFromTrimmedHeap();
            const DragResync one = dragResync(n, creation);
            if (round == 0 || one.resync < drag.resync) drag.resync = one.resync;
            if (round == 0 || one.drag < drag.drag) drag.drag = one.drag;
        }
    }
    state.counters["ms_full"] = full * 1e3;
    state.counters["ms_drag_step"] = drag.drag * 1e3;
    state.counters["ms_drag_resync"] = drag.resync * 1e3;
    state.counters["of_full"] = drag.resync / full;
    state.counters["drag_step_of_full"] = drag.drag / full;
    state.counters["target_of_full"] = 0.1;
}
BENCHMARK(BM_OneDragResyncBesideFullResync)
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
