/*
 * Implements quaternion algebra and the conversions that link quaternions, 3x3 rotation blocks and
 * Euler angles in degrees. The matrix block is the hub: quaternions are written into it and read
 * back from it, and Euler angles are taken from a block, so vector helpers build a temporary
 * matrix. Rows hold the images of the axes and row 3 the translation, which fixes the signs in
 * both directions of each conversion. Ordered Euler conversions share one table of axis sequences.
 * Writing a quaternion into a block divides by its squared length, so unnormalised quaternions are
 * accepted there.
 */
#include "foundation/math/KrzQuaternion.h"

#include <cmath>
#include <cstring>

#include "foundation/math/KrzMatrix.h"

namespace krzsdk {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.141592653589793;

// Axes in the order they are turned, plus whether that order runs against the cycle X, Y, Z, X.
// The ordered conversions negate all angles when odd is set, which lets one set of formulas serve
// six orders.
struct EulerOrderEntry {
    int first;
    int second;
    int third;
    bool odd;
};

// Indexed by the order number, so the rows must stay in the sequence of the KrzEuler constants and
// agree with kAxisSequences in KrzRotationOrder.cpp.
constexpr EulerOrderEntry kEulerOrders[6] = {
    {0, 1, 2, false},  // Euler XYZ
    {0, 2, 1, true},   // Euler XZY
    {1, 2, 0, false},  // Euler YZX
    {1, 0, 2, true},   // Euler YXZ
    {2, 0, 1, false},  // Euler ZXY
    {2, 1, 0, true},   // Euler ZYX
};

// Every index outside the table, including 6 for spheric, falls back to XYZ, so the returned
// reference is valid for any input.
const EulerOrderEntry& OrderEntry(int order) {
    if (order < 0 || order >= 6) order = 0;
    return kEulerOrders[order];
}

constexpr const char* kRotationOrderTexts[7] = {"Euler XYZ", "Euler XZY", "Euler YZX", "Euler YXZ",
                                                "Euler ZXY", "Euler ZYX", "Spheric XYZ"};

}  // namespace

const char* KrzGetRotationOrderText(int order) {
    if (order < 0 || order > 6) return nullptr;
    return kRotationOrderTexts[order];
}

// ---------------------------------------------------------------------------------------
// KrzQuaternion

void KrzQuaternion::Product(const KrzQuaternion& b, KrzQuaternion& out) const {
    const KrzQuaternion a = *this;
    const KrzQuaternion c = b;  // copies: `out` may alias either operand
    out.x = a.w * c.x + a.x * c.w + a.y * c.z - a.z * c.y;
    out.y = a.w * c.y - a.x * c.z + a.y * c.w + a.z * c.x;
    out.z = a.w * c.z + a.x * c.y - a.y * c.x + a.z * c.w;
    out.w = a.w * c.w - a.x * c.x - a.y * c.y - a.z * c.z;
}

KrzQuaternion KrzQuaternion::operator*(const KrzQuaternion& q) const {
    KrzQuaternion result;
    Product(q, result);
    return result;
}

KrzQuaternion& KrzQuaternion::operator*=(const KrzQuaternion& q) {
    Product(q, *this);
    return *this;
}

KrzQuaternion KrzQuaternion::operator/(const KrzQuaternion& q) const {
    // Inverse works in place, so a copy protects the caller's divisor. A zero divisor inverts to
    // zero, which makes the quotient the zero quaternion instead of a non-finite one.
    KrzQuaternion inverse = q;
    inverse.Inverse();
    return *this * inverse;
}

KrzQuaternion& KrzQuaternion::operator/=(const KrzQuaternion& q) {
    *this = *this / q;
    return *this;
}

void KrzQuaternion::Inverse() {
    const double n = x * x + y * y + z * z + w * w;
    if (n == 0.0) {
        x = y = z = w = 0.0;
        return;
    }
    // Conjugation alone inverts only unit quaternions; dividing by the squared length covers the
    // others. For (0, 0, 0, 2) n is 4, w becomes 0.5, and the product with the original is 1.
    if (n != 1.0) *this *= 1.0 / n;
    Conjugate();
}

// The axis length affects the angle, because normalising happens only after the sine is scaled by
// it. Axis (0, 0, 2) with 90 degrees gives z 1.414 and w 0.707, a turn of about 126.9 degrees;
// pass a unit axis to get the angle asked for.
void KrzQuaternion::SetAxisAngle(const KrzVector4& axis, double angle) {
    const double half = angle * kDegToRad * 0.5;
    const double s = std::sin(half);
    x = s * axis.x;
    y = s * axis.y;
    z = s * axis.z;
    w = std::cos(half);
    *this /= Length();
}

// The sum in w yields the half angle without trigonometry. For a = (1, 0, 0) and b = (0, 1, 0) the
// result is (0, 0, 1, 1), which normalises to 90 degrees about Z. Exactly opposite vectors give
// the zero quaternion, so callers must handle that case first.
void KrzQuaternion::SetFromDirections(const KrzVector4& a, const KrzVector4& b) {
    const KrzVector4 c = a.CrossProduct(b);
    x = c.x;
    y = c.y;
    z = c.z;
    w = a.DotProduct(b) + a.Length() * b.Length();
}

// Expects unit quaternions, since the dot product is used as the cosine of the angle between them.
KrzQuaternion KrzQuaternion::Slerp(const KrzQuaternion& b, double t) const {
    const KrzQuaternion& a = *this;
    KrzQuaternion result;
    const double g = a.DotProduct(b);
    if (g + 1.0 > 1e-6) {
        double s0 = 1.0 - t;
        double s1 = t;
        const double absG = std::fabs(g);
        // Near-parallel inputs keep the linear weights 1 - t and t, because the sine of the angle
        // would be a divisor close to zero. With a dot product of 0.5 and t = 0.5, theta is 60
        // degrees and both weights are about 0.577.
        if (1.0 - absG > 1e-6) {
            const double theta = std::acos(absG < 1.0 ? absG : 1.0);
            const double sinTheta = std::sin(theta);
            s0 = std::sin((1.0 - t) * theta) / sinTheta;
            s1 = std::sin(t * theta) / sinTheta;
        }
        // A quaternion and its negation are the same rotation, so flipping b's weight takes the
        // shorter arc; theta was already computed from the absolute value to match.
        if (g < 0.0) s1 = -s1;
        result = a * s0 + b * s1;
        return result;
    }
    const double eps = 2.220446049250313e-16;
    if (std::fabs(a.w + b.w) < eps && std::fabs(a.w - 1.0) < eps && std::fabs(a.x) < eps && std::fabs(a.y) < eps &&
        std::fabs(a.z) < eps)
        return b;
    // Orthogonal to a: in the dot product the x and y terms cancel, as do the z and w terms.
    const KrzQuaternion p(-a.y, a.x, -a.w, a.z);
    const double sp = std::sin((0.5 - t) * kPi);
    const double sq = std::sin(t * kPi);
    result.x = sp * a.x + sq * p.x;
    result.y = sp * a.y + sq * p.y;
    result.z = sp * a.z + sq * p.z;
    result.w = p.w;
    return result;
}

// Equals the swing (0, sy, sz, cy*cz) times the twist (sx, 0, 0, cx), so the turn about X is
// applied first. The swing has squared length 1 + sy*sy*sz*sz, hence the final division, whose
// divisor is never below 1 apart from rounding.
void KrzQuaternion::FromSphericAngles(const KrzVector4& angles) {
    const double halfToRad = 0.008726646259971648;
    const double hx = angles.x * halfToRad, hy = angles.y * halfToRad, hz = angles.z * halfToRad;
    const double cx = std::cos(hx), sx = std::sin(hx);
    const double cy = std::cos(hy), sy = std::sin(hy);
    const double cz = std::cos(hz), sz = std::sin(hz);
    x = sx * cy * cz;
    y = cx * sy + sx * sz;
    z = cx * sz - sx * sy;
    w = cx * cy * cz;
    *this /= Length();
}

KrzVector4 KrzQuaternion::ToSphericAngles() const {
    const KrzQuaternion q = *this / Length();
    // f, g and c are row 0 of the rotation matrix, the image of the X axis. Together with f + 1
    // they give the normalised swing that carries X there.
    const double f = 1.0 - 2.0 * (q.y * q.y + q.z * q.z);
    const double g = 2.0 * (q.w * q.z + q.x * q.y);
    const double c = 2.0 * (q.z * q.x - q.w * q.y);
    const double h = std::sqrt(c * c + g * g + (f + 1.0) * (f + 1.0));
    const double cp = -c / h;
    const double gp = g / h;
    const double l = cp * cp * gp * gp;
    double m = 1.0 - 4.0 * l;
    if (m < 0.0) m = 0.0;
    const double small = 9.999999974752427e-07;
    // Recovers the length FromSphericAngles divided out. For angles (0, 90, 90) cp and gp are
    // 0.632, l is 0.16, m is 0.36 and o is 1.118; cp * o is then 0.707, whose arcsine of 45
    // degrees doubles to 90. A tiny l would lead to 0 / 0, so the factor stays 1.
    const double o = l > small ? std::sqrt(0.5 / l * (1.0 - std::sqrt(m))) : 1.0;
    // The swing scales x and w equally, so their ratio is the tangent of half the twist; a
    // vanishing w means a half turn.
    const double ax = std::fabs(q.w) > small ? std::atan(q.x / q.w) : kPi / 2.0;
    const double ay = std::asin(cp * o);
    const double az = std::asin(gp * o);
    const double toDegrees = 114.59155902616465;
    return {ax * toDegrees, ay * toDegrees, az * toDegrees, 0.0};
}

int KrzQuaternion::Compare(const KrzQuaternion& q, double tolerance) const {
    // Relies on x, y, z and w lying contiguously. Bytes decide, so 0.0 and -0.0 differ, and the
    // sign of the result is no numeric ordering.
    if (tolerance == 0.0) return std::memcmp(&x, &q.x, 4 * sizeof(double));
    if (std::fabs(x - q.x) > tolerance || std::fabs(y - q.y) > tolerance || std::fabs(z - q.z) > tolerance ||
        std::fabs(w - q.w) > tolerance)
        return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Quaternion and ordered Euler operations of KrzMatrix

void KrzMatrix::SetRotationPartFromQuaternion(const KrzQuaternion& q) {
    const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // A zero quaternion gives s = 0 and therefore an identity block. Only x, y and z of the first
    // three rows are written; the rest of the matrix stays.
    const double s = n == 0.0 ? 0.0 : 2.0 / n;
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    mRows[0].x = 1.0 - s * (y * y + z * z);
    mRows[0].y = s * (x * y + z * w);
    mRows[0].z = s * (x * z - y * w);
    mRows[1].x = s * (x * y - z * w);
    mRows[1].y = 1.0 - s * (x * x + z * z);
    mRows[1].z = s * (y * z + x * w);
    mRows[2].x = s * (x * z + y * w);
    mRows[2].y = s * (y * z - x * w);
    mRows[2].z = 1.0 - s * (x * x + y * y);
}

// Reads the block as it stands, so it must be a pure rotation; GetQuaternion is the route for
// scaled matrices.
KrzQuaternion KrzMatrix::GetRotationPartQuaternion() const {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = mRows[i][j];
    KrzQuaternion q;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation the trace is 4w*w - 1, so r is twice w. The identity has trace 3, r = 2 and w
    // = 1.
    if (trace > 0.0) {
        const double r = std::sqrt(trace + 1.0);
        const double e = 0.5 / r;
        q.w = r / 2.0;
        q.x = (m[1][2] - m[2][1]) * e;
        q.y = (m[2][0] - m[0][2]) * e;
        q.z = (m[0][1] - m[1][0]) * e;
        return q;
    }
    // Picking the largest diagonal element keeps r at 1 or more, so the division is well
    // conditioned. For the diagonal (1, -1, -1) i is 0, r is 2 and the result is x = 1, a half
    // turn about X. j and k follow i cyclically, which keeps the signs right.
    int i = 0;
    if (m[1][1] > m[0][0]) i = 1;
    if (m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const double r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0);
    const double e = 0.5 / r;
    q[i] = r / 2.0;
    q.w = (m[j][k] - m[k][j]) * e;
    q[j] = (m[i][j] + m[j][i]) * e;
    q[k] = (m[i][k] + m[k][i]) * e;
    return q;
}

// Rebuilds a block from the rotation angles alone instead of reading the matrix rows.
KrzQuaternion KrzMatrix::GetQuaternion() const {
    KrzMatrix block;
    block.SetRotationPart(GetRotation());
    return block.GetRotationPartQuaternion();
}

void KrzMatrix::SetQuaternion(const KrzQuaternion& q) {
    KrzMatrix block;
    block.SetRotationPartFromQuaternion(q);
    // The current translation and scaling are read as arguments before the call rewrites the
    // matrix.
    SetTranslationRotationScaling(GetTranslation(), block.GetRotationPartEuler(), GetScaling());
}

KrzMatrix::KrzMatrix(const KrzVector4& t, const KrzQuaternion& q, const KrzVector4& s) {
    SetIdentity();
    mRows[3] = KrzVector4{t.x, t.y, t.z, 1.0};
    SetRotationPartFromQuaternion(q);
    // Scaling must follow the rotation, which overwrites the nine cells it works on.
    ScaleRows(s);
}

void KrzMatrix::SetTranslationQuaternionScaling(const KrzVector4& t, const KrzQuaternion& q, const KrzVector4& s) {
    SetIdentity();
    SetRotationPartFromQuaternion(q);
    ScaleRows(s);
    SetTranslation(t);
}

// The product applies q first, then this matrix's rotation.
KrzQuaternion KrzMatrix::MultiplyQuaternion(const KrzQuaternion& q) const { return GetRotationPartQuaternion() * q; }

// Interpolates rotation only; translation and scaling of both inputs are dropped.
KrzMatrix KrzMatrix::Slerp(const KrzMatrix& other, double t) const {
    KrzMatrix result;
    result.SetRotationPartFromQuaternion(GetQuaternion().Slerp(other.GetQuaternion(), t));
    return result;
}

// Angles come in turning order, not by axis: angles.x belongs to the first axis of the sequence.
// The whole matrix is reset, so any translation is lost.
void KrzMatrix::SetRotationOrdered(const KrzVector4& angles, int order) {
    SetIdentity();
    const EulerOrderEntry& entry = OrderEntry(order);
    const int i = entry.first, j = entry.second, k = entry.third;
    double a0 = angles.x * kDegToRad, a1 = angles.y * kDegToRad, a2 = angles.z * kDegToRad;
    // For order XZY and a first angle of 90, the negated sine puts 1 at row 1, column 2, just as
    // order XYZ does for the same turn about X.
    if (entry.odd) {
        a0 = -a0;
        a1 = -a1;
        a2 = -a2;
    }
    const double c0 = std::cos(a0), s0 = std::sin(a0);
    const double c1 = std::cos(a1), s1 = std::sin(a1);
    const double c2 = std::cos(a2), s2 = std::sin(a2);
    const double cc = c2 * c0, cs = c2 * s0, sc = s2 * c0, ss = s2 * s0;
    mRows[i][i] = c1 * c2;
    mRows[j][i] = s1 * cs - sc;
    mRows[k][i] = s1 * cc + ss;
    mRows[i][j] = c1 * s2;
    mRows[j][j] = s1 * ss + cc;
    mRows[k][j] = s1 * sc - cs;
    mRows[i][k] = -s1;
    mRows[j][k] = c1 * s0;
    mRows[k][k] = c1 * c0;
}

KrzVector4 KrzMatrix::GetEulerOrdered(int order) const {
    const EulerOrderEntry& entry = OrderEntry(order);
    const int i = entry.first, j = entry.second, k = entry.third;
    const KrzVector4* m = mRows;
    const double c = std::sqrt(m[i][i] * m[i][i] + m[i][j] * m[i][j]);
    double a0, a1, a2;
    // c is the absolute cosine of the middle angle. When it vanishes the outer turns share an
    // axis, so the last is set to 0 and the first takes the combined turn: (30, 90, 10) in XYZ
    // reads back as (20, 90, 0).
    if (c > 3.552713678800501e-15) {
        a0 = std::atan2(m[j][k], m[k][k]);
        a1 = std::atan2(-m[i][k], c);
        a2 = std::atan2(m[i][j], m[i][i]);
    } else {
        a0 = std::atan2(-m[k][j], m[j][j]);
        a1 = std::atan2(-m[i][k], c);
        a2 = 0.0;
    }
    KrzVector4 result(a0 * kRadToDeg, a1 * kRadToDeg, a2 * kRadToDeg, 0.0);
    if (entry.odd) result = -result;
    return result;
}

// ---------------------------------------------------------------------------------------
// Rotation operations of KrzVector4

void KrzVector4::SetEulerFromQuaternion(const KrzQuaternion& q) {
    KrzMatrix block;
    block.SetRotationPartFromQuaternion(q);
    *this = block.GetRotationPartEuler();
}

// This vector is the common origin of the two directions. Every path returns true, and out.w is
// left alone.
bool KrzVector4::EulerBetweenDirections(const KrzVector4& b, const KrzVector4& c, KrzVector4& out) const {
    KrzVector4 d1(b.x - x, b.y - y, b.z - z, 0.0);
    KrzVector4 d2(c.x - x, c.y - y, c.z - z, 0.0);
    d1.Normalize();
    d2.Normalize();
    const double close = 0.001;
    if (std::fabs(d1.x - d2.x) <= close && std::fabs(d1.y - d2.y) <= close && std::fabs(d1.z - d2.z) <= close) {
        out.x = out.y = out.z = 0.0;
        return true;
    }
    // Opposite directions have a vanishing cross product and would give SetFromDirections no
    // usable axis, so they are answered before it is called.
    if (std::fabs(d1.x + d2.x) <= close && std::fabs(d1.y + d2.y) <= close && std::fabs(d1.z + d2.z) <= close) {
        out.x = 180.0;
        out.y = 0.0;
        out.z = 0.0;
        return true;
    }
    KrzQuaternion q;
    q.SetFromDirections(d1, d2);
    KrzMatrix rotation;
    rotation.SetQuaternion(q);
    const KrzVector4 angles = rotation.GetRotation();
    out.x = angles.x;
    out.y = angles.y;
    out.z = angles.z;
    return true;
}

}  // namespace krzsdk
