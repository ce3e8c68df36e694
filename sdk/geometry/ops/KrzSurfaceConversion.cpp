// Conversions between the surface forms: swapped copies (U and V exchanged, skins and targets
// following), NURBS to NURBS surface and back, patches to either, and their node forms.
#include "geometry/ops/KrzGeometryOps.h"

#include "geometry/KrzLayer.h"
#include "geometry/KrzMesh.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzScene.h"

namespace krzsdk {

namespace {

// The parts that follow a swap: every skin's cluster indices (remapLinks) on the counts before it,
// every target transposed on the counts after it.
template <typename Surface>
void FollowSwap(KrzGeometryOps& ops, Surface* copy, int uCount, int vCount, bool remapLinks) noexcept
{
    // The uCount test keeps the modulo and division below from dividing by zero. uCount and vCount
    // must be the counts read before the swap.
    if (remapLinks && uCount > 0) {
        // Every skin, not only the first: a second skin's clusters would name points of the old grid.
        for (int s = 0; s < copy->DeformerCount(KrzDeformer::TypeSkin); ++s) {
            auto* skin = static_cast<KrzSkin*>(copy->DeformerAt(s, KrzDeformer::TypeSkin));
            // The loop condition repeats the null and class tests, so an entry that is no skin
            // simply gives no pass.
            for (int c = 0; skin && skin->IsA(KrzSkin::ClassId) && c < skin->GetClusterCount(); ++c) {
                KrzCluster* cluster = skin->GetCluster(c);
                std::int32_t* indices = cluster ? cluster->GetControlPointIndices() : nullptr;
                for (int k = 0; indices && k < cluster->GetControlPointIndicesCount(); ++k) {
                    const std::int64_t index = indices[k];
                    // Negative indices name no point and stay as they are.
                    if (index < 0) continue;
                    // An old index splits into u = index % uCount and v = index / uCount. With
                    // uCount 4 and vCount 3, index 6 is u 2, v 1 and becomes 2 * 3 + 1 = 7.
                    indices[k] = std::int32_t((index % uCount) * vCount + index / uCount);
                }
            }
        }
    }
    for (int b = 0; b < copy->DeformerCount(KrzDeformer::TypeBlendShape); ++b) {
        auto* blendShape = static_cast<KrzBlendShape*>(copy->DeformerAt(b, KrzDeformer::TypeBlendShape));
        for (int c = 0; blendShape && blendShape->IsA(KrzBlendShape::ClassId) && c < blendShape->ChannelCount(); ++c) {
            KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            for (int t = 0; channel && t < channel->TargetCount(); ++t) {
                // The copy's own counts are read here, so on a swap this has to run after
                // SwapGrid.
                if (KrzShape* shape = channel->TargetAt(t)) ops.TransposeControlPoints(shape, copy->GetUCount(), copy->GetVCount());
            }
        }
    }
}

// The grid transposed: (u, v) at v * uCount + u moves to u * vCount + v.
template <typename Surface>
void SwapGrid(KrzGeometryOps& ops, Surface* copy, int uCount, int vCount) noexcept
{
    copy->SwapGridDirections();
    // The counts arrive as they were before the swap, so they are handed over exchanged, in the
    // same order as FollowSwap reads them from the copy.
    ops.TransposeControlPoints(copy, vCount, uCount);
}

} // namespace

// Makes a separate, unnamed copy that the caller owns. The source is only read, and the optional
// swap and the index remap are then applied to the copy in place.
KrzNurbs* KrzGeometryOps::CopyNurbsSwapped(const KrzNurbs* source, bool swapUV, bool remapLinks) noexcept
{
    if (!source || !mManager) return nullptr;
    KrzNurbs* copy = KrzNurbs::Create(mManager, "");
    if (!copy) return nullptr;
    copy->Copy(*source);
    copy->SetName("");
    // FollowSwap walks the deformers of the copy, so they must be in place before it runs.
    CarryDeformerParts(copy, source, true);
    if (!swapUV && !remapLinks) return copy;
    // Taken before SwapGrid, because the cluster indices still follow the old layout and can be
    // decoded only with the old counts.
    const int uCount = copy->GetUCount(), vCount = copy->GetVCount();
    if (swapUV) {
        SwapGrid(*this, copy, uCount, vCount);
        // The multiplicities belong to a direction, so they have to change sides together with the
        // grid.
        copy->SwapMultiplicities();
    }
    FollowSwap(*this, copy, uCount, vCount, remapLinks);
    return copy;
}

// Works like CopyNurbsSwapped, but keeps the source's name, turns the connected parameter curves
// as well and joins the copy to the source's first node.
KrzNurbsSurface* KrzGeometryOps::CopyNurbsSurfaceSwapped(const KrzNurbsSurface* source, bool swapUV,
                                                         bool remapLinks) noexcept
{
    if (!source || !mManager) return nullptr;
    KrzNurbsSurface* copy = KrzNurbsSurface::Create(mManager, source->GetName());
    if (!copy) return nullptr;
    copy->Copy(*source);
    copy->SetName(source->GetName());
    CarryDeformerParts(copy, source, true);
    if (swapUV || remapLinks) {
        const int uCount = copy->GetUCount(), vCount = copy->GetVCount();
        if (swapUV) SwapGrid(*this, copy, uCount, vCount);
        FollowSwap(*this, copy, uCount, vCount, remapLinks);
        // Curves in the parameter plane follow the swap.
        for (int i = 0; i < copy->GetSrcObjectCount(KrzNode::ClassId); ++i) {
            auto* node = static_cast<KrzNode*>(copy->GetSrcObject(KrzNode::ClassId, i));
            KrzNurbsCurve* curve = node ? node->GetNurbsCurve() : nullptr;
            // Two-dimensional curves hold parameter pairs, so (0.25, 0.75) becomes (0.75, 0.25). A
            // curve of another dimension is not in the parameter plane and is left alone.
            if (!curve || curve->GetDimension() != 2) continue;
            KrzVector4* points = curve->ControlPoints();
            for (int k = 0; points && k < curve->ControlPointCount(); ++k) std::swap(points[k].x, points[k].y);
        }
    }
    // Only the first node is connected. A source without a node gives an unconnected copy.
    if (KrzNode* holder = source->GetNode(0)) copy->GetRootProperty().ConnectDestinationObject(holder);
    return copy;
}

// Converts through a swapped temporary, which is destroyed on success and on failure alike. The
// input stays untouched, and null means that nothing new was left behind.
KrzNurbsSurface* KrzGeometryOps::ConvertNurbsToNurbsSurface(KrzNurbs* nurbs) noexcept
{
    if (!nurbs || !mManager) return nullptr;
    KrzNurbs* swapped = CopyNurbsSwapped(nurbs, true, true);
    if (!swapped) return nullptr;
    KrzNurbsSurface* surface = KrzNurbsSurface::Create(mManager, nurbs->GetName());
    if (surface && !CopyNurbsIntoNurbsSurface(surface, swapped)) {
        surface->Destroy();
        surface = nullptr;
    }
    // The deformer parts come from the swapped copy rather than from the input, since its cluster
    // indices already match the new point order. This has to happen before the temporary is
    // destroyed.
    if (surface) CarryDeformerParts(surface, swapped, false);
    DestroyTemporary(swapped);
    return surface;
}

// Exchanging U and V reverses the surface's orientation, so the flip flag picks the route: a
// flagged surface is copied in its own directions, any other through a swapped temporary.
KrzNurbs* KrzGeometryOps::ConvertNurbsSurfaceToNurbs(KrzNurbsSurface* surface) noexcept
{
    if (!surface || !mManager) return nullptr;
    KrzNurbs* nurbs = KrzNurbs::Create(mManager, surface->GetName());
    if (!nurbs) return nullptr;
    bool filled = false;
    if (surface->FlipNormalsFlag()) {
        filled = CopyNurbsSurfaceIntoNurbs(nurbs, surface);
        if (filled) CarryDeformerParts(nurbs, surface, false);
    } else if (KrzNurbsSurface* swapped = CopyNurbsSurfaceSwapped(surface, true, true)) {
        filled = CopyNurbsSurfaceIntoNurbs(nurbs, swapped);
        // Points and deformer parts must come from the same object, here the swapped copy, or the
        // clusters would name points of the other layout.
        if (filled) CarryDeformerParts(nurbs, swapped, false);
        DestroyTemporary(swapped);
    }
    // Reached when either route failed, including a swapped copy that could not be made.
    if (!filled) {
        nurbs->Destroy();
        return nullptr;
    }
    SetControlPointWeightsToOne(nurbs);
    return nurbs;
}

// PatchToNurbs does the conversion; this adds the pass over the target weights and hands a null
// result on.
KrzNurbs* KrzGeometryOps::ConvertPatchToNurbs(KrzPatch* patch) noexcept
{
    KrzNurbs* nurbs = PatchToNurbs(patch);
    if (nurbs) SetShapeWeightsToOne(nurbs);
    return nurbs;
}

KrzNurbsSurface* KrzGeometryOps::ConvertPatchToNurbsSurface(KrzPatch* patch) noexcept
{
    KrzNurbsSurface* surface = PatchToNurbsSurface(patch);
    if (surface) SetShapeWeightsToOne(surface);
    return surface;
}

// Despite the name, positive weights are kept: a w of 0 or below becomes 1, while 0.5 stays 0.5.
// It covers the target shapes' control points and the direct normals in each of their layers, not
// the geometry's own points.
void KrzGeometryOps::SetShapeWeightsToOne(KrzGeometry* geometry) noexcept
{
    if (!geometry) return;
    for (int b = 0; b < geometry->DeformerCount(KrzDeformer::TypeBlendShape); ++b) {
        auto* blendShape = static_cast<KrzBlendShape*>(geometry->DeformerAt(b, KrzDeformer::TypeBlendShape));
        for (int c = 0; blendShape && blendShape->IsA(KrzBlendShape::ClassId) && c < blendShape->ChannelCount(); ++c) {
            KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            for (int t = 0; channel && t < channel->TargetCount(); ++t) {
                KrzShape* shape = channel->TargetAt(t);
                if (!shape) continue;
                KrzVector4* points = shape->ControlPoints();
                for (int i = 0; points && i < shape->ControlPointCount(); ++i) {
                    if (points[i].w <= 0.0) points[i].w = 1.0;
                }
                for (int l = 0; l < shape->LayerCount(); ++l) {
                    KrzLayerElementNormal* normals = shape->LayerAt(l) ? shape->LayerAt(l)->GetNormalElement() : nullptr;
                    KrzLayerElementArrayVector4* values = normals ? normals->GetDirectArray() : nullptr;
                    for (int i = 0; values && i < values->Count(); ++i) {
                        // GetAt gives a working value here, so a changed one has to be written
                        // back with SetAt.
                        KrzVector4 v = values->GetAt(i);
                        if (v.w <= 0.0) {
                            v.w = 1.0;
                            values->SetAt(i, v);
                        }
                    }
                }
            }
        }
    }
}

// Takes a geometry apart from the inside out: blend shapes, then the remaining deformers with
// their clusters, then the geometry itself. Animation curves are disconnected but not destroyed.
void KrzGeometryOps::DestroyTemporary(KrzGeometry* geometry) noexcept
{
    if (!geometry) return;
    // Its own deformer clones go with it; target shapes it shares stay with their other users.
    RemoveBlendShapes(geometry, false);
    // Index 0 is read again on each pass, so the loop ends only because the disconnect shortens
    // the list.
    while (KrzDeformer* deformer = geometry->DeformerAt(0)) {
        geometry->GetRootProperty().DisconnectSourceObject(deformer);
        if (deformer->IsA(KrzSkin::ClassId)) {
            auto* skin = static_cast<KrzSkin*>(deformer);
            while (KrzCluster* cluster = skin->GetCluster(0)) {
                skin->RemoveCluster(cluster);
                cluster->Destroy();
            }
        }
        deformer->Destroy();
    }
    geometry->Destroy();
}

// Puts the geometry on every node that holds the old one, not just on the node passed in, and then
// destroys the old one. The new geometry must therefore be a different object. False means nothing
// was changed.
bool KrzGeometryOps::ReplaceNodeGeometry(KrzNode* node, KrzGeometry* geometry) noexcept
{
    KrzGeometry* old = node ? node->GetGeometry() : nullptr;
    if (!old || !geometry) return false;
    // Gathered first, since removing the attribute changes the node list being walked.
    KrzArray<KrzNode*> holders;
    for (int i = 0; i < old->GetNodeCount(); ++i) {
        if (KrzNode* holder = old->GetNode(i)) holders.Add(holder);
    }
    for (KrzNode* holder : holders) {
        holder->RemoveNodeAttribute(old);
        holder->SetNodeAttribute(geometry);
    }
    RemoveBlendShapes(old, true);
    old->Destroy();
    return true;
}

bool KrzGeometryOps::ReplaceNodeGeometryKeepAnimation(KrzNode* node, KrzGeometry* geometry) noexcept
{
    KrzGeometry* old = node ? node->GetGeometry() : nullptr;
    if (!old || !geometry) return false;
    // The animation is copied before the replacement, which destroys the old blend shapes and
    // their unused curves. A node without a scene skips the copy.
    if (KrzScene* scene = node->GetScene()) CopyBlendShapeAnimation(scene, old, geometry);
    return ReplaceNodeGeometry(node, geometry);
}

namespace {

// The shared frame of the node conversions. It checks the kind before anything is built, and a
// failed make leaves the node as it was. A successful make is always put in place, as both
// geometries are known to exist by then.
template <typename Make>
bool ConvertNode(KrzGeometryOps& ops, KrzNode* node, KrzNodeAttributeKind kind, Make make) noexcept
{
    KrzGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry || geometry->GetAttributeType() != kind) return false;
    KrzGeometry* made = make();
    if (!made) return false;
    return ops.ReplaceNodeGeometryKeepAnimation(node, made);
}

} // namespace

bool KrzGeometryOps::ConvertNodeNurbsToNurbsSurface(KrzNode* node) noexcept
{
    // The lambda runs only after ConvertNode has checked node, so it may dereference it without a
    // test of its own.
    return ConvertNode(*this, node, KrzNodeAttributeKind::Nurbs, [&] { return ConvertNurbsToNurbsSurface(node->GetNurbs()); });
}

bool KrzGeometryOps::ConvertNodeNurbsSurfaceToNurbs(KrzNode* node) noexcept
{
    return ConvertNode(*this, node, KrzNodeAttributeKind::NurbsSurface,
                       [&] { return ConvertNurbsSurfaceToNurbs(node->GetNurbsSurface()); });
}

bool KrzGeometryOps::ConvertNodePatchToNurbs(KrzNode* node) noexcept
{
    return ConvertNode(*this, node, KrzNodeAttributeKind::Patch, [&] { return ConvertPatchToNurbs(node->GetPatch()); });
}

bool KrzGeometryOps::ConvertNodePatchToNurbsSurface(KrzNode* node) noexcept
{
    return ConvertNode(*this, node, KrzNodeAttributeKind::Patch, [&] { return ConvertPatchToNurbsSurface(node->GetPatch()); });
}

} // namespace krzsdk
