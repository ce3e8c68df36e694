// The mesh, subdivision and weighted-map records of versions 5 and 6, and the writer's records of
// node attributes and geometries written as objects of their own.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "scene/deformation/KrzDeformers.h"
#include "scene/attributes/KrzSurfaces.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzMesh.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNodeAttribute.h"


namespace krzsdk {

bool KrzFormatReaderV6::ReadMeshBody(KrzMesh* mesh)
{
    return ReadObjectProperties(mesh, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadSubdivBody(KrzSubDiv* subdivision)
{
    return ReadObjectProperties(subdivision, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadGeometryWeightedMap(KrzGeometryWeightedMap* map)
{
    return ReadObjectProperties(map, GetFieldFile(), true);
}

bool KrzFormatWriterV6::WriteMeshBody(KrzMesh* /*mesh*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteSubdivBody(KrzSubDiv* /*subdivision*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteWeightedMaps(KrzDocument* /*document*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteNodeAttributeObjects(KrzDocument* document)
{
    const int count = document->GetSrcObjectCount(KrzNodeAttribute::ClassId);
    for (int i = 0; i < count && !mImpl->cancelled; ++i) {
        KrzObject* attribute = document->GetSrcObject(KrzNodeAttribute::ClassId, i);
        if (attribute == nullptr || !attribute->TestFlags(KrzObject::FlagSavable) || !IsCountedInDefinitions(attribute)) continue;
        WritePropertyRecord(attribute, attribute->IsA(KrzGeometry::ClassId) ? "Geometry" : "NodeAttribute");
    }
    return true;
}

} // namespace krzsdk
