// Node pivot sets, their store rule, the node's pivot accessors and bulk copies, and the
// conversion that resets the pivot sets into the local transforms and their animation.
#include "foundation/KrzMemory.h"
#include "foundation/math/KrzGeneralMatrix.h"
#include "geometry/KrzGeometry.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "foundation/detail/KrzPointerSet.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzNode.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace krzsdk {

namespace {

// Keeps a node's two pivot sets in step with its transform data and its properties, and can fold
// the pivots into local transforms and curves. A record comes into being on the first store that
// departs from the defaults; until then reads get a shared constant. The setters mirror set 0 into
// the transform data, and the bulk copies carry set 0 and the limits to and from the properties.
// The conversion bakes pivots into offsets, clears the destination set, converts the animation by
// the difference of the sets and clears the source last, so its steps cannot change places.
const KrzVector4 kZeroVector(0.0, 0.0, 0.0, 1.0);
const KrzVector4 kOneVector(1.0, 1.0, 1.0, 1.0);

// Exact comparison without w: (0,0,0,0) read from a property equals the default (0,0,0,1). A NaN
// equals nothing, so it counts as a change.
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
    // Freeing the vectors brings Get back to the defaults. References handed out by Get for stored
    // vectors are dead after this.
    for (KrzVector4*& vector : mVectors) {
        KrzFreeIfSet(vector);
        vector = nullptr;
    }
    mRotationOrder = 0;
    mRotationSpaceForLimitOnly = 0;
    mQuaternionInterpolation = 0;
    // The conversion treats a set as active only at state 0, so 1 leaves it out.
    mPivotState = 1;
}

const KrzVector4& KrzNodePivot::Default(int which) noexcept
{
    // Scaling is neutral at one; the other entries are neutral at zero.
    return which == GeometricScaling ? kOneVector : kZeroVector;
}

// An index out of range reads as the zero vector. The reference points into the record or at a
// constant, so a later Store into an existing entry shows through it.
const KrzVector4& KrzNodePivot::Get(int which) const noexcept
{
    if (which < 0 || which >= VectorCount) return kZeroVector;
    return mVectors[which] ? *mVectors[which] : Default(which);
}

// The entry is allocated on its first store and overwritten in place afterwards. False means a bad
// index or no memory, and the earlier state then stands.
bool KrzNodePivot::Store(int which, const KrzVector4& value) noexcept
{
    if (which < 0 || which >= VectorCount) return false;
    if (!mVectors[which]) {
        void* memory = KrzMalloc(sizeof(KrzVector4));
        if (!memory) return false;
        // KrzMalloc gives raw memory, so the vector is constructed in it.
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
        // The record was built by placement in KrzMalloc memory: the destructor is run by hand and
        // the memory goes back through KrzFree, where delete would not match.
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

// Existing records stay allocated and are only emptied, so pointers to them remain valid while the
// vectors in them do not.
void KrzNodePivots::Reset() noexcept
{
    for (int set = 0; set < 2; ++set) {
        if (mSets[set]) mSets[set]->Reset();
        mStates[set] = 1;
        // Untouched again, so that storing a default value is once more skipped.
        mUntouched[set] = 1;
    }
}

// Does not return null: an invalid set, an untouched set and a failed creation all read the shared
// defaults.
const KrzNodePivot& KrzNodePivots::GetForRead(int set) const noexcept
{
    if (!ValidSet(set)) return SharedDefault();
    if (KrzNodePivot* record = mSets[set]) {
        // mStates is the master because it also covers a set without a record; the copy in the
        // record is refreshed on access.
        record->mPivotState = mStates[set];
        return *record;
    }
    if (!mUntouched[set]) {
        // A touched set without a record (its creation failed before) gets one now.
        if (KrzNodePivot* record = const_cast<KrzNodePivots*>(this)->GetForWrite(set)) return *record;
    }
    return SharedDefault();
}

// Creates the record if needed but leaves the untouched flag alone, so each caller clears it once
// it means to store. Null for an invalid set or when memory is short.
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

// The store rule: an untouched set ignores default values and so gets no record. A geometric
// scaling of (1,1,1) is skipped on a fresh set, but is stored once a rotation pivot of (5,0,0) has
// touched the set. False covers both a skipped and a failed store.
bool KrzNodePivots::StoreVector(int set, int which, const KrzVector4& value) noexcept
{
    if (!ValidSet(set) || which < 0 || which >= KrzNodePivot::VectorCount) return false;
    if (mUntouched[set] && SameXYZ(value, KrzNodePivot::Default(which))) return false;
    KrzNodePivot* record = GetForWrite(set);
    if (!record) return false;
    // Cleared before the store, so the set counts as touched even if the vector finds no memory.
    mUntouched[set] = 0;
    return record->Store(which, value);
}

bool KrzNodePivots::StoreRotationOrder(int set, std::int32_t order) noexcept
{
    // The same store rule, with order 0 as the default.
    if (!ValidSet(set) || (mUntouched[set] && order == 0)) return false;
    KrzNodePivot* record = GetForWrite(set);
    if (!record) return false;
    mUntouched[set] = 0;
    record->mRotationOrder = order;
    return true;
}

bool KrzNodePivots::StoreQuaternionInterpolation(int set, std::int32_t mode) noexcept
{
    // The same store rule, with mode 0 as the default.
    if (!ValidSet(set) || (mUntouched[set] && mode == 0)) return false;
    KrzNodePivot* record = GetForWrite(set);
    if (!record) return false;
    mUntouched[set] = 0;
    record->mQuaternionInterpolation = mode;
    return true;
}

void KrzNodePivots::SetState(int set, std::int32_t state) noexcept
{
    // State 1 is ignored, so a set once given state 0 does not go back through here; Reset does
    // that.
    if (!ValidSet(set) || state == 1) return;
    mStates[set] = state;
    if (mSets[set]) mSets[set]->mPivotState = state;
}

// ---------------------------------------------------------------------------------------------
// KrzNode pivot accessors

void KrzNode::MirrorVector(int which, const KrzVector4& v) noexcept
{
    // The geometric entries have no counterpart in the transform data and fall through to the
    // default case.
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

// Common path of the vector setters. The mirror test relies on the six rotation and scaling
// entries coming before GeometricTranslation in the enumeration.
void KrzNode::StorePivotVector(int set, int which, const KrzVector4& vector) noexcept
{
    if (!KrzNodePivots::ValidSet(set)) return;
    mPivots.StoreVector(set, which, vector);
    // Set 0 and the transform data agree even when the store rule skipped the store.
    if (set == 0 && which < KrzNodePivot::GeometricTranslation) MirrorVector(which, vector);
}

// For set 0 the first six setters also change the transform data, while the three geometric ones
// reach the pivot set alone. An invalid set is ignored.
void KrzNode::SetRotationOffset(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::RotationOffset, v); }
void KrzNode::SetRotationPivot(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::RotationPivot, v); }
void KrzNode::SetPreRotation(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::PreRotation, v); }
void KrzNode::SetPostRotation(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::PostRotation, v); }
void KrzNode::SetScalingOffset(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::ScalingOffset, v); }
void KrzNode::SetScalingPivot(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::ScalingPivot, v); }
void KrzNode::SetGeometricTranslation(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::GeometricTranslation, v); }
void KrzNode::SetGeometricRotation(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::GeometricRotation, v); }
void KrzNode::SetGeometricScaling(int set, const KrzVector4& v) noexcept { StorePivotVector(set, KrzNodePivot::GeometricScaling, v); }

// These six return references, into the record or to a default. Copy the value if it must outlive
// a later store or a reset of the set.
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
// The geometric getters hand out copies, which stay valid whatever happens to the record.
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

// A state of 1 has no effect here, as SetState ignores it.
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
        // Turns round just this node's children; the entries below base belong to nodes found
        // earlier. Children A, B become B, A, and RemoveLast then takes A.
        std::reverse(pending.begin() + base, pending.end());
    }
    pending.Free();
}

void KrzNode::SetRotationOrder(int set, std::int32_t order) noexcept
{
    if (!KrzNodePivots::ValidSet(set)) return;
    // The result is not needed: the store rule may skip order 0 on an untouched set, and the
    // transform data of set 0 takes the order all the same.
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
    // Goes past the store rule: even switching off creates the record and touches the set, after
    // which default values are stored too.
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
    // For set 0 the property is written as well, even when the store rule skips the mode.
    if (set == 0) QuaternionInterpolate.SetEnum(mode);
    mPivots.StoreQuaternionInterpolation(set, mode);
}

std::int32_t KrzNode::GetQuaternionInterpolation(int set) const noexcept
{
    return mPivots.GetForRead(set).mQuaternionInterpolation;
}

bool KrzNode::SetInheritType(std::int32_t type) noexcept
{
    // The result speaks for the property alone; the transform data takes the type in either case.
    const bool written = InheritType.SetEnum(type);
    mTransformData.SetInheritType(type);
    return written;
}

std::int32_t KrzNode::GetInheritType(std::int32_t& type) const noexcept { return type = InheritType.GetEnum(); }
std::int32_t KrzNode::GetInheritType() const noexcept { return InheritType.GetEnum(); }

bool KrzNode::SetRotationActive(bool on) noexcept
{
    // The limit record and the property change together here, whereas SetRotationActiveProperty
    // below writes only the property.
    mTransformData.GetRotationLimits().SetActive(on);
    return RotationActive.SetBool(on);
}

bool KrzNode::SetRotationActiveProperty(bool on) noexcept { return RotationActive.SetBool(on); }
bool KrzNode::GetRotationActive() const noexcept { return RotationActive.GetBool(); }

namespace {

// The parameters are const, so each write goes through a copy of the KrzProperty handle, which
// refers to the same property.
void WriteAxes(const KrzProperty& x, const KrzProperty& y, const KrzProperty& z, const KrzVector4& v)
{
    KrzProperty(x).SetDouble(v.x);
    KrzProperty(y).SetDouble(v.y);
    KrzProperty(z).SetDouble(v.z);
}

KrzVector4& ReadAxes(const KrzProperty& x, const KrzProperty& y, const KrzProperty& z, KrzVector4& out)
{
    // The three axes are separate properties; w has no source and is set to 0.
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

// Lets one set of helpers serve translation, rotation and scaling. The bit arrays below must
// follow the order of axes: 0 to 2 for the minimum, 3 to 5 for the maximum.
struct LimitProperties {
    const KrzProperty* active;
    const KrzProperty* axes[6];  // min X, Y, Z, max X, Y, Z
    const KrzProperty* minimum;
    const KrzProperty* maximum;
};

// Compares exactly, so the smallest difference in a limit value asks for a copy.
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

// From properties to the limit record; WriteRecord is the way back.
void CopyRecord(const LimitProperties& p, KrzRangeLimits& limits)
{
    limits.SetActive(p.active->GetBool());
    limits.SetMinActive(p.axes[0]->GetBool(), p.axes[1]->GetBool(), p.axes[2]->GetBool());
    limits.SetMaxActive(p.axes[3]->GetBool(), p.axes[4]->GetBool(), p.axes[5]->GetBool());
    limits.SetMin(ReadVector(*p.minimum));
    limits.SetMax(ReadVector(*p.maximum));
}

// From the limit record to properties, each group of switches ahead of its vector.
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

// Lets UpdatePivotsFromProperties leave the transform data alone when switches and values already
// agree.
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
    // A node outside a scene has no stacks to reach, so the mode then stays in the node.
    KrzScene* scene = GetScene();
    if (!scene) return;
    const int count = scene->GetSrcObjectCount(KrzAnimStack::ClassId);
    for (int i = 0; i < count; ++i) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, i));
        // Stacks in which the rotation has no curve node are passed over; none is created.
        if (KrzAnimCurveNode* curveNode = LclRotation.GetCurveNodeInStack(stack)) {
            curveNode->SetQuaternionInterpolation(mode);
        }
    }
}

void KrzNode::UpdatePivotsFromProperties() noexcept
{
    // Looks for one value off its default. If all are at their defaults, set 0 is not written at
    // all and keeps what it holds.
    const KrzProperty* vectors[] = {&RotationOffset, &RotationPivot, &ScalingOffset, &ScalingPivot,
                                    &PreRotation, &PostRotation, &GeometricTranslation, &GeometricRotation};
    bool anything = false;
    for (const KrzProperty* property : vectors) {
        if (!SameXYZ(ReadVector(*property), KrzVector4(0.0, 0.0, 0.0, 0.0))) {
            anything = true;
            break;
        }
    }
    // Tested apart from the others because its default is one, not zero.
    if (!anything) anything = !SameXYZ(ReadVector(GeometricScaling), kOneVector);
    if (!anything) anything = RotationOrder.GetEnum() != 0 || QuaternionInterpolate.GetEnum() != 0;

    if (anything) {
        const std::int32_t order = RotationOrder.GetEnum();
        // Together these two lines do what SetRotationOrder does for set 0: store under the rule,
        // then mirror in every case.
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
        // This call touches set 0 whatever the switch says, so a set 0 record normally exists from
        // here on.
        SetUseRotationSpaceForLimitOnly(0, RotationSpaceForLimitOnly.GetBool());
        SetQuaternionInterpolation(0, QuaternionInterpolate.GetEnum());
        // An untouched set without a record reads the constant defaults: nothing to reset.
        if (KrzNodePivot* destination = mPivots.GetRecord(1)) destination->Reset();
    }

    // The limits are checked even when the pivots were all at their defaults.
    if (!LimitsMatchProperties()) CopyLimitsFromProperties();

    // Mode 0 is not handed on, so curve nodes with a mode of their own keep it.
    const std::int32_t mode = QuaternionInterpolate.GetEnum();
    if (mode != 0) ApplyQuaternionInterpolationToStacks(mode);
}

void KrzNode::UpdatePropertiesFromPivots() noexcept
{
    // An untouched set 0 reads as the defaults, and these then overwrite the properties. Values
    // held only in the properties must first go through UpdatePivotsFromProperties.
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
    // The limits come from the transform data, since pivot sets do not hold them.
    WriteRecord(t, mTransformData.GetTranslationLimits());
    WriteRecord(r, mTransformData.GetRotationLimits());
    WriteRecord(s, mTransformData.GetScalingLimits());
}

// Unlike the setters, this can load either set into the transform data, which then holds the
// values of that set until set 0 is written or loaded again.
void KrzNode::UpdateTransformDataFromPivotSet(int set) noexcept
{
    if (!KrzNodePivots::ValidSet(set)) return;
    const KrzNodePivot& pivot = mPivots.GetForRead(set);
    mTransformData.SetRotationOrder(pivot.mRotationOrder);
    mTransformData.SetUseRotationSpaceForLimitOnly(pivot.mRotationSpaceForLimitOnly != 0);
    // Relies on the entries from RotationOffset to ScalingPivot being consecutive; the geometric
    // ones lie outside.
    for (int which = KrzNodePivot::RotationOffset; which <= KrzNodePivot::ScalingPivot; ++which) {
        MirrorVector(which, pivot.Get(which));
    }
}


// ---------------------------------------------------------------------------------------------
// Pivot reset and pivot animation conversion

namespace {

// Has w 0, where kZeroVector has 1, and so matches the differences built below, which also set w
// to 0.
const KrzVector4 kNoVector(0.0, 0.0, 0.0, 0.0);

KrzMatrix TranslationMatrix(const KrzVector4& t)
{
    KrzMatrix m;
    // w is cleared because vectors read from a pivot set may carry 1 there.
    m.SetTranslation(KrzVector4(t.x, t.y, t.z, 0.0));
    return m;
}

KrzMatrix RotationMatrix(const KrzVector4& r)
{
    KrzMatrix m;
    m.SetRotation(KrzVector4(r.x, r.y, r.z, 0.0));
    return m;
}

KrzMatrix ScalingMatrix(const KrzVector4& s)
{
    KrzMatrix m;
    m.SetScaling(KrzVector4(s.x, s.y, s.z, 0.0));
    return m;
}

bool Differs(const KrzVector4& a, const KrzVector4& b)
{
    return a != b;
}

// Each node once, depth first, each before its children, children in order; raw links may loop.
template <typename Visit>
void WalkOnce(KrzNode* start, Visit visit)
{
    if (!start) return;
    KrzArray<KrzNode*> pending;
    detail::KrzPointerSet visited;
    pending.Add(start);
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        if (!visited.Insert(node)) {
            // A failed insert cannot tell a new node from a visited one, so the walk ends early
            // and the remaining nodes are not visited.
            if (visited.Failed()) break;
            continue;
        }
        // Runs before the children are read, so a visit sees its node ahead of all nodes first
        // reached through it.
        visit(node);
        const int base = pending.GetCount();
        for (int i = 0, count = node->GetChildCount(); i < count; ++i) pending.Add(node->GetChild(i));
        std::reverse(pending.begin() + base, pending.end());
    }
    pending.Free();
}

// The node's curve node for a property in the base layer of the stack.
KrzAnimCurveNode* CurveNodeIn(const KrzProperty& property, KrzAnimStack* stack, bool create)
{
    // Without a stack or a layer there is no curve node, and callers must expect null even with
    // create set.
    KrzAnimLayer* layer = stack ? stack->AnimLayerAt(0) : nullptr;
    return layer ? property.GetCurveNode(layer, create) : nullptr;
}

} // namespace

// The order carries the result. Baking first folds rotation pivots and scaling offsets into
// offsets. The destination is then cleared, so the difference between the sets is what the source
// holds. State 0 makes the source count, and the conversion moves that difference into local
// values and curves. Only now can the source be cleared; sooner, its pivots would be lost without
// having been converted. The limits come last, because resetting them reads the pivot properties
// again.
void KrzNode::ResetPivotSetAndConvertAnimation(double frameRate, bool keyReduce, bool keepPivots,
                                               bool resetLimits) noexcept
{
    // The start node has no parent to hand an offset down, hence the zero vector.
    if (!keepPivots) BakePivotsIntoOffset(kNoVector);
    ResetPivotSet(eDestinationPivot);
    SetPivotStateRecursive(this, eSourcePivot, 0);
    ConvertPivotAnimationRecursive(nullptr, eDestinationPivot, frameRate, keyReduce);
    ResetPivotSet(eSourcePivot);
    if (resetLimits) ResetLimitsRecursive(this);
}

// Clears the set on this node and its descendants. The setters are used so that set 0 reaches the
// transform data too, while an untouched set stays without a record.
void KrzNode::ResetPivotSet(int set) noexcept
{
    if (!KrzNodePivots::ValidSet(set)) return;
    WalkOnce(this, [set](KrzNode* node) {
        KrzNodePivots& pivots = node->mPivots;
        if (!pivots.IsUntouched(set)) node->SetRotationOrder(set, 0);
        // An untouched set skips the line above, yet the transform data may hold another order.
        if (set == 0) node->mTransformData.SetRotationOrder(0);
        node->SetRotationPivot(set, kNoVector);
        node->SetScalingPivot(set, kNoVector);
        node->SetRotationOffset(set, kNoVector);
        node->SetScalingOffset(set, kNoVector);
        node->SetGeometricTranslation(set, kNoVector);
        node->SetGeometricRotation(set, kNoVector);
        node->SetGeometricScaling(set, KrzVector4(1.0, 1.0, 1.0, 1.0));
        if (set == 0) node->QuaternionInterpolate.SetEnum(0);
        // Stored directly, since the property of set 0 was already written above.
        if (!pivots.IsUntouched(set)) pivots.StoreQuaternionInterpolation(set, 0);
        // Pre- and post-rotation that serve only the limits do not move the node, so they stay
        // with those limits.
        if (!node->GetUseRotationSpaceForLimitOnly(set)) {
            node->SetPreRotation(set, kNoVector);
            node->SetPostRotation(set, kNoVector);
        }
        if (KrzGeometry* geometry = node->GetGeometry()) geometry->SetPivot(KrzMatrix());
        // The pivot properties follow set 0: a later copy from the properties (the limit reset
        // ends with one) must not bring the old pivots back on top of the converted motion.
        if (set == 0) {
            // Read back rather than assumed to be default: a pre- or post-rotation kept above must
            // reach its property unchanged.
            const KrzNodePivot& reset = pivots.GetForRead(0);
            KrzProperty* vectors[] = {&node->RotationOffset, &node->RotationPivot, &node->PreRotation,
                                      &node->PostRotation, &node->ScalingOffset, &node->ScalingPivot,
                                      &node->GeometricTranslation, &node->GeometricRotation, &node->GeometricScaling};
            // Must follow the order of the array above, as the loop pairs the two by index.
            const int which[] = {KrzNodePivot::RotationOffset, KrzNodePivot::RotationPivot, KrzNodePivot::PreRotation,
                                 KrzNodePivot::PostRotation, KrzNodePivot::ScalingOffset, KrzNodePivot::ScalingPivot,
                                 KrzNodePivot::GeometricTranslation, KrzNodePivot::GeometricRotation,
                                 KrzNodePivot::GeometricScaling};
            for (int i = 0; i < 9; ++i) vectors[i]->SetVector(ToStored(reset.Get(which[i])));
            node->RotationOrder.SetEnum(reset.mRotationOrder);
        }
    });
}

// Removes rotation pivots and scaling offsets without moving the result. With rotation pivot p and
// scaling offset c, d = p - c: the node's own frame shifts by d, and its geometry and children
// take -d to stay in place. For p = (5,0,0) and c = (1,0,0), d is (4,0,0): the rotation offset
// grows by 5 in x, while scaling pivot and geometric translation drop by 4. A child without pivots
// then adds -4 to its rotation offset and hands down zero.
void KrzNode::BakePivotsIntoOffset(const KrzVector4& offset) noexcept
{
    // Each node with the vector its parent handed down.
    struct Pending {
        KrzNode* node;
        KrzVector4 offset;
    };
    KrzArray<Pending> pending;
    // A node reachable on two ways takes the offset of the first one to arrive.
    detail::KrzPointerSet visited;
    pending.Add(Pending{this, offset});
    while (pending.GetCount() > 0) {
        const Pending current = pending.RemoveLast();
        KrzNode* node = current.node;
        if (!visited.Insert(node)) {
            if (visited.Failed()) break;
            continue;
        }
        // Stays zero for a node that is not changed, so an offset goes no further than the next
        // level.
        KrzVector4 handedDown = kNoVector;
        const KrzVector4 o = current.offset;
        // Copies on purpose: the setters below overwrite the stored vectors in place, and a
        // reference would change with them.
        const KrzVector4 p = node->GetRotationPivot(0);
        const KrzVector4 c = node->GetScalingOffset(0);
        // A node without a parent keeps its pivots, and its children get no offset from it.
        if (node->GetParent() && (Differs(o, kNoVector) || Differs(p, kNoVector) || Differs(c, kNoVector))) {
            const KrzVector4 d = p - c;
            node->SetRotationOffset(0, node->GetRotationOffset(0) + p + o);
            node->SetRotationPivot(0, kNoVector);
            // Takes up the shift of the frame, so that scaling still happens about the same place.
            node->SetScalingPivot(0, node->GetScalingPivot(0) - d);
            node->SetScalingOffset(0, kNoVector);
            node->SetGeometricTranslation(0, node->GetGeometricTranslation(0) - d);
            handedDown = -d;
            // The same shift as a matrix, for the skin clusters and bind poses that recorded the
            // old frame.
            const KrzMatrix move = TranslationMatrix(d);
            if (!node->GetSkeleton()) {
                for (int i = 0, count = node->GetDstObjectCount(KrzCluster::ClassId); i < count; ++i) {
                    auto* cluster = static_cast<KrzCluster*>(node->GetDstObject(KrzCluster::ClassId, i));
                    if (cluster && cluster->GetLink() == node)
                        cluster->SetTransformLinkMatrix(cluster->GetTransformLinkMatrix() * move);
                }
            }
            KrzGeometry* geometry = node->GetGeometry();
            const int skins = geometry ? geometry->DeformerCount(KrzDeformer::TypeSkin) : 0;
            if (skins > 0) {
                KrzArray<KrzPose*> poses;
                KrzArray<int> entries;
                KrzPose::FindBindPosesWithNode(node->GetScene(), node, poses, entries);
                for (int i = 0; i < poses.GetCount(); ++i) {
                    // Looked up afresh rather than taken from entries, because the Remove and Add
                    // below alter the pose.
                    const int entry = poses[i]->Find(node);
                    if (entry < 0) continue;
                    const KrzGeneralMatrix moved = KrzGeneralMatrix(move) * poses[i]->GetMatrix(entry);
                    // The entry is replaced by removing it and adding the moved matrix, so its
                    // index may change.
                    poses[i]->Remove(entry);
                    poses[i]->Add(node, moved, false, true);
                }
                for (int s = 0; s < skins; ++s) {
                    auto* skin = static_cast<KrzSkin*>(geometry->DeformerAt(s, KrzDeformer::TypeSkin));
                    // A null skin ends this loop at once; null clusters are passed over one by
                    // one.
                    for (int k = 0; skin && k < skin->GetClusterCount(); ++k) {
                        if (KrzCluster* cluster = skin->GetCluster(k))
                            cluster->SetTransformMatrix(cluster->GetTransformMatrix() * move);
                    }
                }
                poses.Free();
                entries.Free();
            }
        }
        const int base = pending.GetCount();
        // Children are queued even with a zero offset, since they may have pivots of their own to
        // bake.
        for (int i = 0, count = node->GetChildCount(); i < count; ++i) pending.Add(Pending{node->GetChild(i), handedDown});
        std::reverse(pending.begin() + base, pending.end());
    }
    pending.Free();
}

void KrzNode::ConvertPivotAnimationRecursive(KrzAnimStack* stack, int targetSet, double frameRate,
                                             bool keyReduce) noexcept
{
    // Shared by the whole walk, so that a geometry used by several nodes has its pivot changed
    // once, not once per node.
    detail::KrzPointerSet visitedGeometries;
    WalkOnce(this, [&](KrzNode* node) {
        node->ConvertPivotAnimation(stack, targetSet, frameRate, keyReduce, visitedGeometries);
    });
}

namespace {

// Configures the converter from both pivot sets (slots 3, 4, 8-12, orders, switches, limits) and
// converts the geometry pivot; true when the curves need converting.
bool ConfigureConverter(KrzNode* node, int source, int destination, double frameRate, bool keyReduce,
                        detail::KrzPointerSet& visitedGeometries, KrzMatrixConverterFilter& filter)
{
    // A set takes part only at state 0; an inactive one counts as zero vectors and no rotation,
    // whatever it stores.
    const bool sourceActive = node->GetPivotState(source) == 0;
    const bool destinationActive = node->GetPivotState(destination) == 0;
    bool needed = false;
    // Source minus destination: with a source of (3,0,0) and an inactive destination the result is
    // (3,0,0); equal active sets give zero and ask for no conversion.
    auto difference = [&](const KrzVector4& (KrzNode::*get)(int) const) {
        const KrzVector4 s = sourceActive ? (node->*get)(source) : kNoVector;
        const KrzVector4 d = destinationActive ? (node->*get)(destination) : kNoVector;
        return KrzVector4(s.x - d.x, s.y - d.y, s.z - d.z, 0.0);
    };
    const KrzVector4 rotationPivot = difference(&KrzNode::GetRotationPivot);
    if (Differs(rotationPivot, kNoVector)) {
        filter.SetSourceMatrix(11, TranslationMatrix(rotationPivot));
        needed = true;
    }

    // The geometry pivot takes the geometric transform difference (once per shared geometry).
    if (KrzGeometry* geometry = node->GetGeometry()) {
        // A geometry with a single node needs no entry in the set. For a shared one, Insert
        // answers false once an earlier node has dealt with it.
        const bool shared = geometry->GetDstObjectCount(KrzNode::ClassId) > 1;
        if (!shared || visitedGeometries.Insert(geometry)) {
            KrzMatrix pivot;
            geometry->CopyPivot(pivot);
            KrzMatrix fromSource, fromDestination;
            if (sourceActive) {
                fromSource = fromSource * TranslationMatrix(node->GetGeometricTranslation(source)) *
                             RotationMatrix(node->GetGeometricRotation(source)) *
                             ScalingMatrix(node->GetGeometricScaling(source));
            }
            if (destinationActive) {
                fromDestination = fromDestination * TranslationMatrix(node->GetGeometricTranslation(destination)) *
                                  RotationMatrix(node->GetGeometricRotation(destination)) *
                                  ScalingMatrix(node->GetGeometricScaling(destination));
            }
            // Only the difference is added: with equal geometric transforms on both sides the
            // product cancels and the pivot keeps its value.
            pivot = pivot * (fromSource * fromDestination.Inverse());
            geometry->SetPivot(pivot);
            // Done whether or not the curves need converting, and it does not set needed.
            geometry->ApplyPivot();
        }
    }

    const KrzVector4 scalingPivot = difference(&KrzNode::GetScalingPivot);
    if (Differs(scalingPivot, kNoVector)) {
        filter.SetSourceMatrix(12, TranslationMatrix(scalingPivot));
        needed = true;
    }
    const KrzVector4 scalingOffset = difference(&KrzNode::GetScalingOffset);
    if (Differs(scalingOffset, kNoVector)) {
        filter.SetSourceMatrix(8, TranslationMatrix(scalingOffset));
        needed = true;
    }

    // Pre- and post-rotation of a set count unless the set only uses them for its limits.
    auto counts = [&](int set, bool active) { return active && !node->GetUseRotationSpaceForLimitOnly(set); };
    // Worked out once, because pre- and post-rotation must judge each set the same way.
    const bool sourceCounts = counts(source, sourceActive);
    const bool destinationCounts = counts(destination, destinationActive);
    auto rotationOf = [&](const KrzVector4& (KrzNode::*get)(int) const, int set, bool countsHere) {
        // A set that does not count contributes a default matrix, which drops out of the products
        // below.
        return countsHere ? RotationMatrix((node->*get)(set)) : KrzMatrix();
    };
    auto anyNonZero = [&](const KrzVector4& (KrzNode::*get)(int) const) {
        return (sourceCounts && Differs((node->*get)(source), kNoVector)) ||
               (destinationCounts && Differs((node->*get)(destination), kNoVector));
    };
    if (node->GetRotationActive() && anyNonZero(&KrzNode::GetPreRotation)) {
        const KrzMatrix s = rotationOf(&KrzNode::GetPreRotation, source, sourceCounts);
        const KrzMatrix d = rotationOf(&KrzNode::GetPreRotation, destination, destinationCounts);
        // What remains of the source once the destination's share is taken out. A source of
        // (90,0,0) against a destination of zero leaves a quarter turn for slot 3. Equal rotations
        // leave none, and slot 9 gets the source rotation without asking for a conversion.
        const KrzMatrix c = d.Inverse() * s;
        if (Differs(c.GetRotation(), kNoVector)) {
            filter.SetSourceMatrix(3, c);
            needed = true;
        } else {
            filter.SetSourceMatrix(9, s);
        }
    }
    if (node->GetRotationActive() && anyNonZero(&KrzNode::GetPostRotation)) {
        const KrzMatrix s = rotationOf(&KrzNode::GetPostRotation, source, sourceCounts);
        const KrzMatrix d = rotationOf(&KrzNode::GetPostRotation, destination, destinationCounts);
        // The factors are the other way round from the pre-rotation, with the source inverted, as
        // the post-rotation stands on the other side of the node's rotation.
        const KrzMatrix c = s.Inverse() * d;
        if (Differs(c.GetRotation(), kNoVector)) {
            filter.SetSourceMatrix(4, c);
            needed = true;
        } else {
            filter.SetSourceMatrix(10, d.Inverse());
        }
    }

    const std::int32_t sourceOrder = node->GetRotationOrder(source);
    const std::int32_t destinationOrder = node->GetRotationOrder(destination);
    filter.SetSourceRotationOrder(sourceOrder);
    filter.SetDestinationRotationOrder(destinationOrder);
    // Orders and interpolation modes change the rotation curves even with equal matrices.
    if (sourceOrder != destinationOrder ||
        node->GetQuaternionInterpolation(source) != node->GetQuaternionInterpolation(destination)) {
        filter.SetForceApply(true);
        needed = true;
    }

    KrzTimeValue period;
    // A rate that is zero, negative, infinite or NaN becomes 30; a rate of 24 gives a period of
    // about 0.0417 seconds. This avoids a division by zero.
    period.SetSecondDouble(1.0 / (std::isfinite(frameRate) && frameRate > 0.0 ? frameRate : 30.0));
    filter.SetResamplingPeriod(period);
    filter.SetAlignToPeriod(true);
    filter.SetSampleAtStop(true);
    filter.SetApplyKeyReducer(keyReduce);
    // Translation keys are rewritten only when a pivot or offset slot asks for it.
    filter.SetConvertTranslation(false);
    filter.SetTranslationLimits(node->GetTranslationLimits());
    filter.SetRotationLimits(node->GetRotationLimits());
    filter.SetScalingLimits(node->GetScalingLimits());
    // Speaks for the curves alone; the caller adds the rotation offsets to the translation
    // whatever the answer.
    return needed;
}

// Adds the offset to the translation curve node's channels: to each key of a channel with a
// curve, to the value of one without.
void OffsetTranslation(KrzAnimCurveNode* curveNode, const KrzVector4& offset)
{
    if (!curveNode) return;
    // Stops at three channels, or sooner if the curve node has fewer, since the offset has only x,
    // y and z to give.
    for (int c = 0; c < 3 && c < curveNode->GetChannelsCount(); ++c) {
        KrzAnimCurve* curve = curveNode->GetCurve(c);
        if (!curve) {
            curveNode->SetChannelValue(c, curveNode->GetChannelValue(c) + static_cast<float>(offset[c]));
            continue;
        }
        // A constant shift keeps the shape of the curve: keys of 1 and 4 with an offset of 2
        // become 3 and 6.
        for (int k = 0; k < curve->KeyGetCount(); ++k) curve->KeyIncValue(k, static_cast<float>(offset[c]));
    }
}

} // namespace

// Converts this node alone, from the other set to targetSet, in one stack or, with a null stack,
// in all stacks of the scene. It must run while the source set still holds its values; clearing
// that set is left to the caller.
void KrzNode::ConvertPivotAnimation(KrzAnimStack* stack, int targetSet, double frameRate, bool keyReduce,
                                    detail::KrzPointerSet& visitedGeometries) noexcept
{
    if (!KrzNodePivots::ValidSet(targetSet)) return;
    const int source = targetSet == 1 ? 0 : 1;
    // Comes first because the setup below asks the RotationActive property, which this call
    // refreshes from the limit record.
    UpdatePropertiesFromPivots();
    KrzMatrixConverterFilter filter;
    // Set up once and used for all stacks, since it depends on the node's pivots and not on a
    // stack.
    const bool needed = ConfigureConverter(this, source, targetSet, frameRate, keyReduce, visitedGeometries, filter);

    KrzVector4 offset = kNoVector;
    // Rotation offsets do not go through the filter: their difference is simply added to the
    // translation. An active source of (0,2,0) and an inactive target give (0,2,0).
    if (GetPivotState(source) == 0) offset += GetRotationOffset(source);
    if (GetPivotState(targetSet) == 0) offset -= GetRotationOffset(targetSet);
    // Default vectors carry w 1, which would otherwise remain in the sum.
    offset.w = 0.0;

    // Without a scene the curve work is skipped, but the switches and the local translation at the
    // end are still updated.
    KrzScene* scene = GetScene();
    if (scene) {
        KrzArray<KrzAnimStack*> stacks;
        if (stack) {
            stacks.Add(stack);
        } else {
            for (int i = 0, count = scene->GetSrcObjectCount(KrzAnimStack::ClassId); i < count; ++i)
                stacks.Add(static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, i)));
        }
        KrzAnimStack* firstStack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
        const std::int32_t sourceMode = GetQuaternionInterpolation(source);
        // Without stacks the steps run once, on curve nodes made for the occasion.
        const int runs = stacks.GetCount() > 0 ? stacks.GetCount() : 1;
        for (int run = 0; run < runs; ++run) {
            KrzAnimStack* current = stacks.GetCount() > 0 ? stacks[run] : nullptr;
            if (sourceMode != 0) {
                if (KrzAnimCurveNode* rotation = CurveNodeIn(LclRotation, current, false)) {
                    rotation->SetQuaternionInterpolation(static_cast<std::uint16_t>(sourceMode));
                    KrzUnrollFilter unroll;
                    // The rotation is unrolled before the matrix filter reads it, so the filter
                    // works on the unrolled angles.
                    unroll.Apply(rotation, nullptr);
                }
            }
            if (needed) {
                KrzAnimCurveNode* nodes[3] = {};
                const KrzProperty* properties[3] = {&LclTranslation, &LclRotation, &LclScaling};
                for (int i = 0; i < 3; ++i) {
                    // With a stack, missing curve nodes are created in its base layer and stay
                    // there; without one they are temporary and are destroyed below.
                    nodes[i] = current ? CurveNodeIn(*properties[i], current, true)
                                       : KrzAnimCurveNode::CreateForProperty(*properties[i], scene);
                }
                // The filter needs translation, rotation and scaling together, so nothing is
                // converted if one of them could not be had.
                if (nodes[0] && nodes[1] && nodes[2]) {
                    nodes[1]->SetQuaternionInterpolation(static_cast<std::uint16_t>(sourceMode));
                    filter.Apply(nodes, nullptr);
                    // The temporary curve nodes are about to go, so the converted channel values
                    // are written to the local properties.
                    if (!current) {
                        for (int i = 0; i < 3; ++i) {
                            const KrzVectorTemplate3<double> value(nodes[i]->GetChannel(0).GetDouble(),
                                                                   nodes[i]->GetChannel(1).GetDouble(),
                                                                   nodes[i]->GetChannel(2).GetDouble());
                            KrzProperty(*properties[i]).SetVector(value);
                        }
                    }
                }
                // Outside the success test above, so that temporaries are also destroyed when only
                // some of the three were created.
                if (!current) {
                    for (KrzAnimCurveNode* temporary : nodes) {
                        if (temporary) temporary->Destroy();
                    }
                }
            }
            // Follows the filter, so the offset lands on the converted keys. Each stack has its
            // own curve node and takes the offset once; if there is no stack at all, the curve
            // node is null and nothing happens.
            OffsetTranslation(CurveNodeIn(LclTranslation, current ? current : firstStack, true), offset);
            if (stack) break;
        }
        stacks.Free();
    }

    if (needed) {
        if (filter.GetConvertTranslation()) TranslationActive.SetBool(false);
        // Pre- and post-rotation set the frame in which rotation limits are read, so a change in
        // either switches the limit record off as well.
        if (Differs(GetPostRotation(source), GetPostRotation(targetSet)) ||
            Differs(GetPreRotation(source), GetPreRotation(targetSet)))
            mTransformData.GetRotationLimits().SetActive(false);
        RotationActive.SetBool(false);
        ScalingActive.SetBool(false);
    }
    // The static value needs the offset too, for nodes without animation. It is added after the
    // loop, because a run without stacks writes a converted translation that would replace it.
    LclTranslation.SetVector(ToStored(ReadVector(LclTranslation) + offset));
}

// Switches off the limits of the node and its descendants and sets their ranges to neutral values.
// A null node does nothing.
void KrzNode::ResetLimitsRecursive(KrzNode* node) noexcept
{
    const KrzVectorTemplate3<double> zero(0.0, 0.0, 0.0);
    const KrzVectorTemplate3<double> one(1.0, 1.0, 1.0);
    WalkOnce(node, [&](KrzNode* current) {
        for (KrzProperty* flag : {&current->TranslationActive, &current->TranslationMinX, &current->TranslationMinY,
                                  &current->TranslationMinZ, &current->TranslationMaxX, &current->TranslationMaxY,
                                  &current->TranslationMaxZ, &current->RotationActive, &current->RotationMinX,
                                  &current->RotationMinY, &current->RotationMinZ, &current->RotationMaxX,
                                  &current->RotationMaxY, &current->RotationMaxZ, &current->ScalingActive,
                                  &current->ScalingMinX, &current->ScalingMinY, &current->ScalingMinZ,
                                  &current->ScalingMaxX, &current->ScalingMaxY, &current->ScalingMaxZ})
            flag->SetBool(false);
        current->TranslationMax.SetVector(zero);
        current->TranslationMin.SetVector(zero);
        current->RotationMax.SetVector(zero);
        current->RotationMin.SetVector(zero);
        // Scaling limits return to one, the neutral scale; zero would stand for a collapsed
        // object.
        current->ScalingMax.SetVector(one);
        current->ScalingMin.SetVector(one);
        // Carries the cleared limits from the properties into the transform data. It also reads
        // the pivot properties again, so these must already hold the wanted pivots.
        current->UpdatePivotsFromProperties();
    });
}

} // namespace krzsdk
