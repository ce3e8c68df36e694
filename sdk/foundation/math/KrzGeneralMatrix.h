// KrzGeneralMatrix: a full 4x4 double matrix with the storage, element order and row-vector
// convention of KrzMatrix (copied to and from it as 16 values). Products, inverse and
// comparisons use all 16 elements; A * B applies B first. Identity by default.
#pragma once

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzQuaternion.h"
#include "foundation/math/KrzVector.h"

namespace krzsdk {

class KrzGeneralMatrix {
public:
    KrzGeneralMatrix() { SetIdentity(); }
    KrzGeneralMatrix(const KrzMatrix& affine) { *this = affine; }
    KrzGeneralMatrix(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s) { SetTRS(t, r, s); }
    KrzGeneralMatrix(const KrzVector4& t, const KrzQuaternion& q, const KrzVector4& s) { SetTQS(t, q, s); }
    KrzGeneralMatrix(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
                     double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33);
    explicit KrzGeneralMatrix(const KrzVectorTemplate4<KrzVectorTemplate4<double>>& value);
    operator KrzVectorTemplate4<KrzVectorTemplate4<double>>() const;

    KrzGeneralMatrix& operator=(const KrzMatrix& affine);
    // The affine matrix with the same 16 values.
    KrzMatrix ToAffine() const;

    void SetIdentity();
    void SetTRS(const KrzVector4& t, const KrzVector4& r, const KrzVector4& s) { *this = KrzMatrix(t, r, s); }
    void SetTQS(const KrzVector4& t, const KrzQuaternion& q, const KrzVector4& s) { *this = KrzMatrix(t, q, s); }

    double Get(int row, int column) const { return mRows[row][column]; }
    void Set(int row, int column, double value) { mRows[row][column] = value; }
    KrzVector4 GetRow(int index) const { return mRows[index]; }
    KrzVector4 GetColumn(int index) const {
        return {mRows[0][index], mRows[1][index], mRows[2][index], mRows[3][index]};
    }
    void SetRow(int index, const KrzVector4& row) { mRows[index] = row; }
    void SetColumn(int index, const KrzVector4& column) {
        mRows[0][index] = column.x;
        mRows[1][index] = column.y;
        mRows[2][index] = column.z;
        mRows[3][index] = column.w;
    }
    double* Buffer() { return mRows[0].Buffer(); }
    const double* Buffer() const { return mRows[0].Buffer(); }

    KrzGeneralMatrix operator*(const KrzGeneralMatrix& other) const;
    // this = this * other; `other` may be this matrix.
    KrzGeneralMatrix& operator*=(const KrzGeneralMatrix& other);
    KrzGeneralMatrix operator*(double value) const;
    KrzGeneralMatrix& operator*=(double value);
    KrzGeneralMatrix operator+(const KrzGeneralMatrix& other) const;
    KrzGeneralMatrix operator-(const KrzGeneralMatrix& other) const;
    KrzGeneralMatrix& operator+=(const KrzGeneralMatrix& other);
    KrzGeneralMatrix& operator-=(const KrzGeneralMatrix& other);
    KrzGeneralMatrix operator-() const;

    // Gaussian elimination with partial pivoting; a zero pivot (singular matrix) gives the identity.
    KrzGeneralMatrix Inverse() const;
    KrzGeneralMatrix Transpose() const;
    // Determinant of the upper-left 3x3 block only.
    double Determinant() const;
    // (x, y, z, 1) * M divided by the resulting w; the result has w = 1. p.w is ignored.
    KrzVector4 TransformPointProjective(const KrzVector4& p) const;

    // Tolerance 0: byte-wise comparison of the 128 bytes; otherwise 1 when some element
    // differs by more than the tolerance, else 0.
    int Compare(const KrzGeneralMatrix& other, double tolerance) const;
    int Compare(const KrzMatrix& other, double tolerance) const;
    bool operator==(const KrzGeneralMatrix& other) const { return Compare(other, 1e-6) == 0; }
    bool operator!=(const KrzGeneralMatrix& other) const { return Compare(other, 1e-6) != 0; }
    bool operator==(const KrzMatrix& other) const { return Compare(other, 1e-6) == 0; }
    bool operator!=(const KrzMatrix& other) const { return Compare(other, 1e-6) != 0; }

    // Translation (w = 1), rotation (Euler XYZ degrees or quaternion), shearing, scaling and
    // the sign of the 3x3 determinant (+1 or -1; left untouched when the determinant is 0).
    // A zero scale factor gives shearing 0 for the terms that divide by it.
    void GetElements(KrzVector4& translation, KrzVector4& rotation, KrzVector4& shearing, KrzVector4& scaling,
                     double& sign) const;
    void GetElements(KrzVector4& translation, KrzQuaternion& rotation, KrzVector4& shearing, KrzVector4& scaling,
                     double& sign) const;

    // View matrices: the axes s, u, f placed as columns 0-2, translation -(axis . eye).
    void SetLookToward(const KrzVector4& eye, const KrzVector4& direction, const KrzVector4& up);
    void SetLookTowardReversed(const KrzVector4& eye, const KrzVector4& direction, const KrzVector4& up);
    void SetLookAt(const KrzVector4& eye, const KrzVector4& target, const KrzVector4& up);
    void SetLookAtReversed(const KrzVector4& eye, const KrzVector4& target, const KrzVector4& up);

private:
    KrzMatrix ElementsRotationBlock(KrzVector4& translation, KrzVector4& shearing, KrzVector4& scaling,
                                    double& sign) const;

    KrzVector4 mRows[4];
};

}  // namespace krzsdk
