// Node pivot sets, their store rule, and the node's pivot accessors and bulk copies.
#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzPointerSet.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"

#include <algorithm>
#include <new>

namespace krzsdk {

namespace {

const KrzVector4 kZeroVector(0.0, 0.0, 0.0, 1.0);
const KrzVector4 kOneVector(1.0, 1.0, 1.0, 1.0);

bool SameXYZ(const KrzVector4& a, const KrzVector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

KrzVector4 ReadVector(const KrzProperty& property)
{
    return KrzVector4(property.GetVector());
}

KrzVectorTemplate3<double> ToStored(const KrzVector4& v)
{
    return {v.x, v.y, v.z};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KrzNodePivot

void KrzNodePivot::Reset() noexcept
{
    for (KrzVector4*& vector : mVectors) {
        KrzFreeIfSet(vector);
        vector = nullptr;
    }
    mRotationOrder = 0;
    mRotationSpaceForLimitOnly = 0;
    mQuaternionInterpolation = 0;
    mPivotState = 1;
}

const KrzVector4& KrzNodePivot::Default(int which) noexcept
{
    return which == GeometricScaling ? kOneVector : kZeroVector;
}

const KrzVector4& KrzNodePivot::Get(int which) const noexcept
{
    if (which < 0 || which >= VectorCount) return kZeroVector;
    return mVectors[which] ? *mVectors[which] : Default(which);
}

bool KrzNodePivot::Store(int which, const KrzVector4& value) noexcept
{
    if (which < 0 || which >= VectorCount) return false;
    if (!mVectors[which]) {
        void* memory = KrzMalloc(sizeof(KrzVector4));
        if (!memory) return false;
        mVectors[which] = new (memory) KrzVector4(value);
        return true;
    }
    *mVectors[which] = value;
    return true;
}

// ---------------------------------------------------------------------------------------------
// KrzNodePivots

KrzNodePivots::~KrzNodePivots()
{
    for (KrzNodePivot*& set : mSets) {
        if (!set) continue;
        set->~KrzNodePivot();
        KrzFree(set);
        set = nullptr;
    }
}

const KrzNodePivot& KrzNodePivots::SharedDefault() noexcept
{
    // Never freed: it lives as long as the process. Constant, so no reset is needed and no caller
    // can change what every node reads.
    static const KrzNodePivot shared;
    return shared;
}

void KrzNodePivots::Reset() noexcept
{
    for (int set = 0; set < 2; ++set) {
        if (mSets[set]) mSets[set]->Reset();
        mStates[set] = 1;
        mUntouched[set] = 1;
    }
}

const KrzNodePivot& KrzNodePivots::GetForRead(int set) const noexcept
{
    if (!ValidSet(set)) return SharedDefault();
    if (KrzNodePivot* record = mSets[set]) {
        record->mPivotState = mStates[set];
        return *record;
    }
    if (!mUntouched[set]) {
        // A touched set without a record (its creation failed before) gets one now.
        if (KrzNodePivot* record = const_cast<KrzNodePivots*>(this)->GetForWrite(set)) return *record;
    }
    return SharedDefault();
}

KrzNodePivot* KrzNodePivots::GetForWrite(int set) noexcept
{
    if (!ValidSet(set)) return nullptr;
    if (!mSets[set]) {
        void* memory = KrzMalloc(sizeof(KrzNodePivot));
        if (!memory) return nullptr;
        mSets[set] = new (memory) KrzNodePivot();
    }
    mSets[set]->mPivotState = mStates[set];
    return mSets[set];
}

bool KrzNodePivots::StoreVector(int set, int which, const KrzVector4& value) noexcept
{
    if (!ValidSet(set) || which < 0 || which >= KrzNodePivot::VectorCount) return false;
    if (mUntouched[set] && SameXYZ(value, KrzNodePivot::Default(which))) return false;
    KrzNodePivot* record = GetForWrite(set);
    if (!record) return false;
    mUntouched[set] = 0;
    return record->Store(which, value);
}

bool KrzNodePivots::StoreRotationOrder(int set, std::int32_t order) noexcept
{
    if (!ValidSet(set) || (mUntouched[set] && order == 0)) return false;
    KrzNodePivot* record = GetForWrite(set);
    if (!record) return false;
    mUntouched[set] = 0;
    record->mRotationOrder = order;
    return true;
}

bool KrzNodePivots::StoreQuaternionInterpolation(int set, std::int32_t mode) noexcept
{
    if (!ValidSet(set) || (mUntouched[set] && mode == 0)) return false;
    KrzNodePivot* record = GetForWrite(set);
    if (!record) return false;
    mUntouched[set] = 0;
    record->mQuaternionInterpolation = mode;
    return true;
}

void KrzNodePivots::SetState(int set, std::int32_t state) noexcept
{
    if (!ValidSet(set) || state == 1) return;
    mStates[set] = state;
    if (mSets[set]) mSets[set]->mPivotState = state;
}

// ---------------------------------------------------------------------------------------------
// KrzNode pivot accessors

void KrzNode::MirrorVector(int which, const KrzVector4& v) noexcept
{
    switch (which) {
    case KrzNodePivot::RotationOffset: mTransformData.SetRotationOffset(v); break;
    case KrzNodePivot::RotationPivot: mTransformData.SetRotationPivot(v); break;
    case KrzNodePivot::PreRotation: mTransformData.SetPreRotation(v); break;
    case KrzNodePivot::PostRotation: mTransformData.SetPostRotation(v); break;
    case KrzNodePivot::ScalingOffset: mTransformData.SetScalingOffset(v); break;
    case KrzNodePivot::ScalingPivot: mTransformData.SetScalingPivot(v); break;
    default: break;
    }
}

void KrzNode::StorePivotVector(int set, int which, const KrzVector4& vector) noexcept
{
    if (!KrzNodePivots::ValidSet(set)) return;
    mPivots.StoreVector(set, which, vector);
    // Set 0 and the transform data agree even when the store rule skipped the store.
    if (set == 0 && which < KrzNodePivot::GeometricTranslation) MirrorVector(which, vector);
}

void KrzNode::SetRotationOffset(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::RotationOffset, v); }
void KrzNode::SetRotationPivot(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::RotationPivot, v); }
void KrzNode::SetPreRotation(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::PreRotation, v); }
void KrzNode::SetPostRotation(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::PostRotation, v); }
void KrzNode::SetScalingOffset(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::ScalingOffset, v); }
void KrzNode::SetScalingPivot(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::ScalingPivot, v); }
void KrzNode::SetGeometricTranslation(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::GeometricTranslation, v); }
void KrzNode::SetGeometricRotation(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::GeometricRotation, v); }
void KrzNode::SetGeometricScaling(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::GeometricScaling, v); }

const KrzVector4& KrzNode::GetRotationOffset(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::RotationOffset); }
const KrzVector4& KrzNode::GetRotationPivot(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::RotationPivot); }
const KrzVector4& KrzNode::GetPreRotation(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::PreRotation); }
const KrzVector4& KrzNode::GetPostRotation(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::PostRotation); }
const KrzVector4& KrzNode::GetScalingOffset(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::ScalingOffset); }
const KrzVector4& KrzNode::GetScalingPivot(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::ScalingPivot); }

KrzVector4& KrzNode::GetGeometricTranslation(int set, KrzVector4& out) const noexcept
{
    return out = mPivots.GetForRead(set).Get(KrzNodePivot::GeometricTranslation);
}
KrzVector4 KrzNode::GetGeometricTranslation(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::GeometricTranslation); }
KrzVector4& KrzNode::GetGeometricRotation(int set, KrzVector4& out) const noexcept
{
    return out = mPivots.GetForRead(set).Get(KrzNodePivot::GeometricRotation);
}
KrzVector4 KrzNode::GetGeometricRotation(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::GeometricRotation); }
KrzVector4& KrzNode::GetGeometricScaling(int set, KrzVector4& out) const noexcept
{
    return out = mPivots.GetForRead(set).Get(KrzNodePivot::GeometricScaling);
}
KrzVector4 KrzNode::GetGeometricScaling(int set) const noexcept { return mPivots.GetForRead(set).Get(KrzNodePivot::GeometricScaling); }

void KrzNode::SetPivotState(int set, std::int32_t state) noexcept { mPivots.SetState(set, state); }

std::int32_t KrzNode::GetPivotState(int set, std::int32_t& state) const noexcept { return state = mPivots.GetState(set); }
std::int32_t KrzNode::GetPivotState(int set) const noexcept { return mPivots.GetState(set); }

void KrzNode::SetPivotStateRecursive(KrzNode* node, int set, std::int32_t state) noexcept
{
    if (!node) return;
    // Iterative and visit-once: raw links may form loops.
    KrzArray<KrzNode*> pending;
    detail::KrzPointerSet visited;
    pending.Add(node);
    while (pending.GetCount() > 0) {
        KrzNode* current = pending.RemoveLast();
        if (!visited.Insert(current)) {
            // Memory short: stop rather than risk walking a loop for ever.
            if (visited.Failed()) break;
            continue;
        }
        current->SetPivotState(set, state);
        // Read first to last (the child list fetches ahead in that direction), then turned round so
        // that the first child is taken first.
        const int base = pending.GetCount();
        for (int i = 0, count = current->GetChildCount(); i < count; ++i) pending.Add(current->GetChild(i));
        std::reverse(pending.begin() + base, pending.end());
    }
    pending.Free();
}

void KrzNode::SetRotationOrder(int set, std::int32_t order) noexcept
{
    if (!KrzNodePivots::ValidSet(set)) return;
    mPivots.StoreRotationOrder(set, order);
    if (set == 0) mTransformData.SetRotationOrder(order);
}

std::int32_t KrzNode::GetRotationOrder(int set, std::int32_t& order) const noexcept
{
    return order = mPivots.GetForRead(set).mRotationOrder;
}
std::int32_t KrzNode::GetRotationOrder(int set) const noexcept { return mPivots.GetForRead(set).mRotationOrder; }

void KrzNode::SetUseRotationSpaceForLimitOnly(int set, bool on) noexcept
{
    KrzNodePivot* record = mPivots.GetForWrite(set);
    if (!record) return;
    mPivots.Touch(set);
    record->mRotationSpaceForLimitOnly = on ? 1 : 0;
    if (set == 0) mTransformData.SetUseRotationSpaceForLimitOnly(on);
}

bool KrzNode::GetUseRotationSpaceForLimitOnly(int set) const noexcept
{
    return mPivots.GetForRead(set).mRotationSpaceForLimitOnly != 0;
}

void KrzNode::SetQuaternionInterpolation(int set, std::int32_t mode) noexcept
{
    if (!KrzNodePivots::ValidSet(set)) return;
    if (set == 0) QuaternionInterpolate.SetEnum(mode);
    mPivots.StoreQuaternionInterpolation(set, mode);
}

std::int32_t KrzNode::GetQuaternionInterpolation(int set) const noexcept
{
    return mPivots.GetForRead(set).mQuaternionInterpolation;
}

bool KrzNode::SetInheritType(std::int32_t type) noexcept
{
    const bool written = InheritType.SetEnum(type);
    mTransformData.SetInheritType(type);
    return written;
}

std::int32_t KrzNode::GetInheritType(std::int32_t& type) const noexcept { return type = InheritType.GetEnum(); }
std::int32_t KrzNode::GetInheritType() const noexcept { return InheritType.GetEnum(); }

bool KrzNode::SetRotationActive(bool on) noexcept
{
    mTransformData.GetRotationLimits().SetActive(on);
    return RotationActive.SetBool(on);
}

bool KrzNode::SetRotationActiveProperty(bool on) noexcept { return RotationActive.SetBool(on); }
bool KrzNode::GetRotationActive() const noexcept { return RotationActive.GetBool(); }

namespace {

void WriteAxes(const KrzProperty& x, const KrzProperty& y, const KrzProperty& z, const KrzVector4& v)
{
    KrzProperty(x).SetDouble(v.x);
    KrzProperty(y).SetDouble(v.y);
    KrzProperty(z).SetDouble(v.z);
}

KrzVector4& ReadAxes(const KrzProperty& x, const KrzProperty& y, const KrzProperty& z, KrzVector4& out)
{
    out = KrzVector4(x.GetDouble(), y.GetDouble(), z.GetDouble(), 0.0);
    return out;
}

} // namespace

void KrzNode::SetRotationStiffness(const KrzVector4& v) noexcept { WriteAxes(RotationStiffnessX, RotationStiffnessY, RotationStiffnessZ, v); }
KrzVector4& KrzNode::GetRotationStiffness(KrzVector4& out) const noexcept { return ReadAxes(RotationStiffnessX, RotationStiffnessY, RotationStiffnessZ, out); }
void KrzNode::SetMinDampRange(const KrzVector4& v) noexcept { WriteAxes(MinDampRangeX, MinDampRangeY, MinDampRangeZ, v); }
KrzVector4& KrzNode::GetMinDampRange(KrzVector4& out) const noexcept { return ReadAxes(MinDampRangeX, MinDampRangeY, MinDampRangeZ, out); }
void KrzNode::SetMaxDampRange(const KrzVector4& v) noexcept { WriteAxes(MaxDampRangeX, MaxDampRangeY, MaxDampRangeZ, v); }
KrzVector4& KrzNode::GetMaxDampRange(KrzVector4& out) const noexcept { return ReadAxes(MaxDampRangeX, MaxDampRangeY, MaxDampRangeZ, out); }
void KrzNode::SetMinDampStrength(const KrzVector4& v) noexcept { WriteAxes(MinDampStrengthX, MinDampStrengthY, MinDampStrengthZ, v); }
KrzVector4& KrzNode::GetMinDampStrength(KrzVector4& out) const noexcept { return ReadAxes(MinDampStrengthX, MinDampStrengthY, MinDampStrengthZ, out); }
void KrzNode::SetMaxDampStrength(const KrzVector4& v) noexcept { WriteAxes(MaxDampStrengthX, MaxDampStrengthY, MaxDampStrengthZ, v); }
KrzVector4& KrzNode::GetMaxDampStrength(KrzVector4& out) const noexcept { return ReadAxes(MaxDampStrengthX, MaxDampStrengthY, MaxDampStrengthZ, out); }
void KrzNode::SetPreferedAngle(const KrzVector4& v) noexcept { WriteAxes(PreferedAngleX, PreferedAngleY, PreferedAngleZ, v); }
KrzVector4& KrzNode::GetPreferedAngle(KrzVector4& out) const noexcept { return ReadAxes(PreferedAngleX, PreferedAngleY, PreferedAngleZ, out); }

// ---------------------------------------------------------------------------------------------
// Bulk copies

namespace {

struct LimitProperties {
    const KrzProperty* active;
    const KrzProperty* axes[6];  // min X, Y, Z, max X, Y, Z
    const KrzProperty* minimum;
    const KrzProperty* maximum;
};

bool RecordMatches(const LimitProperties& p, const KrzRangeLimits& limits)
{
    if (p.active->GetBool() != limits.GetActive()) return false;
    const bool bits[6] = {limits.GetMinXActive(), limits.GetMinYActive(), limits.GetMinZActive(),
                          limits.GetMaxXActive(), limits.GetMaxYActive(), limits.GetMaxZActive()};
    for (int i = 0; i < 6; ++i) {
        if (p.axes[i]->GetBool() != bits[i]) return false;
    }
    return SameXYZ(ReadVector(*p.minimum), limits.GetMin()) && SameXYZ(ReadVector(*p.maximum), limits.GetMax());
}

void CopyRecord(const LimitProperties& p, KrzRangeLimits& limits)
{
    limits.SetActive(p.active->GetBool());
    limits.SetMinActive(p.axes[0]->GetBool(), p.axes[1]->GetBool(), p.axes[2]->GetBool());
    limits.SetMaxActive(p.axes[3]->GetBool(), p.axes[4]->GetBool(), p.axes[5]->GetBool());
    limits.SetMin(ReadVector(*p.minimum));
    limits.SetMax(ReadVector(*p.maximum));
}

void WriteRecord(const LimitProperties& p, const KrzRangeLimits& limits)
{
    KrzProperty(*p.active).SetBool(limits.GetActive());
    const bool bits[6] = {limits.GetMinXActive(), limits.GetMinYActive(), limits.GetMinZActive(),
                          limits.GetMaxXActive(), limits.GetMaxYActive(), limits.GetMaxZActive()};
    for (int i = 0; i < 3; ++i) KrzProperty(*p.axes[i]).SetBool(bits[i]);
    KrzProperty(*p.minimum).SetVector(ToStored(limits.GetMin()));
    for (int i = 3; i < 6; ++i) KrzProperty(*p.axes[i]).SetBool(bits[i]);
    KrzProperty(*p.maximum).SetVector(ToStored(limits.GetMax()));
}

} // namespace

bool KrzNode::LimitsMatchProperties() const noexcept
{
    const LimitProperties t{&TranslationActive, {&TranslationMinX, &TranslationMinY, &TranslationMinZ, &TranslationMaxX, &TranslationMaxY, &TranslationMaxZ}, &TranslationMin, &TranslationMax};
    const LimitProperties r{&RotationActive, {&RotationMinX, &RotationMinY, &RotationMinZ, &RotationMaxX, &RotationMaxY, &RotationMaxZ}, &RotationMin, &RotationMax};
    const LimitProperties s{&ScalingActive, {&ScalingMinX, &ScalingMinY, &ScalingMinZ, &ScalingMaxX, &ScalingMaxY, &ScalingMaxZ}, &ScalingMin, &ScalingMax};
    return RecordMatches(t, mTransformData.GetTranslationLimits()) &&
           RecordMatches(r, mTransformData.GetRotationLimits()) && RecordMatches(s, mTransformData.GetScalingLimits());
}

void KrzNode::CopyLimitsFromProperties() noexcept
{
    const LimitProperties t{&TranslationActive, {&TranslationMinX, &TranslationMinY, &TranslationMinZ, &TranslationMaxX, &TranslationMaxY, &TranslationMaxZ}, &TranslationMin, &TranslationMax};
    const LimitProperties r{&RotationActive, {&RotationMinX, &RotationMinY, &RotationMinZ, &RotationMaxX, &RotationMaxY, &RotationMaxZ}, &RotationMin, &RotationMax};
    const LimitProperties s{&ScalingActive, {&ScalingMinX, &ScalingMinY, &ScalingMinZ, &ScalingMaxX, &ScalingMaxY, &ScalingMaxZ}, &ScalingMin, &ScalingMax};
    CopyRecord(t, mTransformData.GetTranslationLimits());
    CopyRecord(r, mTransformData.GetRotationLimits());
    CopyRecord(s, mTransformData.GetScalingLimits());
}

void KrzNode::ApplyQuaternionInterpolationToStacks(std::int32_t mode) noexcept
{
    KrzScene* scene = GetScene();
    if (!scene) return;
    const int count = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int i = 0; i < count; ++i) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, i));
        if (KrzAnimCurveNode* curveNode = LclRotation.GetCurveNodeInStack(stack)) {
            curveNode->SetQuaternionInterpolation(mode);
        }
    }
}

void KrzNode::UpdatePivotsFromProperties() noexcept
{
    const KrzProperty* vectors[] = {&RotationOffset, &RotationPivot, &ScalingOffset, &ScalingPivot,
                                    &PreRotation, &PostRotation, &GeometricTranslation, &GeometricRotation};
    bool anything = false;
    for (const KrzProperty* property : vectors) {
        if (!SameXYZ(ReadVector(*property), KrzVector4(0.0, 0.0, 0.0, 0.0))) {
            anything = true;
            break;
        }
    }
    if (!anything) anything = !SameXYZ(ReadVector(GeometricScaling), kOneVector);
    if (!anything) anything = RotationOrder.GetEnum() != 0 || QuaternionInterpolate.GetEnum() != 0;

    if (anything) {
        const std::int32_t order = RotationOrder.GetEnum();
        mPivots.StoreRotationOrder(0, order);
        mTransformData.SetRotationOrder(order);
        StorePivotVector(0, KrzNodePivot::RotationOffset, ReadVector(RotationOffset));
        StorePivotVector(0, KrzNodePivot::RotationPivot, ReadVector(RotationPivot));
        StorePivotVector(0, KrzNodePivot::PreRotation, ReadVector(PreRotation));
        StorePivotVector(0, KrzNodePivot::PostRotation, ReadVector(PostRotation));
        StorePivotVector(0, KrzNodePivot::ScalingOffset, ReadVector(ScalingOffset));
        StorePivotVector(0, KrzNodePivot::ScalingPivot, ReadVector(ScalingPivot));
        StorePivotVector(0, KrzNodePivot::GeometricTranslation, ReadVector(GeometricTranslation));
        StorePivotVector(0, KrzNodePivot::GeometricRotation, ReadVector(GeometricRotation));
        StorePivotVector(0, KrzNodePivot::GeometricScaling, ReadVector(GeometricScaling));
        SetUseRotationSpaceForLimitOnly(0, RotationSpaceForLimitOnly.GetBool());
        SetQuaternionInterpolation(0, QuaternionInterpolate.GetEnum());
        // An untouched set without a record reads the constant defaults: nothing to reset.
        if (KrzNodePivot* destination = mPivots.GetRecord(1)) destination->Reset();
    }

    if (!LimitsMatchProperties()) CopyLimitsFromProperties();

    const std::int32_t mode = QuaternionInterpolate.GetEnum();
    if (mode != 0) ApplyQuaternionInterpolationToStacks(mode);
}

void KrzNode::UpdatePropertiesFromPivots() noexcept
{
    const KrzNodePivot& set = mPivots.GetForRead(0);
    RotationOffset.SetVector(ToStored(set.Get(KrzNodePivot::RotationOffset)));
    RotationPivot.SetVector(ToStored(set.Get(KrzNodePivot::RotationPivot)));
    PreRotation.SetVector(ToStored(set.Get(KrzNodePivot::PreRotation)));
    PostRotation.SetVector(ToStored(set.Get(KrzNodePivot::PostRotation)));
    ScalingOffset.SetVector(ToStored(set.Get(KrzNodePivot::ScalingOffset)));
    ScalingPivot.SetVector(ToStored(set.Get(KrzNodePivot::ScalingPivot)));
    GeometricTranslation.SetVector(ToStored(set.Get(KrzNodePivot::GeometricTranslation)));
    GeometricRotation.SetVector(ToStored(set.Get(KrzNodePivot::GeometricRotation)));
    GeometricScaling.SetVector(ToStored(set.Get(KrzNodePivot::GeometricScaling)));
    RotationOrder.SetEnum(set.mRotationOrder);
    RotationSpaceForLimitOnly.SetBool(set.mRotationSpaceForLimitOnly != 0);
    QuaternionInterpolate.SetEnum(set.mQuaternionInterpolation);

    const LimitProperties t{&TranslationActive, {&TranslationMinX, &TranslationMinY, &TranslationMinZ, &TranslationMaxX, &TranslationMaxY, &TranslationMaxZ}, &TranslationMin, &TranslationMax};
    const LimitProperties r{&RotationActive, {&RotationMinX, &RotationMinY, &RotationMinZ, &RotationMaxX, &RotationMaxY, &RotationMaxZ}, &RotationMin, &RotationMax};
    const LimitProperties s{&ScalingActive, {&ScalingMinX, &ScalingMinY, &ScalingMinZ, &ScalingMaxX, &ScalingMaxY, &ScalingMaxZ}, &ScalingMin, &ScalingMax};
    WriteRecord(t, mTransformData.GetTranslationLimits());
    WriteRecord(r, mTransformData.GetRotationLimits());
    WriteRecord(s, mTransformData.GetScalingLimits());
}

void KrzNode::UpdateTransformDataFromPivotSet(int set) noexcept
{
    if (!KrzNodePivots::ValidSet(set)) return;
    const KrzNodePivot& pivot = mPivots.GetForRead(set);
    mTransformData.SetRotationOrder(pivot.mRotationOrder);
    mTransformData.SetUseRotationSpaceForLimitOnly(pivot.mRotationSpaceForLimitOnly != 0);
    for (int which = KrzNodePivot::RotationOffset; which <= KrzNodePivot::ScalingPivot; ++which) {
        MirrorVector(which, pivot.Get(which));
    }
}

} // namespace krzsdk
