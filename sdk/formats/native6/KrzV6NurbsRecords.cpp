// The NURBS, patch, NURBS-curve, trimmed-surface and boundary records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "scene/attributes/KrzSurfaces.h"

namespace krzsdk {

bool KrzFormatReaderV6::ReadNurbsBody(KrzNurbs* nurbs)
{
    return ReadObjectProperties(nurbs, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadNurbsSurfaceBody(KrzNurbsSurface* surface)
{
    return ReadObjectProperties(surface, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadPatchBody(KrzPatch* patch)
{
    return ReadObjectProperties(patch, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadNurbsCurveBody(KrzNurbsCurve* curve)
{
    return ReadObjectProperties(curve, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface)
{
    return ReadObjectProperties(surface, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadBoundaryBody(KrzBoundary* boundary)
{
    return ReadObjectProperties(boundary, GetFieldFile(), true);
}

bool KrzFormatWriterV6::WriteNurbsBody(KrzNurbs* /*nurbs*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteNurbsSurfaceBody(KrzNurbsSurface* /*surface*/)
{
    return true;
}

bool KrzFormatWriterV6::WritePatchBody(KrzPatch* /*patch*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteNurbsCurveBody(KrzNurbsCurve* /*curve*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteTrimNurbsSurfaceBody(KrzTrimNurbsSurface* /*surface*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteBoundaryBody(KrzBoundary* /*boundary*/)
{
    return true;
}

} // namespace krzsdk
