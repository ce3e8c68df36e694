// Mesh bodies, the geometry tail, point arrays and element-array values of version 7 files.
#include "formats/native7/KrzV7GeometryRecords.h"
#include "formats/native7/KrzValueLists.h"

#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzSortedPointerMap.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayerContainer.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"

#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// Written by WriteGeometryTail; ReadMeshBody reads the field back but takes no decision on its
// value.
constexpr std::int32_t kGeometryVersion = 124;

// The mesh keeps its edge list to itself: the record reader fills it in one piece, and sizes the
// polygon lists once before building the polygons through the mesh's own calls.
struct KrzMeshEdgeAccess : KrzMesh {
    // Naming the member through the derived type gives access to it, yet the resulting pointer
    // belongs to KrzMesh. It therefore applies to any mesh without a cast, and no
    // KrzMeshEdgeAccess object has to exist.
    static KrzArray<std::int32_t>& Edges(KrzMesh& mesh) noexcept { return mesh.*(&KrzMeshEdgeAccess::mEdges); }
    // Both counts are additions to what the mesh already holds. A sum that does not fit an int
    // skips its reservation, which costs only speed because the lists still grow as polygons are
    // appended.
    static void ReservePolygons(KrzMesh& mesh, std::int64_t polygons, std::int64_t corners) noexcept
    {
        KrzArray<KrzMeshPolygon>& polygonList = mesh.*(&KrzMeshEdgeAccess::mPolygons);
        KrzArray<std::int32_t>& cornerList = mesh.*(&KrzMeshEdgeAccess::mCorners);
        if (polygons + polygonList.GetCount() <= INT32_MAX) polygonList.Reserve(static_cast<int>(polygons + polygonList.GetCount()));
        if (corners + cornerList.GetCount() <= INT32_MAX) cornerList.Reserve(static_cast<int>(corners + cornerList.GetCount()));
    }
};

// The element order of the tail for meshes (UV sets at kind 14); other geometries write
// materials only.
constexpr int kMeshElementOrder[] = {1, 2, 3, 5, 7, 14, 8, 12, 13, 10, 9, 11};

// A corner as stored in "PolygonVertexIndex": the complement of negative values, with the one
// value whose negation does not fit taken as 2147483647.
inline std::int64_t DecodeCorner(std::int32_t value) noexcept
{
    if (value >= 0) return value;
    // The negation is done in 64 bits. For example -1 gives corner 0, -4 gives magnitude 4 and
    // corner 3, and INT32_MIN gives 2147483646. The result is never negative, which
    // ReadMeshPolygons relies on.
    const std::int64_t magnitude = value == INT32_MIN ? 2147483647 : -static_cast<std::int64_t>(value);
    return magnitude - 1;
}

} // namespace

// --- Writing ------------------------------------------------------------------------------------

void KrzV7GeometryWriter::ReportOutOfMemory()
{
    if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InsufficientMemory);
}

bool KrzV7GeometryWriter::WritePointArray(const char* name, int count, const KrzVector4* points,
                                          const KrzMatrix& pivot, bool withW)
{
    // An empty point set is a success that leaves no field in the file.
    if (count <= 0 || points == nullptr) return true;
    // With three values per point the limit below allows 715827882 points, with four it allows
    // 536870911. The product is formed in 64 bits so that the comparison itself cannot overflow.
    const int width = withW ? 4 : 3;
    // One array value holds at most this many elements; a larger point set cannot be written.
    if (static_cast<std::int64_t>(count) * width > INT32_MAX) {
        if (mStatus != nullptr) mStatus->Set(KrzStatusCode::InvalidParameter);
        return false;
    }
    // A pivot within 1e-6 of identity is treated as identity: the points go out straight from the
    // caller's array, with no temporary buffer and no transformation.
    if (pivot.IsIdentity(1e-6)) {
        mFile.BeginWriteField(name);
        if (withW) {
            KrzPutValues(mFile, count, &points[0].x, 4);
        } else {
            // The stride of a whole KrzVector4 steps over the w that follows each x, y, z.
            KrzPutValues(mFile, count, &points[0].x, 3, static_cast<std::int32_t>(sizeof(KrzVector4)));
        }
        mFile.EndWriteField();
        return true;
    }
    const std::int64_t values = static_cast<std::int64_t>(count) * width;
    // Allocated before the field is begun, so running out of memory leaves no half-written field
    // behind.
    auto* buffer = static_cast<double*>(KrzMalloc(static_cast<std::size_t>(values) * sizeof(double)));
    if (buffer == nullptr) {
        ReportOutOfMemory();
        return false;
    }
    double* out = buffer;
    for (int i = 0; i < count; ++i) {
        const KrzVector4 moved = pivot.TransformPoint(points[i]);
        *out++ = moved.x;
        *out++ = moved.y;
        *out++ = moved.z;
        // The w comes from the source point, not from the transformed one, so the pivot leaves it
        // unchanged.
        if (withW) *out++ = points[i].w;
    }
    mFile.BeginWriteField(name);
    // Each double counts as one item here, whereas the direct path above counts points of three or
    // four components.
    KrzPutValues(mFile, static_cast<std::int32_t>(values), buffer, 1);
    mFile.EndWriteField();
    KrzFree(buffer);
    return true;
}

bool KrzV7GeometryWriter::WriteMeshBody(KrzMesh& mesh, const KrzMatrix* pivot)
{
    // A mesh without control points writes neither its fields nor the tail, and a failure in the
    // fields keeps the tail from being started.
    if (mesh.ControlPointCount() <= 0) return true;
    return WriteMeshFields(mesh, pivot) && WriteGeometryTail(mesh);
}

bool KrzV7GeometryWriter::WriteMeshFields(KrzMesh& mesh, const KrzMatrix* pivot)
{
    const int pointCount = mesh.ControlPointCount();
    if (pointCount <= 0) return true;

    const KrzMeshSubdivision& subdivision = mesh.Subdivision();
    // At smoothness 0 or 1 the whole group is left out. ReadSubdivisionSettings mirrors this by
    // using "Smoothness" as the sign that the other settings may be present.
    if (subdivision.smoothness > 1) {
        mFile.WriteIntField("Smoothness", subdivision.smoothness);
        mFile.WriteIntField("PreviewDivisionLevels", subdivision.previewDivisionLevels);
        mFile.WriteIntField("RenderDivisionLevels", subdivision.renderDivisionLevels);
        mFile.WriteIntField("DisplaySubdivisions", subdivision.displaySubdivisions ? 1 : 0);
        mFile.WriteIntField("BoundaryRule", subdivision.boundaryRule);
        mFile.WriteIntField("PreserveBorders", subdivision.preserveBorders ? 1 : 0);
        mFile.WriteIntField("PreserveHardEdges", subdivision.preserveHardEdges ? 1 : 0);
        mFile.WriteIntField("PropagateEdgeHardness", subdivision.propagateEdgeHardness ? 1 : 0);
    }

    KrzMatrix ownPivot;
    // Without a pivot from the caller the mesh's own is used. ownPivot is declared at function
    // scope so that its storage lasts until the vertices are written.
    if (pivot == nullptr) pivot = &mesh.CopyPivot(ownPivot);
    if (!WritePointArray("Vertices", pointCount, mesh.ControlPoints(), *pivot, false)) {
        return false;
    }

    // Walked per polygon so that every non-empty polygon ends on a negative value and an empty one
    // leaves nothing behind (a cursor over first corners would merge the polygons after it).
    const int polygonCount = mesh.GetPolygonCount();
    const int cornerCount = mesh.CornerCount();
    const std::int32_t* corners = mesh.PolygonCornerIndices();
    if (polygonCount > 0 && cornerCount > 0 && corners != nullptr) {
        // One slot per mesh corner is enough, because the loop refuses any polygon that would take
        // the packed output past cornerCount.
        auto* encoded = static_cast<std::int32_t*>(KrzMalloc(static_cast<std::size_t>(cornerCount) * sizeof(std::int32_t)));
        if (encoded == nullptr) {
            ReportOutOfMemory();
            return false;
        }
        std::int32_t written = 0;
        for (int p = 0; p < polygonCount; ++p) {
            const KrzMeshPolygon* polygon = mesh.PolygonRecord(p);
            const std::int64_t first = polygon->firstCorner;
            const std::int64_t size = polygon->size;
            // Besides empty polygons, this skips those whose corner range leaves the corner list.
            // The last test bounds the output separately: polygons with overlapping ranges could
            // each be in range and still add up to more than the buffer. The sums are 64-bit, so
            // they do not wrap.
            if (size <= 0 || first < 0 || first + size > cornerCount || written + size > cornerCount) continue;
            std::memcpy(encoded + written, corners + first, static_cast<std::size_t>(size) * sizeof(std::int32_t));
            written += static_cast<std::int32_t>(size);
            // The complement marks the end of a polygon and keeps corner 0 distinguishable, as ~0
            // is -1. Polygons (0, 1, 2) and (2, 1, 3) are stored as 0, 1, -3, 2, 1, -4.
            encoded[written - 1] = ~encoded[written - 1];
        }
        // When every polygon was skipped, no field is written.
        if (written > 0) {
            mFile.BeginWriteField("PolygonVertexIndex");
            KrzPutValues(mFile, written, encoded);
            mFile.EndWriteField();
        }
        KrzFree(encoded);
    }

    const int edgeCount = mesh.EdgeCount();
    if (edgeCount > 0) {
        const KrzArray<std::int32_t>& edges = KrzMeshEdgeAccess::Edges(mesh);
        mFile.BeginWriteField("Edges");
        KrzPutValues(mFile, edgeCount, edges.GetAddressAt(0));
        mFile.EndWriteField();
    }
    return true;
}

bool KrzV7GeometryWriter::WriteGeometryTail(KrzGeometryBase& geometry)
{
    // A hook replaces the entire tail, the version field included, and its result becomes the
    // result of this call.
    if (mTailHook != nullptr) return mTailHook(mTailContext, geometry);
    mFile.WriteIntField("GeometryVersion", kGeometryVersion);
    // One map runs through all the element calls and then into WriteLayers. Keep the single
    // instance, and keep the layers after the elements.
    KrzSortedPointerMap typedIndexes(64);
    bool ok = true;
    if (geometry.GetAttributeKind() == KrzNodeAttributeKind::Mesh) {
        // The call stands before "&& ok" so that a failed kind does not stop the following ones
        // from being written; the failure is still carried into the final result. The lines below
        // use the same order.
        for (const int kind : kMeshElementOrder) ok = WriteLayerElementsOfKind(geometry, kind, typedIndexes) && ok;
    }
    ok = WriteLayerElementsOfKind(geometry, 4, typedIndexes) && ok;
    ok = WriteLayers(geometry, typedIndexes) && ok;
    return WriteInlineShapes(geometry) && ok;
}

bool KrzV7GeometryWriter::PutElementArray(KrzLayerElementArray& array)
{
    const int count = array.Count();
    if (count <= 0) return true;
    // From here on every path has to reach Release, so the cases below record their outcome and
    // break instead of returning.
    void* data = array.GetLocked(KrzLayerElementArray::ReadAccess);
    if (data == nullptr) return false;
    bool written = true;
    switch (array.GetTypeCode()) {
    case KrzTypeCode::Integer: written = KrzPutValues(mFile, count, static_cast<const std::int32_t*>(data)); break;
    case KrzTypeCode::Float: written = KrzPutValues(mFile, count, static_cast<const float*>(data)); break;
    case KrzTypeCode::Number: written = KrzPutValues(mFile, count, static_cast<const double*>(data)); break;
    case KrzTypeCode::Bool: written = KrzPutValues(mFile, count, static_cast<const bool*>(data)); break;
    case KrzTypeCode::Vector2:
    case KrzTypeCode::Vector4:
        // The component count follows from the element size: with 8-byte doubles, a 16-byte
        // element gives 2 and a 32-byte element gives 4.
        written = KrzPutValues(mFile, count, static_cast<const double*>(data),
                                       array.GetElementSize() / static_cast<int>(sizeof(double)));
        break;
    // An unsupported type writes no values and reports failure, but still passes through the
    // release below.
    default: written = false; break;
    }
    array.Release(data);
    return written;
}

bool KrzV7GeometryWriter::WriteElementArrayField(const char* name, KrzLayerElementArray& array)
{
    if (array.Count() <= 0) return true;
    mFile.BeginWriteField(name);
    // The field is ended whether or not the values could be written, which keeps begin and end
    // paired; the caller learns of the failure from the result.
    const bool written = PutElementArray(array);
    mFile.EndWriteField();
    return written;
}

bool KrzV7GeometryWriter::WriteVectorComponentsField(const char* name, KrzLayerElementArray& array, int components,
                                                     int first)
{
    const int count = array.Count();
    // The width is counted in doubles and the type code is not checked here, so callers must pass
    // an array whose elements consist of doubles.
    const int width = array.GetElementSize() / static_cast<int>(sizeof(double));
    // A component range that the element does not hold is skipped as a success, without a field.
    if (count <= 0 || first < 0 || components < 1 || first + components > width) return true;
    void* data = array.GetLocked(KrzLayerElementArray::ReadAccess);
    if (data == nullptr) return false;
    mFile.BeginWriteField(name);
    // The start is shifted by first and the stride stays one full element. On four-double
    // elements, first 0 with 3 components writes x, y, z of each, and first 3 with 1 component
    // writes each w.
    const bool written = KrzPutValues(mFile, count, static_cast<const double*>(data) + first, components,
                                              array.GetElementSize());
    mFile.EndWriteField();
    array.Release(data);
    return written;
}

// --- Reading ------------------------------------------------------------------------------------

void KrzV7GeometryReader::ReportIndex(const char* field)
{
    // This only records the status. The callers drop the offending field and reading goes on.
    if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::InvalidParameter, "Index out of range (%s)", field);
}

void KrzV7GeometryReader::ReportSize(const char* field)
{
    if (mStatus != nullptr) mStatus->SetCode(KrzStatusCode::InvalidParameter, "Data array size mismatch (%s)", field);
}

bool KrzV7GeometryReader::ReadMeshBody(KrzMesh& mesh)
{
    mFile.ReadIntField("GeometryVersion", 0);
    // The order matters: polygon corners are checked against the control point count set by the
    // vertices, and edges against the corner count built by the polygons. Bad indices are reported
    // through the status, not through the result.
    ReadSubdivisionSettings(mesh);
    ReadMeshVertices(mesh);
    ReadMeshPolygons(mesh);
    ReadEdges(mesh);
    ReadLayers(mesh);
    return true;
}

bool KrzV7GeometryReader::ReadSubdivisionSettings(KrzMesh& mesh)
{
    if (!mFile.FindField("Smoothness")) return true;
    mesh.SetSmoothness(mFile.NextInt());
    mFile.ReleaseField();
    // The setters are held as member pointers so that one loop serves each value type. Since C++17
    // noexcept is part of the function type, so a setter added to these tables must be noexcept as
    // well.
    struct IntSetting {
        const char* name;
        void (KrzMesh::*set)(std::int32_t) noexcept;
    };
    struct BoolSetting {
        const char* name;
        void (KrzMesh::*set)(bool) noexcept;
    };
    static const IntSetting kInts[] = {
        {"PreviewDivisionLevels", &KrzMesh::SetPreviewDivisionLevels},
        {"RenderDivisionLevels", &KrzMesh::SetRenderDivisionLevels},
        {"BoundaryRule", &KrzMesh::SetBoundaryRule},
    };
    static const BoolSetting kBools[] = {
        {"DisplaySubdivisions", &KrzMesh::SetDisplaySubdivisions},
        {"PreserveBorders", &KrzMesh::SetPreserveBorders},
        {"PreserveHardEdges", &KrzMesh::SetPreserveHardEdges},
        {"PropagateEdgeHardness", &KrzMesh::SetPropagateEdgeHardness},
    };
    for (const IntSetting& setting : kInts) {
        // Each setting is optional; a missing field leaves the mesh's current value in place.
        if (!mFile.FindField(setting.name)) continue;
        (mesh.*setting.set)(mFile.NextInt());
        mFile.ReleaseField();
    }
    for (const BoolSetting& setting : kBools) {
        if (!mFile.FindField(setting.name)) continue;
        (mesh.*setting.set)(mFile.NextBool());
        mFile.ReleaseField();
    }
    return true;
}

bool KrzV7GeometryReader::ReadMeshVertices(KrzMesh& mesh)
{
    if (!mFile.FindField("Vertices")) return true;
    std::int64_t count = 0;
    const double* values = KrzNextValues<double>(mFile, count, mRun);
    // Three values make a point and an incomplete last one is ignored: 8 values give 2 points.
    const std::int64_t points = count / 3;
    if (points > 0 && points <= INT32_MAX && mesh.SetControlPointCount(static_cast<int>(points))) {
        KrzVector4* out = mesh.ControlPoints();
        // Only x, y and z are assigned, since the field carries no w.
        for (std::int64_t i = 0; out != nullptr && i < points; ++i) {
            out[i].x = values[3 * i];
            out[i].y = values[3 * i + 1];
            out[i].z = values[3 * i + 2];
        }
    }
    mFile.ReleaseField();
    return true;
}

bool KrzV7GeometryReader::ReadMeshPolygons(KrzMesh& mesh)
{
    if (!mFile.FindField("PolygonVertexIndex")) return true;
    std::int64_t count = 0;
    const std::int32_t* values = KrzNextValues<std::int32_t>(mFile, count, mRun);
    const std::int64_t points = mesh.ControlPointCount();
    bool valid = true;
    std::int64_t polygons = 0;
    // The whole list is checked before the mesh is touched, so one bad index leaves no partly
    // built polygons. The same pass counts negative values, each of which ends a polygon.
    for (std::int64_t i = 0; i < count && valid; ++i) {
        // An upper bound is sufficient, because DecodeCorner does not return negative values.
        valid = DecodeCorner(values[i]) < points;
        polygons += values[i] < 0 ? 1 : 0;
    }
    if (!valid) {
        ReportIndex("PolygonVertexIndex");
    } else if (count > 0) {
        // The extra polygon leaves room for a last run of corners that has no negative value at
        // its end.
        KrzMeshEdgeAccess::ReservePolygons(mesh, polygons + 1, count);
        mesh.OpenPolygon(-1, -1, -1, true);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int32_t value = values[i];
            mesh.AppendPolygonCorner(static_cast<int>(DecodeCorner(value)));
            if (value >= 0) continue;
            mesh.ClosePolygon();
            // A new polygon is opened only when more corners follow, otherwise an empty one would
            // trail the list. For 0, 1, -3, 2, 1, -4 the first closes after -3, the second opens
            // there and closes after -4.
            if (i + 1 < count) mesh.OpenPolygon(-1, -1, -1, true);
        }
    }
    mFile.ReleaseField();
    return true;
}

bool KrzV7GeometryReader::ReadEdges(KrzMesh& mesh)
{
    if (!mFile.FindField("Edges")) return true;
    std::int64_t count = 0;
    const std::int32_t* values = KrzNextValues<std::int32_t>(mFile, count, mRun);
    const std::int64_t corners = mesh.CornerCount();
    bool valid = true;
    // An edge entry is a position in the corner list, not a control point index: a mesh with 6
    // corners accepts 0 to 5. This is why the polygons must already be built.
    for (std::int64_t i = 0; i < count && valid; ++i) valid = values[i] >= 0 && values[i] < corners;
    if (!valid) {
        ReportIndex("Edges");
    } else if (count > 0 && count <= INT32_MAX && mesh.SetEdgeCount(static_cast<int>(count))) {
        // SetEdgeCount has sized the list to count entries just before, so the copy fills it
        // exactly.
        std::memcpy(KrzMeshEdgeAccess::Edges(mesh).GetAddressAt(0), values,
                    static_cast<std::size_t>(count) * sizeof(std::int32_t));
    }
    mFile.ReleaseField();
    return true;
}

// --- The format classes' record operations -----------------------------------------------------

std::int32_t KrzFormatWriterV7::VersionNameNumber() const
{
    // A version name that yields no positive number falls back to the default version.
    const std::int32_t number = KrzFileVersionFromName(GetFileVersion().Text());
    return number > 0 ? number : kKrzV7DefaultVersionNumber;
}

bool KrzFormatWriterV7::WriteMeshBody(KrzMesh* mesh)
{
    if (mesh == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    // The writer is a temporary built over the implementation's file and status, as in the
    // operations below.
    return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status).WriteMeshBody(*mesh);
}

bool KrzFormatWriterV7::WriteGeometryTail(KrzGeometryBase* geometry)
{
    if (geometry == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status).WriteGeometryTail(*geometry);
}

bool KrzFormatWriterV7::WritePointArray(const char* name, int count, const KrzVector4* points, const KrzMatrix& pivot,
                                        bool withW)
{
    if (mImpl == nullptr || mImpl->file == nullptr) return false;
    return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status)
        .WritePointArray(name, count, points, pivot, withW);
}

bool KrzFormatWriterV7::WriteLayerElementsOfKind(KrzGeometryBase* geometry, int kind, KrzSortedPointerMap& typedIndexes)
{
    // The map belongs to the caller because each call builds a new writer. Pass the same one for
    // every kind and then to WriteLayers, as WriteGeometryTail does.
    if (geometry == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status)
        .WriteLayerElementsOfKind(*geometry, kind, typedIndexes);
}

bool KrzFormatWriterV7::WriteLayers(KrzGeometryBase* geometry, KrzSortedPointerMap& typedIndexes)
{
    if (geometry == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status).WriteLayers(*geometry, typedIndexes);
}

bool KrzFormatReaderV7::ReadMeshBody(KrzMesh* mesh)
{
    if (mesh == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    // Fields are found by name: the body's fields may be read after the properties block.
    mImpl->ReportObjectProgress(mesh);
    ReadObjectProperties(mesh);
    // The result is not tested because that method returns true in every case. True from this
    // operation thus means that the steps ran, not that all the data was accepted.
    KrzV7GeometryReader(*mImpl->file, mImpl->status).ReadMeshBody(*mesh);
    ReadGeometryLinks(mesh);
    ReadInlineShapes(mesh);
    return true;
}

// Defines a guarded forwarder to the reader method of the same name, so Step must be declared in
// both classes with a mesh parameter.
#define KRZ_V7_MESH_STEP(Step)                                                          \
    bool KrzFormatReaderV7::Step(KrzMesh* mesh)                                         \
    {                                                                                   \
        if (mesh == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false; \
        return KrzV7GeometryReader(*mImpl->file, mImpl->status).Step(*mesh);            \
    }
// Callers that run these steps singly must keep the order of vertices, polygons, edges, since each
// later check uses counts set by the earlier step.
KRZ_V7_MESH_STEP(ReadSubdivisionSettings)
KRZ_V7_MESH_STEP(ReadMeshVertices)
KRZ_V7_MESH_STEP(ReadMeshPolygons)
KRZ_V7_MESH_STEP(ReadEdges)
#undef KRZ_V7_MESH_STEP

bool KrzFormatReaderV7::ReadLayers(KrzGeometryBase* geometry)
{
    // Written out by hand because it takes any geometry, while the macro accepts only meshes.
    if (geometry == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    return KrzV7GeometryReader(*mImpl->file, mImpl->status).ReadLayers(*geometry);
}

} // namespace krzsdk
