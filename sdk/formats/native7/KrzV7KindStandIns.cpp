// Kind records whose own bodies are not written yet: each reads or writes the record's
// "Properties70" block only, inside the generic header. A kind that gets its own reader or writer
// takes its function out of this file.
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"

#include "components/cache/KrzCache.h"
#include "formats/native7/KrzReaderV7Impl.h"
#include "formats/native7/KrzWriterV7Impl.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "objects/KrzManager.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/attributes/KrzVertexCacheDeformer.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzPose.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"

namespace krzsdk {

// --- Readers ---------------------------------------------------------------------------------------
bool KrzFormatReaderV7::ReadNurbsBody(KrzNurbs* nurbs)
{
    return nurbs != nullptr && ReadObjectProperties(nurbs);
}

bool KrzFormatReaderV7::ReadNurbsSurfaceBody(KrzNurbsSurface* surface)
{
    return surface != nullptr && ReadObjectProperties(surface);
}

bool KrzFormatReaderV7::ReadPatchBody(KrzPatch* patch)
{
    return patch != nullptr && ReadObjectProperties(patch);
}

bool KrzFormatReaderV7::ReadNurbsCurveBody(KrzNurbsCurve* curve)
{
    return curve != nullptr && ReadObjectProperties(curve);
}

bool KrzFormatReaderV7::ReadTrimNurbsSurfaceBody(KrzTrimNurbsSurface* surface)
{
    return surface != nullptr && ReadObjectProperties(surface);
}

bool KrzFormatReaderV7::ReadBoundaryBody(KrzBoundary* boundary)
{
    return boundary != nullptr && ReadObjectProperties(boundary);
}

bool KrzFormatReaderV7::ReadLineBody(KrzLine* line)
{
    return line != nullptr && ReadObjectProperties(line);
}

bool KrzFormatReaderV7::ReadCache(KrzCache* cache)
{
    return cache != nullptr && ReadObjectProperties(cache);
}

// --- Writers ---------------------------------------------------------------------------------------

bool KrzFormatWriterV7::WriteCache(KrzCache* cache)
{
    return WriteGenericRecord(cache);
}

} // namespace krzsdk
