// The layer-element and layer records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"

namespace krzsdk {

bool KrzFormatReaderV6::ReadLayers(KrzGeometryBase* /*geometry*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteGeometryCommon(KrzGeometryBase* /*geometry*/)
{
    return true;
}

void KrzFormatWriterV6::RebuildLayerElements(KrzScene* /*scene*/) {}

} // namespace krzsdk
