// Per-node transform-evaluation records: KrzRangeLimits (per-axis clamping of a vector),
// KrzRotationSpace (pre- and post-rotation around an ordered rotation) and KrzNodeTransformData
// (a node's offsets, pivots, inherit type, limits and rotation space, with the pivot-offset and
// global-composition steps). Plain values; matrices compose as A * B = apply B, then A.
#pragma once

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzRotationOrder.h"

#include <cstdint>

namespace krzsdk {

class KrzRangeLimits {
public:
    bool GetActive() const { return (mFlags & 0x1) != 0; }
    void SetActive(bool on) { SetBit(0x1, on); }
    bool GetMinXActive() const { return (mFlags & 0x2) != 0; }
    bool GetMinYActive() const { return (mFlags & 0x4) != 0; }
    bool GetMinZActive() const { return (mFlags & 0x8) != 0; }
    void GetMinActive(bool& x, bool& y, bool& z) const;
    void SetMinActive(bool x, bool y, bool z);
    void SetMinXActive(bool on) { SetBit(0x2, on); }
    void SetMinYActive(bool on) { SetBit(0x4, on); }
    void SetMinZActive(bool on) { SetBit(0x8, on); }
    bool GetMaxXActive() const { return (mFlags & 0x10) != 0; }
    bool GetMaxYActive() const { return (mFlags & 0x20) != 0; }
    bool GetMaxZActive() const { return (mFlags & 0x40) != 0; }
    void GetMaxActive(bool& x, bool& y, bool& z) const;
    void SetMaxActive(bool x, bool y, bool z);
    void SetMaxXActive(bool on) { SetBit(0x10, on); }
    void SetMaxYActive(bool on) { SetBit(0x20, on); }
    void SetMaxZActive(bool on) { SetBit(0x40, on); }
    bool GetAnyAxisActive() const { return (mFlags & 0x7e) != 0; }

    // x, y, z of the vector; w 0.
    KrzVector4 GetMin() const { return {mMin[0], mMin[1], mMin[2], 0.0}; }
    void SetMin(double x, double y, double z) { mMin[0] = x; mMin[1] = y; mMin[2] = z; }
    void SetMin(const KrzVector4& v) { SetMin(v.x, v.y, v.z); }
    KrzVector4 GetMax() const { return {mMax[0], mMax[1], mMax[2], 0.0}; }
    void SetMax(double x, double y, double z) { mMax[0] = x; mMax[1] = y; mMax[2] = z; }
    void SetMax(const KrzVector4& v) { SetMax(v.x, v.y, v.z); }

    std::uint8_t GetFlags() const { return mFlags; }
    // The clamped copy of v's x, y, z (w kept); the active bit is the caller's business.
    KrzVector4 Apply(const KrzVector4& v) const;

private:
    void SetBit(std::uint8_t bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }

    std::uint8_t mFlags = 0;
    double mMin[3] = {0.0, 0.0, 0.0};
    double mMax[3] = {0.0, 0.0, 0.0};
};

// The two matrices are allocated only while their rotation is non-zero, so that the many nodes
// without pre- or post-rotation carry none.
class KrzRotationSpace {
public:
    enum : std::uint8_t { PreRotationSet = 0x1, PostRotationSet = 0x2 };

    KrzRotationSpace() = default;
    KrzRotationSpace(const KrzRotationSpace& other) { *this = other; }
    KrzRotationSpace& operator=(const KrzRotationSpace& other);
    ~KrzRotationSpace();

    // Stores E(angles) (order XYZ) and sets the flag bit exactly when an angle is non-zero. When
    // memory is short the rotation is left out (flag clear).
    void SetPreRotation(const KrzVector4& angles);
    void SetPostRotation(const KrzVector4& angles);
    // The identity while the flag is clear.
    const KrzMatrix& GetPreRotationMatrix() const;
    const KrzMatrix& GetPostRotationMatrix() const;
    bool HasPreRotation() const { return (mFlags & PreRotationSet) != 0; }
    bool HasPostRotation() const { return (mFlags & PostRotationSet) != 0; }
    std::uint8_t GetFlags() const { return mFlags; }

    KrzRotationOrder& GetRotationOrder() { return mOrder; }
    const KrzRotationOrder& GetRotationOrder() const { return mOrder; }

    // m = Pre * R(angles) * Inverse(Post), each factor only when its flag is set.
    void RotationToMatrix(KrzMatrix& m, const KrzVector4& angles) const;
    // angles of Inverse(Pre) * m * Post in the rotation order.
    void MatrixToRotation(KrzVector4& angles, const KrzMatrix& m) const;

private:
    static void Store(KrzMatrix*& slot, std::uint8_t bit, std::uint8_t& flags, const KrzVector4& angles);

    std::uint8_t mFlags = 0;
    KrzMatrix* mPre = nullptr;
    KrzMatrix* mPost = nullptr;
    KrzRotationOrder mOrder;
};

class KrzNodeTransformData {
public:
    enum : std::uint8_t {
        RotationOffsetSet = 0x1,
        RotationPivotSet = 0x2,
        ScalingOffsetSet = 0x4,
        ScalingPivotSet = 0x8,
    };

    // Each setter sets its presence bit exactly when x, y or z is non-zero (NaN counts).
    void SetRotationOffset(const KrzVector4& v) { mRotationOffset = v; SetBit(RotationOffsetSet, v); }
    void SetRotationPivot(const KrzVector4& v) { mRotationPivot = v; SetBit(RotationPivotSet, v); }
    void SetScalingOffset(const KrzVector4& v) { mScalingOffset = v; SetBit(ScalingOffsetSet, v); }
    void SetScalingPivot(const KrzVector4& v) { mScalingPivot = v; SetBit(ScalingPivotSet, v); }
    const KrzVector4& GetRotationOffset() const { return mRotationOffset; }
    const KrzVector4& GetRotationPivot() const { return mRotationPivot; }
    const KrzVector4& GetScalingOffset() const { return mScalingOffset; }
    const KrzVector4& GetScalingPivot() const { return mScalingPivot; }
    bool HasRotationOffset() const { return (mPivotFlags & RotationOffsetSet) != 0; }
    bool HasRotationPivot() const { return (mPivotFlags & RotationPivotSet) != 0; }
    bool HasScalingOffset() const { return (mPivotFlags & ScalingOffsetSet) != 0; }
    bool HasScalingPivot() const { return (mPivotFlags & ScalingPivotSet) != 0; }
    std::uint8_t GetPivotFlags() const { return mPivotFlags; }

    void SetPreRotation(const KrzVector4& angles) { mRotationSpace.SetPreRotation(angles); }
    void SetPostRotation(const KrzVector4& angles) { mRotationSpace.SetPostRotation(angles); }
    // Values outside 0-5 (spheric XYZ included) are stored as 0.
    void SetRotationOrder(int order) { mRotationSpace.GetRotationOrder().SetOrder(order); }
    int GetRotationOrder() const { return mRotationSpace.GetRotationOrder().GetOrder(); }
    KrzRotationSpace& GetRotationSpace() { return mRotationSpace; }
    const KrzRotationSpace& GetRotationSpace() const { return mRotationSpace; }

    void SetInheritType(std::int32_t type) { mInheritType = type; }
    std::int32_t GetInheritType() const { return mInheritType; }
    void SetUseRotationSpaceForLimitOnly(bool on) { mLimitsOnly = on; }
    bool GetUseRotationSpaceForLimitOnly() const { return mLimitsOnly; }

    KrzRangeLimits& GetTranslationLimits() { return mTranslationLimits; }
    KrzRangeLimits& GetRotationLimits() { return mRotationLimits; }
    KrzRangeLimits& GetScalingLimits() { return mScalingLimits; }
    const KrzRangeLimits& GetTranslationLimits() const { return mTranslationLimits; }
    const KrzRangeLimits& GetRotationLimits() const { return mRotationLimits; }
    const KrzRangeLimits& GetScalingLimits() const { return mScalingLimits; }

    // Through the rotation space when the rotation limits are active and (the limits-only flag is
    // clear or `limitsOnly` is asked); otherwise m's 3x3 part = E(angles).
    void GetRotationMatrix(KrzMatrix& m, const KrzVector4& angles, bool limitsOnly) const;
    void GetRotationVector(KrzVector4& angles, const KrzMatrix& m, bool limitsOnly) const;
    // Roff + Rp + R(Soff + Sp - S(Sp) - Rp), each vector only when its bit is set.
    void GetPivotOffset(KrzVector4& offset, const KrzMatrix& rotation, const KrzMatrix& scaling) const;
    void AddPivotOffset(KrzVector4& position, const KrzVector4& translation, const KrzMatrix& rotation,
                        const KrzMatrix& scaling) const;
    void RemovePivotOffset(KrzVector4& translation, const KrzVector4& position, const KrzMatrix& rotation,
                           const KrzMatrix& scaling) const;
    // By inherit type 0 "RrSs", 1 "RSrs", 2 "Rrs"; identity for any other.
    void ComputeScaleShear(KrzMatrix& scaleShear, const KrzMatrix& parentScaleShear, const KrzMatrix& localScaling,
                           const KrzMatrix& localRotation, const KrzVector4& parentLocalScaling) const;
    // T(position) * rotation * scaleShear for inherit types 0-2; `global` untouched otherwise.
    void ComposeGlobal(KrzMatrix& global, const KrzVector4& position, const KrzMatrix& rotation,
                       const KrzMatrix& scaleShear) const;

private:
    void SetBit(std::uint8_t bit, const KrzVector4& v)
    {
        const bool nonZero = !(v.x == 0.0 && v.y == 0.0 && v.z == 0.0);
        mPivotFlags = nonZero ? (mPivotFlags | bit) : (mPivotFlags & ~bit);
    }

    std::uint8_t mPivotFlags = 0;
    std::int32_t mInheritType = 0;
    KrzVector4 mRotationOffset{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mRotationPivot{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mScalingOffset{0.0, 0.0, 0.0, 0.0};
    KrzVector4 mScalingPivot{0.0, 0.0, 0.0, 0.0};
    KrzRangeLimits mTranslationLimits;
    KrzRangeLimits mRotationLimits;
    KrzRangeLimits mScalingLimits;
    bool mLimitsOnly = false;
    KrzRotationSpace mRotationSpace;
};

}  // namespace krzsdk
