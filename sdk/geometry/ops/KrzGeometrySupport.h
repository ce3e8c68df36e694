// Small routines shared by the geometry operations: B-spline basis values for curves and tensor
// surfaces, a node's global transform with its geometric transform, and the work record of a
// per-corner vector computation. None allocates; all are safe for any argument values.
#pragma once

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"

#include <cstdint>

namespace krzsdk {

class KrzNode;
class KrzMesh;
enum class KrzMappingMode : std::int32_t;

// The k basis functions of order k (degree k - 1) that are non-zero at x in span s, by the
// Cox-de Boor recursion done in place. out[j] belongs to control point s - j (the array runs
// backwards). `knots` must hold s + k values; a zero knot interval or a knot index below 0 gives a
// zero blending factor. k < 1 (or a null array) writes nothing.
void KrzBSplineBasis(double x, int span, const double* knots, int order, double* out) noexcept;

// Tensor-product basis at (u, v). Per direction the knots hold n + k values; the span is found
// from the parameter and kept in [k - 1, n - 1], so the first control points written to firstU
// and firstV and the k following ones always lie in [0, n). output receives kU x kV weights in
// natural order: output[i * kU + j] weighs control point (firstU + j, firstV + i). The scratch
// arrays hold kU and kV doubles. False when a direction has k < 1, n < k or a null array: the
// first indices are then 0 and the output, when both orders are positive, is zero.
bool KrzSurfaceBasis(double u, double v, int uCount, int vCount, int uOrder, int vOrder, const double* uKnots,
                     const double* vKnots, double* uScratch, double* vScratch, double* output, int& firstU,
                     int& firstV) noexcept;

// The node's global transform at the infinite time (pivot set 0) times its geometric transform
// (translation, rotation, scaling of pivot set 0). The identity for a null node. Returns `out`.
KrzMatrix& KrzNodeGeometricGlobalTransform(KrzNode* node, KrzMatrix& out) noexcept;

// How many entries a mapping gives a mesh: points, polygon vertices, polygons, edges, 1 for all
// same, 0 otherwise.
int KrzMappedEntryCount(const KrzMesh* mesh, KrzMappingMode mode) noexcept;

// Working state of one corner while the mesh code sums per-corner vectors.
struct KrzMeshCornerVectorWork {
    bool done = false;
    std::int32_t indices[5] = {-1, -1, -1, -1, -1};
    KrzVector4 vectors[3] = {KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0), KrzVector4(0, 0, 0, 0)};
};

} // namespace krzsdk
