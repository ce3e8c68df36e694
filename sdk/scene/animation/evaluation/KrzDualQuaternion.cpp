// Dual-quaternion arithmetic.
#include "scene/animation/evaluation/KrzDualQuaternion.h"

#include <cmath>

namespace krzsdk {

namespace {

// Does arithmetic on a pair of quaternions that together hold a rotation and a translation. The
// real part is the rotation, and the dual part is half the translation multiplied by that
// rotation. Product combines two such values, and TransformPoint applies one to a point by
// multiplying from both sides. Reading back the translation and moving points count on a real part
// of unit length, which Normalize restores.
constexpr double kEpsilon = 2.220446049250313e-16;

KrzQuaternion Conjugated(const KrzQuaternion& q) noexcept
{
    return KrzQuaternion(-q.x, -q.y, -q.z, q.w);
}

KrzQuaternion Inverted(const KrzQuaternion& q) noexcept
{
    KrzQuaternion inverse = q;
    inverse.Inverse();
    return inverse;
}

// The tolerance is absolute and per component. The test is written negated so that a NaN compares
// as different, and a quaternion differs from its negative although both give the same rotation.
bool Close(const KrzQuaternion& a, const KrzQuaternion& b) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(a[i] - b[i]) <= 0.000001)) return false;
    return true;
}

} // namespace

// With no rotation, (0, 0, 0, 1), and translation (2, 4, 6) the dual part is (1, 2, 3, 0). The
// translation's w is ignored.
KrzDualQuaternion::KrzDualQuaternion(const KrzQuaternion& rotation, const KrzVector4& translation) noexcept
    : mReal(rotation), mDual(KrzQuaternion(translation.x, translation.y, translation.z, 0.0) * (rotation * 0.5))
{
}

void KrzDualQuaternion::Set(double x1, double y1, double z1, double w1, double x2, double y2, double z2, double w2) noexcept
{
    mReal.Set(x1, y1, z1, w1);
    mDual.Set(x2, y2, z2, w2);
}

KrzVector4 KrzDualQuaternion::GetRotation() const noexcept
{
    return KrzVector4(mReal.x, mReal.y, mReal.z, mReal.w);
}

// Undoes the constructor: multiplying by the conjugate cancels a unit rotation and the factor 2
// cancels the half. For a real part of another length the result is scaled by that length squared.
KrzVector4 KrzDualQuaternion::GetTranslation() const noexcept
{
    const KrzQuaternion p = (mDual * Conjugated(mReal)) * 2.0;
    return KrzVector4(p.x, p.y, p.z, 1.0);
}

KrzDualQuaternion KrzDualQuaternion::operator+(double s) const noexcept { return {mReal + s, mDual + s}; }
KrzDualQuaternion KrzDualQuaternion::operator-(double s) const noexcept { return {mReal - s, mDual - s}; }
KrzDualQuaternion& KrzDualQuaternion::operator+=(double s) noexcept
{
    mReal += s;
    mDual += s;
    return *this;
}
KrzDualQuaternion& KrzDualQuaternion::operator-=(double s) noexcept
{
    mReal -= s;
    mDual -= s;
    return *this;
}
KrzDualQuaternion KrzDualQuaternion::operator*(double s) const noexcept { return {mReal * s, mDual * s}; }
KrzDualQuaternion KrzDualQuaternion::operator/(double s) const noexcept { return *this * (1.0 / s); }
KrzDualQuaternion& KrzDualQuaternion::operator*=(double s) noexcept
{
    mReal *= s;
    mDual *= s;
    return *this;
}
KrzDualQuaternion& KrzDualQuaternion::operator/=(double s) noexcept { return *this *= (1.0 / s); }
KrzDualQuaternion KrzDualQuaternion::operator-() const noexcept { return {-mReal, -mDual}; }
KrzDualQuaternion KrzDualQuaternion::operator+(const KrzDualQuaternion& o) const noexcept
{
    return {mReal + o.mReal, mDual + o.mDual};
}
KrzDualQuaternion KrzDualQuaternion::operator-(const KrzDualQuaternion& o) const noexcept
{
    return {mReal - o.mReal, mDual - o.mDual};
}
KrzDualQuaternion& KrzDualQuaternion::operator+=(const KrzDualQuaternion& o) noexcept
{
    mReal += o.mReal;
    mDual += o.mDual;
    return *this;
}
KrzDualQuaternion& KrzDualQuaternion::operator-=(const KrzDualQuaternion& o) noexcept
{
    mReal -= o.mReal;
    mDual -= o.mDual;
    return *this;
}

// Multiplies real by real and dual by dual without the cross terms, so it does not chain two
// transforms; Product does.
KrzDualQuaternion KrzDualQuaternion::ComponentProduct(const KrzDualQuaternion& o) const noexcept
{
    return {mReal * o.mReal, mDual * o.mDual};
}

KrzDualQuaternion KrzDualQuaternion::ComponentQuotient(const KrzDualQuaternion& o) const noexcept
{
    return {mReal * Inverted(o.mReal), mDual * Inverted(o.mDual)};
}

KrzDualQuaternion& KrzDualQuaternion::ComponentProductInPlace(const KrzDualQuaternion& o) noexcept
{
    return *this = ComponentProduct(o);
}

KrzDualQuaternion& KrzDualQuaternion::ComponentQuotientInPlace(const KrzDualQuaternion& o) noexcept
{
    return *this = ComponentQuotient(o);
}

// The term dual by dual is dropped because the dual unit squares to zero. Order matters: for unit
// values the result applies o first and then this one.
KrzDualQuaternion KrzDualQuaternion::Product(const KrzDualQuaternion& o) const noexcept
{
    return {mReal * o.mReal, mReal * o.mDual + mDual * o.mReal};
}

// Equals Product with a value whose real part is 1 and whose dual part is v. The vector is not
// halved as in the constructor, because TransformPoint needs the whole point.
KrzDualQuaternion KrzDualQuaternion::ProductWithTranslation(const KrzVector4& v) const noexcept
{
    return {mReal, mReal * KrzQuaternion(v.x, v.y, v.z, 0.0) + mDual};
}

bool KrzDualQuaternion::operator==(const KrzDualQuaternion& o) const noexcept
{
    return Close(mReal, o.mReal) && Close(mDual, o.mDual);
}

// Both parts are divided by the real part's length, which keeps their ratio. A length near zero,
// or NaN, leaves the value unchanged.
void KrzDualQuaternion::Normalize() noexcept
{
    const double length = mReal.Length();
    if (!(length > kEpsilon)) return;
    const double scale = 1.0 / length;
    mReal *= scale;
    mDual *= scale;
}

void KrzDualQuaternion::Conjugate() noexcept
{
    mReal.Conjugate();
    mDual.Conjugate();
}

void KrzDualQuaternion::NegateDual() noexcept
{
    mDual = -mDual;
}

void KrzDualQuaternion::ConjugateAndNegateDual() noexcept
{
    Conjugate();
    NegateDual();
}

void KrzDualQuaternion::Inverse() noexcept
{
    // Both products need the real part as it was, so they are taken before it is inverted.
    const double a = mReal.DotProduct(mReal);
    const double b = mDual.DotProduct(mReal);
    if (!(std::fabs(a) > kEpsilon)) return;
    mReal.Inverse();
    // Uses the real part already inverted. For real (0, 0, 0, 2) and dual (4, 0, 0, 6), a is 4 and
    // b is 12; the result is real (0, 0, 0, 0.5) and dual (-1, 0, 0, -1.5), and Product of the two
    // has a zero dual part.
    mDual = Conjugated(mDual) / a - mReal * (2.0 * b / a);
}

// The right-hand factor is conjugated with its dual part negated, so that the translation adds up
// instead of cancelling. With no rotation and translation (2, 4, 6), point (1, 0, 0) first gives
// dual (2, 2, 3), then (3, 4, 6).
KrzVector4 KrzDualQuaternion::TransformPoint(const KrzVector4& point) const noexcept
{
    KrzDualQuaternion c = *this;
    c.ConjugateAndNegateDual();
    const KrzDualQuaternion r = ProductWithTranslation(point).Product(c);
    return KrzVector4(r.mDual.x, r.mDual.y, r.mDual.z, 1.0);
}

} // namespace krzsdk
