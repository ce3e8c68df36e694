#include "formats/native5/KrzFormatWriterV5.h"

#include "formats/native6/KrzV6RecordsII.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/scene/KrzShading.h"

namespace krzsdk {

// Writes the version 5 material, texture, gobo, media, clip, thumbnail and take records into
// whichever field file GetRecordFile returns at the time of the call. The material record is laid
// out here field by field; the other record methods hand the file to a shared KrzV5 or KrzV6
// function and pass its result back. Without a record file each of them answers false and writes
// nothing. The destructor closes a file that is still open.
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
    KrzFieldFile* file = GetRecordFile();
    if (material == nullptr || file == nullptr) return false;
    KrzString shading;
    KrzVector4 ambient, diffuse, specular, emissive;
    double shininess = 0.0, opacity = 1.0, reflectivity = 0.0;
    GetLegacyMaterialValues(material, shading, ambient, diffuse, specular, emissive, shininess, opacity, reflectivity);
    // Only the first three components reach the file: (0.2, 0.4, 0.6, 1.0) is written as 0.2, 0.4,
    // 0.6. Opacity therefore needs its own "Alpha" field.
    const auto vector = [&](const char* name, const KrzVector4& value) {
        file->BeginWriteField(name);
        for (int i = 0; i < 3; ++i) file->PutDouble(value[i]);
        file->EndWriteField();
    };
    // The name is a value of the field itself, so it is put before the block opens;
    // EndWriteBlockAndField closes both levels together at the end.
    file->BeginWriteField("Material");
    file->PutString(material->GetNameWithNameSpace().Text());
    file->BeginWriteBlock();
    file->WriteIntField("Version", 100);
    file->WriteStringField("ShadingModel", shading.ToLower().Text());
    vector("Ambient", ambient);
    vector("Diffuse", diffuse);
    vector("Specular", specular);
    vector("Emissive", emissive);
    file->WriteDoubleField("Shininess", shininess);
    file->WriteDoubleField("Alpha", opacity);
    file->WriteDoubleField("Reflectivity", reflectivity);
    const char* names[7] = {};
    const int count = MaterialAnimatedChannels(material, names);
    if (count > 0) {
        // The same list goes out twice, once under each field name. With no animated channel
        // neither field is written.
        for (const char* field : {"AnimatedProperty", "Animated"}) {
            file->BeginWriteField(field);
            for (int i = 0; i < count; ++i) file->PutString(names[i]);
            file->EndWriteField();
        }
    }
    file->EndWriteBlockAndField();
    return true;
}

bool KrzFormatWriterV5::WriteTexture(KrzFileTexture* texture)
{
    KrzFieldFile* file = GetRecordFile();
    if (texture == nullptr || file == nullptr) return false;
    // The channels the write's flags found, one value each.
    const char* names[4] = {};
    const int count = TextureAnimatedChannels(texture, names);
    return KrzV5WriteTextureRecord(*file, *texture, names, count);
}

bool KrzFormatWriterV5::WriteGoboManager(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    return scene != nullptr && file != nullptr && KrzV5WriteGoboManager(*file, *scene);
}

bool KrzFormatWriterV5::WriteMedia(KrzScene* scene, bool embed, std::int32_t& mediaCount)
{
    KrzFieldFile* file = GetRecordFile();
    // Cleared before the checks, so the caller reads 0 even when a missing scene or file makes the
    // call fail.
    mediaCount = 0;
    return scene != nullptr && file != nullptr && KrzV5WriteMedia(*file, *scene, embed, mediaCount);
}

bool KrzFormatWriterV5::WriteClipBody(const char* path, bool embed)
{
    KrzFieldFile* file = GetRecordFile();
    return file != nullptr && KrzV5WriteClipBody(*file, path, embed);
}

bool KrzFormatWriterV5::WriteThumbnail(KrzThumbnail* thumbnail)
{
    KrzFieldFile* file = GetRecordFile();
    return file != nullptr && KrzV6WriteThumbnailBlock(*file, thumbnail, nullptr);
}

bool KrzFormatWriterV5::WriteTakes(KrzScene* scene)
{
    KrzFieldFile* file = GetRecordFile();
    return scene != nullptr && file != nullptr && KrzV5WriteTakes(*file, *scene);
}

} // namespace krzsdk
