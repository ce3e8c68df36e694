// Rotation-order conversions and the Euler-angle continuity step.
#include "foundation/math/KrzRotationOrder.h"

#include "foundation/math/KrzMatrix.h"

#include <algorithm>
#include <cmath>

namespace krzsdk {

namespace {

// VectorToMatrix permutes angles with this table while SetRotationOrdered picks its axes from
// kEulerOrders, so both must list the same sequences.
constexpr int kAxisSequences[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
// Includes a factor of two, because the arcsines below return half angles.
constexpr double kRadiansToDoubleDegrees = 114.59155902616465;
constexpr double kRadiansToDegrees = 57.29577951308232;

bool ValidAxis(int axis) { return axis >= 0 && axis <= 2; }

// Splits the rotation into a swing that moves the X axis and a remaining twist about X; v.w is
// preserved.
void SphericToVector(const KrzMatrix& m, KrzVector4& v)
{
    const double m00 = m.Get(0, 0);
    // With X reversed, the swing quaternion below would be almost zero and Normalize has no guard,
    // so one fixed triple is returned for all such rotations.
    if (m00 <= -0.9999999999) {
        v = KrzVector4(180.0, 180.0, 180.0, v.w);
        return;
    }
    KrzQuaternion r(0.0, -m.Get(0, 2), m.Get(0, 1), 1.0 + m00);
    r.Normalize();
    const double c = r.y * r.y * r.z * r.z;
    double f = 1.0;
    // Rounding can push 1 - 4c below zero and the asin arguments past one; both are clamped so
    // that a valid rotation never yields NaN angles.
    if (c > 1e-10) f = std::sqrt((0.5 / c) * (1.0 - std::sqrt(std::max(0.0, 1.0 - 4.0 * c))));
    const double sz = std::clamp(f * r.z, -1.0, 1.0);
    const double sy = std::clamp(f * r.y, -1.0, 1.0);
    v.z = std::asin(sz) * kRadiansToDoubleDegrees;
    v.y = std::asin(sy) * kRadiansToDoubleDegrees;
    KrzQuaternion conjugate = r;
    conjugate.Conjugate();
    // The rotation is r times the twist, so multiplying by the inverse of r on the left leaves the
    // twist. The conjugate serves as inverse only because r was normalised.
    KrzQuaternion q = conjugate * m.GetQuaternion();
    q.Normalize();
    // The arctangent already gives the full angle, hence the single degree factor.
    v.x = std::atan2(2.0 * (q.x * q.w + q.y * q.z), 2.0 * (0.5 - q.x * q.x - q.z * q.z)) * kRadiansToDegrees;
}

}  // namespace

void KrzRotationOrder::GetAxisSequence(int order, int& first, int& middle, int& last)
{
    const int* axes = kAxisSequences[order >= 0 && order <= 5 ? order : 0];
    first = axes[0];
    middle = axes[1];
    last = axes[2];
}

void KrzRotationOrder::VectorToMatrix(const KrzVector4& angles, KrzMatrix& m) const
{
    if (mOrder == KrzSphericXYZ) {
        KrzQuaternion q;
        q.FromSphericAngles(angles);
        m.SetQuaternion(q);
        return;
    }
    if (mOrder < 1 || mOrder > 5) {
        m.SetRotationPart(angles);
        return;
    }
    int i, j, k;
    GetAxisSequence(mOrder, i, j, k);
    // Angles are stored by axis but the matrix expects them by turning step. For ZXY, (10, 20, 30)
    // is passed as (30, 10, 20).
    m.SetRotationOrdered(KrzVector4(angles[i], angles[j], angles[k], 0.0), mOrder);
}

void KrzRotationOrder::MatrixToVector(const KrzMatrix& m, KrzVector4& angles) const
{
    if (mOrder == KrzSphericXYZ) {
        SphericToVector(m, angles);
        return;
    }
    if (mOrder < 1 || mOrder > 5) {
        const KrzVector4 v = m.GetRotationPartEuler();
        angles.x = v.x;
        angles.y = v.y;
        angles.z = v.z;
        return;
    }
    int axes[3];
    GetAxisSequence(mOrder, axes[0], axes[1], axes[2]);
    const KrzVector4 ordered = m.GetEulerOrdered(mOrder);
    // Reverses the permutation of VectorToMatrix: for ZXY, step results (30, 10, 20) are stored as
    // (10, 20, 30). angles.w is not written.
    for (int step = 0; step < 3; ++step) angles[axes[step]] = ordered[step];
}

// Spheric angles copy the whole vector; the Euler path writes only the three angle components of
// out.
bool KrzRotationOrder::ClosestVector(KrzVector4& out, const KrzVector4& value, const KrzVector4& reference) const
{
    if (mOrder == KrzSphericXYZ) {
        out = value;
        return false;
    }
    int i, j, k;
    GetAxisSequence(mOrder, i, j, k);
    return ClosestEulerAngles(out, value, reference, i, j, k);
}

double NearestEquivalentAngle(double a, double b)
{
    double k = 0.0;
    // modf truncates toward zero, so the fraction decides whether one more turn is nearer. For a =
    // 10 and b = 350, k is 0 and the fraction 0.944, which raises k to 1 and returns 370.
    const double f = std::modf((b - a) / 360.0, &k);
    if (f > 0.5) k += 1.0;
    if (f < -0.5) k -= 1.0;
    return k * 360.0 + a;
}

double NormalizeAngle(double angle)
{
    // The inner remainder can be negative, so a turn is added and the remainder taken again: -30
    // becomes 330, and 750 becomes 30.
    return std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0);
}

bool ClosestEulerAngles(KrzVector4& out, const KrzVector4& value, const KrzVector4& reference, int first,
                        int middle, int last)
{
    // One invalid axis replaces the whole sequence, so valid and default axes are never mixed.
    if (!ValidAxis(first) || !ValidAxis(middle) || !ValidAxis(last)) {
        first = 0;
        middle = 1;
        last = 2;
    }
    const int axes[3] = {first, middle, last};
    const double plain[3] = {NearestEquivalentAngle(value[first], reference[first]),
                             NearestEquivalentAngle(value[middle], reference[middle]),
                             NearestEquivalentAngle(value[last], reference[last])};
    // The same rotation written with the middle angle mirrored. Against reference (0, 0, 0), the
    // XYZ triple (170, 100, 170) becomes (-10, 80, -10), with a squared distance of 6600 instead
    // of 67800.
    const double alternate[3] = {NearestEquivalentAngle(value[first] + 180.0, reference[first]),
                                 NearestEquivalentAngle(180.0 - value[middle], reference[middle]),
                                 NearestEquivalentAngle(value[last] + 180.0, reference[last])};
    double plainDistance = 0.0;
    double alternateDistance = 0.0;
    for (int step = 0; step < 3; ++step) {
        const double ref = reference[axes[step]];
        plainDistance += (plain[step] - ref) * (plain[step] - ref);
        alternateDistance += (alternate[step] - ref) * (alternate[step] - ref);
    }
    const KrzVector4 ref = reference;  // `out` may alias the reference too
    // A tie selects the alternate form.
    const bool tookAlternate = !(alternateDistance > plainDistance);
    const double* chosen = tookAlternate ? alternate : plain;
    for (int step = 0; step < 3; ++step) out[axes[step]] = chosen[step];

    const double m = NormalizeAngle(out[middle]);
    if (std::fabs(m - 90.0) <= 1e-6) {
        // In the XYZ sequence a middle angle of 90 leaves only first minus last significant, so
        // adding r to both keeps the rotation while sharing the error. With 30 and 10 against
        // references 50 and 30, r is 20 and both match.
        const double r = ((ref[last] - out[last]) + (ref[first] - out[first])) / 2.0;
        out[first] += r;
        out[last] += r;
    } else if (std::fabs(m - 270.0) <= 1e-6) {
        // At 270 in XYZ the sum of the outer angles counts instead, so r is added to one and taken
        // from the other.
        const double r = ((ref[first] - out[first]) - (ref[last] - out[last])) / 2.0;
        out[first] += r;
        out[last] -= r;
    }
    return tookAlternate;
}

bool ClosestEulerAnglesXYZ(KrzVector4& out, const KrzVector4& value, const KrzVector4& reference)
{
    return ClosestEulerAngles(out, value, reference, 0, 1, 2);
}

void InvertRotationBlock(KrzMatrix& destination, const KrzMatrix& source)
{
    // The source is copied first, so the destination may be the same matrix.
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = source.Get(r, c);
    // Expands along row 0; the inverse below is the transposed cofactors divided by this value.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    double inv[3][3];
    inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    for (int r = 0; r < 3; ++r) {
        // Reading the row back first preserves its fourth component.
        KrzVector4 row = destination.GetRow(r);
        for (int c = 0; c < 3; ++c) row[c] = inv[r][c];
        destination.SetRow(r, row);
    }
}

}  // namespace krzsdk
