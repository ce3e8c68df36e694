// The mesh, subdivision and weighted-map records of version 6, and the writer's records of node
// attributes and geometries written as objects of their own. The mesh fields share the version 7
// reader (every corner and edge checked against its count) and writer.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6RecordsI.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7GeometryRecords.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/attributes/KrzIndexMapping.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"

#include <cstring>

namespace krzsdk {

namespace {

// Reads and writes the contents of mesh, subdivision and weighted-map blocks, and walks a document
// to write weighted maps and node attributes as records of their own. The body methods work inside
// a block that is already open, while the two walks open and close a head and a block around each
// object. On reading, the shared propertiesByCaller flag decides whether a body reads the property
// block itself or leaves it to its caller. The smoothing test below serves the mesh writer, which
// converts a temporary copy when the target calls for edge smoothing.
bool HasPolygonSmoothing(KrzMesh& mesh) noexcept
{
    for (int l = 0; l < mesh.LayerCount(); ++l) {
        // Every layer is asked, because the polygon smoothing may sit on a later layer only. An
        // element that is mapped another way or is indexed does not count.
        const KrzLayerElement* smoothing = mesh.LayerAt(l)->GetElement(8);
        if (smoothing != nullptr && smoothing->GetMappingMode() == KrzMappingMode::ByPolygon &&
            smoothing->GetReferenceMode() == KrzReferenceMode::Direct)
            return true;
    }
    return false;
}

} // namespace

bool KrzFormatReaderV6::ReadMeshBody(KrzMesh* mesh)
{
    KrzFieldFile* file = GetFieldFile();
    // Having nothing to read into or from counts as success, so true does not prove that a mesh
    // was filled.
    if (mesh == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    // The value is dropped: no later step depends on the geometry version.
    file->ReadIntField("GeometryVersion", 0);
    reader.ReadSubdivisionSettings(*mesh);
    // Vertices come first, since polygon corners are checked against the number of control points;
    // edges follow the polygons whose corners they join.
    reader.ReadMeshVertices(*mesh);
    reader.ReadMeshPolygons(*mesh);
    reader.ReadEdges(*mesh);
    ReadLayers(mesh);
    ReadGeometryLinkClusters(mesh);
    ReadShapes(mesh);
    // When the caller reads the property block itself, reading it here as well would apply it
    // twice.
    if (!mImpl->recordsI.propertiesByCaller) ReadObjectProperties(mesh, file, true);
    return true;
}

bool KrzFormatReaderV6::ReadSubdivBody(KrzSubDiv* subdivision)
{
    KrzFieldFile* file = GetFieldFile();
    if (subdivision == nullptr || file == nullptr) return true;
    file->ReadIntField("GeometryVersion", 0);
    // Level meshes are connected later; a count beyond what a file can hold makes no table.
    const std::int32_t levels = file->ReadIntField("LevelCount", 0);
    // A count of 1024 is taken as it stands, while 1025 or -1 gives zero levels; the remaining
    // fields are read in either case.
    subdivision->InitSubdivLevel(levels >= 0 && levels <= 1024 ? levels : 0, 0, 3);
    subdivision->SetCurrentLevel(file->ReadIntField("CurrentLevel", 0));
    subdivision->SetSmoothness(file->ReadIntField("Smoothness", 0));
    if (!mImpl->recordsI.propertiesByCaller) ReadObjectProperties(subdivision, file, true);
    return true;
}

bool KrzFormatReaderV6::ReadGeometryWeightedMap(KrzGeometryWeightedMap* map)
{
    return ReadObjectProperties(map, GetFieldFile(), true);
}

bool KrzFormatWriterV6::WriteMeshBody(KrzMesh* mesh)
{
    KrzFieldFile* file = mImpl->file;
    // A mesh without control points gets no fields and no tail, and the result is still true.
    if (mesh == nullptr || file == nullptr || mesh->ControlPointCount() <= 0) return true;
    KrzV7GeometryWriter fields(*file, 0, GetStatus());
    KrzMatrix pivot;
    // Taken once from the scene's mesh and handed to either write below, so both paths use the
    // same pivot.
    mesh->CopyPivot(pivot);
    // Older targets know smoothing by edge only: a copy converted for writing carries the edges and
    // the converted elements; the scene's mesh keeps its own.
    if (KrzV6IsOlderSmoothingTarget(TargetVersionName().Text()) && HasPolygonSmoothing(*mesh)) {
        KrzMesh* copy = KrzMesh::Create(GetManager(), "");
        // If no copy can be made, control falls through to the plain write below and the mesh goes
        // out with its smoothing unconverted.
        if (copy != nullptr) {
            copy->Copy(*mesh);
            KrzGeometryOps ops(GetManager());
            // Counted before the loop, so the number of passes stays fixed while the conversions
            // change the copy's elements.
            const int count = copy->CountLayersWithKind(8);
            for (int n = 0; n < count; ++n) ops.SmoothingPolygonToEdge(copy, n);
            fields.WriteMeshFields(*copy, &pivot);
            // The tail still needs the copy, so it may be destroyed only after this call.
            WriteGeometryTailOf(copy, mesh);
            copy->Destroy();
            return true;
        }
    }
    fields.WriteMeshFields(*mesh, &pivot);
    return WriteGeometryCommon(mesh);
}

bool KrzFormatWriterV6::WriteSubdivBody(KrzSubDiv* subdivision)
{
    KrzFieldFile* file = mImpl->file;
    if (subdivision == nullptr || file == nullptr) return true;
    file->WriteIntField("GeometryVersion", 100);
    // The field names must stay the same as those ReadSubdivBody looks up.
    file->WriteIntField("LevelCount", subdivision->LevelCount());
    file->WriteIntField("CurrentLevel", subdivision->CurrentLevel());
    file->WriteIntField("Smoothness", subdivision->Smoothness());
    return true;
}

bool KrzFormatWriterV6::WriteWeightedMaps(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    if (document == nullptr || file == nullptr) return true;
    const int count = document->GetSrcObjectCount(KrzGeometryWeightedMap::ClassId);
    // Cancelling is tested between objects only, so a record that was begun is always closed.
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        auto* map = static_cast<KrzGeometryWeightedMap*>(document->GetSrcObject(KrzGeometryWeightedMap::ClassId, i));
        if (map == nullptr || !map->TestFlags(KrzObject::FlagSavable)) continue;
        // The head's result is not needed: the block follows it in every case.
        BeginObjectRecord(map, "GeometryWeightedMap");
        file->BeginWriteBlock();
        file->WriteIntField("Version", 100);
        const KrzIndexMapping* mapping = map->Mapping();
        // A map without a mapping gets two zero counts. The loop below then makes no pass, which
        // is why it can use the pointer without a test.
        const int sources = mapping != nullptr ? mapping->ElementCount(0) : 0;
        file->WriteIntField("SourceCount", sources);
        file->WriteIntField("DestinationCount", mapping != nullptr ? mapping->ElementCount(1) : 0);
        for (int e = 0; e < sources; ++e) {
            const int relations = mapping->RelationCount(0, e);
            // Sources without relations are left out, so each field has to name its source index.
            // With relation counts 2, 0 and 1, two fields are written: one starting 0, 2 and one
            // starting 2, 1. The first holds 2 + 2 * 2 = 6 values.
            if (relations <= 0) continue;
            file->BeginWriteField("IndexMapping");
            file->PutInt(e);
            file->PutInt(relations);
            for (int r = 0; r < relations; ++r) {
                // These defaults are what goes into the file if RelationAt leaves its outputs
                // unset.
                int other = -1;
                double weight = 0.0;
                mapping->RelationAt(0, e, r, &other, &weight);
                file->PutInt(other);
                file->PutDouble(weight);
            }
            file->EndWriteField();
        }
        // Closes the block first and then the field that BeginObjectRecord opened around it.
        file->EndWriteBlock();
        file->EndWriteField();
    }
    return true;
}

bool KrzFormatWriterV6::WriteNodeAttributeObjects(KrzDocument* document)
{
    KrzFieldFile* file = mImpl->file;
    if (document == nullptr || file == nullptr) return true;
    const int count = document->GetSrcObjectCount(KrzNodeAttribute::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        auto* attribute = static_cast<KrzNodeAttribute*>(document->GetSrcObject(KrzNodeAttribute::ClassId, i));
        if (attribute == nullptr || !attribute->TestFlags(KrzObject::FlagSavable)) continue;
        if (attribute->GetAttributeKind() == KrzNodeAttributeKind::Shape) continue;
        KrzNode* node = attribute->GetNode(0);
        KrzNodeAttribute* nodeDefault = node != nullptr ? node->GetNodeAttribute() : nullptr;
        // An attribute gets its own record if it has no node, if it is separate geometry, which
        // WriteModelBody leaves out of the node's block, or if its node's default attribute is a
        // subdivision. The others are left to the "Model" record of their node.
        const bool own = node == nullptr || IsSeparateGeometry(attribute) ||
                         (nodeDefault != nullptr && nodeDefault->GetAttributeKind() == KrzNodeAttributeKind::SubDiv);
        if (!own) continue;
        const bool geometry = attribute->IsA(KrzGeometryBase::ClassId);
        BeginObjectRecord(attribute, geometry ? "Geometry" : "NodeAttribute");
        file->BeginWriteBlock();
        ReportObjectProgress(attribute);
        // Properties are written here, ahead of the body, in the same block.
        WriteObjectProperties(attribute);
        WriteNodeAttributeBody(attribute);
        file->EndWriteBlock();
        file->EndWriteField();
    }
    return true;
}

} // namespace krzsdk
