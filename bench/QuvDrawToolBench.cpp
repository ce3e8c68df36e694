// The draw tool at work on 100- and 1,000-element alignments: a pointer move that previews the
// next line, and a click that appends it followed by the undo that takes it back, each through
// DrawToolController, beside the bare alignment-library work of the same edit in the same run
// (a copy of the alignment, addCurve and the difference from what was shown; for the undo also a
// copy and the inverse record applied). Then a pointer move of the curve actions 3 (radius
// locked), 8 (the PI curve), 9 (spiral-curve-spiral) and 13 (spiral-curve) beside a copy of the
// alignment and the solver call that action makes, and beside all the library work of such a
// preview ("library_us", "x_library": the same plus the pieces put into the copy, the difference
// from the preview shown and the committed alignment put back). Each row reports its time per
// edit, the reference's ("reference_us") and their quotient ("x_reference", target 3 or less);
// 10x the elements should cost at most ~12x (compare the /100 and /1000 rows).
#include "KrzBenchRatio.h"

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "Alignment/DesignGeometryFeaturizerBase.h"
#include "Alignment/LocalCSTransform.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "Quv_Platform/Log.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"
#include "RuxoAlignment/RuxoAlignment.h"
#include "ToolController/DesignGeometryDrawToolController.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace kiv::DesignGeometry;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::Point2d;
using Record = RuxoAlignmentCDG::ChangeInfo::CurveChangeInfo<RuxoAlignmentCDG::HCurve>;

namespace {

// A zig-zag of `count` lines.
HAlignment zigZag(int count) {
    HAlignment alignment;
    Point2d at(0, 0);
    for (int i = 0; i < count; ++i) {
        const Point2d next(at.x() + 30.0, i % 2 ? 0.0 : 20.0);
        alignment.addCurve(RuxoAlignmentCDG::HLine(at, next));
        at = next;
    }
    return alignment;
}

// A drawing that continues a stored alignment of `count` lines with the fixed line (or `action`).
struct StoredDrawing {
    explicit StoredDrawing(int count, kiv::DesignGeometryLayoutAction action = kiv::FixedLine)
        : db(kiv::SRSCoordSys::WebMercator()) {
        kiv::Vec<3, double> origin(0, 0, 0);
        localCS = kiv::OskAlignment::InitializeLocalCSTransform(&db, origin);
        const kiv::ClassFeatureID feature(7, 1), definition(8, 1);
        db.AssociateWithConstrainedDefinition(feature, definition);
        db.SetDesignGeometry(definition, {L"Road", std::make_shared<HAlignment>(zigZag(count))});
        auto configurator = std::make_unique<DesignGeometryStateConfigurator>();
        configurator->addAction(action, false);
        std::unique_ptr<IDesignGeometryStateConfigurator> base = std::move(configurator);
        std::unique_ptr<kiv::DesignGeometryFeaturizerBase> featurizer =
            std::make_unique<kiv::DesignGeometryFeaturizerBase>(&db);
        controller = std::make_unique<DrawToolController>(localCS.get(), featurizer, base);
        if (!controller->initialize(feature)) std::abort();
        const Point2d end = controller->designGeometry()->hAlignment.curves().back().getEndPoint();
        up = kiv::Vec<3, double>(end.x() + 10, end.y() + 10, 0);
        down = kiv::Vec<3, double>(end.x() + 10, end.y() - 10, 0);
    }
    kiv::Database db;
    std::shared_ptr<kiv::LocalCSTransforms> localCS;
    std::unique_ptr<DrawToolController> controller;
    kiv::Vec<3, double> up, down;
};

// The library's part of one preview: the working copy, the new line, and the difference from the
// preview shown before.
struct LibraryPreview {
    explicit LibraryPreview(int count) : committed(zigZag(count)), shown(committed) {
        end = committed.curves().back().getEndPoint();
        shownRecord.addNew(RuxoAlignmentCDG::HLine(end, end + Point2d(10, 0)));
        shown.addCurve(shownRecord.getAdded().begin()->second);
    }
    void preview(double dy) {
        HAlignment working = committed;
        const RuxoAlignmentCDG::HCurve line = RuxoAlignmentCDG::HLine(end, end + Point2d(10, dy));
        working.addCurve(line);
        Record change, delta;
        change.addNew(line);
        if (RuxoAlignmentCDG::CurveUtils::updateHAlignmentByChangeInfoDelta(change, working, shownRecord, shown, delta) != 0)
            std::abort();
        shownRecord = change;
        benchmark::DoNotOptimize(delta);
    }
    // A click's library work and its undo's: the preview's, then a copy with the inverse applied.
    void clickAndUndo(double dy) {
        preview(dy);
        HAlignment restored = shown;
        Record inverse;
        inverse.addDeleted(shownRecord.getAdded().begin()->second);
        if (RuxoAlignmentCDG::CurveUtils::updateHAlignment(inverse, restored) != 0) std::abort();
        benchmark::DoNotOptimize(restored);
    }
    HAlignment committed, shown;
    Record shownRecord;
    Point2d end;
};

void quietRecorders() {
    kiv::Log::setThreshold(1000);
    kiv::UserNotificationDispatcher::Instance().clear();
}

void report(benchmark::State& state, double ours, double reference) {
    state.counters["us_per_edit"] = ours * 1e6;
    state.counters["reference_us"] = reference * 1e6;
    state.counters["x_reference"] = reference > 0 ? ours / reference : 0;
}

// Times `ours` on the controller and `reference` on the library, `calls` times each, for an
// alignment of state.range(0) elements; the controller's alignment must end as it started.
template <typename Ours, typename Reference>
void measure(benchmark::State& state, int callsAt100, Ours&& ours, Reference&& reference) {
    quietRecorders();
    const int count = static_cast<int>(state.range(0));
    StoredDrawing drawing(count);
    LibraryPreview library(count);
    const int calls = count >= 1000 ? callsAt100 / 10 : callsAt100;
    double oursSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        oursSeconds = krzbench::SecondsPerCall(calls, [&](int i) { ours(drawing, i % 2 == 1); });
        referenceSeconds = krzbench::SecondsPerCall(calls, [&](int i) { reference(library, i % 2 == 1); });
    }
    if (drawing.controller->designGeometry()->hAlignment.getCurveCount() != static_cast<std::size_t>(count)) std::abort();
    report(state, oursSeconds, referenceSeconds);
}

void BM_PreviewMove(benchmark::State& state) {
    measure(
        state, 2000,
        [](StoredDrawing& drawing, bool up) { drawing.controller->previewPoint(up ? drawing.up : drawing.down); },
        [](LibraryPreview& library, bool up) { library.preview(up ? 10 : -10); });
}
BENCHMARK(BM_PreviewMove)->ArgsProduct({krzbench::Sizes({100, 1000})})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClickAndUndo(benchmark::State& state) {
    measure(
        state, 1000,
        [](StoredDrawing& drawing, bool up) {
            if (!drawing.controller->addPoint(up ? drawing.up : drawing.down) || !drawing.controller->undo()) std::abort();
        },
        [](LibraryPreview& library, bool up) { library.clickAndUndo(up ? 10 : -10); });
}
BENCHMARK(BM_ClickAndUndo)->ArgsProduct({krzbench::Sizes({100, 1000})})->Iterations(1)->Unit(benchmark::kMillisecond);

// Where a curve action previews: 40 ahead of the last line's end, turned 30 degrees to either
// side, with its parameters typed there.
struct CurveDrawing : StoredDrawing {
    CurveDrawing(int count, kiv::DesignGeometryLayoutAction action) : StoredDrawing(count, action) {
        const auto& last = controller->designGeometry()->hAlignment.curves().back();
        end = last.getEndPoint();
        last.getTangent(1.0, direction);
        const auto turned = [&](double degrees) {
            const double a = degrees * 0.017453292519943295;
            const Point2d d(direction.x() * std::cos(a) - direction.y() * std::sin(a),
                            direction.y() * std::cos(a) + direction.x() * std::sin(a));
            const Point2d p = end + d * 40.0;
            return kiv::Vec<3, double>(p.x(), p.y(), 0);
        };
        up = turned(30);
        down = turned(-30);
        controller->previewPoint(up);
        const auto handler =
            std::dynamic_pointer_cast<FeaturePropertyActionBindingHandlerBaseAbstract>(controller->customBindingHandler());
        if (!handler) std::abort();
        for (const char* name : {"_radius", "_spiralLengthIn", "_spiralLengthOut"}) {
            const auto property = handler->getActionProperty(name);
            if (property && !property->setValue(kiv::Dom(std::string(name) == "_radius" ? 20.0 : 5.0))) std::abort();
        }
    }
    // The preview at `at` was shown: the action holds it as its mouse location.
    bool shown(const kiv::Vec<3, double>& at) const {
        const kiv::Dom& location = controller->currentElementAction()->getPropertyValue("_mouseLocation");
        return location[0].asDouble(0) == at.x() && location[1].asDouble(0) == at.y();
    }
    Point2d end, direction;
};

// The library's part of a curve preview: the working copy and the solver call; in `whole` also
// the rest of what a preview asks of the library: the pieces put into the working copy, the
// difference from the preview shown before, and the committed alignment put back by copy.
struct LibraryCurve {
    LibraryCurve(int count, kiv::DesignGeometryLayoutAction action)
        : committed(zigZag(count)), shown(committed), action(action) {
        last = committed.curves().back();
        end = last.getEndPoint();
        last.getTangent(1.0, direction);
    }
    void preview(const kiv::Vec<3, double>& at, bool whole) {
        using namespace RuxoAlignmentCDG;
        HAlignment working = committed;
        const Point2d cursor(at.x(), at.y());
        HCurve line = last, arc = HArc(), in = HSpiral(), out = HSpiral(), tangent = HLine(end, cursor);
        StatusCode status = 0;
        std::vector<const HCurve*> pieces;
        switch (action) {
        case kiv::Float2ptRadiusCurve:
            status = HSolver::solveArc_PostLineByRadiusAndPt(line.getLine(), 20, cursor, false, arc.getArc());
            pieces = {&arc};
            break;
        case kiv::Float2LinesRadiusCurve:
            status = HSolver::solveArc_BetweenLinesByRadius(line.getLine(), tangent.getLine(), 20, false, arc.getArc());
            pieces = {&arc, &tangent};
            break;
        case kiv::Float2LinesSCS:
            status = HSolver::solveSCS_BetweenLinesByRadiusSpLen(line.getLine(), tangent.getLine(), 20, 5, 5,
                                                                 in.getSpiral(), arc.getArc(), out.getSpiral(), false);
            pieces = {&in, &arc, &out, &tangent};
            break;
        default:
            status = HSolver::solveSpiralArc_ByPt1DirPt2AndRadius(end, direction, cursor, 20, in.getSpiral(),
                                                                  arc.getArc());
            pieces = {&in, &arc};
            break;
        }
        if (status != 0) std::abort();
        benchmark::DoNotOptimize(working);
        if (!whole) return;
        Record change, delta;
        if (action != kiv::FixedSpiralCurve) {
            if (working.replaceCurve(line) != 0) std::abort();
            change.addModified(line);
        }
        for (const HCurve* piece : pieces) {
            if (working.addCurve(*piece) != 0) std::abort();
            change.addNew(*piece);
        }
        if (CurveUtils::updateHAlignmentByChangeInfoDelta(change, working, shownRecord, shown, delta) != 0) std::abort();
        shownRecord = change;
        HAlignment restored = committed;
        benchmark::DoNotOptimize(restored);
    }
    HAlignment committed, shown;
    Record shownRecord;
    kiv::DesignGeometryLayoutAction action;
    RuxoAlignmentCDG::HCurve last;
    Point2d end, direction;
};

void BM_CurvePreviewMove(benchmark::State& state) {
    quietRecorders();
    const int count = static_cast<int>(state.range(0));
    const auto action = kiv::DesignGeometryLayoutAction(state.range(1));
    CurveDrawing drawing(count, action);
    LibraryCurve library(count, action);
    const int calls = count >= 1000 ? 200 : 2000;
    double oursSeconds = 0, referenceSeconds = 0, wholeSeconds = 0;
    for (auto _ : state) {
        oursSeconds = krzbench::SecondsPerCall(calls, [&](int i) { drawing.controller->previewPoint(i % 2 ? drawing.up : drawing.down); });
        if (!drawing.shown((calls - 1) % 2 ? drawing.up : drawing.down)) std::abort();
        referenceSeconds = krzbench::SecondsPerCall(calls, [&](int i) { library.preview(i % 2 ? drawing.up : drawing.down, false); });
        wholeSeconds = krzbench::SecondsPerCall(calls, [&](int i) { library.preview(i % 2 ? drawing.up : drawing.down, true); });
    }
    if (drawing.controller->designGeometry()->hAlignment.getCurveCount() != static_cast<std::size_t>(count)) std::abort();
    report(state, oursSeconds, referenceSeconds);
    state.counters["library_us"] = wholeSeconds * 1e6;
    state.counters["x_library"] = wholeSeconds > 0 ? oursSeconds / wholeSeconds : 0;
}
BENCHMARK(BM_CurvePreviewMove)
    ->ArgNames({"elements", "action"})
    ->ArgsProduct({krzbench::Sizes({100, 1000}), {3, 8, 9, 13}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
