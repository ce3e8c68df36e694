// KrzTransform3x4: the geometry kit's affine transform, twelve doubles stored as the X, Y and
// Z axis columns and the origin: p -> p.x X + p.y Y + p.z Z + origin. A o B applies B first;
// the changing operations compose in the local frame (this o M). Radians. Plain value.
#pragma once

#include "foundation/math/KrzGeomPrimitives.h"

namespace krzsdk {

class KrzTransform3x4 {
public:
    KrzTransform3x4() { SetIdentity(); }

    void SetIdentity();
    void SetZero();
    void SetDiagonal(double value);
    void SetColumns(const KrzPoint3D& origin, const KrzPoint3D& x, const KrzPoint3D& y, const KrzPoint3D& z);
    void GetColumns(KrzPoint3D& origin, KrzPoint3D& x, KrzPoint3D& y, KrzPoint3D& z) const;
    const KrzPoint3D& GetOrigin() const { return mColumns[3]; }
    // Twelve floats in the stored order (X, Y, Z columns, origin).
    void FromFloat(const float* values);
    // Four columns of four doubles; the fourth value of each column is dropped.
    void FromMatrix4(const double (&columns)[4][4]);
    // Element of the 3x3 block (row, column 0-2) or of the origin (column 3).
    double Get(int row, int column) const;

    KrzTransform3x4 operator+(const KrzTransform3x4& other) const;
    KrzTransform3x4 operator-(const KrzTransform3x4& other) const;
    KrzTransform3x4& operator+=(const KrzTransform3x4& other);
    KrzTransform3x4& operator-=(const KrzTransform3x4& other);
    KrzTransform3x4 operator*(double value) const;
    KrzTransform3x4& operator*=(double value);

    // this = second o first (the first argument acts first). Either argument may be this.
    void Compose(const KrzTransform3x4& first, const KrzTransform3x4& second);
    void PreMultiply(const KrzTransform3x4& a);   // this = a o this
    void PostMultiply(const KrzTransform3x4& b);  // this = this o b

    bool operator==(const KrzTransform3x4& other) const;
    bool operator!=(const KrzTransform3x4& other) const { return !(*this == other); }
    bool EqualsWithin(const KrzTransform3x4& other, double tolerance) const;
    double Determinant() const;
    // |determinant| >= 1e-12.
    bool IsInvertible() const;
    // The 3x3 block transposed in place, origin set to 0.
    void Transpose3x3();
    // Block mapping v to b (a . v); origin 0.
    void OuterProduct(const KrzPoint3D& a, const KrzPoint3D& b);
    // Block mapping v to v x w; origin 0.
    void CrossProductMatrix(const KrzPoint3D& w);

    // Applying the transform. The output may be the input object itself.
    void TransformVector(const KrzPoint3D& in, KrzPoint3D& out) const;
    void TransformPoint(const KrzPoint3D& in, KrzPoint3D& out) const;
    void TransformHomogeneous(const KrzPoint4D& in, KrzPoint4D& out) const;
    void TransformLine(const KrzLine3D& in, KrzLine3D& out) const;
    void TransformSegment(const KrzSegment3D& in, KrzSegment3D& out) const;
    void TransformPlane(const KrzPlane3D& in, KrzPlane3D& out) const;
    void TransformPlaneFrame(const KrzPlaneFrame3D& in, KrzPlaneFrame3D& out) const;
    void TransformBox(const KrzBox3D& in, KrzBox3D& out) const;
    KrzPoint3D TransformVector(const KrzPoint3D& v) const;
    KrzPoint3D TransformPoint(const KrzPoint3D& p) const;

    // Local changes: this = this o M.
    void Translate(double x, double y, double z);
    void Translate(const KrzPoint3D& v);
    void ScaleUniform(double s);
    void Scale(double sx, double sy, double sz);
    void RotateX(double angle);
    void RotateY(double angle);
    void RotateZ(double angle);
    // Right-handed rotation about a unit axis through the origin.
    void RotateAboutAxis(double angle, const KrzUnitVector3D& axis);
    // Rotation about the axis through the line's origin.
    void RotateAboutLine(double angle, const KrzLine3D& line);
    // The rotation that turns `from` into `to`; parallel directions: pi about the
    // perpendicular of `from` when they are opposite, else nothing.
    void RotateBetween(const KrzUnitVector3D& from, const KrzUnitVector3D& to);
    // Mirror in the plane.
    void Reflect(const KrzPlane3D& plane);

    // In place; false and unchanged when a pivot (or the determinant) is below 1e-12.
    bool InvertElimination();
    bool InvertCofactors();
    // A copy inverted by elimination; a singular transform gives the unchanged copy.
    KrzTransform3x4 Inverse() const;
    // Inverse transpose of the block, origin 0; on failure the unchanged copy and false.
    KrzTransform3x4 NormalMatrix(bool& success) const;
    // NormalMatrix, negated when this transform mirrors (negative determinant).
    KrzTransform3x4 OrientedNormalMatrix(bool& success) const;

private:
    // mColumns[0..2]: X, Y, Z axis columns; mColumns[3]: origin.
    KrzPoint3D mColumns[4];
};

}  // namespace krzsdk
