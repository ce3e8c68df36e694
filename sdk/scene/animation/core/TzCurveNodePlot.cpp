// Plotting the layers of a curve-node core into fresh curves.
#include "scene/animation/core/TzCurveNodePlot.h"

#include "foundation/math/KrzRotationOrder.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzCurveNode.h"
#include "scene/animation/core/TzCurveNodeInternal.h"

namespace krzsdk {

using namespace tzdetail;

KrzPlotOptions::KrzPlotOptions() noexcept
{
    // One 120th of a second, a quarter of the default plot period of one 30th, so the extra
    // samples around a key fall between two period samples.
    keyWindow.SetSecondDouble(0.008333333333333333);
}

KrzPlotSettings::KrzPlotSettings() noexcept
{
    period.SetSecondDouble(0.03333333333333333);
}

namespace {

// The nodes that carry curves, in the order their values are evaluated: the own curve first,
// then the channels.
void CollectHolders(TzCurveNode* node, SmallList<TzCurveNode*>& holders) noexcept
{
    // Depth-first, so the list order is the order of the curves. Values, detached curves and their
    // new holders are all matched by index in this order.
    if (!node) return;
    if (node->GetCurve()) holders.Add(node);
    for (std::int32_t c = 0; c < node->GetChannelCount(); ++c) CollectHolders(node->GetChannel(c), holders);
}

std::int32_t CountCurves(TzCurveNode* node) noexcept
{
    SmallList<TzCurveNode*> holders;
    CollectHolders(node, holders);
    return holders.Count();
}

// A clone of the node's tree (no layers) whose leaves have fresh empty curves.
TzCurveNode* EmptyClone(TzCurveNode* node) noexcept
{
    // Null when cloning fails, which callers have to check; otherwise the caller owns the clone
    // and ends it with TzCurveNode::Destroy.
    TzCurveNode* clone = node->Clone(false, false, true, -1);
    if (clone) clone->EnsureCurves();
    return clone;
}

// Takes the curves off the node's holders, in holder order.
void DetachCurves(TzCurveNode* node, SmallList<TzCurve*>& curves) noexcept
{
    // The holders are listed before any curve is taken off, because a node without a curve no
    // longer counts as a holder. The curves pass to the caller, who must attach or destroy them.
    SmallList<TzCurveNode*> holders;
    CollectHolders(node, holders);
    for (std::int32_t h = 0; h < holders.Count(); ++h) {
        TzCurve* curve = holders[h]->GetCurve();
        holders[h]->SetCurve(nullptr, false);
        curves.Add(curve);
    }
}

// Angles brought next to the node's values at its previous key, as appending with unrolling does.
void Unroll(TzCurveNode* node, KrzTimeValue time, double* values) noexcept
{
    // Applies to a node with exactly three leaf channels that all have curves and with no curve of
    // its own; for other shapes the values stay as they are.
    if (node->GetCurve() || node->GetChannelCount() != 3) return;
    for (std::int32_t j = 0; j < 3; ++j) {
        const TzCurveNode* channel = node->GetChannel(j);
        if (channel->GetChannelCount() != 0 || !channel->GetCurve()) return;
    }
    // Getting the same time back means there is no earlier key to stay close to, as with the first
    // sample, so the values are kept.
    const KrzTimeValue previous = node->GetPreviousKeyTime(time, nullptr);
    if (previous == time) return;
    double reference[3];
    for (std::int32_t j = 0; j < 3; ++j) reference[j] = node->GetChannel(j)->GetCurve()->Evaluate(previous);
    KrzRotationOrder order;
    order.SetOrderUnchecked(static_cast<int>(node->GetRotationOrder()));
    KrzVector4 closest;
    order.ClosestVector(closest, KrzVector4(values[0], values[1], values[2], 0.0),
                        KrzVector4(reference[0], reference[1], reference[2], 0.0));
    values[0] = closest.x;
    values[1] = closest.y;
    values[2] = closest.z;
}

} // namespace

// Works in three phases: sample the blended or isolated value into detached curves, then reset or
// remove source layers, then hand the curves to output or to the target layer. Sampling has to
// come first, since the second phase changes the layers it reads. The early returns all happen
// before node is touched. An output takes precedence over pasting or replacing.
void PlotCurveNodeLayers(TzCurveNode* node, const TzLayerIdList* layers, std::int32_t targetLayerId, std::uint32_t flags,
                         KrzTimeValue start, KrzTimeValue stop, KrzTimeValue period, TzCurveNode* output,
                         TzCurveNode* reference, bool useTimeWarp, const KrzPlotOptions* options) noexcept
{
    // A period of zero would divide by zero in the sample count below, and a period that is not
    // positive would keep the sampling loop from advancing.
    if (!node || period.Get() <= 0) return;
    auto infinite = [](KrzTimeValue t) {
        return t.Get() >= KrzTimeValue::InfiniteTicks || t.Get() <= KrzTimeValue::MinusInfiniteTicks;
    };
    if (infinite(start) || infinite(stop)) return;
    // Equal times are not empty: they still give a sample at start. An empty span skips sampling,
    // but layer removal and the hand-over of keyless curves to output still run.
    const bool empty = stop < start;
    if (!empty) {
        // Samples of the period, the key-time samples of smart plotting come on top.
        const __int128 samples = (static_cast<__int128>(stop.Get()) - start.Get()) / period.Get() + 2;
        // The count includes the one sample taken past stop: start 0, stop 100 and period 30 give
        // 100 / 30 + 2 = 5, for 0, 30, 60, 90 and 120. The 128-bit cast keeps the subtraction from
        // overflowing.
        if (samples > INT32_MAX) return;
    }
    const bool smart = options && options->smartPlot;
    const KrzTimeValue window = smart ? options->keyWindow : KrzTimeValue(0);

    SmallList<TzCurve*> sampled;
    bool all = true, any = false;
    // Both flags are needed: all starts out true, so any tells a node with stepped keys from one
    // where nothing was found.
    if (smart && !layers) node->ScanKeyInterpolation(TzKeyFlags::Constant, !reference, all, any);
    if (smart && !layers && all && any) {
        // Stepped layers merge exactly: no sampling.
        TzCurveNode* clone = EmptyClone(node);
        if (!clone) return;
        if (!empty) clone->MergeSteppedLayers(node, start, stop);
        DetachCurves(clone, sampled);
        TzCurveNode::Destroy(clone);
    } else {
        // sampleNode receives every sample, keyNode just those at key times. The second serves as
        // the sparse result, the first as the reference it is fitted to.
        TzCurveNode* sampleNode = EmptyClone(node);
        TzCurveNode* keyNode = smart ? EmptyClone(node) : nullptr;
        if (!sampleNode || (smart && !keyNode)) {
            TzCurveNode::Destroy(sampleNode);
            TzCurveNode::Destroy(keyNode);
            return;
        }
        // The key cursors of the layers' curves, each from the first key at or after start.
        KrzArray<TzKeyCursorGroup> groupList;
        if (smart) {
            for (TzCurveNode* layer = node; layer; layer = layer->GetLayerChannel()) {
                TzKeyCursorGroup group;
                const std::int32_t channels = layer->GetChannelCount();
                if (channels == 0) {
                    group.curves[0] = layer->GetCurve();
                } else if (channels <= 4) {
                    for (std::int32_t c = 0; c < channels; ++c) group.curves[c] = layer->GetChannel(c)->GetCurve();
                }
                // KeyFind gives a fractional position, so rounding up yields the first key at or
                // after start: 2.5 becomes 3, while an exact 2.0 stays 2. A negative position,
                // before the first key, becomes 0.
                for (int p = 0; p < 4; ++p) {
                    if (!group.curves[p]) continue;
                    std::int32_t hint = 0;
                    const double x = std::ceil(group.curves[p]->KeyFind(start, &hint));
                    group.indices[p] = x < 0.0 ? 0 : static_cast<std::int32_t>(x);
                }
                if (groupList.Add(group) < 0) break;
            }
        }
        KrzArray<TzCurveNode*> below, above;
        if (reference) TzCurveNode::SplitLayers(node, layers, targetLayerId, below, above);
        TzCurveNode* warp = useTimeWarp ? node->GetTimeWarp() : nullptr;

        const std::int32_t n = node->GetComponentCount();
        const std::int32_t curves = CountCurves(sampleNode);
        // Sized for the larger of component count and curve count, because blending fills
        // components while the appended keys are read per curve.
        Scratch values(n > curves ? n : curves), previous(n > 0 ? n : 1);
        Scratch warped(warp ? warp->GetValueCount() : 0);
        Scratch total(reference ? (reference->GetLayerValueCount() > n ? reference->GetLayerValueCount() : n) : 0);
        bool havePrevious = false;
        // If a buffer is missing, sampling is skipped but the clean-up and hand-over below still
        // run, with curves that have no keys.
        if (!empty && values.Data() && previous.Data() && warped.Data() && total.Data()) {
            const KrzTimeValue infinity(KrzTimeValue::InfiniteTicks);
            // e is the next period sample, k the next key time, g and i the window's edges before
            // and after a key, and d the last sampled time. Starting d one window before start
            // makes the first sample fall on start itself.
            KrzTimeValue e = start, k = start;
            KrzTimeValue g = SubtractTicks(k, window), i = AddTicks(k, window), d = SubtractTicks(start, window);
            std::int32_t hint = 0, warpHint = 0, referenceHint = 0;
            // The test comes after the sample, so the loop ends with one sample beyond stop.
            do {
                KrzTimeValue h = e;
                // A candidate is taken only if it lies strictly between d and e, so sample times
                // keep rising. With start 0, period 40, window 10 and a key at 60, the times run
                // 0, 10, 40, 50, 60, 70, 80.
                if (smart) {
                    if (d < g && g < e) h = g;
                    else if (d < k && k < e) h = k;
                    else if (d < i && i < e) h = i;
                }
                KrzTimeValue at = h;
                // The warp changes where the layers are read, not where the key is written: a warp
                // value of 2.0 at one second stores the value from second 2 in a key at second 1.
                if (warp && warped.Count() > 0) {
                    warp->Evaluate(warped.Data(), h, &warpHint, false);
                    at = SecondsToTicks(warped.Data()[0]);
                }
                double* v = values.Data();
                for (std::int32_t x = 0; x < values.Count(); ++x) v[x] = 0.0;
                if (!reference) {
                    node->NeutralComponentValues(v);
                    node->BlendLayers(v, at, layers, 0, &hint);
                    // Must precede the append below, as it looks up the previous key in
                    // sampleNode. Both nodes then get the same unrolled angles.
                    if (node->GetChannelCount() > 0 && sampleNode->GetLayerType() == TzCurveNode::LayerEulerRotation)
                        Unroll(sampleNode, h, v);
                } else {
                    // Here the wanted total comes from the reference, and the target layer's share
                    // is worked out against the layers below and above it. The last result is
                    // passed along once there is one.
                    for (std::int32_t x = 0; x < total.Count(); ++x) total.Data()[x] = 0.0;
                    reference->EvaluateLayer(total.Data(), at, reference->GetLayerId(), &referenceHint);
                    node->IsolateLayerValue(v, total.Data(), at, below, above, havePrevious ? previous.Data() : nullptr);
                }
                for (std::int32_t x = 0; x < n; ++x) previous.Data()[x] = v[x];
                havePrevious = true;
                if (smart && h == k) keyNode->AppendKeys(h, v, false);
                sampleNode->AppendKeys(h, v, false);
                d = h;
                if (smart) {
                    // k moves on before i, because i is derived from the new k. Infinity is passed
                    // through unchanged so that adding or subtracting the window cannot turn it
                    // into an ordinary time.
                    if (d >= k) {
                        k = TzNextKeyTimeAcrossCurves(nullptr, d, groupList.GetAddressAt(0), groupList.GetCount(), nullptr);
                        g = k == infinity ? infinity : SubtractTicks(k, window);
                    }
                    if (d >= i) i = k == infinity ? infinity : AddTicks(k, window);
                }
                // Advances only once reached, so key samples in between do not shift the period
                // grid away from start.
                if (d >= e) e = AddTicks(e, period);
            } while (d <= stop);
        }
        TzCurveNode* chosen = sampleNode;
        if (smart) {
            // Fitting and refining both compare with sampleNode, so they must run while it still
            // has its curves.
            if (options->fitTangents) keyNode->FitTangentsToReference(sampleNode, window, options->tangentTolerance);
            if (options->refineKeys)
                keyNode->RefineToReference(sampleNode, options->refinementTolerance, options->refinementSubdivisions,
                                           options->refinementFixesTangents, window, options->tangentTolerance, false,
                                           nullptr, nullptr);
            if (!options->useSampledCurves) chosen = keyNode;
        }
        // Detaching first lets the chosen curves outlive their clone, which is destroyed just
        // below.
        DetachCurves(chosen, sampled);
        below.Free();
        above.Free();
        groupList.Free();
        TzCurveNode::Destroy(sampleNode);
        TzCurveNode::Destroy(keyNode);
    }

    // Reset wins over remove, and paste wins over replace, when both flags of a pair are set.
    const bool reset = (flags & KrzPlotFlags::ResetLayers) != 0;
    const bool remove = !reset && (flags & KrzPlotFlags::RemoveLayers) != 0;
    const bool paste = (flags & KrzPlotFlags::PasteIntoTarget) != 0;
    const bool replace = !paste && (flags & KrzPlotFlags::ReplaceTarget) != 0;

    // Resetting an empty span would step the layers rather than leave them.
    if (reset && !empty) {
        SmallList<TzCurveNode*> targets;
        // An explicit list is followed as given, even if it names the target. Without one, the
        // whole chain is reset except the layer about to receive the plot.
        if (layers && layers->ids) {
            for (std::int32_t l = 0; l < layers->count; ++l)
                if (TzCurveNode* layer = node->FindLayerInChain(layers->ids[l])) targets.Add(layer);
        } else {
            for (TzCurveNode* layer = node; layer; layer = layer->GetLayerChannel()) {
                if ((paste || replace) && layer->GetLayerId() == targetLayerId) continue;
                targets.Add(layer);
            }
        }
        Scratch neutral(node->GetComponentCount());
        if (neutral.Data()) node->NeutralComponentValues(neutral.Data());
        for (std::int32_t t = 0; t < targets.Count() && neutral.Data(); ++t) {
            SmallList<TzCurveNode*> holders;
            CollectHolders(targets[t], holders);
            for (std::int32_t h = 0; h < holders.Count() && h < neutral.Count(); ++h) {
                // A curve without keys whose default is the neutral value; replacing the span with
                // it cancels the layer between start and stop.
                TzCurve flat;
                flat.SetDefaultValue(static_cast<float>(neutral.Data()[h]));
                flat.SetCache(KrzTimeValue(0), static_cast<float>(neutral.Data()[h]));
                holders[h]->GetCurve()->Replace(&flat, start, stop, false, true, KrzTimeValue(0));
            }
        }
    } else if (remove && layers && layers->ids) {
        // Removal needs an explicit list and disregards the span: whole layers go. Id 0 stands for
        // node itself, which stays in place and just loses its keys. A paste target is spared
        // because its keys outside the span must survive.
        for (std::int32_t l = 0; l < layers->count; ++l) {
            const std::int32_t id = layers->ids[l];
            if (paste && id == targetLayerId) continue;
            if (id != 0) {
                node->RemoveLayer(id, true);
                continue;
            }
            SmallList<TzCurveNode*> holders;
            CollectHolders(node, holders);
            for (std::int32_t h = 0; h < holders.Count(); ++h) holders[h]->GetCurve()->KeyClear();
        }
    }

    // The sampled curves have one owner.
    std::int32_t taken = 0;
    if (output) {
        SmallList<TzCurveNode*> holders;
        // A single-curve node plots straight into output; otherwise output's direct channels take
        // the curves in order.
        if (node->GetCurve() && node->GetChannelCount() == 0) {
            holders.Add(output);
        } else {
            for (std::int32_t c = 0; c < output->GetChannelCount(); ++c) holders.Add(output->GetChannel(c));
        }
        for (std::int32_t h = 0; h < holders.Count() && taken < sampled.Count(); ++h) holders[h]->ReplaceCurve(sampled[taken++]);
    } else if ((paste || replace) && !empty) {
        TzCurveNode* target = node->FindLayerInChain(targetLayerId);
        // The target may not exist yet, or may just have been removed above, so a layered node
        // gets it created here.
        if (!target && node->IsLayered()) {
            node->EnsureLayer(targetLayerId);
            target = node->FindLayerInChain(targetLayerId);
        }
        if (target && paste) {
            // The curves go through a temporary clone so that just the span from start to stop is
            // copied and the target's other keys remain.
            if (TzCurveNode* clone = EmptyClone(target)) {
                SmallList<TzCurveNode*> holders;
                CollectHolders(clone, holders);
                for (std::int32_t h = 0; h < holders.Count() && taken < sampled.Count(); ++h)
                    holders[h]->ReplaceCurve(sampled[taken++]);
                target->CopyKeySpan(clone, start, stop, false, true, KrzTimeValue(0));
                TzCurveNode::Destroy(clone);
            }
        } else if (target) {
            SmallList<TzCurveNode*> holders;
            CollectHolders(target, holders);
            for (std::int32_t h = 0; h < holders.Count() && taken < sampled.Count(); ++h) {
                TzCurve* curve = sampled[taken++];
                // Replacing swaps the entire curve, so colour and tag are copied over while the
                // old one is still there to read.
                if (const TzCurve* old = holders[h]->GetCurve()) {
                    curve->SetColor(old->GetColor());
                    curve->SetTag(old->GetTag());
                }
                holders[h]->ReplaceCurve(curve);
            }
        }
    }
    // Frees what found no holder, including all curves when there is neither an output nor a
    // usable target.
    for (std::int32_t s = taken; s < sampled.Count(); ++s) TzCurve::Destroy(sampled[s]);
}

} // namespace krzsdk
