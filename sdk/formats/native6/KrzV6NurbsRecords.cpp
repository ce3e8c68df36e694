// The NURBS, patch, NURBS-curve, trimmed-surface and boundary records of version 6. The fields
// are those of the version 7 bodies, read with their checks (orders, counts and grids against the
// values present) and written by the same writers, with the version 6 tail after them.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "formats/native7/KrzV7GeometryRecords.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/attributes/KrzSurfaces.h"

namespace krzsdk {

namespace {

// Reads and writes the bodies of NURBS, patches, curves, trimmed surfaces and boundaries, leaving
// most fields to the version 7 reader and writer. A read takes the kind's own fields, then the
// layers, link clusters and shapes that apply to it, and last the properties, unless the caller
// reads those. A write goes through KrzV6BodyWriter, which registers this function as a hook so
// that the version 7 writer can call back for the version 6 tail. The hook receives its writer as
// an untyped pointer, so whatever is registered with it must be a KrzFormatWriterV6.
bool VersionSixTail(void* writer, KrzGeometryBase& geometry)
{
    return static_cast<KrzFormatWriterV6*>(writer)->WriteGeometryCommon(&geometry);
}

} // namespace

// The property block of a geometry read as an object of its own; a "Model" or "NodeAttribute"
// record reads its block itself.
#define KRZ_V6_OWN_PROPERTIES(object)                                                                                  \
    if (!mImpl->recordsI.propertiesByCaller) ReadObjectProperties(object, file, true)

bool KrzFormatReaderV6::ReadNurbsBody(KrzNurbs* nurbs)
{
    KrzFieldFile* file = GetFieldFile();
    if (nurbs == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    // Must be set before the fields are read, since it changes how the shared reader treats them.
    reader.SetVersion6Nurbs(true);
    file->ReadIntField("NurbVersion", 0);
    // "Closed" keeps its meaning here: only version 5 records read it as periodic.
    const bool clean = reader.ReadNurbsFields(*nurbs, 200);
    ReadLayers(nurbs);
    ReadGeometryLinkClusters(nurbs);
    ReadShapes(nurbs);
    KRZ_V6_OWN_PROPERTIES(nurbs);
    return clean;
}

bool KrzFormatReaderV6::ReadNurbsSurfaceBody(KrzNurbsSurface* surface)
{
    KrzFieldFile* file = GetFieldFile();
    if (surface == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    reader.SetVersion6Nurbs(true);
    file->ReadIntField("NurbsSurfaceVersion", 0);
    const bool clean = reader.ReadNurbsSurfaceFields(*surface);
    ReadLayers(surface);
    ReadGeometryLinkClusters(surface);
    ReadShapes(surface);
    KRZ_V6_OWN_PROPERTIES(surface);
    return clean;
}

bool KrzFormatReaderV6::ReadPatchBody(KrzPatch* patch)
{
    KrzFieldFile* file = GetFieldFile();
    if (patch == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    reader.SetVersion6Nurbs(true);
    file->ReadIntField("PatchVersion", 0);
    // Unlike the NURBS bodies, a patch passes no field result on and returns true.
    reader.ReadPatchFields(*patch);
    ReadLayers(patch);
    ReadGeometryLinkClusters(patch);
    ReadShapes(patch);
    KRZ_V6_OWN_PROPERTIES(patch);
    return true;
}

bool KrzFormatReaderV6::ReadNurbsCurveBody(KrzNurbsCurve* curve)
{
    KrzFieldFile* file = GetFieldFile();
    if (curve == nullptr || file == nullptr) return true;
    KrzV7GeometryReader reader(*file, GetStatus());
    reader.SetVersion6Nurbs(true);
    file->ReadIntField("NurbsCurveVersion", 0);
    const bool clean = reader.ReadNurbsCurveFields(*curve);
    // A curve takes no layers, link clusters or shapes; its properties follow the fields directly.
    KRZ_V6_OWN_PROPERTIES(curve);
    return clean;
}

bool KrzFormatReaderV6::ReadTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface)
{
    KrzFieldFile* file = GetFieldFile();
    if (surface == nullptr || file == nullptr) return true;
    file->ReadIntField("TrimmedNurbVersion", 0);
    // The setter runs only if the field is present, so without it the surface keeps its current
    // setting.
    if (file->FindField("FlipNormals")) {
        surface->SetFlipNormals(file->NextBool());
        file->ReleaseField();
    }
    ReadLayers(surface);
    KRZ_V6_OWN_PROPERTIES(surface);
    return true;
}

bool KrzFormatReaderV6::ReadBoundaryBody(KrzBoundary* boundary)
{
    KrzFieldFile* file = GetFieldFile();
    if (boundary == nullptr || file == nullptr) return true;
    // Only the version field and the properties are taken here, and the version value is not used.
    file->ReadIntField("BoundaryVersion", 0);
    KRZ_V6_OWN_PROPERTIES(boundary);
    return true;
}

#undef KRZ_V6_OWN_PROPERTIES

namespace {

// The version 7 body writers with the version 6 tail.
class KrzV6BodyWriter {
public:
    // Dereferences the field file, so callers have to test it for null before they build this
    // object.
    explicit KrzV6BodyWriter(KrzFormatWriterV6& writer) noexcept : mWriter(*writer.GetFieldFile(), 0, writer.GetStatus())
    {
        // The hook keeps the address of the version 6 writer, which therefore has to outlive this
        // object.
        mWriter.SetTailHook(&VersionSixTail, &writer);
    }
    // The pointer leads into this object. Used on a temporary, as below, it holds until the end of
    // the full expression, so the call finishes in time; storing it would leave it dangling.
    KrzV7GeometryWriter* operator->() noexcept { return &mWriter; }

private:
    KrzV7GeometryWriter mWriter;
};

} // namespace

bool KrzFormatWriterV6::WriteNurbsBody(KrzNurbs* nurbs)
{
    if (nurbs == nullptr || GetFieldFile() == nullptr) return true;
    // The version 7 writer's result is returned as it is, and the tail is written from within this
    // call through the hook.
    return KrzV6BodyWriter(*this)->WriteNurbsBody(*nurbs, GetManager());
}

bool KrzFormatWriterV6::WriteNurbsSurfaceBody(KrzNurbsSurface* surface)
{
    if (surface == nullptr || GetFieldFile() == nullptr) return true;
    return KrzV6BodyWriter(*this)->WriteNurbsSurfaceBody(*surface, GetManager());
}

bool KrzFormatWriterV6::WritePatchBody(KrzPatch* patch)
{
    if (patch == nullptr || GetFieldFile() == nullptr) return true;
    return KrzV6BodyWriter(*this)->WritePatchBody(*patch);
}

bool KrzFormatWriterV6::WriteNurbsCurveBody(KrzNurbsCurve* curve)
{
    if (curve == nullptr || GetFieldFile() == nullptr) return true;
    return KrzV6BodyWriter(*this)->WriteNurbsCurveBody(*curve);
}

bool KrzFormatWriterV6::WriteTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface)
{
    // Missing input is reported as false here and for boundaries, while the NURBS, patch and curve
    // writers return true.
    if (surface == nullptr || GetFieldFile() == nullptr) return false;
    return KrzV6BodyWriter(*this)->WriteTrimNurbsSurfaceBody(*surface);
}

bool KrzFormatWriterV6::WriteBoundaryBody(KrzBoundary* boundary)
{
    if (boundary == nullptr || GetFieldFile() == nullptr) return false;
    // On failure the method stops here, so neither progress nor properties follow an incomplete
    // body.
    if (!KrzV6BodyWriter(*this)->WriteBoundaryBody(*boundary)) return false;
    ReportObjectProgress(boundary);
    WriteObjectProperties(boundary);
    return true;
}

} // namespace krzsdk
