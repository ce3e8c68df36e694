// The shape records (blend-shape targets) of version 6 geometry blocks: the points (and, for
// meshes, the normals) that differ from the base geometry, as deltas.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsI.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzValueLists.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzDocument.h"

#include <cstring>

namespace krzsdk {

namespace {

// Stores blend-shape targets as sparse differences from a base geometry and rebuilds them from
// that form. Writing walks the geometry's blend-shape deformers and turns the first target of a
// channel into one "Shape" field: indices of the moved points, their deltas and, for meshes,
// normal deltas. Reading attaches a new blend shape to the geometry and makes one shape and one
// channel per field, starting from a copy of the base points and adding the deltas. The lists are
// tied by position alone: triplet k belongs to index k. The version5 flag changes just how normals
// are handled.
constexpr const char kShapeOption[] = "Import|AdvOptGrp|FileFormat|Krz|Shape";

// Both points go through the pivot before the subtraction, so a translation in the pivot cancels
// out while rotation and scale stay in the result. With a pivot that moves x by 10, a point moved
// from 1 to 3 gives 13 - 11 = 2. The result is a difference and not a position, so w is 0.
KrzVector4 Delta(const KrzMatrix& pivot, const KrzVector4& moved, const KrzVector4& base) noexcept
{
    const KrzVector4 a = pivot.TransformPoint(moved);
    const KrzVector4 b = pivot.TransformPoint(base);
    return KrzVector4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0);
}

// Exact comparison: a NaN on either side counts as a difference.
bool Differs(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return !(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z);
}

// The first normal element found in the geometry's layers.
KrzLayerElementNormal* FirstNormals(KrzGeometryBase& geometry) noexcept
{
    for (int l = 0; l < geometry.LayerCount(); ++l) {
        if (KrzLayerElementNormal* normals = geometry.LayerAt(l)->GetNormalElement()) return normals;
    }
    return nullptr;
}

// The index is a slot of the direct array, not a control point; callers resolve mapping and index
// array first. The value is zeroed up front, so an element without a direct array reads as a zero
// normal.
KrzVector4 NormalAt(KrzLayerElementNormal& element, int index) noexcept
{
    KrzVector4 value(0.0, 0.0, 0.0, 0.0);
    if (KrzLayerElementArray* direct = element.GetDirectArrayBase()) direct->CopyOut(index, &value);
    return value;
}

// The field is opened and closed even for an empty list, so it is present in the file either way.
// The address of element 0 is taken just when there is an element 0.
void PutDoubles(KrzFieldFile& file, const char* name, KrzArray<double>& values)
{
    file.BeginWriteField(name);
    if (values.GetCount() > 0) KrzPutValues(file, values.GetCount(), values.GetAddressAt(0));
    file.EndWriteField();
}

} // namespace

// The pointers are tested here because the record function takes references. A null shape, base or
// file gives false with nothing written. A null name is let through, since the record then uses
// the shape's own name.
bool KrzFormatWriterV6::WriteShape(KrzShape* shape, const char* name, KrzGeometry* base)
{
    KrzFieldFile* file = mImpl->file;
    if (shape == nullptr || base == nullptr || file == nullptr) return false;
    return KrzV6WriteShapeRecord(*file, *shape, name, *base, false);
}

// Works in three steps: collect the indices of points that differ, compute their deltas, then
// write both lists and the normals of a mesh. The comparison uses the raw points; the pivot enters
// just in the stored deltas. Each list after the index list must hold exactly one triplet per
// index, because the reader pairs them by position.
bool KrzV6WriteShapeRecord(KrzFieldFile& fileRef, KrzShape& shapeRef, const char* name, KrzGeometry& baseRef, bool version5)
{
    KrzFieldFile* file = &fileRef;
    KrzShape* shape = &shapeRef;
    KrzGeometry* base = &baseRef;
    KrzMatrix pivot;
    base->CopyPivot(pivot);
    const int count = base->ControlPointCount();
    const KrzVector4* basePoints = base->ControlPoints();
    const KrzVector4* shapePoints = shape->ControlPoints();
    // Points are compared one to one, so a shape with another point count, an empty base or a null
    // point array gives no differences and ends up with the placeholder index below.
    const bool sameCount = count > 0 && shape->ControlPointCount() == count && basePoints != nullptr && shapePoints != nullptr;
    KrzArray<std::int32_t> indexes;
    for (int i = 0; sameCount && i < count; ++i) {
        if (Differs(shapePoints[i], basePoints[i]) && indexes.Add(i) < 0) return false;
    }
    // A record holds at least one index. Without differences, index 0 goes out with a zero delta,
    // which leaves the shape equal to its base when it is added on reading. The flag stays false
    // in that case, so the loops below do not touch the point arrays, which may be null.
    const bool deltas = indexes.GetCount() > 0;
    if (!deltas && indexes.Add(0) < 0) return false;
    const int n = indexes.GetCount();

    KrzArray<double> points;
    // Room for all triplets is reserved here, which is why the results of the Add calls in the
    // loop are not tested. Two moved points need six doubles.
    if (!points.Reserve(3 * n)) return false;
    for (int k = 0; k < n; ++k) {
        const KrzVector4 d = deltas ? Delta(pivot, shapePoints[indexes[k]], basePoints[indexes[k]]) : KrzVector4(0.0, 0.0, 0.0, 0.0);
        points.Add(deltas ? d.x : 0.0);
        points.Add(deltas ? d.y : 0.0);
        points.Add(deltas ? d.z : 0.0);
    }

    // The index list and the point deltas are complete before the field is opened, so a failure
    // while gathering them leaves nothing in the file.
    file->BeginWriteField("Shape");
    file->PutString(name != nullptr ? name : shape->GetName());
    file->BeginWriteBlock();
    file->BeginWriteField("Indexes");
    KrzPutValues(*file, n, indexes.GetAddressAt(0));
    file->EndWriteField();
    PutDoubles(*file, "Vertices", points);

    // Stays null for anything but a mesh, and no "Normals" field is written then.
    KrzLayerElementNormal* baseNormals =
        base->GetAttributeKind() == KrzNodeAttributeKind::Mesh ? FirstNormals(*base) : nullptr;
    // Version 5 writes "Normals" for each mesh, filled with zeros where no deltas can be formed.
    // Version 6 writes the field just when the base mesh has a normal element.
    if (version5 && base->GetAttributeKind() == KrzNodeAttributeKind::Mesh) {
        // Deltas only between two by-point, direct normal sets of one normal per point.
        KrzLayerElementNormal* shapeNormals = FirstNormals(*shape);
        // Under these conditions a control point index is also the slot in the direct array, so
        // the indices gathered for the points serve for the normals without any translation.
        auto byPoint = [](KrzLayerElementNormal* element, int points) {
            const KrzLayerElementArray* direct = element != nullptr ? element->GetDirectArrayBase() : nullptr;
            return direct != nullptr && element->GetMappingMode() == KrzMappingMode::ByControlPoint &&
                   element->GetReferenceMode() == KrzReferenceMode::Direct && direct->Count() == points;
        };
        // When deltas is true the two point counts are equal, so each gathered index lies inside
        // both normal arrays.
        const bool normalDeltas = deltas && byPoint(baseNormals, count) && byPoint(shapeNormals, shape->ControlPointCount());
        KrzArray<double> normals;
        if (!normals.Reserve(3 * n)) return false;
        for (int k = 0; k < n; ++k) {
            KrzVector4 d(0.0, 0.0, 0.0, 0.0);
            if (normalDeltas) d = Delta(pivot, NormalAt(*shapeNormals, indexes[k]), NormalAt(*baseNormals, indexes[k]));
            normals.Add(d.x);
            normals.Add(d.y);
            normals.Add(d.z);
        }
        PutDoubles(*file, "Normals", normals);
        // Cleared so that the version 6 branch below does not write a second "Normals" field.
        baseNormals = nullptr;
    }
    if (baseNormals != nullptr) {
        KrzLayerElementNormal* shapeNormals = FirstNormals(*shape);
        const KrzLayerElementArray* baseDirect = baseNormals->GetDirectArrayBase();
        const KrzLayerElementArray* shapeDirect = shapeNormals != nullptr ? shapeNormals->GetDirectArrayBase() : nullptr;
        const int normalCount = baseDirect != nullptr ? baseDirect->Count() : 0;
        const KrzMappingMode mapping = baseNormals->GetMappingMode();
        const KrzReferenceMode reference = baseNormals->GetReferenceMode();
        // The same slot is read from both elements, so their counts, mapping modes and reference
        // modes must agree. With a mapping other than the two listed, the deltas stay zero.
        const bool normalDeltas = deltas && shapeDirect != nullptr && shapeDirect->Count() == normalCount &&
                                  shapeNormals->GetMappingMode() == mapping && shapeNormals->GetReferenceMode() == reference &&
                                  (mapping == KrzMappingMode::ByControlPoint || mapping == KrzMappingMode::ByPolygonVertex);
        // By polygon vertex and indexed: the first corner of each control point, in one pass.
        KrzArray<std::int32_t> firstCorner;
        const bool byCorner = normalDeltas && reference != KrzReferenceMode::Direct && mapping == KrzMappingMode::ByPolygonVertex;
        if (byCorner) {
            const auto* mesh = static_cast<const KrzMesh*>(base);
            const std::int32_t* corners = mesh->PolygonCornerIndices();
            if (!firstCorner.Resize(count)) return false;
            for (int i = 0; i < count; ++i) firstCorner[i] = -1;
            // Running from the last corner down lets the lowest corner of a point be the last one
            // stored. With corners {2, 0, 2} and three points, point 2 is set to 2 and then to 0,
            // point 0 gets 1, and point 1, which no corner uses, keeps -1.
            for (int c = mesh->CornerCount() - 1; corners != nullptr && c >= 0; --c) {
                if (corners[c] >= 0 && corners[c] < count) firstCorner[corners[c]] = c;
            }
        }
        const KrzLayerElementArrayInt* indexArray = baseNormals->GetIndexArray();
        KrzArray<double> normals;
        if (!normals.Reserve(3 * n)) return false;
        for (int k = 0; k < n; ++k) {
            // The position goes from control point to corner to direct slot, and -1 at any stage
            // means that no normal was found. A point 2 with first corner 4, where entry 4 of the
            // index array is 7, ends at slot 7.
            std::int64_t position = normalDeltas ? indexes[k] : -1;
            if (byCorner && position >= 0) position = position < firstCorner.GetCount() ? firstCorner[static_cast<int>(position)] : -1;
            if (normalDeltas && position >= 0 && reference != KrzReferenceMode::Direct)
                position = indexArray != nullptr && position < indexArray->Count() ? indexArray->GetAt(static_cast<int>(position)) : -1;
            KrzVector4 d(0.0, 0.0, 0.0, 0.0);
            // A position of 0 or more implies that both direct arrays hold normalCount entries, so
            // one test covers both reads. An unresolved position still adds a zero triplet, which
            // keeps triplet k matched to index k.
            if (position >= 0 && position < normalCount) {
                d = Delta(pivot, NormalAt(*shapeNormals, static_cast<int>(position)), NormalAt(*baseNormals, static_cast<int>(position)));
            }
            normals.Add(d.x);
            normals.Add(d.y);
            normals.Add(d.z);
        }
        PutDoubles(*file, "Normals", normals);
    }
    file->EndWriteBlockAndField();
    return true;
}

// Writes one record per channel that has a target, under the target's own name. The deformer and
// the channel get no record of their own; the reader derives their names from the shape name. A
// null geometry has nothing to write and counts as success.
bool KrzFormatWriterV6::WriteGeometryShapes(KrzGeometry* geometry)
{
    if (geometry == nullptr) return true;
    const int blendShapes = geometry->DeformerCount(KrzDeformer::TypeBlendShape);
    for (int b = 0; b < blendShapes; ++b) {
        const auto* blendShape = static_cast<const KrzBlendShape*>(geometry->DeformerAt(b, KrzDeformer::TypeBlendShape));
        const int channels = blendShape != nullptr ? blendShape->ChannelCount() : 0;
        for (int c = 0; c < channels; ++c) {
            const KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
            KrzShape* target = channel != nullptr ? channel->TargetAt(0) : nullptr;
            if (target != nullptr) WriteShape(target, target->GetName(), geometry);
        }
    }
    return true;
}

// Gathers the shape records of the geometry under one new blend shape, whatever number of
// deformers they came from. With the import option off, or without a geometry or file, it returns
// true and leaves the fields unread. Objects are created in the document when there is one,
// otherwise in the manager.
bool KrzFormatReaderV6::ReadShapes(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetFieldFile();
    if (geometry == nullptr || file == nullptr) return true;
    if (!GetBoolOption(kShapeOption, true)) return true;
    KrzDocument* document = mImpl->document;
    KrzManager* manager = GetManager();
    KrzBlendShape* blendShape = document != nullptr ? KrzBlendShape::Create(document, "") : KrzBlendShape::Create(manager, "");
    if (blendShape == nullptr) return false;
    geometry->AttachDeformer(blendShape);

    KrzString blendShapeName;
    bool ok = true;
    for (int n = 0; file->FindField("Shape"); ++n) {
        const char* value = file->GetValueCount() > 0 ? file->NextString() : "";
        const KrzString fullName = KrzObject::StripNameSpaceText(value != nullptr ? value : "");
        const char* text = fullName.Text();
        const char* dot = std::strrchr(text, '.');
        const char* channelName = dot != nullptr ? dot + 1 : text;
        // The name is split at its last dot: "Face.Smile" names the blend shape "Face" and the
        // channel "Smile", and "A.B.C" gives "A.B" and "C". Just the first record decides the
        // blend shape's name; without a dot there the name stays empty and the whole text names
        // the channel.
        if (n == 0 && dot != nullptr) blendShapeName = KrzString(text, static_cast<std::size_t>(dot - text));

        KrzShape* shape = document != nullptr ? KrzShape::Create(document, text) : KrzShape::Create(manager, text);
        KrzBlendShapeChannel* channel = nullptr;
        if (shape != nullptr) {
            ReadShapeBody(shape, geometry);
            channel = document != nullptr ? KrzBlendShapeChannel::Create(document, channelName)
                                          : KrzBlendShapeChannel::Create(manager, channelName);
        }
        // Released before the results are tested, so the break below does not leave the field
        // open.
        file->ReleaseField();
        if (shape == nullptr || channel == nullptr) {
            if (shape != nullptr) shape->Destroy();
            ok = false;
            break;
        }
        // If the channel cannot be attached, the target is not tried. Either failure drops this
        // pair and goes on with the next record, while a failed creation above ends the loop and
        // makes the result false.
        if (!blendShape->AttachChannel(channel) || !channel->AttachTarget(shape, 100.0)) {
            shape->Destroy();
            channel->Destroy();
        }
    }
    blendShape->SetName(blendShapeName.Text());
    // The blend shape was attached before any record was known, so one that gained no channel is
    // destroyed again.
    if (blendShape->ChannelCount() == 0) blendShape->Destroy();
    return ok;
}

bool KrzFormatReaderV6::ReadShapeBody(KrzShape* shape, KrzGeometry* base)
{
    KrzFieldFile* file = GetFieldFile();
    if (shape == nullptr || base == nullptr || file == nullptr) return true;
    return KrzV6ReadShapeBlock(*file, *shape, *base, false);
}

// Rebuilds one shape in absolute terms: base values are copied first and the stored deltas added
// to them. The index list is read first because both delta lists depend on it. A field without a
// block leaves the shape as it was and returns true.
bool KrzV6ReadShapeBlock(KrzFieldFile& fileRef, KrzShape& shapeRef, KrzGeometry& baseRef, bool version5)
{
    KrzFieldFile* file = &fileRef;
    KrzShape* shape = &shapeRef;
    KrzGeometry* base = &baseRef;
    if (!file->EnterFieldBlock()) return true;
    KrzValueRun run;
    std::int64_t indexCount = 0;
    const std::int32_t* indexes = nullptr;
    // Held until the block is left: the values stay valid while the field is open.
    const bool hasIndexes = file->FindField("Indexes");
    // The indices are copied, because they are needed for "Vertices" and "Normals" after their own
    // field has been released and after run has been used for other values. If the list cannot
    // grow, it stays short, and the loops below stop at its length.
    KrzArray<std::int32_t> list;
    if (hasIndexes) {
        indexes = KrzNextValues<std::int32_t>(*file, indexCount, run);
        for (std::int64_t i = 0; indexes != nullptr && i < indexCount; ++i) {
            if (list.Add(indexes[i]) < 0) break;
        }
        file->ReleaseField();
    }

    const int points = base->ControlPointCount();
    // The base points go in first, so points that the record does not list keep their base
    // position.
    if (shape->InitControlPoints(points) && points > 0 && base->ControlPoints() != nullptr && shape->ControlPoints() != nullptr) {
        std::memcpy(shape->ControlPoints(), base->ControlPoints(), static_cast<std::size_t>(points) * sizeof(KrzVector4));
    }
    if (file->FindField("Vertices")) {
        std::int64_t count = 0;
        const double* values = KrzNextValues<double>(*file, count, run);
        KrzVector4* out = shape->ControlPoints();
        // Runs over whole triplets and known indices, whichever ends first: 7 values make 2
        // triplets, so a third index is left without a delta. An index listed twice receives both
        // deltas, since they are added.
        for (std::int64_t i = 0; values != nullptr && out != nullptr && i < count / 3 && i < list.GetCount(); ++i) {
            const std::int32_t target = list[static_cast<int>(i)];
            // An index from the file may lie outside the base. Skipping with continue still
            // advances i, so the following triplets stay matched to their own indices.
            if (target < 0 || target >= points) continue;
            out[target].x += values[3 * i];
            out[target].y += values[3 * i + 1];
            out[target].z += values[3 * i + 2];
        }
        file->ReleaseField();
    }

    if (version5 && base->GetAttributeKind() == KrzNodeAttributeKind::Mesh) {
        // Only into a normal element the shape already holds, sized by the values.
        KrzLayer* layer = shape->LayerCount() > 0 ? shape->LayerAt(0) : nullptr;
        KrzLayerElementNormal* normals = layer != nullptr ? layer->GetNormalElement() : nullptr;
        KrzLayerElementArray* direct = normals != nullptr ? normals->GetDirectArrayBase() : nullptr;
        if (direct != nullptr && file->FindField("Normals")) {
            std::int64_t count = 0;
            const double* values = KrzNextValues<double>(*file, count, run);
            normals->SetMappingMode(KrzMappingMode::ByControlPoint);
            if (count / 3 <= INT32_MAX) direct->SetCount(static_cast<int>(count / 3));
            const int normalCount = direct->Count();
            for (std::int64_t i = 0; values != nullptr && i < count / 3 && i < list.GetCount(); ++i) {
                const std::int32_t target = list[static_cast<int>(i)];
                if (target < 0 || target >= normalCount) continue;
                KrzVector4 normal;
                // The array hands out and takes back whole entries, so the normal is copied out,
                // changed and written back.
                direct->CopyOut(target, &normal);
                normal.x += values[3 * i];
                normal.y += values[3 * i + 1];
                normal.z += values[3 * i + 2];
                direct->Overwrite(target, &normal);
            }
            file->ReleaseField();
        }
    } else if (base->GetAttributeKind() == KrzNodeAttributeKind::Mesh) {
        if (shape->LayerCount() == 0) shape->AppendLayer();
        KrzLayer* layer = shape->LayerAt(0);
        KrzLayerElementNormal* normals = layer != nullptr ? layer->GetNormalElement() : nullptr;
        if (layer != nullptr && normals == nullptr) {
            normals = KrzLayerElementNormal::Create(shape, "");
            if (normals != nullptr) layer->SetNormalElement(normals);
        }
        KrzLayer* baseLayer = base->LayerCount() > 0 ? base->LayerAt(0) : nullptr;
        KrzLayerElementNormal* baseNormals = baseLayer != nullptr ? baseLayer->GetNormalElement() : nullptr;
        KrzLayerElementArray* direct = normals != nullptr ? normals->GetDirectArrayBase() : nullptr;
        if (normals != nullptr) {
            normals->SetMappingMode(KrzMappingMode::ByControlPoint);
            normals->SetReferenceMode(KrzReferenceMode::Direct);
            // The base normals are copied in as the starting value that the deltas are added to,
            // as with the points.
            if (baseNormals != nullptr && baseNormals->GetDirectArrayBase() != nullptr && direct != nullptr)
                direct->AssignFrom(*baseNormals->GetDirectArrayBase());
        }
        const int normalCount = direct != nullptr ? direct->Count() : 0;
        // Without entries there is nothing to add the deltas to, so the field is not even opened.
        if (normalCount > 0 && file->FindField("Normals")) {
            std::int64_t count = 0;
            const double* values = KrzNextValues<double>(*file, count, run);
            for (std::int64_t i = 0; values != nullptr && i < count / 3 && i < list.GetCount(); ++i) {
                const std::int32_t target = list[static_cast<int>(i)];
                if (target < 0 || target >= normalCount) continue;
                KrzVector4 normal;
                direct->CopyOut(target, &normal);
                normal.x += values[3 * i];
                normal.y += values[3 * i + 1];
                normal.z += values[3 * i + 2];
                direct->Overwrite(target, &normal);
            }
            file->ReleaseField();
        }
    }
    file->LeaveFieldBlock();
    return true;
}

} // namespace krzsdk
