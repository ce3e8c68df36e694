#include "formats/native5/KrzFormatReaderV5.h"

#include "formats/native6/KrzV6RecordsII.h"
#include "io/KrzIOSettings.h"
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

namespace {

bool ExtractOption(KrzFormatReaderV5& reader)
{
    KrzIOSettings* settings = reader.GetSettingsTree();
    return settings == nullptr || settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true);
}

} // namespace

bool KrzFormatReaderV5::ReadMedia(KrzScene* scene, const char* /*folder*/)
{
    KrzFieldFile* file = GetFieldFile();
    return scene != nullptr && file != nullptr && KrzV5ReadMedia(*file, *scene, ExtractOption(*this));
}

KrzString KrzFormatReaderV5::ReadClip()
{
    KrzFieldFile* file = GetFieldFile();
    return file != nullptr ? KrzV5ReadClip(*file, ExtractOption(*this)) : KrzString();
}

KrzThumbnail* KrzFormatReaderV5::ReadThumbnail()
{
    KrzFieldFile* file = GetFieldFile();
    return file != nullptr ? KrzV6ReadThumbnailBlock(*file, GetManager(), nullptr, GetStatus()) : nullptr;
}

bool KrzFormatReaderV5::WriteThumbnail(KrzThumbnail* thumbnail)
{
    KrzFieldFile* file = GetFieldFile();
    return file != nullptr && KrzV6WriteThumbnailBlock(*file, thumbnail, nullptr);
}

} // namespace krzsdk
