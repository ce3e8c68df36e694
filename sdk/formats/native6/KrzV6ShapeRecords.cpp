// The shape records (blend-shape targets) of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"

namespace krzsdk {

bool KrzFormatReaderV6::ReadShapes(KrzGeometry* /*geometry*/)
{
    return true;
}

bool KrzFormatReaderV6::ReadShapeBody(KrzShape* /*shape*/, KrzGeometry* /*base*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteShape(KrzShape* /*shape*/, const char* /*name*/, KrzGeometry* /*base*/)
{
    return true;
}

} // namespace krzsdk
