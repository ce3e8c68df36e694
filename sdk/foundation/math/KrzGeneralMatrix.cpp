/*
 * Implements a 4x4 double matrix held as four row vectors: arithmetic, inversion, decomposition
 * and view-matrix setup. Points multiply from the left as rows, so translation sits in row 3 and
 * the projective terms in the last column. Conversions move the 16 values as one raw block, which
 * relies on both sides sharing that layout. Both Compare overloads end in CompareValues, both
 * GetElements overloads in ElementsRotationBlock, and the four look setters in SetLookToward, so a
 * change to one of those helpers reaches its whole family.
 */
#include "foundation/math/KrzGeneralMatrix.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace krzsdk {

KrzGeneralMatrix::KrzGeneralMatrix(double m00, double m01, double m02, double m03, double m10, double m11, double m12,
                                   double m13, double m20, double m21, double m22, double m23, double m30, double m31,
                                   double m32, double m33) {
    mRows[0] = KrzVector4(m00, m01, m02, m03);
    mRows[1] = KrzVector4(m10, m11, m12, m13);
    mRows[2] = KrzVector4(m20, m21, m22, m23);
    mRows[3] = KrzVector4(m30, m31, m32, m33);
}

KrzGeneralMatrix::KrzGeneralMatrix(const KrzVectorTemplate4<KrzVectorTemplate4<double>>& value) {
    static_assert(sizeof(mRows) == sizeof(value), "matrix and stored value share one layout");
    std::memcpy(static_cast<void*>(mRows), value.Buffer(), sizeof(mRows));
}

KrzGeneralMatrix::operator KrzVectorTemplate4<KrzVectorTemplate4<double>>() const {
    KrzVectorTemplate4<KrzVectorTemplate4<double>> value;
    std::memcpy(static_cast<void*>(value.Buffer()), mRows, sizeof(mRows));
    return value;
}

KrzGeneralMatrix& KrzGeneralMatrix::operator=(const KrzMatrix& affine) {
    std::memcpy(static_cast<void*>(mRows), affine.Buffer(), sizeof(mRows));
    return *this;
}

// The last column is copied as it stands, so projective terms are carried into the result, not
// dropped or reset to (0, 0, 0, 1).
KrzMatrix KrzGeneralMatrix::ToAffine() const {
    KrzMatrix affine;
    std::memcpy(affine.Buffer(), mRows, sizeof(mRows));
    return affine;
}

void KrzGeneralMatrix::SetIdentity() {
    mRows[0] = KrzVector4(1.0, 0.0, 0.0, 0.0);
    mRows[1] = KrzVector4(0.0, 1.0, 0.0, 0.0);
    mRows[2] = KrzVector4(0.0, 0.0, 1.0, 0.0);
    mRows[3] = KrzVector4(0.0, 0.0, 0.0, 1.0);
}

KrzGeneralMatrix KrzGeneralMatrix::operator*(const KrzGeneralMatrix& other) const {
    // (A * B)[i][j] = sum_k B[i][k] A[k][j]: B applies first.
    KrzGeneralMatrix result;
    // Sums go into a separate result, so both operands stay readable throughout, even when they
    // are the same matrix.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += other.mRows[i][k] * mRows[k][j];
            result.mRows[i][j] = sum;
        }
    return result;
}

// With B applied first, M *= N puts N's transform ahead of what M already did; it does not append
// it.
KrzGeneralMatrix& KrzGeneralMatrix::operator*=(const KrzGeneralMatrix& other) {
    *this = *this * other;
    return *this;
}

KrzGeneralMatrix KrzGeneralMatrix::operator*(double value) const {
    KrzGeneralMatrix result = *this;
    result *= value;
    return result;
}

KrzGeneralMatrix& KrzGeneralMatrix::operator*=(double value) {
    for (KrzVector4& row : mRows) row *= value;
    return *this;
}

KrzGeneralMatrix KrzGeneralMatrix::operator+(const KrzGeneralMatrix& other) const {
    KrzGeneralMatrix result = *this;
    result += other;
    return result;
}

KrzGeneralMatrix KrzGeneralMatrix::operator-(const KrzGeneralMatrix& other) const {
    KrzGeneralMatrix result = *this;
    result -= other;
    return result;
}

KrzGeneralMatrix& KrzGeneralMatrix::operator+=(const KrzGeneralMatrix& other) {
    for (int i = 0; i < 4; ++i) mRows[i] += other.mRows[i];
    return *this;
}

KrzGeneralMatrix& KrzGeneralMatrix::operator-=(const KrzGeneralMatrix& other) {
    for (int i = 0; i < 4; ++i) mRows[i] -= other.mRows[i];
    return *this;
}

KrzGeneralMatrix KrzGeneralMatrix::operator-() const {
    KrzGeneralMatrix result;
    for (int i = 0; i < 4; ++i) result.mRows[i] = -mRows[i];
    return result;
}

// Reduces a copy of the matrix to upper triangular form while applying the same row operations to
// an identity, which thereby turns into the inverse.
KrzGeneralMatrix KrzGeneralMatrix::Inverse() const {
    double a[4][4];
    double inv[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = mRows[i][j];
            inv[i][j] = i == j ? 1.0 : 0.0;
        }
    // Forward elimination with row exchanges to the largest pivot of each column.
    for (int column = 0; column < 4; ++column) {
        // Taking the largest remaining entry as pivot keeps every factor below at magnitude 1 or
        // less, which limits rounding growth. The strict comparison keeps the current row on a tie
        // and avoids a needless exchange.
        int pivotRow = column;
        double largest = std::fabs(a[column][column]);
        for (int row = column + 1; row < 4; ++row) {
            const double magnitude = std::fabs(a[row][column]);
            if (magnitude > largest) {
                largest = magnitude;
                pivotRow = row;
            }
        }
        // Only an exact zero counts as singular; a tiny pivot is still divided by. A NaN pivot
        // passes this test and spreads into the result.
        if (!(largest != 0.0)) return KrzGeneralMatrix();
        if (pivotRow != column) {
            for (int j = 0; j < 4; ++j) {
                // Both arrays must exchange the same rows, or the recorded operations would no
                // longer match the reduced matrix.
                std::swap(a[column][j], a[pivotRow][j]);
                std::swap(inv[column][j], inv[pivotRow][j]);
            }
        }
        for (int row = column + 1; row < 4; ++row) {
            // A pivot of 4 above an entry of 2 gives factor 0.5, and subtracting half the pivot
            // row clears that entry. Rounding residue left below the diagonal is harmless because
            // back substitution reads only the diagonal and above.
            const double factor = a[row][column] / a[column][column];
            if (factor == 0.0) continue;
            for (int j = 0; j < 4; ++j) {
                a[row][j] -= factor * a[column][j];
                inv[row][j] -= factor * inv[column][j];
            }
        }
    }
    // Back substitution.
    for (int column = 3; column >= 0; --column) {
        // Working upwards, each finished row is removed from the rows above it. The array a needs
        // no update, since clearing a column would not alter the factors still to be read. In two
        // dimensions, rows (2, 1) and (0, 4) give (0, 0.25) for the lower row, then (1, -0.25) / 2
        // = (0.5, -0.125) for the upper.
        const double pivot = a[column][column];
        for (int j = 0; j < 4; ++j) inv[column][j] /= pivot;
        for (int row = 0; row < column; ++row) {
            const double factor = a[row][column];
            if (factor == 0.0) continue;
            for (int j = 0; j < 4; ++j) inv[row][j] -= factor * inv[column][j];
        }
    }
    KrzGeneralMatrix result;
    for (int i = 0; i < 4; ++i) result.mRows[i] = KrzVector4(inv[i][0], inv[i][1], inv[i][2], inv[i][3]);
    return result;
}

// All 16 elements are mirrored, so a translation in row 3 ends up in the last column.
KrzGeneralMatrix KrzGeneralMatrix::Transpose() const {
    KrzGeneralMatrix result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) result.mRows[i][j] = mRows[j][i];
    return result;
}

// Expands along the first column. The value does not predict whether Inverse succeeds: a diagonal
// of (1, 1, 1, 0) gives 1 here, yet Inverse meets a zero pivot.
double KrzGeneralMatrix::Determinant() const {
    const KrzVector4* m = mRows;
    return m[0].x * (m[1].y * m[2].z - m[1].z * m[2].y) - m[1].x * (m[0].y * m[2].z - m[0].z * m[2].y) +
           m[2].x * (m[0].y * m[1].z - m[0].z * m[1].y);
}

KrzVector4 KrzGeneralMatrix::TransformPointProjective(const KrzVector4& p) const {
    const KrzVector4* m = mRows;
    // With a last column of (0, 0, 1, 0) and the identity elsewhere, the point (2, 4, 2) gets w =
    // 2 and becomes (1, 2, 1). Callers must keep w away from 0, where the reciprocal is infinite.
    const double w = p.x * m[0].w + p.y * m[1].w + p.z * m[2].w + m[3].w;
    const double c = 1.0 / w;
    return {(p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x) * c,
            (p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y) * c,
            (p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z) * c, 1.0};
}

namespace {
int CompareValues(const double* a, const double* b, double tolerance) {
    // Byte comparison treats 0.0 and -0.0 as different. The sign of a memcmp result follows byte
    // order, not numeric order, so only zero versus nonzero is meaningful.
    if (tolerance == 0.0) return std::memcmp(a, b, 16 * sizeof(double));
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance) return 1;
    return 0;
}
}  // namespace

int KrzGeneralMatrix::Compare(const KrzGeneralMatrix& other, double tolerance) const {
    return CompareValues(Buffer(), other.Buffer(), tolerance);
}

int KrzGeneralMatrix::Compare(const KrzMatrix& other, double tolerance) const {
    return CompareValues(Buffer(), other.Buffer(), tolerance);
}

// Runs Gram-Schmidt over the first three rows: each row loses its parts along the earlier axes,
// its remaining length becomes the scale, and the removed parts become shear. Rows (2, 0, 0), (3,
// 4, 0), (0, 0, 1) give scaling (2, 4, 1) and shearing.x = 3 / 4 = 0.75.
KrzMatrix KrzGeneralMatrix::ElementsRotationBlock(KrzVector4& translation, KrzVector4& shearing, KrzVector4& scaling,
                                                  double& sign) const {
    translation = KrzVector4(mRows[3].x, mRows[3].y, mRows[3].z, 1.0);
    KrzVector4 r0 = mRows[0], r1 = mRows[1], r2 = mRows[2];
    scaling = KrzVector4(0.0, 0.0, 0.0, 0.0);
    shearing = KrzVector4(0.0, 0.0, 0.0, 0.0);

    scaling.x = r0.Length();
    r0.Normalize();

    const double a = r0.DotProduct(r1);
    r1 -= r0 * a;
    scaling.y = r1.Length();
    r1.Normalize();
    // A zero scale factor has no shear to report; dividing by it would only give NaN.
    shearing.x = scaling.y != 0.0 ? a / scaling.y : 0.0;

    // Both projections are measured before r2 changes; r0 and r1 are already perpendicular, so the
    // order of the two subtractions does not matter.
    const double b = r2.DotProduct(r0);
    const double c = r2.DotProduct(r1);
    r2 -= r0 * b;
    r2 -= r1 * c;
    scaling.z = r2.Length();
    r2.Normalize();
    shearing.y = scaling.z != 0.0 ? b / scaling.z : 0.0;
    shearing.z = scaling.z != 0.0 ? c / scaling.z : 0.0;

    KrzMatrix rotation;
    rotation.SetRow(0, r0);
    rotation.SetRow(1, r1);
    rotation.SetRow(2, r2);
    const double d = rotation.Determinant();
    // Scales are lengths and cannot be negative, so a mirroring shows up only in sign. A diagonal
    // of (-1, 1, 1) returns the rotation (1, -1, -1) with sign -1. A zero determinant enters
    // neither branch, so callers should initialise sign beforehand.
    if (d > 0.0) {
        sign = 1.0;
    } else if (d < 0.0) {
        sign = -1.0;
        rotation = -rotation;
        double* values = rotation.Buffer();
        // Index 15 is the bottom-right element, which has to be 1 after the negation for the
        // matrix to stay affine.
        values[15] = 1.0;
    }
    return rotation;
}

void KrzGeneralMatrix::GetElements(KrzVector4& translation, KrzVector4& rotation, KrzVector4& shearing,
                                   KrzVector4& scaling, double& sign) const {
    rotation = ElementsRotationBlock(translation, shearing, scaling, sign).GetRotation();
}

void KrzGeneralMatrix::GetElements(KrzVector4& translation, KrzQuaternion& rotation, KrzVector4& shearing,
                                   KrzVector4& scaling, double& sign) const {
    rotation = ElementsRotationBlock(translation, shearing, scaling, sign).GetQuaternion();
}

// Builds the axes from direction and up, which need not be unit length or perpendicular to each
// other. They must not be parallel, because s comes from their cross product. Direction (0, 0, 1)
// with up (0, 1, 0) gives s = (1, 0, 0) and u = (0, 1, 0).
void KrzGeneralMatrix::SetLookToward(const KrzVector4& eye, const KrzVector4& direction, const KrzVector4& up) {
    KrzVector4 f = direction;
    f.Normalize();
    KrzVector4 s = up.CrossProduct(f);
    s.Normalize();
    // No normalisation is needed here: f and s are perpendicular unit vectors, so their cross
    // product has length 1.
    const KrzVector4 u = f.CrossProduct(s);
    const KrzVector4 axes[3] = {s, u, f};
    for (int column = 0; column < 3; ++column) {
        mRows[0][column] = axes[column].x;
        mRows[1][column] = axes[column].y;
        mRows[2][column] = axes[column].z;
        // This offset moves the eye to the origin. With f = (0, 0, 1) and the eye at z = 5 it is
        // -5, so a point at z = 8 lands at depth 3.
        mRows[3][column] = -axes[column].DotProduct(eye);
    }
    // The loop fills columns 0 to 2 only, so the last column is reset here to clear terms from
    // earlier contents.
    mRows[0].w = 0.0;
    mRows[1].w = 0.0;
    mRows[2].w = 0.0;
    mRows[3].w = 1.0;
}

void KrzGeneralMatrix::SetLookTowardReversed(const KrzVector4& eye, const KrzVector4& direction,
                                             const KrzVector4& up) {
    SetLookToward(eye, -direction, up);
}

void KrzGeneralMatrix::SetLookAt(const KrzVector4& eye, const KrzVector4& target, const KrzVector4& up) {
    SetLookToward(eye, target - eye, up);
}

// Swapping the subtraction places the target on the negative third axis instead of the positive
// one. Eye and target must differ, or there is no direction to normalise.
void KrzGeneralMatrix::SetLookAtReversed(const KrzVector4& eye, const KrzVector4& target, const KrzVector4& up) {
    SetLookToward(eye, eye - target, up);
}

}  // namespace krzsdk
