// The material records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "objects/KrzManager.h"
#include "scene/scene/KrzShading.h"

#include <cstring>


namespace krzsdk {

KrzSurfaceMaterial* KrzFormatReaderV6::ReadMaterial(const char* name, const char* subtype, KrzSurfaceMaterial* templateMaterial)
{
    const KrzClassInfo classId =
        subtype != nullptr && std::strcmp(subtype, "Phong") == 0 ? KrzSurfacePhong::ClassId : KrzSurfaceLambert::ClassId;
    auto* material = static_cast<KrzSurfaceMaterial*>(CreateRecordObject(classId, name, templateMaterial));
    if (material != nullptr) ReadObjectProperties(material, GetFieldFile(), true);
    return material;
}

bool KrzFormatWriterV6::WriteMaterials(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzSurfaceMaterial::ClassId, "Material");
}

bool KrzFormatWriterV6::WriteMaterialBody(KrzSurfaceMaterial* /*material*/)
{
    return true;
}

} // namespace krzsdk
