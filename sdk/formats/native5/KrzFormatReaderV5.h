// KrzFormatReaderV5: the reader of the oldest native layout. It opens any native file far enough
// to report its version. Its nested-scene entry points (options and scene from a field file that
// another reader has open) read nothing of the scene yet.
#pragma once

#include "formats/native6/KrzNativeFileReader.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

namespace krzsdk {

class KrzFileTexture;
class KrzGeometry;
class KrzScene;
class KrzSurfaceMaterial;
class KrzThumbnail;

class KrzFormatReaderV5 : public KrzNativeFileReader {
public:
    KrzFormatReaderV5(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
        : KrzNativeFileReader(manager, importer, formatId, status)
    {}

    // The option read on a field file someone else opened: true for a file and parse true.
    bool ReadOptionsFrom(KrzFieldFile* file, bool parse) noexcept;
    // The scene read from such a field file: true for a file and a scene.
    bool ReadSceneFrom(KrzScene* scene, KrzFieldFile* file) noexcept;

    // --- Records II -------------------------------------------------------------------------------
    // The open "Material" / "Texture" record of the older layout into an object the caller made;
    // true. Files of the 5.8 layout carry these as objects of the object section.
    bool ReadMaterial(KrzSurfaceMaterial* material);
    bool ReadTexture(KrzFileTexture* texture);
    // Every "Material" record of the open geometry block, in file order, as a new Phong material
    // attached to the geometry's layer 0 (only with "Import|AdvOptGrp|FileFormat|Krz|Material").
    bool ReadGeometryMaterials(KrzGeometry* geometry);
    // Every "Texture" record of the open geometry block, in file order, as a new file texture
    // appended to the model texture list that the "TextureId" values name (only with
    // "Import|AdvOptGrp|FileFormat|Krz|Texture"). The list is the read's; the textures are the
    // caller's to connect.
    bool ReadGeometryTextures(KrzGeometry* geometry, KrzArray<KrzFileTexture*>& modelTextures);
    // The open "GoboManager" block onto the scene's lights; ReadGoboManager finds the block first.
    bool ReadGobos(KrzScene* scene);
    bool ReadGoboManager(KrzScene* scene);
    // The clips of the older layout's "Media" block onto the scene (the folder text is not used:
    // extraction goes to the file's own media folder); ReadClip: the entered clip's path.
    bool ReadMedia(KrzScene* scene, const char* folder);
    KrzString ReadClip();
    // The "Thumbnail" block of the current block (null without an image) and its writer.
    KrzThumbnail* ReadThumbnail();
    bool WriteThumbnail(KrzThumbnail* thumbnail);
};

} // namespace krzsdk
