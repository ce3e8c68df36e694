// Control-point unsharing: every polygon vertex gets a control point of its own (polygon vertex i
// uses point i), with the normals, the by-control-point elements, the targets and every skin kept
// in step.
#include "geometry/ops/KrzGeometryOps.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"

#include <cstring>

namespace krzsdk {

namespace {

// Rebuilds per-point data from a map that gives, for each new point, the old point it copies.
// UnshareControlPoints first checks the mesh and its targets, then builds two lookups from the
// polygon indices: the plain corner-to-point copy that ExpandControlPoints and ExpandPointElements
// read, and the reverse point-to-corners table that ExpandPairs reads for the skins. Both are in
// the old numbering, so they must be taken before the polygon indices are rewritten, which is the
// last step. ExpandControlPoints can also be called with a map of the caller's own, and then it
// changes the points alone.
constexpr int kNormalKind = static_cast<int>(KrzLayerElementKind::Normal);

KrzLayerElementNormal* FirstNormals(KrzGeometryBase* geometry) noexcept
{
    KrzLayer* layer = geometry->LayerWithKind(0, kNormalKind);
    return layer ? layer->GetNormalElement() : nullptr;
}

// Compares only the length of the direct array with the corner count, whatever the mapping mode
// says. A geometry without normals or without a direct array does not fit, even when there are no
// corners.
bool NormalsFit(KrzGeometryBase* geometry, int corners) noexcept
{
    KrzLayerElementNormal* normals = FirstNormals(geometry);
    return normals && normals->GetDirectArray() && normals->GetDirectArray()->Count() == corners;
}

// Calls f on each non-null target shape of the blend shape deformers, passing over null deformers,
// channels and targets. UnshareControlPoints runs it twice, first to check and then to change.
template <typename F>
void ForEachTarget(KrzMesh* mesh, F&& f) noexcept
{
    for (int d = 0; d < mesh->DeformerCount(KrzDeformer::TypeBlendShape); ++d) {
        auto* blendShape = static_cast<KrzBlendShape*>(mesh->DeformerAt(d, KrzDeformer::TypeBlendShape));
        if (!blendShape || !blendShape->IsA(KrzBlendShape::ClassId)) continue;
        for (int c = 0; c < blendShape->ChannelCount(); ++c) {
            KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            for (int t = 0; channel && t < channel->TargetCount(); ++t) {
                if (KrzShape* shape = channel->TargetAt(t)) f(shape);
            }
        }
    }
}

// Every other element stored per control point takes, for new point i, the entry of the old point
// of polygon vertex i (through the arrays the element addresses).
void ExpandPointElements(KrzGeometryBase* geometry, const std::int32_t* corners, int count,
                         const KrzLayerElement* skip) noexcept
{
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        for (int kind = 1; layer && kind <= KrzTextureChannelLast; ++kind) {
            // Texture channel kinds are asked for twice, with the UV flag off and then on; other
            // kinds have a single pass.
            for (int uv = 0; uv < (kind >= KrzTextureChannelFirst ? 2 : 1); ++uv) {
                if (kind == static_cast<int>(KrzLayerElementKind::UV)) continue;
                KrzLayerElement* element = layer->GetElement(kind, uv != 0);
                if (!element || element == skip || element->GetMappingMode() != KrzMappingMode::ByControlPoint) continue;
                for (int a = 0; a < element->CarriedArrayCount(); ++a) {
                    KrzLayerElementArray* array = element->CarriedArray(a);
                    if (!array) continue;
                    const int size = array->GetElementSize();
                    const int old = array->Count();
                    // The old entries are copied out as raw bytes because the array is emptied
                    // before it is refilled. With three old entries and corners {0, 2, 2, 1}, the
                    // new entries are old 0, 2, 2, 1.
                    KrzArray<unsigned char> aside;
                    if (size <= 0 || (old > 0 && !aside.Resize(old * size))) continue;
                    for (int i = 0; i < old; ++i) array->CopyOut(i, aside.GetAddressAt(i * size));
                    array->Empty();
                    array->ResizeToFit(count);
                    for (int i = 0; i < count; ++i) {
                        const int from = corners[i];
                        // An index outside the old entries copies nothing, so that entry stays as
                        // ResizeToFit left it.
                        if (from >= 0 && from < old) array->Overwrite(i, aside.GetAddressAt(from * size));
                    }
                }
            }
        }
    }
}

// (index, weight) pairs over old points become one pair per polygon vertex of the point.
void ExpandPairs(const KrzArray<std::int32_t>& cornerStarts, const KrzArray<std::int32_t>& cornerList,
                 const std::int32_t* indices, const double* weights, int count, KrzArray<std::int32_t>& outIndices,
                 KrzArray<double>& outWeights) noexcept
{
    // The outputs are cleared first, so the caller can reuse one pair of buffers for every skin
    // and cluster.
    outIndices.Free();
    outWeights.Free();
    const int points = cornerStarts.GetCount() - 1;
    for (int k = 0; k < count && indices && weights; ++k) {
        const int p = indices[k];
        // Pairs naming a point that does not exist are dropped.
        if (p < 0 || p >= points) continue;
        // The weight is repeated in full, not divided, since each new point must deform as the old
        // one did. If point 1 is used by corners 1 and 4, the pair (1, 0.5) becomes (1, 0.5) and
        // (4, 0.5). A point no polygon uses has an empty range and its pairs vanish.
        for (int j = cornerStarts[p]; j < cornerStarts[p + 1]; ++j) {
            outIndices.Add(cornerList[j]);
            outWeights.Add(weights[k]);
        }
    }
}

} // namespace

// Gives new point i the position of old point corners[i]. The map may repeat, reorder or leave out
// old points, and a count of 0 asks for no points.
bool KrzGeometryOps::ExpandControlPoints(KrzGeometryBase* geometry, const std::int32_t* corners, int count) noexcept
{
    if (!geometry || count < 0 || (count > 0 && !corners)) return false;
    const int old = geometry->ControlPointCount();
    KrzArray<KrzVector4> aside;
    if (old > 0 && !aside.Resize(old)) return false;
    // The positions are read before InitControlPoints, which sets the geometry up for the new
    // count.
    for (int i = 0; i < old; ++i) aside[i] = geometry->GetControlPoint(i);
    if (!geometry->InitControlPoints(count)) return false;
    for (int i = 0; i < count; ++i) {
        const int from = corners[i];
        // An index out of range yields a point at the origin with a fourth component of 1.
        geometry->SetControlPointAt(from >= 0 && from < old ? aside[from] : KrzVector4(0, 0, 0, 1), i);
    }
    return true;
}

// Refuses with false, leaving the mesh untouched, when the normals, a target or a corner index
// does not fit. On a mesh already unshared the map is the identity, so points and pairs keep their
// numbering.
bool KrzGeometryOps::UnshareControlPoints(KrzMesh* mesh) noexcept
{
    if (!mesh) return false;
    const int points = mesh->ControlPointCount();
    const int corners = mesh->CornerCount();
    const std::int32_t* cornerPoints = mesh->PolygonCornerIndices();
    // Everything is checked before the first change.
    if (!NormalsFit(mesh, corners)) return false;
    bool targetsFit = true;
    ForEachTarget(mesh, [&](KrzShape* shape) {
        // Targets are expanded with the mesh's own corner map, so each must have the same number
        // of points as the mesh.
        targetsFit = targetsFit && shape->ControlPointCount() == points && NormalsFit(shape, corners);
    });
    if (!targetsFit) return false;
    for (int i = 0; i < corners; ++i) {
        if (cornerPoints[i] < 0 || cornerPoints[i] >= points) return false;
    }
    // The corners of each old point, in corner order.
    KrzArray<std::int32_t> starts, list, fill;
    if (!starts.Resize(points + 1) || (corners > 0 && (!list.Resize(corners))) || (points > 0 && !fill.Resize(points)))
        return false;
    // Counts go one slot up so that the running sum turns them into start offsets; this needs
    // starts to begin at zero. Corners {0, 1, 2, 2, 1, 3} over 4 points count to {0, 1, 2, 2, 1}
    // and sum to {0, 1, 3, 5, 6}.
    for (int i = 0; i < corners; ++i) ++starts[cornerPoints[i] + 1];
    for (int p = 0; p < points; ++p) starts[p + 1] += starts[p];
    // fill holds how many corners of each point are already placed, and must also begin at zero.
    // The same example gives list {0, 1, 4, 2, 3, 5}, so point 1 owns slots 1 and 2, corners 1 and
    // 4.
    for (int i = 0; i < corners; ++i) list[starts[cornerPoints[i]] + fill[cornerPoints[i]]++] = i;
    KrzArray<std::int32_t> oldCorners;
    if (corners > 0 && !oldCorners.Resize(corners)) return false;
    for (int i = 0; i < corners; ++i) oldCorners[i] = cornerPoints[i];

    KrzLayerElementNormal* normals = FirstNormals(mesh);
    if (!ExpandControlPoints(mesh, oldCorners.GetAddressAt(0), corners)) return false;
    // The direct array already has one entry per corner, and corner i is now point i, so only the
    // mode changes. The element is passed as skip below, because expanding it by old point numbers
    // would scramble it.
    normals->SetMappingMode(KrzMappingMode::ByControlPoint);
    ExpandPointElements(mesh, oldCorners.GetAddressAt(0), corners, normals);
    ForEachTarget(mesh, [&](KrzShape* shape) {
        KrzLayerElementNormal* shapeNormals = FirstNormals(shape);
        shapeNormals->SetMappingMode(KrzMappingMode::ByControlPoint);
        ExpandControlPoints(shape, oldCorners.GetAddressAt(0), corners);
        ExpandPointElements(shape, oldCorners.GetAddressAt(0), corners, shapeNormals);
    });
    // Every skin: its blend list and clusters follow the points to their polygon vertices.
    KrzArray<std::int32_t> indices;
    KrzArray<double> weights;
    for (int s = 0; s < mesh->DeformerCount(KrzDeformer::TypeSkin); ++s) {
        auto* skin = static_cast<KrzSkin*>(mesh->DeformerAt(s, KrzDeformer::TypeSkin));
        if (!skin || !skin->IsA(KrzSkin::ClassId)) continue;
        ExpandPairs(starts, list, skin->BlendIndices(), skin->BlendWeights(), skin->BlendIndexCount(), indices, weights);
        // The new pairs are complete in the local buffers before the skin's own arrays are
        // resized, as those arrays were the source.
        if (skin->SetBlendCount(indices.GetCount())) {
            for (int k = 0; k < indices.GetCount(); ++k) {
                skin->BlendIndices()[k] = indices[k];
                skin->BlendWeights()[k] = weights[k];
            }
        }
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            KrzCluster* cluster = skin->GetCluster(c);
            if (!cluster) continue;
            ExpandPairs(starts, list, cluster->GetControlPointIndices(), cluster->GetControlPointWeights(),
                        cluster->GetControlPointIndicesCount(), indices, weights);
            if (!cluster->SetControlPointCount(indices.GetCount())) continue;
            for (int k = 0; k < indices.GetCount(); ++k) {
                cluster->GetControlPointIndices()[k] = indices[k];
                cluster->GetControlPointWeights()[k] = weights[k];
            }
        }
    }
    // The pointer is fetched again after the mesh has been changed, and the old numbering survives
    // only in oldCorners and list.
    std::int32_t* writable = mesh->PolygonCornerIndices();
    for (int i = 0; writable && i < corners; ++i) writable[i] = i;
    return true;
}

} // namespace krzsdk
