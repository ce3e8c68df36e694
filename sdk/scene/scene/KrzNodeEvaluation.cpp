// Node queries over time: the geometric transform, the animation interval, the scene-space
// bounding box of the node's meshes, ray picking on its triangle meshes, and the mesh points in
// scene space with their deformation.
#include "scene/scene/KrzNode.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzRedBlackTree.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/animation/KrzDeformEvaluator.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace krzsdk {

namespace {

// Measures and picks a node's meshes at a given time. Picking and deformed bounds copy the control
// points into a buffer, then move the copy by blend shapes and skin, or by the rigid node
// transform when there is no usable deformation. The bounding box starts from the corners of the
// mesh's own box and gives way to the deformed bounds where these exist. The animation interval is
// gathered apart from this, by walking the node tree and uniting the spans of one layer's curve
// nodes. Point buffers carry their count ahead of the returned pointer, so they must be released
// by KrzDeleteVector4Array.
constexpr double kLargest = std::numeric_limits<double>::max();
// Serves twice in the ray test: as the smallest usable determinant and as the smallest distance
// that counts as a hit.
constexpr double kRayEpsilon = 1e-6;
// The vectors start this far into the block so that they keep the alignment of a double.
constexpr std::size_t kVector4ArrayHeader = 16;

// An infinite time stands for no particular moment: the callers then skip deformation and use the
// rigid transform.
bool IsInfinite(const KrzTimeValue& time) noexcept
{
    return time.Get() == KrzTimeValue::InfiniteTicks;
}

// The box starts inside out, so the first finite point passed to Widen replaces both ends on each
// axis.
void StartBounds(KrzVector4& minimum, KrzVector4& maximum) noexcept
{
    minimum = KrzVector4(kLargest, kLargest, kLargest, 0.0);
    maximum = KrzVector4(-kLargest, -kLargest, -kLargest, 0.0);
}

// A NaN coordinate fails both comparisons and leaves its axis as it was; w takes no part.
void Widen(KrzVector4& minimum, KrzVector4& maximum, const KrzVector4& point) noexcept
{
    if (point.x < minimum.x) minimum.x = point.x;
    if (point.y < minimum.y) minimum.y = point.y;
    if (point.z < minimum.z) minimum.z = point.z;
    if (point.x > maximum.x) maximum.x = point.x;
    if (point.y > maximum.y) maximum.y = point.y;
    if (point.z > maximum.z) maximum.z = point.z;
}

// A mesh attribute that can answer for its geometry: of kind Mesh and class KrzMesh, and not a
// loaded mesh without control points.
KrzMesh* MeasurableMesh(KrzNodeAttribute* attribute) noexcept
{
    if (!attribute || attribute->GetAttributeKind() != KrzNodeAttributeKind::Mesh) return nullptr;
    if (!attribute->IsA(KrzMesh::ClassId)) return nullptr;
    auto* mesh = static_cast<KrzMesh*>(attribute);
    // The point count decides only once the content is loaded; a mesh not yet loaded passes
    // whatever its count.
    if (mesh->IsContentLoaded() && mesh->ControlPointCount() <= 0) return nullptr;
    return mesh;
}

// The node's transform for its geometry: global (pivot set 0) times geometric.
KrzMatrix RigidTransform(KrzNode& node, const KrzTimeValue& time) noexcept
{
    return node.EvaluateGlobalTransform(time, 0, false, false) * node.GetGeometricMatrix(0);
}

void ApplyTransform(const KrzMatrix& transform, KrzVector4* points, int count) noexcept
{
    for (int i = 0; i < count; ++i) points[i] = transform.TransformPoint(points[i]);
}

// A scene-space copy of the geometry's control points, or null (no points, or memory short).
KrzVector4* CopyControlPoints(const KrzGeometryBase& geometry, int& count) noexcept
{
    // The points are copied as stored, and EvaluateMeshPoints or Deform moves them afterwards. The
    // count is set even when null is returned, so callers must test the pointer. The caller owns
    // the buffer.
    count = geometry.ControlPointCount();
    const KrzVector4* source = geometry.ControlPoints();
    if (count <= 0 || !source) return nullptr;
    KrzVector4* buffer = KrzNewVector4Array(count);
    // A raw byte copy, which holds as long as KrzVector4 has no state that needs a copy
    // constructor.
    if (buffer) std::memcpy(static_cast<void*>(buffer), source, std::size_t(count) * sizeof(KrzVector4));
    return buffer;
}

// Decides the path a geometry takes: all zero means rigid, a vertex cache rules out evaluation
// here, and the other two select the steps in Deform.
struct DeformationCounts {
    int skins = 0;
    int targets = 0;
    int vertexCaches = 0;
};

DeformationCounts CountDeformations(const KrzGeometry& geometry) noexcept
{
    DeformationCounts counts;
    counts.skins = geometry.DeformerCount(KrzDeformer::TypeSkin);
    counts.targets = geometry.TotalTargetShapeCount();
    counts.vertexCaches = geometry.DeformerCount(KrzDeformer::TypeVertexCache);
    return counts;
}

// Blend shapes, then the skin, at the time; false when the deformation cannot be prepared.
bool Deform(KrzNode& node, KrzGeometry& geometry, const DeformationCounts& counts, const KrzTimeValue& time,
            KrzVector4* points, int count) noexcept
{
    KrzDeformEvaluator evaluator;
    // Fails before a point is changed, so the caller can still apply the rigid transform to the
    // same buffer.
    if (!evaluator.Prepare(&node, &geometry)) return false;
    // Blend shapes come first because the skin has to move the already blended points. Both steps
    // work in place.
    if (counts.targets > 0) evaluator.ApplyBlendShapes(points, count, time);
    // Skinned points come out in scene space; blend shapes alone leave them in the geometry's.
    if (counts.skins == 0 || !evaluator.ApplySkin(points, count, time)) ApplyTransform(RigidTransform(node, time), points, count);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Geometric transform

KrzMatrix KrzNode::GetGeometricMatrix(int pivotSet) const noexcept
{
    // A pivot set that was not written supplies zero translation, zero rotation and unit scaling,
    // so the matrix then leaves points where they are.
    KrzMatrix geometric;
    geometric.SetTranslation(GetGeometricTranslation(pivotSet));
    geometric.SetRotation(GetGeometricRotation(pivotSet));
    geometric.SetScaling(GetGeometricScaling(pivotSet));
    return geometric;
}

// ---------------------------------------------------------------------------------------------
// Animation interval

bool KrzNode::GetAnimationInterval(KrzTimeRange& span, KrzAnimStack* stack, int layerIndex) noexcept
{
    // The span starts inside out, so the first curve node found sets both ends. When the result is
    // false it may still be in this state and must not be read as a range.
    span.start = KrzTimeValue(KrzTimeValue::InfiniteTicks);
    span.stop = KrzTimeValue(KrzTimeValue::MinusInfiniteTicks);
    if (!stack) {
        KrzScene* scene = GetScene();
        if (!scene) return false;
        // Without a stack from the caller, the first one in the scene is used.
        stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    }
    if (!stack) return false;
    KrzAnimLayer* layer = stack->AnimLayerAt(layerIndex);
    if (!layer) return false;
    return UniteAnimationInterval(this, span, layer);
}

namespace {

// Widens the span by the layer's curve nodes on every property of the object.
bool UniteObjectInterval(const KrzObject& object, KrzTimeRange& span, const KrzAnimLayer& layer) noexcept
{
    const KrzObjectFilter curveNodes = KrzObjectFilter::ObjectClass(KrzAnimCurveNode::ClassId);
    bool contributed = false;
    for (KrzProperty property = object.GetFirstProperty(); property.IsValid();
         property = object.GetNextProperty(property)) {
        const int count = property.GetSourceObjectCount(curveNodes);
        for (int i = 0; i < count; ++i) {
            auto* curveNode = static_cast<KrzAnimCurveNode*>(property.GetSourceObject(curveNodes, i));
            // A property can hold curve nodes of several layers; those outside the requested layer
            // must not stretch the span.
            if (!curveNode || !layer.IsMember(curveNode)) continue;
            // Asked on an empty span and united here, so that what the span holds stays.
            KrzTimeRange own{KrzTimeValue(KrzTimeValue::InfiniteTicks), KrzTimeValue(KrzTimeValue::MinusInfiniteTicks)};
            if (!curveNode->GetAnimationInterval(own)) continue;
            // Union of two ranges: a span of 10 to 20 and an own range of 5 to 15 give 5 to 20.
            if (own.start < span.start) span.start = own.start;
            if (own.stop > span.stop) span.stop = own.stop;
            contributed = true;
        }
    }
    return contributed;
}

} // namespace

// Widens the span by the layer's animation on the node, its attribute and its descendants. What
// the span already holds is kept, so the caller must start it, inside out if it is to be empty.
// The result tells whether a curve node contributed.
bool KrzNode::UniteAnimationInterval(KrzNode* node, KrzTimeRange& span, KrzAnimLayer* layer) noexcept
{
    if (!node || !layer) return false;
    // Iterative and each node once: deep trees do not exhaust the stack, looping raw links end.
    KrzArray<KrzNode*> pending;
    KrzRedBlackTree<const KrzNode*> visited;
    // The start node is recorded as visited at once, so a link back to it is not followed again.
    if (pending.Add(node) < 0 || !visited.Insert(node).node) return false;
    bool contributed = false;
    while (pending.GetCount() > 0) {
        KrzNode* current = pending.RemoveLast();
        if (UniteObjectInterval(*current, span, *layer)) contributed = true;
        if (KrzNodeAttribute* attribute = current->GetNodeAttribute()) {
            if (UniteObjectInterval(*attribute, span, *layer)) contributed = true;
        }
        const int children = current->GetChildCount();
        // Pushed last to first, because RemoveLast then takes the first child first.
        for (int i = children - 1; i >= 0; --i) {
            KrzNode* child = current->GetChild(i);
            if (!child) continue;
            const auto inserted = visited.Insert(child);
            if (!inserted.inserted) continue;
            pending.Add(child);
        }
    }
    return contributed;
}

// ---------------------------------------------------------------------------------------------
// Bounding box

bool KrzNode::EvaluateBoundingBox(KrzVector4& minimum, KrzVector4& maximum, KrzVector4& centre,
                                  const KrzTimeValue& time) noexcept
{
    // On a false result the centre stays zero and the other two outputs keep their inside-out
    // start values.
    centre = KrzVector4(0.0, 0.0, 0.0, 0.0);
    StartBounds(minimum, maximum);
    bool measured = false;
    KrzMatrix transform;
    const int attributes = GetNodeAttributeCount();
    for (int i = 0; i < attributes; ++i) {
        KrzMesh* mesh = MeasurableMesh(GetNodeAttributeByIndex(i));
        if (!mesh) continue;
        // Brings the mesh's box properties up to date before they are read just below.
        mesh->ComputeBoundingBox();
        const KrzVectorTemplate3<double> low = mesh->BBoxMin.GetVector();
        const KrzVectorTemplate3<double> high = mesh->BBoxMax.GetVector();
        // One evaluation for all meshes; a skinned mesh answers in scene space through its own
        // bounds below and leaves the transform of the others alone.
        if (!measured) transform = RigidTransform(*this, time);

        KrzVector4 meshMinimum;
        KrzVector4 meshMaximum;
        StartBounds(meshMinimum, meshMaximum);
        // Every corner: under a rotation the two extreme corners alone do not bound the box.
        for (int corner = 0; corner < 8; ++corner) {
            // The bits of the corner number pick the sides: corner 5 is binary 101 and takes high
            // x, low y and high z.
            const KrzVector4 point((corner & 1) ? high[0] : low[0], (corner & 2) ? high[1] : low[1],
                                   (corner & 4) ? high[2] : low[2], 0.0);
            Widen(meshMinimum, meshMaximum, transform.TransformPoint(point));
        }
        if (!IsInfinite(time)) {
            KrzVector4 deformedMinimum;
            KrzVector4 deformedMaximum;
            // Zero means no deformed bounds, and the box of the transformed corners stays.
            // Otherwise the deformed box replaces it rather than being united with it.
            if (ComputeDeformedMeshBounds(deformedMinimum, deformedMaximum, time, this, mesh) != 0) {
                meshMinimum = deformedMinimum;
                meshMaximum = deformedMaximum;
            }
        }
        // Feeding both ends of the mesh box as points unites it with the node's box.
        Widen(minimum, maximum, meshMinimum);
        Widen(minimum, maximum, meshMaximum);
        measured = true;
    }
    if (!measured) return false;
    centre = (minimum + maximum) / 2.0;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Ray picking

bool KrzRayTriangleIntersect(double& distance, const KrzVector4& origin, const KrzVector4& direction,
                             const KrzVector4& vertex0, const KrzVector4& vertex1, const KrzVector4& vertex2,
                             bool cullBackFaces) noexcept
{
    // The Möller-Trumbore test solves origin + t * direction = vertex0 + u * edge1 + v * edge2.
    // With the triangle (0,0,0), (1,0,0), (0,1,0), origin (0.25, 0.25, 2) and direction (0,0,-1),
    // the determinant is 1, u and v are 0.25 and t is 2.
    const KrzVector4 edge1(vertex1.x - vertex0.x, vertex1.y - vertex0.y, vertex1.z - vertex0.z, 0.0);
    const KrzVector4 edge2(vertex2.x - vertex0.x, vertex2.y - vertex0.y, vertex2.z - vertex0.z, 0.0);
    const KrzVector4 p = direction.CrossProduct(edge2);
    const double determinant = edge1.DotProduct(p);
    // With culling, negative determinants, which belong to triangles seen from behind, are dropped
    // too; without it only rays nearly parallel to the plane are. This also keeps the division
    // below away from zero.
    if (cullBackFaces ? determinant < kRayEpsilon : std::fabs(determinant) <= kRayEpsilon) return false;
    const double inverse = 1.0 / determinant;
    const KrzVector4 s(origin.x - vertex0.x, origin.y - vertex0.y, origin.z - vertex0.z, 0.0);
    const double u = s.DotProduct(p) * inverse;
    if (u < 0.0 || u > 1.0) return false;
    const KrzVector4 q = s.CrossProduct(edge1);
    const double v = direction.DotProduct(q) * inverse;
    // u + v above 1 lies beyond the edge opposite vertex0.
    if (v < 0.0 || u + v > 1.0) return false;
    const double t = edge2.DotProduct(q) * inverse;
    // Drops hits behind or at the origin. Written as a negation so that a NaN is rejected as well.
    if (!(t > kRayEpsilon)) return false;
    // The distance counts in lengths of the direction vector and is written only on a hit.
    distance = t;
    return true;
}

bool KrzNode::EvaluateRayIntersection(KrzVector4& point, const KrzVector4& origin, const KrzVector4& direction,
                                      bool cullBackFaces, const KrzTimeValue& time) noexcept
{
    // Kept across all meshes, so a later mesh replaces the point only with a nearer hit.
    double nearest = kLargest;
    bool hit = false;
    const int attributes = GetNodeAttributeCount();
    for (int i = 0; i < attributes; ++i) {
        KrzMesh* mesh = MeasurableMesh(GetNodeAttributeByIndex(i));
        // Only the first three corners of a polygon are tested below, so a mesh with larger
        // polygons is passed over.
        if (!mesh || !mesh->AllTriangles()) continue;
        int count = 0;
        KrzVector4* points = CopyControlPoints(*mesh, count);
        if (!points) continue;  // nothing to test, or no memory: this mesh stays untested
        EvaluateMeshPoints(this, mesh, time, points, count);
        bool meshHit = false;
        const int polygons = mesh->GetPolygonCount();
        for (int polygon = 0; polygon < polygons; ++polygon) {
            if (mesh->PolygonSize(polygon) < 3) continue;
            const int a = mesh->PolygonCornerPoint(polygon, 0);
            const int b = mesh->PolygonCornerPoint(polygon, 1);
            const int c = mesh->PolygonCornerPoint(polygon, 2);
            // Corners outside the control points come from damaged files: no triangle there.
            if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
            double t = 0.0;
            if (KrzRayTriangleIntersect(t, origin, direction, points[a], points[b], points[c], cullBackFaces) &&
                t < nearest) {
                nearest = t;
                meshHit = true;
            }
        }
        KrzDeleteVector4Array(points);
        if (!meshHit) continue;
        // Valid for a direction of any length: from origin zero, direction (0,0,2) and a distance
        // of 1.5 give z = 3. The point is left alone when nothing is hit.
        point = KrzVector4(origin.x + direction.x * nearest, origin.y + direction.y * nearest,
                           origin.z + direction.z * nearest, 1.0);
        hit = true;
    }
    return hit;
}

// ---------------------------------------------------------------------------------------------
// Mesh points and deformation

void KrzNode::EvaluateMeshPoints(KrzNode* node, KrzGeometry* geometry, const KrzTimeValue& time, KrzVector4* points,
                                 int count) noexcept
{
    // The points are changed in place. The count must fit the buffer and match the geometry's
    // control points.
    if (!node || !geometry || geometry->ControlPointCount() <= 0 || !points || count <= 0) return;
    const DeformationCounts counts = CountDeformations(*geometry);
    const bool deforms = counts.skins > 0 || counts.targets > 0 || counts.vertexCaches > 0;
    if (deforms && !IsInfinite(time)) {
        if (counts.vertexCaches > 0) return;
        if (Deform(*node, *geometry, counts, time, points, count)) return;
        // Not prepared: the points still belong in scene space.
    }
    ApplyTransform(RigidTransform(*node, time), points, count);
}

// Returns a bit mask: 1 for a skin, 2 for blend shapes, 3 for both. Zero means that there are no
// deformed bounds and that the outputs are not to be used.
int KrzNode::ComputeDeformedMeshBounds(KrzVector4& minimum, KrzVector4& maximum, const KrzTimeValue& time,
                                       KrzNode* node, KrzMesh* mesh) noexcept
{
    StartBounds(minimum, maximum);
    if (!node || !mesh || mesh->ControlPointCount() <= 0) return 0;
    const DeformationCounts counts = CountDeformations(*mesh);
    const int deformation = (counts.skins > 0 ? 1 : 0) | (counts.targets > 0 ? 2 : 0);
    // A vertex cache is not evaluated here: such a mesh has no deformed bounds to offer.
    if (deformation == 0 || counts.vertexCaches > 0) return 0;
    int count = 0;
    KrzVector4* points = CopyControlPoints(*mesh, count);
    if (!points) return 0;
    if (!Deform(*node, *mesh, counts, time, points, count)) {
        KrzDeleteVector4Array(points);
        return 0;
    }
    for (int i = 0; i < count; ++i) Widen(minimum, maximum, points[i]);
    KrzDeleteVector4Array(points);
    double* const maximumParts[3] = {&maximum.x, &maximum.y, &maximum.z};
    double* const minimumParts[3] = {&minimum.x, &minimum.y, &minimum.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (std::isnan(*maximumParts[axis])) *maximumParts[axis] = 0.0;
        // A minimum still at its start value was lowered by no point, for example because that
        // coordinate was NaN throughout; it becomes 0.
        if (*minimumParts[axis] == kLargest) *minimumParts[axis] = 0.0;
    }
    return deformation;
}

// ---------------------------------------------------------------------------------------------
// Point buffers

KrzVector4* KrzNewVector4Array(int count) noexcept
{
    // A count of zero is accepted and gives a block with a header alone, not null.
    if (count < 0) return nullptr;
    // Three vectors of 32 bytes need 16 + 96 = 112 bytes.
    const std::size_t bytes = kVector4ArrayHeader + std::size_t(count) * sizeof(KrzVector4);
    auto* block = static_cast<unsigned char*>(KrzMalloc(bytes));
    if (!block) return nullptr;
    // Clears the vectors, w included; no constructor runs on them.
    std::memset(block, 0, bytes);
    // Stored with a fixed width, since KrzVector4ArrayCount reads back exactly this type.
    const std::int32_t stored = count;
    std::memcpy(block, &stored, sizeof(stored));
    return reinterpret_cast<KrzVector4*>(block + kVector4ArrayHeader);
}

// Accepts null or a pointer from KrzNewVector4Array. Another pointer would be freed 16 bytes off
// its start.
void KrzDeleteVector4Array(KrzVector4* array) noexcept
{
    if (!array) return;
    KrzFree(reinterpret_cast<unsigned char*>(array) - kVector4ArrayHeader);
}

// Null counts as an empty array; otherwise the same rule about the pointer's origin holds as for
// deletion.
int KrzVector4ArrayCount(const KrzVector4* array) noexcept
{
    if (!array) return 0;
    std::int32_t count = 0;
    std::memcpy(&count, reinterpret_cast<const unsigned char*>(array) - kVector4ArrayHeader, sizeof(count));
    return count;
}

} // namespace krzsdk
