// Repairs after a whole version 7 file is read, in a fixed order: producer cameras and the camera
// switcher leave the node tree, skeleton roots of older models get their inheritance, trimmed
// surfaces rebuild their regions, shapes (stored as the points they move relative to their base
// geometry) become full point sets with normals and their 2011 weights move to their channels,
// and what older writers stored differently is upgraded by file version.
#include "formats/native7/KrzFormatReaderV7.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzNativePostReadPasses.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "foundation/KrzRedBlackTree.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzLayerElementArray.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzProperty.h"
#include "io/KrzIOBase.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzCharacter.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// When this option is false, ExpandShapes returns success at once, so shapes keep their
// differences and their old weight properties; a missing option counts as true.
constexpr const char kShapeOption[] = "Import|AdvOptGrp|FileFormat|Krz|Shape";
// An absolute bound applied to each component on its own, not to the length of a difference.
constexpr double kTolerance = 1e-6;
// Property flag of the properties a class declares (the others are made at run time).
constexpr std::uint32_t kDeclaredProperty = 0x1;

// One component beyond the tolerance is enough: normals 0.000002 apart in x alone differ, while
// ones 0.0000005 apart in all four components count as equal.
bool Differs(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return std::fabs(a.x - b.x) > kTolerance || std::fabs(a.y - b.y) > kTolerance || std::fabs(a.z - b.z) > kTolerance ||
           std::fabs(a.w - b.w) > kTolerance;
}

// Used to tell a stored normal difference that carries something from an all-zero one, which
// ExpandShapeNormals treats as no stored normal when it works by polygon vertex.
bool IsZero(const KrzVector4& v) noexcept
{
    return std::fabs(v.x) <= kTolerance && std::fabs(v.y) <= kTolerance && std::fabs(v.z) <= kTolerance &&
           std::fabs(v.w) <= kTolerance;
}

// Normalised sum of a base normal and a stored normal difference (the base normal when the sum
// has no length).
KrzVector4 SumNormal(const KrzVector4& base, const KrzVector4& stored) noexcept
{
    const double x = base.x + stored.x, y = base.y + stored.y, z = base.z + stored.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    // Guards the division below. Otherwise base (0, 0, 1) with stored (0, 3, 3) sums to (0, 3, 4),
    // has length 5 and gives (0, 0.6, 0.8).
    if (length <= 0.0) return base;
    return KrzVector4(x / length, y / length, z / length, 0.0);
}

// Copies a layer-element array out (values of type T); empty when it cannot be read.
template <typename T>
bool CopyOut(KrzLayerElementArray* array, KrzArray<T>& out)
{
    // Emptied before anything can return, so a caller never sees values left from an earlier use.
    // False is kept for a failed Resize; a null, empty or unlockable array is a success with no
    // values.
    out.Free();
    const int count = array != nullptr ? array->Count() : 0;
    if (count <= 0) return true;
    void* data = array->GetLocked(KrzLayerElementArray::ReadAccess);
    if (data == nullptr) return true;
    // A failed Resize must not return here: the array is still locked and has to be released
    // first.
    const bool ok = out.Resize(count);
    // The raw data is cast to T without a check, so the caller must name the type the array really
    // holds, as with the 32-bit integers of an index array.
    for (int i = 0; ok && i < count; ++i) out[i] = static_cast<const T*>(data)[i];
    array->Release(data);
    return ok;
}

// The values of a normal element per mapped position (index-to-direct resolved); a position whose
// index is out of range reads as a zero vector.
bool ResolvedNormals(const KrzLayerElementNormal* element, KrzArray<KrzVector4>& out)
{
    // The result has one entry per direct value in direct mode and one per index otherwise. With
    // direct values {A, B} and indexes {1, 0, 1, 7} it is B, A, B and a zero vector.
    out.Free();
    if (element == nullptr) return true;
    auto* e = const_cast<KrzLayerElementNormal*>(element);
    if (e->GetReferenceMode() == KrzReferenceMode::Direct) return CopyOut(e->GetDirectArray(), out);
    KrzArray<KrzVector4> direct;
    if (!CopyOut(e->GetDirectArray(), direct)) return false;
    KrzArray<std::int32_t> indexes;
    if (!CopyOut(e->GetIndexArray(), indexes) || !out.Resize(indexes.GetCount())) return false;
    for (int i = 0; i < indexes.GetCount(); ++i) {
        const std::int32_t j = indexes[i];
        out[i] = j >= 0 && j < direct.GetCount() ? direct[j] : KrzVector4(0.0, 0.0, 0.0, 0.0);
    }
    return true;
}

// Replaces a direct array's values.
bool StoreValues(KrzLayerElementArray* array, const KrzArray<KrzVector4>& values)
{
    if (array == nullptr) return false;
    // The count is read back because SetCount's own outcome is not looked at here; writing into an
    // array that stayed shorter would run past its end.
    array->SetCount(values.GetCount());
    if (array->Count() != values.GetCount()) return false;
    if (values.GetCount() == 0) return true;
    void* data = array->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    if (data == nullptr) return false;
    for (int i = 0; i < values.GetCount(); ++i) static_cast<KrzVector4*>(data)[i] = values[i];
    array->Release(data);
    return true;
}

// Layer 0's normal element of a shape, made (unnamed) when missing.
KrzLayerElementNormal* ShapeNormalElement(KrzShape& shape)
{
    KrzLayer* layer = shape.LayerAt(0);
    // AppendLayer yields the index of the new layer, which is then looked up; a shape with layers
    // already never reaches this.
    if (layer == nullptr) layer = shape.LayerAt(shape.AppendLayer());
    if (layer == nullptr) return nullptr;
    KrzLayerElementNormal* normals = layer->GetNormalElement();
    if (normals == nullptr) {
        normals = KrzLayerElementNormal::Create(&shape, "");
        if (normals != nullptr) layer->SetNormalElement(normals);
    }
    return normals;
}

} // namespace

// The scratch mesh and the adjacency it was last built for, kept across shapes.
struct KrzV7ShapeExpansion {
    // Made and destroyed by ExpandShapes; this struct only borrows it.
    KrzMesh* work = nullptr;
    // Compared by address only, together with copiedCount, to decide whether the scratch mesh
    // still stands for the current base. It is never followed as a pointer.
    const KrzMesh* copiedFrom = nullptr;
    int copiedCount = -1;
    // The point count the lists below were built for. ExpandShapeNormals sets it to -1, which no
    // mesh can have, whenever the scratch mesh is copied anew, so the lists are rebuilt.
    int adjacencyCount = -1;
    // Per control point: its polygon vertices and its neighbours, as ranges into flat lists.
    KrzArray<std::int32_t> cornerStart, corners, neighbourStart, neighbours;

    bool BuildAdjacency(const KrzMesh& mesh);
};

// Builds two compressed lists. Point p owns the entries from start[p] up to but not including
// start[p + 1], which is why the start arrays hold one more element than there are points.
// Triangles (0, 1, 2) and (0, 2, 3) give cornerStart 0, 2, 3, 5, 6 and corners 0, 3, 1, 2, 4, 5,
// so point 2 owns corners 2 and 4.
bool KrzV7ShapeExpansion::BuildAdjacency(const KrzMesh& mesh)
{
    const int points = mesh.ControlPointCount();
    const int polygons = mesh.PolygonCount();
    const int cornerCount = mesh.CornerCount();
    const std::int32_t* cornerPoints = mesh.PolygonCornerIndices();
    if (!cornerStart.Resize(points + 1) || !corners.Resize(cornerCount) || !neighbourStart.Resize(points + 1)) return false;
    for (int i = 0; i <= points; ++i) cornerStart[i] = neighbourStart[i] = 0;
    // Counting pass, then a placing pass: linear in the corners.
    for (int c = 0; cornerPoints != nullptr && c < cornerCount; ++c)
        if (cornerPoints[c] >= 0 && cornerPoints[c] < points) ++cornerStart[cornerPoints[c] + 1];
    // Each count was put one slot after its point, so this running sum turns the counts directly
    // into start positions.
    for (int i = 0; i < points; ++i) cornerStart[i + 1] += cornerStart[i];
    KrzArray<std::int32_t> fill;
    if (!fill.Resize(points)) return false;
    // Writing needs a cursor per point that moves forward; the starts themselves must stay as they
    // are for the readers.
    for (int i = 0; i < points; ++i) fill[i] = cornerStart[i];
    for (int c = 0; cornerPoints != nullptr && c < cornerCount; ++c) {
        const std::int32_t p = cornerPoints[c];
        if (p >= 0 && p < points) corners[fill[p]++] = c;
    }
    // Corners naming a point out of range were skipped, so fewer entries than cornerCount may be
    // in use.
    corners.Resize(cornerStart[points]);

    // Edges: each polygon's consecutive corners, both ways; duplicates are left to the user.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass only counts. Before the second, the counts become starts, the flat list
        // gets its exact size and the cursors are set again, since they still hold the corner
        // positions.
        if (pass == 1) {
            for (int i = 0; i < points; ++i) neighbourStart[i + 1] += neighbourStart[i];
            if (!neighbours.Resize(neighbourStart[points])) return false;
            for (int i = 0; i < points; ++i) fill[i] = neighbourStart[i];
        }
        for (int polygon = 0; polygon < polygons; ++polygon) {
            const int size = mesh.PolygonSize(polygon);
            // The modulo closes the polygon by joining its last corner to the first. Polygons of
            // one corner have no edge and are skipped.
            for (int k = 0; size > 1 && k < size; ++k) {
                const int a = mesh.PolygonCornerPoint(polygon, k);
                const int b = mesh.PolygonCornerPoint(polygon, (k + 1) % size);
                // Both passes must skip exactly the same edges, or the second would write beyond
                // the room the first counted.
                if (a < 0 || a >= points || b < 0 || b >= points || a == b) continue;
                if (pass == 0) {
                    // Each edge is counted at both ends. One shared by two polygons is counted
                    // twice, so a neighbour can appear more than once in a point's range.
                    ++neighbourStart[a + 1];
                    ++neighbourStart[b + 1];
                } else {
                    neighbours[fill[a]++] = b;
                    neighbours[fill[b]++] = a;
                }
            }
        }
    }
    adjacencyCount = points;
    return true;
}

namespace {

// Same counts, same polygon vertices, normal elements of the same layout and size.
bool SameTopologyAndNormals(const KrzMesh& a, const KrzMesh& b)
{
    if (a.ControlPointCount() != b.ControlPointCount() || a.PolygonCount() != b.PolygonCount() ||
        a.CornerCount() != b.CornerCount())
        return false;
    const std::int32_t* ca = a.PolygonCornerIndices();
    const std::int32_t* cb = b.PolygonCornerIndices();
    for (int c = 0; ca != nullptr && cb != nullptr && c < a.CornerCount(); ++c)
        if (ca[c] != cb[c]) return false;
    const KrzLayerElementNormal* na = a.NormalElementAt(0);
    const KrzLayerElementNormal* nb = b.NormalElementAt(0);
    // Two meshes without normals match; one with and one without do not.
    if (na == nullptr || nb == nullptr) return na == nb;
    if (na->GetMappingMode() != nb->GetMappingMode() || na->GetReferenceMode() != nb->GetReferenceMode()) return false;
    auto* ma = const_cast<KrzLayerElementNormal*>(na);
    auto* mb = const_cast<KrzLayerElementNormal*>(nb);
    const int da = ma->GetDirectArray() != nullptr ? ma->GetDirectArray()->Count() : 0;
    const int db = mb->GetDirectArray() != nullptr ? mb->GetDirectArray()->Count() : 0;
    const int ia = ma->GetIndexArray() != nullptr ? ma->GetIndexArray()->Count() : 0;
    const int ib = mb->GetIndexArray() != nullptr ? mb->GetIndexArray()->Count() : 0;
    return da == db && ia == ib;
}

// The normals of a mesh-based shape (shape expansion step 4). `entries` maps each listed control
// point to its difference number; `stored` holds the stored normal differences.
bool ExpandShapeNormals(KrzShape& shape, KrzMesh& base, KrzV7ShapeExpansion& state,
                        const KrzMap<std::int32_t, std::int32_t>& entries, const KrzArray<KrzVector4>& stored,
                        const KrzArray<std::int32_t>& listed)
{
    const KrzLayerElementNormal* baseElement = base.NormalElementAt(0);
    const KrzMappingMode mapping = baseElement != nullptr ? baseElement->GetMappingMode() : KrzMappingMode::ByControlPoint;
    // Every mapping other than by polygon vertex, and a base without normals, is handled as one
    // normal per control point.
    const bool byControlPoint = mapping != KrzMappingMode::ByPolygonVertex;
    KrzLayerElementNormal* normals = ShapeNormalElement(shape);
    if (normals == nullptr) return false;
    normals->SetMappingMode(byControlPoint ? KrzMappingMode::ByControlPoint : KrzMappingMode::ByPolygonVertex);
    // Indexes left from the file would no longer match the direct values written at the end, so
    // they go before the mode changes.
    if (normals->GetReferenceMode() != KrzReferenceMode::Direct && normals->GetIndexArray() != nullptr)
        normals->GetIndexArray()->Empty();
    normals->SetReferenceMode(KrzReferenceMode::Direct);

    bool storedPresent = false;
    // Differences that are all zero count as none, so such a shape takes its normals from the
    // computed ones.
    for (int k = 0; k < stored.GetCount() && !storedPresent; ++k) storedPresent = !IsZero(stored[k]);

    const int t = base.ControlPointCount();
    if (state.work == nullptr) return false;
    // A copy of another base of the same size would lend its polygons to this shape's normals:
    // the scratch mesh is also renewed when the base changes.
    if (state.copiedCount != t || state.copiedFrom != &base) {
        state.work->Copy(base);
        state.copiedCount = t;
        state.copiedFrom = &base;
        state.adjacencyCount = -1;
    }
    KrzMesh& work = *state.work;
    const KrzVector4* points = shape.ControlPoints();
    // Done for every shape, even when the copy is reused, as the scratch mesh still has the points
    // of the shape before it.
    for (int i = 0; points != nullptr && i < t && i < work.ControlPointCount(); ++i) work.SetControlPoint(points[i], i);
    work.ComputeNormals(true, byControlPoint);
    // The adjacency depends on the polygons alone, so moving points does not outdate it and shapes
    // of one base can share it.
    if (state.adjacencyCount != work.ControlPointCount() && !state.BuildAdjacency(work)) return false;

    KrzArray<KrzVector4> computed, baseNormals;
    if (!ResolvedNormals(work.NormalElementAt(0), computed) || !ResolvedNormals(baseElement, baseNormals)) return false;

    if (byControlPoint) {
        KrzArray<KrzVector4> result;
        if (!result.Resize(computed.GetCount())) return false;
        // Every point starts from its computed normal, listed or not; stored differences then
        // replace those of the listed points only.
        for (int i = 0; i < computed.GetCount(); ++i) result[i] = computed[i];
        if (storedPresent) {
            for (auto* node = entries.GetFirst(); node != nullptr; node = entries.GetNext(node)) {
                const std::int32_t index = node->element.key;
                const std::int32_t k = node->element.value;
                if (index < 0 || index >= result.GetCount() || k < 0 || k >= stored.GetCount()) continue;
                // A base without a normal for this point lends none, so the difference is added to
                // the computed normal instead.
                const KrzVector4 b = index < baseNormals.GetCount() ? baseNormals[index] : result[index];
                result[index] = SumNormal(b, stored[k]);
            }
        }
        return StoreValues(normals->GetDirectArray(), result);
    }

    // By polygon vertex: the listed points and their neighbours, and every corner of those.
    const int cornerCount = base.CornerCount();
    // Moving a point tilts its polygons, which also changes the normals at the other ends of its
    // edges. With triangles (0, 1, 2) and (0, 2, 3) and only point 1 listed, this becomes 1, 0, 2
    // and point 3 is left out.
    KrzArray<std::int32_t> extended;
    KrzRedBlackTree<std::int32_t> inList;
    for (int i = 0; i < listed.GetCount(); ++i)
        if (listed[i] >= 0 && listed[i] < t && inList.Insert(listed[i]).inserted && extended.Add(listed[i]) < 0) return false;
    // Taken before the list grows, so the loop adds the neighbours of listed points but not the
    // neighbours of those neighbours.
    const int listedCount = extended.GetCount();
    for (int i = 0; i < listedCount; ++i) {
        const std::int32_t p = extended[i];
        if (p + 1 >= state.neighbourStart.GetCount()) continue;
        for (int n = state.neighbourStart[p]; n < state.neighbourStart[p + 1]; ++n)
            if (inList.Insert(state.neighbours[n]).inserted && extended.Add(state.neighbours[n]) < 0) return false;
    }
    KrzArray<KrzVector4> result;
    if (!result.Resize(cornerCount)) return false;
    // Corners that none of the points in `extended` own keep the base's normal, unlike the control
    // point case, where everything is recomputed.
    for (int c = 0; c < cornerCount; ++c)
        result[c] = c < baseNormals.GetCount() ? baseNormals[c] : KrzVector4(0.0, 0.0, 0.0, 0.0);
    const std::int32_t* cornerPoints = base.PolygonCornerIndices();
    // Computed and base normals can be compared corner by corner only if both meshes number their
    // corners alike and each corner has a value on both sides.
    const bool same = SameTopologyAndNormals(work, base) && computed.GetCount() == cornerCount &&
                      baseNormals.GetCount() == cornerCount;
    KrzRedBlackTree<std::int32_t> added;
    for (int i = 0; i < extended.GetCount(); ++i) {
        const std::int32_t p = extended[i];
        if (p + 1 >= state.cornerStart.GetCount()) continue;
        const auto* entry = entries.Find(p);
        for (int n = state.cornerStart[p]; n < state.cornerStart[p + 1]; ++n) {
            const int c = state.corners[n];
            if (c < 0 || c >= cornerCount || cornerPoints == nullptr) continue;
            // Neighbours have no entry and get -1, as does a listed point that came without a
            // difference; neither has a stored normal.
            const std::int32_t k = entry != nullptr ? entry->element.value : -1;
            const bool hasStored = k >= 0 && k < stored.GetCount();
            if (same) {
                // Within the tolerance the base's own value is kept, so corners the shape does not
                // affect stay exactly equal to the base.
                if (Differs(computed[c], baseNormals[c])) result[c] = computed[c];
                // Comes after the computed normal so that it overrides it. A zero difference is
                // passed over here and leaves the computed normal in place.
                if (hasStored && storedPresent && !IsZero(stored[k])) result[c] = SumNormal(baseNormals[c], stored[k]);
                // A point whose normal changed only through its neighbours joins the index list.
                if (entry == nullptr && added.Insert(p).inserted && !shape.AddControlPointIndex(p)) return false;
            } else if (hasStored && storedPresent) {
                // Without comparable corners the computed normals go unused: result[c] is still
                // the base normal at this point, and only stored differences change it.
                result[c] = SumNormal(result[c], stored[k]);
            }
        }
    }
    return StoreValues(normals->GetDirectArray(), result);
}

} // namespace

// The order matters: differences and stored normals are copied out first, because the arrays they
// sit in are refilled; the full points come next, because normals are computed from them; the
// weight goes last. A shape without a channel or base geometry is skipped and counts as success.
bool KrzFormatReaderV7::ExpandShape(KrzShape* shape, KrzV7ShapeExpansion& state)
{
    if (shape == nullptr) return true;
    KrzBlendShapeChannel* channel = shape->GetChannel();
    KrzGeometry* base = shape->GetBaseGeometry();
    if (channel == nullptr || base == nullptr) return true;

    // The differences and indices as read, and each listed index's first difference.
    const int p = shape->ControlPointIndexCount();
    const std::int32_t* indices = shape->ControlPointIndices();
    const KrzVector4* read = shape->ControlPoints();
    // The file may list more indices than points or the reverse; only complete pairs are used.
    // With 5 indices and 3 points, k runs over 0 to 2 and the last two indices move nothing.
    const int differences = p < shape->ControlPointCount() ? p : shape->ControlPointCount();
    KrzArray<KrzVector4> deltas;
    KrzArray<std::int32_t> listed;
    if (!deltas.Resize(differences) || !listed.Resize(p)) return false;
    for (int k = 0; k < differences; ++k) deltas[k] = read[k];
    KrzMap<std::int32_t, std::int32_t> entries;
    for (int k = 0; k < p; ++k) {
        listed[k] = indices[k];
        if (k < differences) entries.Insert(indices[k], k);
    }
    KrzArray<KrzVector4> storedNormals;
    if (KrzLayerElementNormal* normals = shape->NormalElementAt(0)) {
        // Only the direct values are taken, with no index array resolved: ExpandShapeNormals looks
        // them up by difference number, not by control point.
        if (!CopyOut(normals->GetDirectArray(), storedNormals)) return false;
    }

    // Full points: the base's, moved by each difference (w unchanged).
    const int t = base->ControlPointCount();
    if (!shape->ResetControlPoints(t)) return false;
    const KrzVector4* basePoints = base->ControlPoints();
    // Fetched again after ResetControlPoints; the `read` pointer from before it must not be used
    // any more.
    KrzVector4* points = shape->ControlPoints();
    for (int i = 0; points != nullptr && basePoints != nullptr && i < t; ++i) points[i] = basePoints[i];
    for (int k = 0; points != nullptr && k < differences; ++k) {
        const std::int32_t index = listed[k];
        if (index < 0 || index >= t) continue;
        // Base point (1, 2, 3) with difference (0.5, 0, -1) becomes (1.5, 2, 2). An index listed
        // twice is moved by both of its differences.
        points[index].x += deltas[k].x;
        points[index].y += deltas[k].y;
        points[index].z += deltas[k].z;
    }

    // The kind is tested before the cast to KrzMesh. Bases of other kinds get full points but no
    // normals from here.
    if (base->GetAttributeKind() == KrzNodeAttributeKind::Mesh &&
        !ExpandShapeNormals(*shape, static_cast<KrzMesh&>(*base), state, entries, storedNormals, listed))
        return false;
    MoveShapeWeight(*shape, *channel, *base);
    return true;
}

// Moves the weight from a property named after the shape to the channel's DeformPercent: first the
// plain value, then the curves of each layer of each stack. The source property is destroyed at
// the end, so a second call for the same shape no longer finds it.
void KrzMoveLegacyShapeWeight(KrzScene* scene, KrzShape& shape, KrzBlendShapeChannel& channel, KrzGeometry& base) noexcept
{
    const char* name = shape.GetName();
    if (name == nullptr || *name == '\0') return;
    // Older files keep the weight in a property made at run time; a property the class declares
    // that happens to bear the shape's name is no weight and is never destroyed.
    const auto dynamicNamed = [name](KrzObject* object) {
        KrzProperty property = object != nullptr ? object->FindProperty(name) : KrzProperty();
        return property.IsValid() && !property.GetFlag(kDeclaredProperty) ? property : KrzProperty();
    };
    // The geometry is searched before its node, and only the first match is moved and destroyed.
    KrzProperty weight = dynamicNamed(&base);
    if (!weight.IsValid()) weight = dynamicNamed(base.GetNode());
    if (!weight.IsValid()) return;
    channel.DeformPercent.SetDouble(weight.GetDouble());

    // Without a scene there are no stacks to walk, so only the plain value is moved.
    const int stacks = scene != nullptr ? scene->GetSrcObjectCount(KrzAnimStack::ClassId) : 0;
    for (int s = 0; s < stacks; ++s) {
        auto* stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, s));
        for (int l = 0; stack != nullptr; ++l) {
            KrzAnimLayer* layer = stack->AnimLayerAt(l);
            if (layer == nullptr) break;
            // Only looked up here, whereas the channel's node below is asked for with true, so
            // layers where the old weight has no animation do not get a curve node on the channel.
            KrzAnimCurveNode* from = weight.GetCurveNode(layer);
            if (from == nullptr) continue;
            KrzAnimCurveNode* to = channel.DeformPercent.GetCurveNode(layer, true);
            if (to == nullptr) continue;
            const int channels = from->GetChannelsCount();
            for (int c = 0; c < channels && c < to->GetChannelsCount(); ++c) {
                to->SetChannelValue(c, from->GetChannelValue(c));
                // The first curve is taken each time because disconnecting it shortens the list.
                // The break on a refused disconnect keeps this from looping for ever.
                while (from->GetCurveCount(c) > 0) {
                    KrzAnimCurve* curve = from->GetCurve(c);
                    if (!from->DisconnectFromChannel(curve, c)) break;
                    to->ConnectToChannel(curve, c);
                }
            }
            // Only after its curves have been handed to the channel's node.
            from->Destroy();
        }
    }
    // Last, because the loop above finds each layer's curve node through this property.
    weight.Destroy();
}

void KrzFormatReaderV7::MoveShapeWeight(KrzShape& shape, KrzBlendShapeChannel& channel, KrzGeometry& base)
{
    // Passes a null scene on when there is no implementation object, which limits the move to the
    // plain value.
    KrzMoveLegacyShapeWeight(mImpl != nullptr ? mImpl->scene : nullptr, shape, channel, base);
}

bool KrzFormatReaderV7::ExpandShapes(KrzScene* scene)
{
    if (scene == nullptr || mImpl == nullptr || !mImpl->GetBoolOption(kShapeOption, true)) return true;
    const int count = scene->GetSrcObjectCount(KrzShape::ClassId);
    if (count <= 0) return true;
    // The list first: the weight step destroys objects while the scene is walked.
    KrzArray<KrzShape*> shapes;
    for (int i = 0; i < count; ++i)
        if (shapes.Add(static_cast<KrzShape*>(scene->GetSrcObject(KrzShape::ClassId, i))) < 0) return false;
    // One state serves all shapes, so consecutive shapes of the same base share a single mesh copy
    // and adjacency.
    KrzV7ShapeExpansion state;
    state.work = KrzMesh::Create(mImpl->manager, "tempWork");
    bool ok = true;
    // Stops at the first shape that fails, but the scratch mesh is still destroyed below. If that
    // mesh could not be made, the first mesh-based shape with a channel fails in
    // ExpandShapeNormals.
    for (int i = 0; i < shapes.GetCount() && ok; ++i) ok = ExpandShape(shapes[i], state);
    if (state.work != nullptr) state.work->Destroy();
    return ok;
}

// --- The steps around the shape expansion ----------------------------------------------------------

std::int32_t KrzFormatReaderV7::VertexCacheTypeFromInterpretation(const char* interpretation)
{
    if (interpretation == nullptr) return -1;
    KrzString lower(interpretation);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 may be.
    for (char* c = const_cast<char*>(lower.Text()); *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    const auto has = [&lower](const char* word) { return std::strstr(lower.Text(), word) != nullptr; };
    if (has("position")) return 0;
    // "binormal" contains "normal", so it has to be excluded here to reach its own test further
    // down.
    if (has("normal") && !has("binormal")) return 1;
    if (has("uv")) return 2;
    if (has("tangent")) return 3;
    if (has("binormal")) return 4;
    return -1;
}

// Copies parentless producer cameras into the scene's camera settings and hands the last switcher
// found to them, then removes the nodes this leaves over. Camera nodes are destroyed only after
// the walk, and the name table is rebuilt at the end without the destroyed ones.
bool KrzFormatReaderV7::MoveProducerCameras(KrzScene* scene)
{
    KrzSceneCameraSettings* settings = scene->GetSceneCameraSettings();
    if (settings == nullptr) return true;
    KrzSortedNameMap& names = mImpl->modelNames;
    names.Sort();
    // Nodes destroyed here keep their entries until one pass drops them all at the end, so that
    // a file of many switchers costs no more than its nodes.
    KrzRedBlackTree<const void*> gone;
    KrzArray<KrzNode*> accepted;
    bool ok = true;
    for (int i = 0; i < names.GetCount() && ok; ++i) {
        auto* node = static_cast<KrzNode*>(names.DataAt(i));
        // The lookup in `gone` must come before GetParent, since such an entry points to a node
        // that no longer exists.
        if (node == nullptr || gone.Find(node) != nullptr || node->GetParent() != nullptr) continue;
        KrzNodeAttribute* attribute = node->GetNodeAttribute();
        if (attribute == nullptr) continue;
        if (attribute->GetAttributeKind() == KrzNodeAttributeKind::Camera) {
            // A camera the settings do not accept stays in the scene as an ordinary one.
            if (settings->CopyProducerCamera(node->GetName(), static_cast<KrzCamera*>(attribute)))
                ok = accepted.Add(node) >= 0;
        } else if (attribute->GetAttributeKind() == KrzNodeAttributeKind::CameraSwitcher) {
            auto* switcher = static_cast<KrzCameraSwitcher*>(attribute);
            KrzCameraSwitcher* former = settings->GetCameraSwitcher();
            // Going on would treat the switcher as its own predecessor and drop its node from the
            // indexes.
            if (former == switcher) continue;
            // The settings destroy the former switcher's node: it leaves every index of the read
            // first, or a later step would meet a destroyed node there.
            if (KrzNode* formerNode = former != nullptr ? former->GetNode(0) : nullptr) {
                ok = gone.Insert(formerNode).inserted;
                mImpl->RemoveObject(formerNode);
                mImpl->RemoveObject(former);
            }
            settings->SetCameraSwitcher(switcher);
        }
    }
    for (int k = accepted.GetCount() - 1; k >= 0; --k) {
        KrzNode* node = accepted[k];
        // The settings hold a copy; the camera read goes with its node when no other holds it.
        KrzNodeAttribute* camera = node->GetNodeAttribute();
        // A camera that further nodes hold stays indexed, as it outlives this node.
        if (camera != nullptr && camera->GetNodeCount() == 1) mImpl->RemoveObject(camera);
        mImpl->RemoveObject(node);
        gone.Insert(node);
        node->Destroy();
    }
    if (gone.GetCount() == 0) return ok;
    // The entries of the destroyed nodes go in one pass: the others are kept in their order.
    KrzArray<char> keptText;
    // Offsets rather than pointers, because keptText may move in memory while it grows. The names
    // "A" and "Bc" are stored as A, NUL, B, c, NUL with starts 0 and 2.
    KrzArray<int> keptStarts;
    KrzArray<void*> keptNodes;
    for (int i = 0; i < names.GetCount(); ++i) {
        const char* name = nullptr;
        void* node = names.GetAt(i, &name);
        if (gone.Find(node) != nullptr) continue;
        if (keptStarts.Add(keptText.GetCount()) < 0 || keptNodes.Add(node) < 0) return false;
        // The terminating NUL is copied before the loop ends, since the names are handed back as C
        // strings below. A null name is kept as an empty one.
        for (const char* c = name != nullptr ? name : ""; ; ++c) {
            if (keptText.Add(*c) < 0) return false;
            if (*c == '\0') break;
        }
    }
    // The names were copied out first because the table is emptied here before it is filled again.
    names.Clear();
    for (int i = 0; i < keptNodes.GetCount(); ++i)
        if (names.AddUnsorted(keptText.GetAddressAt(keptStarts[i]), keptNodes[i]) == nullptr) return false;
    return ok;
}

void KrzFormatReaderV7::UpgradeLightsAndCharacters(KrzScene* scene)
{
    const int lights = scene->GetSrcObjectCount(KrzLight::ClassId);
    for (int i = 0; i < lights; ++i) {
        auto* light = static_cast<KrzLight*>(scene->GetSrcObject(KrzLight::ClassId, i));
        // Pairs the property name older files use with the light's present property.
        const std::pair<const char*, KrzProperty*> pairs[] = {{"HotSpot", &light->InnerAngle}, {"Cone angle", &light->OuterAngle}};
        for (const auto& [former, current] : pairs) {
            const KrzProperty value = light->FindProperty(former);
            // Only an angle still at its default takes the older name's value.
            if (value.IsValid() && current->GetValueInheritType() == 1) current->CopyValue(value);
        }
    }
    const int characters = scene->GetSrcObjectCount(KrzCharacter::ClassId);
    for (int i = 0; i < characters; ++i) static_cast<KrzCharacter*>(scene->GetSrcObject(KrzCharacter::ClassId, i))->UpgradeVersion();
}

// Reverses the link between a constraint and the object it acts on: where the property was
// connected as a source of the object, the object becomes the property's only source. A property
// with no destination is left alone, so running this twice changes nothing more.
void KrzTurnConstraintLinks(KrzScene* scene) noexcept
{
    if (scene == nullptr) return;
    struct Row {
        KrzConstraintType type;
        const KrzClassInfo* classId;
        // The second name is used only by the single chain constraint, which names two joints;
        // null marks an unused place.
        const char* names[2];
    };
    const Row rows[] = {
        {KrzConstraint::TypePosition, &KrzConstraintPosition::ClassId, {"Constrained Object", nullptr}},
        {KrzConstraint::TypeRotation, &KrzConstraintRotation::ClassId, {"Constrained Object", nullptr}},
        {KrzConstraint::TypeScale, &KrzConstraintScale::ClassId, {"Constrained Object", nullptr}},
        {KrzConstraint::TypeParent, &KrzConstraintParent::ClassId, {"Constrained object (Child)", nullptr}},
        {KrzConstraint::TypeSingleChainIK, &KrzConstraintSingleChainIK::ClassId, {"First Joint", "End Joint"}},
        {KrzConstraint::TypeAim, &KrzConstraintAim::ClassId, {"Constrained Object", nullptr}},
    };
    const int constraints = scene->GetSrcObjectCount(KrzConstraint::ClassId);
    for (int i = 0; i < constraints; ++i) {
        auto* constraint = static_cast<KrzConstraint*>(scene->GetSrcObject(KrzConstraint::ClassId, i));
        const Row* row = nullptr;
        for (const Row& candidate : rows)
            if (candidate.type == constraint->GetConstraintType()) row = &candidate;
        // The declared type and the actual class must agree before the row's property names are
        // applied.
        if (row == nullptr || !constraint->IsA(*row->classId)) continue;
        for (const char* name : row->names) {
            if (name == nullptr) continue;
            const KrzProperty property = constraint->FindProperty(name);
            KrzObject* object = property.IsValid() ? property.GetDestinationObjectAt(0) : nullptr;
            // A refused change leaves the link as it was rather than cut.
            if (object == nullptr || !property.NotifySetRequest()) continue;
            // The object was fetched beforehand because it can no longer be found through the
            // property once this link is cut.
            property.DisconnectDestinationObject(object);
            property.DisconnectAllSourceObjects();
            property.ConnectSourceObject(object);
            // Marks the property as set, no longer at 1, the state the light upgrade above takes
            // as the default. The temporary copy is there because `property` is const.
            KrzProperty(property).SetValueInheritType(0);
            property.NotifySetDone();
        }
    }
}

void KrzFormatReaderV7::UpgradeConstraintLinks(KrzScene* scene)
{
    KrzTurnConstraintLinks(scene);
}

void KrzFormatReaderV7::UpdateVertexCacheTypes(KrzScene* scene)
{
    const int deformers = scene->GetSrcObjectCount(KrzVertexCacheDeformer::ClassId);
    for (int i = 0; i < deformers; ++i) {
        auto* deformer = static_cast<KrzVertexCacheDeformer*>(scene->GetSrcObject(KrzVertexCacheDeformer::ClassId, i));
        KrzCache* cache = deformer->GetCache();
        // A cache that is missing or will not open leaves the deformer's type as read and does not
        // fail the import.
        if (cache == nullptr || !cache->OpenForReading()) continue;
        const int channel = cache->FindChannel(deformer->ChannelName.GetString().Text());
        KrzString interpretation;
        if (channel >= 0 && cache->GetChannelInterpretation(channel, interpretation)) {
            const std::int32_t type = VertexCacheTypeFromInterpretation(interpretation.Text());
            // An unrecognised interpretation keeps the stored type, and an equal one is not
            // written again.
            if (type >= 0 && deformer->ChannelTypeProperty.GetEnum() != type) deformer->ChannelTypeProperty.SetEnum(type);
        }
        // Reached on every path after a successful open, whether or not the channel was found.
        cache->Close();
    }
}

void KrzBindProducerCameraPositions(KrzScene* scene) noexcept
{
    KrzSceneCameraSettings* settings = scene != nullptr ? scene->GetSceneCameraSettings() : nullptr;
    if (settings == nullptr) return;
    KrzCamera* const cameras[] = {settings->GetCameraProducerPerspective(), settings->GetCameraProducerBack(),
                                  settings->GetCameraProducerBottom(),      settings->GetCameraProducerFront(),
                                  settings->GetCameraProducerLeft(),        settings->GetCameraProducerRight(),
                                  settings->GetCameraProducerTop()};
    // Only the current stack is searched for animation; without one every camera node counts as
    // not animated.
    KrzAnimStack* stack = scene->GetCurrentAnimationStack();
    for (KrzCamera* camera : cameras) {
        KrzNode* node = camera != nullptr ? camera->GetNode(0) : nullptr;
        if (node == nullptr) continue;
        bool animated = false;
        for (int l = 0; stack != nullptr && !animated; ++l) {
            KrzAnimLayer* layer = stack->AnimLayerAt(l);
            if (layer == nullptr) break;
            // A curve node on any layer keeps the translation as it is, since replacing the
            // property would cut it off from its animation.
            animated = node->LclTranslation.GetCurveNode(layer) != nullptr;
        }
        // The node's translation then reads and writes the camera's position.
        if (!animated) node->LclTranslation = camera->Position;
    }
}

void KrzFormatReaderV7::BindProducerCameraPositions(KrzScene* scene)
{
    KrzBindProducerCameraPositions(scene);
}

// Only the camera move and the shape expansion can stop the import; the other steps report
// nothing. Cameras go first, so the later steps no longer meet the nodes removed there.
bool KrzFormatReaderV7::PostProcessScene(KrzScene* scene)
{
    if (scene == nullptr || mImpl == nullptr) return true;
    if (!MoveProducerCameras(scene)) return false;
    scene->FixSkeletonRootInheritType(scene->GetRootNode());
    RemapCameraSwitcherIndices(scene);
    const int trimmed = scene->GetSrcObjectCount(KrzTrimNurbsSurface::ClassId);
    for (int i = 0; i < trimmed; ++i)
        static_cast<KrzTrimNurbsSurface*>(scene->GetSrcObject(KrzTrimNurbsSurface::ClassId, i))->RebuildRegions();
    if (!ExpandShapes(scene)) return false;

    // The importer's version when it knows one, else the open file's.
    std::int32_t major = 0, minor = 0, revision = 0;
    if (mImpl->importer != nullptr) mImpl->importer->GetFileVersion(major, minor, revision);
    if (major <= 0) QueryFileVersion(major, minor, revision);
    if (major < 7 || minor < 2) {
        const int layered = scene->GetSrcObjectCount(KrzLayeredTexture::ClassId);
        for (int i = 0; i < layered; ++i) {
            auto* texture = static_cast<KrzLayeredTexture*>(scene->GetSrcObject(KrzLayeredTexture::ClassId, i));
            const int sources = texture->GetSrcObjectCount(KrzTexture::ClassId);
            for (int k = 0; k < sources; ++k) {
                auto* source = static_cast<KrzTexture*>(texture->GetSrcObject(KrzTexture::ClassId, k));
                // The alpha each source texture carries itself is written to the layered texture
                // under the same index k.
                texture->SetTextureAlpha(k, source->TextureAlpha.GetDouble());
            }
        }
    }
    // A single number, separate from the major and minor version above. A file at 7200 gets both
    // upgrades below, one at 7300 only the constraint links, one at 7500 neither.
    const std::int32_t version = mImpl->fileVersion;
    if (version <= 7200) UpgradeLightsAndCharacters(scene);
    if (version <= 7400) UpgradeConstraintLinks(scene);
    // This step and the next depend on what the scene holds, not on the file version, so they run
    // for every file.
    UpdateVertexCacheTypes(scene);
    BindProducerCameraPositions(scene);
    return true;
}

} // namespace krzsdk
