// The scene settings blocks of versions 5 and 6: "GlobalSettings" and "Version5".
// Least bodies until the record group's issue fills them: records keep their properties.
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"

#include "formats/native6/KrzV6ReaderImpl.h"
#include "formats/native6/KrzV6WriterImpl.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/scene/KrzGlobalSettings.h"


namespace krzsdk {

bool KrzFormatReaderV6::ReadGlobalSettings(KrzGlobalSettings* settings)
{
    if (settings == nullptr || GetFieldFile() == nullptr) return true;
    GetFieldFile()->ReadIntField("Version", 1000);
    return ReadObjectProperties(settings, GetFieldFile(), true);
}

bool KrzFormatReaderV6::ReadVersion5Settings(KrzScene* /*scene*/)
{
    return true;
}

bool KrzFormatWriterV6::WriteGlobalSettings(KrzGlobalSettings* settings)
{
    if (settings != nullptr && settings->TestFlags(KrzObject::FlagSavable)) WritePropertyRecord(settings, "GlobalSettings");
    return true;
}

bool KrzFormatWriterV6::WriteVersion5Settings(KrzScene* /*scene*/)
{
    return true;
}

} // namespace krzsdk
