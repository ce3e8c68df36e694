#include "formats/native5/KrzFormatReaderV5.h"

#include "io/KrzIOBase.h"

namespace krzsdk {

KrzFormatReaderV5::KrzFormatReaderV5(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
    : KrzNativeFileReader(manager, importer, formatId, status)
{
    if (importer != nullptr && importer->GetIOSettings() != nullptr) SetSettingsTree(importer->GetIOSettings());
}

bool KrzFormatReaderV5::ReadOptionsFrom(KrzFieldFile* file, bool parse) noexcept
{
    return file != nullptr && parse;
}

bool KrzFormatReaderV5::ReadSceneFrom(KrzScene* scene, KrzFieldFile* file) noexcept
{
    return file != nullptr && scene != nullptr;
}

} // namespace krzsdk
