// The takes and animation records of versions 5 and 6.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"

namespace krzsdk {

bool KrzFormatReaderV6::ReadTakeList()
{
    return true;
}

bool KrzFormatReaderV6::ReadTakes(KrzDocument* /*document*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteTakes(KrzDocument* /*document*/)
{
    return true;
}

} // namespace krzsdk
