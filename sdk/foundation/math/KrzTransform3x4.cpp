/*
 * Builds, combines, inverts and applies affine maps held as four column vectors. Compose makes the
 * general product by running one map's columns through the other. Rotation about a free axis,
 * rotation about a line and reflection build a temporary map and hand it to PostMultiply, while
 * Translate, Scale and the X, Y and Z rotations edit the columns directly for the same local-frame
 * effect. Plane normals go through NormalMatrix, which rests on InvertElimination and
 * Transpose3x3. The four columns are the whole state.
 */
#include "foundation/math/KrzTransform3x4.h"

#include <cmath>
#include <utility>

#include "foundation/math/KrzGeomQueries.h"

namespace krzsdk {

namespace {

// An absolute limit for pivots and determinants; it does not grow or shrink with the size of the
// entries.
constexpr double kZero = KrzGeomTolerance::Zero;

double Component(const KrzPoint3D& p, int index) { return index == 0 ? p.x : (index == 1 ? p.y : p.z); }

// 3x3 block as rows: m[r][c] = component r of column c.
void ToBlock(const KrzPoint3D* columns, double m[3][3]) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[r][c] = Component(columns[c], r);
}

// Leaves the fourth column alone, so a caller that rewrites the block must set the origin itself.
void FromBlock(const double m[3][3], KrzPoint3D* columns) {
    for (int c = 0; c < 3; ++c) columns[c] = KrzPoint3D(m[0][c], m[1][c], m[2][c]);
}


}  // namespace

void KrzTransform3x4::SetIdentity() { SetDiagonal(1.0); }

void KrzTransform3x4::SetZero() {
    for (KrzPoint3D& column : mColumns) column = KrzPoint3D();
}

void KrzTransform3x4::SetDiagonal(double value) {
    mColumns[0] = KrzPoint3D(value, 0.0, 0.0);
    mColumns[1] = KrzPoint3D(0.0, value, 0.0);
    mColumns[2] = KrzPoint3D(0.0, 0.0, value);
    mColumns[3] = KrzPoint3D();
}

void KrzTransform3x4::SetColumns(const KrzPoint3D& origin, const KrzPoint3D& x, const KrzPoint3D& y,
                                 const KrzPoint3D& z) {
    mColumns[0] = x;
    mColumns[1] = y;
    mColumns[2] = z;
    mColumns[3] = origin;
}

void KrzTransform3x4::GetColumns(KrzPoint3D& origin, KrzPoint3D& x, KrzPoint3D& y, KrzPoint3D& z) const {
    x = mColumns[0];
    y = mColumns[1];
    z = mColumns[2];
    origin = mColumns[3];
}

// Null leaves the transform unchanged. Otherwise twelve floats must be readable; the origin comes
// from values[9] to values[11].
void KrzTransform3x4::FromFloat(const float* values) {
    if (!values) return;
    for (int c = 0; c < 4; ++c) mColumns[c] = KrzPoint3D(values[3 * c], values[3 * c + 1], values[3 * c + 2]);
}

void KrzTransform3x4::FromMatrix4(const double (&columns)[4][4]) {
    for (int c = 0; c < 4; ++c) mColumns[c] = KrzPoint3D(columns[c][0], columns[c][1], columns[c][2]);
}

// No range check: row must be 0 to 2 and column 0 to 3. Get(1, 3) is the y of the origin.
double KrzTransform3x4::Get(int row, int column) const { return Component(mColumns[column], row); }

KrzTransform3x4 KrzTransform3x4::operator+(const KrzTransform3x4& other) const {
    KrzTransform3x4 result = *this;
    result += other;
    return result;
}

KrzTransform3x4 KrzTransform3x4::operator-(const KrzTransform3x4& other) const {
    KrzTransform3x4 result = *this;
    result -= other;
    return result;
}

// Adds entry by entry, origins included, which is not a composition: identity plus identity maps p
// to 2p.
KrzTransform3x4& KrzTransform3x4::operator+=(const KrzTransform3x4& other) {
    for (int c = 0; c < 4; ++c) mColumns[c] += other.mColumns[c];
    return *this;
}

KrzTransform3x4& KrzTransform3x4::operator-=(const KrzTransform3x4& other) {
    for (int c = 0; c < 4; ++c) mColumns[c] -= other.mColumns[c];
    return *this;
}

KrzTransform3x4 KrzTransform3x4::operator*(double value) const {
    KrzTransform3x4 result = *this;
    result *= value;
    return result;
}

// Scales the origin too, unlike ScaleUniform: with origin (1,0,0), a factor of 2 gives origin
// (2,0,0) here, while ScaleUniform(2) leaves it.
KrzTransform3x4& KrzTransform3x4::operator*=(double value) {
    for (KrzPoint3D& column : mColumns) column *= value;
    return *this;
}

// The product is built in a local because writing a column early would spoil an argument that is
// this object.
void KrzTransform3x4::Compose(const KrzTransform3x4& first, const KrzTransform3x4& second) {
    KrzTransform3x4 result;
    for (int c = 0; c < 3; ++c) second.TransformVector(first.mColumns[c], result.mColumns[c]);
    // The axes went through as directions; the origin is a position, so it also picks up the
    // origin of second.
    second.TransformPoint(first.mColumns[3], result.mColumns[3]);
    *this = result;
}

void KrzTransform3x4::PreMultiply(const KrzTransform3x4& a) { Compose(*this, a); }

void KrzTransform3x4::PostMultiply(const KrzTransform3x4& b) { Compose(b, *this); }

bool KrzTransform3x4::operator==(const KrzTransform3x4& other) const {
    for (int c = 0; c < 4; ++c)
        if (mColumns[c] != other.mColumns[c]) return false;
    return true;
}

bool KrzTransform3x4::EqualsWithin(const KrzTransform3x4& other, double tolerance) const {
    for (int c = 0; c < 4; ++c)
        if (!mColumns[c].EqualsWithin(other.mColumns[c], tolerance)) return false;
    return true;
}

// Triple product X . (Y x Z), the signed volume of the block: scales 2, 3, 4 give 24, and a
// mirroring block gives a negative value.
double KrzTransform3x4::Determinant() const { return mColumns[0].Dot(mColumns[1].Cross(mColumns[2])); }

// Stricter than elimination for small uniform scales: a scale of 1e-5 has determinant 1e-15 and
// fails here, though its pivots of 1e-5 pass. A NaN determinant gives false.
bool KrzTransform3x4::IsInvertible() const { return std::fabs(Determinant()) >= kZero; }

void KrzTransform3x4::Transpose3x3() {
    double m[3][3], t[3][3];
    ToBlock(mColumns, m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[r][c] = m[c][r];
    FromBlock(t, mColumns);
    mColumns[3] = KrzPoint3D();
}

// The arguments are copied first because they may refer to a column of this transform, such as the
// result of GetOrigin.
void KrzTransform3x4::OuterProduct(const KrzPoint3D& a, const KrzPoint3D& b) {
    const KrzPoint3D aCopy = a, bCopy = b;
    mColumns[0] = bCopy * aCopy.x;
    mColumns[1] = bCopy * aCopy.y;
    mColumns[2] = bCopy * aCopy.z;
    mColumns[3] = KrzPoint3D();
}

// Column i is the image of basis vector i: for w = (0,0,1) the X axis maps to (0,-1,0), which is X
// x Z.
void KrzTransform3x4::CrossProductMatrix(const KrzPoint3D& w) {
    const KrzPoint3D v = w;
    mColumns[0] = KrzPoint3D(0.0, -v.z, v.y);
    mColumns[1] = KrzPoint3D(v.z, 0.0, -v.x);
    mColumns[2] = KrzPoint3D(-v.y, v.x, 0.0);
    mColumns[3] = KrzPoint3D();
}

// --- applying -------------------------------------------------------------------------------

// Every output is computed into a local first, so writing onto the input gives the right value.
void KrzTransform3x4::TransformVector(const KrzPoint3D& in, KrzPoint3D& out) const {
    out = mColumns[0] * in.x + mColumns[1] * in.y + mColumns[2] * in.z;
}

void KrzTransform3x4::TransformPoint(const KrzPoint3D& in, KrzPoint3D& out) const {
    out = mColumns[0] * in.x + mColumns[1] * in.y + mColumns[2] * in.z + mColumns[3];
}

KrzPoint3D KrzTransform3x4::TransformVector(const KrzPoint3D& v) const {
    KrzPoint3D out;
    TransformVector(v, out);
    return out;
}

KrzPoint3D KrzTransform3x4::TransformPoint(const KrzPoint3D& p) const {
    KrzPoint3D out;
    TransformPoint(p, out);
    return out;
}

// The origin is weighted by w, so w = 1 acts as a point and w = 0 as a direction. There is no
// division, and w passes through unchanged.
void KrzTransform3x4::TransformHomogeneous(const KrzPoint4D& in, KrzPoint4D& out) const {
    const KrzPoint3D v = mColumns[0] * in.x + mColumns[1] * in.y + mColumns[2] * in.z + mColumns[3] * in.w;
    out = KrzPoint4D(v.x, v.y, v.z, in.w);
}

// The direction is made a unit vector again, so distances along the line are not kept under
// scaling; TransformSegment keeps the mapped length in its delta.
void KrzTransform3x4::TransformLine(const KrzLine3D& in, KrzLine3D& out) const {
    const KrzPoint3D origin = TransformPoint(in.origin);
    const KrzUnitVector3D direction(TransformVector(in.direction.Vector()));
    out = KrzLine3D(origin, direction);
}

void KrzTransform3x4::TransformSegment(const KrzSegment3D& in, KrzSegment3D& out) const {
    out = KrzSegment3D::FromStartAndDelta(TransformPoint(in.start), TransformVector(in.delta));
}

// Normals need the inverse transpose to stay perpendicular. With scale (2,1,1), normal (1,1,0) and
// in-plane (1,-1,0), the vector becomes (2,-1,0); the inverse transpose gives (0.5,1,0), whose dot
// with it is 0, while plain mapping gives (2,1,0) and 3. A singular block falls back to plain
// mapping.
void KrzTransform3x4::TransformPlane(const KrzPlane3D& in, KrzPlane3D& out) const {
    bool invertible = false;
    const KrzTransform3x4 normalMatrix = NormalMatrix(invertible);
    const KrzPoint3D origin = TransformPoint(in.origin);
    const KrzPoint3D n = invertible ? normalMatrix.TransformVector(in.normal.Vector()) : TransformVector(in.normal);
    out = KrzPlane3D(origin, KrzUnitVector3D(n));
}

void KrzTransform3x4::TransformPlaneFrame(const KrzPlaneFrame3D& in, KrzPlaneFrame3D& out) const {
    bool invertible = false;
    const KrzTransform3x4 normalMatrix = NormalMatrix(invertible);
    const KrzPoint3D n = invertible ? normalMatrix.TransformVector(in.normal.Vector()) : TransformVector(in.normal);
    KrzPlaneFrame3D result(TransformPoint(in.origin), KrzUnitVector3D(n), TransformVector(in.u), TransformVector(in.v));
    result.ReprojectV(false);
    out = result;
}

// Maps all eight corners, since a rotation can make any of them extreme. Bits 1, 2 and 4 of the
// counter choose high x, y and z: corner 5 is (high.x, low.y, high.z). An empty box is passed on
// as empty because it has no corners to map.
void KrzTransform3x4::TransformBox(const KrzBox3D& in, KrzBox3D& out) const {
    if (in.IsEmpty()) {
        out.SetEmpty();
        return;
    }
    const KrzPoint3D low = in.low, high = in.high;
    KrzBox3D result(TransformPoint(low));
    for (int corner = 1; corner < 8; ++corner) {
        const KrzPoint3D p((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z);
        result.Extend(TransformPoint(p));
    }
    out = result;
}

// --- changing -------------------------------------------------------------------------------

void KrzTransform3x4::Translate(double x, double y, double z) { Translate(KrzPoint3D(x, y, z)); }

// The offset is read in local axes: after a scale of 2, translating an identity-based transform by
// (1,0,0) moves the origin by 2.
void KrzTransform3x4::Translate(const KrzPoint3D& v) {
    mColumns[3] = TransformPoint(v);
}

void KrzTransform3x4::ScaleUniform(double s) { Scale(s, s, s); }

void KrzTransform3x4::Scale(double sx, double sy, double sz) {
    mColumns[0] *= sx;
    mColumns[1] *= sy;
    mColumns[2] *= sz;
}

// Both old columns are copied first, as each new column mixes the two. The X axis and the origin
// lie outside the mix and stay as they are.
void KrzTransform3x4::RotateX(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const KrzPoint3D y = mColumns[1], z = mColumns[2];
    mColumns[1] = y * c + z * s;
    mColumns[2] = z * c - y * s;
}

void KrzTransform3x4::RotateY(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const KrzPoint3D x = mColumns[0], z = mColumns[2];
    mColumns[0] = x * c - z * s;
    mColumns[2] = x * s + z * c;
}

void KrzTransform3x4::RotateZ(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const KrzPoint3D x = mColumns[0], y = mColumns[1];
    mColumns[0] = x * c + y * s;
    mColumns[1] = y * c - x * s;
}

void KrzTransform3x4::RotateAboutAxis(double angle, const KrzUnitVector3D& axis) {
    const double c = std::cos(angle), s = std::sin(angle);
    const KrzPoint3D a = axis.Vector();
    // R(v) = cos v + (1 - cos)(a . v) a + sin (a x v), column by column.
    KrzTransform3x4 rotation;
    const KrzPoint3D basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    KrzPoint3D columns[3];
    for (int i = 0; i < 3; ++i) columns[i] = basis[i] * c + a * ((1.0 - c) * a.Dot(basis[i])) + a.Cross(basis[i]) * s;
    rotation.SetColumns(KrzPoint3D(), columns[0], columns[1], columns[2]);
    PostMultiply(rotation);
}

// Equals translate(o), rotate, translate(-o), so points on the line stay fixed. The copy of the
// line's origin serves both translations.
void KrzTransform3x4::RotateAboutLine(double angle, const KrzLine3D& line) {
    const KrzPoint3D o = line.origin;
    KrzTransform3x4 about;
    about.Translate(o);
    about.RotateAboutAxis(angle, line.direction);
    about.Translate(-o);
    PostMultiply(about);
}

void KrzTransform3x4::RotateBetween(const KrzUnitVector3D& from, const KrzUnitVector3D& to) {
    KrzUnitVector3D axis(from.Cross(to.Vector()));
    double angle = AngleBetween(from, to);
    // Parallel directions have no cross product to serve as axis. An angle above pi/2 then means
    // they are opposite, and a half turn about a perpendicular is used; otherwise they already
    // agree.
    if (!axis.IsValid()) {
        if (!(angle > 1.5707963267948966)) return;
        axis = KrzUnitVector3D(from.Perpendicular());
        angle = 180.0 * 0.017453292519943295;
    }
    RotateAboutAxis(angle, axis);
}

void KrzTransform3x4::Reflect(const KrzPlane3D& plane) {
    const KrzPoint3D n = plane.normal.Vector();
    const KrzPoint3D o = plane.origin;
    KrzTransform3x4 mirror;
    const KrzPoint3D basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    KrzPoint3D columns[3];
    for (int i = 0; i < 3; ++i) columns[i] = basis[i] - n * (2.0 * n.Dot(basis[i]));
    mirror.SetColumns(KrzPoint3D(), columns[0], columns[1], columns[2]);
    // Chosen so that the plane's origin maps to itself, which places the mirror on the plane
    // instead of through 0.
    mirror.mColumns[3] = o - mirror.TransformVector(o);
    PostMultiply(mirror);
}

// --- inverses -------------------------------------------------------------------------------

bool KrzTransform3x4::InvertElimination() {
    // Gauss-Jordan elimination on local copies: the row steps that turn a into the identity turn
    // inv into the inverse. The members are written after the last pivot has passed, so a failure
    // leaves them unchanged.
    double a[3][3], inv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ToBlock(mColumns, a);
    for (int column = 0; column < 3; ++column) {
        // Taking the largest entry as pivot limits rounding error and copes with a zero on the
        // diagonal, as when two axes are swapped.
        int pivotRow = column;
        for (int row = column + 1; row < 3; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivotRow][column])) pivotRow = row;
        // Written as a negated >= so that a NaN pivot fails as well.
        if (!(std::fabs(a[pivotRow][column]) >= kZero)) return false;
        if (pivotRow != column) {
            for (int j = 0; j < 3; ++j) {
                std::swap(a[column][j], a[pivotRow][j]);
                std::swap(inv[column][j], inv[pivotRow][j]);
            }
        }
        const double pivot = a[column][column];
        for (int j = 0; j < 3; ++j) {
            a[column][j] /= pivot;
            inv[column][j] /= pivot;
        }
        for (int row = 0; row < 3; ++row) {
            if (row == column) continue;
            const double factor = a[row][column];
            if (factor == 0.0) continue;
            for (int j = 0; j < 3; ++j) {
                a[row][j] -= factor * a[column][j];
                inv[row][j] -= factor * inv[column][j];
            }
        }
    }
    const KrzPoint3D origin = mColumns[3];
    FromBlock(inv, mColumns);
    mColumns[3] = KrzPoint3D();
    // The inverse of p -> Bp + o is B'p - B'o, with B' the inverted block, so this must follow
    // FromBlock and use the saved origin.
    mColumns[3] = -TransformVector(origin);
    return true;
}

// Transposed cofactors divided by the determinant. Its limit applies to the determinant, not to
// single pivots, so it can refuse a block that InvertElimination accepts.
bool KrzTransform3x4::InvertCofactors() {
    const double d = Determinant();
    if (!(std::fabs(d) >= kZero)) return false;
    double m[3][3], inv[3][3];
    ToBlock(mColumns, m);
    const double f = 1.0 / d;
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * f;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * f;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * f;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * f;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * f;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * f;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * f;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * f;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * f;
    const KrzPoint3D origin = mColumns[3];
    FromBlock(inv, mColumns);
    mColumns[3] = KrzPoint3D();
    mColumns[3] = -TransformVector(origin);
    return true;
}

// The result does not show whether inversion worked; NormalMatrix reports success through its
// flag.
KrzTransform3x4 KrzTransform3x4::Inverse() const {
    KrzTransform3x4 copy = *this;
    copy.InvertElimination();
    return copy;
}

KrzTransform3x4 KrzTransform3x4::NormalMatrix(bool& success) const {
    KrzTransform3x4 copy = *this;
    success = copy.InvertElimination();
    if (success) copy.Transpose3x3();
    return copy;
}

// The sign comes from this transform's own determinant. For scale (-1,1,1) the normal matrix is
// diag(-1,1,1), and the result is diag(1,-1,-1).
KrzTransform3x4 KrzTransform3x4::OrientedNormalMatrix(bool& success) const {
    KrzTransform3x4 result = NormalMatrix(success);
    if (success && Determinant() < 0.0) {
        for (int c = 0; c < 3; ++c) result.mColumns[c] = -result.mColumns[c];
    }
    return result;
}

}  // namespace krzsdk
