// The deformation step of the OBJ and DXF writers: blend shapes, then the first skin.
#include "formats/polymodel/KrzExportDeformation.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzTime.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayerContainer.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

// The offset of one channel at control point k: the points move along the piecewise-linear path
// through (0, the point), (full weight i, target i), ... at `percent`.
struct ChannelPath {
    // Borrowed pointers: the arrays belong to the channel or to ApplyBlendShapes, and each holds
    // at least `count` entries. The search in Segment relies on the weights rising from one target
    // to the next.
    const double* weights = nullptr;
    const KrzVector4* const* targets = nullptr;
    const int* targetCounts = nullptr;
    int count = 0;

    // A missing target, or one with fewer points than the mesh, yields the base point, so that end
    // of the segment adds no offset for the control point.
    KrzVector4 At(int target, int k, const KrzVector4& base) const noexcept
    {
        if (target < 0) return base;
        return targets[target] && k < targetCounts[target] ? targets[target][k] : base;
    }

    // The segment [a, b] of knots (a = -1 stands for the base at weight 0) and the fraction along
    // it; false when the channel moves nothing.
    bool Segment(double percent, int& a, int& b, double& fraction) const noexcept
    {
        // Zero percent would only reproduce the base, so the caller can skip the whole point loop.
        if (count <= 0 || percent == 0.0) return false;
        auto weightOf = [this](int knot) { return knot < 0 ? 0.0 : weights[knot]; };
        a = -1;
        b = 0;
        // Walks up while percent lies above knot i. With full weights 50 and 100, 25 stays on [-1,
        // 0] with fraction 0.5, 75 moves to [0, 1] with fraction 0.5, and 150 ends on the same
        // last segment with fraction 2, which extrapolates. Exactly 50 stays on [-1, 0] with
        // fraction 1, which is target 0 itself.
        for (int i = 0; i + 1 < count; ++i) {
            if (!(percent > weights[i])) break;
            a = i;
            b = i + 1;
        }
        const double from = weightOf(a), to = weightOf(b);
        // Two knots of equal weight would divide by zero below, so the channel is skipped.
        if (!(to != from)) return false;
        fraction = (percent - from) / (to - from);
        return true;
    }
};

double* MatrixValues(KrzMatrix& matrix) noexcept { return matrix.Buffer(); }

} // namespace

// Offsets are summed in a separate copy while `points` stays unchanged until the end. Channels
// therefore add up regardless of their order: two channels that each move x from 1 to 3 give 1 + 2
// + 2 = 5. If the copy can't be allocated, the points stay as they came in.
void KrzExportDeformation::ApplyBlendShapes(KrzGeometry* mesh, KrzVector4* points) noexcept
{
    if (!mesh || !points) return;
    const int n = mesh->GetControlPointsCount();
    if (n <= 0) return;
    auto* result = static_cast<KrzVector4*>(KrzMalloc(sizeof(KrzVector4) * static_cast<std::size_t>(n)));
    if (!result) return;
    std::memcpy(static_cast<void*>(result), points, sizeof(KrzVector4) * static_cast<std::size_t>(n));
    KrzArray<const KrzVector4*> targets;
    KrzArray<int> targetCounts;
    const int blendShapes = mesh->DeformerCount(KrzDeformer::TypeBlendShape);
    for (int b = 0; b < blendShapes; ++b) {
        auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(b, KrzDeformer::TypeBlendShape));
        if (!blendShape) continue;
        for (int c = 0; c < blendShape->ChannelCount(); ++c) {
            KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            if (!channel) continue;
            const double percent = channel->DeformPercent.GetDouble();
            // Only targets that have a full weight can be placed on the path, so the shorter of
            // the two lists decides.
            const int count = channel->TargetCount() < channel->TargetFullWeightCount() ? channel->TargetCount()
                                                                                       : channel->TargetFullWeightCount();
            // The two arrays are reused from channel to channel. A failed resize drops this
            // channel only.
            if (count <= 0 || !targets.Resize(count) || !targetCounts.Resize(count)) continue;
            for (int i = 0; i < count; ++i) {
                KrzShape* shape = channel->TargetAt(i);
                targets[i] = shape ? shape->GetControlPoints() : nullptr;
                targetCounts[i] = shape && targets[i] ? shape->GetControlPointsCount() : 0;
            }
            ChannelPath path;
            path.weights = channel->TargetFullWeights();
            path.targets = &targets[0];
            path.targetCounts = &targetCounts[0];
            path.count = count;
            int a = 0, to = 0;
            double fraction = 0.0;
            if (!path.weights || !path.Segment(percent, a, to, fraction)) continue;
            for (int k = 0; k < n; ++k) {
                const KrzVector4 from = path.At(a, k, points[k]);
                const KrzVector4 along = path.At(to, k, points[k]);
                // Subtracting the incoming point turns the interpolated position into an offset.
                // Only x, y and z take part; w keeps the value copied from the input.
                result[k].x += from.x + (along.x - from.x) * fraction - points[k].x;
                result[k].y += from.y + (along.y - from.y) * fraction - points[k].y;
                result[k].z += from.z + (along.z - from.z) * fraction - points[k].z;
            }
        }
    }
    std::memcpy(static_cast<void*>(points), result, sizeof(KrzVector4) * static_cast<std::size_t>(n));
    KrzFree(result);
}

KrzMatrix KrzExportDeformation::GlobalMatrix(KrzNode* node) const noexcept
{
    if (!node) return KrzMatrix();
    if (mSource == GlobalMatrixSource::Evaluated)
        return node->EvaluateGlobalTransform(KrzTimeValue(KrzTimeValue::InfiniteTicks), 0, false, false);
    return NodeGlobalMatrix(node);
}

// Builds one matrix per control point from the clusters, then transforms the points in a last
// pass. Clusters combine in one of two ways: link mode 1 multiplies their matrices one after
// another, and the other modes add them up by weight. Any early return, including a failed
// allocation, happens before a point is written.
void KrzExportDeformation::ApplySkin(const KrzMatrix& meshGlobalMatrix, KrzGeometry* mesh, KrzVector4* points) noexcept
{
    if (!mesh || !points || mesh->DeformerCount(KrzDeformer::TypeSkin) < 1) return;
    auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(0, KrzDeformer::TypeSkin));
    if (!skin || skin->GetClusterCount() < 1 || !skin->GetCluster(0)) return;
    // The mode of the first cluster governs the whole skin; the modes of later clusters are not
    // read.
    const std::int32_t mode = skin->GetCluster(0)->GetLinkMode();
    const int n = mesh->GetControlPointsCount();
    if (n <= 0) return;
    auto* vertexMatrices = static_cast<KrzMatrix*>(KrzMalloc(sizeof(KrzMatrix) * static_cast<std::size_t>(n)));
    // Starts at zero, which the last pass reads as a point that no cluster moved.
    auto* weights = static_cast<double*>(KrzCalloc(static_cast<std::size_t>(n), sizeof(double)));
    if (!vertexMatrices || !weights) {
        KrzFree(vertexMatrices);
        KrzFree(weights);
        return;
    }
    for (int k = 0; k < n; ++k) {
        // The memory is raw, so each matrix is constructed in place. The constructor gives the
        // identity, the right start for the product of mode 1; the sums of the other modes must
        // start from zero.
        new (&vertexMatrices[k]) KrzMatrix();
        if (mode != 1) std::memset(MatrixValues(vertexMatrices[k]), 0, sizeof(double) * 16);
    }

    for (int c = 0; c < skin->GetClusterCount(); ++c) {
        KrzCluster* cluster = skin->GetCluster(c);
        KrzNode* link = cluster ? cluster->GetLink() : nullptr;
        if (!link) continue;
        KrzMatrix transform, geometry;
        // Only mode 1 looks for an associate model. When there is one, its own matrices replace
        // those of the mesh as the reference space.
        KrzNode* associate = mode == 1 ? cluster->GetAssociateModel() : nullptr;
        if (associate) {
            transform = cluster->GetTransformAssociateModelMatrix();
            geometry = GlobalMatrix(associate);
        } else {
            transform = cluster->GetTransformMatrix();
            geometry = meshGlobalMatrix;
        }
        const KrzMatrix bind = cluster->GetTransformLinkMatrix();
        const KrzMatrix linkGlobal = GlobalMatrix(link);
        const KrzMatrix e = bind.Inverse() * transform;
        const KrzMatrix f = linkGlobal.Inverse() * geometry;
        // Written out, h is geometry⁻¹ * linkGlobal * bind⁻¹ * transform: from the mesh to its
        // place at binding, into the link's space, out again with the link's present pose, and
        // back into the mesh. If nothing moved since binding, linkGlobal equals bind and geometry
        // equals transform, so h is the identity.
        const KrzMatrix h = f.Inverse() * e;
        const int pairs = cluster->GetControlPointIndicesCount();
        const std::int32_t* indices = cluster->GetControlPointIndices();
        const double* clusterWeights = cluster->GetControlPointWeights();
        for (int i = 0; indices && clusterWeights && i < pairs; ++i) {
            const std::int32_t k = indices[i];
            const double w = clusterWeights[i];
            // Indices come from the cluster and may not fit this mesh; those outside 0 to n - 1
            // would write past both arrays.
            if (w == 0.0 || k < 0 || k >= n) continue;
            KrzMatrix weighted = h;
            double* values = MatrixValues(weighted);
            for (int e16 = 0; e16 < 16; ++e16) values[e16] *= w;
            if (mode == 1) {
                // Elements 0, 5, 10 and 15 are the diagonal, so this blends h with the identity: w
                // * h + (1 - w) * I. A weight of 0.25 applies a quarter of the link's movement.
                // The product puts later clusters on the left, so cluster order matters here.
                for (int d = 0; d < 4; ++d) values[d * 5] += 1.0 - w;
                vertexMatrices[k] = weighted * vertexMatrices[k];
                // Only marks the point as moved; mode 1 needs no weight sum.
                weights[k] = 1.0;
            } else {
                double* sum = MatrixValues(vertexMatrices[k]);
                for (int e16 = 0; e16 < 16; ++e16) sum[e16] += values[e16];
                weights[k] += w;
            }
        }
    }

    for (int k = 0; k < n; ++k) {
        // Keeps points without influence as they are, and also prevents the division by zero in
        // mode 0.
        if (weights[k] == 0.0) continue;
        KrzVector4 p = vertexMatrices[k].TransformPoint(points[k]);
        // Mode 0 divides by the weight sum, so weights 0.5 and 0.25 count as two thirds and one
        // third. Mode 2 fills the gap with the unskinned point: a sum of 0.75 leaves a quarter of
        // the original position.
        if (mode == 0)
            p = p / weights[k];
        else if (mode == 2)
            p = p + points[k] * (1.0 - weights[k]);
        points[k] = p;
    }
    KrzFree(vertexMatrices);
    KrzFree(weights);
}

KrzMatrix KrzExportDeformation::NodeLocalMatrix(KrzNode* node) noexcept
{
    KrzMatrix local;
    if (node == nullptr) return local;
    local.SetTranslation(KrzVector4(node->LclTranslation.GetVector()));
    local.SetRotation(KrzVector4(node->LclRotation.GetVector()));
    local.SetScaling(KrzVector4(node->LclScaling.GetVector()));
    return local;
}

KrzMatrix KrzExportDeformation::NodeGlobalMatrix(KrzNode* node) noexcept
{
    // Iterative, so that a deep node chain cannot exhaust the stack: the product is formed from
    // the node up, each parent's matrix on the left.
    KrzMatrix global = NodeLocalMatrix(node);
    // For a node A under B under C this forms B * A, then C * (B * A). A null node skips the loop
    // and returns the identity.
    for (KrzNode* parent = node != nullptr ? node->GetParent() : nullptr; parent != nullptr; parent = parent->GetParent())
        global = NodeLocalMatrix(parent) * global;
    return global;
}

} // namespace krzsdk
