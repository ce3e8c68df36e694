#include "formats/native5/KrzFormatReaderV5.h"

#include "formats/native6/KrzV6RecordsII.h"
#include "io/fieldfile/KrzFieldFile.h"

namespace krzsdk {

bool KrzFormatReaderV5::ReadOptionsFrom(KrzFieldFile* file, bool parse) noexcept
{
    return file != nullptr && parse;
}

bool KrzFormatReaderV5::ReadSceneFrom(KrzScene* scene, KrzFieldFile* file) noexcept
{
    return file != nullptr && scene != nullptr;
}

bool KrzFormatReaderV5::ReadMaterial(KrzSurfaceMaterial* material)
{
    KrzFieldFile* file = GetFieldFile();
    return material != nullptr && file != nullptr && KrzV5ReadMaterialRecord(*file, *material);
}

bool KrzFormatReaderV5::ReadTexture(KrzFileTexture* texture)
{
    KrzFieldFile* file = GetFieldFile();
    return texture != nullptr && file != nullptr && KrzV5ReadTextureRecord(*file, *texture);
}

bool KrzFormatReaderV5::ReadGobos(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    return scene != nullptr && file != nullptr && KrzV5ReadGobos(*file, *scene);
}

bool KrzFormatReaderV5::ReadGoboManager(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    return scene != nullptr && file != nullptr && KrzV5ReadGoboManager(*file, *scene);
}

} // namespace krzsdk
