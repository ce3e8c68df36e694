// KrzDualQuaternion: a rigid transform as a pair of quaternions, the real part holding the rotation
// and the dual part the translation combined with it; dual-quaternion skinning blends cluster
// transforms with it. Plain arithmetic on doubles: nothing allocates and nothing fails.
#pragma once

#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzDualQuaternion {
public:
    // The identity quaternion in both parts.
    KrzDualQuaternion() noexcept : mReal(0.0, 0.0, 0.0, 1.0), mDual(0.0, 0.0, 0.0, 1.0) {}
    KrzDualQuaternion(const KrzQuaternion& real, const KrzQuaternion& dual) noexcept : mReal(real), mDual(dual) {}
    // The rotation, then the translation: dual = (t, 0) (0.5 q).
    KrzDualQuaternion(const KrzQuaternion& rotation, const KrzVector4& translation) noexcept;
    KrzDualQuaternion(double x1, double y1, double z1, double w1, double x2, double y2, double z2, double w2) noexcept
        : mReal(x1, y1, z1, w1), mDual(x2, y2, z2, w2) {}
    KrzDualQuaternion(const KrzDualQuaternion&) noexcept = default;
    KrzDualQuaternion& operator=(const KrzDualQuaternion&) noexcept = default;

    void Set(double x1, double y1, double z1, double w1, double x2, double y2, double z2, double w2) noexcept;
    KrzQuaternion& GetReal() noexcept { return mReal; }
    const KrzQuaternion& GetReal() const noexcept { return mReal; }
    KrzQuaternion& GetDual() noexcept { return mDual; }
    const KrzQuaternion& GetDual() const noexcept { return mDual; }
    // The real part as four values.
    KrzVector4 GetRotation() const noexcept;
    // (p.x, p.y, p.z, 1) with p = 2 dual conjugate(real).
    KrzVector4 GetTranslation() const noexcept;

    // A double changes w of both parts.
    KrzDualQuaternion operator+(double s) const noexcept;
    KrzDualQuaternion operator-(double s) const noexcept;
    KrzDualQuaternion& operator+=(double s) noexcept;
    KrzDualQuaternion& operator-=(double s) noexcept;
    KrzDualQuaternion operator*(double s) const noexcept;
    KrzDualQuaternion operator/(double s) const noexcept;
    KrzDualQuaternion& operator*=(double s) noexcept;
    KrzDualQuaternion& operator/=(double s) noexcept;
    KrzDualQuaternion operator-() const noexcept;
    KrzDualQuaternion operator+(const KrzDualQuaternion& other) const noexcept;
    KrzDualQuaternion operator-(const KrzDualQuaternion& other) const noexcept;
    KrzDualQuaternion& operator+=(const KrzDualQuaternion& other) noexcept;
    KrzDualQuaternion& operator-=(const KrzDualQuaternion& other) noexcept;
    // Part by part: real · other.real and dual · other.dual (quotients with the inverses).
    KrzDualQuaternion ComponentProduct(const KrzDualQuaternion& other) const noexcept;
    KrzDualQuaternion ComponentQuotient(const KrzDualQuaternion& other) const noexcept;
    KrzDualQuaternion& ComponentProductInPlace(const KrzDualQuaternion& other) noexcept;
    KrzDualQuaternion& ComponentQuotientInPlace(const KrzDualQuaternion& other) noexcept;
    // (real · other.real, real · other.dual + dual · other.real): this transform after the other.
    KrzDualQuaternion Product(const KrzDualQuaternion& other) const noexcept;
    // (real, real · (v, 0) + dual).
    KrzDualQuaternion ProductWithTranslation(const KrzVector4& v) const noexcept;
    // Every component of both parts within 0.000001.
    bool operator==(const KrzDualQuaternion& other) const noexcept;
    bool operator!=(const KrzDualQuaternion& other) const noexcept { return !(*this == other); }

    // Both parts divided by the real part's length; nothing when that length is 2^-52 or less.
    void Normalize() noexcept;
    void Conjugate() noexcept;
    void NegateDual() noexcept;
    void ConjugateAndNegateDual() noexcept;
    // Nothing when the real part's squared length is 2^-52 or less.
    void Inverse() noexcept;
    // The point moved by the transform: (r.dual.x, r.dual.y, r.dual.z, 1).
    KrzVector4 TransformPoint(const KrzVector4& point) const noexcept;

private:
    KrzQuaternion mReal;
    KrzQuaternion mDual;
};

} // namespace krzsdk
