// Operations behind plotting layered curve nodes: value arithmetic by layer type, blending and
// isolating layers of a chain, interpolation scans, stepping through the key times of several
// curves, merging stepped layers into single curves, and making curves follow a reference.
#include "scene/animation/core/TzCurveNode.h"

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzRotationOrder.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzCurveNodeInternal.h"

#include <cmath>

namespace krzsdk {

using namespace tzdetail;

namespace {

// One frame at 120 frames per second.
constexpr std::int64_t kFrameTicks = 384884650;

KrzMatrix RotationOf(const double* angles) noexcept
{
    KrzMatrix m;
    m.SetRotation(KrzVector4(angles[0], angles[1], angles[2], 1.0));
    return m;
}

// The exact key of the curve at the time, or -1.
std::int32_t KeyExactlyAt(TzCurve& curve, KrzTimeValue time) noexcept
{
    std::int32_t hint = 0;
    // KeyFind answers with a fractional index: a time on key 2 gives 2.0, a time between keys 2
    // and 3 gives something like 2.4. The whole-number test keeps the first and turns the second
    // into -1. The negated comparison also catches NaN, and an index at or past the key count is
    // refused before the cast.
    const double x = curve.KeyFind(time, &hint);
    if (!(x >= 0.0) || x != std::floor(x) || x >= curve.KeyGetCount()) return -1;
    return static_cast<std::int32_t>(x);
}

} // namespace

// The product is formed from both operands before out is written, so out may be the same array as
// a or b. Rotations do not commute, so a must stay the left factor. Three doubles are written; a
// null argument leaves out as it was.
void TzComposeEulerRotations(double* out, const double* a, const double* b) noexcept
{
    if (!out || !a || !b) return;
    const KrzVector4 angles = (RotationOf(a) * RotationOf(b)).GetRotation();
    out[0] = angles.x;
    out[1] = angles.y;
    out[2] = angles.z;
}

void TzComposeQuaternions(double* out, const double* a, const double* b) noexcept
{
    if (!out || !a || !b) return;
    const KrzQuaternion product = KrzQuaternion(a[0], a[1], a[2], a[3]) * KrzQuaternion(b[0], b[1], b[2], b[3]);
    for (int i = 0; i < 4; ++i) out[i] = product[i];
}

// Fixes the layout that the value arrays share: the node's own curve, when there is one, takes
// index 0 and the direct channels follow in order. A channel counts as one value even if it has
// channels of its own.
std::int32_t TzCurveNode::GetComponentCount() const noexcept
{
    return (mCurve ? 1 : 0) + mChannels.GetCount();
}

// Fills in the values that leave the other operand of CombineLayerValues unchanged, so that a
// blend can start from them. A quaternion needs (0, 0, 0, 1) in its channels but 0 for the own
// curve, because that one is added: with an own curve and four channels the 1 lands at index 4.
double* TzCurveNode::NeutralComponentValues(double* out) const noexcept
{
    if (!out) return out;
    const std::int32_t n = GetComponentCount();
    const std::int32_t own = mCurve ? 1 : 0;
    for (std::int32_t i = 0; i < n; ++i) {
        if (mLayerType == LayerMultiplicative) out[i] = 1.0;
        else if (mLayerType == LayerQuaternion) out[i] = i - own == 3 ? 1.0 : 0.0;
        else out[i] = 0.0;
    }
    return out + n;
}

double* TzCurveNode::AddValues(double* out, const double* a, const double* b) const noexcept
{
    const std::int32_t n = GetComponentCount();
    if (!out || !a || !b) return out;
    for (std::int32_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
    return out + n;
}

double* TzCurveNode::MultiplyValues(double* out, const double* a, const double* b) const noexcept
{
    const std::int32_t n = GetComponentCount();
    if (!out || !a || !b) return out;
    for (std::int32_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
    return out + n;
}

// In BlendLayers, a is the blend of the layers so far and b the next layer up; for rotations that
// order decides the result. Callers pass out as a or as b, so no input may be overwritten before
// it has been read. A layer type not listed here leaves out untouched.
double* TzCurveNode::CombineLayerValues(double* out, const double* a, const double* b) const noexcept
{
    if (!out || !a || !b) return out;
    const std::int32_t n = GetComponentCount();
    const std::int32_t own = mCurve ? 1 : 0;
    switch (mLayerType) {
    case LayerAdditive:
    case LayerAdditiveOther:
        return AddValues(out, a, b);
    case LayerMultiplicative:
        return MultiplyValues(out, a, b);
    case LayerEulerRotation:
    case LayerQuaternion: {
        // The own curve's value (when there is one) adds; the channels compose.
        if (own) out[0] = a[0] + b[0];
        const std::int32_t needed = mLayerType == LayerEulerRotation ? 3 : 4;
        // With fewer channels than the rotation needs, composing would read past the end of the
        // arrays, so the channels are added like plain values instead.
        if (n - own < needed) {
            for (std::int32_t i = own; i < n; ++i) out[i] = a[i] + b[i];
            return out + n;
        }
        // The composed rotation goes through a local array and is copied afterwards. An Euler
        // rotation fills three of the four entries, and needed keeps the copy to those.
        double composed[4];
        if (mLayerType == LayerEulerRotation)
            TzComposeEulerRotations(composed, a + own, b + own);
        else
            TzComposeQuaternions(composed, a + own, b + own);
        for (std::int32_t i = 0; i < needed; ++i) out[own + i] = composed[i];
        for (std::int32_t i = own + needed; i < n; ++i) out[i] = a[i] + b[i];
        return out + n;
    }
    default:
        return out;
    }
}

// Produces the values that cancel a when combined with it. For an additive layer 3 becomes -3, for
// a multiplicative one 4 becomes 0.25. IsolateLayerValue uses this to strip the surrounding layers
// from a total.
double* TzCurveNode::InvertLayerValues(double* out, const double* a) const noexcept
{
    if (!out || !a) return out;
    const std::int32_t n = GetComponentCount();
    const std::int32_t own = mCurve ? 1 : 0;
    switch (mLayerType) {
    case LayerAdditive:
    case LayerAdditiveOther:
        for (std::int32_t i = 0; i < n; ++i) out[i] = -a[i];
        break;
    case LayerMultiplicative:
        // A factor 0 has no inverse; the neutral 1 keeps the blend finite.
        for (std::int32_t i = 0; i < n; ++i) out[i] = a[i] == 0.0 ? 1.0 : 1.0 / a[i];
        break;
    case LayerEulerRotation:
        if (own) out[0] = -a[0];
        if (n - own >= 3) {
            const KrzVector4 angles = RotationOf(a + own).Inverse().GetRotation();
            out[own] = angles.x;
            out[own + 1] = angles.y;
            out[own + 2] = angles.z;
        }
        break;
    case LayerQuaternion:
        if (own) out[0] = -a[0];
        if (n - own >= 4) {
            // Negating the vector part gives the conjugate, which equals the inverse for a
            // quaternion of unit length.
            out[own] = -a[own];
            out[own + 1] = -a[own + 1];
            out[own + 2] = -a[own + 2];
            out[own + 3] = a[own + 3];
        }
        break;
    default:
        return out;
    }
    return out + n;
}

// Accumulates into out, so the caller must have filled it with a start value, normally the neutral
// one. Without ids the whole chain from this node upwards is blended. With ids the list and the
// chain are walked together, which relies on both ascending by layer id: ids {1, 3} against layers
// 0, 1, 2, 3 blend layers 1 and 3. An id that the chain lacks is passed over, and a repeated id
// counts once.
double* TzCurveNode::BlendLayers(double* out, KrzTimeValue time, const TzLayerIdList* ids, std::int32_t index,
                                 std::int32_t* indexHint) noexcept
{
    if (!out) return out;
    // One buffer serves every layer, so it is sized for the larger of the two counts: evaluation
    // and combination may work on different numbers of values.
    Scratch layer(GetLayerValueCount() > GetComponentCount() ? GetLayerValueCount() : GetComponentCount());
    if (!layer.Data()) return out;
    auto blend = [&](TzCurveNode* node) {
        // Cleared before each evaluation so that nothing of the previous layer is left in an entry
        // that this one does not write.
        for (std::int32_t i = 0; i < layer.Count(); ++i) layer.Data()[i] = 0.0;
        node->EvaluateLayer(layer.Data(), time, node->mLayerId, indexHint);
        node->CombineLayerValues(out, out, layer.Data());
    };
    TzCurveNode* node = this;
    std::int32_t at = index;
    while (node) {
        if (ids) {
            if (!ids->ids || at < 0 || at >= ids->count) break;
            const std::int32_t id = ids->ids[at];
            if (id < node->mLayerId) {
                ++at;
                continue;
            }
            if (id > node->mLayerId) {
                node = node->mLayerChannel;
                continue;
            }
            blend(node);
            ++at;
        } else {
            blend(node);
        }
        node = node->mLayerChannel;
    }
    return out + GetComponentCount();
}

void TzCurveNode::SplitLayers(TzCurveNode* root, const TzLayerIdList* ids, std::int32_t layerId,
                              KrzArray<TzCurveNode*>& below, KrzArray<TzCurveNode*>& above) noexcept
{
    // Sorts the nodes in three phases that never step back: below the layer, the layer itself,
    // above it. For layer 1 in a chain 0, 1, 2, 3, below receives 0 and above receives 2 and 3,
    // while layer 1 goes into neither. Listed ids without a node in the chain are skipped.
    if (!root) return;
    // The nodes visited: the whole chain, or the listed layers in list order.
    int phase = 0;
    auto visit = [&](TzCurveNode* node) {
        if (phase == 0) {
            if (node->mLayerId < layerId) {
                below.Add(node);
                return true;
            }
            phase = 1;
        }
        if (phase == 1) {
            if (node->mLayerId <= layerId) return true;
            phase = 2;
        }
        // The base layer cannot lie above another one, so meeting id 0 in the last phase ends the
        // walk.
        if (node->mLayerId == 0) return false;
        above.Add(node);
        return true;
    };
    if (ids) {
        for (std::int32_t i = 0; ids->ids && i < ids->count; ++i) {
            TzCurveNode* node = root->FindLayerInChain(ids->ids[i]);
            if (node && !visit(node)) break;
        }
    } else {
        for (TzCurveNode* node = root; node; node = node->mLayerChannel)
            if (!visit(node)) break;
    }
}

// Solves total = below * layer * above for the layer in the middle, with the blend rule of this
// node's layer type. In an additive chain a total of 10 with 3 below and 2 above leaves 5. The two
// node arrays are those filled by SplitLayers.
double* TzCurveNode::IsolateLayerValue(double* out, const double* total, KrzTimeValue time,
                                       const KrzArray<TzCurveNode*>& below, const KrzArray<TzCurveNode*>& above,
                                       const double* reference) noexcept
{
    if (!out || !total) return out;
    const std::int32_t n = GetComponentCount();
    const std::int32_t scratchCount = GetLayerValueCount() > n ? GetLayerValueCount() : n;
    Scratch b(n), a(n), layer(scratchCount), inverse(n);
    if (!b.Data() || !a.Data() || !layer.Data() || !inverse.Data()) return out;
    auto gather = [&](double* values, const KrzArray<TzCurveNode*>& nodes) {
        NeutralComponentValues(values);
        for (TzCurveNode* node : nodes) {
            for (std::int32_t i = 0; i < layer.Count(); ++i) layer.Data()[i] = 0.0;
            node->EvaluateLayer(layer.Data(), time, node->mLayerId, nullptr);
            CombineLayerValues(values, values, layer.Data());
        }
    };
    gather(b.Data(), below);
    gather(a.Data(), above);
    // The total is copied first and out is then changed in place, so total may be the same array
    // as out.
    for (std::int32_t i = 0; i < n; ++i) out[i] = total[i];
    if (below.GetCount() > 0) {
        // The inverse of the lower layers goes on the left and that of the upper layers, further
        // down, on the right. For rotations the sides cannot be exchanged, since each inverse has
        // to meet the factor it cancels.
        InvertLayerValues(inverse.Data(), b.Data());
        CombineLayerValues(out, inverse.Data(), out);
    }
    if (above.GetCount() > 0) {
        InvertLayerValues(inverse.Data(), a.Data());
        CombineLayerValues(out, out, inverse.Data());
    }
    const std::int32_t own = mCurve ? 1 : 0;
    // One orientation can be written as many angle triples. Picking the one closest to the
    // reference keeps successive values from jumping between equivalent triples.
    if (mLayerType == LayerEulerRotation && reference && n - own >= 3) {
        KrzRotationOrder order;
        order.SetOrder(static_cast<int>(mRotationOrder));
        KrzVector4 closest;
        order.ClosestVector(closest, KrzVector4(out[own], out[own + 1], out[own + 2], 0.0),
                            KrzVector4(reference[own], reference[own + 1], reference[own + 2], 0.0));
        out[own] = closest.x;
        out[own + 1] = closest.y;
        out[own + 2] = closest.z;
    }
    return out + n;
}

// The flags all and any are accumulated, not set: the caller starts them at true and false. A key
// with none of the mask's interpolation bits clears all, and the presence of a key sets any. The
// result is the key count of the last curve looked at, which is this node's own curve when it has
// one.
std::int32_t TzCurveNode::ScanKeyInterpolation(std::uint32_t mask, bool withLayers, bool& all, bool& any) const noexcept
{
    // The layers come first, the last one of the chain first of all: the chain is walked back.
    SmallList<const TzCurveNode*> chain;
    for (const TzCurveNode* node = this; node; node = withLayers ? node->mLayerChannel : nullptr) {
        if (!chain.Add(node)) break;
    }
    std::int32_t lastCount = 0;
    for (std::int32_t c = chain.Count() - 1; c >= 0; --c) {
        const TzCurveNode* node = chain[c];
        for (const TzCurveNode* channel : node->mChannels) {
            const std::int32_t count = channel->ScanKeyInterpolation(mask, withLayers, all, any);
            // A channel that has neither a curve nor keys further down must not replace the count
            // found before it.
            if (channel->mCurve || count > 0) lastCount = count;
        }
        if (const TzCurve* curve = node->mCurve) {
            for (std::int32_t i = 0; i < curve->KeyGetCount(); ++i) {
                any = true;
                if ((curve->KeyGetFlags(i) & TzKeyFlags::InterpolationMask & mask) == 0) all = false;
            }
            lastCount = curve->KeyGetCount();
        }
    }
    return lastCount;
}

// Requiring any as well makes a node without keys answer false, where the test for all alone would
// hold vacuously.
bool TzCurveNode::AllKeysInterpolatedBy(std::uint32_t mask, bool withLayers) const noexcept
{
    bool all = true, any = false;
    ScanKeyInterpolation(mask, withLayers, all, any);
    return all && any;
}

KrzTimeValue TzNextKeyTimeAcrossCurves(KrzTimeValue* out, KrzTimeValue time, TzKeyCursorGroup* groups,
                                       std::int32_t groupCount, KrzArray<TzCursorRef>* found) noexcept
{
    // Each cursor moves by at most one key per call, so the caller has to step through the times
    // in order, passing the last result as the next time. With keys at 10, 20, 30 and the cursor
    // on the first, time 5 yields 10 and leaves the cursor there; time 10 moves it on and yields
    // 20. When no curve has a key left the result stays infinite.
    KrzTimeValue best(KrzTimeValue::InfiniteTicks);
    bool marked[4] = {false, false, false, false};
    if (found) found->Free();
    for (std::int32_t g = 0; groups && g < groupCount; ++g) {
        for (std::int32_t p = 0; p < 4; ++p) {
            TzCurve* curve = groups[g].curves[p];
            std::int32_t& index = groups[g].indices[p];
            if (!curve || index < 0 || index >= curve->KeyGetCount()) continue;
            if (!(time < curve->KeyGetTime(index))) {
                ++index;
                if (index >= curve->KeyGetCount()) continue;
            }
            const KrzTimeValue k = curve->KeyGetTime(index);
            if (k < best) {
                best = k;
                // An earlier time makes the references gathered so far obsolete, so the list and
                // its marks start again.
                if (found) {
                    found->Free();
                    for (bool& mark : marked) mark = false;
                }
            }
            // A position is reported once per time: when two groups have a key at the same time in
            // the same position, the first group is the one recorded.
            if (k == best && found && !marked[p]) {
                TzCursorRef ref;
                ref.position = p;
                ref.group = g;
                if (found->Add(ref) >= 0) marked[p] = true;
            }
        }
    }
    if (out) *out = best;
    return best;
}

KrzTimeValue TzCurveNode::MergeSteppedLayers(TzCurveNode* source, KrzTimeValue start, KrzTimeValue stop) noexcept
{
    // Writes stepped keys into this node's curves that reproduce the blended layers of source, one
    // round per key time. Values are matched to curves by position, so both nodes need the same
    // layout. The result is the last key time handled, or start when source has no key to offer.
    if (!source) return start;
    const KrzTimeValue frame(kFrameTicks);
    // Searching from one tick before start lets a key exactly at start be found. Getting the same
    // time back means that there is no key.
    const KrzTimeValue before = AddTicks(start, -1);
    KrzTimeValue t = source->GetNextKeyTime(before, nullptr, true);
    if (t == before) return start;
    const std::int32_t n = source->GetComponentCount();
    Scratch v(n), w(n);
    if (!v.Data() || !w.Data()) return t;
    // The curves of the output in value order.
    SmallList<TzCurve*> targets;
    if (mCurve) targets.Add(mCurve);
    // A channel without a curve still takes a place, as a null entry, so that targets[j] keeps
    // matching value j.
    for (TzCurveNode* channel : mChannels) targets.Add(channel->mCurve);
    KrzTimeValue last = t;
    while (t <= stop) {
        last = t;
        source->NeutralComponentValues(v.Data());
        source->BlendLayers(v.Data(), t, nullptr, 0, nullptr);
        // These three decide how the step is written: whether every curve has a key exactly at t,
        // and whether the keys found there hold their own value (standard) or take that of the
        // next key.
        bool allKeyed = true, anyNext = false, anyStandard = false;
        for (TzCurveNode* layer = source; layer; layer = layer->mLayerChannel) {
            auto look = [&](TzCurve* curve) {
                if (!curve) return;
                const std::int32_t k = KeyExactlyAt(*curve, t);
                if (k < 0) {
                    allKeyed = false;
                    return;
                }
                if (curve->KeyGetFlags(k) & TzKeyFlags::ConstantNext)
                    anyNext = true;
                else
                    anyStandard = true;
            };
            look(layer->mCurve);
            for (TzCurveNode* channel : layer->mChannels) look(channel->mCurve);
        }
        bool wComputed = false;
        // Part of the layers changes value right after t and part does not, so one stepped key
        // cannot express the blend. The blend a frame later supplies the second value.
        if (anyNext && (!allKeyed || anyStandard)) {
            source->NeutralComponentValues(w.Data());
            source->BlendLayers(w.Data(), AddTicks(t, frame), nullptr, 0, nullptr);
            wComputed = true;
        }
        for (std::int32_t j = 0; j < targets.Count() && j < n; ++j) {
            TzCurve* curve = targets[j];
            if (!curve) continue;
            TzCurveKey key;
            key.value = static_cast<float>(v.Data()[j]);
            key.flags = TzKeyFlags::DefaultFlags;
            key.data[2] = TzKeyData::DefaultWeightWord;
            const std::int32_t k = curve->KeyAdd(t, key);
            if (k < 0) continue;
            curve->KeySetInterpolation(k, TzKeyFlags::Constant);
            if (anyStandard && !anyNext) {
                curve->KeySetConstantMode(k, TzKeyFlags::ConstantStandard);
            } else if (anyNext && allKeyed && !anyStandard) {
                curve->KeySetConstantMode(k, TzKeyFlags::ConstantNext);
            } else {
                // The mixed case takes two standard keys. With a blend of 3 at t and 6 a frame
                // later, the curve gets 3 at t and 6 at t plus one frame, so the jump comes at
                // most 1/120 s late.
                curve->KeySetConstantMode(k, TzKeyFlags::ConstantStandard);
                TzCurveKey next = key;
                next.value = static_cast<float>(wComputed ? w.Data()[j] : 0.0);
                const std::int32_t k2 = curve->KeyAdd(AddTicks(t, frame), next);
                if (k2 >= 0) {
                    curve->KeySetInterpolation(k2, TzKeyFlags::Constant);
                    curve->KeySetConstantMode(k2, TzKeyFlags::ConstantStandard);
                }
            }
        }
        // The search goes on from a frame after t, behind the extra key that may have been written
        // there. Source keys closer to t than that get no round of their own.
        const KrzTimeValue after = AddTicks(t, frame);
        const KrzTimeValue next = source->GetNextKeyTime(after, nullptr, true);
        // No further key ends the loop, and so does a time that fails to advance, which would
        // otherwise repeat forever.
        if (next == after || !(next > t)) break;
        t = next;
    }
    return last;
}

// --- Following a reference -------------------------------------------------------------------------

void TzCurve::FitKeyTangents(std::int32_t i, TzCurve* reference, KrzTimeValue step, double tolerance) noexcept
{
    // Compares the key's slopes with the secants from the key to the reference one step away on
    // either side. With a key value of 10, a reference of 9 one step earlier and a step of 1/30 s,
    // the left slope is 30 per second. The tolerance is therefore a difference of slopes, not of
    // values. A step below one tick is refused because the slopes are divided by it.
    if (!reference || step.Get() < 1 || !Valid(i)) return;
    const KrzTimeValue t = Slot(i)->time;
    const double v = Slot(i)->value;
    const double seconds = step.GetSecondDouble();
    std::int32_t hint = 0;
    double g = 0.0, h = 0.0;
    bool differs = false;
    if (i > 0) {
        g = (v - reference->Evaluate(SubtractTicks(t, step), &hint)) / seconds;
        if (std::fabs(g - KeyGetLeftDerivative(i)) > tolerance) differs = true;
    }
    if (i < mCount - 1) {
        h = (reference->Evaluate(AddTicks(t, step), &hint) - v) / seconds;
        if (std::fabs(h - KeyGetRightDerivative(i)) > tolerance) differs = true;
    }
    if (!differs) return;
    KeyModifyBegin();
    // Both sides are written even if one alone was off. The tangents have to be broken first so
    // that left and right can hold different slopes.
    KeySetTangentMode(i, TzKeyFlags::TangeantUserBreak, true);
    KeySetLeftDerivative(i, static_cast<float>(g));
    KeySetRightDerivative(i, static_cast<float>(h));
    KeyModifyEnd();
}

void TzCurve::InsertMatchingKey(KrzTimeValue time, float value, TzCurve* reference, bool fixTangents, KrzTimeValue step,
                                double tangentTolerance) noexcept
{
    const std::int32_t i = KeyInsert(time);
    if (i < 0) return;
    // The value has to be written before the tangents are fitted, because FitKeyTangents measures
    // its slopes from the key's value.
    KeyWriteValue(i, value);
    if (fixTangents) FitKeyTangents(i, reference, step, tangentTolerance);
}

// Tests the inner division points of a span and inserts a key where the curve misses the reference
// by more than the tolerance, then descends into the part before that key. With two subdivisions a
// span of 4 frames is tested in its middle; the halves of 2 frames would divide into single frames
// and are left alone. A part whose point is close enough is not searched further.
void TzCurve::RefineSpan(KrzTimeValue t0, KrzTimeValue t1, TzCurve* reference, double tolerance, std::int32_t subdivisions,
                         bool fixTangents, KrzTimeValue step, double tangentTolerance, bool withSiblings,
                         const KrzArray<TzCurveNode*>* curves, const KrzArray<TzCurveNode*>* references) noexcept
{
    if (!(t0 < t1) || !reference || subdivisions < 2) return;
    // The difference of two distant 64-bit times can exceed 64 bits, hence the wider type.
    const std::int64_t s = static_cast<std::int64_t>((static_cast<__int128>(t1.Get()) - t0.Get()) / subdivisions);
    // Spans of a frame or less are not divided: the recursion ends there.
    if (s <= kFrameTicks) return;
    std::int32_t hint = 0, referenceHint = 0;
    for (std::int32_t k = 1; k < subdivisions; ++k) {
        const KrzTimeValue t(static_cast<std::int64_t>(t0.Get() + static_cast<__int128>(s) * k));
        const float wanted = reference->Evaluate(t, &referenceHint);
        if (!(std::fabs(static_cast<double>(Evaluate(t, &hint)) - wanted) > tolerance)) continue;
        InsertMatchingKey(t, wanted, reference, fixTangents, step, tangentTolerance);
        // Sibling curves get a key at the same time with the value of their own reference, so the
        // channels stay keyed together.
        if (withSiblings && curves && references) {
            const std::int32_t pairs = curves->GetCount() < references->GetCount() ? curves->GetCount() : references->GetCount();
            for (std::int32_t p = 0; p < pairs; ++p) {
                TzCurve* sibling = (*curves)[p] ? (*curves)[p]->GetCurve() : nullptr;
                TzCurve* siblingReference = (*references)[p] ? (*references)[p]->GetCurve() : nullptr;
                if (!sibling || !siblingReference) continue;
                sibling->InsertMatchingKey(t, siblingReference->Evaluate(t), siblingReference, fixTangents, step,
                                           tangentTolerance);
            }
        }
        const KrzTimeValue from(static_cast<std::int64_t>(t0.Get() + static_cast<__int128>(s) * (k - 1)));
        RefineSpan(from, t, reference, tolerance, subdivisions, fixTangents, step, tangentTolerance, withSiblings, curves,
                   references);
        // The part after the last division point has no point at its own end, so it is refined
        // along with that last point.
        if (k == subdivisions - 1)
            RefineSpan(t, AddTicks(t, KrzTimeValue(s)), reference, tolerance, subdivisions, fixTangents, step,
                       tangentTolerance, withSiblings, curves, references);
        // The insertions have shifted the key indices, so the old hint no longer fits.
        hint = 0;
    }
}

void TzCurveNode::FitTangentsToReference(TzCurveNode* reference, KrzTimeValue step, double tolerance) noexcept
{
    if (!reference || mChannels.GetCount() != reference->mChannels.GetCount()) return;
    if (mCurve && reference->mCurve) {
        for (std::int32_t i = 0; i < mCurve->KeyGetCount(); ++i) mCurve->FitKeyTangents(i, reference->mCurve, step, tolerance);
        return;
    }
    for (std::int32_t c = 0; c < mChannels.GetCount(); ++c)
        mChannels[c]->FitTangentsToReference(reference->mChannels[c], step, tolerance);
}

void TzCurveNode::RefineToReference(TzCurveNode* reference, double tolerance, std::int32_t subdivisions, bool fixTangents,
                                    KrzTimeValue step, double tangentTolerance, bool withSiblings,
                                    const KrzArray<TzCurveNode*>* curves, const KrzArray<TzCurveNode*>* references) noexcept
{
    if (!reference || mChannels.GetCount() != reference->mChannels.GetCount()) return;
    if (mCurve && reference->mCurve) {
        // The key count is read again on each pass because RefineSpan inserts keys. If a span from
        // 0 to 1 s gains a key at 0.5 s, the next pass starts from that key.
        for (std::int32_t i = 1; i < mCurve->KeyGetCount(); ++i)
            mCurve->RefineSpan(mCurve->KeyGetTime(i - 1), mCurve->KeyGetTime(i), reference->mCurve, tolerance, subdivisions,
                               fixTangents, step, tangentTolerance, withSiblings, curves, references);
        return;
    }
    for (std::int32_t c = 0; c < mChannels.GetCount(); ++c) {
        if (!withSiblings) {
            mChannels[c]->RefineToReference(reference->mChannels[c], tolerance, subdivisions, fixTangents, step,
                                            tangentTolerance, false, curves, references);
            continue;
        }
        KrzArray<TzCurveNode*> siblings, siblingReferences;
        for (std::int32_t j = 0; j < mChannels.GetCount(); ++j) {
            if (j == c || !mChannels[j]->mCurve || !reference->mChannels[j]->mCurve) continue;
            // If an addition fails the two lists may differ in length by one; RefineSpan goes by
            // the shorter.
            if (siblings.Add(mChannels[j]) < 0 || siblingReferences.Add(reference->mChannels[j]) < 0) break;
        }
        mChannels[c]->RefineToReference(reference->mChannels[c], tolerance, subdivisions, fixTangents, step,
                                        tangentTolerance, true, &siblings, &siblingReferences);
        siblings.Free();
        siblingReferences.Free();
    }
}

} // namespace krzsdk
