#include "formats/native5/KrzFormatWriterV5.h"

#include "formats/native6/KrzV6RecordsII.h"
#include "io/fieldfile/KrzFieldFile.h"

namespace krzsdk {

KrzFormatWriterV5::KrzFormatWriterV5(KrzManager* manager, KrzExporter* exporter, int writerId,
                                     KrzStatus* status) noexcept
    : KrzNativeFileWriter(manager, exporter, 1, writerId, status, 5800, false, false)
{}

KrzFormatWriterV5::~KrzFormatWriterV5()
{
    // The file goes first, then the maps (the base closes nothing left open twice).
    if (IsOpen()) CloseFile();
}

bool KrzFormatWriterV5::WriteMaterial(KrzSurfaceMaterial* material)
{
    KrzFieldFile* file = GetFieldFile();
    return material != nullptr && file != nullptr && KrzV5WriteMaterialRecord(*file, *material);
}

bool KrzFormatWriterV5::WriteTexture(KrzFileTexture* texture)
{
    // The animated-channel lists need the channel flags of the version 5 write body.
    KrzFieldFile* file = GetFieldFile();
    return texture != nullptr && file != nullptr && KrzV5WriteTextureRecord(*file, *texture, nullptr);
}

bool KrzFormatWriterV5::WriteGoboManager(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    return scene != nullptr && file != nullptr && KrzV5WriteGoboManager(*file, *scene);
}

bool KrzFormatWriterV5::WriteMedia(KrzScene* scene, bool embed, std::int32_t& mediaCount)
{
    KrzFieldFile* file = GetFieldFile();
    mediaCount = 0;
    return scene != nullptr && file != nullptr && KrzV5WriteMedia(*file, *scene, embed, mediaCount);
}

bool KrzFormatWriterV5::WriteClipBody(const char* path, bool embed)
{
    KrzFieldFile* file = GetFieldFile();
    return file != nullptr && KrzV5WriteClipBody(*file, path, embed);
}

bool KrzFormatWriterV5::WriteThumbnail(KrzThumbnail* thumbnail)
{
    KrzFieldFile* file = GetFieldFile();
    return file != nullptr && KrzV6WriteThumbnailBlock(*file, thumbnail, nullptr);
}

bool KrzFormatWriterV5::WriteTakes(KrzScene* scene)
{
    KrzFieldFile* file = GetFieldFile();
    return scene != nullptr && file != nullptr && KrzV5WriteTakes(*file, *scene);
}

} // namespace krzsdk
