// The default key implementation and its hooks.
#include "scene/animation/core/KrzAnimCurveDefaultKey.h"

#include "scene/animation/core/TzCurveInternal.h"

#include "foundation/KrzMemory.h"

#include <new>

namespace krzsdk {

using namespace tzdetail;

// Gives a new key the same default weight word that ResetWeights and Set write back, so an
// untouched key and a reset one carry equal weights.
KrzAnimCurveDefaultKey::KrzAnimCurveDefaultKey() noexcept
{
    mKey.flags = TzKeyFlags::DefaultFlags;
    mKey.data[2] = TzKeyData::DefaultWeightWord;
}

// Clears the weighted and velocity bits and puts the weight and velocity words back to their
// defaults, but leaves a cubic key as it is. A caller that turns a key cubic must therefore call
// this before it sets the Cubic bit.
void KrzAnimCurveDefaultKey::ResetWeights() noexcept
{
    if (IsCubic(mKey.flags)) return;
    mKey.flags &= ~(TzKeyFlags::WeightedMask | TzKeyFlags::VelocityMask);
    mKey.data[2] = TzKeyData::DefaultWeightWord;
    mKey.data[3] = 0;
}

// Another default key is copied whole, flags and data words included. From a different
// implementation just the value is taken, and this key keeps its own time, flags and tangent data.
KrzAnimCurveKeyBase& KrzAnimCurveDefaultKey::CopyFrom(const KrzAnimCurveKeyBase& other) noexcept
{
    if (const auto* key = dynamic_cast<const KrzAnimCurveDefaultKey*>(&other)) {
        SetTime(key->GetTime());
        mKey = key->mKey;
    } else {
        mKey.value = other.GetValue();
    }
    return *this;
}

void KrzAnimCurveDefaultKey::Set(KrzTimeValue time, float value) noexcept
{
    mKey.time = time;
    mKey.value = value;
    // This does nothing on a key that is already cubic, which is why the weighted bits and all
    // four data words are written again below.
    ResetWeights();
    std::uint32_t& flags = mKey.flags;
    flags = (flags & ~TzKeyFlags::InterpolationMask) | TzKeyFlags::Cubic;
    flags = (flags & ~TzKeyFlags::TangentModeWithOverridesMask) | TzKeyFlags::TangeantAuto | TzKeyFlags::GenericTimeIndependent;
    flags &= ~(TzKeyFlags::WeightedMask | TzKeyFlags::TangeantShowMask);
    mKey.data[0] = mKey.data[1] = 0;
    mKey.data[2] = TzKeyData::DefaultWeightWord;
    mKey.data[3] = 0;
}

// Stores tension, continuity and bias as whole floats in words 0 to 2, where other keys hold
// slopes and packed weights. GetDataFloat and SetDataFloat choose their decoding from the tangent
// mode, so mode and words have to change together.
void KrzAnimCurveDefaultKey::SetTCB(KrzTimeValue time, float value, float tension, float continuity, float bias) noexcept
{
    mKey.time = time;
    mKey.value = value;
    ResetWeights();
    mKey.flags = (mKey.flags & ~0x7d06u & ~TzKeyFlags::TangeantShowMask) | TzKeyFlags::Cubic | TzKeyFlags::TangeantTCB;
    mKey.data[0] = FloatWord(tension);
    mKey.data[1] = FloatWord(continuity);
    mKey.data[2] = FloatWord(bias);
}

void KrzAnimCurveDefaultKey::SetInterpolation(std::uint32_t interpolation) noexcept
{
    // Runs while the old interpolation is still in the flags: a key that becomes cubic gets
    // default weights, one that is cubic already keeps its own.
    if (interpolation == TzKeyFlags::Cubic) ResetWeights();
    mKey.flags = (mKey.flags & ~TzKeyFlags::InterpolationMask) | (interpolation & TzKeyFlags::InterpolationMask);
}

std::uint32_t KrzAnimCurveDefaultKey::GetTangentMode(bool withOverrides) const noexcept
{
    return mKey.flags & (withOverrides ? TzKeyFlags::TangentModeWithOverridesMask : TzKeyFlags::TangentModeMask);
}

void KrzAnimCurveDefaultKey::SetTangentMode(std::uint32_t mode) noexcept
{
    mKey.flags = (mKey.flags & ~TzKeyFlags::TangentModeWithOverridesMask) | (mode & TzKeyFlags::TangentModeWithOverridesMask);
}

// Changes just the weighted bits named in mask. A bit in mask that mode lacks is cleared, and a
// bit of mode outside mask is ignored.
void KrzAnimCurveDefaultKey::SetTangentWeightMode(std::uint32_t mode, std::uint32_t mask) noexcept
{
    mask &= TzKeyFlags::WeightedMask;
    mKey.flags = (mode & mask) | (mKey.flags & ~mask);
}

void KrzAnimCurveDefaultKey::SetTangentVelocityMode(std::uint32_t mode, std::uint32_t mask) noexcept
{
    mask &= TzKeyFlags::VelocityMask;
    mKey.flags = (mode & mask) | (mKey.flags & ~mask);
}

void KrzAnimCurveDefaultKey::SetTangentWeightWithSlope(std::int32_t index, float weight) noexcept
{
    if (index != TzKeyData::RightWeight && index != TzKeyData::NextLeftWeight) return;
    // A NaN differs from itself and becomes the minimum weight.
    double w = weight == weight ? weight : TzKeyData::MinimumWeight;
    if (w > TzKeyData::MaximumWeight) w = TzKeyData::MaximumWeight;
    std::int16_t stored = EncodeScaled(w);
    if (stored < 1) stored = 1;
    // The slope makes up for what the 16-bit weight loses, so slope × weight stays as meant.
    if (w < 0.010001) {
        // The right weight belongs to the slope in word 0, the next left weight to the slope in
        // word 1. If w times Scale is 0.5 and 1 is stored, the slope is halved, so the product
        // stays the same.
        std::uint32_t& slope = mKey.data[index == TzKeyData::RightWeight ? 0 : 1];
        slope = FloatWord(static_cast<float>(WordFloat(slope) * (w * TzKeyData::Scale) / stored));
    }
    SetHalf(mKey.data, index, stored);
}

void KrzAnimCurveDefaultKey::SetConstantMode(std::uint32_t mode) noexcept
{
    mKey.flags = (mKey.flags & ~TzKeyFlags::ConstantNext) | (mode & TzKeyFlags::ConstantNext);
}

float KrzAnimCurveDefaultKey::GetDataFloat(std::int32_t index) const noexcept
{
    if (index < 0 || index > 5) return 0.0f;
    const bool tcb = (mKey.flags & TzKeyFlags::TangentModeMask) == TzKeyFlags::TangeantTCB;
    // A TCB key has four whole words; columns 4 and 5 stay the velocity halves.
    if (index < 2 || (tcb && index < 4)) return WordFloat(mKey.data[index]);
    return DecodeHalf(mKey.data, index);
}

void KrzAnimCurveDefaultKey::SetDataFloat(std::int32_t index, float value) noexcept
{
    if (index < 0 || index > 5) return;
    const bool tcb = (mKey.flags & TzKeyFlags::TangentModeMask) == TzKeyFlags::TangeantTCB;
    if (index < 2 || (tcb && index < 4)) {
        mKey.data[index] = FloatWord(value);
        return;
    }
    // Columns 2 and 3 are weights and are clamped before packing; columns 4 and 5 are packed
    // without that clamp.
    SetHalf(mKey.data, index, EncodeScaled(index <= 3 ? ClampWeight(value) : value));
}

void KrzAnimCurveDefaultKey::SetTangentVisibility(std::uint32_t bits) noexcept
{
    mKey.flags = (mKey.flags & ~TzKeyFlags::TangeantShowMask) | (bits & TzKeyFlags::TangeantShowMask);
}

void KrzAnimCurveDefaultKey::SetBreak(bool on) noexcept
{
    if (on)
        mKey.flags |= TzKeyFlags::GenericBreak;
    else
        mKey.flags &= ~TzKeyFlags::GenericBreak;
}

// The copy lives in KrzMalloc memory, so it has to go back through KrzDefaultKeyDestroy and not
// through delete.
KrzAnimCurveDefaultKey* KrzAnimCurveDefaultKey::Clone() const noexcept
{
    void* memory = KrzMalloc(sizeof(KrzAnimCurveDefaultKey));
    return memory ? ::new (memory) KrzAnimCurveDefaultKey(*this) : nullptr;
}

KrzAnimCurveKeyBase* KrzDefaultKeyCreate() noexcept
{
    void* memory = KrzMalloc(sizeof(KrzAnimCurveDefaultKey));
    return memory ? ::new (memory) KrzAnimCurveDefaultKey() : nullptr;
}

// A key of another implementation fails the cast and gives null, just as a null key or a lack of
// memory does.
KrzAnimCurveKeyBase* KrzDefaultKeyCopy(const KrzAnimCurveKeyBase* key) noexcept
{
    const auto* defaultKey = dynamic_cast<const KrzAnimCurveDefaultKey*>(key);
    return defaultKey ? defaultKey->Clone() : nullptr;
}

// Counterpart of KrzDefaultKeyCreate and KrzDefaultKeyCopy. The virtual destructor runs first,
// then the memory returns to KrzFree, so a key on the stack or from new must not be passed.
void KrzDefaultKeyDestroy(KrzAnimCurveKeyBase* key) noexcept
{
    if (!key) return;
    key->~KrzAnimCurveKeyBase();
    KrzFree(key);
}

} // namespace krzsdk
