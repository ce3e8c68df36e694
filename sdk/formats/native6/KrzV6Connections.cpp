// The connection records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"

namespace krzsdk {

bool KrzFormatReaderV6::ReadConnections(KrzDocument* /*document*/)
{
    return true;
}

bool KrzFormatReaderV6::RedirectConnectionTarget(KrzObject* /*source*/, KrzObject*& /*destination*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteObjectConnections(KrzObject* /*object*/, KrzDocument* /*document*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteDocumentConnection(KrzObject* /*object*/, KrzDocument* /*subDocument*/)
{
    return true;
}

} // namespace krzsdk
