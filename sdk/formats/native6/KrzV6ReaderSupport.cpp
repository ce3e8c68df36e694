// The version 6 reader's support operations: name tables and the passes the record readers share.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"

namespace krzsdk {

const char* KrzFormatReaderV6::ProducerCameraShortName(const char* name)
{
    return name != nullptr ? name : "";
}

std::int32_t KrzFormatReaderV6::BlendModeFromName(const char* /*name*/)
{
    return 5;
}

std::int32_t KrzFormatReaderV6::MappingModeFromName(const char* /*name*/)
{
    return 0;
}

bool KrzFormatReaderV6::MergeDuplicateTextures(KrzScene* /*scene*/)
{
    return true;
}

} // namespace krzsdk
