// KrzMatrix: the affine 4x4 transform of the scene SDK. Four KrzVector4 rows, 16 contiguous
// doubles row by row; row vectors (p' = p * M), rows 0-2 the axis images, row 3 the
// translation, column 3 (0, 0, 0, 1). A * B applies B first. Euler angles in degrees, XYZ
// order; translation/rotation/scaling compose as T * R * S (scale, rotate, translate).
#pragma once

#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

// Process-wide threshold below which the XYZ Euler extraction treats the Y rotation as +-90
// degrees (gimbal lock). Default 2^-19.
void KrzSetGimbalLockThreshold(double value);
double KrzGetGimbalLockThreshold();

class KrzMatrix {
public:
    KrzMatrix() { SetIdentity(); }
    // T * R * S from a translation, XYZ Euler angles in degrees and a scaling.
    KrzMatrix(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s);
    // Translation, rotation block taken directly from q (no Euler step), scaling.
    KrzMatrix(const KrzVector4& t, const KrzQuaternion& q, const KrzVector4& s);
    // The stored 4x4 value has the same element order: the 16 doubles are copied.
    explicit KrzMatrix(const KrzVectorTemplate4<KrzVectorTemplate4<double>>& value);
    operator KrzVectorTemplate4<KrzVectorTemplate4<double>>() const;

    void SetIdentity();
    double Get(int row, int column) const { return mRows[row][column]; }
    KrzVector4 GetRow(int index) const { return mRows[index]; }
    KrzVector4 GetColumn(int index) const {
        return {mRows[0][index], mRows[1][index], mRows[2][index], mRows[3][index]};
    }
    void SetRow(int index, const KrzVector4& row) { mRows[index] = row; }
    // Sets x, y, z of row 3 without any decomposition.
    void SetTranslationOnly(const KrzVector4& t) {
        mRows[3].x = t.x;
        mRows[3].y = t.y;
        mRows[3].z = t.z;
    }
    double* Buffer() { return mRows[0].Buffer(); }
    const double* Buffer() const { return mRows[0].Buffer(); }

    // Decomposition. A mirror shows as three negative scale factors. A row of zero length
    // (a zero scale factor) keeps scale 0 and the rotation is completed from the other rows,
    // so the decomposition and the decomposing setters stay finite.
    KrzVector4 GetTranslation() const { return {mRows[3].x, mRows[3].y, mRows[3].z, 0.0}; }
    KrzVector4 GetScaling() const;
    KrzVector4 GetRotation() const;

    // Replace one part and rebuild from translation, Euler rotation and scaling (no shear).
    void SetTranslation(const KrzVector4& t);
    void SetRotation(const KrzVector4& r);
    void SetScaling(const KrzVector4& s);
    void SetTranslationRotationScaling(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s);

    // Only the nine rotation-block elements from XYZ Euler angles; row 3 and column 3 kept.
    void SetRotationPart(const KrzVector4& r);
    // XYZ Euler angles of the block as it stands (no normalisation), w = 0.
    KrzVector4 GetRotationPartEuler() const;
    // this = this * Rot(r).
    void RotateEuler(const KrzVector4& r);
    void ScaleRows(const KrzVector4& s);
    bool IsDeterminantPositive() const;
    double Determinant() const;

    // Affine product, column 3 set to (0, 0, 0, 1).
    KrzMatrix operator*(const KrzMatrix& other) const;
    // The same product in place; column 3 is left as it was. `other` may be this matrix.
    KrzMatrix& operator*=(const KrzMatrix& other);
    // Rotation block scaled; translation (0, 0, 0), column 3 (0, 0, 0, 1).
    KrzMatrix operator*(double value) const;
    KrzMatrix operator/(double value) const { return *this * (1.0 / value); }
    // Rotation block scaled in place; translation and column 3 unchanged.
    KrzMatrix& operator*=(double value);
    KrzMatrix& operator/=(double value) { return *this *= (1.0 / value); }
    KrzMatrix operator-() const;

    // p * M including the translation in x, y, z; w copied from the input.
    KrzVector4 TransformPoint(const KrzVector4& p) const;
    KrzVector4 MultiplyRotation(const KrzVector4& r) const;
    KrzVector4 MultiplyScaling(const KrzVector4& s) const;
    // Affine inverse; a 3x3 determinant within 2^-52 of 0 gives the identity.
    KrzMatrix Inverse() const;
    KrzMatrix Transpose() const;

    bool operator==(const KrzMatrix& other) const { return Compare(other, 1e-6) == 0; }
    bool operator!=(const KrzMatrix& other) const { return Compare(other, 1e-6) != 0; }
    bool IsIdentity(double tolerance = 1e-6) const;
    // Tolerance 0: byte-wise comparison of the 128 bytes; otherwise 1 when some element
    // differs by more than the tolerance, else 0.
    int Compare(const KrzMatrix& other, double tolerance) const;

    // Quaternion operations.
    void SetRotationPartFromQuaternion(const KrzQuaternion& q);
    KrzQuaternion GetRotationPartQuaternion() const;
    KrzQuaternion GetQuaternion() const;
    void SetQuaternion(const KrzQuaternion& q);
    void SetTranslationQuaternionScaling(const KrzVector4& t, const KrzQuaternion& q, const KrzVector4& s);
    KrzQuaternion MultiplyQuaternion(const KrzQuaternion& q) const;
    // Identity whose rotation block is the slerp of both rotations; no translation or scaling.
    KrzMatrix Slerp(const KrzMatrix& other, double t) const;

    // Euler angles (a0, a1, a2) in the order's own axis sequence, degrees. Orders outside
    // 0-5 are treated as 0.
    void SetRotationOrdered(const KrzVector4& angles, int order);
    KrzVector4 GetEulerOrdered(int order) const;

private:
    KrzVector4 mRows[4];
};

static_assert(sizeof(KrzMatrix) == 16 * sizeof(double), "KrzMatrix is 16 contiguous doubles");

}  // namespace krzsdk
