// The texture and layered-texture records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "scene/scene/KrzShading.h"


namespace krzsdk {

bool KrzFormatReaderV6::ReadTexture(KrzFileTexture* texture)
{
    return ReadObjectProperties(texture, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadLayeredTexture(KrzLayeredTexture* texture)
{
    return ReadObjectProperties(texture, GetFieldFile(), true);
}

bool KrzFormatWriterV6::WriteTextures(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzFileTexture::ClassId, "Texture");
}

bool KrzFormatWriterV6::WriteTextureBody(KrzFileTexture* /*texture*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteLayeredTextures(KrzDocument* document)
{
    return WritePropertyRecordsOfClass(document, KrzLayeredTexture::ClassId, "LayeredTexture");
}

bool KrzFormatWriterV6::WriteLayeredTexture(KrzLayeredTexture* /*texture*/)
{
    return true;
}

} // namespace krzsdk
