// Shapes (as objects and as the inline "Shape" records of the 2011 layout), the per-geometry
// "Link" records and geometry weighted maps of version 7 files. Shapes are stored relative to
// their base geometry: the indexes of the points they move and the deltas of those points.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "formats/native7/KrzV7GeometryRecords.h"

#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayerContainer.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzDocument.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace krzsdk {

namespace {

// Turns shapes into sparse differences from their base geometry and back, and handles geometry
// weighted maps and legacy links besides. When writing, the changed points are listed first and
// that index list then drives the point and normal deltas, so entry k of each array speaks of the
// same point. When reading, the indexes must be handled first, because they size the points and
// normals that the later fields fill. For version number 201100 the same record is nested inside
// the geometry, and the inline reader rebuilds a blend shape, channels and targets around it.
// Links are gathered as clusters under one skin.
constexpr const char kShapeOption[] = "Import|AdvOptGrp|FileFormat|Krz|Shape";
constexpr const char kLinkOption[] = "Import|AdvOptGrp|FileFormat|Krz|Link";
constexpr const char kBadShapeVertices[] = "Invalid parameter while reading shape vertices";
// Compared with the writer's version number for equality: this value selects a named "Shape" field
// with its own block, any other a "Version" followed by plain fields.
constexpr std::int32_t kInlineShapeVersion = 201100;
// An inclusive bound on both sides of the format: a difference of exactly this size counts as
// unchanged when writing and becomes 0 when a flushing reader meets it.
constexpr double kPointTolerance = 1e-6;

// Values this close to 0 are noise of the writer's subtraction.
inline double Flushed(double value) noexcept { return std::fabs(value) <= kPointTolerance ? 0.0 : value; }

// Both points go through the pivot before the subtraction, so an affine pivot's translation
// cancels and only its rotation and scale act on the move. With a pivot that scales by 2, a point
// moved from x = 1 to x = 3 gives 6 - 2 = 4.
inline KrzVector4 Delta(const KrzMatrix& pivot, const KrzVector4& moved, const KrzVector4& base) noexcept
{
    const KrzVector4 a = pivot.TransformPoint(moved);
    const KrzVector4 b = pivot.TransformPoint(base);
    return KrzVector4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0);
}

// A layer-element array held under its read lock for the life of the view.
template <typename T>
class LockedValues {
public:
    // A null or empty array is not locked at all. That case and a failed lock both end with a
    // count of 0, so a caller that tests its index against Count() does not reach the null data.
    explicit LockedValues(KrzLayerElementArray* array) noexcept : mArray(array)
    {
        if (mArray != nullptr && mArray->Count() > 0) mData = mArray->GetLocked(KrzLayerElementArray::ReadAccess);
        // Depends on the lock taken in the line before: without data the count must stay 0 even if
        // the array has entries.
        mCount = mData != nullptr ? mArray->Count() : 0;
    }
    ~LockedValues()
    {
        // Released only when the constructor obtained data, which keeps lock and release paired.
        if (mData != nullptr) mArray->Release(mData);
    }
    // A copy would hold the same data pointer, and two destructors would release one lock.
    LockedValues(const LockedValues&) = delete;
    LockedValues& operator=(const LockedValues&) = delete;
    int Count() const noexcept { return mCount; }
    // No bounds check and no type check: the caller keeps the index below Count() and picks a T
    // that matches the array's element type.
    const T& operator[](int index) const noexcept { return static_cast<const T*>(mData)[index]; }

private:
    KrzLayerElementArray* mArray;
    void* mData = nullptr;
    int mCount = 0;
};

// The normal deltas of the written indexes: the shape's normals against the base's where both
// elements have the same layout, zeros otherwise (and for points no corner uses).
bool CollectNormalDeltas(KrzGeometryBase& base, KrzShape& shape, const KrzMatrix& pivot,
                         const KrzArray<std::int32_t>& indexes, KrzArray<double>& out)
{
    const int n = indexes.GetCount();
    // Sized before the early returns below, so the "Normals" field has one triple for each written
    // index even when no delta can be computed.
    if (!out.Resize(3 * n)) return false;
    KrzLayerElementNormal* baseNormals = base.NormalElementAt(0);
    KrzLayerElementNormal* shapeNormals = shape.NormalElementAt(0);
    // True means "nothing to compare" here and in the returns that follow. False is kept for a
    // failed allocation, which the caller reports as out of memory.
    if (baseNormals == nullptr || shapeNormals == nullptr) return true;
    const KrzMappingMode mapping = baseNormals->GetMappingMode();
    const KrzReferenceMode reference = baseNormals->GetReferenceMode();
    // One position is used to look up both value arrays, which only makes sense when the two
    // elements are mapped and referenced alike.
    if (mapping != shapeNormals->GetMappingMode() || reference != shapeNormals->GetReferenceMode()) return true;
    if (mapping != KrzMappingMode::ByControlPoint && mapping != KrzMappingMode::ByPolygonVertex) return true;
    LockedValues<KrzVector4> baseValues(baseNormals->GetDirectArray());
    LockedValues<KrzVector4> shapeValues(shapeNormals->GetDirectArray());
    if (baseValues.Count() != shapeValues.Count() || baseValues.Count() == 0) return true;

    // By polygon vertex: the first corner of each control point, found in one pass.
    KrzArray<std::int32_t> firstCorner;
    if (mapping == KrzMappingMode::ByPolygonVertex) {
        if (base.GetAttributeKind() != KrzNodeAttributeKind::Mesh) return true;
        const KrzMesh& mesh = static_cast<const KrzMesh&>(base);
        const int points = mesh.ControlPointCount();
        // Two cases share this return: a mesh without points gives true, while a failed Resize on
        // a mesh with points gives false.
        if (points <= 0 || !firstCorner.Resize(points)) return points <= 0;
        // Setting every byte to 0xff makes each 32-bit entry -1, the mark for a control point that
        // no corner has used yet.
        std::memset(firstCorner.GetAddressAt(0), 0xff, static_cast<std::size_t>(points) * sizeof(std::int32_t));
        const std::int32_t* corners = mesh.PolygonCornerIndices();
        const int cornerCount = mesh.CornerCount();
        for (int c = 0; corners != nullptr && c < cornerCount; ++c) {
            const std::int32_t point = corners[c];
            // The test for a negative entry lets the first corner win: corners 2, 0, 2 give point
            // 2 the corner 0 and point 0 the corner 1. Corner values outside the point range are
            // passed over, since they would index outside the table.
            if (point >= 0 && point < points && firstCorner[point] < 0) firstCorner[point] = c;
        }
    }
    // The base's index array serves both value arrays. A direct element passes null, which gives
    // an empty view that the loop does not consult.
    LockedValues<std::int32_t> indexValues(reference != KrzReferenceMode::Direct ? baseNormals->GetIndexArray() : nullptr);
    for (int k = 0; k < n; ++k) {
        // The position is translated step by step: control point, then its first corner, then the
        // entry of the direct array. If point 5 has first corner 12 and the index array holds 7 at
        // 12, normal 7 of the shape is compared with normal 7 of the base. A step that finds
        // nothing turns the position into -1.
        std::int64_t position = indexes[k];
        if (mapping == KrzMappingMode::ByPolygonVertex)
            position = position >= 0 && position < firstCorner.GetCount() ? firstCorner[static_cast<int>(position)] : -1;
        if (position >= 0 && reference != KrzReferenceMode::Direct)
            position = position < indexValues.Count() ? indexValues[static_cast<int>(position)] : -1;
        // Catches the -1 of a failed step as well as an index array entry that points past the
        // values; the triple is then left as it is.
        if (position < 0 || position >= baseValues.Count()) continue;
        const int j = static_cast<int>(position);
        const KrzVector4 delta = Delta(pivot, shapeValues[j], baseValues[j]);
        out[3 * k] = delta.x;
        out[3 * k + 1] = delta.y;
        out[3 * k + 2] = delta.z;
    }
    return true;
}

// The list goes out as one array value, matching the single NextIntArray call of the reader.
// WriteShapeRecord hands over at least one entry, so there is an element 0 to take the address of.
void PutIntField(KrzFieldFile& file, const char* name, const KrzArray<std::int32_t>& values)
{
    file.BeginWriteField(name);
    file.PutIntArray(values.GetCount(), values.GetAddressAt(0));
    file.EndWriteField();
}

void PutDoubleField(KrzFieldFile& file, const char* name, const KrzArray<double>& values)
{
    file.BeginWriteField(name);
    file.PutDoubleArray(values.GetCount(), values.GetAddressAt(0));
    file.EndWriteField();
}

// Reads one triple per entry into x, y, z of `points` (at most `count` of them); `flush` stores
// values within 1e-6 of 0 as 0 and sets w to 0, otherwise w keeps its value.
void CopyTriples(const double* values, std::int64_t triples, KrzVector4* points, std::int64_t count, bool flush)
{
    // The smaller count bounds the loop: surplus triples are dropped, and points without a triple
    // keep their values. With 3 triples and 5 points, points 3 and 4 are untouched.
    const std::int64_t n = triples < count ? triples : count;
    for (std::int64_t i = 0; points != nullptr && i < n; ++i) {
        KrzVector4& p = points[i];
        const double* v = values + 3 * i;
        p.x = flush ? Flushed(v[0]) : v[0];
        p.y = flush ? Flushed(v[1]) : v[1];
        p.z = flush ? Flushed(v[2]) : v[2];
        if (flush) p.w = 0.0;
    }
}

} // namespace

// --- Writing ------------------------------------------------------------------------------------

bool KrzFormatWriterV7::CollectChangedPointIndexes(const KrzVector4* basePoints, const KrzVector4* shapePoints, int count,
                                                   KrzArray<std::int32_t>& indexes)
{
    // Missing points on either side count as "no difference", so the list stays as it was and the
    // call succeeds.
    if (basePoints == nullptr || shapePoints == nullptr) return true;
    for (int i = 0; i < count; ++i) {
        const KrzVector4& a = basePoints[i];
        const KrzVector4& b = shapePoints[i];
        // One axis beyond the tolerance is enough: a move of (0, 2e-6, 0) lists the point, one of
        // (9e-7, 9e-7, 9e-7) does not. The comparison uses the points before the pivot is applied.
        // Indexes are added in ascending order without duplicates.
        if (std::fabs(a.x - b.x) > kPointTolerance || std::fabs(a.y - b.y) > kPointTolerance ||
            std::fabs(a.z - b.z) > kPointTolerance) {
            if (indexes.Add(i) < 0) return false;
        }
    }
    return true;
}

// Gathers indexes, point deltas and normal deltas in memory first and writes afterwards. Keep that
// order: an allocation failure then returns before the first field is begun and leaves no
// half-written record in the file.
bool KrzV7GeometryWriter::WriteShapeRecord(KrzShape& shape)
{
    KrzGeometry* base = shape.GetBaseGeometry();
    // A record holds differences only, so a shape without a base geometry cannot be expressed and
    // nothing is written.
    if (base == nullptr) return false;
    KrzMatrix pivot;
    base->CopyPivot(pivot);

    const int pointCount = base->ControlPointCount();
    // With different point counts the points cannot be paired by index, so no changes are
    // collected and the record falls back to the single entry below.
    const bool sameCount = pointCount > 0 && shape.ControlPointCount() == pointCount;
    const KrzVector4* basePoints = base->ControlPoints();
    const KrzVector4* shapePoints = shape.ControlPoints();
    KrzArray<std::int32_t> indexes;
    if (sameCount && !KrzFormatWriterV7::CollectChangedPointIndexes(basePoints, shapePoints, pointCount, indexes)) {
        ReportOutOfMemory();
        return false;
    }
    // The record is not left empty: a shape equal to its base is written as index 0 with one
    // triple. The field writers rely on this when they take the address of element 0.
    if (indexes.GetCount() == 0 && indexes.Add(0) < 0) {
        ReportOutOfMemory();
        return false;
    }
    const int n = indexes.GetCount();
    KrzArray<double> deltas;
    KrzArray<double> normals;
    // The base decides whether the record has normals. A shape without a normal element of its own
    // still gets the field, with no deltas computed for it.
    const bool withNormals = base->GetAttributeKind() == KrzNodeAttributeKind::Mesh && base->NormalElementAt(0) != nullptr;
    if (!deltas.Resize(3 * n) || (withNormals && !CollectNormalDeltas(*base, shape, pivot, indexes, normals))) {
        ReportOutOfMemory();
        return false;
    }
    // Without matching counts the fallback index 0 may lie outside the shape's or the base's
    // points, so they are not read then.
    for (int k = 0; sameCount && k < n; ++k) {
        const int i = indexes[k];
        const KrzVector4 delta = Delta(pivot, shapePoints[i], basePoints[i]);
        deltas[3 * k] = delta.x;
        deltas[3 * k + 1] = delta.y;
        deltas[3 * k + 2] = delta.z;
    }

    // Decides the opening and the closing of the record together; a block begun here must be ended
    // by the matching test after the arrays.
    const bool inlineLayout = mVersionNumber == kInlineShapeVersion;
    if (inlineLayout) {
        mFile.BeginWriteField("Shape");
        mFile.PutString(shape.GetName());
        mFile.BeginWriteBlock();
    } else {
        mFile.WriteIntField("Version", 100);
    }
    // The arrays run in parallel: entry k of the indexes belongs to doubles 3k to 3k + 2 of the
    // vertices and normals. For indexes 4 and 9, doubles 3 to 5 are the move of point 9.
    PutIntField(mFile, "Indexes", indexes);
    PutDoubleField(mFile, "Vertices", deltas);
    if (withNormals) PutDoubleField(mFile, "Normals", normals);
    if (inlineLayout) mFile.EndWriteBlockAndField();
    return true;
}

bool KrzV7GeometryWriter::WriteInlineShapes(KrzGeometryBase& geometry)
{
    // Other versions, trim surfaces and objects that are not a KrzGeometry have nothing to write
    // here, which is success. The class test must also come before the downcast below.
    if (mVersionNumber != kInlineShapeVersion || geometry.GetAttributeKind() == KrzNodeAttributeKind::TrimNurbsSurface ||
        !geometry.IsA(KrzGeometry::ClassId)) {
        return true;
    }
    const KrzGeometry& owner = static_cast<const KrzGeometry&>(geometry);
    bool ok = true;
    const int blendShapes = owner.DeformerCount(KrzDeformer::TypeBlendShape);
    for (int b = 0; b < blendShapes; ++b) {
        const auto* blendShape = static_cast<const KrzBlendShape*>(owner.DeformerAt(b, KrzDeformer::TypeBlendShape));
        const int channels = blendShape != nullptr ? blendShape->ChannelCount() : 0;
        for (int c = 0; c < channels; ++c) {
            const KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            // Only the target at position 0 of a channel is written, which matches the inline
            // reader: it makes one channel with one target from each record.
            KrzShape* target = channel != nullptr ? channel->TargetAt(0) : nullptr;
            // The call stands to the left of &&, so the remaining shapes are still written after
            // one fails, while the failure stays in the result.
            if (target != nullptr) ok = WriteShapeRecord(*target) && ok;
        }
    }
    return ok;
}

bool KrzFormatWriterV7::WriteShapeBody(KrzShape* shape)
{
    if (shape == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    // The layout follows the version number passed here, so a shape object goes through the same
    // code as an inline shape.
    return KrzV7GeometryWriter(*mImpl->file, VersionNameNumber(), mImpl->status).WriteShapeRecord(*shape);
}

bool KrzFormatWriterV7::WriteGeometryWeightedMapBody(KrzGeometryWeightedMap* map)
{
    if (map == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    const KrzIndexMapping* mapping = map->Mapping();
    // Side 0 of the mapping is the sources and side 1 the destinations. A map without a mapping is
    // written with both counts 0 and no relation fields.
    const int sources = mapping != nullptr ? mapping->ElementCount(0) : 0;
    file.WriteIntField("Version", 100);
    file.WriteIntField("SourceCount", sources);
    file.WriteIntField("DestinationCount", mapping != nullptr ? mapping->ElementCount(1) : 0);
    for (int i = 0; i < sources; ++i) {
        const int relations = mapping->RelationCount(0, i);
        // A source without relations gets no field, yet it is included in "SourceCount", so the
        // size of the side is kept.
        if (relations <= 0) continue;
        file.BeginWriteField("IndexMapping");
        // Order of the values: source, number of pairs, then destination and weight for each pair.
        // Source 3 tied to 7 with 0.25 and to 9 with 0.75 is written as 3, 2, 7, 0.25, 9, 0.75.
        file.PutInt(i);
        file.PutInt(relations);
        for (int r = 0; r < relations; ++r) {
            int destination = -1;
            double weight = 0.0;
            mapping->RelationAt(0, i, r, &destination, &weight);
            file.PutInt(destination);
            file.PutDouble(weight);
        }
        file.EndWriteField();
    }
    return true;
}

bool KrzFormatWriterV7::WriteGeometryWeightedMaps(KrzDocument* document)
{
    if (document == nullptr || mImpl->cancelled) return false;
    KrzArray<KrzV7ListedObject> list;
    if (!CollectObjectsOfClass(document, KrzGeometryWeightedMap::ClassId, list)) return false;
    KrzFieldFile& file = *mImpl->file;
    // Cancelling is noticed between two maps, so a map that has been started is finished and its
    // block closed.
    for (int i = 0; i < list.GetCount() && !mImpl->cancelled; ++i) {
        auto* map = static_cast<KrzGeometryWeightedMap*>(list[i].object);
        if (!map->TestFlags(KrzObject::FlagSavable)) continue;
        // When the header is refused its field still has to be ended, or the next map would be
        // written inside it.
        if (!WriteObjectHeader(map, "GeometryWeightedMap", map->GetFileSubType())) {
            file.EndWriteField();
            continue;
        }
        file.BeginWriteBlock();
        mImpl->ReportObjectProgress(map);
        WriteGeometryWeightedMapBody(map);
        file.EndWriteBlockAndField();
    }
    return true;
}

// --- Reading ------------------------------------------------------------------------------------

namespace {

// "Indexes" of the open shape block: the index list, as many zero points, and a layer-0 normal
// element of that size.
void ReadShapeIndexes(KrzFieldFile& file, KrzShape& shape)
{
    if (!file.FindField("Indexes")) return;
    std::int64_t count = 0;
    const std::int32_t* values = file.NextIntArray(count);
    // The index count must be accepted before the copy, since it makes the room that is copied
    // into. Points and normals then get the same count: 5 indexes make a shape of 5 points,
    // however many the base has. An empty or oversized list changes nothing.
    if (count > 0 && count <= INT32_MAX && shape.SetControlPointIndexCount(static_cast<int>(count))) {
        std::memcpy(shape.ControlPointIndices(), values, static_cast<std::size_t>(count) * sizeof(std::int32_t));
        shape.ResetControlPoints(static_cast<int>(count));
        shape.PrepareNormalElement(static_cast<int>(count));
    }
    file.ReleaseField();
}

// "Vertices"; false (code 3) when it holds more triples than the shape has points.
bool ReadShapeVertices(KrzFieldFile& file, KrzShape& shape, KrzStatus* status, bool flush)
{
    if (!file.FindField("Vertices")) return true;
    std::int64_t count = 0;
    const double* values = file.NextDoubleArray(count);
    // Integer division drops an incomplete last triple: 10 doubles count as 3 triples.
    const std::int64_t triples = count / 3;
    // Tested before anything is copied, so a refused record leaves the points as they were. Fewer
    // triples than points are accepted.
    if (triples > shape.ControlPointCount()) {
        file.ReleaseField();
        if (status != nullptr) status->SetCode(KrzStatusCode::InvalidParameter, kBadShapeVertices);
        return false;
    }
    CopyTriples(values, triples, shape.ControlPoints(), shape.ControlPointCount(), flush);
    file.ReleaseField();
    return true;
}

// "Normals" into layer 0's normal element (made when missing), by control point and direct.
void ReadShapeNormals(KrzFieldFile& file, KrzShape& shape, bool flush)
{
    if (!file.FindField("Normals")) return;
    std::int64_t count = 0;
    const double* values = file.NextDoubleArray(count);
    KrzLayer* layer = shape.LayerAt(0);
    // A record without a usable index list gets here without PrepareNormalElement having run, so a
    // missing layer is appended first and its element made after it.
    if (layer == nullptr) layer = shape.LayerAt(shape.AppendLayer());
    KrzLayerElementNormal* normals = layer != nullptr ? layer->GetNormalElement() : nullptr;
    if (layer != nullptr && normals == nullptr) {
        normals = KrzLayerElementNormal::Create(&shape, "");
        if (normals != nullptr) layer->SetNormalElement(normals);
    }
    KrzLayerElementArrayVector4* direct = normals != nullptr ? normals->GetDirectArray() : nullptr;
    if (direct != nullptr) {
        normals->SetMappingMode(KrzMappingMode::ByControlPoint);
        // Indexes of an earlier layout would not fit the direct values stored next, so they are
        // emptied before the mode is changed.
        if (normals->GetReferenceMode() != KrzReferenceMode::Direct && normals->GetIndexArray() != nullptr)
            normals->GetIndexArray()->Empty();
        normals->SetReferenceMode(KrzReferenceMode::Direct);
        // The array is not resized: its present count limits the copy. Surplus normals are dropped
        // silently, unlike surplus vertices, which end the read.
        const int size = direct->Count();
        void* data = size > 0 ? direct->GetLocked(KrzLayerElementArray::ReadWriteAccess) : nullptr;
        if (data != nullptr) {
            CopyTriples(values, count / 3, static_cast<KrzVector4*>(data), size, flush);
            direct->Release(data);
        }
    }
    file.ReleaseField();
}

} // namespace

bool KrzFormatReaderV7::ReadShapeBody(KrzShape* shape)
{
    if (shape == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    file.ReadIntField("Version", 100);
    // Must stay ahead of the vertices and normals: it sets the point count that the first is
    // checked against and the normal count that limits the second.
    ReadShapeIndexes(file, *shape);
    // A refused vertex field ends the read here, before normals, progress and properties. The last
    // argument asks for flushing, which the inline reader does not.
    if (!ReadShapeVertices(file, *shape, mImpl->status, true)) return false;
    ReadShapeNormals(file, *shape, true);
    mImpl->ReportObjectProgress(shape);
    ReadObjectProperties(shape);
    return true;
}

bool KrzFormatReaderV7::ReadInlineShapeData(KrzShape* shape)
{
    if (shape == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    // A "Shape" field without a block is an empty shape rather than an error, so the caller still
    // attaches it to a channel.
    if (!file.HasFieldBlock()) return true;
    if (!file.EnterFieldBlock()) return false;
    ReadShapeIndexes(file, *shape);
    const bool ok = ReadShapeVertices(file, *shape, mImpl->status, false);
    if (ok) ReadShapeNormals(file, *shape, false);
    // Left on failure too, so that the caller's ReleaseField meets the field it found.
    file.LeaveFieldBlock();
    return ok;
}

bool KrzFormatReaderV7::ReadInlineShapes(KrzGeometry* geometry)
{
    if (geometry == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    if (!mImpl->GetBoolOption(kShapeOption, true)) return true;
    KrzFieldFile& file = *mImpl->file;
    // A blend shape that would end without channels is not made at all.
    if (file.CountFieldInstances("Shape") <= 0) return true;
    KrzDocument* document = mImpl->document;
    KrzBlendShape* blendShape =
        document != nullptr ? KrzBlendShape::Create(document, "") : KrzBlendShape::Create(mImpl->manager, "");
    if (blendShape == nullptr) return false;
    // Attached before any channel exists; the check at the end of the function destroys it again
    // if none was added.
    geometry->AttachDeformer(blendShape);

    KrzString blendShapeName;
    bool ok = true;
    for (int k = 0; file.FindField("Shape"); ++k) {
        const char* value = file.GetValueCount() > 0 ? file.NextString() : "";
        const KrzString shapeName = KrzObject::StripNameSpaceText(value != nullptr ? value : "");
        const char* text = shapeName.Text();
        // The last dot splits the name: "Face.Smile" belongs to blend shape "Face" and channel
        // "Smile", and "A.B.C" to "A.B" and "C". Without a dot the whole text names the channel.
        // The shape itself keeps the full text.
        const char* dot = std::strrchr(text, '.');
        const char* channelName = dot != nullptr ? dot + 1 : text;
        // Only the first record names the blend shape. If it has no dot the name stays empty,
        // whatever the later records hold.
        if (k == 0 && dot != nullptr) blendShapeName = KrzString(text, static_cast<std::size_t>(dot - text));

        KrzShape* shape = document != nullptr ? KrzShape::Create(document, text) : KrzShape::Create(mImpl->manager, text);
        if (shape == nullptr) {
            ok = false;
            break;
        }
        // A shape that cannot be read or attached is destroyed and the loop goes on without
        // changing the result; only a shape that cannot be created makes the result false.
        if (ReadInlineShapeData(shape)) {
            KrzBlendShapeChannel* channel = document != nullptr ? KrzBlendShapeChannel::Create(document, channelName)
                                                                : KrzBlendShapeChannel::Create(mImpl->manager, channelName);
            // Evaluated from left to right: the channel must exist and be in the blend shape
            // before it receives its target. If a step fails, both objects are destroyed.
            const bool attached = channel != nullptr && blendShape->AttachChannel(channel) && channel->AttachTarget(shape, 100.0);
            if (!attached) {
                shape->Destroy();
                if (channel != nullptr) channel->Destroy();
            }
        } else {
            shape->Destroy();
        }
        file.ReleaseField();
    }
    blendShape->SetName(blendShapeName.Text());
    if (blendShape->ChannelCount() == 0) blendShape->Destroy();
    return ok;
}

bool KrzFormatReaderV7::ReadGeometryWeightedMap(KrzGeometryWeightedMap* map)
{
    if (map == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    KrzFieldFile& file = *mImpl->file;
    file.ReadIntField("Version", 100);
    mImpl->ReportObjectProgress(map);
    // Older writers put a properties block here; it is read when present.
    ReadObjectProperties(map);
    // Both counts must be positive and bounded before a mapping of that size is made.
    constexpr std::int32_t kMaxElements = std::int32_t(1) << 24;
    // The default of 0 makes a missing count fail the range test below, just like a written 0.
    const std::int32_t sources = file.ReadIntField("SourceCount", 0);
    const std::int32_t destinations = file.ReadIntField("DestinationCount", 0);
    if (sources <= 0 || destinations <= 0 || sources > kMaxElements || destinations > kMaxElements) {
        if (mImpl->status != nullptr)
            mImpl->status->SetCode(KrzStatusCode::InvalidParameter, "Invalid element count of a geometry weighted map");
        return false;
    }
    KrzIndexMapping* mapping = KrzIndexMapping::Create(sources, destinations);
    if (mapping == nullptr) {
        if (mImpl->status != nullptr) mImpl->status->Set(KrzStatusCode::InsufficientMemory);
        return false;
    }
    // A field whose source lies outside its side is skipped; a relation count past the pairs
    // present reads the pairs there are; a destination outside its side skips its pair.
    while (file.FindField("IndexMapping")) {
        // A field without values yields source -1, which the range test refuses.
        const std::int64_t source = file.GetRemainingValueCount() > 0 ? file.NextInt() : -1;
        const std::int64_t relations = file.GetRemainingValueCount() > 0 ? file.NextInt() : 0;
        if (source >= 0 && source < sources) {
            for (std::int64_t r = 0; r < relations && file.GetRemainingValueCount() >= 2; ++r) {
                // Both values of a pair are taken before the destination is tested; otherwise a
                // skipped pair would leave its weight to be read as the next destination.
                const std::int32_t destination = file.NextInt();
                const double weight = file.NextDouble();
                if (destination >= 0 && destination < destinations)
                    mapping->AddRelation(static_cast<int>(source), destination, weight);
            }
        }
        file.ReleaseField();
    }
    const bool replaced = map->ReplaceMapping(mapping);
    // This function remains the owner of the mapping it created and destroys it whether or not the
    // replacement succeeded.
    KrzIndexMapping::Destroy(mapping);
    if (!replaced && mImpl->status != nullptr) mImpl->status->Set(KrzStatusCode::InsufficientMemory);
    return replaced;
}

bool KrzFormatReaderV7::ReadGeometryLinks(KrzGeometry* geometry)
{
    if (geometry == nullptr || mImpl == nullptr || mImpl->file == nullptr) return false;
    if (!mImpl->GetBoolOption(kLinkOption, true)) return true;
    KrzFieldFile& file = *mImpl->file;
    KrzDocument* document = mImpl->document;
    KrzSkin* skin = nullptr;
    while (file.FindField("Link")) {
        KrzCluster* cluster =
            document != nullptr ? KrzCluster::Create(document, "") : KrzCluster::Create(mImpl->manager, "");
        // Each cluster ends in one of two ways: a skin takes it, or it is destroyed here. A link
        // that cannot be read does not stop the loop or change the result.
        if (cluster != nullptr && ReadLegacyClusterLink(cluster)) {
            if (skin == nullptr) {
                // A skin the geometry holds already takes the clusters (none does while a file is read).
                skin = static_cast<KrzSkin*>(geometry->DeformerAt(0, KrzDeformer::TypeSkin));
                // The skin is made only after a first link was read, so a geometry without
                // readable links does not gain an empty deformer.
                if (skin == nullptr) {
                    skin = document != nullptr ? KrzSkin::Create(document, "") : KrzSkin::Create(mImpl->manager, "");
                    if (skin != nullptr) geometry->AttachDeformer(skin);
                }
            }
            if (skin == nullptr || !skin->AddCluster(cluster)) cluster->Destroy();
        } else if (cluster != nullptr) {
            cluster->Destroy();
        }
        file.ReleaseField();
    }
    return true;
}

} // namespace krzsdk
