// Curve-node layers and candidates: creating, finding, removing and copying layer nodes, the
// neutral values of a layer type, solving one layer's values for a wanted total, and the
// candidate (a value set at a time without a key) with its keying and its snapshots.
#include "scene/animation/core/TzCurveNode.h"

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzRotationOrder.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNodeInternal.h"

#include <new>

namespace krzsdk {

using namespace tzdetail;

// ---------------------------------------------------------------------------------------------
// Candidate records

TzCurveNodeCandidateRecord::~TzCurveNodeCandidateRecord()
{
    // Releases the channel records and the whole chain of following records, which this record
    // owns.
    Clear();
}

// The memory comes from KrzMalloc, so a record made here has to go back through Destroy and not
// through delete. Null when the allocation fails.
TzCurveNodeCandidateRecord* TzCurveNodeCandidateRecord::Create() noexcept
{
    void* memory = KrzMalloc(sizeof(TzCurveNodeCandidateRecord));
    return memory ? ::new (memory) TzCurveNodeCandidateRecord() : nullptr;
}

void TzCurveNodeCandidateRecord::Destroy(TzCurveNodeCandidateRecord* record) noexcept
{
    if (!record) return;
    record->~TzCurveNodeCandidateRecord();
    KrzFree(record);
}

// Returns the record to its empty state and frees everything below it. SaveCandidates calls it
// first, so one record can be filled again and again without leaking. Channel records are freed by
// recursion, one level per level of channels.
void TzCurveNodeCandidateRecord::Clear() noexcept
{
    for (TzCurveNodeCandidateRecord*& channel : channels) {
        Destroy(channel);
        channel = nullptr;
    }
    // The records of a long chain are released one after the other, not one inside the other.
    TzCurveNodeCandidateRecord* next = nextLayer;
    nextLayer = nullptr;
    while (next) {
        TzCurveNodeCandidateRecord* after = next->nextLayer;
        // The link has to be cut before Destroy: the destructor runs Clear on the record, which
        // would otherwise free the rest of the chain while this loop still holds it in after.
        next->nextLayer = nullptr;
        Destroy(next);
        next = after;
    }
    candidateState = 0;
    candidateCacheState = 0;
    for (double& value : candidateValues) value = 0.0;
    candidateTime = KrzTimeValue(0);
    curveCachedValue = 0.0;
    curveDefaultValue = 0.0;
    curveCachedTime = KrzTimeValue(0);
    layerId = 0;
}

// ---------------------------------------------------------------------------------------------
// Layers

TzCurveNode* TzCurveNode::FindLayerInChain(std::int32_t id) noexcept
{
    // Ids rise along the chain, so the search ends at the first greater one. In a chain 0, 2, 5 a
    // search for 3 stops at 5.
    for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
        if (node->mLayerId == id) return node;
        if (node->mLayerId > id) return nullptr;
    }
    return nullptr;
}

TzCurveNode* TzCurveNode::GetLayer(std::int32_t id, bool create) noexcept
{
    TzCurveNode* layer = FindLayer(id);
    if (layer || !create) return layer;
    // EnsureLayer reports nothing and may decline, for instance when the node is not layered. The
    // second lookup decides, so null is possible even with create set.
    EnsureLayer(id);
    return FindLayer(id);
}

// Returns the node after which a layer of this id stands or would be inserted. In a chain 0, 2, 5
// both 3 and 5 give the node with id 2, so the caller still has to check whether the next node is
// the wanted one. Id 0 has no predecessor.
TzCurveNode* TzCurveNode::FindLayerPredecessor(std::int32_t id) noexcept
{
    if (id == 0) return nullptr;
    TzCurveNode* node = this;
    while (node->mLayerChannel && node->mLayerChannel->mLayerId < id) node = node->mLayerChannel;
    return node;
}

// Inserts a single node; whatever followed the new layer before is overwritten. The ids are not
// checked, so the caller must choose a predecessor that keeps them rising, for instance with
// FindLayerPredecessor.
void TzCurveNode::LinkLayerAfter(TzCurveNode* predecessor, TzCurveNode* layer) noexcept
{
    layer->mLayerChannel = predecessor->mLayerChannel;
    predecessor->mLayerChannel = layer;
    for (TzCurveNode* node = layer; node; node = node->mLayerChannel) node->mLayerRoot = predecessor->mLayerRoot;
}

// Clones this node as a layer directly behind it, with neutral defaults in its curves. The id is
// not checked: it must lie between this node's id and that of the next layer, since the searches
// stop at the first greater id. The chain owns the returned layer; null means the node is not
// layered or could not be cloned.
TzCurveNode* TzCurveNode::CreateLayer(std::int32_t id, bool deleteOld) noexcept
{
    if (!(mFlags & FlagLayered)) return nullptr;
    TzCurveNode* layer = Clone(false, false, true, id);
    if (!layer) return nullptr;
    // Without deleting, the former layer channel follows the new one instead of being lost.
    TzCurveNode* old = mLayerChannel;
    mLayerChannel = nullptr;
    if (deleteOld) DeleteChain(old);
    else layer->mLayerChannel = old;
    mLayerChannel = layer;
    // The cloned layer and all layers behind it get this node's root, as the new one may have been
    // put in the middle of the chain.
    for (TzCurveNode* node = layer; node; node = node->mLayerChannel) node->mLayerRoot = mLayerRoot;
    NotifyLayerRoot();

    Scratch neutral(GetNeutralValueCount());
    if (neutral.Data()) NeutralValues(neutral.Data());
    const std::int32_t neutralCount = neutral.Count();
    if (mCurve && layer->mCurve) {
        // Neutral values are meant to leave the blend as it was: 0 for adding, 1 for multiplying,
        // (0, 0, 0, 1) for a quaternion.
        layer->mCurve->SetDefaultValue(static_cast<float>(neutralCount > 0 ? neutral.Data()[0] : 0.0));
        layer->mCurve->SetColor(mCurve->GetColor());
    }
    for (std::int32_t i = 0; i < mChannels.GetCount() && i < layer->mChannels.GetCount(); ++i) {
        const TzCurve* counterpart = mChannels[i]->mCurve;
        TzCurve* curve = layer->mChannels[i]->mCurve;
        if (!counterpart || !curve) continue;
        curve->SetDefaultValue(static_cast<float>(i < neutralCount ? neutral.Data()[i] : 0.0));
        curve->SetColor(counterpart->GetColor());
    }
    return layer;
}

// Adds the layer if it is missing, keeping the ids in order. From 0, 2, 5 a request for 3 clones
// node 2 and gives 0, 2, 3, 5. Ids that are negative or not above this node's own do nothing.
void TzCurveNode::EnsureLayer(std::int32_t id) noexcept
{
    if (!(mFlags & FlagLayered) || id == mLayerId || id < mLayerId || id < 0) return;
    if (!mLayerChannel) {
        if (id != 0 && CreateLayer(id, true)) NotifyLayerRoot();
        return;
    }
    TzCurveNode* p = this;
    while (p->mLayerChannel && p->mLayerChannel->mLayerId < id) p = p->mLayerChannel;
    if (p->mLayerChannel) {
        if (p->mLayerChannel->mLayerId == id) return;
        // Passing false keeps the layers with greater ids, which are hung behind the new one. The
        // calls with true are made where no next layer exists, so they delete nothing.
        if (p->CreateLayer(id, false)) NotifyLayerRoot();
        return;
    }
    if (p->CreateLayer(id, true)) NotifyLayerRoot();
}

// Unlinks a layer behind this node; the node itself and id 0 are never removed. With destroy the
// layer is deleted and the answer is null, the same as for an absent layer. Without it the caller
// takes ownership of the returned node.
TzCurveNode* TzCurveNode::RemoveLayer(std::int32_t id, bool destroy) noexcept
{
    if (id == 0) return nullptr;
    TzCurveNode* predecessor = this;
    while (predecessor->mLayerChannel && predecessor->mLayerChannel->mLayerId != id) {
        if (predecessor->mLayerChannel->mLayerId > id) return nullptr;
        predecessor = predecessor->mLayerChannel;
    }
    TzCurveNode* layer = predecessor->mLayerChannel;
    if (!layer) return nullptr;
    predecessor->mLayerChannel = layer->mLayerChannel;
    layer->mLayerChannel = nullptr;
    // A detached layer becomes its own root, so it no longer points into the chain it has left.
    layer->mLayerRoot = layer;
    NotifyLayerRoot();
    if (destroy) {
        delete layer;
        return nullptr;
    }
    return layer;
}

// As soon as there are channels, the own curve has no place in this count. That differs from
// GetLayerValueCount, which puts the own curve first.
std::int32_t TzCurveNode::GetNeutralValueCount() const noexcept
{
    return mChannels.GetCount() == 0 ? (mCurve ? 1 : 0) : mChannels.GetCount();
}

// Fills one neutral value per channel, or one for the own curve when there are no channels.
// FillNeutralLayout must be used instead where the own curve comes before the channels.
double* TzCurveNode::NeutralValues(double* out) const noexcept
{
    if (!out) return out;
    const std::int32_t count = GetNeutralValueCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (mLayerType == LayerMultiplicative) out[i] = 1.0;
        else if (mLayerType == LayerQuaternion) out[i] = i == 3 ? 1.0 : 0.0;
        else out[i] = 0.0;
    }
    return out + count;
}

namespace {

// Neutral values over the layout of a layer's values (own curve first, then the channels).
void FillNeutralLayout(double* out, std::int32_t count, std::int32_t layerType, bool hasCurve) noexcept
{
    // The channel index drops by one behind an own curve, so the 1 of a quaternion still lands on
    // its fourth component: with a curve and five values the result is 0, 0, 0, 0, 1.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t channel = hasCurve ? i - 1 : i;
        if (layerType == TzCurveNode::LayerMultiplicative) out[i] = 1.0;
        else if (layerType == TzCurveNode::LayerQuaternion) out[i] = channel == 3 ? 1.0 : 0.0;
        else out[i] = 0.0;
    }
}

// Counterpart of the conversion at the end of EvaluateUnwarped, which goes from quaternion to
// matrix to angles. Like that one it does not use mRotationOrder.
KrzQuaternion QuaternionOfAngles(const double angles[3]) noexcept
{
    KrzMatrix m;
    m.SetRotation(KrzVector4(angles[0], angles[1], angles[2], 0.0));
    return m.GetQuaternion();
}

KrzQuaternion InverseOrIdentity(const KrzQuaternion& q) noexcept
{
    const double norm = q.DotProduct(q);
    // Written as a negated comparison so that NaN is caught along with 0; both give the identity
    // instead of a division that would spread NaN.
    if (!(norm > 0.0)) return KrzQuaternion(0.0, 0.0, 0.0, 1.0);
    KrzQuaternion inverse = q;
    inverse.Conjugate();
    // Dividing the conjugate by the squared length also inverts quaternions that are not of unit
    // length: for (0, 0, 0, 2) the norm is 4 and the inverse (0, 0, 0, 0.5).
    return inverse / norm;
}

} // namespace

// Finds what layer layerId must hold so that the whole chain blends to total. total has the layout
// of GetValueCount and out that of GetLayerValueCount, which for a quaternion node means three
// angles in and components out. The layers are read at the given time without any warp.
double* TzCurveNode::SolveLayerValues(double* out, const double* total, KrzTimeValue time, std::int32_t layerId,
                                      std::int32_t* indexHint) noexcept
{
    if (!out || !total) return out;
    const std::int32_t id = LayerIdFor(layerId);
    const std::int32_t count = GetLayerValueCount();
    const std::int32_t own = mCurve ? 1 : 0;
    // out is complete from here on, so an early return on a refused allocation leaves neutral
    // values and not garbage.
    FillNeutralLayout(out, count, mLayerType, mCurve != nullptr);
    Scratch layer(count);
    if (!layer.Data()) return out + count;
    double* values = layer.Data();

    switch (mLayerType) {
    case LayerAdditive:
    case LayerAdditiveOther:
    case LayerMultiplicative: {
        const bool additive = mLayerType != LayerMultiplicative;
        Scratch combined(count);
        if (!combined.Data()) return out + count;
        FillNeutralLayout(combined.Data(), count, mLayerType, mCurve != nullptr);
        // Blends all layers except the wanted one. With a total of 10 and other layers of 3 and 4
        // an additive layer solves to 3; with a total of 12 and others of 2 and 3 a multiplicative
        // one solves to 2.
        for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
            if (node->mLayerId == id) continue;
            // Refilled for each node, since EvaluateLayer may write fewer values than count and
            // leftovers of the previous layer would be combined a second time.
            FillNeutralLayout(values, count, mLayerType, mCurve != nullptr);
            node->EvaluateLayer(values, time, node->mLayerId, indexHint);
            for (std::int32_t i = 0; i < count; ++i) {
                if (additive) combined.Data()[i] += values[i];
                else combined.Data()[i] *= values[i];
            }
        }
        for (std::int32_t i = 0; i < count; ++i) {
            if (additive) out[i] = total[i] - combined.Data()[i];
            // A layer that multiplies by 0 leaves nothing to solve: the neutral 1.
            else out[i] = combined.Data()[i] == 0.0 ? 1.0 : total[i] / combined.Data()[i];
        }
        break;
    }
    case LayerEulerRotation: {
        // The total is copied first because it is also the answer when an own curve or a lack of
        // three values rules out solving by matrices.
        for (std::int32_t i = 0; i < count; ++i) out[i] = total[i];
        if (own || count < 3) break;
        KrzMatrix wanted, below, above;
        AnglesToMatrix(total, wanted);
        for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
            if (node->mLayerId == id) continue;
            double angles[3] = {0.0, 0.0, 0.0};
            FillNeutralLayout(values, count, mLayerType, false);
            node->EvaluateLayer(values, time, node->mLayerId, indexHint);
            for (int j = 0; j < 3; ++j) angles[j] = values[j];
            KrzMatrix m;
            AnglesToMatrix(angles, m);
            // The products follow the chain order, since rotations do not commute: lower layers
            // gather on the left of the wanted one, higher layers on its right.
            if (node->mLayerId < id) below = below * m;
            else above = above * m;
        }
        // The chain is below * layer * above = wanted, so both sides are divided out from their
        // own end. For rotations about a single axis with 30 below, 20 above and 90 wanted, the
        // layer gets 40.
        MatrixToAngles(below.Inverse() * wanted * above.Inverse(), out);
        break;
    }
    case LayerQuaternion: {
        // total: the own value, then three angles; out: the own value, then a quaternion.
        if (own) out[0] = total[0];
        const KrzQuaternion wanted = QuaternionOfAngles(total + own);
        KrzQuaternion result = wanted;
        // With an own curve CombineLayer blends just that curve, so the orientation in total is
        // handed on without dividing out other layers.
        if (!own) {
            KrzQuaternion below(0.0, 0.0, 0.0, 1.0), above(0.0, 0.0, 0.0, 1.0), present(0.0, 0.0, 0.0, 1.0);
            bool hasPresent = false;
            for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
                FillNeutralLayout(values, count, mLayerType, false);
                node->EvaluateLayer(values, time, node->mLayerId, indexHint);
                const KrzQuaternion q(values[0], values[1], values[2], values[3]);
                if (node->mLayerId == id) {
                    present = q;
                    hasPresent = true;
                } else if (node->mLayerId < id) {
                    below = below * q;
                } else {
                    above = above * q;
                }
            }
            result = InverseOrIdentity(below) * wanted * InverseOrIdentity(above);
            // q and -q are the same orientation. The sign nearer to the layer's present value is
            // taken, so that curves through the single components do not swing from one sign to
            // the other.
            if (hasPresent && result.DotProduct(present) < 0.0) result = -result;
        }
        // The second condition protects out when the node has fewer than four channel values.
        for (std::int32_t j = 0; j < 4 && own + j < count; ++j) out[own + j] = result[j];
        break;
    }
    default:
        for (std::int32_t i = 0; i < count; ++i) out[i] = total[i];
        break;
    }
    return out + count;
}

// Takes over candidate, curve, layer type and channel contents. Missing channels are not created:
// just those both nodes have are copied, each with its own layer chain. This node's id and the
// layers behind it are left alone, and an own curve stays if other has none.
void TzCurveNode::CopyContent(TzCurveNode* other, bool move) noexcept
{
    if (!other || other == this) return;
    mCandidateState = other->mCandidateState;
    mCandidateCacheState = other->mCandidateCacheState;
    for (int i = 0; i < CandidateCapacity; ++i) mCandidateValues[i] = other->mCandidateValues[i];
    mCandidateTime = other->mCandidateTime;
    if (other->mCurve) {
        if (move) {
            TzCurve* taken = other->mCurve;
            // The source lets go of the curve before this node takes it, so the two never own it
            // at the same time, and the source announces its loss.
            other->mCurve = nullptr;
            other->NotifyChange(ChangeCurve);
            ReplaceCurve(taken);
        } else if (mCurve) {
            // An existing curve is filled in place rather than replaced, so pointers to it stay
            // valid. Without one, a clone over the whole time range is attached.
            mCurve->CopyFrom(other->mCurve, true);
        } else if (TzCurve* copy = other->mCurve->Clone(KrzTimeValue(KrzTimeValue::MinusInfiniteTicks),
                                                        KrzTimeValue(KrzTimeValue::InfiniteTicks))) {
            SetCurve(copy, false);
        }
    }
    SetLayerType(other->mLayerType, nullptr);
    const std::int32_t count = mChannels.GetCount() < other->mChannels.GetCount() ? mChannels.GetCount()
                                                                                 : other->mChannels.GetCount();
    for (std::int32_t i = 0; i < count; ++i) {
        mChannels[i]->CopyContent(other->mChannels[i], move);
        mChannels[i]->SyncLayerChain(other->mChannels[i], move);
    }
}

// Creates the layer when needed and copies source into it. The returned node stays owned by the
// chain; a null source leaves the layer as it was found or created.
TzCurveNode* TzCurveNode::CopyIntoLayer(std::int32_t id, TzCurveNode* source) noexcept
{
    TzCurveNode* layer = GetLayer(id, true);
    if (!layer) return nullptr;
    layer->CopyContent(source, false);
    return layer;
}

// Gives this node the same layer ids as other and copies each layer's content. With 0, 1, 4 here
// and 0, 2, 4 there, layer 1 is deleted, 2 is created and 4 is kept and overwritten. If a layer
// cannot be created, the work stops with the layers before it already matched.
void TzCurveNode::SyncLayerChain(TzCurveNode* other, bool move) noexcept
{
    if (!other || other == this) return;
    TzCurveNode* current = this;
    for (TzCurveNode* o = other->mLayerChannel; o; o = o->mLayerChannel) {
        const std::int32_t id = o->mLayerId;
        while (!current->mLayerChannel || current->mLayerChannel->mLayerId != id) {
            TzCurveNode* next = current->mLayerChannel;
            if (!next || next->mLayerId > id) {
                // A next layer with a greater id is kept, as a later step may match it. One with a
                // smaller id cannot be matched any more, because ids rise in both chains, and is
                // deleted below.
                if (!current->CreateLayer(id, !next)) return;
                NotifyLayerRoot();
            } else {
                current->mLayerChannel = next->mLayerChannel;
                next->mLayerChannel = nullptr;
                delete next;
                NotifyLayerRoot();
            }
        }
        current->mLayerChannel->CopyContent(o, move);
        current = current->mLayerChannel;
    }
    // What remains lies behind the last layer of the other chain and has no counterpart there.
    if (current->mLayerChannel) {
        TzCurveNode* rest = current->mLayerChannel;
        current->mLayerChannel = nullptr;
        DeleteChain(rest);
        NotifyLayerRoot();
    }
}

// ---------------------------------------------------------------------------------------------
// Candidates

bool TzCurveNode::HasKeysInChain() const noexcept
{
    return GetKeyCount(true) > 0;
}

// Bit i is set when channel i has no keys. Channels from 64 on have no bit, and SetCandidate
// leaves their defaults alone. The own curve counts as keyless just on a node without a parent;
// ownKeyless must not be null.
std::uint64_t TzCurveNode::KeylessMask(bool* ownKeyless) const noexcept
{
    std::uint64_t mask = 0;
    const std::int32_t count = mChannels.GetCount() < 64 ? mChannels.GetCount() : 64;
    for (std::int32_t i = 0; i < count; ++i) {
        if (GetChannelKeyCount(i) == 0) mask |= std::uint64_t(1) << i;
    }
    *ownKeyless = mCurve && !mParent && !HasKeysInChain();
    return mask;
}

// Stores values as the blended result wanted at time, in the layout of GetValueCount, and passes
// each channel its share. Curves without keys also get a new default in the given layer. Returns
// the position after the values consumed, or values unchanged on a node that is not at layer 0.
const double* TzCurveNode::SetCandidate(KrzTimeValue time, const double* values, std::int32_t layerId) noexcept
{
    if (mLayerId != 0 || !values) return values;
    // From here on time is warped, the form that EvaluateUnwarped compares with mCandidateTime.
    // Each channel then applies its own warp on top.
    time = WarpTime(time, true);
    bool ownKeyless = false;
    const std::uint64_t mask = KeylessMask(&ownKeyless);
    const std::int32_t own = mCurve ? 1 : 0;
    if (mask != 0 || ownKeyless) {
        const std::int32_t id = LayerIdFor(layerId);
        Scratch solved(GetLayerValueCount());
        TzCurveNode* layer = solved.Data() ? GetLayer(id, true) : nullptr;
        if (layer) {
            // The candidate is a total over all layers, so the share of this one layer is solved
            // before it can become a default.
            SolveLayerValues(solved.Data(), values, time, id, nullptr);
            if (mCurve && layer->mCurve) {
                layer->mCurve->SetDefaultValue(static_cast<float>(solved.Data()[0]));
                layer->mCurve->InvalidateCache();
            }
            // Where each channel's value lies among the layer's values.
            std::int32_t position = own;
            for (std::int32_t i = 0; i < mChannels.GetCount() && i < layer->mChannels.GetCount(); ++i) {
                const bool single = mLayerType == LayerEulerRotation || mLayerType == LayerQuaternion;
                // Rotation and quaternion layers give one solved value per channel. Otherwise a
                // channel can span several: widths of 1, 3 and 1 start at 0, 1 and 4, plus one if
                // there is an own curve.
                const std::int32_t width = single ? 1 : mChannels[i]->GetLayerValueCount();
                TzCurve* curve = layer->mChannels[i]->mCurve;
                if (i < 64 && (mask & (std::uint64_t(1) << i)) && curve && position < solved.Count()) {
                    curve->SetDefaultValue(static_cast<float>(solved.Data()[position]));
                    // The cached value was taken under the former default and is dropped with it.
                    curve->InvalidateCache();
                }
                position += width;
            }
        }
    }
    // A node whose values do not fit the slots stores no candidate itself, but its channels are
    // still given theirs.
    const bool cacheable = CanCacheCandidate();
    if (cacheable) {
        mCandidateState = CandidateSet;
        mCandidateCacheState = 2;
        mCandidateTime = time;
    }
    const double* position = values;
    std::int32_t slot = 0;
    if (mCurve) {
        if (cacheable) mCandidateValues[slot] = *position;
        ++slot;
        ++position;
    }
    if (mLayerType == LayerQuaternion) {
        // Three angles for the node; the channels take the components of that orientation.
        double angles[3] = {position[0], position[1], position[2]};
        for (int j = 0; j < 3; ++j) {
            if (cacheable) mCandidateValues[slot + j] = angles[j];
        }
        const KrzQuaternion q = QuaternionOfAngles(angles);
        for (std::int32_t j = 0; j < 4 && j < mChannels.GetCount(); ++j) {
            const double component = q[j];
            // Channels get single components, not angles, so their candidates agree with what
            // EvaluateOwn reads from them.
            mChannels[j]->SetCandidate(time, &component, 0);
        }
        return position + 3;
    }
    const bool rotation = mLayerType == LayerEulerRotation;
    const std::int32_t channels = rotation && mChannels.GetCount() > 3 ? 3 : mChannels.GetCount();
    for (std::int32_t i = 0; i < channels; ++i) {
        TzCurveNode* channel = mChannels[i];
        if (cacheable && slot < CandidateCapacity) mCandidateValues[slot] = *position;
        ++slot;
        const std::int32_t width = rotation ? 1 : channel->GetValueCount();
        const double* next = channel->SetCandidate(time, position, 0);
        // A channel that takes nothing (of another layer) still has its share of the values.
        position = next > position && next <= position + width ? next : position + width;
    }
    if (rotation) {
        // A rotation takes three angles whatever its number of channels, as GetValueCount says.
        // Skipping the missing ones keeps the caller aligned with the next node's values.
        for (std::int32_t i = channels; i < 3; ++i) ++position;
    }
    return position;
}

// Resets this node alone. The infinite time is what KeyCandidate treats as no time; the stored
// values stay but are not read as a candidate while the state is cleared.
void TzCurveNode::ClearCandidatesOnly() noexcept
{
    if (mCurve) mCurve->InvalidateCache();
    mCandidateTime = KrzTimeValue(KrzTimeValue::InfiniteTicks);
    mCandidateState = CandidateNone;
    mCandidateCacheState = CandidateNone;
}

// Clears the layer layerId with its channels and, with allLayers, the layers behind it. Layers
// before it are untouched, so a full reset has to start at layer 0, as KeyCandidate does on the
// root. An absent layer means nothing is cleared.
void TzCurveNode::ClearCandidate(std::int32_t layerId, bool allLayers) noexcept
{
    const std::int32_t id = LayerIdFor(layerId);
    TzCurveNode* node = this;
    while (node->mLayerId != id) {
        TzCurveNode* next = node->mLayerChannel;
        if (!next || next->mLayerId > id) return;
        node = next;
    }
    node->ClearCandidatesOnly();
    for (TzCurveNode* channel : node->mChannels) channel->ClearCandidate(id, allLayers);
    if (!allLayers || !node->mLayerChannel) return;
    NodeList following;
    bool listed = true;
    for (TzCurveNode* next = node->mLayerChannel; next && listed; next = next->mLayerChannel) listed = following.Add(next);
    auto clear = [](TzCurveNode* layer) {
        layer->ClearCandidatesOnly();
        for (TzCurveNode* channel : layer->mChannels) channel->ClearCandidate(layer->mLayerId, true);
    };
    if (listed) {
        // Both branches clear the same layers; the list just allows going from the last one back.
        for (std::int32_t i = following.Count() - 1; i >= 0; --i) clear(following[i]);
    } else {
        for (TzCurveNode* next = node->mLayerChannel; next; next = next->mLayerChannel) clear(next);
    }
}

// Turns a set candidate into the cached values of one layer's curves, where KeyLayerCurves and
// GetCachedValues can find it. Without a candidate that is both set and cached nothing happens.
void TzCurveNode::PushCandidate(std::int32_t layerId) noexcept
{
    if (mLayerId != 0 || mCandidateState != CandidateSet || mCandidateCacheState != 2) return;
    Scratch values(GetLayerValueCount());
    if (!values.Data()) return;
    std::int32_t hint = 0;
    SolveLayerValues(values.Data(), mCandidateValues, mCandidateTime, layerId, &hint);
    PushValuesToLayer(mCandidateTime, values.Data(), layerId);
    // The states have to be written after the push, because PushValuesToLayer resets them on the
    // nodes it passes, this one included.
    mCandidateState = CandidatePushed;
    mCandidateCacheState = 2;
}

// Walks to the wanted layer, creating it if it is missing, and leaves the values in the curves'
// caches without inserting keys. The candidate state of the nodes passed on the way is dropped.
// values has the layout of a single layer, own curve first; an id below this node's consumes
// nothing.
const double* TzCurveNode::PushValuesToLayer(KrzTimeValue time, const double* values, std::int32_t layerId) noexcept
{
    if (!values) return values;
    const std::int32_t id = LayerIdFor(layerId);
    TzCurveNode* node = this;
    for (;;) {
        time = node->WarpTime(time, true);
        node->mCandidateState = CandidateNone;
        node->mCandidateCacheState = CandidateNone;
        if (id == node->mLayerId) break;
        if (id < node->mLayerId) return values;
        TzCurveNode* next = node->mLayerChannel;
        if (!next || id < next->mLayerId) {
            // The new layer goes directly behind node. The flag is true just when nothing follows,
            // so layers with greater ids survive.
            if (!node->CreateLayer(id, !next)) return values;
            NotifyLayerRoot();
        }
        node = node->mLayerChannel;
    }
    const double* position = values;
    if (node->mCurve) {
        node->mCurve->SetCache(time, *position);
        // A curve without keys also takes the value as its default, so the value outlasts the
        // cache.
        if (node->mCurve->KeyGetCount() == 0) node->mCurve->SetDefaultValue(static_cast<float>(*position));
        ++position;
    }
    for (TzCurveNode* channel : node->mChannels) position = channel->PushValuesToLayer(time, position, id);
    return position;
}

// Collects cached values, own curve first and then the channels, without evaluating or converting
// to angles. Each curve is handed the same time, so what the caller gets comes from the last curve
// visited.
double* TzCurveNode::GetCachedValues(double* values, KrzTimeValue* time) noexcept
{
    if (!values) return values;
    double* position = values;
    if (mCurve) {
        *position++ = mCurve->GetCachedValue();
        if (time) mCurve->GetCachedTime(*time);
    }
    for (TzCurveNode* channel : mChannels) position = channel->GetCachedValues(position, time);
    return position;
}

// Reads a layer's values from the candidate or the curve caches. A null result does not mean that
// values is untouched: if the layer is absent it holds neutral values.
double* TzCurveNode::GetCandidate(double* values, KrzTimeValue* time, std::int32_t layerId) noexcept
{
    if (!values) return nullptr;
    const std::int32_t id = LayerIdFor(layerId);
    for (TzCurveNode* node = this; node;) {
        if (node->mCandidateState == CandidateSet) {
            if (id == node->mLayerId) {
                // The push moves the candidate into the curve caches, from which the values are
                // read just below.
                node->PushCandidate(id);
            } else if (!node->mLayerChannel) {
                if (time) *time = node->mCandidateTime;
                // The chain ends here without the wanted layer, so its values are solved from the
                // candidate as if it existed; none is created.
                node->SolveLayerValues(values, node->mCandidateValues, node->mCandidateTime, id, nullptr);
                return values;
            }
        }
        if (id == node->mLayerId) {
            node->GetCachedValues(values, time);
            return values;
        }
        if (!node->mLayerChannel || id < node->mLayerChannel->mLayerId) {
            node->NeutralValues(values);
            return nullptr;
        }
        node = node->mLayerChannel;
    }
    return nullptr;
}

double* TzCurveNode::EvaluateCandidateTotal(double* out, KrzTimeValue time, std::int32_t* indexHint) noexcept
{
    return Evaluate(out, time, indexHint, true);
}

// Inserts a key in each selected curve of one layer, using the value and time held in its cache.
// PushValuesToLayer therefore has to run first. A null mask selects all curves, and an absent
// layer is no error.
bool TzCurveNode::KeyLayerCurves(std::int32_t* indexHint, std::int32_t layerId, const std::uint8_t* channelMask,
                                 std::uint32_t interpolation, std::uint32_t tangentMode, std::uint32_t keyKind,
                                 bool overwrite, KrzTimeValue time, double tolerance) noexcept
{
    TzCurveNode* node = FindLayer(layerId);
    if (!node) return true;
    if (node->mCurve && (!channelMask || channelMask[0]))
        node->mCurve->KeyInsertAtCachedTime(indexHint, interpolation, tangentMode, keyKind, overwrite, time, tolerance);
    for (std::int32_t i = 0; i < node->mChannels.GetCount(); ++i) {
        // The child gets the mask from entry i on, so its own curve tests entry i. A null mask
        // must stay null and not be advanced.
        node->mChannels[i]->KeyLayerCurves(indexHint, layerId, channelMask ? channelMask + i : nullptr, interpolation,
                                           tangentMode, keyKind, overwrite, time, tolerance);
    }
    return true;
}

// Keys one layer so that the chain blends to the candidate, or with neutral set keys the layer's
// neutral values. The steps are: get the total, solve it for the layer, push the result into the
// curve caches, insert the keys, clear the candidate. True is returned on all paths, so it does
// not tell whether a key was inserted.
bool TzCurveNode::KeyCandidate(std::int32_t* indexHint, std::int32_t layerId, const std::uint8_t* channelMask,
                               bool neutral, std::uint32_t interpolation, std::uint32_t tangentMode,
                               std::uint32_t keyKind, bool overwrite, KrzTimeValue time, double tolerance) noexcept
{
    const std::int32_t id = LayerIdFor(layerId);
    TzCurveNode* root = mLayerRoot ? mLayerRoot : this;
    const std::int32_t totalCount = GetValueCount();
    const std::int32_t layerCount = GetLayerValueCount();
    Scratch total(totalCount), solved(layerCount), neutralValues(layerCount);
    if (!total.Data() || !solved.Data() || !neutralValues.Data()) return true;
    FillNeutralLayout(neutralValues.Data(), layerCount, mLayerType, mCurve != nullptr);

    // The infinite time stands for no time given. h stays at it when there is neither a cached
    // candidate nor a time, and then nothing can be solved.
    const KrzTimeValue none(KrzTimeValue::InfiniteTicks);
    KrzTimeValue h = none;
    if (mCandidateCacheState == 2 && CanCacheCandidate()) {
        // The candidate, set or left by an evaluation: either way its values are what the
        // curves' cached values blend to at its time.
        for (std::int32_t i = 0; i < totalCount && i < CandidateCapacity; ++i) total.Data()[i] = mCandidateValues[i];
        h = mCandidateTime;
        if (time == none) time = h;
    } else if (time != none) {
        h = time;
        EvaluateCandidateTotal(total.Data(), h, indexHint);
    }
    if (root->mTimeWarp && time != none) time = root->WarpTime(time, true);

    const double* values = nullptr;
    TzCurveNode* layer = FindLayer(id);
    // One orientation has many sets of angles. The layer's present angles serve as the reference,
    // so that the new key does not jump by a full turn: near a present 190, the angle -170 is
    // better keyed as 190.
    auto closestToLayer = [&](double* angles) {
        Scratch present(layerCount);
        if (!present.Data() || !layer) return;
        layer->EvaluateLayer(present.Data(), time, id, indexHint);
        KrzRotationOrder order;
        order.SetOrderUnchecked(static_cast<int>(mRotationOrder));
        KrzVector4 result;
        order.ClosestVector(result, KrzVector4(angles[0], angles[1], angles[2], 0.0),
                            KrzVector4(present.Data()[0], present.Data()[1], present.Data()[2], 0.0));
        angles[0] = result.x;
        angles[1] = result.y;
        angles[2] = result.z;
    };
    // An own curve would occupy index 0, and the helper above reads indices 0 to 2 as angles; both
    // conditions guard that.
    const bool rotation = mLayerType == LayerEulerRotation && !mCurve && layerCount >= 3;
    if (!neutral) {
        if (h != none) {
            SolveLayerValues(solved.Data(), total.Data(), time, id, indexHint);
            if (rotation && layer) {
                // Without a candidate to honour, the layer's own cached angles replace the solved
                // ones, which have been through matrices and may come back as another set for the
                // same rotation.
                if (mCandidateState & 2) closestToLayer(solved.Data());
                else layer->EvaluateLayerCached(solved.Data(), time, id, indexHint);
            } else if (mCandidateState == CandidateNone && layer) {
                // No candidate was set, so the layer keeps its own values. Whatever this call does
                // not write remains as solved.
                layer->EvaluateLayerCached(solved.Data(), time, id, indexHint);
            }
            values = solved.Data();
        }
    } else if (time != none) {
        if (rotation && layer && (mCandidateState & 2)) closestToLayer(neutralValues.Data());
        values = neutralValues.Data();
    }
    if (values) {
        // The order matters: the keys are inserted from the caches that this push fills.
        PushValuesToLayer(time, values, id);
        KeyLayerCurves(indexHint, id, channelMask, interpolation, tangentMode, keyKind, overwrite, time, tolerance);
    }
    // Runs even when nothing was keyed, and from the root over all layers, so no candidate hides
    // the curves at the next evaluation.
    root->ClearCandidate(0, true);
    return true;
}

// Replaces just the numbers. State and time stay, so on a node without a cached candidate the
// values have no effect on evaluation. The array must hold CandidateCapacity doubles.
void TzCurveNode::SetCandidateValues(const double values[4]) noexcept
{
    if (!values) return;
    for (int i = 0; i < CandidateCapacity; ++i) mCandidateValues[i] = values[i];
}

// Copies slots and time whatever the state, so the caller has to know whether they are current.
// Either pointer may be null.
void TzCurveNode::ReadCandidate(double values[4], KrzTimeValue* time) const noexcept
{
    if (values) {
        for (int i = 0; i < CandidateCapacity; ++i) values[i] = mCandidateValues[i];
    }
    if (time) *time = mCandidateTime;
}

// Returns out itself when nothing is cached, which lets a caller detect that case by comparing
// pointers. The slot count is capped because it can exceed what is stored.
double* TzCurveNode::CopyCachedCandidate(double* out) const noexcept
{
    if (!out || mCandidateCacheState != 2) return out;
    const std::int32_t slots = CandidateSlotCount();
    const std::int32_t count = slots < CandidateCapacity ? slots : CandidateCapacity;
    for (std::int32_t i = 0; i < count; ++i) out[i] = mCandidateValues[i];
    return out + count;
}

// Takes a snapshot for RestoreCandidates: one record per layer, linked in chain order, each with
// records for up to four channels. On false the record is partly filled, yet it can still be
// cleared or destroyed.
bool TzCurveNode::SaveCandidates(TzCurveNodeCandidateRecord* record) noexcept
{
    if (!record) return false;
    record->Clear();
    TzCurveNodeCandidateRecord* current = record;
    for (TzCurveNode* node = this; node; node = node->mLayerChannel) {
        current->layerId = node->mLayerId;
        current->candidateState = node->mCandidateState;
        current->candidateCacheState = node->mCandidateCacheState;
        for (int i = 0; i < CandidateCapacity; ++i) current->candidateValues[i] = node->mCandidateValues[i];
        current->candidateTime = node->mCandidateTime;
        if (node->mCurve) {
            // The curve's cache and default are saved too, since setting and pushing a candidate
            // changes both.
            current->curveCachedValue = node->mCurve->GetCachedValue();
            current->curveDefaultValue = node->mCurve->GetDefaultValue();
            node->mCurve->GetCachedTime(current->curveCachedTime);
        }
        for (std::int32_t i = 0; i < 4 && i < node->mChannels.GetCount(); ++i) {
            current->channels[i] = TzCurveNodeCandidateRecord::Create();
            if (!current->channels[i] || !node->mChannels[i]->SaveCandidates(current->channels[i])) return false;
        }
        // Leaves before a record is made for a layer that does not exist, so records and layers
        // match in number.
        if (!node->mLayerChannel) break;
        current->nextLayer = TzCurveNodeCandidateRecord::Create();
        if (!current->nextLayer) return false;
        current = current->nextLayer;
    }
    return true;
}

// Writes a snapshot back. Layers added since can be dropped first, but layers removed since are
// not created again. Keys are not part of the snapshot and stay as they are.
void TzCurveNode::RestoreCandidates(const TzCurveNodeCandidateRecord* record, bool dropNewLayers) noexcept
{
    if (!record) return;
    if (mLayerId == 0 && dropNewLayers) {
        // Both the chain and the saved records rise in layer id: one walk over each.
        const TzCurveNodeCandidateRecord* saved = record->nextLayer;
        TzCurveNode* predecessor = this;
        while (TzCurveNode* layer = predecessor->mLayerChannel) {
            while (saved && saved->layerId < layer->mLayerId) saved = saved->nextLayer;
            // With saved ids 0 and 2 and a chain 0, 1, 2, layer 1 has no record and is deleted,
            // while 2 is found and becomes the new predecessor.
            if (saved && saved->layerId == layer->mLayerId) {
                predecessor = layer;
                continue;
            }
            predecessor->mLayerChannel = layer->mLayerChannel;
            // The layer is cut from its successors, which the predecessor now holds, before it is
            // deleted.
            layer->mLayerChannel = nullptr;
            delete layer;
            NotifyLayerRoot();
        }
    }
    const TzCurveNodeCandidateRecord* current = record;
    // Nodes and records are paired by position, and the walk ends with the shorter of the two.
    for (TzCurveNode* node = this; node && current; node = node->mLayerChannel, current = current->nextLayer) {
        node->mCandidateState = current->candidateState;
        node->mCandidateCacheState = current->candidateCacheState;
        for (int i = 0; i < CandidateCapacity; ++i) node->mCandidateValues[i] = current->candidateValues[i];
        node->mCandidateTime = current->candidateTime;
        if (node->mCurve) {
            node->mCurve->SetCache(current->curveCachedTime, current->curveCachedValue);
            node->mCurve->SetDefaultValue(static_cast<float>(current->curveDefaultValue));
        }
        for (std::int32_t i = 0; i < 4 && i < node->mChannels.GetCount(); ++i) {
            if (current->channels[i]) node->mChannels[i]->RestoreCandidates(current->channels[i], false);
        }
    }
}

} // namespace krzsdk
