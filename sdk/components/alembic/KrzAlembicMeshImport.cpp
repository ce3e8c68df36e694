// Poly meshes of an archive turned into KrzMesh objects: points, polygons, normals and UVs.
#include "components/alembic/KrzAlembicMeshReader.h"

#include "foundation/KrzArray.h"
#include "foundation/math/KrzVector.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "scene/scene/KrzScene.h"

namespace krzsdk {

namespace {

// Builds a KrzMesh from one poly-mesh sample: CreateMesh checks and copies points and faces, then
// hands the mesh to BuildNormals and BuildUVs. These steps share the reader's one float buffer, so
// each copies its values into the mesh before the next fetch overwrites them. Faces are stored
// with their corners reversed, and FileCorner leads from a stored corner back to its place in the
// archive for per-corner normals and UVs. The polygons must therefore be complete before either
// Build method runs. A failure in points or faces destroys the mesh, while unusable normals or UVs
// do not.
abc::ISampleSelector NearTime(double time) noexcept
{
    return abc::ISampleSelector(time, abc::ISampleSelector::kNearIndex);
}

// The file position of stored corner c of polygon p: polygons are stored reversed, so file value
// j of a k-corner face sits on corner k − 1 − j.
int FileCorner(const KrzMesh& mesh, int polygon, int corner) noexcept
{
    // A triangle whose corners start at 4 reads file values 6, 5, 4. Mesh offsets serve as file
    // offsets because polygons keep the file order and skipped empty faces have no corners.
    return mesh.PolygonFirstCorner(polygon) + mesh.PolygonSize(polygon) - 1 - corner;
}

void AppendVector4(KrzLayerElementArray* array, const float* v) noexcept
{
    const KrzVector4 value(v[0], v[1], v[2], 1.0);
    array->Append(&value, 15);
}

} // namespace

KrzMesh* KrzAlembicMeshReader::CreateMesh(const abc::IObject& object, KrzScene* scene, bool transform, double time) noexcept
{
    if (!object.valid() || !abc::IPolyMesh::matches(object.getHeader())) return nullptr;
    KrzMesh* mesh = KrzMesh::Create(scene, "");
    if (mesh == nullptr) return nullptr;
    // From here until the polygons are complete, each failure must leave through this lambda, or a
    // half-built mesh stays in the scene.
    auto fail = [mesh]() -> KrzMesh* {
        mesh->Destroy();
        return nullptr;
    };

    std::uint32_t points = 0;
    // The mesh counts in int, hence the limit. The product is formed in 64 bits because three
    // floats per point can pass 32 bits.
    if (!GetPointCount(object, points) || points > INT32_MAX || !Reserve(std::uint64_t(points) * 3)) return fail();
    KrzAlembicWorldMatrix world;
    if (transform) world.Compute(object, time);
    std::int32_t count = static_cast<std::int32_t>(points);
    // The count was taken near time 0, so this fails when the sample near the wanted time has
    // another number of points.
    if (!FetchPositions(object, mBuffer, &count, transform, world, time)) return fail();

    const abc::IPolyMesh polyMesh(object);
    abc::IPolyMeshSchema::Sample sample;
    polyMesh.getSchema().get(sample, NearTime(time));
    if (!sample.faceIndices.valid() || !sample.faceCounts.valid()) return fail();
    const std::uint64_t indexCount = sample.faceIndices.size();
    const std::uint64_t faceCount = sample.faceCounts.size();
    const std::int32_t* indices = sample.faceIndices.data<std::int32_t>();
    const std::int32_t* counts = sample.faceCounts.data<std::int32_t>();
    if (indexCount > INT32_MAX || faceCount > INT32_MAX) return fail();
    // The faces must cover the indices exactly and address only existing points.
    std::uint64_t sum = 0;
    // Negative counts are refused before the cast, and the sum stops as soon as it passes the
    // index total. Counts 3 and 4 need exactly 7 indices. The polygon loop below reads indices
    // without further checks on the strength of this.
    for (std::uint64_t i = 0; i < faceCount; ++i) {
        if (counts[i] < 0) return fail();
        sum += static_cast<std::uint64_t>(counts[i]);
        if (sum > indexCount) return fail();
    }
    if (sum != indexCount) return fail();
    for (std::uint64_t i = 0; i < indexCount; ++i)
        if (indices[i] < 0 || static_cast<std::uint32_t>(indices[i]) >= points) return fail();

    if (!mesh->InitControlPoints(static_cast<int>(points))) return fail();
    for (std::uint32_t i = 0; i < points; ++i) {
        const float* p = mBuffer + std::uint64_t(i) * 3;
        if (!mesh->SetControlPointAt(KrzVector4(p[0], p[1], p[2], 1.0), static_cast<int>(i))) return fail();
    }

    // Every face is stored reversed: the archive winds clockwise, the mesh counter-clockwise.
    // Faces without corners add no polygon.
    std::uint64_t offset = 0;
    // With counts 3, 4 and indices 0 1 2 2 1 3 4, the first polygon gets 2 1 0 and the second,
    // from offset 3, gets 4 3 1 2.
    for (std::uint64_t i = 0; i < faceCount; ++i) {
        const std::int32_t k = counts[i];
        if (k == 0) continue;
        mesh->OpenPolygon(-1, -1, -1, true);
        for (std::int32_t c = k - 1; c >= 0; --c)
            if (!mesh->AppendPolygonCorner(indices[offset + static_cast<std::uint64_t>(c)])) return fail();
        mesh->ClosePolygon();
        offset += static_cast<std::uint64_t>(k);
    }

    const abc::IPolyMeshSchema& schema = polyMesh.getSchema();
    std::uint32_t normalCount = 0;
    // The last argument is false because the polygons were already reversed above.
    if (GetNormalCount(object, normalCount)) BuildNormals(time, mesh, schema.getNormalsParam(), normalCount, transform, world, false);
    else mesh->ComputeNormals(false, false, false);
    std::uint32_t uvCount = 0;
    if (GetUVCount(object, uvCount)) BuildUVs(time, mesh, schema.getUVsParam(), &uvCount, transform, world);
    return mesh;
}

void KrzAlembicMeshReader::BuildNormals(double time, KrzMesh* mesh, const abc::IGeomParam& normals, std::uint32_t count,
                                        bool transform, const KrzAlembicWorldMatrix& matrix, bool clockwise) noexcept
{
    if (mesh == nullptr) return;
    if (count == 0) return;
    // Overwrites the positions in the shared buffer, which the mesh has copied by now.
    if (count > INT32_MAX || !Reserve(std::uint64_t(count) * 3)) return;
    std::int32_t fetched = static_cast<std::int32_t>(count);
    if (!FetchNormals(normals, mBuffer, &fetched, transform, matrix, time)) {
        mesh->ComputeNormals(false, false, clockwise);
        return;
    }
    const std::uint32_t corners = static_cast<std::uint32_t>(mesh->CornerCount());
    const std::uint32_t controlPoints = static_cast<std::uint32_t>(mesh->GetControlPointsCount());
    const std::uint32_t polygons = static_cast<std::uint32_t>(mesh->GetPolygonCount());
    const abc::GeometryScope scope = normals.getScope();
    const bool perPoint = scope == abc::kVertexScope || scope == abc::kVaryingScope;

    // The count must fit the scope: per point (vertex or varying), per corner (face-varying or
    // varying), or one per polygon (varying). Anything else is replaced by computed normals.
    enum { None, ByPoint, ByCorner, ByPolygon } layout = None;
    // For a cube with 8 points, 24 corners and 6 polygons, varying counts of 8, 24 and 6 give
    // ByPoint, ByCorner and ByPolygon. On a lone triangle, 3 varying normals match points and
    // corners alike and count as corners, while vertex scope keeps them per point. Varying normals
    // on a tetrahedron, with 4 points and 4 polygons, go by point because that test comes first.
    if (perPoint && count == controlPoints && (scope == abc::kVertexScope || count != corners)) layout = ByPoint;
    else if (scope != abc::kVertexScope && count == corners) layout = ByCorner;
    else if (scope == abc::kVaryingScope && count == polygons) layout = ByPolygon;
    if (layout == None) {
        mesh->ComputeNormals(true, false, clockwise);
        return;
    }

    KrzLayerElementNormal* element = mesh->AddNormalElement();
    if (element == nullptr) return;
    KrzLayerElementArray* direct = element->GetDirectArrayBase();
    if (direct == nullptr) return;
    element->SetMappingMode(KrzMappingMode::ByPolygonVertex);
    element->SetReferenceMode(KrzReferenceMode::Direct);
    if (layout == ByCorner) {
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
            for (int c = 0; c < mesh->PolygonSize(p); ++c)
                AppendVector4(direct, mBuffer + std::uint64_t(FileCorner(*mesh, p, c)) * 3);
        return;
    }
    // Points and polygons keep their file order, so these values need no mirroring.
    for (std::uint32_t i = 0; i < count; ++i) AppendVector4(direct, mBuffer + std::uint64_t(i) * 3);
    if (layout == ByPoint) {
        element->SetMappingMode(KrzMappingMode::ByControlPoint);
        return;
    }
    // Per-polygon normals keep the per-corner mapping and repeat the polygon number for each
    // corner: a triangle and then a quad give 0 0 0 1 1 1 1.
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    KrzLayerElementArray* index = element->GetIndexArray();
    if (index == nullptr) return;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        const std::int32_t value = p;
        for (int c = 0; c < mesh->PolygonSize(p); ++c) index->Append(&value, 10);
    }
}

void KrzAlembicMeshReader::BuildUVs(double time, KrzMesh* mesh, const abc::IGeomParam& uvs, std::uint32_t* count,
                                    bool transform, const KrzAlembicWorldMatrix& matrix) noexcept
{
    if (mesh == nullptr || count == nullptr || !uvs.valid()) return;
    const std::uint64_t corners = static_cast<std::uint64_t>(mesh->CornerCount());
    const std::uint64_t controlPoints = static_cast<std::uint64_t>(mesh->GetControlPointsCount());
    abc::ArraySample values;
    KrzArray<std::uint32_t> indices;
    if (!uvs.getIndexed(values, indices, NearTime(time))) return;
    const std::uint64_t m = static_cast<std::uint64_t>(indices.GetCount());
    const abc::GeometryScope scope = uvs.getScope();
    const bool perPointScope = scope == abc::kVertexScope || scope == abc::kVaryingScope;
    bool byCorner = false;
    // The number of indices, not of values, decides the layout. On a single quad, 4 indices fit
    // both points and corners: vertex and varying scope then mean points, other scopes corners.
    // This differs from BuildNormals, where a varying tie goes to the corners.
    if (m == controlPoints && (perPointScope || m != corners)) byCorner = false;
    else if (m == corners) byCorner = true;
    else return;
    if (*count == 0 || *count > INT32_MAX || !Reserve(std::uint64_t(*count) * 2)) return;
    std::int32_t fetched = static_cast<std::int32_t>(*count);
    if (!FetchUVs(uvs, mBuffer, &fetched, transform, matrix, time)) return;
    // The indices were checked against the values they were read with; the values fetched again
    // must still hold them.
    for (int i = 0; i < indices.GetCount(); ++i)
        if (indices[i] >= *count) return;

    KrzLayerElementUV* element = mesh->AddUVElement(uvs.getName().Text(), 14);
    if (element == nullptr) return;
    KrzLayerElementArray* direct = element->GetDirectArrayBase();
    KrzLayerElementArray* index = element->GetIndexArray();
    if (direct == nullptr || index == nullptr) return;
    // Values stay in file order, since only the index array follows the reversed corners.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const KrzVector2 value(mBuffer[std::uint64_t(i) * 2], mBuffer[std::uint64_t(i) * 2 + 1]);
        direct->Append(&value, 13);
    }
    if (byCorner) {
        element->SetMappingMode(KrzMappingMode::ByPolygonVertex);
        element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            for (int c = 0; c < mesh->PolygonSize(p); ++c) {
                // File indices 5 6 7 of a first triangle are appended as 7 6 5, matching its
                // reversed corners.
                const std::int32_t value = static_cast<std::int32_t>(indices[FileCorner(*mesh, p, c)]);
                index->Append(&value, 10);
            }
        }
        return;
    }
    // Per point: direct when the indices are 0 … m − 1, else kept as they are.
    element->SetMappingMode(KrzMappingMode::ByControlPoint);
    // Indices 0 1 2 with 3 values are direct and leave the index array empty. Indices 0 1 1 2 with
    // 3 values already fail on the count.
    bool identity = m == *count;
    for (int i = 0; identity && i < indices.GetCount(); ++i) identity = indices[i] == static_cast<std::uint32_t>(i);
    if (identity) {
        element->SetReferenceMode(KrzReferenceMode::Direct);
        return;
    }
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    for (int i = 0; i < indices.GetCount(); ++i) {
        const std::int32_t value = static_cast<std::int32_t>(indices[i]);
        index->Append(&value, 10);
    }
}

} // namespace krzsdk
