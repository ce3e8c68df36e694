// KrzAxisConvention: which axis points up, which to the front and which completes the frame,
// each with a sign; the seven presets built at library load; basis and conversion matrices.
// Converting a whole scene is done by the scene layer through KrzAxisSceneConversion.
#pragma once

#include <cstdint>

#include "foundation/math/KrzGeneralMatrix.h"
#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzScene;
class KrzNode;

// Indices of the predefined conventions.
enum class KrzAxisPreset : int {
    ZUpRightHanded = 0,
    YUpRightHanded = 1,
    ZUpRightHandedAlt = 2,
    DefaultYUpRightHanded = 3,
    YUpRightHandedAlt = 4,
    YUpLeftHanded = 5,
    YUpLeftHandedAlt = 6
};

class KrzAxisConvention {
public:
    // Copy of preset 3 (Y up, Z front, X coordinate axis, all signs +1).
    KrzAxisConvention();
    // up: +-1 X, +-2 Y, +-3 Z; front: +-1 / +-2 the first / second remaining axis in increasing
    // order; coordinateSystem: 0 right-handed, anything else left-handed. Arguments outside
    // those ranges give the default convention (preset 3).
    constexpr KrzAxisConvention(int32_t upVector, int32_t frontVector, int32_t coordinateSystem);
    // Copy of a preset; an index outside 0-6 gives preset 3.
    explicit KrzAxisConvention(int presetIndex);
    explicit KrzAxisConvention(KrzAxisPreset preset) : KrzAxisConvention(static_cast<int>(preset)) {}
    constexpr KrzAxisConvention(const KrzAxisConvention&) = default;
    KrzAxisConvention& operator=(const KrzAxisConvention&) = default;
    virtual ~KrzAxisConvention() = default;

    // The preset of an index (preset 3 outside 0-6).
    static const KrzAxisConvention& GetPreset(int presetIndex);

    bool operator==(const KrzAxisConvention& other) const {
        return mUpAxis == other.mUpAxis && mUpSign == other.mUpSign && mFrontAxis == other.mFrontAxis &&
               mFrontSign == other.mFrontSign && mCoordAxis == other.mCoordAxis && mCoordSign == other.mCoordSign;
    }
    bool operator!=(const KrzAxisConvention& other) const { return !(*this == other); }

    // 1 (X), 2 (Y) or 3 (Z); the sign goes to `sign`.
    int GetUpVector(int& sign) const;
    // 1 or 2 (the remaining axis in increasing order); the sign goes to `sign`.
    int GetFrontVector(int& sign) const;
    bool IsLeftHanded() const;

    // Identity but for the 3x3 block: row 0 holds the coordinate sign in the coordinate axis'
    // column, row 1 the up sign in the up axis' column, row 2 the front sign in the front
    // axis' column.
    void GetBasisMatrix(KrzMatrix& out) const;
    // Signed permutation mapping points of `source` into this convention: basis(this) *
    // Inverse(basis(source)), so p' = p * S^-1 * T.
    void GetConversionMatrixFrom(const KrzAxisConvention& source, KrzGeneralMatrix& out) const;
    // The vector part of the conversion: for every role (up, front, coordinate) the target
    // component on this convention's axis is the source component on the source's axis times
    // the product of both signs.
    KrzVector4 ConvertVectorFrom(const KrzAxisConvention& source, const KrzVector4& v) const;
    // Translation limits (x, y, z of `lower` and `upper`, with per-axis active flags) carried
    // into this convention: each target axis takes the limits and flags of the source axis
    // mapped onto it; where the mapping reverses the axis, lower and upper swap places and
    // are negated, and their active flags swap with them, so lower stays below upper.
    void ConvertLimitsFrom(const KrzAxisConvention& source, KrzVector4& lower, KrzVector4& upper,
                           bool lowerActive[3], bool upperActive[3]) const;

    // Whole-scene conversion, carried out by the scene layer's KrzAxisSceneConversion; does
    // nothing while none is installed.
    void ApplyToScene(KrzScene* scene) const;
    void ApplyToSceneThroughRoot(KrzScene* scene, KrzNode* node) const;
    void ApplyToChildren(KrzNode* node, const KrzAxisConvention& source) const;

    // Stores the six values as given, with no check that they form a frame (settings read
    // from files may not).
    void SetAxes(int32_t upAxis, int32_t upSign, int32_t frontAxis, int32_t frontSign, int32_t coordAxis,
                 int32_t coordSign)
    {
        mUpAxis = upAxis;
        mUpSign = upSign;
        mFrontAxis = frontAxis;
        mFrontSign = frontSign;
        mCoordAxis = coordAxis;
        mCoordSign = coordSign;
    }

    int32_t GetUpAxis() const { return mUpAxis; }
    int32_t GetUpSign() const { return mUpSign; }
    int32_t GetFrontAxis() const { return mFrontAxis; }
    int32_t GetFrontSign() const { return mFrontSign; }
    int32_t GetCoordAxis() const { return mCoordAxis; }
    int32_t GetCoordSign() const { return mCoordSign; }

private:
    int32_t mUpAxis = 1;
    int32_t mUpSign = 1;
    int32_t mFrontAxis = 2;
    int32_t mFrontSign = 1;
    int32_t mCoordAxis = 0;
    int32_t mCoordSign = 1;
};

// The scene conversion needs nodes, curves, cameras, skins and poses, which live above the
// foundation. The scene layer implements this interface and installs it once; the
// KrzAxisConvention::ApplyTo... operations forward to it with the target convention.
class KrzAxisSceneConversion {
public:
    virtual ~KrzAxisSceneConversion() = default;
    virtual void ApplyToScene(const KrzAxisConvention& target, KrzScene* scene) = 0;
    virtual void ApplyToSceneThroughRoot(const KrzAxisConvention& target, KrzScene* scene, KrzNode* node) = 0;
    virtual void ApplyToChildren(const KrzAxisConvention& target, KrzNode* node,
                                 const KrzAxisConvention& source) = 0;
};

// Installs (or, with null, removes) the scene layer's conversion; not owned.
void KrzSetAxisSceneConversion(KrzAxisSceneConversion* conversion);
KrzAxisSceneConversion* KrzGetAxisSceneConversion();

constexpr KrzAxisConvention::KrzAxisConvention(int32_t upVector, int32_t frontVector, int32_t coordinateSystem) {
    // Range first: negating the most negative 32-bit value would overflow.
    if (upVector < -3 || upVector > 3 || frontVector < -2 || frontVector > 2) return;
    const int32_t up = upVector < 0 ? -upVector : upVector;
    const int32_t front = frontVector < 0 ? -frontVector : frontVector;
    if (up < 1 || front < 1) return;  // keeps the default convention
    mUpAxis = up - 1;
    mUpSign = upVector < 0 ? -1 : 1;
    const int32_t first = mUpAxis == 0 ? 1 : 0;
    const int32_t second = mUpAxis == 2 ? 1 : 2;
    mFrontAxis = front == 1 ? first : second;
    mCoordAxis = front == 1 ? second : first;
    mFrontSign = frontVector < 0 ? -1 : 1;
    const int32_t distance = mUpAxis > mFrontAxis ? mUpAxis - mFrontAxis : mFrontAxis - mUpAxis;
    const int32_t a = distance >= 2 ? 1 : -1;
    const int32_t b = mUpAxis < mFrontAxis ? -1 : 1;
    const int32_t h = coordinateSystem == 0 ? 1 : -1;
    mCoordSign = mUpSign * mFrontSign * a * b * h;
}

}  // namespace krzsdk
