// The fix-ups after the sections of a version 6 read.
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"

namespace krzsdk {

bool KrzFormatReaderV6::FixUpScene(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatReaderV6::ApplyLayeredTextureAlphas(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatReaderV6::StripNestedDocumentPrefixes(KrzDocument* /*document*/)
{
    return true;
}

bool KrzFormatReaderV6::RebuildTrimRegions(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatReaderV6::LinkSubdivLevels(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatReaderV6::ConvertLegacyShapeWeights(KrzScene* /*scene*/)
{
    return true;
}

} // namespace krzsdk
