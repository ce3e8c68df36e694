/*
 * Builds affine transforms from translation, Euler angles and scaling, takes them apart again, and
 * multiplies, inverts and compares them. The setters that replace one part read the other two back
 * out of the rows and hand all three to SetTranslationRotationScaling, so a change to the
 * decomposition also changes what those setters write. GetScaling and GetRotation are a pair: both
 * take the mirror sign from the same triple product, and their results only rebuild the matrix
 * when used together. Both matrix products go through AffineProduct, and both Euler extractions
 * share the process-wide gimbal threshold.
 */
#include "foundation/math/KrzMatrix.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

// Compared with the cosine of the Y angle when row 0 has unit length; the default is reached about
// 0.00011 degrees away from +-90.
double gGimbalLockThreshold = 1.9073486328125e-06;  // 2^-19

// Rotation block Rm = R_X(rx) * R_Y(ry) * R_Z(rz) of row-form axis rotations, degrees.
void WriteRotationBlockXYZ(KrzVector4* rows, const KrzVector4& r) {
    // Writes x, y, z of rows 0-2 only; w and row 3 keep their values. For r = (0, 0, 90) row 0
    // becomes (0, 1, 0) and row 1 (-1, 0, 0), so the X axis turns onto Y.
    const double ax = r.x * kDegToRad, ay = r.y * kDegToRad, az = r.z * kDegToRad;
    const double cx = std::cos(ax), sx = std::sin(ax);
    const double cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    rows[0].x = cz * cy;
    rows[0].y = sz * cy;
    rows[0].z = -sy;
    rows[1].x = sy * sx * cz - sz * cx;
    rows[1].y = sy * sx * sz + cz * cx;
    rows[1].z = cy * sx;
    rows[2].x = sy * cx * cz + sz * sx;
    rows[2].y = sy * cx * sz - cz * sx;
    rows[2].z = cy * cx;
}

KrzVector4 EulerXYZFromBlock(const KrzVector4* rows) {
    const double m00 = rows[0].x, m01 = rows[0].y, m02 = rows[0].z;
    // A square root is never negative, so the Y angle comes back within +-90 degrees. Input (0,
    // 120, 0) therefore returns as the equivalent Y = 60 with X and Z at 180 degrees, up to sign.
    const double cy = std::sqrt(m00 * m00 + m01 * m01);
    double rx, ry, rz;
    if (cy > gGimbalLockThreshold) {
        rx = std::atan2(rows[1].z, rows[2].z);
        ry = std::atan2(-m02, cy);
        rz = std::atan2(m01, m00);
    } else {
        // With Y at +-90 the X and Z rotations turn about the same axis and only their combination
        // is defined. Z is set to 0 and X takes it all: (30, 90, 10) comes back as (20, 90, 0).
        rx = std::atan2(-rows[2].y, rows[1].y);
        ry = std::atan2(-m02, cy);
        rz = 0.0;
    }
    return {rx * kRadToDeg, ry * kRadToDeg, rz * kRadToDeg, 0.0};
}

double TripleProduct(const KrzVector4* rows) {
    return rows[0].CrossProduct(rows[1]).DotProduct(rows[2]);
}

// A vector perpendicular to v (zero only for the zero vector), not normalised.
KrzVector4 PerpendicularOf(const KrzVector4& v) {
    // The cyclic shift is parallel to v only when x = y = z, which the sign flip below rules out.
    // For (1, 1, 1) the helper becomes (-1, 1, 1) and the cross product (0, 2, -2) instead of
    // zero.
    KrzVector4 helper(v.z, v.x, v.y, 0.0);
    if (v.x * v.y > 0.0 && v.z * v.y > 0.0) helper.x = -v.z;
    return helper.CrossProduct(v);
}

bool IsUsableLength(double length) {
    // The reciprocal test also rejects tiny denormal lengths for which 1 / length overflows to
    // infinity; NaN already fails the first test.
    return length > 0.0 && std::isfinite(1.0 / length);
}

}  // namespace

void KrzSetGimbalLockThreshold(double value) { gGimbalLockThreshold = value; }
double KrzGetGimbalLockThreshold() { return gGimbalLockThreshold; }

KrzMatrix::KrzMatrix(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s) {
    SetTranslationRotationScaling(t, r, s);
}

KrzMatrix::KrzMatrix(const KrzVectorTemplate4<KrzVectorTemplate4<double>>& value) {
    // The assert checks the size only; the raw copy also relies on both types storing the elements
    // in the same order.
    static_assert(sizeof(mRows) == sizeof(value), "matrix and stored value share one layout");
    std::memcpy(static_cast<void*>(mRows), value.Buffer(), sizeof(mRows));
}

KrzMatrix::operator KrzVectorTemplate4<KrzVectorTemplate4<double>>() const {
    KrzVectorTemplate4<KrzVectorTemplate4<double>> value;
    std::memcpy(static_cast<void*>(value.Buffer()), mRows, sizeof(mRows));
    return value;
}

void KrzMatrix::SetIdentity() {
    mRows[0] = KrzVector4{1.0, 0.0, 0.0, 0.0};
    mRows[1] = KrzVector4{0.0, 1.0, 0.0, 0.0};
    mRows[2] = KrzVector4{0.0, 0.0, 1.0, 0.0};
    mRows[3] = KrzVector4{0.0, 0.0, 0.0, 1.0};
}

KrzVector4 KrzMatrix::GetScaling() const {
    KrzVector4 s(mRows[0].Length(), mRows[1].Length(), mRows[2].Length(), 0.0);
    // The determinant shows that a mirror exists but not on which axis, so the sign goes to all
    // three factors. Scaling (2, 3, -4) without rotation reads back as (-2, -3, -4), and
    // GetRotation supplies the matching half turn about Z.
    if (TripleProduct(mRows) < 0.0) {
        s.x = -s.x;
        s.y = -s.y;
        s.z = -s.z;
    }
    return s;
}

KrzVector4 KrzMatrix::GetRotation() const {
    // Dividing by the negative sign flips all three axes of a mirrored block, leaving the proper
    // rotation that the Euler extraction expects.
    const double sign = TripleProduct(mRows) < 0.0 ? -1.0 : 1.0;
    KrzVector4 axes[3];
    bool usable[3];
    int usableCount = 0;
    for (int i = 0; i < 3; ++i) {
        const double length = mRows[i].Length();
        usable[i] = IsUsableLength(length);
        axes[i] = usable[i] ? mRows[i] / (sign * length) : KrzVector4(0.0, 0.0, 0.0, 0.0);
        if (usable[i]) ++usableCount;
    }
    // A zero scale factor leaves a zero row that carries no direction. Complete the frame
    // from the rows that do, so the kept axes come back unchanged when the matrix is rebuilt
    // with the same (zero) scaling instead of turning into non-finite values.
    if (usableCount == 2) {
        int i = 0;
        while (usable[i]) ++i;
        // The cyclic order j, k after i keeps the completed frame right-handed: for a zero row 1,
        // row 2 x row 0 gives Z x X = Y.
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        axes[i] = axes[j].CrossProduct(axes[k]);
        if (IsUsableLength(axes[i].Normalize())) {
            usableCount = 3;
        } else {
            usable[k] = false;  // parallel rows: keep one of them
            usableCount = 1;
        }
    }
    // Tested separately rather than as an else, because the parallel-row case above drops to one
    // usable row and must continue here.
    if (usableCount == 1) {
        int i = 0;
        while (!usable[i]) ++i;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        axes[j] = PerpendicularOf(axes[i]);
        axes[j].Normalize();
        axes[k] = axes[i].CrossProduct(axes[j]);
        axes[k].Normalize();
    } else if (usableCount == 0) {
        return {0.0, 0.0, 0.0, 0.0};
    }
    return EulerXYZFromBlock(axes);
}

void KrzMatrix::SetTranslation(const KrzVector4& t) {
    // The rotation and scaling are returned by value, so they are complete before the rebuild
    // overwrites the rows they came from.
    SetTranslationRotationScaling(t, GetRotation(), GetScaling());
}

void KrzMatrix::SetRotation(const KrzVector4& r) {
    SetTranslationRotationScaling(GetTranslation(), r, GetScaling());
}

void KrzMatrix::SetScaling(const KrzVector4& s) {
    SetTranslationRotationScaling(GetTranslation(), GetRotation(), s);
}

void KrzMatrix::SetTranslationRotationScaling(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s) {
    // The order matters: the identity resets column 3, which the later steps leave alone, and the
    // rotation must be in place before its rows are scaled. With s = (2, 1, 1) and r = (0, 0, 90),
    // row 0 ends as (0, 2, 0).
    SetIdentity();
    WriteRotationBlockXYZ(mRows, r);
    ScaleRows(s);
    mRows[3] = KrzVector4{t.x, t.y, t.z, 1.0};
}

// Scaling held in the block is overwritten too, unlike SetRotation, which reads it first and
// applies it again.
void KrzMatrix::SetRotationPart(const KrzVector4& r) { WriteRotationBlockXYZ(mRows, r); }

// A uniform positive scale cancels in the atan2 ratios, but different lengths of rows 1 and 2
// distort the X angle.
KrzVector4 KrzMatrix::GetRotationPartEuler() const { return EulerXYZFromBlock(mRows); }

void KrzMatrix::RotateEuler(const KrzVector4& r) {
    KrzMatrix rotation;
    rotation.SetRotation(r);
    *this *= rotation;
}

void KrzMatrix::ScaleRows(const KrzVector4& s) {
    const double factors[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        mRows[i].x *= factors[i];
        mRows[i].y *= factors[i];
        mRows[i].z *= factors[i];
    }
}

// A singular block counts as positive, in line with GetScaling, which negates only below zero.
bool KrzMatrix::IsDeterminantPositive() const { return TripleProduct(mRows) >= 0.0; }

double KrzMatrix::Determinant() const {
    const KrzVector4* m = mRows;
    // Expansion along the first column of the 3x3 block; it equals the full 4x4 determinant as
    // long as column 3 is (0, 0, 0, 1).
    return m[0].x * (m[1].y * m[2].z - m[1].z * m[2].y) - m[1].x * (m[0].y * m[2].z - m[0].z * m[2].y) +
           m[2].x * (m[0].y * m[1].z - m[0].z * m[1].y);
}

namespace {
// C = A * B (B applied first): C[i][j] = sum_k B[i][k] A[k][j], plus A's translation in row 3.
void AffineProduct(const KrzVector4* a, const KrzVector4* b, double out[4][3]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = b[i][0] * a[0][j] + b[i][1] * a[1][j] + b[i][2] * a[2][j];
            // Row 3 has an implied w of 1, so B's translation passes through A's block before A's
            // own is added. With A turning 90 degrees about Z and moving by (1, 0, 0), B's
            // translation (2, 0, 0) gives (1, 2, 0).
            if (i == 3) sum += a[3][j];
            out[i][j] = sum;
        }
    }
}
}  // namespace

KrzMatrix KrzMatrix::operator*(const KrzMatrix& other) const {
    double product[4][3];
    AffineProduct(mRows, other.mRows, product);
    KrzMatrix result;
    for (int i = 0; i < 4; ++i) result.mRows[i] = KrzVector4{product[i][0], product[i][1], product[i][2], i == 3 ? 1.0 : 0.0};
    return result;
}

KrzMatrix& KrzMatrix::operator*=(const KrzMatrix& other) {
    // The product is finished in a local buffer before a row is written; writing directly would
    // corrupt the operands when `other` is this matrix.
    double product[4][3];
    AffineProduct(mRows, other.mRows, product);
    for (int i = 0; i < 4; ++i) {
        mRows[i].x = product[i][0];
        mRows[i].y = product[i][1];
        mRows[i].z = product[i][2];
    }
    return *this;
}

KrzMatrix KrzMatrix::operator*(double value) const {
    KrzMatrix result;
    for (int i = 0; i < 3; ++i) result.mRows[i] = KrzVector4{mRows[i].x * value, mRows[i].y * value, mRows[i].z * value, 0.0};
    return result;
}

KrzMatrix& KrzMatrix::operator*=(double value) {
    for (int i = 0; i < 3; ++i) {
        mRows[i].x *= value;
        mRows[i].y *= value;
        mRows[i].z *= value;
    }
    return *this;
}

KrzMatrix KrzMatrix::operator-() const {
    KrzMatrix result;
    // Row 3 is negated as well, whereas multiplying by -1.0 returns a zero translation.
    for (int i = 0; i < 4; ++i) result.mRows[i] = -mRows[i];
    return result;
}

KrzVector4 KrzMatrix::TransformPoint(const KrzVector4& p) const {
    // The input w plays no part in the sum, so the translation is added even when w is 0.
    const KrzVector4* m = mRows;
    return {p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x, p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y,
            p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z, p.w};
}

KrzVector4 KrzMatrix::MultiplyRotation(const KrzVector4& r) const {
    KrzMatrix rotation;
    rotation.SetRotation(r);
    // The product applies r first; GetRotation then divides out the scaling this matrix carries.
    return (*this * rotation).GetRotation();
}

KrzVector4 KrzMatrix::MultiplyScaling(const KrzVector4& s) const {
    KrzMatrix scaling;
    scaling.SetScaling(s);
    // Each row of this matrix is multiplied by its factor: scaling (2, 3, 4) with s = (10, 1, 1)
    // gives (20, 3, 4).
    return (*this * scaling).GetScaling();
}

KrzMatrix KrzMatrix::Inverse() const {
    const double m00 = mRows[0].x, m01 = mRows[0].y, m02 = mRows[0].z;
    const double m10 = mRows[1].x, m11 = mRows[1].y, m12 = mRows[1].z;
    const double m20 = mRows[2].x, m21 = mRows[2].y, m22 = mRows[2].z;
    const double d = m00 * (m11 * m22 - m12 * m21) - m10 * (m01 * m22 - m02 * m21) + m20 * (m01 * m12 - m02 * m11);
    KrzMatrix result;
    const double epsilon = 2.220446049250313e-16;
    // The limit is absolute and the determinant grows with the cube of a uniform scale, so a scale
    // of 1e-6 on each axis (1e-18) already returns the identity.
    if (d >= -epsilon && d <= epsilon) return result;
    const double inv = 1.0 / d;
    KrzVector4* r = result.mRows;
    r[0] = KrzVector4{(m11 * m22 - m12 * m21) * inv, (m02 * m21 - m01 * m22) * inv, (m01 * m12 - m02 * m11) * inv, 0.0};
    r[1] = KrzVector4{(m12 * m20 - m10 * m22) * inv, (m00 * m22 - m02 * m20) * inv, (m02 * m10 - m00 * m12) * inv, 0.0};
    r[2] = KrzVector4{(m10 * m21 - m11 * m20) * inv, (m01 * m20 - m00 * m21) * inv, (m00 * m11 - m01 * m10) * inv, 0.0};
    const KrzVector4& t = mRows[3];
    // Uses the inverse rows just written, since undoing p * B + t needs -t * inverse(B). Scale 2
    // with translation (4, 0, 0) gives -2 in x.
    r[3] = KrzVector4{-(t.x * r[0].x + t.y * r[1].x + t.z * r[2].x), -(t.x * r[0].y + t.y * r[1].y + t.z * r[2].y),
            -(t.x * r[0].z + t.y * r[1].z + t.z * r[2].z), 1.0};
    return result;
}

KrzMatrix KrzMatrix::Transpose() const {
    KrzMatrix result;
    // Transposes all 16 elements, so a translation moves into column 3, where the affine products
    // and TransformPoint do not read it.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) result.mRows[i][j] = mRows[j][i];
    return result;
}

bool KrzMatrix::IsIdentity(double tolerance) const { return Compare(KrzMatrix(), tolerance) == 0; }

int KrzMatrix::Compare(const KrzMatrix& other, double tolerance) const {
    // Byte-wise, 0.0 and -0.0 differ, so numerically equal matrices can compare as different here.
    if (tolerance == 0.0) return std::memcmp(mRows, other.mRows, sizeof(mRows));
    const double* a = Buffer();
    const double* b = other.Buffer();
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance) return 1;
    return 0;
}

}  // namespace krzsdk
