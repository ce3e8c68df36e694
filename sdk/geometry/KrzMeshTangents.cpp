// Mesh tangent frames: per triangle from positions, normals and one UV set, made orthogonal to
// each corner's normal with a handedness, then averaged over the corners of a control point that
// agree in normal, UV index and handedness.
#include "geometry/KrzMesh.h"

#include "geometry/KrzLayer.h"
#include "geometry/detail/KrzMeshVectors.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

using detail::MeshCross;
using detail::MeshNormalised;
using detail::MeshSameVector;

// Leaves w out, which matters because a tangent's w holds its handedness and not a direction.
double Dot(const KrzVector4& u, const KrzVector4& v) noexcept
{
    return u.x * v.x + u.y * v.y + u.z * v.z;
}

bool IsZero(const KrzVector4& v) noexcept
{
    return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

// v without its part along the unit normal, normalised.
KrzVector4 InPlaneOf(const KrzVector4& normal, const KrzVector4& v) noexcept
{
    // For the normal (0, 0, 1) and v = (3, 4, 5), `along` is 5, leaving (3, 4, 0), which
    // normalises to (0.6, 0.8, 0). The normal must have unit length for the whole part along it to
    // go.
    const double along = Dot(normal, v);
    return MeshNormalised(KrzVector4(v.x - normal.x * along, v.y - normal.y * along, v.z - normal.z * along, 0));
}

// A unit direction across the normal for a triangle whose UVs give none: its first edge, else
// the axis least along the normal.
KrzVector4 FallbackTangent(const KrzVector4 (&positions)[3], const KrzVector4& normal) noexcept
{
    // Tries the edge from corner 0 to 1, then from 0 to 2. An edge of zero length or along the
    // normal leaves nothing in the plane and is passed over.
    for (int k = 1; k < 3; ++k) {
        const KrzVector4 edge(positions[k].x - positions[0].x, positions[k].y - positions[0].y,
                              positions[k].z - positions[0].z, 0);
        const KrzVector4 t = InPlaneOf(normal, edge);
        if (!IsZero(t)) return t;
    }
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    // The smallest component marks the axis furthest from the normal, with ties going to x, then
    // y. For (0, 0.8, 0.6) that is the x axis.
    const KrzVector4 axis = ax <= ay && ax <= az ? KrzVector4(1, 0, 0, 0)
                            : ay <= az          ? KrzVector4(0, 1, 0, 0)
                                                : KrzVector4(0, 0, 1, 0);
    const KrzVector4 t = InPlaneOf(normal, axis);
    return IsZero(t) ? KrzVector4(1, 0, 0, 0) : t;
}

} // namespace

void KrzMesh::TriangleTangentFrame(KrzVector4 (&tangents)[3], KrzVector4 (&binormals)[3], const KrzVector4 (&positions)[3],
                                   const KrzVector4 (&normals)[3], const KrzVector2 (&uvs)[3]) noexcept
{
    const double du1 = uvs[1].x - uvs[0].x;
    const double dv1 = uvs[1].y - uvs[0].y;
    const double du2 = uvs[2].x - uvs[0].x;
    const double dv2 = uvs[2].y - uvs[0].y;
    double tangent[3];
    double bitangent[3];
    // Each axis solves for the change of position per unit of u and of v from the plane through
    // the two edges in (position, u, v). For x positions 0, 2, 0 and UVs (0, 0), (1, 0), (0, 1),
    // the product is (1, -2, 0), so the tangent's x is 2 and the bitangent's x is 0. Normalising
    // keeps these ratios and makes the pivot threshold relative.
    for (int axis = 0; axis < 3; ++axis) {
        const double p0 = axis == 0 ? positions[0].x : axis == 1 ? positions[0].y : positions[0].z;
        const double p1 = axis == 0 ? positions[1].x : axis == 1 ? positions[1].y : positions[1].z;
        const double p2 = axis == 0 ? positions[2].x : axis == 1 ? positions[2].y : positions[2].z;
        const KrzVector4 e1(p1 - p0, du1, dv1, 0);
        const KrzVector4 e2(p2 - p0, du2, dv2, 0);
        KrzVector4 c = MeshNormalised(MeshCross(e1, e2));
        // Without UV variation along this axis the solve has no pivot; 1 keeps it finite.
        if (std::fabs(c.x) <= 0.000001) c.x = 1.0;
        tangent[axis] = -c.y / c.x;
        bitangent[axis] = -c.z / c.x;
    }
    const KrzVector4 T(tangent[0], tangent[1], tangent[2], 0);
    const KrzVector4 B(bitangent[0], bitangent[1], bitangent[2], 0);
    double handedness = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double along = Dot(normals[k], T);
        tangents[k] = MeshNormalised(KrzVector4(T.x - normals[k].x * along, T.y - normals[k].y * along,
                                            T.z - normals[k].z * along, T.w - normals[k].w * along));
        // No UV variation (or a tangent along the normal) leaves nothing to normalise: a zero
        // tangent would break every frame built on it.
        if (IsZero(tangents[k])) tangents[k] = FallbackTangent(positions, MeshNormalised(normals[k]));
        // Summed over the three corners so that the triangle gets one sign. With normal (0, 0, 1)
        // and tangent (1, 0, 0), a bitangent of (0, 1, 0) adds 1, while a mirrored (0, -1, 0) adds
        // -1.
        handedness += Dot(MeshCross(tangents[k], B), normals[k]);
    }
    const double h = handedness >= 0.0 ? 1.0 : -1.0;
    for (int k = 0; k < 3; ++k) {
        tangents[k].w = h;
        // The stored binormal is rebuilt from normal and tangent, so it is perpendicular to both,
        // and is negated for mirrored UVs. The solved bitangent serves only to find the sign.
        KrzVector4 binormal = MeshNormalised(MeshCross(normals[k], tangents[k]));
        if (h < 0) {
            binormal.x = -binormal.x;
            binormal.y = -binormal.y;
            binormal.z = -binormal.z;
        }
        binormals[k] = binormal;
    }
}

bool KrzMesh::ComputeTangentFrames(const KrzLayerElementUV* uv, int layerIndex, bool overwrite) noexcept
{
    KrzLayer* layer0 = LayerCount() > 0 ? LayerAt(0) : nullptr;
    if (!uv || !layer0 || !layer0->GetNormalElement()) return false;
    // Without the overwrite flag existing frames stay: layer 0's, and those of the layer the
    // output goes to, which would otherwise be written over.
    const KrzLayer* target = LayerAt(layerIndex);
    if (!overwrite && (layer0->GetTangentElement() || (target && target->GetTangentElement()))) return true;
    if (!target) return false;
    const int points = ControlPointCount();
    const int corners = mCorners.GetCount();

    // One record per corner of a polygon of three or more corners, then grouped by point.
    KrzArray<KrzTangentCorner> records;
    // One slot per corner is enough: a polygon of n corners makes at most 3 + (n - 3) = n records.
    if (corners > 0 && !records.Reserve(corners)) return false;
    for (int p = 0; p < mPolygons.GetCount(); ++p) {
        const int n = mPolygons[p].size;
        if (n < 3) continue;
        // Splits the polygon into a fan around corner 0: five corners give (0, 1, 2), (0, 2, 3)
        // and (0, 3, 4), from which the records are corners 0, 1, 2, then 3, then 4.
        for (int t = 1; t + 1 < n; ++t) {
            const int fan[3] = {0, t, t + 1};
            KrzVector4 positions[3];
            KrzVector4 normals[3];
            KrzVector2 uvs[3];
            std::int32_t uvIndexes[3];
            bool usable = true;
            for (int s = 0; s < 3 && usable; ++s) {
                const int point = PolygonCornerPoint(p, fan[s]);
                usable = point >= 0 && point < points;
                if (!usable) break;
                positions[s] = GetControlPoint(point);
                normals[s] = KrzVector4(0, 0, 0, 0);
                CornerNormal(p, fan[s], normals[s]);
                uvs[s] = KrzVector2();
                CornerElementIndex(uv, p, fan[s], uvIndexes[s]);
                // The UVs come from this element, even where another set bears the same name.
                CornerVector2(uv, p, fan[s], uvs[s], true);
            }
            // Corners naming no control point get no frame.
            if (!usable) continue;
            KrzVector4 tangents[3];
            KrzVector4 binormals[3];
            TriangleTangentFrame(tangents, binormals, positions, normals, uvs);
            // Corners 0, 1 and 2 take the first fan triangle; corner k >= 3 the one ending at it.
            for (int s = t == 1 ? 0 : 2; s < 3; ++s) {
                KrzTangentCorner record;
                record.polygon = p;
                record.corner = GlobalCorner(p, fan[s]);
                record.uvIndex = uvIndexes[s];
                record.controlPoint = PolygonCornerPoint(p, fan[s]);
                record.normal = normals[s];
                record.tangent = tangents[s];
                record.binormal = binormals[s];
                records.Add(record);
            }
        }
    }

    // Runs per control point, records kept in corner order within each run.
    KrzArray<std::int32_t> offsets;
    KrzArray<std::int32_t> order;
    if (!offsets.Resize(points + 1) || (records.GetCount() > 0 && !order.Resize(records.GetCount()))) return false;
    // Counts go one slot up so that the running sum turns them into run starts. Records at points
    // 1, 0, 1 of two points count as {0, 1, 2} and sum to {0, 1, 3}: point 0 owns slot 0 of
    // `order`, and point 1 owns slots 1 and 2.
    for (const KrzTangentCorner& record : records) ++offsets[record.controlPoint + 1];
    for (int i = 0; i < points; ++i) offsets[i + 1] += offsets[i];
    {
        // Placing records advances each start, so it works on a copy; `offsets` must keep the run
        // bounds for the loops below. The count comparison catches a copy that could not be made
        // in full.
        KrzArray<std::int32_t> fill(offsets);
        if (fill.GetCount() != offsets.GetCount()) return false;
        for (int r = 0; r < records.GetCount(); ++r) order[fill[records[r].controlPoint]++] = r;
    }

    KrzArray<KrzVector4> tangentOut;
    KrzArray<KrzVector4> binormalOut;
    if (corners > 0 && (!tangentOut.Resize(corners) || !binormalOut.Resize(corners))) return false;
    for (int point = 0; point < points; ++point) {
        const int begin = offsets[point];
        const int end = offsets[point + 1];
        int group = 0;
        for (int i = begin; i < end; ++i) {
            KrzTangentCorner& first = records[order[i]];
            if (first.shareGroup != -1) continue;
            first.shareGroup = group++;
            for (int j = i + 1; j < end; ++j) {
                KrzTangentCorner& later = records[order[j]];
                // Corners across a UV seam, a hard edge or a mirrored UV border stay apart, since
                // averaging them would blend unrelated frames. Each candidate is compared with the
                // group's first record, not with the other members.
                if (later.shareGroup == -1 && later.uvIndex == first.uvIndex &&
                    later.tangent.w == first.tangent.w && MeshSameVector(later.normal, first.normal)) {
                    later.shareGroup = first.shareGroup;
                }
            }
        }
        for (int i = begin; i < end; ++i) {
            KrzTangentCorner& first = records[order[i]];
            // The first record of a group gathers the rest and marks them inactive, so each group
            // is averaged once. The sums are not divided, because normalising sets the length
            // anyway.
            if (!first.active) continue;
            KrzVector4 tangent = first.tangent;
            KrzVector4 binormal = first.binormal;
            for (int j = i + 1; j < end; ++j) {
                KrzTangentCorner& later = records[order[j]];
                if (later.shareGroup != first.shareGroup) continue;
                tangent = KrzVector4(tangent.x + later.tangent.x, tangent.y + later.tangent.y, tangent.z + later.tangent.z,
                                     tangent.w + later.tangent.w);
                binormal = KrzVector4(binormal.x + later.binormal.x, binormal.y + later.binormal.y,
                                      binormal.z + later.binormal.z, binormal.w + later.binormal.w);
                later.active = false;
            }
            tangent = MeshNormalised(tangent);
            binormal = MeshNormalised(binormal);
            // Summing leaves w as a multiple of the shared handedness, such as -3 for three
            // corners of -1, so only its sign is kept.
            tangent.w = tangent.w >= 0 ? 1.0 : -1.0;
            binormal.w = binormal.w >= 0 ? 1.0 : -1.0;
            for (int j = i; j < end; ++j) {
                const KrzTangentCorner& member = records[order[j]];
                if (member.shareGroup != first.shareGroup || member.corner < 0 || member.corner >= corners) continue;
                tangentOut[member.corner] = tangent;
                binormalOut[member.corner] = binormal;
            }
        }
    }

    const char* name = uv->GetName();
    // The elements are prepared only after all frames are computed, so an earlier failure returns
    // before the output is touched.
    if (!PrepareTangentElement(corners, layerIndex, name) || !PrepareBinormalElement(corners, layerIndex, name)) return false;
    KrzLayer* layer = LayerAt(layerIndex);
    // By control point only when each corner is its own control point.
    const KrzMappingMode mapping = corners > 0 && CornersAreControlPoints() ? KrzMappingMode::ByControlPoint
                                                                            : KrzMappingMode::ByPolygonVertex;
    KrzLayerElementTangent* tangents = layer->GetTangentElement();
    KrzLayerElementBinormal* binormals = layer->GetBinormalElement();
    tangents->SetMappingMode(mapping);
    binormals->SetMappingMode(mapping);
    // One entry per corner suits both mappings, as corner and point numbers are the same whenever
    // mapping by control point is chosen.
    for (int c = 0; c < corners; ++c) {
        tangents->GetDirectArray()->SetAt(c, tangentOut[c]);
        binormals->GetDirectArray()->SetAt(c, binormalOut[c]);
    }
    return true;
}

// Uses the first UV element whose name matches exactly, going layer by layer and then by channel,
// and writes the frames to the layer where it was found. A null or unmatched name gives false.
bool KrzMesh::ComputeTangentFramesForUVSet(const char* uvSet, bool overwrite) noexcept
{
    if (!uvSet) return false;
    for (int l = 0; l < LayerCount(); ++l) {
        const KrzLayer* layer = LayerAt(l);
        for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
            const KrzLayerElementUV* uv = layer->GetUVElement(channel);
            if (uv && std::strcmp(uv->GetName(), uvSet) == 0) return ComputeTangentFrames(uv, l, overwrite);
        }
    }
    return false;
}

bool KrzMesh::ComputeTangentFramesForLayer(int layerIndex, bool overwrite) noexcept
{
    const KrzLayer* layer = LayerAt(layerIndex);
    if (!layer) return false;
    // Only the first texture channel is used. If the layer has no UV element there, the null
    // passed on makes ComputeTangentFrames return false.
    return ComputeTangentFrames(layer->GetUVElement(KrzTextureChannelFirst), layerIndex, overwrite);
}

bool KrzMesh::ComputeTangentFramesForAllUVSets(bool overwrite) noexcept
{
    bool ran = false;
    bool result = false;
    for (int l = 0; l < LayerCount(); ++l) {
        for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
            const KrzLayerElementUV* uv = LayerAt(l)->GetUVElement(channel);
            if (!uv) continue;
            ran = true;
            result = ComputeTangentFrames(uv, l, overwrite);
            if (!result) break;
        }
    }
    // When no UV element was found, the call still succeeds as long as the mesh has a layer.
    return ran ? result : LayerCount() > 0;
}

} // namespace krzsdk
