// Range limits, rotation spaces and node transform data.
#include "scene/animation/KrzNodeTransformData.h"

#include "foundation/KrzMemory.h"

#include <new>

namespace krzsdk {

namespace {

// Clamps vectors to per-axis limits, wraps a rotation in optional pre- and post-rotations, and
// supplies the steps that turn a node's local values into a global matrix. KrzNodeTransformData
// chooses between its rotation space and plain Euler angles, and the matrices obtained feed the
// pivot offset and the scale-shear step. ComposeGlobal then joins position, rotation and
// scale-shear. These steps do not call one another in sequence, so the caller must keep the order
// and pass the same rotation and scaling to each. KrzRotationSpace owns its two heap matrices and
// keeps each flag bit in step with its pointer.
KrzMatrix EulerMatrix(const KrzVector4& angles)
{
    KrzMatrix m;
    m.SetRotationPart(angles);
    return m;
}

// v rotated by the 3x3 part of m (row vectors).
KrzVector4 Rotate(const KrzMatrix& m, const KrzVector4& v)
{
    const KrzVector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2);
    return {v.x * r0.x + v.y * r1.x + v.z * r2.x, v.x * r0.y + v.y * r1.y + v.z * r2.y,
            v.x * r0.z + v.y * r1.z + v.z * r2.z, 0.0};
}

KrzMatrix WithoutTranslation(KrzMatrix m)
{
    m.SetTranslationOnly(KrzVector4(0.0, 0.0, 0.0, 0.0));
    return m;
}

// Written as a negated equality test so that a NaN component counts as non-zero.
bool AnyNonZero(const KrzVector4& v)
{
    return !(v.x == 0.0 && v.y == 0.0 && v.z == 0.0);
}

// The matrix is constructed in KrzMalloc memory, so it must be released through FreeMatrix and not
// with delete. Returns null when memory is short.
KrzMatrix* NewMatrix(const KrzMatrix& value)
{
    void* memory = KrzMalloc(sizeof(KrzMatrix));
    return memory ? new (memory) KrzMatrix(value) : nullptr;
}

// Takes the pointer by reference and nulls it, so that a slot freed once is not freed again by a
// later assignment or the destructor.
void FreeMatrix(KrzMatrix*& matrix)
{
    KrzFreeIfSet(matrix);
    matrix = nullptr;
}

// A single shared object, which lets the getters return a reference that stays valid when no
// matrix is allocated.
const KrzMatrix& IdentityMatrix()
{
    static const KrzMatrix identity;
    return identity;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// KrzRangeLimits

void KrzRangeLimits::GetMinActive(bool& x, bool& y, bool& z) const
{
    x = GetMinXActive();
    y = GetMinYActive();
    z = GetMinZActive();
}

void KrzRangeLimits::SetMinActive(bool x, bool y, bool z)
{
    SetMinXActive(x);
    SetMinYActive(y);
    SetMinZActive(z);
}

void KrzRangeLimits::GetMaxActive(bool& x, bool& y, bool& z) const
{
    x = GetMaxXActive();
    y = GetMaxYActive();
    z = GetMaxZActive();
}

void KrzRangeLimits::SetMaxActive(bool x, bool y, bool z)
{
    SetMaxXActive(x);
    SetMaxYActive(y);
    SetMaxZActive(z);
}

KrzVector4 KrzRangeLimits::Apply(const KrzVector4& v) const
{
    KrzVector4 result = v;
    if (!GetAnyAxisActive()) return result;
    for (int axis = 0; axis < 3; ++axis) {
        // The shifts walk the flag bits by axis: 0x2, 0x4, 0x8 for min and 0x10, 0x20, 0x40 for
        // max. Max is tested last and wins if the bounds cross: with min 5 and max 3, a value of 4
        // is raised to 5 and then lowered to 3.
        if ((mFlags & (0x2 << axis)) && result[axis] < mMin[axis]) result[axis] = mMin[axis];
        if ((mFlags & (0x10 << axis)) && result[axis] > mMax[axis]) result[axis] = mMax[axis];
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// KrzRotationSpace

KrzRotationSpace& KrzRotationSpace::operator=(const KrzRotationSpace& other)
{
    if (&other == this) return *this;
    // Deep copies, since each object frees its own matrices. The copy constructor also comes
    // through here and relies on the null member defaults when the old matrices are freed.
    KrzMatrix* pre = other.mPre ? NewMatrix(*other.mPre) : nullptr;
    KrzMatrix* post = other.mPost ? NewMatrix(*other.mPost) : nullptr;
    FreeMatrix(mPre);
    FreeMatrix(mPost);
    mPre = pre;
    mPost = post;
    mFlags = other.mFlags;
    // If a copy could not be allocated, its bit must go too, because the conversions dereference
    // the matrix on the strength of the flag alone. That rotation is then dropped without a
    // report.
    if (!mPre) mFlags &= ~PreRotationSet;
    if (!mPost) mFlags &= ~PostRotationSet;
    mOrder = other.mOrder;
    return *this;
}

KrzRotationSpace::~KrzRotationSpace()
{
    FreeMatrix(mPre);
    FreeMatrix(mPost);
}

// Keeps the rule that the bit is set exactly when the slot holds a matrix. Zero angles free the
// matrix, and an existing one is overwritten in place rather than allocated again.
void KrzRotationSpace::Store(KrzMatrix*& slot, std::uint8_t bit, std::uint8_t& flags, const KrzVector4& angles)
{
    if (!AnyNonZero(angles)) {
        FreeMatrix(slot);
        flags &= ~bit;
        return;
    }
    if (!slot) slot = NewMatrix(KrzMatrix());
    if (!slot) {
        flags &= ~bit;
        return;
    }
    *slot = EulerMatrix(angles);
    flags |= bit;
}

void KrzRotationSpace::SetPreRotation(const KrzVector4& angles)
{
    Store(mPre, PreRotationSet, mFlags, angles);
}

void KrzRotationSpace::SetPostRotation(const KrzVector4& angles)
{
    Store(mPost, PostRotationSet, mFlags, angles);
}

const KrzMatrix& KrzRotationSpace::GetPreRotationMatrix() const
{
    return mPre ? *mPre : IdentityMatrix();
}

const KrzMatrix& KrzRotationSpace::GetPostRotationMatrix() const
{
    return mPost ? *mPost : IdentityMatrix();
}

void KrzRotationSpace::RotationToMatrix(KrzMatrix& m, const KrzVector4& angles) const
{
    KrzMatrix rotation;
    mOrder.VectorToMatrix(angles, rotation);
    if (HasPreRotation()) rotation = *mPre * rotation;
    if (HasPostRotation()) rotation = rotation * mPost->Inverse();
    m = rotation;
}

// Undoes RotationToMatrix by cancelling the outer factors: Inverse(Pre) * (Pre * R *
// Inverse(Post)) * Post = R. The order of the products matters, as rotations do not commute.
void KrzRotationSpace::MatrixToRotation(KrzVector4& angles, const KrzMatrix& m) const
{
    KrzMatrix rotation = m;
    if (HasPreRotation()) rotation = mPre->Inverse() * rotation;
    if (HasPostRotation()) rotation = rotation * *mPost;
    mOrder.MatrixToVector(rotation, angles);
}

// ---------------------------------------------------------------------------------------------
// KrzNodeTransformData

void KrzNodeTransformData::GetRotationMatrix(KrzMatrix& m, const KrzVector4& angles, bool limitsOnly) const
{
    // With the limits-only flag set, ordinary callers get plain Euler angles and just those
    // passing limitsOnly see the rotation space. GetRotationVector must use the same condition, or
    // the two would stop being inverses.
    if (mRotationLimits.GetActive() && (!mLimitsOnly || limitsOnly)) {
        mRotationSpace.RotationToMatrix(m, angles);
        return;
    }
    // Replaces just the 3x3 part, so other entries of m survive here, whereas the rotation-space
    // branch overwrites the whole matrix.
    m.SetRotationPart(angles);
}

void KrzNodeTransformData::GetRotationVector(KrzVector4& angles, const KrzMatrix& m, bool limitsOnly) const
{
    if (mRotationLimits.GetActive() && (!mLimitsOnly || limitsOnly)) {
        mRotationSpace.MatrixToRotation(angles, m);
        return;
    }
    const KrzVector4 v = m.GetRotationPartEuler();
    angles.x = v.x;
    angles.y = v.y;
    angles.z = v.z;
}

// Builds the offset from the innermost term outwards, reading just the diagonal of `scaling`. Take
// scaling pivot (2, 0, 0), X scale 3, scaling offset (1, 0, 0) and rotation pivot (1, 0, 0): X
// goes (1 - 3) * 2 = -4, then -3, then -4 relative to the pivot. A rotation taking X to Y gives
// (0, -4, 0), and adding the pivot back gives (1, -4, 0).
void KrzNodeTransformData::GetPivotOffset(KrzVector4& offset, const KrzMatrix& rotation,
                                          const KrzMatrix& scaling) const
{
    KrzVector4 o(0.0, 0.0, 0.0, 0.0);
    if (HasScalingPivot()) {
        o = KrzVector4((1.0 - scaling.Get(0, 0)) * mScalingPivot.x, (1.0 - scaling.Get(1, 1)) * mScalingPivot.y,
                       (1.0 - scaling.Get(2, 2)) * mScalingPivot.z, 0.0);
    }
    if (HasScalingOffset()) o = o + mScalingOffset;
    if (HasRotationPivot()) {
        o = mRotationPivot + Rotate(rotation, o - mRotationPivot);
    } else if (HasScalingOffset() || HasScalingPivot()) {
        o = Rotate(rotation, o);
    }
    if (HasRotationOffset()) o = o + mRotationOffset;
    offset = KrzVector4(o.x, o.y, o.z, 0.0);
}

void KrzNodeTransformData::AddPivotOffset(KrzVector4& position, const KrzVector4& translation,
                                          const KrzMatrix& rotation, const KrzMatrix& scaling) const
{
    KrzVector4 offset;
    GetPivotOffset(offset, rotation, scaling);
    position = KrzVector4(translation.x + offset.x, translation.y + offset.y, translation.z + offset.z, translation.w);
}

// Reverses AddPivotOffset only when given the same rotation and scaling, since the offset is
// computed afresh from them.
void KrzNodeTransformData::RemovePivotOffset(KrzVector4& translation, const KrzVector4& position,
                                             const KrzMatrix& rotation, const KrzMatrix& scaling) const
{
    KrzVector4 offset;
    GetPivotOffset(offset, rotation, scaling);
    translation = KrzVector4(position.x - offset.x, position.y - offset.y, position.z - offset.z, position.w);
}

void KrzNodeTransformData::ComputeScaleShear(KrzMatrix& scaleShear, const KrzMatrix& parentScaleShear,
                                             const KrzMatrix& localScaling, const KrzMatrix& localRotation,
                                             const KrzVector4& parentLocalScaling) const
{
    // Working on stripped copies keeps translations out of the products and lets scaleShear be the
    // same object as one of the input matrices.
    const KrzMatrix pss = WithoutTranslation(parentScaleShear);
    const KrzMatrix sl = WithoutTranslation(localScaling);
    const KrzMatrix rl = WithoutTranslation(localRotation);
    switch (mInheritType) {
    case 0:
        scaleShear = pss * sl;
        return;
    case 1:
        // Carries the parent's scale-shear into the node's rotated axes. Once ComposeGlobal puts a
        // rotation ending in rl in front, rl cancels and the parent's scaling acts after the
        // node's rotation.
        scaleShear = rl.Inverse() * pss * rl * sl;
        return;
    case 2: {
        // As type 1, but the parent's own scaling is divided out and that of higher ancestors
        // stays. With a uniform parent scale-shear of 6, a parent scaling of 2 and a node scaling
        // of 1, the result is 3, where type 1 gives 6.
        KrzMatrix parentScaling;
        parentScaling.SetScaling(parentLocalScaling);
        scaleShear = rl.Inverse() * pss * parentScaling.Inverse() * rl * sl;
        return;
    }
    default:
        scaleShear.SetIdentity();
        return;
    }
}

void KrzNodeTransformData::ComposeGlobal(KrzMatrix& global, const KrzVector4& position, const KrzMatrix& rotation,
                                         const KrzMatrix& scaleShear) const
{
    // For other inherit types the caller's matrix stays as it was, so it must already hold a
    // usable value.
    if (mInheritType < 0 || mInheritType > 2) return;
    KrzMatrix translation;
    translation.SetTranslationOnly(position);
    global = translation * rotation * scaleShear;
}

}  // namespace krzsdk
