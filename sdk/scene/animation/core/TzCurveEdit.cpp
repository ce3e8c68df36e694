// Curve key editing: shape-keeping insertion, per-key interpolation setters, the weight and
// velocity family, range removal, copies and clones.
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"
#include "scene/animation/core/TzKeyPools.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

using namespace tzdetail;

namespace {

// Edits the keys of an animation curve: single-key setters, tangent weights and velocities,
// insertion that keeps the curve's shape, range removal, copies and clones. The tangent data of a
// segment lives in the record of the key that starts it, so edits to the left side of key i go to
// the record of key i - 1. Setters fetch an editable record through PrivateAttr, since copied
// curves share records by reference count, then drop the evaluation cache and record a change.
// Edits made of several steps sit between KeyModifyBegin and KeyModifyEnd, which must stay paired
// on every return path.
constexpr std::uint32_t kAttributesChanged = TzCurveChange::ChangeKeyAttributes | TzCurveChange::ChangeKeys;
// Weight reported for a side that carries no weight of its own. With a third on both sides, the
// time control points of a segment are 0, 1/3, 2/3 and 1, so time runs linearly with the curve
// parameter.
constexpr float kOneThird = 0.33333334f;

} // namespace

// Writes the time in place and does not re-sort, so the caller must pick a time that keeps the key
// between its neighbours.
void TzCurve::KeyWriteTime(std::int32_t i, KrzTimeValue time) noexcept
{
    if (!Valid(i)) return;
    Slot(i)->time = time;
    InvalidateCache();
    RecordChange(TzCurveChange::ChangeKeyTime | TzCurveChange::ChangeKeys, i);
}

void TzCurve::KeyWriteValue(std::int32_t i, float value) noexcept
{
    if (!Valid(i)) return;
    Slot(i)->value = value;
    InvalidateCache();
    RecordChange(TzCurveChange::ChangeKeyValue | TzCurveChange::ChangeKeys, i);
}

// --- Per-key setters -----------------------------------------------------------------------------

void TzCurve::KeySetInterpolation(std::int32_t i, std::uint32_t interpolation) noexcept
{
    const TzKeyAttribute* current = Attr(i);
    // The test runs on the shared record first, so a call that changes nothing neither asks for a
    // private record nor records a change.
    if (!current || Interp(current->flags) == interpolation) return;
    TzKeyAttribute* record = PrivateAttr(i);
    if (!record) return;
    // This must look at the old flags, before the new interpolation is merged in. A key that
    // becomes cubic starts without weights or velocities, so whatever words 2 and 3 held before is
    // not read as tangent data. The slopes in words 0 and 1 are left as they are.
    if (!IsCubic(record->flags) && interpolation == TzKeyFlags::Cubic) {
        record->flags &= ~(TzKeyFlags::WeightedMask | TzKeyFlags::VelocityMask);
        record->data[2] = TzKeyData::DefaultWeightWord;
        record->data[3] = 0;
    }
    record->flags = (record->flags & ~TzKeyFlags::InterpolationMask) | (interpolation & TzKeyFlags::InterpolationMask);
    InvalidateCache();
    RecordChange(kAttributesChanged, i);
}

void TzCurve::KeySetConstantMode(std::int32_t i, std::uint32_t mode) noexcept
{
    const TzKeyAttribute* current = Attr(i);
    if (!current || (current->flags & TzKeyFlags::ConstantNext) == mode) return;
    TzKeyAttribute* record = PrivateAttr(i);
    if (!record) return;
    record->flags = (record->flags & ~TzKeyFlags::ConstantNext) | (mode & TzKeyFlags::ConstantNext);
    InvalidateCache();
    RecordChange(kAttributesChanged, i);
}

void TzCurve::KeySetBreak(std::int32_t i, bool on) noexcept
{
    const TzKeyAttribute* current = Attr(i);
    if (!current || ((current->flags & TzKeyFlags::GenericBreak) != 0) == on) return;
    TzKeyAttribute* record = PrivateAttr(i);
    if (!record) return;
    TzSetBits(&record->flags, TzKeyFlags::GenericBreak, on);
    InvalidateCache();
    RecordChange(kAttributesChanged, i);
}

// --- Weights and velocities ----------------------------------------------------------------------

namespace {

// True only for a cubic key that also has at least one of the 0xd00 bits set; the right-side
// weight and velocity queries both depend on it.
bool SidedRight(std::uint32_t flags) noexcept
{
    return IsCubic(flags) && (flags & 0xd00);
}

} // namespace

// The flag is read from the previous key's record, which describes the segment arriving at key i.
// Key 0 has no such segment and reports false.
bool TzCurve::KeyIsLeftTangentWeighted(std::int32_t i) const noexcept
{
    return i > 0 && (KeyGetFlags(i - 1) & TzKeyFlags::WeightedNextLeft);
}

bool TzCurve::KeyIsRightTangentWeighted(std::int32_t i) const noexcept
{
    const std::uint32_t flags = KeyGetFlags(i);
    // The last key has no segment to its right, so it reports false whatever its flags say.
    return i < mCount - 1 && SidedRight(flags) && (flags & TzKeyFlags::WeightedRight);
}

void TzCurve::KeySetLeftTangentWeightedMode(std::int32_t i, bool on) noexcept
{
    // Passing the single flag as the mask limits the change to this side. The same record also
    // holds the right-side flag of key i - 1, which must survive.
    if (i > 0 && IsCubic(KeyGetFlags(i - 1))) KeySetTangentWeightedFlags(i - 1, on ? TzKeyFlags::WeightedNextLeft : 0, TzKeyFlags::WeightedNextLeft);
}

void TzCurve::KeySetRightTangentWeightedMode(std::int32_t i, bool on) noexcept
{
    if (i >= 0 && i < mCount - 1 && IsCubic(KeyGetFlags(i))) KeySetTangentWeightedFlags(i, on ? TzKeyFlags::WeightedRight : 0, TzKeyFlags::WeightedRight);
}

float TzCurve::KeyGetLeftTangentWeight(std::int32_t i) const noexcept
{
    // The first key, and a side whose flag is off, report the default third instead of decoding
    // the stored half word, so a stored weight has no effect on the result until its mode is on.
    if (i <= 0) return kOneThird;
    const TzKeyAttribute* previous = Attr(i - 1);
    if (!previous || !(previous->flags & TzKeyFlags::WeightedNextLeft)) return kOneThird;
    return DecodeHalf(previous->data, TzKeyData::NextLeftWeight);
}

float TzCurve::KeyGetRightTangentWeight(std::int32_t i) const noexcept
{
    if (!KeyIsRightTangentWeighted(i)) return kOneThird;
    return DecodeHalf(Attr(i)->data, TzKeyData::RightWeight);
}

// Shared worker for both public weight setters. It finds the record that owns the side, switches
// the weighted mode on and stores the weight. With adjustTangent it also corrects the slope for
// the rounding of very small weights.
void TzCurve::SetWeightSide(std::int32_t i, bool left, float weight, bool adjustTangent) noexcept
{
    const std::int32_t owner = left ? i - 1 : i;
    // A left side needs a previous key and a right side needs a following one; otherwise no
    // segment exists to hold the weight.
    if (left ? i <= 0 : (i < 0 || i >= mCount - 1)) return;
    const std::uint32_t flags = KeyGetFlags(owner);
    // TCB keys use their data words for tension, continuity and bias, so writing a weight or a
    // corrected slope there could overwrite those parameters.
    if (!IsCubic(flags) || Mode(flags) == TzKeyFlags::TangeantTCB) return;
    KeyModifyBegin();
    // The mode has to be on, because the getters return the default third while the flag is clear.
    if (left)
        KeySetLeftTangentWeightedMode(i, true);
    else
        KeySetRightTangentWeightedMode(i, true);
    const int column = left ? TzKeyData::NextLeftWeight : TzKeyData::RightWeight;
    if (!adjustTangent) {
        KeySetDataFloat(owner, column, weight);
    } else if (TzKeyAttribute* record = PrivateAttr(owner)) {
        // The self-comparison is false only for NaN, which falls back to the minimum weight.
        // Larger values are then capped at the maximum before encoding.
        double w = weight == weight ? weight : TzKeyData::MinimumWeight;
        if (w > TzKeyData::MaximumWeight) w = TzKeyData::MaximumWeight;
        std::int16_t stored = EncodeScaled(w);
        // A stored value of at least 1 keeps the division below defined. For example, if w * Scale
        // is 0.4, the stored value is 1 and the slope is multiplied by 0.4, so slope times decoded
        // weight still equals the requested product.
        if (stored < 1) stored = 1;
        // The slope grows by what the coarse 16-bit weight loses, so slope × weight stays as asked.
        if (w < 0.010001) {
            // Word 1 holds the slope arriving at the next key and word 0 the slope leaving this
            // key, matching the side being weighted.
            const int word = left ? 1 : 0;
            record->data[word] = FloatWord(static_cast<float>(WordFloat(record->data[word]) * w * TzKeyData::Scale / stored));
        }
        SetHalf(record->data, column, stored);
        InvalidateCache();
    }
    KeyModifyEnd();
}

void TzCurve::KeySetLeftTangentWeight(std::int32_t i, float weight, bool adjustTangent) noexcept
{
    SetWeightSide(i, true, weight, adjustTangent);
}

void TzCurve::KeySetRightTangentWeight(std::int32_t i, float weight, bool adjustTangent) noexcept
{
    SetWeightSide(i, false, weight, adjustTangent);
}

bool TzCurve::KeyIsLeftTangentVelocity(std::int32_t i) const noexcept
{
    return i > 0 && (KeyGetFlags(i - 1) & TzKeyFlags::VelocityNextLeft);
}

bool TzCurve::KeyIsRightTangentVelocity(std::int32_t i) const noexcept
{
    const std::uint32_t flags = KeyGetFlags(i);
    return i < mCount - 1 && SidedRight(flags) && (flags & TzKeyFlags::VelocityRight);
}

void TzCurve::KeySetLeftTangentVelocityMode(std::int32_t i, bool on) noexcept
{
    if (i > 0 && IsCubic(KeyGetFlags(i - 1))) KeySetTangentVelocityFlags(i - 1, on ? TzKeyFlags::VelocityNextLeft : 0, TzKeyFlags::VelocityNextLeft);
}

void TzCurve::KeySetRightTangentVelocityMode(std::int32_t i, bool on) noexcept
{
    if (i >= 0 && i < mCount - 1 && IsCubic(KeyGetFlags(i))) KeySetTangentVelocityFlags(i, on ? TzKeyFlags::VelocityRight : 0, TzKeyFlags::VelocityRight);
}

// Returns 0 when velocity mode is off for this side; otherwise decodes the half word kept in the
// previous key's record.
float TzCurve::KeyGetLeftTangentVelocity(std::int32_t i) const noexcept
{
    if (!KeyIsLeftTangentVelocity(i)) return 0.0f;
    return DecodeHalf(Attr(i - 1)->data, TzKeyData::NextLeftVelocity);
}

float TzCurve::KeyGetRightTangentVelocity(std::int32_t i) const noexcept
{
    if (!KeyIsRightTangentVelocity(i)) return 0.0f;
    return DecodeHalf(Attr(i)->data, TzKeyData::RightVelocity);
}

void TzCurve::KeySetLeftTangentVelocity(std::int32_t i, float velocity) noexcept
{
    if (i <= 0) return;
    const std::uint32_t flags = KeyGetFlags(i - 1);
    if (!IsCubic(flags) || Mode(flags) == TzKeyFlags::TangeantTCB) return;
    KeyModifyBegin();
    // Velocity mode goes on first, because KeyGetLeftTangentVelocity reports 0 for as long as the
    // flag is clear.
    KeySetLeftTangentVelocityMode(i, true);
    KeySetDataFloat(i - 1, TzKeyData::NextLeftVelocity, velocity);
    KeyModifyEnd();
}

void TzCurve::KeySetRightTangentVelocity(std::int32_t i, float velocity) noexcept
{
    if (i < 0 || i >= mCount - 1 || !IsCubic(KeyGetFlags(i))) return;
    KeyModifyBegin();
    KeySetRightTangentVelocityMode(i, true);
    KeySetDataFloat(i, TzKeyData::RightVelocity, velocity);
    KeyModifyEnd();
}

// --- Shape-keeping insertion ---------------------------------------------------------------------

bool TzCurve::KeyInsertAtCachedTime(std::int32_t* lastIndex, std::uint32_t interpolation, std::uint32_t tangentMode,
                                    std::uint32_t kind, bool overwrite, KrzTimeValue time, double tolerance) noexcept
{
    // InfiniteTicks is the marker for keeping the cached time as it stands; another time replaces
    // it.
    if (time.Get() != KrzTimeValue::InfiniteTicks) mCachedTime = time;
    if (!IsCacheValid()) return false;
    // The negated comparison also catches NaN, so a NaN, negative or huge tolerance becomes 0 and
    // only an exact hit counts as an existing key.
    if (!(tolerance >= 0.0) || tolerance > 1e9) tolerance = 0.0;
    KeyModifyBegin();
    // Local copies are needed because the edits below invalidate the cache.
    const KrzTimeValue cachedTime = mCachedTime;
    const float cachedValue = mCachedValue;
    const bool breakKind = (kind & (InsertBreakTension | InsertBreakContinuity)) != 0;
    const bool requestTCB = (interpolation & TzKeyFlags::InterpolationMask) == TzKeyFlags::Cubic &&
                            (tangentMode & TzKeyFlags::TangentModeMask) == TzKeyFlags::TangeantTCB;
    // Tension wins when both break kinds are requested: the key then gets tension 1 and continuity
    // 0. Continuity alone gives tension 0 and continuity -1.
    const float tcbTension = (kind & InsertBreakTension) ? 1.0f : 0.0f;
    const float tcbContinuity = (kind & InsertBreakContinuity) && !(kind & InsertBreakTension) ? -1.0f : 0.0f;

    // Builds the record for a key that does not exist yet. The empty-curve path and the normal
    // insertion path both use it, so they produce the same key.
    auto newKeyRecord = [&]() {
        TzCurveKey key;
        if (requestTCB) {
            key.time = cachedTime;
            key.value = cachedValue;
            key.flags = TzKeyFlags::Cubic | TzKeyFlags::TangeantTCB;
            key.data[0] = FloatWord(tcbTension);
            key.data[1] = FloatWord(tcbContinuity);
            return key;
        }
        std::uint32_t mode = tangentMode;
        float rightAuto = 0.0f;
        if (breakKind && (interpolation & TzKeyFlags::InterpolationMask) == TzKeyFlags::Cubic && (mode & TzKeyFlags::TangeantAuto)) {
            mode |= TzKeyFlags::GenericBreak;
            rightAuto = 100.0f;
        }
        FillKeyRecord(key, cachedTime, cachedValue, interpolation, mode, rightAuto, 0.0f, 0, kOneThird, kOneThird, 0.0f, 0.0f);
        return key;
    };

    // With no neighbours there is no shape to keep, so the key is added and the tangent work is
    // skipped.
    if (mCount == 0) {
        const bool added = KeyAdd(cachedTime, newKeyRecord(), lastIndex) >= 0;
        KeyModifyEnd();
        return added;
    }

    // The result is a fractional key index: 2.4 lies between keys 2 and 3, four tenths of the way
    // along. The fraction is used again below as the split position.
    const double F = KeyFind(cachedTime, &mSearchHint);
    // Limits an index to the range from -1 to mCount, so both ends can stand for "no key on this
    // side" and the cast to int stays in range.
    auto clampIndex = [this](double v) {
        if (v < -1.0) return -1;
        if (v > mCount) return static_cast<int>(mCount);
        return static_cast<int>(v);
    };
    // G and H become the neighbours of the insertion point. With F = 2.4 and tolerance 0.1, G is 2
    // and H is 3, so a key goes between them. With F = 2.95, both are 3, so key 3 is reused.
    std::int32_t G = clampIndex(std::floor(F + tolerance));
    std::int32_t H = clampIndex(std::ceil(F - tolerance));
    std::int32_t I = -1;
    if (G >= H) {
        // A wide tolerance can make G pass H. With F = 2.4 and tolerance 0.7, G is 3 and H is 2,
        // and rounding F picks key 2 as the nearest. G and H are then reset to the keys on either
        // side of it.
        I = G == H ? G : clampIndex(std::floor(F + 0.5));
        if (I < 0) I = 0;
        if (I > mCount - 1) I = mCount - 1;
        G = I - 1;
        H = I + 1;
    }
    const bool existing = I >= 0;
    // Shape-only insertion never alters a key that is already there; it reports false instead.
    if (existing && (kind & InsertOnlyKeepShape)) {
        KeyModifyEnd();
        return false;
    }
    const bool gExists = G >= 0 && G < mCount;
    const bool hExists = H >= 0 && H < mCount;

    // Neighbour tangents are captured before any edit, because adding a key changes the segments
    // they are measured on. At an end of the curve, the missing side is filled from the side that
    // exists.
    KrzAnimCurveTangentInfo gLeft, gRight, hLeft, hRight;
    if (gExists) {
        gLeft = KeyGetLeftDerivativeInfo(G);
        gRight = hExists ? KeyGetRightDerivativeInfo(G) : gLeft;
        if (!hExists) hLeft = gLeft;
    }
    if (hExists) {
        hRight = KeyGetRightDerivativeInfo(H);
        hLeft = gExists ? KeyGetLeftDerivativeInfo(H) : hRight;
        if (!gExists) gRight = hRight;
    }

    KrzAnimCurveTangentInfo left, right;
    if (!existing) {
        // The slope must be taken while the curve still has its old shape. Both sides of the new
        // key receive it, so the curve passes through without a corner.
        const float slope = EvaluateLeftDerivative(cachedTime);
        left.derivative = right.derivative = slope;
        I = KeyAdd(cachedTime, newKeyRecord(), lastIndex);
        if (I < 0) {
            KeyModifyEnd();
            return false;
        }
        // The new key pushed the old H up by one place; G lies before it and keeps its index.
        H = I + 1;
    } else {
        // The tangents are read before the key is overwritten so that they can be written back
        // afterwards. Without overwrite, only value and time change and the key keeps its
        // interpolation.
        left = KeyGetLeftDerivativeInfo(I);
        right = KeyGetRightDerivativeInfo(I);
        if (overwrite) {
            if (requestTCB)
                KeySetTCB(I, cachedTime, cachedValue, tcbTension, tcbContinuity, 0.0f);
            else
                KeySet(I, cachedTime, cachedValue, interpolation, tangentMode, 0.0f, 0.0f, 0, kOneThird, kOneThird, 0.0f, 0.0f);
        } else {
            KeyWriteValue(I, cachedValue);
            KeyWriteTime(I, cachedTime);
        }
        if (lastIndex) *lastIndex = I;
    }
    if (breakKind) {
        // A break flattens both sides. The captured slopes are replaced here, before they are
        // written back below.
        left.derivative = right.derivative = 0.0f;
        left.autoValue = right.autoValue = 100.0f;
        const std::uint32_t flags = KeyGetFlags(I);
        if (Mode(flags) == TzKeyFlags::TangeantTCB) {
            KeySetDataWord(I, TzKeyData::TCBTension, tcbTension);
            KeySetDataWord(I, TzKeyData::TCBContinuity, tcbContinuity);
            KeySetDataWord(I, TzKeyData::TCBBias, 0.0f);
        } else if (IsAutoMode(flags)) {
            KeySetTangentMode(I, (flags & TzKeyFlags::TangentModeWithOverridesMask) | TzKeyFlags::TangeantAutoBreak, true);
        }
    }
    KeySetLeftDerivativeInfo(I, left, false);
    KeySetRightDerivativeInfo(I, right, false);
    const bool hFollows = H < mCount && H > I;
    if (!existing && hFollows && hExists) KeySetLeftDerivativeInfo(H, hLeft, false);

    // The key was appended after the old last key, which had no right side until now. Its left
    // tangent is continued to the right so the new segment leaves in the same direction.
    if (!existing && gExists && !hExists) {
        const std::uint32_t m = Mode(KeyGetFlags(G));
        const bool force = (m & TzKeyFlags::TangeantUser) || ((m & TzKeyFlags::TangeantAuto) && KeyGetLeftAuto(G, false) != 0.0f);
        KeySetRightDerivativeInfo(G, gLeft, force);
        if ((m & TzKeyFlags::TangeantAuto) && (m & TzKeyFlags::GenericBreak)) KeySetRightAuto(G, 100.0f);
        if (force && !(m & TzKeyFlags::GenericBreak)) KeySetLeftDerivativeInfo(G, gLeft, force);
    } else if (!existing && hExists && !gExists && H < mCount) {
        const std::uint32_t m = Mode(KeyGetFlags(H));
        const bool force = (m & TzKeyFlags::TangeantUser) || ((m & TzKeyFlags::TangeantAuto) && KeyGetRightAuto(H, false) != 0.0f);
        KeySetLeftDerivativeInfo(H, hRight, force);
        if ((m & TzKeyFlags::TangeantAuto) && (m & TzKeyFlags::GenericBreak)) KeySetLeftAuto(H, 100.0f);
        if (force && !(m & TzKeyFlags::GenericBreak)) KeySetRightDerivativeInfo(H, hRight, force);
    }

    // Splitting a segment in two needs more than matching slopes. The weights are split first,
    // then auto keys are given values that reproduce the old slopes, and TCB keys are refitted
    // last.
    if (!existing && (kind & InsertOnlyKeepShape) && gExists && hExists && H < mCount) {
        const std::uint32_t gf = KeyGetFlags(G), nf = KeyGetFlags(I);
        bool weightsChanged = false;
        if (IsCubic(gf) && IsCubic(nf) && Mode(gf) != TzKeyFlags::TangeantTCB && Mode(nf) != TzKeyFlags::TangeantTCB &&
            ((gf | nf) & TzKeyFlags::WeightedMask)) {
            // Splits the segment's time curve by repeated linear interpolation. For u = 0.5 and
            // both weights 0.5, t is 0.5, giving a1 = 0.25, b1 = 0.5, c1 = 0.75, a2 = 0.375, b2 =
            // 0.625 and p = 0.5.
            const double u = F - G;
            const double wR = gRight.weight, wL = hLeft.weight;
            const double t = SolveWeightedParameter(u, wR, wL);
            const double a1 = wR * t, b1 = wR + (1.0 - wL - wR) * t, c1 = 1.0 - (1.0 - t) * wL;
            const double a2 = a1 + (b1 - a1) * t, b2 = b1 + (c1 - b1) * t, p = a2 + (b2 - a2) * t;
            // Each handle length is divided by the width of its new, shorter segment. Continuing
            // the example, the outer weights are 0.25 / 0.5 = 0.5 and the two beside the new key
            // are 0.125 / 0.5 = 0.25.
            gRight.weight = static_cast<float>(SafeDivide(a1, u));
            left.weight = static_cast<float>(SafeDivide(p - a2, u));
            right.weight = static_cast<float>(SafeDivide(b2 - p, 1.0 - u));
            hLeft.weight = static_cast<float>(SafeDivide(1.0 - c1, 1.0 - u));
            gRight.weighted = left.weighted = right.weighted = hLeft.weighted = true;
            KeySetTangentWeightedFlags(G, TzKeyFlags::WeightedMask, TzKeyFlags::WeightedMask);
            KeySetTangentWeightedFlags(I, TzKeyFlags::WeightedMask, TzKeyFlags::WeightedMask);
            KeySetRightTangentWeight(G, gRight.weight, false);
            KeySetLeftTangentWeight(I, left.weight, false);
            KeySetRightTangentWeight(I, right.weight, false);
            KeySetLeftTangentWeight(H, hLeft.weight, false);
            weightsChanged = true;
        }
        bool autoApplied = false;
        // An auto key's slope depends on its neighbours, which have just changed. The wanted slope
        // is therefore converted into the auto value that yields it in the new layout.
        if (IsCubic(nf) && (nf & TzKeyFlags::TangeantAuto)) {
            left.autoValue = static_cast<float>(LeftDerivativeToAuto(I, left.derivative));
            right.autoValue = static_cast<float>(RightDerivativeToAuto(I, right.derivative));
            KeySetLeftDerivativeInfo(I, left, false);
            KeySetRightDerivativeInfo(I, right, false);
            autoApplied = true;
        }
        if (IsCubic(gf) && (gf & TzKeyFlags::TangeantAuto)) {
            gRight.autoValue = static_cast<float>(RightDerivativeToAuto(G, gRight.derivative));
            KeySetRightDerivativeInfo(G, gRight, false);
            autoApplied = true;
        }
        const std::uint32_t hf = KeyGetFlags(H);
        if (IsCubic(hf) && (hf & TzKeyFlags::TangeantAuto)) {
            hLeft.autoValue = static_cast<float>(LeftDerivativeToAuto(H, hLeft.derivative));
            KeySetLeftDerivativeInfo(H, hLeft, false);
            autoApplied = true;
        }
        if (!autoApplied && weightsChanged) {
            KeySetRightDerivativeInfo(G, gRight, false);
            KeySetLeftDerivativeInfo(H, hLeft, false);
        }
        struct Sides {
            std::int32_t index;
            const KrzAnimCurveTangentInfo* in;
            const KrzAnimCurveTangentInfo* out;
        };
        const Sides tcbKeys[3] = {{G, &gLeft, &gRight}, {I, &left, &right}, {H, &hLeft, &hRight}};
        // TCB keys hold no slopes, so tension, continuity and bias are computed from the incoming
        // and outgoing slopes of each key. The stored tension is passed in as the starting value.
        for (const Sides& side : tcbKeys) {
            const std::uint32_t flags = KeyGetFlags(side.index);
            if (!IsCubic(flags) || Mode(flags) != TzKeyFlags::TangeantTCB) continue;
            float tension = WordFloat(Attr(side.index)->data[0]), continuity = 0.0f, bias = 0.0f;
            KeyTCBFromDerivatives(side.in->derivative, side.out->derivative, &tension, &continuity, &bias, side.index);
            KeySetDataWord(side.index, TzKeyData::TCBTension, tension);
            KeySetDataWord(side.index, TzKeyData::TCBContinuity, continuity);
            KeySetDataWord(side.index, TzKeyData::TCBBias, bias);
        }
    }
    KeyModifyEnd();
    return true;
}

// --- Ranges, copies and clones -------------------------------------------------------------------

bool TzCurve::KeyRemove(std::int32_t startIndex, std::int32_t endIndex) noexcept
{
    if (mCount == 0) return false;
    // A start above the end means an empty range: it passes this check, matches no branch below
    // and returns true with no key removed.
    if (startIndex <= endIndex && (startIndex < 0 || endIndex >= mCount)) return false;
    InvalidateCache();
    // Saved while the first key still exists; if the curve ends up empty, this value becomes its
    // default.
    const float firstValue = Slot(0)->value;
    KeyModifyBegin();
    if (startIndex == endIndex) {
        KeyRemove(startIndex);
    } else if (startIndex == 0 && endIndex == mCount - 1) {
        KeyClear();
    } else if (startIndex < endIndex) {
        const bool follows = endIndex + 1 < mCount;
        // The left tangent of the key after the range is stored in the last removed record, so it
        // has to be saved before that record is released.
        const KrzAnimCurveTangentInfo saved = follows ? KeyGetLeftDerivativeInfo(endIndex + 1) : KrzAnimCurveTangentInfo();
        const std::int32_t removed = endIndex - startIndex + 1;
        // References are dropped before the shift overwrites these slots. Removing keys 2 to 4 of
        // 8 releases three records, moves key 5 to index 2 and leaves a count of 5.
        for (std::int32_t i = startIndex; i <= endIndex; ++i) ReleaseRecord(Slot(i)->attribute);
        ShiftDown(endIndex + 1, removed);
        mCount -= removed;
        // At least one key remains here, because removing all of them went through KeyClear.
        // Blocks beyond the one holding the last key are freed.
        const std::int32_t lastKeyBlock = (mCount - 1) / KeysPerBlock;
        for (std::int32_t b = mLastBlock; b > lastKeyBlock; --b) {
            if (mBlocks[b]) TzKeyMemoryFree(mBlocks[b], BlockLength);
            mBlocks[b] = nullptr;
        }
        if (mLastBlock > lastKeyBlock) mLastBlock = lastKeyBlock;
        // The key that followed the range now sits at startIndex, so its saved tangent is written
        // back there.
        if (follows) KeySetLeftDerivativeInfo(startIndex, saved, false);
        RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, startIndex);
        RecordChange(TzCurveChange::ChangeKeyRemoved | TzCurveChange::ChangeKeys, endIndex);
    }
    if (mCount == 0) {
        mDefaultValue = firstValue;
        RecordChange(TzCurveChange::ChangeDefaultValue, -1);
    }
    KeyModifyEnd();
    return true;
}

bool TzCurve::KeyRemoveTimeSpan(KrzTimeValue start, KrzTimeValue stop, bool inclusive) noexcept
{
    if (mCount == 0) return false;
    // KeyFind gives fractional indices, so rounding the start up and the stop down selects the
    // keys inside the span. For 1.5 and 4.0 that is keys 2 to 4, or 2 to 3 when not inclusive. For
    // 2.2 and 2.7 the range is 3 to 2, which removes nothing.
    const double a = KeyFind(start, &mSearchHint);
    std::int32_t stopHint = mCount - 1;
    const double b = KeyFind(stop, &stopHint);
    double first = std::ceil(a), last = std::floor(b);
    if (!inclusive) {
        if (a == std::floor(a)) first += 1.0;
        if (b == std::floor(b)) last -= 1.0;
    }
    return KeyRemove(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last));
}

void TzCurve::CopyFrom(const TzCurve* source, bool withKeys) noexcept
{
    // Copying a curve onto itself must stop here, since KeyClear would destroy the keys about to
    // be copied.
    if (!source || source == this) return;
    KeyModifyBegin();
    KeyClear();
    mDefaultValue = source->mDefaultValue;
    const bool copyKeys = withKeys && source->mCount > 0;
    if (!copyKeys) RecordChange(TzCurveChange::ChangeDefaultValue, -1);
    // If the reservation fails, the curve stays without keys, but the default value, colour, tag
    // and extrapolation settings are still copied.
    if (copyKeys && ReserveImpl(source->mCount, false)) {
        const std::int32_t n = source->mCount;
        // Whole blocks are copied, including the attribute pointers, so both curves refer to the
        // same records until one of them is edited.
        for (std::int32_t b = 0; b <= (n - 1) / KeysPerBlock; ++b)
            std::memcpy(mBlocks[b], source->mBlocks[b], sizeof(TzStoredKey) * KeysPerBlock);
        for (std::int32_t i = 0; i < n; ++i) {
            TzStoredKey* slot = Slot(i);
            if (!slot->attribute) slot->attribute = TzKeyDefaultAttribute();
            // Each copied slot counts as one more reference. Without this, releasing a key in one
            // curve could free a record the other still uses.
            ++slot->attribute->refCount;
        }
        // Slots past the count in the last block belong to nobody here.
        for (std::int32_t i = n; i < (n - 1) / KeysPerBlock * KeysPerBlock + KeysPerBlock; ++i) *Slot(i) = TzStoredKey();
        mCount = n;
        RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, 0);
        RecordChange(TzCurveChange::ChangeKeyAdded | TzCurveChange::ChangeKeys, n - 1);
    }
    for (int c = 0; c < 3; ++c) mColor[c] = source->mColor[c];
    mTag = source->mTag;
    mCachedTime = source->mCachedTime;
    mCachedValue = source->mCachedValue;
    mPreMode = source->mPreMode;
    mPreCount = source->mPreCount;
    mPostMode = source->mPostMode;
    mPostCount = source->mPostCount;
    RecordChange(kAttributesChanged, -1);
    KeyModifyEnd();
}

// Returns null if no curve can be created. The full infinite span goes through CopyFrom, so that
// clone shares its attribute records with this curve.
TzCurve* TzCurve::Clone(KrzTimeValue start, KrzTimeValue stop) const noexcept
{
    TzCurve* clone = Create();
    if (!clone) return nullptr;
    if (start.Get() == KrzTimeValue::MinusInfiniteTicks && stop.Get() == KrzTimeValue::InfiniteTicks) {
        clone->CopyFrom(this, true);
        return clone;
    }
    clone->mDefaultValue = mDefaultValue;
    clone->mTag = mTag;
    clone->mCachedTime = mCachedTime;
    clone->mCachedValue = mCachedValue;
    clone->mModificationCounter = mModificationCounter;
    return clone;
}

} // namespace krzsdk
