// Key attribute writers and accessors: data words, tangent modes, weights and velocities, and
// the derivative, auto-value and tangent-record setters.
#include "scene/animation/core/TzCurve.h"

#include "scene/animation/core/TzCurveInternal.h"

#include <cmath>

namespace krzsdk {

using namespace tzdetail;

namespace {

// Edits the per-key attribute records of a curve: a flags word plus four data words for tangent
// slopes or auto values, weights and velocities. A segment's tangent data sits in the record of
// the key that starts it, so setters for a key's left side write to key i - 1. Most setters funnel
// into KeySetDataFloat or WriteFlags, which compare first, then obtain a writable record from
// PrivateAttr, store, and invalidate the cache. The derivative and auto setters sit above these
// and convert between slope and auto value according to the modes of the two keys around the
// segment. Compound edits are bracketed by KeyModifyBegin and KeyModifyEnd, which must stay
// paired.
constexpr std::uint32_t kAttributesChanged = TzCurveChange::ChangeKeyAttributes | TzCurveChange::ChangeKeys;
// Machine epsilon for double, used as an absolute threshold when KeyTCBFromDerivatives compares
// slopes.
constexpr double kEpsilon = 2.220446049250313e-16;

} // namespace

// Columns 0 and 1 are whole float words; columns 2 to 5 are 16-bit scaled halves, with 2 and 3
// clamped as weights. An index without a record or a column outside 0 to 5 is ignored.
void TzCurve::KeySetDataFloat(std::int32_t i, std::int32_t column, float x) noexcept
{
    const TzKeyAttribute* current = Attr(i);
    if (!current || column < 0 || column > 5) return;
    if (column < 2) {
        // Comparing before PrivateAttr means an unchanged value neither requests a private record
        // nor reports a change.
        if (WordFloat(current->data[column]) == x) return;
        TzKeyAttribute* record = PrivateAttr(i);
        if (!record) return;
        record->data[column] = FloatWord(x);
    } else {
        const float limited = column <= 3 ? ClampWeight(x) : x;
        const std::int16_t encoded = EncodeScaled(limited);
        // The stored half loses precision, so both forms are tested: the encoded bits, and the
        // decoded value against x. Writing back a value that was just read therefore stays a
        // no-op.
        if (GetHalf(current->data, column) == encoded || DecodeHalf(current->data, column) == x) return;
        TzKeyAttribute* record = PrivateAttr(i);
        if (!record) return;
        SetHalf(record->data, column, encoded);
    }
    InvalidateCache();
    RecordChange(kAttributesChanged, i);
}

// Unlike KeySetDataFloat, this stores a full float in whichever of the four words is named, with
// no clamping or 16-bit encoding. Words 2 and 3 otherwise hold packed halves, so the caller must
// know how the key's mode reads them; a TCB key, for instance, keeps its bias as a float in word
// 2.
void TzCurve::KeySetDataWord(std::int32_t i, std::int32_t word, float x) noexcept
{
    const TzKeyAttribute* current = Attr(i);
    if (!current || word < 0 || word > 3) return;
    if (WordFloat(current->data[word]) == x) return;
    TzKeyAttribute* record = PrivateAttr(i);
    if (!record) return;
    record->data[word] = FloatWord(x);
    InvalidateCache();
    RecordChange(kAttributesChanged, i);
}

// Replaces the bits of mask in key i's flags by those of value; false when nothing changed (or
// memory is short for a private record).
bool TzCurve::WriteFlags(std::int32_t i, std::uint32_t value, std::uint32_t mask) noexcept
{
    const TzKeyAttribute* current = Attr(i);
    if (!current) return false;
    // With flags 1010, mask 0110 and value 0100 in binary, the result is 0100 | 1000 = 1100: bits
    // outside the mask survive and value bits outside it are dropped.
    const std::uint32_t flags = (value & mask) | (current->flags & ~mask);
    if (flags == current->flags) return false;
    TzKeyAttribute* record = PrivateAttr(i);
    if (!record) return false;
    record->flags = flags;
    InvalidateCache();
    return true;
}

// Unless exact is set, choosing an auto mode on a cubic key also requests GenericTimeIndependent.
// Pass exact to store the mode bits just as given.
void TzCurve::KeySetTangentMode(std::int32_t i, std::uint32_t mode, bool exact) noexcept
{
    const std::uint32_t flags = KeyGetFlags(i);
    std::uint32_t bits = mode & TzKeyFlags::TangentModeWithOverridesMask;
    if (!exact && IsCubic(flags) && (mode & TzKeyFlags::TangeantAuto)) bits |= TzKeyFlags::GenericTimeIndependent;
    if (WriteFlags(i, bits, TzKeyFlags::TangentModeWithOverridesMask)) RecordChange(kAttributesChanged, i);
}

void TzCurve::KeySetTangentWeightedFlags(std::int32_t i, std::uint32_t value, std::uint32_t mask) noexcept
{
    // Intersecting the caller's mask with WeightedMask keeps this setter from touching unrelated
    // flags, whatever mask it is given.
    if (WriteFlags(i, value, mask & TzKeyFlags::WeightedMask)) RecordChange(kAttributesChanged, i);
}

void TzCurve::KeySetTangentVelocityFlags(std::int32_t i, std::uint32_t value, std::uint32_t mask) noexcept
{
    if (WriteFlags(i, value, mask & TzKeyFlags::VelocityMask)) RecordChange(kAttributesChanged, i);
}

void TzCurve::KeySetTangentVisibility(std::int32_t i, std::uint32_t bits) noexcept
{
    // Showing or hiding tangent handles does not alter the curve's shape, so it is reported as a
    // selection change and not as an attribute change.
    if (WriteFlags(i, bits, TzKeyFlags::TangeantShowMask)) RecordChange(TzCurveChange::ChangeSelection, i);
}

// Starts from a fresh attribute, so earlier flags such as selection are not carried over, in
// contrast to KeySet. Returns false for a negative index or when growing the curve or assigning
// the record fails.
bool TzCurve::KeySetTCB(std::int32_t i, KrzTimeValue time, float value, float tension, float continuity, float bias) noexcept
{
    TzKeyAttribute attribute;
    attribute.flags = TzKeyFlags::Cubic | TzKeyFlags::TangeantTCB;
    attribute.data[0] = FloatWord(tension);
    attribute.data[1] = FloatWord(continuity);
    attribute.data[2] = FloatWord(bias);
    if (i < 0) return false;
    // Widening before the addition matters: with i at 2147483647, i + 1 would overflow a 32-bit
    // integer.
    if (i >= mCount && !ReserveImpl(static_cast<std::int64_t>(i) + 1, false)) return false;
    // The record is assigned before time and value are written, so a failure here leaves those two
    // fields of the key as they were.
    if (!AssignRecord(i, attribute)) return false;
    InvalidateCache();
    Slot(i)->time = time;
    Slot(i)->value = value;
    FinishAttributes(i);
    return true;
}

// Sets a whole key, growing the curve when i is at or past the end. Time order against the
// neighbours is not checked here.
bool TzCurve::KeySet(std::int32_t i, KrzTimeValue time, float value, std::uint32_t interpolation, std::uint32_t tangentMode,
                     float rightSlope, float nextLeftSlope, std::uint32_t weightedMode, float rightWeight, float nextLeftWeight,
                     float rightVelocity, float nextLeftVelocity) noexcept
{
    if (i < 0) return false;
    if (i >= mCount && !ReserveImpl(static_cast<std::int64_t>(i) + 1, false)) return false;
    TzKeyAttribute attribute;
    // Copying the present record lets flags that FillAttribute does not manage, such as selection,
    // survive the rewrite.
    if (const TzKeyAttribute* current = Slot(i)->attribute) attribute = *current;
    FillAttribute(attribute, interpolation, tangentMode, rightSlope, nextLeftSlope, weightedMode, rightWeight, nextLeftWeight,
                  rightVelocity, nextLeftVelocity);
    if (!AssignRecord(i, attribute)) return false;
    InvalidateCache();
    Slot(i)->time = time;
    Slot(i)->value = value;
    FinishAttributes(i);
    return true;
}

// Merges the arguments into an existing attribute by replacing masked groups of flags. The
// velocities are stored but no argument sets the velocity flags: a key that was already cubic
// keeps them, and one that becomes cubic loses them.
void TzCurve::FillAttribute(TzKeyAttribute& attribute, std::uint32_t interpolation, std::uint32_t tangentMode, float word0,
                            float word1, std::uint32_t weightedMode, float rightWeight, float nextLeftWeight,
                            float rightVelocity, float nextLeftVelocity) noexcept
{
    std::uint32_t& flags = attribute.flags;
    // This test must run before the interpolation bits are replaced below, since it detects the
    // change from non-cubic to cubic. Words 2 and 3 may hold other content in a non-cubic key, so
    // they return to defaults along with the flags that govern them.
    if (!IsCubic(flags) && (interpolation & TzKeyFlags::InterpolationMask) == TzKeyFlags::Cubic) {
        flags &= ~(TzKeyFlags::WeightedMask | TzKeyFlags::VelocityMask);
        attribute.data[2] = TzKeyData::DefaultWeightWord;
        attribute.data[3] = 0;
    }
    flags = (flags & ~TzKeyFlags::InterpolationMask) | (interpolation & TzKeyFlags::InterpolationMask);
    std::uint32_t mode = tangentMode & TzKeyFlags::TangentModeWithOverridesMask;
    // Must follow the interpolation update, because IsCubic has to see the key's new
    // interpolation.
    if (IsCubic(flags) && (tangentMode & TzKeyFlags::TangeantAuto)) mode |= TzKeyFlags::GenericTimeIndependent;
    flags = (flags & ~TzKeyFlags::TangentModeWithOverridesMask) | mode;
    attribute.data[0] = FloatWord(word0);
    attribute.data[1] = FloatWord(word1);
    flags = (flags & ~TzKeyFlags::WeightedMask) | (weightedMode & TzKeyFlags::WeightedMask);
    SetHalf(attribute.data, TzKeyData::RightWeight, EncodeScaled(ClampWeight(rightWeight)));
    SetHalf(attribute.data, TzKeyData::NextLeftWeight, EncodeScaled(ClampWeight(nextLeftWeight)));
    SetHalf(attribute.data, TzKeyData::RightVelocity, EncodeScaled(rightVelocity));
    SetHalf(attribute.data, TzKeyData::NextLeftVelocity, EncodeScaled(nextLeftVelocity));
    flags &= ~TzKeyFlags::TangeantShowMask;
}

// Applies FillAttribute to a record that carries flags and data inline, by copying them to a
// temporary attribute and back. It notifies no curve, so a caller that changes live data this way
// must handle the cache and change record itself.
void TzCurve::FillKeyRecord(TzCurveKey& record, KrzTimeValue time, float value, std::uint32_t interpolation,
                            std::uint32_t tangentMode, float word0, float word1, std::uint32_t weightedMode, float rightWeight,
                            float nextLeftWeight, float rightVelocity, float nextLeftVelocity) noexcept
{
    record.time = time;
    record.value = value;
    TzKeyAttribute attribute;
    attribute.flags = record.flags;
    for (int w = 0; w < 4; ++w) attribute.data[w] = record.data[w];
    FillAttribute(attribute, interpolation, tangentMode, word0, word1, weightedMode, rightWeight, nextLeftWeight, rightVelocity,
                  nextLeftVelocity);
    record.flags = attribute.flags;
    for (int w = 0; w < 4; ++w) record.data[w] = attribute.data[w];
}

// Scales slopes but not auto values. In a user key word 0 is a slope; in an auto key it is an auto
// value and is left alone. Word 1 is also scaled when the next key is in user mode, since it then
// holds that key's left slope. With factor 0.5, a user key's words 2 and 4 become 1 and 2, while
// an auto key followed by a user key changes only word 1.
void TzCurve::KeyMultDerivative(std::int32_t i, float factor) noexcept
{
    const TzKeyAttribute* current = Attr(i);
    if (factor == 1.0f || !current || !IsCubic(current->flags)) return;
    const bool user = IsUserMode(current->flags);
    if (!user && !IsAutoMode(current->flags)) return;
    const bool nextUser = Valid(i + 1) && IsUserMode(KeyGetFlags(i + 1));
    TzKeyAttribute* record = PrivateAttr(i);
    if (!record) return;
    if (user) record->data[0] = FloatWord(WordFloat(record->data[0]) * factor);
    if (user || nextUser) record->data[1] = FloatWord(WordFloat(record->data[1]) * factor);
    InvalidateCache();
    RecordChange(kAttributesChanged, i);
}

// --- Derivative and auto setters -----------------------------------------------------------------

void TzCurve::KeySetLeftDerivative(std::int32_t i, float d) noexcept
{
    if (i < 1 || i > mCount) return;
    KeyModifyBegin();
    const std::uint32_t pf = KeyGetFlags(i - 1);
    const std::uint32_t kf = i < mCount ? KeyGetFlags(i) : 0;
    const std::uint32_t interpolation = Interp(pf);
    // Constant and linear segments take the slope unconverted, whatever the mode of key i.
    if (interpolation == TzKeyFlags::Constant || interpolation == TzKeyFlags::Linear) {
        KeySetDataFloat(i - 1, TzKeyData::NextLeftSlope, d);
    } else if (interpolation == TzKeyFlags::Cubic) {
        const bool keyIsUserCubic = i < mCount && IsCubic(kf) && (kf & TzKeyFlags::TangeantUser);
        if (IsAutoMode(pf)) {
            // Word 1 after an auto key is read as a slope only if key i is a cubic user key;
            // otherwise the slope is converted to an auto value. Past the end there is no key to
            // convert against, so d is stored unchanged.
            const bool convert = i < mCount && !keyIsUserCubic;
            KeySetDataFloat(i - 1, TzKeyData::NextLeftSlope, convert ? static_cast<float>(LeftDerivativeToAuto(i, d)) : d);
        } else if (IsUserMode(pf)) {
            // After a user key the default is reversed: a non-cubic key i leaves the word as a
            // slope, and only a cubic key outside user mode requires conversion.
            const bool asIs = i >= mCount || !IsCubic(kf) || (kf & TzKeyFlags::TangeantUser);
            KeySetDataFloat(i - 1, TzKeyData::NextLeftSlope, asIs ? d : static_cast<float>(LeftDerivativeToAuto(i, d)));
        }
    }
    // A key whose mode is exactly TangeantUser has one slope for both sides, so the right side
    // follows the left. KeySetRightDerivative does not call back, so this cannot recurse.
    if (i < mCount && IsCubic(kf) && Mode(kf) == TzKeyFlags::TangeantUser) KeySetRightDerivative(i, d);
    KeyModifyEnd();
}

// The last key has no segment to its right, so it is skipped, as are non-cubic keys. Auto keys
// receive the converted auto value in word 0, and user keys the slope itself.
void TzCurve::KeySetRightDerivative(std::int32_t i, float d) noexcept
{
    if (i < 0 || i >= mCount - 1) return;
    const std::uint32_t flags = KeyGetFlags(i);
    if (!IsCubic(flags)) return;
    if (IsAutoMode(flags))
        KeySetDataFloat(i, TzKeyData::RightAuto, static_cast<float>(RightDerivativeToAuto(i, d)));
    else if (IsUserMode(flags))
        KeySetDataFloat(i, TzKeyData::RightSlope, d);
}

// Mirror of KeySetLeftDerivative with an auto value as input, also accepting i equal to mCount.
// The word keeps the value as is where it is read as auto, and is converted to a slope otherwise.
void TzCurve::KeySetLeftAuto(std::int32_t i, float a) noexcept
{
    if (i < 1 || i > mCount) return;
    KeyModifyBegin();
    const std::uint32_t pf = KeyGetFlags(i - 1);
    const std::uint32_t kf = i < mCount ? KeyGetFlags(i) : 0;
    const std::uint32_t interpolation = Interp(pf);
    if (interpolation == TzKeyFlags::Constant || interpolation == TzKeyFlags::Linear) {
        KeySetDataFloat(i - 1, TzKeyData::NextLeftAuto, a);
    } else if (interpolation == TzKeyFlags::Cubic) {
        if (IsAutoMode(pf)) {
            const bool asIs = i >= mCount || !IsCubic(kf) || (kf & TzKeyFlags::TangeantAuto);
            KeySetDataFloat(i - 1, TzKeyData::NextLeftAuto, asIs ? a : static_cast<float>(LeftAutoToDerivative(i, a)));
        } else if (IsUserMode(pf)) {
            // A non-cubic key i is handled differently in the two branches: after an auto key the
            // word holds an auto value, but after a user key it holds a slope, so here the value
            // must be converted.
            const bool asIs = i >= mCount || (IsCubic(kf) && (kf & TzKeyFlags::TangeantAuto));
            KeySetDataFloat(i - 1, TzKeyData::NextLeftAuto, asIs ? a : static_cast<float>(LeftAutoToDerivative(i, a)));
        }
    }
    if (i < mCount && IsCubic(kf) && Mode(kf) == TzKeyFlags::TangeantUser) KeySetRightAuto(i, a);
    KeyModifyEnd();
}

void TzCurve::KeySetRightAuto(std::int32_t i, float a) noexcept
{
    if (!Valid(i)) return;
    KeyModifyBegin();
    const std::uint32_t flags = KeyGetFlags(i);
    if (IsCubic(flags)) {
        if (i < mCount - 1) {
            if (IsAutoMode(flags))
                KeySetDataFloat(i, TzKeyData::RightAuto, a);
            else if (IsUserMode(flags))
                KeySetDataFloat(i, TzKeyData::RightSlope, static_cast<float>(RightAutoToDerivative(i, a)));
        } else if (IsAutoMode(flags)) {
            // The last key can still store an auto value, but a user slope would need a following
            // segment for the conversion, so user mode is skipped here.
            KeySetDataFloat(i, TzKeyData::RightAuto, a);
        }
    }
    KeyModifyEnd();
}

// --- Tangent records -----------------------------------------------------------------------------

KrzAnimCurveTangentInfo TzCurve::KeyGetLeftDerivativeInfo(std::int32_t i) const noexcept
{
    KrzAnimCurveTangentInfo info;
    if (!Valid(i)) return info;
    info.derivative = KeyGetLeftDerivative(i);
    info.autoValue = KeyGetLeftAuto(i, false);
    if (i > 0) {
        const TzKeyAttribute* previous = Attr(i - 1);
        const std::uint32_t pf = previous ? previous->flags : 0;
        info.weighted = (pf & TzKeyFlags::WeightedNextLeft) != 0;
        info.hasVelocity = (pf & TzKeyFlags::VelocityNextLeft) != 0;
        // previous is non-null whenever a flag is set, because pf is 0 without a record.
        if (info.weighted) info.weight = DecodeHalf(previous->data, TzKeyData::NextLeftWeight);
        if (info.hasVelocity) info.velocity = DecodeHalf(previous->data, TzKeyData::NextLeftVelocity);
    }
    return info;
}

KrzAnimCurveTangentInfo TzCurve::KeyGetRightDerivativeInfo(std::int32_t i) const noexcept
{
    KrzAnimCurveTangentInfo info;
    if (!Valid(i)) return info;
    const TzKeyAttribute* record = Attr(i);
    const std::uint32_t flags = record ? record->flags : 0;
    info.derivative = KeyGetRightDerivative(i);
    // Weight and velocity apply to the right side only if a segment follows, the key is cubic and
    // at least one bit of 0xd00 is set.
    const bool sided = i < mCount - 1 && IsCubic(flags) && (flags & 0xd00);
    info.weighted = sided && (flags & TzKeyFlags::WeightedRight);
    info.hasVelocity = sided && (flags & TzKeyFlags::VelocityRight);
    if (info.weighted) info.weight = DecodeHalf(record->data, TzKeyData::RightWeight);
    if (info.hasVelocity) info.velocity = DecodeHalf(record->data, TzKeyData::RightVelocity);
    // An auto key's value is read straight from word 0, which also works for the last key. Other
    // keys derive it from the slope, which needs a following segment; without one the default
    // stays.
    if (IsCubic(flags) && IsAutoMode(flags))
        info.autoValue = WordFloat(record->data[0]);
    else if (i < mCount - 1)
        info.autoValue = static_cast<float>(RightDerivativeToAuto(i, info.derivative));
    return info;
}

// Ignores key 0, indices past the last key and TCB keys. With derivativeOnly set, the slope is
// used even where the key is in auto mode.
void TzCurve::KeySetLeftDerivativeInfo(std::int32_t i, const KrzAnimCurveTangentInfo& info, bool derivativeOnly) noexcept
{
    if (i <= 0 || i >= mCount) return;
    const std::uint32_t kf = KeyGetFlags(i);
    if (kf & TzKeyFlags::TangeantTCB) return;
    KeyModifyBegin();
    KeySetLeftTangentWeight(i, info.weight, false);
    KeySetLeftTangentWeightedMode(i, info.weighted);
    KeySetLeftTangentVelocity(i, info.velocity);
    KeySetLeftTangentVelocityMode(i, info.hasVelocity);
    // Read after the weight and velocity calls so that the decision below sees the previous key's
    // current flags.
    const std::uint32_t pf = KeyGetFlags(i - 1);
    // A cubic key decides by its own mode. A non-cubic one has no tangent mode in use, so the
    // previous cubic key decides.
    const bool useAuto = !IsCubic(kf) ? (IsCubic(pf) && (pf & TzKeyFlags::TangeantAuto)) : (kf & TzKeyFlags::TangeantAuto) != 0;
    if (!derivativeOnly && useAuto)
        KeySetLeftAuto(i, info.autoValue);
    else
        KeySetLeftDerivative(i, info.derivative);
    KeyModifyEnd();
}

void TzCurve::KeySetRightDerivativeInfo(std::int32_t i, const KrzAnimCurveTangentInfo& info, bool derivativeOnly) noexcept
{
    if (!Valid(i)) return;
    const std::uint32_t f = KeyGetFlags(i);
    if (f & TzKeyFlags::TangeantTCB) return;
    KeyModifyBegin();
    if (i < mCount - 1) {
        if (IsCubic(f) && (f & TzKeyFlags::WeightedRight)) {
            KeyModifyBegin();
            KeySetDataFloat(i, TzKeyData::RightWeight, info.weight);
            KeyModifyEnd();
        }
        KeySetRightTangentWeightedMode(i, info.weighted);
        KeySetRightTangentVelocity(i, info.velocity);
        KeySetRightTangentVelocityMode(i, info.hasVelocity);
        // Interpolation is read again after the setters above, whereas the auto bit comes from the
        // flags taken on entry.
        if (derivativeOnly || !IsCubic(KeyGetFlags(i)) || !(f & TzKeyFlags::TangeantAuto))
            KeySetRightDerivative(i, info.derivative);
        else
            KeySetRightAuto(i, info.autoValue);
    } else if (IsCubic(f) && (f & TzKeyFlags::TangeantAuto)) {
        KeySetDataFloat(i, TzKeyData::RightAuto, info.autoValue);
    }
    KeyModifyEnd();
}

// Adds to the stored word directly when the previous key is a cubic user key. Unlike
// KeySetLeftDerivative, it neither converts nor carries the change to key i's right slope.
void TzCurve::KeyIncLeftDerivative(std::int32_t i, float delta) noexcept
{
    if (i < 1 || i > mCount) return;
    const TzKeyAttribute* previous = Attr(i - 1);
    if (!previous || !IsCubic(previous->flags) || !IsUserMode(previous->flags)) return;
    KeySetDataFloat(i - 1, TzKeyData::NextLeftSlope, WordFloat(previous->data[1]) + delta);
}

void TzCurve::KeyIncRightDerivative(std::int32_t i, float delta) noexcept
{
    if (i < 0 || i >= mCount - 1) return;
    const TzKeyAttribute* record = Attr(i);
    if (!record || !IsCubic(record->flags) || !IsUserMode(record->flags)) return;
    KeySetDataFloat(i, TzKeyData::RightSlope, WordFloat(record->data[0]) + delta);
}

// Turns the value v of the left Bezier control point into a slope. The control point lies a third
// of the segment before the key, hence the factor 3: with key value 10, v = 8 and a 2 second
// segment, the slope is 3 * (10 - 8) / 2 = 3. Here i must be a real key, as its value is needed.
void TzCurve::KeySetLeftBezierTangent(std::int32_t i, float v) noexcept
{
    if (i < 1 || i >= mCount) return;
    const double dt = SegmentSeconds(i - 1, i);
    KeySetLeftDerivative(i, static_cast<float>(SafeDivide(3.0 * (static_cast<double>(Slot(i)->value) - v), dt)));
}

// The control point now follows the key, so the subtraction is reversed: key value 10, v = 13 and
// 2 seconds give 3 * 3 / 2 = 4.5.
void TzCurve::KeySetRightBezierTangent(std::int32_t i, float v) noexcept
{
    if (i < 0 || i >= mCount - 1) return;
    const double dt = SegmentSeconds(i, i + 1);
    KeySetRightDerivative(i, static_cast<float>(SafeDivide(3.0 * (static_cast<double>(v) - Slot(i)->value), dt)));
}

void TzCurve::KeyScaleDerivatives(std::int32_t i, float factor) noexcept
{
    if (!(KeyGetFlags(i) & (TzKeyFlags::TangeantUser | TzKeyFlags::GenericBreak))) return;
    // Both slopes are read before either is written, so neither read sees a slope that is already
    // scaled.
    const float right = KeyGetRightDerivative(i);
    const float left = KeyGetLeftDerivative(i);
    KeyModifyBegin();
    KeySetRightDerivative(i, right * factor);
    KeySetLeftDerivative(i, left * factor);
    KeyModifyEnd();
}

// True only for a cubic auto key whose auto values on both sides are exactly zero; there is no
// tolerance.
bool TzCurve::KeyIsAutoDefault(std::int32_t i) const noexcept
{
    const std::uint32_t flags = KeyGetFlags(i);
    return Valid(i) && IsCubic(flags) && (flags & TzKeyFlags::TangeantAuto) && KeyGetLeftAuto(i, false) == 0.0f &&
           KeyGetRightAuto(i, false) == 0.0f;
}

// Changes interpolation while trying to preserve each segment's end slopes: read them, switch the
// key, write them back through the setters. The argument should hold interpolation bits alone,
// because the comparison that skips matching keys uses it unmasked.
void TzCurve::KeySetInterpolationAll(bool selectedOnly, std::uint32_t interpolation) noexcept
{
    KeyModifyBegin();
    // Running from last to first means key j + 1 already has its final flags when segment j is
    // written back, and the setters choose slope or auto storage from those flags.
    for (std::int32_t j = mCount - 1; j >= 0; --j) {
        const std::uint32_t flags = KeyGetFlags(j);
        if (selectedOnly && !(flags & TzKeyFlags::Selected)) continue;
        if ((flags & TzKeyFlags::InterpolationMask) == interpolation) continue;
        const bool inner = j < mCount - 1;
        // Must be read before the words are cleared below.
        const float c = inner ? KeyGetRightDerivative(j) : 0.0f;
        const float d = inner ? KeyGetLeftDerivative(j + 1) : 0.0f;
        TzKeyAttribute* record = PrivateAttr(j);
        // When no private record can be obtained, this key stays as it was and the loop carries on
        // with the rest.
        if (!record) continue;
        record->data[0] = record->data[1] = 0;
        if (interpolation == TzKeyFlags::Cubic && !IsCubic(record->flags)) {
            record->flags &= ~(TzKeyFlags::WeightedMask | TzKeyFlags::VelocityMask);
            record->data[2] = TzKeyData::DefaultWeightWord;
            record->data[3] = 0;
        }
        record->flags = (record->flags & ~(TzKeyFlags::InterpolationMask | TzKeyFlags::TangeantShowMask)) |
                        (interpolation & TzKeyFlags::InterpolationMask);
        InvalidateCache();
        RecordChange(kAttributesChanged, j);
        if (inner) {
            KeySetTangentVisibility(j + 1, 0);
            KeySetRightDerivative(j, c);
            // If key j + 1 has a single slope for both sides, this call also sets its right slope
            // to d.
            KeySetLeftDerivative(j + 1, d);
        }
    }
    KeyModifyEnd();
}

// Same read, switch and write-back scheme as KeySetInterpolationAll, needed because words 0 and 1
// mean slope or auto value depending on the mode.
void TzCurve::KeySetTangentModeAll(bool selectedOnly, std::uint32_t mode) noexcept
{
    KeyModifyBegin();
    for (std::int32_t j = mCount - 1; j >= 0; --j) {
        const std::uint32_t flags = KeyGetFlags(j);
        if (selectedOnly && !(flags & TzKeyFlags::Selected)) continue;
        // Only the bits in TangentModeMask are compared, so a key that already matches is skipped
        // even if its other flags differ.
        if ((flags & TzKeyFlags::TangentModeMask) == mode) continue;
        const bool inner = j < mCount - 1;
        const float c = KeyGetRightDerivative(j);
        const float d = inner ? KeyGetLeftDerivative(j + 1) : 0.0f;
        TzKeyAttribute* record = PrivateAttr(j);
        if (!record) continue;
        record->data[0] = record->data[1] = 0;
        std::uint32_t bits = mode & TzKeyFlags::TangentModeWithOverridesMask;
        if (IsCubic(record->flags) && (mode & TzKeyFlags::TangeantAuto)) bits |= TzKeyFlags::GenericTimeIndependent;
        record->flags = (record->flags & ~(TzKeyFlags::TangentModeWithOverridesMask | TzKeyFlags::TangeantShowMask)) | bits;
        InvalidateCache();
        RecordChange(kAttributesChanged, j);
        if (inner) {
            KeySetTangentVisibility(j + 1, 0);
            KeySetRightDerivative(j, c);
            KeySetLeftDerivative(j + 1, d);
        }
    }
    KeyModifyEnd();
}

// Solves for tension, continuity and bias from the two slopes at key i. Tension is both input and
// output: in the general case the given value is kept and only the other two are solved. Any
// pointer may be null; a null tension counts as 0.
void TzCurve::KeyTCBFromDerivatives(float incoming, float outgoing, float* tension, float* continuity, float* bias,
                                    std::int32_t i) const noexcept
{
    double x = incoming, c = outgoing;
    double T = tension ? *tension : 0.0, C = 0.0, B = 0.0;
    double d = 0.0, e = 0.0;
    if (Valid(i)) {
        // d and e are the straight-line slopes of the segments before and after the key; a side
        // without a neighbour stays 0.
        if (i >= 1) d = SafeDivide(static_cast<double>(Slot(i)->value) - Slot(i - 1)->value, SegmentSeconds(i - 1, i));
        if (i < mCount - 1) e = SafeDivide(static_cast<double>(Slot(i + 1)->value) - Slot(i)->value, SegmentSeconds(i, i + 1));
    }
    // An end key has one real side: the other side is zeroed and the remaining slope halved. At
    // the first key an outgoing slope of 4 gives c = 2, with x and d at 0. A lone key passes both
    // tests and ends with everything 0.
    if (i < 1) {
        c *= 0.5;
        x = 0.0;
        d = 0.0;
    }
    if (i >= mCount - 1) {
        c = 0.0;
        x *= 0.5;
        e = 0.0;
    }
    // Equal chord slopes would make the divisor d - e of the general solution vanish, so this case
    // is solved separately with bias fixed at 1.
    if (std::fabs(e - d) < kEpsilon) {
        if (std::fabs(c - x) < kEpsilon) {
            T = C = B = 0.0;
        } else {
            C = SafeDivide(x + c, c - x);
            B = 1.0;
            const double g = (e + d) * (1.0 - C);
            T = SafeDivide(g - x, g);
        }
    } else {
        // 1 - T is a divisor below, so a tension within 0.01 of 1 is replaced by 0.
        if (std::fabs(1.0 - T) < 0.01) T = 0.0;
        // With T = 0, chords d = 1 and e = 3, and both slopes 1, B = (2 - 4) / (1 - 3) = 1 and C =
        // 2 - 3 - 1 - 1 * (1 - 3) = 0: full bias towards the incoming chord.
        B = SafeDivide(SafeDivide(x + c, 1.0 - T) - (e + d), d - e);
        C = SafeDivide(2.0 * c, 1.0 - T) - e - d - B * (d - e);
        if (std::fabs(C) > kEpsilon) C = SafeDivide(C, d - e + (e + d) * B);
    }
    if (tension) *tension = static_cast<float>(T);
    if (continuity) *continuity = static_cast<float>(C);
    if (bias) *bias = static_cast<float>(B);
}

} // namespace krzsdk
