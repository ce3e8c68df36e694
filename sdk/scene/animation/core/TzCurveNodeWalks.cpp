// Curve-node tree walks: a curve operation applied to every curve of a node's tree in walk order
// (own curve, then the channels depth-first), with channel masks (a byte per channel, null for
// all) and, where asked, the layer chain. Time warps, blending and candidates play no part.
#include "scene/animation/core/TzCurveNode.h"

#include "foundation/math/KrzRotationOrder.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzCurveNodeInternal.h"

#include <cmath>

namespace krzsdk {

using namespace tzdetail;

namespace {

bool Selected(const std::uint8_t* mask) noexcept
{
    return !mask || mask[0] != 0;
}

// Indices add up along a path, since the shifted mask is shifted again one level down: channel 2
// of channel 1 reads byte 3 of the root's mask. The array must reach the largest such sum in the
// tree. A null mask stays null, so it selects all at each depth.
const std::uint8_t* MaskAt(const std::uint8_t* mask, std::int32_t index) noexcept
{
    return mask ? mask + index : nullptr;
}

// No lower bound is applied, so the argument must not be below INT32_MIN; the callers pass sums of
// key counts.
std::int32_t Saturated(std::int64_t count) noexcept
{
    return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

std::int64_t TreeKeyCount(const TzCurveNode& node) noexcept
{
    std::int64_t count = node.GetCurve() ? node.GetCurve()->KeyGetCount() : 0;
    for (std::int32_t i = 0; i < node.GetChannelCount(); ++i) count += TreeKeyCount(*node.GetChannel(i));
    return count;
}

// The range reads two keys of each curve, three scattered blocks away (channel, curve, first key
// block; a curve of more keys than a block holds also its block table and last block): over many
// channels the blocks of the channels a few indices ahead are requested now, each level from what
// an earlier step requested, so that the walk does not wait on every block in turn. Reading ahead
// changes nothing and reads only live blocks.
void RequestAhead(const TzCurveNode& node, std::int32_t i, std::int32_t count) noexcept
{
    constexpr std::int32_t kAhead = 16;  // indices between two levels
    // The second test keeps the farthest index read, i + 64, inside the list. With 300 channels,
    // requests are made for i from 0 to 235.
    if (count < 16 * kAhead || i + 4 * kAhead >= count) return;
    const auto curveAt = [&node](std::int32_t at) -> const TzCurve* {
        const TzCurveNode* channel = node.GetChannel(at);
        return channel ? channel->GetCurve() : nullptr;
    };
    // Channel 64 is requested at i = 0, its curve at i = 16, its first key block with the last key
    // or table entry at i = 32, and a last key in a later block at i = 48. Reordering the steps
    // would make one of them read a block that has not been requested yet.
    __builtin_prefetch(node.GetChannel(i + 4 * kAhead));
    if (const TzCurve* curve = curveAt(i + 3 * kAhead)) __builtin_prefetch(curve);
    if (const TzCurve* curve = curveAt(i + 2 * kAhead)) {
        const std::int32_t keys = curve->KeyGetCount();
        if (const TzStoredKey* first = curve->GetFirstKeyBlock(); first && keys > 0) {
            __builtin_prefetch(first);
            if (keys <= TzCurve::KeysPerBlock) __builtin_prefetch(first + keys - 1);
            else __builtin_prefetch(curve->GetKeyBlockTable() + (keys - 1) / TzCurve::KeysPerBlock);
        }
    }
    if (const TzCurve* curve = curveAt(i + kAhead)) {
        const std::int32_t keys = curve->KeyGetCount();
        const TzStoredKey* const* table = curve->GetKeyBlockTable();
        if (table && keys > TzCurve::KeysPerBlock) {
            const std::int32_t lastKey = keys - 1;
            if (const TzStoredKey* block = table[lastKey / TzCurve::KeysPerBlock])
                __builtin_prefetch(block + lastKey % TzCurve::KeysPerBlock);
        }
    }
}

// The whole recursion shares found, first and last; the two times mean nothing until found is
// true. Because withLayers is passed down, the layer chains of the channels are followed too, and
// reaching a curve twice cannot change a minimum or maximum.
void FirstAndLast(const TzCurveNode& start, const std::uint8_t* mask, bool withLayers, bool& found,
                  KrzTimeValue& first, KrzTimeValue& last) noexcept
{
    for (const TzCurveNode* node = &start; node; node = withLayers ? node->GetLayerChannel() : nullptr) {
        const TzCurve* curve = node->GetCurve();
        KrzTimeValue a, b;
        if (curve && Selected(mask) && curve->KeyGetTimeRange(a, b)) {
            if (!found || a < first) first = a;
            if (!found || b > last) last = b;
            found = true;
        }
        const std::int32_t count = node->GetChannelCount();
        for (std::int32_t i = 0; i < count; ++i) {
            RequestAhead(*node, i, count);
            // A channel with a zero byte is still entered: the byte excludes its own curve, while
            // its channels are judged by their own bytes.
            FirstAndLast(*node->GetChannel(i), MaskAt(mask, i), withLayers, found, first, last);
        }
    }
}

// The index of the key at `time` when there is one (within the tolerance of a fraction of a key
// interval), else -1.
std::int32_t KeyAt(TzCurve& curve, KrzTimeValue time, std::int32_t* hint, double tolerance) noexcept
{
    const double d = curve.KeyFind(time, hint);
    // The negated comparison also rejects a NaN position, which d < 0.0 would let through.
    if (!(d >= 0.0) || d >= curve.KeyGetCount()) return -1;
    if (!(tolerance > 0.0)) return d == std::floor(d) ? static_cast<std::int32_t>(d) : -1;
    // With a tolerance of 0.05, d = 2.96 rounds to 3 and is 0.04 away, so key 3 is taken. Rounding
    // up can also reach the key count, as with d = 4.8 for five keys and a tolerance of 0.3, hence
    // the last check.
    const double rounded = std::round(d);
    if (!(std::fabs(rounded - d) < tolerance)) return -1;
    return rounded < curve.KeyGetCount() ? static_cast<std::int32_t>(rounded) : -1;
}

void CountAt(TzCurveNode& node, KrzTimeValue time, std::int32_t* hint, const std::uint8_t* mask, double tolerance,
             double low, double high, std::int32_t& visited, std::int32_t& found) noexcept
{
    if (TzCurve* curve = node.GetCurve(); curve && Selected(mask)) {
        ++visited;
        const std::int32_t key = KeyAt(*curve, time, hint, tolerance);
        if (key >= 0) {
            const double value = curve->KeyGetValue(key);
            if (value >= low && value <= high) ++found;
        }
    }
    for (std::int32_t i = 0; i < node.GetChannelCount(); ++i)
        CountAt(*node.GetChannel(i), time, hint, MaskAt(mask, i), tolerance, low, high, visited, found);
}

// AppendKeys sizes its scratch buffer with this, so it must count the same curves that
// EvaluateCurves writes a value for.
std::int32_t CurveCount(const TzCurveNode& node) noexcept
{
    std::int32_t count = node.GetCurve() ? 1 : 0;
    for (std::int32_t i = 0; i < node.GetChannelCount(); ++i) count += CurveCount(*node.GetChannel(i));
    return count;
}

} // namespace

std::int32_t TzCurveNode::GetKeyCount(bool withLayers) const noexcept
{
    std::int64_t count = 0;
    for (const TzCurveNode* node = this; node; node = withLayers ? node->mLayerChannel : nullptr)
        count += TreeKeyCount(*node);
    return Saturated(count);
}

std::int32_t TzCurveNode::GetChannelKeyCount(std::int32_t index) const noexcept
{
    std::int64_t count = 0;
    for (const TzCurveNode* node = this; node; node = node->mLayerChannel) {
        if (const TzCurveNode* channel = node->GetChannel(index)) count += TreeKeyCount(*channel);
    }
    return Saturated(count);
}

// Adds to what the pointers already hold, so the first caller must seed them and none may be null.
// Layers are not visited.
void TzCurveNode::CountStats(std::int32_t* curves, std::int32_t* keys, std::int32_t* smallest,
                             std::int32_t* largest) const noexcept
{
    if (mCurve) {
        const std::int32_t count = mCurve->KeyGetCount();
        ++*curves;
        *keys = Saturated(static_cast<std::int64_t>(*keys) + count);
        if (count < *smallest) *smallest = count;
        if (count > *largest) *largest = count;
    }
    for (const TzCurveNode* channel : mChannels) channel->CountStats(curves, keys, smallest, largest);
}

// Working on locals lets callers pass null for any output. A tree without curves yields smallest
// INT32_MAX and largest INT32_MIN, so look at the curve count before using them.
void TzCurveNode::GetKeyCountStats(std::int32_t* curves, std::int32_t* keys, std::int32_t* smallest,
                                   std::int32_t* largest) const noexcept
{
    std::int32_t c = 0, k = 0, low = INT32_MAX, high = INT32_MIN;
    CountStats(&c, &k, &low, &high);
    if (curves) *curves = c;
    if (keys) *keys = k;
    if (smallest) *smallest = low;
    if (largest) *largest = high;
}

// Unsigned addition makes overflow wrap in a defined way. The result can be negative or drop after
// an edit, so compare it for difference, not for size. Layers do not contribute.
std::int32_t TzCurveNode::GetModificationStamp() const noexcept
{
    std::uint32_t sum = mCurve ? mCurve->GetModificationCounter() : 0u;
    for (const TzCurveNode* channel : mChannels) sum += static_cast<std::uint32_t>(channel->GetModificationStamp());
    return static_cast<std::int32_t>(sum);
}

// Adds the low 16 bits of each counter, so 0x10005 counts as 5. Unlike GetModificationStamp it
// follows layers and, as the recursion is the same method, the layer chains of the channels too.
std::int32_t TzCurveNode::GetValueModificationCount() const noexcept
{
    std::uint32_t sum = 0;
    for (const TzCurveNode* node = this; node; node = node->mLayerChannel) {
        if (node->mCurve) sum += node->mCurve->GetModificationCounter() & 0xffffu;
        for (const TzCurveNode* channel : node->mChannels)
            sum += static_cast<std::uint32_t>(channel->GetValueModificationCount());
    }
    return static_cast<std::int32_t>(sum);
}

// With no key the answer is minus infinity, and GetLastKeyTime gives plus infinity. GetKeyRange
// uses the opposite values, so the empty results are not interchangeable.
KrzTimeValue TzCurveNode::GetFirstKeyTime(const std::uint8_t* mask, bool withLayers) const noexcept
{
    bool found = false;
    KrzTimeValue first, last;
    FirstAndLast(*this, mask, withLayers, found, first, last);
    return found ? first : KrzTimeValue(KrzTimeValue::MinusInfiniteTicks);
}

KrzTimeValue TzCurveNode::GetLastKeyTime(const std::uint8_t* mask, bool withLayers) const noexcept
{
    bool found = false;
    KrzTimeValue first, last;
    FirstAndLast(*this, mask, withLayers, found, first, last);
    return found ? last : KrzTimeValue(KrzTimeValue::InfiniteTicks);
}

// The outputs start as an inverted range, first above last, and keep it when false is returned.
// Layers are included, and either pointer may be null.
bool TzCurveNode::GetKeyRange(KrzTimeValue* first, KrzTimeValue* last) const noexcept
{
    if (first) *first = KrzTimeValue(KrzTimeValue::InfiniteTicks);
    if (last) *last = KrzTimeValue(KrzTimeValue::MinusInfiniteTicks);
    bool found = false;
    KrzTimeValue a, b;
    FirstAndLast(*this, nullptr, true, found, a, b);
    if (!found) return false;
    if (first) *first = a;
    if (last) *last = b;
    return true;
}

void TzCurveNode::WidenTimeRange(KrzTimeValue& start, KrzTimeValue& stop) const noexcept
{
    KrzTimeValue first, last;
    if (!GetKeyRange(&first, &last)) return;
    if (first < start) start = first;
    if (last > stop) stop = last;
}

// Returns time itself when no later key exists. As offer rejects a candidate equal to time, a
// channel that found nothing drops out without a separate flag.
KrzTimeValue TzCurveNode::GetNextKeyTime(KrzTimeValue time, const std::uint8_t* mask, bool withLayers) noexcept
{
    bool found = false;
    KrzTimeValue best = time;
    auto offer = [&](KrzTimeValue candidate) {
        if (candidate > time && (!found || candidate < best)) {
            best = candidate;
            found = true;
        }
    };
    for (TzCurveNode* node = this; node; node = withLayers ? node->mLayerChannel : nullptr) {
        if (node->mCurve && Selected(mask) && node->mCurve->KeyGetCount() > 0) {
            // The small addition steps off a key the time already stands on: position 2.0 becomes
            // 2.000001 and rounds up to 3. Without it the curve would offer key 2, which offer
            // refuses, and key 3 would be missed.
            const double next = std::ceil(node->mCurve->KeyFind(time) + 1e-6);
            if (next >= 0.0 && next < node->mCurve->KeyGetCount())
                offer(node->mCurve->KeyGetTime(static_cast<std::int32_t>(next)));
        }
        for (std::int32_t i = 0; i < node->mChannels.GetCount(); ++i) {
            // Here a zero byte drops the channel with its whole subtree, unlike in FirstAndLast.
            // The call passes false for layers because the outer loop already visits the channels
            // of each layer node.
            if (!Selected(MaskAt(mask, i))) continue;
            offer(node->mChannels[i]->GetNextKeyTime(time, MaskAt(mask, i), false));
        }
    }
    return best;
}

// Mirrors GetNextKeyTime, with time itself meaning none, but searches no layers.
KrzTimeValue TzCurveNode::GetPreviousKeyTime(KrzTimeValue time, const std::uint8_t* mask) noexcept
{
    bool found = false;
    KrzTimeValue best = time;
    auto offer = [&](KrzTimeValue candidate) {
        if (candidate < time && (!found || candidate > best)) {
            best = candidate;
            found = true;
        }
    };
    if (mCurve && Selected(mask) && mCurve->KeyGetCount() > 0) {
        const double previous = std::floor(mCurve->KeyFind(time) - 1e-6);
        if (previous >= 0.0 && previous < mCurve->KeyGetCount())
            offer(mCurve->KeyGetTime(static_cast<std::int32_t>(previous)));
    }
    for (std::int32_t i = 0; i < mChannels.GetCount(); ++i) {
        if (!Selected(MaskAt(mask, i))) continue;
        offer(mChannels[i]->GetPreviousKeyTime(time, MaskAt(mask, i)));
    }
    return best;
}

// Returns 2 when each selected curve has a matching key, 1 when some do and 0 when none does; keys
// on two of three curves give 1. With no curve selected both counters are 0 and therefore equal,
// so the result is 2.
std::int32_t TzCurveNode::CountKeysAt(KrzTimeValue time, std::int32_t* indexHint, const std::uint8_t* mask,
                                      double tolerance, double lowValue, double highValue) noexcept
{
    std::int32_t visited = 0, found = 0;
    CountAt(*this, time, indexHint, mask, tolerance, lowValue, highValue, visited, found);
    if (found == visited) return 2;
    return found > 0 ? 1 : 0;
}

bool TzCurveNode::RemoveKeysAt(KrzTimeValue time, const std::uint8_t* mask, double tolerance) noexcept
{
    bool removed = false;
    if (mCurve && Selected(mask)) {
        const std::int32_t key = KeyAt(*mCurve, time, nullptr, tolerance);
        if (key >= 0) removed = mCurve->KeyRemove(key);
    }
    for (std::int32_t i = 0; i < mChannels.GetCount(); ++i) {
        if (mChannels[i]->RemoveKeysAt(time, MaskAt(mask, i), tolerance)) removed = true;
    }
    if (removed) {
        // Runs at each recursion level that removed something. The owner is the parent if there is
        // one, and its layer root takes precedence when set, so a change in a leaf channel reaches
        // the node above it.
        TzCurveNode* owner = mParent ? mParent : this;
        (owner->mLayerRoot ? owner->mLayerRoot : owner)->ClearCandidate(0, true);
    }
    return removed;
}

// Each curve fills one slot and the returned pointer is the next free one, which is how sibling
// channels line up. A node with a curve and two leaf channels writes three doubles and returns out
// + 3. The buffer size is not checked.
double* TzCurveNode::EvaluateCurves(double* out, KrzTimeValue time, std::int32_t* indexHint) noexcept
{
    if (!out) return out;
    double* position = out;
    if (mCurve) *position++ = mCurve->Evaluate(time, indexHint);
    for (TzCurveNode* channel : mChannels) position = channel->EvaluateCurves(position, time, indexHint);
    return position;
}

double* TzCurveNode::GetDefaultValues(double* out) const noexcept
{
    if (!out) return out;
    double* position = out;
    if (mCurve) *position++ = mCurve->GetDefaultValue();
    for (const TzCurveNode* channel : mChannels) position = channel->GetDefaultValues(position);
    return position;
}

// Reads values in the order GetDefaultValues writes them, and returns the first one not consumed.
const double* TzCurveNode::SetDefaultValues(const double* values) noexcept
{
    if (!values) return values;
    const double* position = values;
    if (mCurve) mCurve->SetDefaultValue(static_cast<float>(*position++));
    for (TzCurveNode* channel : mChannels) position = channel->SetDefaultValues(position);
    return position;
}

void TzCurveNode::RemoveKeysInTimeSpan(KrzTimeValue start, KrzTimeValue stop) noexcept
{
    if (mCurve) mCurve->KeyRemoveTimeSpan(start, stop, false);
    for (TzCurveNode* channel : mChannels) channel->RemoveKeysInTimeSpan(start, stop);
}

// Consumes one value per curve in walk order, so the array must hold as many values as the tree
// has curves.
const double* TzCurveNode::AddKeys(KrzTimeValue time, const double* values) noexcept
{
    if (!values) return values;
    const double* position = values;
    if (mCurve) {
        TzCurveKey key;
        key.time = time;
        key.value = static_cast<float>(*position++);
        key.flags = TzKeyFlags::DefaultFlags;
        key.data[2] = TzKeyData::DefaultWeightWord;
        mCurve->KeyAdd(time, key);
    }
    for (TzCurveNode* channel : mChannels) position = channel->AddKeys(time, position);
    return position;
}

const double* TzCurveNode::AppendKeys(KrzTimeValue time, const double* values, bool unroll) noexcept
{
    if (!values) return values;
    const double* position = values;
    if (mCurve) {
        mCurve->KeyAppend(time, static_cast<float>(*position));
        ++position;
    }
    double unrolled[3];
    // Unrolling needs three channels that each have a curve and no channels of their own, so that
    // the next three values belong to exactly those curves.
    bool leaves = mChannels.GetCount() == 3;
    for (std::int32_t j = 0; j < mChannels.GetCount() && leaves; ++j)
        leaves = mChannels[j]->mChannels.GetCount() == 0 && mChannels[j]->mCurve;
    if (unroll && !mCurve && leaves) {
        double reference[3] = {0.0, 0.0, 0.0};
        // When there is no earlier key this returns time itself, and the reference stays at zero;
        // it does so too if the scratch buffer has no data.
        const KrzTimeValue previous = GetPreviousKeyTime(time, nullptr);
        if (previous != time) {
            Scratch curves(CurveCount(*this));
            if (curves.Data()) {
                const std::int32_t written = static_cast<std::int32_t>(EvaluateCurves(curves.Data(), previous, nullptr) - curves.Data());
                for (std::int32_t j = 0; j < 3 && j < written; ++j) reference[j] = curves.Data()[j];
            }
        }
        KrzRotationOrder order;
        order.SetOrderUnchecked(static_cast<int>(mRotationOrder));
        KrzVector4 closest;
        order.ClosestVector(closest, KrzVector4(position[0], position[1], position[2], 0.0),
                            KrzVector4(reference[0], reference[1], reference[2], 0.0));
        unrolled[0] = closest.x;
        unrolled[1] = closest.y;
        unrolled[2] = closest.z;
        for (std::int32_t j = 0; j < 3; ++j) mChannels[j]->AppendKeys(time, unrolled + j, false);
        // The channels read from the local array, so their returned pointers must not be handed
        // on; the caller's position moves by three instead.
        return position + 3;
    }
    for (TzCurveNode* channel : mChannels) position = channel->AppendKeys(time, position, false);
    return position;
}

// Finds offsets that bring angles a to the turn nearest b. A true result means the flipped form
// was used: the middle axis is then offset minus angle, the other two angle plus offset.
bool TzCurveNode::RotationOffsets(double out[3], const double a[3], const double b[3]) const noexcept
{
    int first = 0, middle = 1, last = 2;
    KrzRotationOrder::GetAxisSequence(static_cast<int>(mRotationOrder), first, middle, last);
    KrzVector4 closest;
    const bool flip = ClosestEulerAngles(closest, KrzVector4(a[0], a[1], a[2], 0.0), KrzVector4(b[0], b[1], b[2], 0.0),
                                         first, middle, last);
    double form[3] = {a[0], a[1], a[2]};
    if (flip) {
        // The flipped form is the same rotation in other angles: 10, 20, 30 in sequence order
        // becomes 190, 160, 210.
        form[first] = a[first] + 180.0;
        form[middle] = 180.0 - a[middle];
        form[last] = a[last] + 180.0;
    }
    for (int k = 0; k < 3; ++k) {
        const double turns = (b[k] - form[k]) / 360.0;
        // NaN and values beyond any sensible range give no offset rather than an undefined one.
        if (!std::isfinite(turns) || std::fabs(turns) > 1e15) {
            out[k] = 0.0;
            continue;
        }
        // Rounds to the nearest whole turn: from 10 to 350 is 0.944 turns, so n becomes 1 and the
        // offset 360. The bound sits just above one half so that a difference of exactly 180
        // degrees adds no turn.
        double n = std::trunc(turns);
        const double rest = turns - n;
        if (rest > 0.5000000000000002) n += 1.0;
        else if (rest < -0.5000000000000002) n -= 1.0;
        out[k] = 360.0 * n + (flip ? 180.0 : 0.0);
    }
    return flip;
}

void TzCurveNode::CopyKeySpan(TzCurveNode* source, KrzTimeValue start, KrzTimeValue stop, bool exactSpan,
                              bool insertOnEmpty, KrzTimeValue timeOffset) noexcept
{
    if (!source || source == this) return;
    // The arguments start and stop are in the source's time; t0 and t1 are the same ends in this
    // node's time.
    const KrzTimeValue t0 = AddTicks(start, timeOffset), t1 = AddTicks(stop, timeOffset);
    if (mLayerType == LayerEulerRotation) {
        TzCurve* target[3] = {nullptr, nullptr, nullptr};
        TzCurve* from[3] = {nullptr, nullptr, nullptr};
        for (int j = 0; j < 3; ++j) {
            if (TzCurveNode* channel = GetChannel(j)) target[j] = channel->mCurve;
            if (TzCurveNode* channel = source->GetChannel(j)) from[j] = channel->mCurve;
        }
        // Both ends are sampled on both sides before the first ReplaceOffset, because replacing
        // keys changes what the target evaluates to. A missing curve counts as 0.
        double here0[3] = {}, here1[3] = {}, there0[3] = {}, there1[3] = {};
        for (int j = 0; j < 3; ++j) {
            if (target[j]) {
                here0[j] = target[j]->Evaluate(t0);
                here1[j] = target[j]->Evaluate(t1);
            }
            if (from[j]) {
                there0[j] = from[j]->Evaluate(start);
                there1[j] = from[j]->Evaluate(stop);
            }
        }
        bool entered = false;
        // Entry offsets are computed only if the span starts past the first key of some target
        // curve; otherwise they stay 0.
        for (int j = 0; j < 3; ++j) {
            if (target[j] && target[j]->KeyFind(t0) > 0.0) entered = true;
        }
        double entry[3] = {0.0, 0.0, 0.0};
        bool entryFlip = false;
        if (entered) {
            entryFlip = RotationOffsets(entry, there0, here0);
            there1[0] += entry[0];
            there1[2] += entry[2];
            there1[1] = entryFlip ? entry[1] - there1[1] : there1[1] + entry[1];
        }
        double exit[3];
        // The sides are swapped compared with the entry: here the target's end values are brought
        // towards those of the source.
        const bool exitFlip = RotationOffsets(exit, here1, there1);
        for (int j = 0; j < 3; ++j) {
            if (!target[j] || !from[j]) continue;
            target[j]->ReplaceOffset(from[j], start, stop, static_cast<float>(entry[j]), static_cast<float>(exit[j]),
                                     j == 1 && entryFlip, j == 1 && exitFlip, exactSpan, insertOnEmpty, timeOffset);
        }
        return;
    }
    if (mLayerType == LayerQuaternion) {
        if (mChannels.GetCount() != source->mChannels.GetCount()) return;
        // These are the lengths of the target's four-component value at both ends, passed on to
        // ReplaceScaled; components 0, 0, 0 and 2 give 2.
        double length0 = 0.0, length1 = 0.0;
        for (std::int32_t j = 0; j < 4 && j < mChannels.GetCount(); ++j) {
            TzCurve* curve = mChannels[j]->mCurve;
            const double v0 = curve ? curve->Evaluate(t0) : 0.0;
            const double v1 = curve ? curve->Evaluate(t1) : 0.0;
            length0 += v0 * v0;
            length1 += v1 * v1;
        }
        length0 = std::sqrt(length0);
        length1 = std::sqrt(length1);
        for (std::int32_t j = 0; j < 4 && j < mChannels.GetCount(); ++j) {
            TzCurve* curve = mChannels[j]->mCurve;
            TzCurve* other = source->mChannels[j]->mCurve;
            if (curve && other)
                curve->ReplaceScaled(other, start, stop, static_cast<float>(length0), static_cast<float>(length1), exactSpan,
                                     insertOnEmpty, timeOffset);
        }
        return;
    }
    // The own curve is replaced before the channel counts are compared, so a mismatch leaves the
    // channels alone but not this curve. Each channel then picks its branch by its own layer type.
    if (mCurve && source->mCurve) mCurve->Replace(source->mCurve, start, stop, exactSpan, insertOnEmpty, timeOffset);
    if (mChannels.GetCount() != source->mChannels.GetCount()) return;
    for (std::int32_t i = 0; i < mChannels.GetCount(); ++i)
        mChannels[i]->CopyKeySpan(source->mChannels[i], start, stop, exactSpan, insertOnEmpty, timeOffset);
}

bool TzCurveNode::HasEvenlySpacedFlatAutoKeys(KrzTimeValue span) const noexcept
{
    // With fewer than two keys, average and shortest would both be infinite and pass as even
    // spacing.
    if (mCurve && mCurve->KeyGetCount() >= 2) {
        KrzTimeValue average, shortest, longest;
        mCurve->GetKeyPeriodStatistics(&average, &shortest, &longest);
        // The average is truncated to whole ticks, so gaps of 10, 10 and 11 pass with 31 / 3 = 10,
        // while 10 and 20 fail with 15. The shared gap must also fit into span.
        if (shortest == average && span >= shortest && mCurve->HasFlatAutoKey()) return true;
    }
    for (const TzCurveNode* channel : mChannels) {
        if (channel->HasEvenlySpacedFlatAutoKeys(span)) return true;
    }
    return false;
}

} // namespace krzsdk
