// Surfaces to meshes: NURBS and patches sampled by the surface evaluator into a grid of control
// points, two triangles with UVs per grid cell, targets sampled alike and skins carried through
// the evaluator's control-point -> sample mapping.
#include "geometry/ops/KrzGeometryOps.h"

#include "foundation/KrzMemory.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaceEvaluator.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace krzsdk {

namespace {

// Owns an evaluator for one scope. It must not be copied, or two destructors would destroy the
// same evaluator.
struct EvaluatorHolder {
    KrzSurfaceEvaluator* evaluator = nullptr;
    ~EvaluatorHolder() { DestroyEvaluator(evaluator); }
};

// Owns a mapping for one scope, so early returns need no cleanup. Ownership is passed on by
// swapping the pointer out.
struct MappingHolder {
    KrzIndexMapping* mapping = nullptr;
    ~MappingHolder() { KrzIndexMapping::Destroy(mapping); }
};

// An uninitialized array freed at the end of its scope. Allocate overwrites the pointer without
// freeing it, so it is meant for one call per buffer.
template <typename T>
struct Buffer {
    T* data = nullptr;
    bool Allocate(std::int64_t count) noexcept
    {
        // A count of 0 succeeds and leaves data null, while a negative count or one above
        // INT32_MAX fails.
        if (count <= 0 || count > INT32_MAX) return count == 0;
        data = static_cast<T*>(KrzMalloc(std::size_t(count) * sizeof(T)));
        return data != nullptr;
    }
    ~Buffer() { KrzFree(data); }
};

// Samples into the geometry's control points and a by-control-point layer-0 normal element; the
// sample counts come from the evaluator. False, with nothing sampled, when it cannot evaluate.
bool SampleInto(KrzGeometryBase* target, KrzSurfaceEvaluator* evaluator, KrzIndexMapping* mapping, int a, int b) noexcept
{
    // Multiplied in 64 bits: 65536 by 65536 samples would not fit in an int, and the limit test
    // below would see a wrong number.
    const std::int64_t samples = std::int64_t(a) * b;
    if (a <= 0 || b <= 0 || samples > KrzSurfaceEvaluator::MaxVertexCount) return false;
    if (!target->InitControlPoints(int(samples)) || !target->PrepareNormalElement(int(samples))) return false;
    KrzLayerElementNormal* normals = target->LayerCount() > 0 ? target->LayerAt(0)->GetNormalElement() : nullptr;
    KrzLayerElementArrayVector4* values = normals ? normals->GetDirectArray() : nullptr;
    // The evaluator writes through a raw pointer, so the array has to hold all samples before it
    // is locked.
    if (!values || values->Count() < samples) return false;
    void* normalStorage = values->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Vector4);
    if (!normalStorage) return false;
    evaluator->SetPositionOutput(target->ControlPoints());
    evaluator->SetNormalOutput(static_cast<KrzVector4*>(normalStorage));
    const bool evaluated = evaluator->Evaluate(mapping);
    // The outputs are cleared because the evaluator lives on and is used for the next target,
    // while this geometry may be destroyed.
    evaluator->SetPositionOutput(nullptr);
    evaluator->SetNormalOutput(nullptr);
    // Released before the result is tested, so a failed evaluation does not leave the array
    // locked.
    values->Release(normalStorage, KrzTypeCode::Vector4);
    if (!evaluated) return false;
    KrzGeometryOps::SetControlPointWeightsToOne(target);
    KrzGeometryOps::SetNormalWeightsToOne(target);
    return true;
}

} // namespace

// Gives a mesh with the geometry's layers and pivot but no sampled points or polygons; SampleInto
// and BuildGridTriangles supply those. The caller owns the result.
KrzMesh* KrzGeometryOps::CreateMeshLike(const KrzGeometry* geometry) noexcept
{
    if (!geometry || !mManager) return nullptr;
    KrzMesh* mesh = KrzMesh::Create(mManager, "");
    if (!mesh) return nullptr;
    mesh->CopyLayers(*geometry);
    mesh->CopyPivotFrom(*geometry);
    return mesh;
}

// Overwrites w of the direct normals without looking at the old value, unlike
// SetShapeWeightsToOne, which keeps positive ones. Without such normals it does nothing.
void KrzGeometryOps::SetNormalWeightsToOne(KrzGeometryBase* geometry) noexcept
{
    if (!geometry) return;
    KrzLayer* layer = geometry->LayerWithKind(0, static_cast<int>(KrzLayerElementKind::Normal));
    KrzLayerElementNormal* normals = layer ? layer->GetNormalElement() : nullptr;
    KrzLayerElementArrayVector4* values = normals ? normals->GetDirectArray() : nullptr;
    const int count = values ? values->Count() : 0;
    if (count <= 0) return;
    void* storage = values->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Vector4);
    if (!storage) return;
    auto* vectors = static_cast<KrzVector4*>(storage);
    for (int i = 0; i < count; ++i) vectors[i].w = 1.0;
    values->Release(storage, KrzTypeCode::Vector4);
}

// Joins a samples in U by b samples in V into triangles, sample (g, r) being point r * a + g. An
// open 4 by 3 grid has 3 * 2 cells and 12 triangles; closed both ways it has 4 * 3 cells and 24.
// Reverse flips the winding.
void KrzGeometryOps::BuildGridTriangles(KrzMesh* mesh, KrzSurfaceEvaluator* evaluator, int a, int b, bool reverse) noexcept
{
    if (!mesh || !evaluator || a <= 0 || b <= 0) return;
    const bool uClosed = evaluator->GetClosedU() != 0;
    const bool vClosed = evaluator->GetClosedV() != 0;
    // The divisor is the number of cells, so the last cell ends at exactly 1. With 4 samples an
    // open direction runs 0, 1/3, 2/3, 1 and a closed one 0, 0.25, 0.5, 0.75, 1.
    const double du = uClosed ? a : a - 1;
    const double dv = vClosed ? b : b - 1;
    KrzLayer* uvLayer = mesh->LayerWithKind(0, KrzTextureChannelFirst, true);
    if (!uvLayer) {
        // A mesh without any layer gets one here, and without a layer to hold the UVs no triangles
        // are built either.
        if (mesh->LayerCount() == 0 && mesh->AppendLayer() < 0) return;
        uvLayer = mesh->LayerAt(0);
    }
    KrzLayerElementUV* uv = uvLayer->GetUVElement(KrzTextureChannelFirst);
    if (!uv) uv = static_cast<KrzLayerElementUV*>(uvLayer->CreateElement(KrzTextureChannelFirst, true));
    if (!uv || !uv->GetDirectArray()) return;
    // Each corner brings its own UV index, which lets the seam points carry one coordinate on one
    // side and another on the other.
    uv->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    uv->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    KrzLayerElementArrayVector2* values = uv->GetDirectArray();

    // wrapU: the U wrap and the corner cells take the second UV order.
    auto cell = [&](int g, int r, bool wrapU) {
        // The neighbour past the last sample is sample 0, which closes the seam without repeating
        // points.
        const int g1 = g + 1 < a ? g + 1 : 0;
        const int r1 = r + 1 < b ? r + 1 : 0;
        // With a = 4, cell (1, 1) uses points 5, 6, 9 and 10. The wrap cell (3, 0) uses 3, 0, 7
        // and 4.
        const int p00 = r * a + g, p10 = r * a + g1, p01 = r1 * a + g, p11 = r1 * a + g1;
        // uB comes from g + 1 and not from the wrapped g1, so a seam cell runs up to 1 instead of
        // back to 0.
        const double uA = du > 0 ? g / du : 0, uB = du > 0 ? (g + 1) / du : 0;
        const double vA = dv > 0 ? r / dv : 0, vB = dv > 0 ? (r + 1) / dv : 0;
        // Indices start at the present count, so values already in the array are not disturbed.
        const int first = values->Count();
        int i00, i10, i01, i11;
        if (!wrapU) {
            values->Add(KrzVector2(uA, vA));
            values->Add(KrzVector2(uB, vA));
            values->Add(KrzVector2(uA, vB));
            values->Add(KrzVector2(uB, vB));
            i00 = first, i10 = first + 1, i01 = first + 2, i11 = first + 3;
        } else {
            // Just the storage order differs from the branch above. The index names are assigned
            // to match, so each corner still gets its own coordinates.
            values->Add(KrzVector2(uA, vA));
            values->Add(KrzVector2(uB, vB));
            values->Add(KrzVector2(uA, vB));
            values->Add(KrzVector2(uB, vA));
            i00 = first, i11 = first + 1, i01 = first + 2, i10 = first + 3;
        }
        // Both triangles share the diagonal from p10 to p01. Cell (1, 1) of the example gives 5,
        // 9, 6 and 6, 9, 10, or 5, 6, 9 and 6, 10, 9 when reversed.
        const int triangles[2][3][2] = {
            {{p00, i00}, {reverse ? p10 : p01, reverse ? i10 : i01}, {reverse ? p01 : p10, reverse ? i01 : i10}},
            {{p10, i10}, {reverse ? p11 : p01, reverse ? i11 : i01}, {reverse ? p01 : p11, reverse ? i01 : i11}}};
        for (const auto& triangle : triangles) {
            mesh->OpenPolygon(-1, -1, -1, true);
            for (const auto& corner : triangle) mesh->AppendPolygonCorner(corner[0], corner[1]);
            mesh->ClosePolygon();
        }
    };
    // The inner cells of a row come first, then its wrap cell; the row joining the last samples to
    // row 0 follows at the end. The corner cell exists only if both directions are closed.
    for (int r = 0; r + 1 < b; ++r) {
        for (int g = 0; g + 1 < a; ++g) cell(g, r, false);
        if (uClosed) cell(a - 1, r, true);
    }
    if (vClosed) {
        for (int g = 0; g + 1 < a; ++g) cell(g, b - 1, false);
        if (uClosed) cell(a - 1, b - 1, true);
    }
}

// Samples each target with the evaluator already set up for the surface, so its points line up one
// to one with the mesh's. The evaluator is left pointing at the last target's points, so the
// surface itself has to be sampled before this call.
void KrzGeometryOps::TessellateShapes(KrzGeometry* source, KrzMesh* mesh, KrzSurfaceEvaluator* evaluator, int uCount,
                                      int vCount) noexcept
{
    if (!source || !mesh || !evaluator) return;
    const int a = evaluator->GetVertexCountU(), b = evaluator->GetVertexCountV();
    const int blendShapes = source->DeformerCount(KrzDeformer::TypeBlendShape);
    for (int i = 0; i < blendShapes; ++i) {
        auto* from = static_cast<KrzBlendShape*>(source->DeformerAt(i, KrzDeformer::TypeBlendShape));
        if (!from || !from->IsA(KrzBlendShape::ClassId)) continue;
        for (int j = 0; j < from->ChannelCount(); ++j) {
            KrzBlendShapeChannel* channel = from->ChannelAt(j);
            if (!channel || !EnsureShapeChannel(mesh, i, source, j)) continue;
            for (int k = 0; k < channel->TargetCount(); ++k) {
                KrzShape* target = channel->TargetAt(k);
                // The evaluator is told to expect uCount * vCount points, so a target holding
                // fewer is skipped rather than read past its end.
                if (!target || std::int64_t(uCount) * vCount > target->ControlPointCount()) continue;
                KrzObject* copy = target->Clone(0, nullptr, nullptr);
                if (!copy) continue;
                if (!copy->IsA(KrzShape::ClassId)) {
                    copy->Destroy();
                    continue;
                }
                auto* shape = static_cast<KrzShape*>(copy);
                // The points are read from the original target, because SampleInto sets up the
                // clone's points anew.
                evaluator->SetControlPoints(target->ControlPoints(), uCount, vCount);
                // The clone belongs to nobody until AddShape accepts it, so a failure in either
                // step destroys it.
                if (!SampleInto(shape, evaluator, nullptr, a, b) ||
                    !mesh->AddShape(i, j, shape, channel->TargetFullWeightAt(k)))
                    shape->Destroy();
            }
        }
    }
}

// Rebuilds the skins of the new geometry from those of the old one, with clusters translated
// through the mapping. Skins already on the new geometry are removed first, so none is doubled.
void KrzGeometryOps::MapSkins(KrzGeometry* from, KrzGeometry* to, KrzIndexMapping* mapping) noexcept
{
    if (!from || !to || !mapping) return;
    while (KrzDeformer* skin = to->DeformerAt(0, KrzDeformer::TypeSkin)) {
        to->GetRootProperty().DisconnectSourceObject(skin);
        skin->Destroy();
    }
    // Every skin, not only the first, follows the new points.
    const int skins = from->DeformerCount(KrzDeformer::TypeSkin);
    for (int s = 0; s < skins; ++s) {
        auto* skin = static_cast<KrzSkin*>(from->DeformerAt(s, KrzDeformer::TypeSkin));
        if (!skin || !skin->IsA(KrzSkin::ClassId)) continue;
        KrzArray<KrzCluster*> clusters, made;
        for (int c = 0; c < skin->GetClusterCount(); ++c) {
            if (KrzCluster* cluster = skin->GetCluster(c)) clusters.Add(cluster);
        }
        // MapClusters reads the gathered clusters and puts the new ones into made. These stay this
        // method's responsibility until a skin takes them.
        MapClusters(clusters, mapping->ElementCount(0), made, mapping);
        KrzObject* copy = skin->Clone(0, nullptr, nullptr);
        if (!copy || !copy->IsA(KrzSkin::ClassId)) {
            if (copy) copy->Destroy();
            for (KrzCluster* cluster : made) cluster->Destroy();
            continue;
        }
        auto* clone = static_cast<KrzSkin*>(copy);
        // The clone serves for the skin's own settings; its clusters are taken out and replaced by
        // the mapped ones.
        clone->SetBlendCount(0);
        while (clone->GetClusterCount() > 0) clone->RemoveCluster(clone->GetCluster(0));
        for (KrzCluster* cluster : made) {
            if (!clone->AddCluster(cluster)) cluster->Destroy();
        }
        // Attached only once its clusters are complete.
        to->AttachDeformer(clone);
    }
}

// The evaluator of a NURBS: a direction is closed only when periodic, since a closed (type 1)
// direction holds count + order + 1 knots, which the evaluator reads as an open one.
static KrzSurfaceEvaluator* NurbsEvaluator(const KrzNurbs& nurbs, Buffer<double>& weights, Buffer<double>& work) noexcept
{
    KrzSurfaceEvaluatorAlt* evaluator = CreateNurbsEvaluator(nurbs.GetUOrder(), nurbs.GetVOrder());
    if (!evaluator) return nullptr;
    const int points = nurbs.ControlPointCount();
    // One weight and three work values per control point. The buffers belong to the caller because
    // the evaluator goes on using them after this function returns.
    if (!weights.Allocate(points) || !work.Allocate(3 * std::int64_t(points))) {
        DestroyEvaluator(evaluator);
        return nullptr;
    }
    const KrzVector4* controlPoints = nurbs.ControlPoints();
    // The evaluator takes the weights as an array of their own, so w is copied out of the points.
    for (int i = 0; i < points && controlPoints; ++i) weights.data[i] = controlPoints[i].w;
    evaluator->SetClosedU(nurbs.GetUType() == KrzNurbsGrid::Periodic ? 1 : 0);
    evaluator->SetClosedV(nurbs.GetVType() == KrzNurbsGrid::Periodic ? 1 : 0);
    evaluator->SetStepU(unsigned(nurbs.GetUStep()));
    evaluator->SetStepV(unsigned(nurbs.GetVStep()));
    const std::int64_t grid = std::int64_t(nurbs.GetUCount()) * nurbs.GetVCount();
    // A grid larger than the points held is refused by giving the evaluator none.
    evaluator->SetControlPoints(grid >= 0 && grid <= points ? controlPoints : nullptr, nurbs.GetUCount(), nurbs.GetVCount());
    evaluator->SetSurfaceArray(0, weights.data);
    // The knot arrays stay the property of the nurbs, which must therefore outlive the evaluator.
    evaluator->SetSurfaceArray(1, const_cast<double*>(nurbs.UKnots()));
    evaluator->SetSurfaceArray(2, const_cast<double*>(nurbs.VKnots()));
    evaluator->SetKnotCountU(nurbs.UKnotCount());
    evaluator->SetKnotCountV(nurbs.VKnotCount());
    evaluator->SetSurfaceArray(5, work.data);
    return evaluator;
}

// The patch counterpart of NurbsEvaluator. It needs no knots, weights or work space, hence no
// buffers, and the closed flags come straight from the patch.
static KrzSurfaceEvaluator* PatchEvaluator(const KrzPatch& patch) noexcept
{
    KrzSurfaceEvaluator* evaluator = CreatePatchEvaluator(patch.GetUType(), patch.GetVType());
    if (!evaluator) return nullptr;
    evaluator->SetClosedU(patch.GetUClosed() ? 1 : 0);
    evaluator->SetClosedV(patch.GetVClosed() ? 1 : 0);
    evaluator->SetStepU(unsigned(patch.GetUStep()));
    evaluator->SetStepV(unsigned(patch.GetVStep()));
    const std::int64_t grid = std::int64_t(patch.GetUCount()) * patch.GetVCount();
    // As for a NURBS, a grid larger than the points held is refused by passing null.
    evaluator->SetControlPoints(grid >= 0 && grid <= patch.ControlPointCount() ? patch.ControlPoints() : nullptr,
                                patch.GetUCount(), patch.GetVCount());
    return evaluator;
}

// Samples the surface, lets targets and skins follow, then builds the triangles. With keptMapping
// the targets and skins are left to the caller, who receives the mapping and has to destroy it.
// Null is returned for a missing evaluator, an empty or oversized grid, or a failed step.
KrzMesh* KrzGeometryOps::TessellateSurface(KrzGeometry* surface, KrzSurfaceEvaluator* evaluator, int uCount,
                                           int vCount, KrzIndexMapping** keptMapping) noexcept
{
    if (!surface || !evaluator) return nullptr;
    const int a = evaluator->GetVertexCountU(), b = evaluator->GetVertexCountV();
    if (a <= 0 || b <= 0 || std::int64_t(a) * b > KrzSurfaceEvaluator::MaxVertexCount) return nullptr;
    KrzMesh* mesh = CreateMeshLike(surface);
    if (!mesh) return nullptr;
    MappingHolder mapping{KrzIndexMapping::Create(surface->ControlPointCount(), a * b)};
    // Evaluation fills the mapping while it samples. This must come before TessellateShapes, which
    // redirects the evaluator to other points.
    if (!mapping.mapping || !SampleInto(mesh, evaluator, mapping.mapping, a, b)) {
        mesh->Destroy();
        return nullptr;
    }
    // Kept for the caller, the targets and skins follow later through a weighted map.
    if (!keptMapping) {
        TessellateShapes(surface, mesh, evaluator, uCount, vCount);
        MapSkins(surface, mesh, mapping.mapping);
    }
    BuildGridTriangles(mesh, evaluator, a, b, false);
    // The holder ends up with the caller's former pointer and destroys that, so the caller should
    // pass in a null one.
    if (keptMapping) std::swap(*keptMapping, mapping.mapping);
    return mesh;
}

// Tessellates at the surface's own steps and leaves the NURBS in place. The caller owns the mesh.
KrzMesh* KrzGeometryOps::TessellateNurbs(KrzNurbs* nurbs) noexcept
{
    if (!nurbs) return nullptr;
    // Declared before the evaluator so that they are destroyed after it; the evaluator holds
    // pointers into both.
    Buffer<double> weights, work;
    EvaluatorHolder evaluator{NurbsEvaluator(*nurbs, weights, work)};
    return TessellateSurface(nurbs, evaluator.evaluator, nurbs->GetUCount(), nurbs->GetVCount());
}

KrzMesh* KrzGeometryOps::TessellatePatch(KrzPatch* patch) noexcept
{
    if (!patch) return nullptr;
    EvaluatorHolder evaluator{PatchEvaluator(*patch)};
    return TessellateSurface(patch, evaluator.evaluator, patch->GetUCount(), patch->GetVCount());
}

// Replaces a node's NURBS or patch by a mesh with its steps multiplied by refinement: a step of 4
// with refinement 3 samples at 12. Other kinds, and a refinement below 1, are refused before
// anything is changed.
bool KrzGeometryOps::TessellateNodeSurface(KrzNode* node, int refinement) noexcept
{
    KrzGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry || refinement <= 0) return false;
    Buffer<double> weights, work;
    EvaluatorHolder evaluator;
    int uStep = 0, vStep = 0;
    if (geometry->GetAttributeType() == KrzNodeAttributeKind::Nurbs && node->GetNurbs()) {
        KrzNurbs* nurbs = node->GetNurbs();
        evaluator.evaluator = NurbsEvaluator(*nurbs, weights, work);
        uStep = nurbs->GetUStep();
        vStep = nurbs->GetVStep();
    } else if (geometry->GetAttributeType() == KrzNodeAttributeKind::Patch && node->GetPatch()) {
        KrzPatch* patch = node->GetPatch();
        evaluator.evaluator = PatchEvaluator(*patch);
        uStep = patch->GetUStep();
        vStep = patch->GetVStep();
    } else {
        return false;
    }
    if (!evaluator.evaluator) return false;
    // Finer steps whose product overflows are refused rather than wrapped.
    const std::int64_t finerU = std::int64_t(uStep) * refinement, finerV = std::int64_t(vStep) * refinement;
    if (uStep < 0 || vStep < 0 || finerU > INT32_MAX || finerV > INT32_MAX) return false;
    // Overrides the steps set at creation. This has to precede TessellateSurface, which reads the
    // vertex counts from the evaluator.
    evaluator.evaluator->SetStepU(unsigned(finerU));
    evaluator.evaluator->SetStepV(unsigned(finerV));
    KrzIndexMapping* kept = nullptr;
    // The counts of 0 are never used, since they serve the targets only and a kept mapping skips
    // those here.
    KrzMesh* mesh = TessellateSurface(geometry, evaluator.evaluator, 0, 0, &kept);
    // From here on the mapping is destroyed on each return path.
    MappingHolder mapping{kept};
    if (!mesh) return false;
    const bool attached = AttachConvertedGeometry(node, geometry, mesh, mapping.mapping, true);
    // A failed attach may still have put the mesh on the node, so it is destroyed only if the node
    // does not hold it.
    if (!attached && node->GetNodeAttributeIndex(mesh) < 0) mesh->Destroy();
    return attached;
}

} // namespace krzsdk
