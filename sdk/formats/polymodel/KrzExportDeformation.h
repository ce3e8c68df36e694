// KrzExportDeformation: the step the OBJ and DXF writers run over a caller's buffer of control
// points (one KrzVector4 per control point of the mesh, in order) to write a mesh in its deformed
// pose. Each writer fixes where link and associate-model global matrices come from: the chain of
// local matrices (DXF) or the node evaluator (OBJ). No operation reports a failure; a mesh without
// the deformers concerned leaves the buffer as it was. Only blend shapes and the first skin are
// applied (vertex caches and other deformers are not); nothing is evaluated over time: channel
// percentages, local transforms and cluster matrices are read as they stand.
#pragma once

#include "foundation/math/KrzMatrix.h"

#include <cstdint>

namespace krzsdk {

class KrzGeometry;
class KrzNode;

class KrzExportDeformation {
public:
    enum class GlobalMatrixSource : std::int32_t {
        Chain = 0,      // NodeGlobalMatrix
        Evaluated = 1,  // KrzNode::EvaluateGlobalTransform at the largest time, pivot set 0
    };

    explicit KrzExportDeformation(GlobalMatrixSource source) noexcept : mSource(source) {}

    GlobalMatrixSource GetGlobalMatrixSource() const noexcept { return mSource; }
    // The global matrix of a node by the chosen source.
    KrzMatrix GlobalMatrix(KrzNode* node) const noexcept;

    // Adds the offset of every channel of every blend-shape deformer of the mesh to the points,
    // each measured from the points as they came in: a channel's "DeformPercent" equal to a
    // target's full weight gives that target, between two full weights it interpolates the two
    // targets (below the first, from the points to the first target), beyond the last it goes on
    // along the last two. `points` holds the mesh's control-point count.
    void ApplyBlendShapes(KrzGeometry* mesh, KrzVector4* points) noexcept;
    // Replaces every point that the first skin deformer of the mesh weights by its skinned
    // position; meshGlobalMatrix is the global matrix of the node holding the mesh.
    void ApplySkin(const KrzMatrix& meshGlobalMatrix, KrzGeometry* mesh, KrzVector4* points) noexcept;

    // Identity, then the node's "Lcl Translation", "Lcl Rotation" and "Lcl Scaling" set in turn;
    // the identity for a null node.
    static KrzMatrix NodeLocalMatrix(KrzNode* node) noexcept;
    // The parent's NodeGlobalMatrix times the node's NodeLocalMatrix, up to the node without a
    // parent; pivots, offsets, pre- and post-rotations and inheritance are not looked at.
    static KrzMatrix NodeGlobalMatrix(KrzNode* node) noexcept;

private:
    GlobalMatrixSource mSource;
};

} // namespace krzsdk
