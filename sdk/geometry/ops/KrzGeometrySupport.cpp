// B-spline basis evaluation and the node transform with its geometric part.
#include "geometry/ops/KrzGeometrySupport.h"

#include "foundation/KrzTime.h"
#include "geometry/KrzMesh.h"
#include "scene/scene/KrzNode.h"

namespace krzsdk {

// Evaluates B-spline weights for one direction, combines two directions into a surface weight
// grid, and supplies a node's combined transform and a mesh's entry count per mapping mode. The
// surface routine finds a knot span per direction, fills each scratch array with the one-direction
// weights, then multiplies them. Those weights come out reversed: out[j] belongs to control point
// span - j. Nothing is kept between calls; results go to the caller's buffers.
void KrzBSplineBasis(double x, int span, const double* knots, int order, double* out) noexcept
{
    if (order < 1 || !out) return;
    out[0] = 1.0;
    if (order < 2 || !knots) {
        for (int j = 1; j < order; ++j) out[j] = 0.0;
        return;
    }
    for (int r = 0; r <= order - 2; ++r) {
        out[r + 1] = 0.0;
        // Running j downward lets the update work in place, since out[j + 1] is already scaled
        // when it receives its share. With knots 0, 0, 1, 1, span 1, order 2 and x = 0.25, out
        // becomes 0.25, 0.75.
        for (int j = r; j >= 0; --j) {
            const std::int64_t m = std::int64_t(span) - j;
            double alpha = 0.0;
            if (m >= 0) {
                const double denominator = knots[m + r + 1] - knots[m];
                // A repeated knot leaves alpha at 0, so the whole value passes to out[j + 1] and
                // the sum is kept.
                if (denominator != 0.0) alpha = (x - knots[m]) / denominator;
            }
            const double value = out[j];
            out[j] = alpha * value;
            out[j + 1] += (1.0 - alpha) * value;
        }
    }
}

namespace {

// The span of one direction, kept in [k - 1, n - 1]; -1 when the direction has none.
int FindSpan(double parameter, int count, int order, const double* knots) noexcept
{
    if (order < 1 || count < order || !knots) return -1;
    int span = count - 1;
    if (parameter != knots[count]) {
        span = count - 1 + order;
        while (span > 0 && parameter < knots[span]) --span;
    }
    // Parameters outside the domain use the nearest end span, which keeps firstU and firstV within
    // the grid.
    if (span < order - 1) span = order - 1;
    if (span > count - 1) span = count - 1;
    return span;
}

} // namespace

bool KrzSurfaceBasis(double u, double v, int uCount, int vCount, int uOrder, int vOrder, const double* uKnots,
                     const double* vKnots, double* uScratch, double* vScratch, double* output, int& firstU,
                     int& firstV) noexcept
{
    firstU = 0;
    firstV = 0;
    const int uSpan = FindSpan(u, uCount, uOrder, uKnots);
    const int vSpan = FindSpan(v, vCount, vOrder, vKnots);
    const bool ordersPositive = uOrder >= 1 && vOrder >= 1;
    if (uSpan < 0 || vSpan < 0 || !uScratch || !vScratch || !output) {
        if (ordersPositive && output) {
            for (std::int64_t i = 0; i < std::int64_t(uOrder) * vOrder; ++i) output[i] = 0.0;
        }
        return false;
    }
    firstU = uSpan - uOrder + 1;
    firstV = vSpan - vOrder + 1;
    KrzBSplineBasis(u, uSpan, uKnots, uOrder, uScratch);
    KrzBSplineBasis(v, vSpan, vKnots, vOrder, vScratch);
    for (int i = 0; i < vOrder; ++i) {
        for (int j = 0; j < uOrder; ++j) {
            // Reversed indices undo the basis order, so entry (i, j) weights control point (firstU
            // + j, firstV + i).
            output[std::int64_t(i) * uOrder + j] = uScratch[uOrder - 1 - j] * vScratch[vOrder - 1 - i];
        }
    }
    return true;
}

KrzMatrix& KrzNodeGeometricGlobalTransform(KrzNode* node, KrzMatrix& out) noexcept
{
    out.SetIdentity();
    if (!node) return out;
    out = node->EvaluateGlobalTransform(KrzTimeValue(KrzTimeValue::InfiniteTicks), 0, false, false) *
          node->GetGeometricMatrix(0);
    return out;
}

int KrzMappedEntryCount(const KrzMesh* mesh, KrzMappingMode mode) noexcept
{
    if (!mesh) return 0;
    switch (mode) {
    case KrzMappingMode::ByControlPoint: return mesh->ControlPointCount();
    case KrzMappingMode::ByPolygonVertex: return mesh->CornerCount();
    case KrzMappingMode::ByPolygon: return mesh->PolygonCount();
    case KrzMappingMode::ByEdge: return mesh->EdgeCount();
    // Unlisted modes count as no entries, like a null mesh.
    case KrzMappingMode::AllSame: return 1;
    default: return 0;
    }
}

} // namespace krzsdk
