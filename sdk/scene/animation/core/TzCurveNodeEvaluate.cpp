// Curve-node evaluation: time warps, the candidate fast path, own curve and channels, blending of
// the layer chain by layer type, quaternion roots turned into Euler angles, and the per-layer
// evaluations. Chains of layers and of warps are walked in loops; nothing here allocates unless
// a chain or a node is larger than the small buffers on the stack.
#include "scene/animation/core/TzCurveNode.h"

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzRotationOrder.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNodeInternal.h"

#include <utility>

namespace krzsdk {

using namespace tzdetail;

// ---------------------------------------------------------------------------------------------
// Value counts

std::int32_t TzCurveNode::OwnValueCount(bool asRoot) const noexcept
{
    // Counts what this node writes by itself, without its layer chain. asRoot picks between the
    // two shapes of a quaternion node: with four channels of one value each it gives 4 for a
    // layer, which hands out components, and 3 for the root, where EvaluateUnwarped turns them
    // into angles.
    std::int64_t count = mCurve ? 1 : 0;
    if (mLayerType == LayerEulerRotation || (asRoot && mLayerType == LayerQuaternion && mLayerId == 0))
        return static_cast<std::int32_t>(count + 3);
    for (const TzCurveNode* channel : mChannels) {
        count += channel->GetValueCount();
        // The sum runs in 64 bits and is cut at half the 32-bit range, so the cast at the end
        // cannot overflow.
        if (count > INT32_MAX / 2) return INT32_MAX / 2;
    }
    return static_cast<std::int32_t>(count);
}

std::int32_t TzCurveNode::GetValueCount() const noexcept
{
    return OwnValueCount(true);
}

// Counts the values of a single layer as EvaluateLayer lays them out. A quaternion node counts its
// components here even at layer 0, so this can differ from GetValueCount, and buffers for the two
// must be sized separately.
std::int32_t TzCurveNode::GetLayerValueCount() const noexcept
{
    std::int64_t count = mCurve ? 1 : 0;
    if (mLayerType == LayerEulerRotation) return static_cast<std::int32_t>(count + 3);
    for (const TzCurveNode* channel : mChannels) {
        count += channel->GetLayerValueCount();
        if (count > INT32_MAX / 2) return INT32_MAX / 2;
    }
    return static_cast<std::int32_t>(count);
}

// Counts one slot per channel, however many values that channel really produces; CanCacheCandidate
// compares this with the true count.
std::int32_t TzCurveNode::CandidateSlotCount() const noexcept
{
    const std::int32_t own = mCurve ? 1 : 0;
    if (mLayerType == LayerEulerRotation || (mLayerType == LayerQuaternion && mLayerId == 0)) return own + 3;
    return own + mChannels.GetCount();
}

// A candidate fits when each slot stands for exactly one value. Three channels of one value give 3
// slots and 3 values; if one of them yields 3 values, the counts are 3 and 5 and the node is not
// cached.
bool TzCurveNode::CanCacheCandidate() const noexcept
{
    const std::int32_t slots = CandidateSlotCount();
    return slots <= CandidateCapacity && GetValueCount() == slots;
}

// ---------------------------------------------------------------------------------------------
// Conversions

void TzCurveNode::AnglesToMatrix(const double angles[3], KrzMatrix& m) const noexcept
{
    KrzRotationOrder order;
    order.SetOrderUnchecked(static_cast<int>(mRotationOrder));
    m.SetIdentity();
    order.VectorToMatrix(KrzVector4(angles[0], angles[1], angles[2], 0.0), m);
}

// Reverse of AnglesToMatrix under the same rotation order. Changing the order used in one of them
// without the other would make CombineLayer and SolveLayerValues return different angles for an
// unchanged rotation.
void TzCurveNode::MatrixToAngles(const KrzMatrix& m, double angles[3]) const noexcept
{
    KrzRotationOrder order;
    order.SetOrderUnchecked(static_cast<int>(mRotationOrder));
    KrzVector4 result;
    order.MatrixToVector(m, result);
    angles[0] = result.x;
    angles[1] = result.y;
    angles[2] = result.z;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

double TzCurveNode::FirstValue(TzCurveNode* node, KrzTimeValue time, std::int32_t* indexHint, bool useCandidates,
                               double fallback, bool warp) noexcept
{
    // Reads the first value of a node that may produce several. The node writes all its values, so
    // anything beyond one needs a buffer of the full count; a missing node, an empty one or a
    // refused allocation gives the fallback. With warp false the caller has already applied the
    // node's own warps.
    if (!node) return fallback;
    const std::int32_t count = node->GetValueCount();
    if (count <= 0) return fallback;
    if (count == 1) {
        double value = fallback;
        if (warp) node->Evaluate(&value, time, indexHint, useCandidates);
        else node->EvaluateUnwarped(&value, time, indexHint, useCandidates);
        return value;
    }
    Scratch values(count);
    if (!values.Data()) return fallback;
    if (warp) node->Evaluate(values.Data(), time, indexHint, useCandidates);
    else node->EvaluateUnwarped(values.Data(), time, indexHint, useCandidates);
    return values.Data()[0];
}

// Maps a time through the chain of warps. With this node warped by A and A by B, the result is
// A(B(time)). A warp yields seconds, converted back to ticks before the next one reads them.
KrzTimeValue TzCurveNode::WarpTime(KrzTimeValue time, bool useCandidates) noexcept
{
    if (!mTimeWarp) return time;
    // Each warp's own warps apply first: the deepest warp of the chain is evaluated first.
    auto apply = [useCandidates](TzCurveNode* warp, KrzTimeValue at) {
        // The hint is local because it belongs to the warp's curve, not to the curve the caller is
        // stepping through. The incoming time is the fallback, so a warp without values changes
        // nothing.
        std::int32_t hint = 0;
        const double seconds = FirstValue(warp, at, &hint, useCandidates, at.GetSecondDouble(), false);
        return SecondsToTicks(seconds);
    };
    NodeList warps;
    bool listed = true;
    for (TzCurveNode* warp = mTimeWarp; warp && listed; warp = warp->mTimeWarp) listed = warps.Add(warp);
    if (listed) {
        for (std::int32_t i = warps.Count() - 1; i >= 0; --i) time = apply(warps[i], time);
        return time;
    }
    // Without room for the list the chain is walked again for each warp.
    std::int32_t depth = 0;
    // This walk costs quadratic time but no memory: k runs from the deepest warp, at distance
    // depth, to the nearest at 1, which keeps the order of the listed case.
    for (TzCurveNode* warp = mTimeWarp; warp; warp = warp->mTimeWarp) ++depth;
    for (std::int32_t k = depth; k >= 1; --k) {
        TzCurveNode* warp = mTimeWarp;
        for (std::int32_t j = 1; j < k; ++j) warp = warp->mTimeWarp;
        time = apply(warp, time);
    }
    return time;
}

// Writes the node's own curve and then its channels, and returns the position after the last
// value. With a quaternion buffer the channel values go there instead, and the returned position
// covers just the own curve; the caller appends the angles after blending.
double* TzCurveNode::EvaluateOwn(double* out, KrzTimeValue time, std::int32_t* indexHint, bool useCandidates,
                                 double quaternion[4]) noexcept
{
    double* position = out;
    if (mCurve) {
        *position++ = useCandidates ? mCurve->EvaluateCached(time, indexHint)
                                    : static_cast<double>(mCurve->Evaluate(time, indexHint));
    }
    if (quaternion) {
        // A component without a channel keeps what the caller put in, which for EvaluateUnwarped
        // is the identity (0, 0, 0, 1).
        const std::int32_t count = mChannels.GetCount() < 4 ? mChannels.GetCount() : 4;
        for (std::int32_t j = 0; j < count; ++j)
            quaternion[j] = FirstValue(mChannels[j], time, indexHint, useCandidates, quaternion[j], true);
        return position;
    }
    if (mLayerType == LayerEulerRotation) return EvaluateRotation(position, time, indexHint, useCandidates);
    for (TzCurveNode* channel : mChannels) position = channel->Evaluate(position, time, indexHint, useCandidates);
    return position;
}

// Folds the values of the layers to the right into this node's values, by this node's type. In the
// rotation cases this node's factor stands on the left, and SolveLayerValues depends on that order
// when it isolates one layer.
void TzCurveNode::CombineLayer(double* values, std::int32_t count, const double* layer, std::int32_t layerCount) const noexcept
{
    // With an own curve just the first value is blended; channel values after it stay as
    // evaluated.
    if (mCurve) {
        if (count < 1 || layerCount < 1) return;
        if (mLayerType == LayerAdditive || mLayerType == LayerAdditiveOther) values[0] += layer[0];
        else if (mLayerType == LayerMultiplicative) values[0] *= layer[0];
        return;
    }
    // Only what both sides produce is combined.
    const std::int32_t n = count < layerCount ? count : layerCount;
    switch (mLayerType) {
    case LayerAdditive:
    case LayerAdditiveOther:
        for (std::int32_t i = 0; i < n; ++i) values[i] += layer[i];
        break;
    case LayerMultiplicative:
        for (std::int32_t i = 0; i < n; ++i) values[i] *= layer[i];
        break;
    case LayerEulerRotation: {
        if (n < 3) break;
        KrzMatrix own, other;
        AnglesToMatrix(values, own);
        AnglesToMatrix(layer, other);
        MatrixToAngles(own * other, values);
        break;
    }
    case LayerQuaternion: {
        if (n < 4) break;
        const KrzQuaternion q(values[0], values[1], values[2], values[3]);
        const KrzQuaternion product = q * KrzQuaternion(layer[0], layer[1], layer[2], layer[3]);
        for (int i = 0; i < 4; ++i) values[i] = product[i];
        break;
    }
    default:
        break;
    }
}

// Example of the grouping: a root of additive type with 10, then a multiplicative layer with 2,
// then a layer with 3, gives 10 + (2 * 3) = 16, not (10 + 2) * 3 = 36.
void TzCurveNode::BlendLayerChain(double* values, std::int32_t count, double* quaternion, KrzTimeValue time,
                                  bool useCandidates) noexcept
{
    // The blend of a chain is own(0) ∘ (own(1) ∘ (own(2) ...)), each combination by the type of the
    // node on its left: the layers are evaluated from the last one back.
    NodeList layers;
    SmallList<std::int64_t> times;
    std::int32_t largest = 0;
    bool listed = true;
    KrzTimeValue at = time;
    for (TzCurveNode* layer = mLayerChannel; layer; layer = layer->mLayerChannel) {
        // Each layer's warp acts on the time left by the layers before it, so the time is carried
        // along the chain. The start value already includes the root's warp.
        at = layer->WarpTime(at, useCandidates);
        if (!layers.Add(layer) || !times.Add(at.Get())) {
            listed = false;
            break;
        }
        // Counted with asRoot false, because layers are evaluated below without a quaternion
        // buffer and so write their components as they are.
        const std::int32_t own = layer->OwnValueCount(false);
        if (own > largest) largest = own;
    }
    Scratch accumulated(largest), next(largest);
    if (!accumulated.Data() || !next.Data() || layers.Count() == 0) return;
    double* acc = accumulated.Data();
    double* tmp = next.Data();
    // A quaternion root without an own curve is blended as four components, before they become
    // angles. Otherwise the blend works on the output values.
    double* rootValues = mCurve || !quaternion ? values : quaternion;
    const std::int32_t rootCount = mCurve || !quaternion ? count : 4;
    if (!listed) {
        // Short of memory for a long chain: the listed layers are folded in from the left.
        for (std::int32_t k = 0; k < layers.Count(); ++k) {
            TzCurveNode* layer = layers[k];
            const std::int32_t own = static_cast<std::int32_t>(
                layer->EvaluateOwn(acc, KrzTimeValue(times[k]), nullptr, useCandidates, nullptr) - acc);
            (k == 0 ? this : layers[k - 1])->CombineLayer(rootValues, rootCount, acc, own);
        }
        return;
    }
    const std::int32_t last = layers.Count() - 1;
    std::int32_t accCount = static_cast<std::int32_t>(
        layers[last]->EvaluateOwn(acc, KrzTimeValue(times[last]), nullptr, useCandidates, nullptr) - acc);
    for (std::int32_t k = last - 1; k >= 0; --k) {
        TzCurveNode* layer = layers[k];
        const std::int32_t own = static_cast<std::int32_t>(
            layer->EvaluateOwn(tmp, KrzTimeValue(times[k]), nullptr, useCandidates, nullptr) - tmp);
        // The node's own values sit on the left and receive the accumulated ones. After the swap
        // the result is in acc, and tmp can be overwritten by the next layer.
        layer->CombineLayer(tmp, own, acc, accCount);
        std::swap(acc, tmp);
        accCount = own;
    }
    CombineLayer(rootValues, rootCount, acc, accCount);
}

// Evaluates the root's values, layers and angles at a time that is already warped. Evaluate
// supplies the warp; WarpTime calls this directly so that a warp's own warps are not applied
// twice.
double* TzCurveNode::EvaluateUnwarped(double* out, KrzTimeValue time, std::int32_t* indexHint,
                                      bool useCandidates) noexcept
{
    // The stored time is compared after warping, the same form in which SetCandidate stores it.
    // The flag reuses the values at any time.
    if (useCandidates && mCandidateCacheState == 2 && mLayerId == 0 &&
        (mCandidateTime == time || (mFlags & FlagCandidateAnyTime)) && CanCacheCandidate()) {
        const std::int32_t slots = CandidateSlotCount();
        for (std::int32_t i = 0; i < slots; ++i) out[i] = mCandidateValues[i];
        return out + slots;
    }
    const bool quaternionRoot = mLayerType == LayerQuaternion && mLayerId == 0;
    double quaternion[4] = {0.0, 0.0, 0.0, 1.0};
    double* end = EvaluateOwn(out, time, indexHint, useCandidates, quaternionRoot ? quaternion : nullptr);
    if (mLayerChannel) {
        BlendLayerChain(out, static_cast<std::int32_t>(end - out), quaternionRoot ? quaternion : nullptr, time,
                        useCandidates);
    }
    if (quaternionRoot) {
        KrzMatrix m;
        m.SetQuaternion(KrzQuaternion(quaternion[0], quaternion[1], quaternion[2], quaternion[3]));
        const KrzVector4 angles = m.GetRotation();
        // These three values go past the end reported by EvaluateOwn. GetValueCount has counted
        // them, so a buffer sized by it has the room.
        end[0] = angles.x;
        end[1] = angles.y;
        end[2] = angles.z;
        end += 3;
    }
    // The result is kept for the next call at this time, while mCandidateState is left alone:
    // KeyCandidate can therefore tell values from an evaluation apart from a candidate that was
    // set.
    if (useCandidates && mLayerId == 0 && CanCacheCandidate()) {
        mCandidateCacheState = 2;
        mCandidateTime = time;
        const std::int32_t count = static_cast<std::int32_t>(end - out);
        for (std::int32_t i = 0; i < count && i < CandidateCapacity; ++i) mCandidateValues[i] = out[i];
    }
    return end;
}

double* TzCurveNode::Evaluate(double* out, KrzTimeValue time, std::int32_t* indexHint, bool useCandidates) noexcept
{
    if (!out) return out;
    return EvaluateUnwarped(out, WarpTime(time, useCandidates), indexHint, useCandidates);
}

// Evaluates one layer without blending, time warps or conversion to angles. If the chain lacks the
// layer, nothing is written and out comes back unchanged, so callers fill the buffer with neutral
// values first.
double* TzCurveNode::EvaluateLayerImpl(double* out, KrzTimeValue time, std::int32_t layerId, std::int32_t* indexHint,
                                       bool cached) noexcept
{
    const std::int32_t id = LayerIdFor(layerId);
    TzCurveNode* node = this;
    while (node->mLayerId != id) {
        // Layer ids rise along the chain, so a greater id means the wanted one is absent.
        if (node->mLayerId > id || !node->mLayerChannel) return out;
        node = node->mLayerChannel;
    }
    double* position = out;
    if (node->mCurve) {
        *position++ = cached ? node->mCurve->EvaluateCached(time, indexHint)
                             : static_cast<double>(node->mCurve->Evaluate(time, indexHint));
    }
    if (node->mLayerType == LayerEulerRotation) return node->EvaluateRotation(position, time, indexHint, cached);
    for (TzCurveNode* channel : node->mChannels)
        position = channel->EvaluateLayerImpl(position, time, id, indexHint, cached);
    return position;
}

double* TzCurveNode::EvaluateLayer(double* out, KrzTimeValue time, std::int32_t layerId,
                                   std::int32_t* indexHint) noexcept
{
    if (!out) return out;
    return EvaluateLayerImpl(out, time, layerId, indexHint, false);
}

double* TzCurveNode::EvaluateLayerCached(double* out, KrzTimeValue time, std::int32_t layerId,
                                         std::int32_t* indexHint) noexcept
{
    if (!out) return out;
    return EvaluateLayerImpl(out, time, layerId, indexHint, true);
}

} // namespace krzsdk
