// Plotting a curve-node core: the blended value of its layers (through its time warp, or relative
// to a reference node) sampled into fresh curves, which then replace the curves of an output node
// or of one layer. Smart plotting also keeps keys at the layers' own key times, fits their tangents
// and adds only the keys needed to follow the samples.
#pragma once

#include "foundation/KrzTime.h"

#include <cstdint>

namespace krzsdk {

class TzCurveNode;
struct TzLayerIdList;

struct KrzPlotOptions {
    bool smartPlot = false;
    bool fitTangents = true;
    double tangentTolerance = 1.0;
    KrzTimeValue keyWindow;
    bool refineKeys = true;
    double refinementTolerance = 0.25;
    bool refinementFixesTangents = true;
    std::int32_t refinementSubdivisions = 2;
    bool reserved = true;
    bool useSampledCurves = false;

    // The key window is 1/120 s.
    KrzPlotOptions() noexcept;
};

struct KrzPlotSettings {
    KrzTimeValue start{KrzTimeValue::MinusInfiniteTicks};
    KrzTimeValue stop{KrzTimeValue::InfiniteTicks};
    KrzTimeValue period;
    KrzPlotOptions options;

    // The period is 1/30 s.
    KrzPlotSettings() noexcept;
};

// What plotting does once the samples are taken.
namespace KrzPlotFlags {
inline constexpr std::uint32_t RemoveLayers = 0x2;
inline constexpr std::uint32_t ResetLayers = 0x4;
inline constexpr std::uint32_t PasteIntoTarget = 0x8;
inline constexpr std::uint32_t ReplaceTarget = 0x10;
} // namespace KrzPlotFlags

// Samples the node from start at the period until the first sample past stop. Nothing for a
// null node, a period below one tick, an infinite bound or more samples than key indices hold.
// The sampled curves go to the output node when one is given, else to the target layer (bits 0x8
// and 0x10); a target layer is left as it was when stop lies before start.
void PlotCurveNodeLayers(TzCurveNode* node, const TzLayerIdList* layers, std::int32_t targetLayerId, std::uint32_t flags,
                         KrzTimeValue start, KrzTimeValue stop, KrzTimeValue period, TzCurveNode* output,
                         TzCurveNode* reference, bool useTimeWarp, const KrzPlotOptions* options) noexcept;

} // namespace krzsdk
