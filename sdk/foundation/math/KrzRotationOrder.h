// KrzRotationOrder: the order in which three angles (degrees) become a rotation and back, orders
// 0-5 Euler sequences and 6 "Spheric XYZ"; and the Euler-angle continuity step that picks, among
// equivalent triples, the one nearest to a reference. Plain values, no heap memory.
#pragma once

#include "foundation/math/KrzQuaternion.h"

namespace krzsdk {

class KrzMatrix;

class KrzRotationOrder {
public:
    constexpr KrzRotationOrder() = default;
    // Stored through the clamping setter.
    explicit KrzRotationOrder(int order) { SetOrder(order); }

    int GetOrder() const { return mOrder; }
    // Values outside 0-5 (spheric XYZ included) are stored as 0.
    void SetOrder(int order) { mOrder = order >= 0 && order <= 5 ? order : 0; }
    // Any value; conversions treat a value outside 0-6 as 0.
    void SetOrderUnchecked(int order) { mOrder = order; }

    // The 3x3 part of `m` becomes the rotation of `angles` (order 0 and 6 keep the rest of `m`,
    // orders 1-5 start from the identity).
    void VectorToMatrix(const KrzVector4& angles, KrzMatrix& m) const;
    // The angles of the 3x3 part of `m` in this order.
    void MatrixToVector(const KrzMatrix& m, KrzVector4& angles) const;
    // For Euler orders the triple equivalent to `value` nearest to `reference`; true when the
    // alternate form was taken. Spheric: a plain copy and false.
    bool ClosestVector(KrzVector4& out, const KrzVector4& value, const KrzVector4& reference) const;

    // Axis (0 X, 1 Y, 2 Z) turned at step 0-2 of an order; orders outside 0-5 use order 0's.
    static void GetAxisSequence(int order, int& first, int& middle, int& last);

private:
    int mOrder = 0;
};

// a + 360 k nearest to b (a fractional part of exactly one half leaves k).
double NearestEquivalentAngle(double a, double b);
// The equivalent angle in [0, 360).
double NormalizeAngle(double angle);
// Writes the equivalent of `value` nearest to `reference` on the axis sequence (first, middle,
// last; each 0-2, others read as the XYZ sequence); true when the alternate form
// (first + 180, 180 - middle, last + 180) was chosen. `out` may be `value`.
bool ClosestEulerAngles(KrzVector4& out, const KrzVector4& value, const KrzVector4& reference, int first,
                        int middle, int last);
bool ClosestEulerAnglesXYZ(KrzVector4& out, const KrzVector4& value, const KrzVector4& reference);
// The destination's 3x3 block becomes the inverse of the source's (no zero-determinant guard).
void InvertRotationBlock(KrzMatrix& destination, const KrzMatrix& source);

}  // namespace krzsdk
