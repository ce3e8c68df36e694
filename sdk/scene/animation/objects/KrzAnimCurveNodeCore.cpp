// The curve-node core of a curve node: a TzCurveNode named like the node that holds the curve
// core of its single channel, or one child per channel with that channel's curve core. Curve
// cores of connected curves are shared, never owned; the builder owns only the fresh cores it
// made for channels without a curve (ownership flag 1).
#include "scene/animation/objects/KrzAnimObjects.h"

#include "foundation/KrzDataTypeTraits.h"
#include "foundation/KrzMemory.h"
#include "objects/KrzDataType.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzCurveNode.h"

namespace krzsdk {

namespace {

const KrzDataTypeTraits* TraitOfKind(std::int32_t kind) noexcept
{
    switch (kind) {
    case KrzAnimCurveNode::TransformTranslation: return KrzDataTypeTraits::FindByName("Translation");
    case KrzAnimCurveNode::TransformRotation:
    case KrzAnimCurveNode::TransformQuaternion: return KrzDataTypeTraits::FindByName("Lcl Rotation");
    case KrzAnimCurveNode::TransformScaling: return KrzDataTypeTraits::FindByName("Scaling");
    default: return KrzDataTypeTraits::FindByName("Number");
    }
}

// The channel's curve core: the first curve's when it has one (shared), else a fresh one that the
// builder owns. Null when memory is short.
TzCurve* ChannelCurveCore(const KrzAnimCurveNode& node, int channel, bool& made) noexcept
{
    made = false;
    const KrzAnimCurve* curve = node.GetCurve(channel, 0);
    if (TzCurve* shared = curve ? curve->GetTzCurve() : nullptr) return shared;
    TzCurve* fresh = TzCurve::Create();
    made = fresh != nullptr;
    return fresh;
}

} // namespace

TzCurveNode* KrzAnimCurveNode::GetCore(bool noCreate) noexcept
{
    if (!mCore && !noCreate) {
        const KrzDataTypeTraits* trait = TraitOfKind(mTransformKind);
        mCore = TzCurveNode::Create(GetName(), trait, mTransformKind, 0);
        if (mCore && trait && trait == KrzDataTypeTraits::FindByName("Lcl Rotation"))
            mCore->SetQuaternionInterpolation(mQuaternionInterpolation);
    }
    DetachCore();
    if (!mCore) return nullptr;

    const int count = GetChannelsCount();
    if (count > 0) {
        mCoreFlags = static_cast<std::uint8_t*>(KrzCalloc(static_cast<std::size_t>(count), 1));
        // Without the flags a fresh curve core could not be told from a shared one.
        if (!mCoreFlags) return nullptr;
        mCoreFlagCount = count;
    }
    if (count == 1) {
        bool made = false;
        TzCurve* curve = ChannelCurveCore(*this, 0, made);
        if (!curve) return nullptr;
        mCoreFlags[0] = made ? 1 : 0;
        curve->SetDefaultValue(static_cast<float>(GetChannel(0).GetDouble()));
        mCore->SetCurve(curve, false);
        return mCore;
    }
    const KrzDataTypeTraits* number = KrzDataTypeTraits::FindByName("Number");
    for (int i = 0; i < count; ++i) {
        const KrzProperty channel = GetChannel(i);
        const KrzString name = channel.GetName();
        TzCurveNode* child = TzCurveNode::Create(name.Text(), number, 0, 0);
        bool made = false;
        TzCurve* curve = child ? ChannelCurveCore(*this, i, made) : nullptr;
        if (!curve) {
            TzCurveNode::Destroy(child);
            DetachCore();
            return nullptr;
        }
        mCoreFlags[i] = made ? 1 : 0;
        curve->SetDefaultValue(static_cast<float>(channel.GetDouble()));
        child->SetCurve(curve, false);
        if (mCore->AddChannel(child) < 0) {
            // The child must not take a shared curve core down with it.
            if (!made) child->SetCurve(nullptr, false);
            TzCurveNode::Destroy(child);
            DetachCore();
            return nullptr;
        }
    }
    return mCore;
}

void KrzAnimCurveNode::DetachCore() noexcept
{
    if (!mCore) return;
    const int count = GetChannelsCount();
    auto release = [&](TzCurveNode* holder, int i) {
        const KrzAnimCurve* curve = GetCurve(i, 0);
        TzCurve* shared = curve ? curve->GetTzCurve() : nullptr;
        if (shared && shared == holder->GetCurve()) holder->SetCurve(nullptr, false);
        if (!mCoreFlags || i >= mCoreFlagCount || mCoreFlags[i] == 0) holder->SetCurve(nullptr, false);
    };
    const int children = mCore->GetChannelCount();
    if (children > 0) {
        for (int i = 0; i < count && i < children; ++i) release(mCore->GetChannel(i), i);
    } else {
        for (int i = 0; i < count; ++i) release(mCore, i);
    }
    KrzFreeIfSet(mCoreFlags);
    mCoreFlags = nullptr;
    mCoreFlagCount = 0;
    if (TzCurveNode* warp = mCore->GetTimeWarp()) {
        // The warp belongs to whoever gave it; the core only lets go of it.
        warp->AddReference();
        mCore->SetTimeWarp(nullptr);
        warp->DropReference();
    }
    mCore->RemoveAllChannels();
}

void KrzAnimCurveNode::ReleaseCore() noexcept
{
    if (!mCore) return;
    DetachCore();
    TzCurveNode::Destroy(mCore);
    mCore = nullptr;
}

void KrzAnimCurveNode::DisownCoreCurve(int channel) noexcept
{
    if (mCoreFlags && channel >= 0 && channel < mCoreFlagCount) mCoreFlags[channel] = 0;
}

bool KrzAnimCurveNode::SetQuaternionInterpolation(std::uint16_t mode) noexcept
{
    if (mode > 4) return false;
    mQuaternionInterpolation = mode;
    if (mCore) mCore->SetQuaternionInterpolation(mode);
    return true;
}

void KrzAnimCurveNode::SetTransformKind(const KrzProperty& property) noexcept
{
    const KrzPropertyRef type = property.GetPropertyDataType();
    auto is = [&](KrzBuiltInDataType builtIn) {
        const KrzDataType& known = KrzGetBuiltInDataType(builtIn);
        return known.IsValid() && type == known;
    };
    if (is(KrzBuiltInDataType::LclTranslation)) mTransformKind = TransformTranslation;
    else if (is(KrzBuiltInDataType::LclRotation)) mTransformKind = TransformRotation;
    else if (is(KrzBuiltInDataType::LclQuaternion)) mTransformKind = TransformQuaternion;
    else if (is(KrzBuiltInDataType::LclScaling)) mTransformKind = TransformScaling;
    else mTransformKind = TransformNone;
}

void KrzAnimCurveNode::SyncChannelValues() noexcept
{
    for (int j = 0; j < GetChannelsCount(); ++j) {
        const KrzAnimCurve* curve = GetCurve(j, 0);
        if (const TzCurve* core = curve ? curve->GetTzCurve() : nullptr) {
            GetChannel(j).SetDouble(core->GetDefaultValue());
            continue;
        }
        const TzCurveNode* child = mCore ? mCore->GetChannel(j) : nullptr;
        if (child && child->GetCurve()) SetChannelValue(j, child->GetCurve()->GetDefaultValue());
    }
}

} // namespace krzsdk
