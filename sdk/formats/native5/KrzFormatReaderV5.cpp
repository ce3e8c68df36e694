/*
 * Connects the version 5 reader to the free functions that parse its materials, textures, gobos,
 * media and thumbnails. Each method fetches the field file the reader has open, turns a missing
 * file or target into false, null or an empty string, and otherwise passes both on. The two
 * geometry methods go further: they loop over repeated records and create an object for each.
 * Import options come from a settings tree that the constructor takes from the importer.
 */
#include "formats/native5/KrzFormatReaderV5.h"

#include "formats/native6/KrzV6RecordsII.h"
#include "geometry/KrzGeometry.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "scene/scene/KrzShading.h"
#include "io/fieldfile/KrzFieldFile.h"

namespace krzsdk {

namespace {

// The reader's options, else its importer's.
bool BoolOption(KrzFormatReaderV5& reader, const char* path, bool defaultValue)
{
    // The choice is between whole trees, not single options: a path missing from the reader's tree
    // gets the default and is not looked up in the importer's.
    KrzIOSettings* settings = reader.GetSettingsTree();
    if (settings == nullptr && reader.GetImporter() != nullptr) settings = reader.GetImporter()->GetIOSettings();
    return settings != nullptr ? settings->GetBoolProp(path, defaultValue) : defaultValue;
}

bool ExtractOption(KrzFormatReaderV5& reader)
{
    // With no settings tree at all this is true, so embedded data is extracted by default.
    return BoolOption(reader, "Import|AdvOptGrp|FileFormat|Krz|ExtractEmbeddedData", true);
}

} // namespace

KrzFormatReaderV5::KrzFormatReaderV5(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
    : KrzNativeFileReader(manager, importer, formatId, status)
{
    if (importer != nullptr && importer->GetIOSettings() != nullptr) SetSettingsTree(importer->GetIOSettings());
}

bool KrzFormatReaderV5::ReadMaterial(KrzSurfaceMaterial* material)
{
    KrzFieldFile* file = GetFieldFile();
    // The null tests must stay to the left, because && stops there before either pointer is
    // dereferenced.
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


bool KrzFormatReaderV5::ReadMedia(KrzScene* scene, const char* /*folder*/)
{
    KrzFieldFile* file = GetFieldFile();
    return scene != nullptr && file != nullptr && KrzV5ReadMedia(*file, *scene, ExtractOption(*this));
}

bool KrzFormatReaderV5::ReadGeometryMaterials(KrzGeometry* geometry)
{
    KrzFieldFile* file = GetFieldFile();
    if (geometry == nullptr || file == nullptr) return false;
    // A switched-off option counts as success: the records stay unread and the caller sees no
    // error.
    if (!BoolOption(*this, "Import|AdvOptGrp|FileFormat|Krz|Material", true)) return true;
    while (file->FindField("Material")) {
        KrzSurfacePhong* material = KrzSurfacePhong::Create(GetManager(), "");
        if (material != nullptr) {
            // The result is not checked, so the material is attached even when its record reports
            // failure.
            KrzV5ReadMaterialRecord(*file, *material);
            geometry->AttachMaterial(material, 0, nullptr, true);
        }
        // Runs even when no material could be created, so each successful FindField is paired with
        // one release.
        file->ReleaseField();
    }
    return true;
}

bool KrzFormatReaderV5::ReadGeometryTextures(KrzGeometry* geometry, KrzArray<KrzFileTexture*>& modelTextures)
{
    KrzFieldFile* file = GetFieldFile();
    if (geometry == nullptr || file == nullptr) return false;
    if (!BoolOption(*this, "Import|AdvOptGrp|FileFormat|Krz|Texture", true)) return true;
    while (file->FindField("Texture")) {
        KrzFileTexture* texture = KrzFileTexture::Create(GetManager(), "");
        if (texture != nullptr) {
            KrzV5ReadTextureRecord(*file, *texture);
            // A negative index means the list did not take the texture; it is destroyed here
            // because no caller would receive it.
            if (modelTextures.Add(texture) < 0) texture->Destroy();
        }
        file->ReleaseField();
    }
    return true;
}

KrzString KrzFormatReaderV5::ReadClip()
{
    KrzFieldFile* file = GetFieldFile();
    // Without an open file the path is empty, not an error.
    return file != nullptr ? KrzV5ReadClip(*file, ExtractOption(*this)) : KrzString();
}

KrzThumbnail* KrzFormatReaderV5::ReadThumbnail()
{
    KrzFieldFile* file = GetFieldFile();
    // Thumbnails go through the version 6 block functions, for reading here and for writing below.
    return file != nullptr ? KrzV6ReadThumbnailBlock(*file, GetManager(), nullptr, GetStatus()) : nullptr;
}

bool KrzFormatReaderV5::WriteThumbnail(KrzThumbnail* thumbnail)
{
    KrzFieldFile* file = GetFieldFile();
    return file != nullptr && KrzV6WriteThumbnailBlock(*file, thumbnail, nullptr);
}

} // namespace krzsdk
