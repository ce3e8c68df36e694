#include "formats/native5/KrzFormatReaderV5.h"

namespace krzsdk {

bool KrzFormatReaderV5::ReadOptionsFrom(KrzFieldFile* file, bool parse) noexcept
{
    return file != nullptr && parse;
}

bool KrzFormatReaderV5::ReadSceneFrom(KrzScene* scene, KrzFieldFile* file) noexcept
{
    return file != nullptr && scene != nullptr;
}

} // namespace krzsdk
