// Grip edits mid-alignment on 100- and 1,000-element alignments: one drag step of the joint-point
// action (between two lines) and of the PI-grip action (the arc at a middle vertex), each beside
// the bare editor call on a copy of the alignment in the same run ("reference_us", quotient
// "x_reference", target 3 or less; the /100 and /1000 rows should differ by ~12x at most). Then
// the contextual records of every element at 1,000 and 10,000 elements (ratio target ~12).
#include "KrzBenchRuns.h"
#include "KrzBenchRatio.h"

#include "ActionBindingHandlers/GripPointActions.h"
#include "FeaturePropertyProviders/ContextualElementData.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Platform/Log.h"
#include "RuxoAlignment/RuxoAlignment.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace kiv::DesignGeometry;
using namespace RuxoAlignmentCDG;

namespace {

// A zig-zag of `count` lines; with `arcAtMiddle` the middle vertex carries an arc instead.
HAlignment zigZag(int count, bool arcAtMiddle) {
    std::vector<HLine> lines;
    Point2d at(0, 0);
    for (int i = 0; i < count; ++i) {
        const Point2d next(at.x() + 30.0, i % 2 ? 0.0 : 20.0);
        lines.emplace_back(at, next);
        at = next;
    }
    HAlignment alignment;
    const int middle = count / 2;
    for (int i = 0; i < count; ++i) {
        if (arcAtMiddle && i == middle - 1) {
            RuxoArc arc;
            // Radius 5 fits: the lines turn by about 67.4 degrees, so the tangent length is 5 *
            // tan(33.7 degrees) = 3.33 against a line length of 36.06. A nonzero result ends the
            // run, since a missing arc would leave a plain line at the index the PI benchmark
            // reads.
            if (HSolver::solveArc_BetweenLinesByRadius(lines[i], lines[i + 1], 5, false, arc) != 0) std::abort();
            alignment.addCurve(lines[i]);
            alignment.addCurve(HArc(arc));
            continue;
        }
        alignment.addCurve(lines[i]);
    }
    return alignment;
}

// Both times arrive in seconds per call and leave in microseconds. A zero reference yields a
// quotient of 0 instead of a division by zero.
void report(benchmark::State& state, double ours, double reference) {
    state.counters["us_per_step"] = ours * 1e6;
    state.counters["reference_us"] = reference * 1e6;
    state.counters["x_reference"] = reference > 0 ? ours / reference : 0;
}

kiv::Dom dragValue(double x, double y, const std::string& info) {
    kiv::Dom value = kiv::Dom::Object();
    value["_mouseLocation"] = pointToDom(kiv::Vec<3, double>(x, y, 0));
    value["_gripInfo"] = kiv::Dom::Array();
    value["_gripInfo"].append(info);
    value["_isByMouseDragging"] = true;
    return value;
}

void BM_GeometryPointDragStep(benchmark::State& state) {
    kiv::Log::setThreshold(1000);
    const int count = static_cast<int>(state.range(0));
    auto alignment = std::make_shared<Alignment3d>(zigZag(count, false));
    const auto& curves = alignment->hAlignment.curves();
    const HCurve a = curves[count / 2 - 1], b = curves[count / 2];
    const Point2d joint = a.getEndPoint();
    GeometryPointAction action(alignment);
    // The joint grip names both neighbours, first the line that ends there, then the one that
    // starts there; the PI grip passes a single guid.
    const std::string info = a.getGuid() + " 0 " + b.getGuid();
    const int calls = count >= 1000 ? 200 : 2000;
    double ours = 0, reference = 0;
    for (auto _ : state) {
        // The target's x offset runs from 1.0 to 1.6 with i % 7, so successive steps never repeat
        // a position. One pass of the state loop runs both variants, so the counters, not the
        // benchmark's own time column, hold the figures to compare.
        ours = krzbench::SecondsPerCall(calls, [&](int i) {
            action.setPropertyValue("_mouseLocation", dragValue(joint.x() + 1 + (i % 7) * 0.1, joint.y() + 1, info));
        });
        reference = krzbench::SecondsPerCall(calls, [&](int i) {
            // The copy is made inside the timed call, so the reference includes its cost; a fresh
            // result each time also keeps one edit from piling onto the next.
            HAlignment result = alignment->hAlignment;
            EditorChange change;
            LineEditor::setCurveStartPoint(alignment->hAlignment, b.getGuid(),
                                           Point2d(joint.x() + 1 + (i % 7) * 0.1, joint.y() + 1),
                                           ContinuityConstraint(), result, change);
            benchmark::DoNotOptimize(result);
        });
    }
    // Sent once after both measurements, so its cost counts in neither figure.
    action.setPropertyValue("_escapeKeyDown", kiv::Dom(1));
    report(state, ours, reference);
}

void BM_PIGripDragStep(benchmark::State& state) {
    kiv::Log::setThreshold(1000);
    const int count = static_cast<int>(state.range(0));
    auto alignment = std::make_shared<Alignment3d>(zigZag(count, true));
    const HCurve arc = alignment->hAlignment.curves()[count / 2];
    HPI pi;
    Point2d at;
    // The drag targets are offsets from the PI, the vertex where the two lines would meet, not
    // from a point on the arc.
    if (!alignment->hAlignment.getHPI(arc.getGuid(), pi) || !pi.getHPIPoint(at)) std::abort();
    PIGripAction action(alignment);
    const int calls = count >= 1000 ? 200 : 2000;
    double ours = 0, reference = 0;
    for (auto _ : state) {
        ours = krzbench::SecondsPerCall(calls, [&](int i) {
            action.setPropertyValue("_mouseLocation", dragValue(at.x() + (i % 7) * 0.1, at.y() + 0.5, arc.getGuid()));
        });
        reference = krzbench::SecondsPerCall(calls, [&](int i) {
            HAlignment result = alignment->hAlignment;
            EditorChange change;
            HPIEditor::move(alignment->hAlignment, arc.getGuid(), Point2d(at.x() + (i % 7) * 0.1, at.y() + 0.5),
                            ContinuityConstraint(), result, change);
            benchmark::DoNotOptimize(result);
        });
    }
    action.setPropertyValue("_escapeKeyDown", kiv::Dom(1));
    kiv::UserNotificationDispatcher::Instance().clear();
    report(state, ours, reference);
}

void BM_ContextualRecordsOfAllElements(benchmark::State& state) {
    const std::vector<eTypeOfClue> kinds = {eTypeOfClue_Collinear, eTypeOfClue_Perpendicular, eTypeOfClue_Tangent};
    krzbench::ReportAtNAndTenN(
        state,
        [&](int count) {
            // Building the alignment stays outside the clock, while sampling the path, making the
            // record and converting it are inside. The added arc makes 1,001 records for a count
            // of 1,000.
            const HAlignment alignment = zigZag(count, true);
            const auto& curves = alignment.curves();
            const double start = krzbench::ThreadSeconds();
            for (std::size_t i = 0; i < curves.size(); ++i) {
                std::vector<kiv::Vec<3, double>> points;
                for (const Point2d& p : curves[i].path(8)) points.emplace_back(p.x(), p.y(), 0.0);
                // The first and last elements have no neighbour on one side and stand in for it
                // themselves.
                const HCurve& previous = i > 0 ? curves[i - 1] : curves[i];
                const HCurve& next = i + 1 < curves.size() ? curves[i + 1] : curves[i];
                const ContextualElementData record(curves[i], points, false, nullptr, previous, next, kinds, true,
                                                   1e-4);
                benchmark::DoNotOptimize(record.toDom());
            }
            return krzbench::ThreadSeconds() - start;
        },
        1000);
}

} // namespace

// One iteration is enough because the body repeats the step 200 or 2,000 times itself.
BENCHMARK(BM_GeometryPointDragStep)->ArgsProduct({krzbench::Sizes({100, 1000})})->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PIGripDragStep)->ArgsProduct({krzbench::Sizes({100, 1000})})->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContextualRecordsOfAllElements)->Iterations(krzbench::Runs(3))->Unit(benchmark::kMillisecond);
