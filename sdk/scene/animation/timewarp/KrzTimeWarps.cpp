// Time-warp nodes and layer merging.
#include "scene/animation/timewarp/KrzTimeWarps.h"

#include "foundation/KrzSortedPointerMap.h"
#include "objects/KrzObjectFilter.h"
#include "objects/KrzProperty.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzCurveNodePlot.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimHandles.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>

namespace krzsdk {

// Turns a scene curve into a time-warp node, attaches such nodes to curve nodes by id, and bakes
// layered animation into the base layer's own curves. For baking, MergeLayersAndTimeWarps walks an
// object's properties and hands each layered core to MergeCurveNodeLayers, which samples into a
// scratch node and copies the result back; the filters then run on the baked curves.
// MakeTimeWarpNode resets the handle first, so each early return leaves it null.
void MakeTimeWarpNode(KrzCurveNodeHandle& handle, KrzObject* object, const char* fallbackName) noexcept
{
    handle.Reset();
    if (!object || !object->IsA(KrzAnimCurveTzCurve::ClassId)) return;
    auto* curve = static_cast<KrzAnimCurveTzCurve*>(object);
    const char* name = curve->GetName();
    // An empty name counts as missing, and a null fallback becomes the empty string, so the node
    // is never created with a null name.
    if (!name || !*name) name = fallbackName ? fallbackName : "";
    TzCurveNode* node = TzCurveNode::CreateByTypeName("", name, "TimeWarp", 0, 0);
    if (!node) return;
    node->SetCurve(curve->GetTzCurve(), false);
    node->AddReference();
    handle = KrzCurveNodeHandle(node);
}

void BindTimeWarp(KrzAnimCurveNode* curveNode, const KrzCurveNodeHandle& handle, KrzSortedPointerMap* map) noexcept
{
    TzCurveNode* node = handle.Get();
    if (!curveNode || !node) return;
    const KrzProperty root = curveNode->GetRootProperty();
    // Each lookup below yields null once an earlier one has, so the single test of the table
    // covers every missing link: warp curve, scene, layer, stack or table.
    KrzObject* warp = root.GetSourceObject(KrzObjectFilter::ObjectClass(KrzAnimCurve::ClassId), 0);
    KrzScene* scene = warp ? curveNode->GetScene() : nullptr;
    KrzObject* layer = scene ? root.GetDestinationObject(KrzObjectFilter::ObjectClass(KrzAnimLayer::ClassId), 0) : nullptr;
    KrzObject* stack = layer ? layer->GetRootProperty().GetDestinationObject(
                                   KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId), 0)
                             : nullptr;
    KrzTimeWarpSet* table = stack ? scene->GetTakeTimeWarpSet(stack->GetName()) : nullptr;
    if (!table) return;
    const std::uint64_t wanted = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(warp));
    for (int i = 0; i < table->mCurves.GetCount(); ++i) {
        const void* key = nullptr;
        // The table leads from id to curve, so the id of a known curve has to be searched for by
        // value.
        if (table->mCurves.GetAt(i, &key) != wanted) continue;
        const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(key)));
        // A negative id leaves the node's present warp alone, whereas a null map reaches
        // SetTimeWarp with null.
        if (id < 0) return;
        TzCurveNode* found = map ? reinterpret_cast<TzCurveNode*>(static_cast<std::uintptr_t>(map->Find(key))) : nullptr;
        node->SetTimeWarp(found);
        return;
    }
}

void MergeCurveNodeLayers(TzCurveNode* core, TzCurveNode* timeWarp) noexcept
{
    if (!core) return;
    // The range starts inverted so that the first key found sets both ends; if it is still
    // inverted afterwards, there were no keys.
    KrzTimeValue start = KrzTimeValue::Infinite, stop = KrzTimeValue::MinusInfinite;
    (timeWarp ? timeWarp : core)->WidenTimeRange(start, stop);
    // Nothing to sample: the base layer stays as it is.
    if (stop < start) return;
    // The samples go to a node of our own and are copied into the base-layer curves in place, so
    // curve cores the base layer shares with scene curves stay theirs.
    TzCurveNode* output = TzCurveNode::Create("", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
    if (!output) return;
    const std::int32_t channels = core->GetChannelCount();
    for (std::int32_t c = 0; c < channels; ++c) {
        TzCurveNode* child = TzCurveNode::Create("", static_cast<const KrzDataTypeTraits*>(nullptr), 0, 0);
        // A child that could not be added does not belong to the output yet, so it is destroyed
        // separately.
        if (!child || output->AddChannel(child) < 0) {
            TzCurveNode::Destroy(child);
            TzCurveNode::Destroy(output);
            return;
        }
    }
    PlotCurveNodeLayers(core, nullptr, 0, KrzPlotFlags::ReplaceTarget, start, stop, KrzFilterSettings::GetLayerMergePeriod(),
                        output, nullptr, true, nullptr);
    // Replaces the target's keys but keeps its colour, tag and default value, which are saved
    // before CopyFrom and put back after it. The colour is copied by value because the target's
    // own storage may change. A missing curve on either side leaves the target as it was.
    auto copyInto = [](TzCurveNode* holder, const TzCurveNode* sampled) {
        TzCurve* target = holder ? holder->GetCurve() : nullptr;
        const TzCurve* samples = sampled->GetCurve();
        if (!target || !samples) return;
        const float colour[3] = {target->GetColor()[0], target->GetColor()[1], target->GetColor()[2]};
        const std::int32_t tag = target->GetTag();
        const float value = target->GetDefaultValue();
        target->CopyFrom(samples, true);
        target->SetColor(colour);
        target->SetTag(tag);
        target->SetDefaultValue(value);
    };
    // A node without channels carries its curve itself; otherwise channel c of the output matches
    // channel c of the core.
    if (channels == 0)
        copyInto(core, output);
    else
        for (std::int32_t c = 0; c < channels; ++c) copyInto(core->GetChannel(c), output->GetChannel(c));
    TzCurveNode::Destroy(output);
}

void MergeLayersAndTimeWarps(KrzObject* object, KrzAnimLayer* layer) noexcept
{
    if (!object || !layer) return;
    for (KrzProperty property = object->GetFirstProperty(); property.IsValid();
         property = object->GetNextProperty(property)) {
        KrzAnimCurveNode* curveNode = property.GetCurveNode(layer, false);
        if (!curveNode) continue;
        TzCurveNode* core = curveNode->GetCore();
        // A time warp alone is not baked.
        if (!core || !core->GetLayerChannel()) continue;
        MergeCurveNodeLayers(core, core->GetTimeWarp());
        // The filters must follow the merge, since they work on the sampled curves; the reducer
        // comes last and sees what the rotation filter left.
        KrzFilterSettings::ApplyRotationFilter(core, KrzTimeValue::MinusInfinite, KrzTimeValue::Infinite);
        if (KrzFilterSettings::GetConstantKeyReducerEnabled()) {
            KrzConstantKeyReducer reducer;
            reducer.Apply(curveNode, nullptr);
        }
    }
}

} // namespace krzsdk
