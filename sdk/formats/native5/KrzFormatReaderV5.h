// KrzFormatReaderV5: the reader of the oldest native layout. It opens any native file far enough
// to report its version. Its nested-scene entry points (options and scene from a field file that
// another reader has open) read nothing of the scene yet.
#pragma once

#include "formats/native6/KrzNativeFileReader.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzFileTexture;
class KrzFormatReaderV6;
class KrzGeometry;
class KrzMesh;
class KrzNode;
class KrzNurbs;
class KrzPatch;
class KrzScene;
class KrzShape;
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

    ~KrzFormatReaderV5() override;

    // === Records I: models, attributes, geometry, layers, shapes, NURBS (native6/KrzV5RecordsI.cpp) ===
    // The file the records read: the reader's own, or the one a nested read hands over.
    KrzFieldFile* GetRecordFile() const noexcept;
    void SetRecordFile(KrzFieldFile* file) noexcept { mRecordFile = file; }
    bool ReadModel(KrzNode* node);
    bool ReadModelShading(KrzNode* node);
    bool ReadModelCulling(KrzNode* node);
    bool ReadNodeAttribute(KrzNode* node);
    // False when the status became 7 (invalid file) during the read.
    bool ReadGeometryV5(KrzGeometry* geometry);
    bool ReadLayers(KrzGeometry* geometry);
    bool ReadShapes(KrzGeometry* geometry);
    bool ReadShapeBody(KrzShape* shape, KrzGeometry* base);
    bool ReadNurbsBody(KrzNurbs* nurbs);
    bool ReadBodyOfPatch(KrzPatch* patch);
    // Least members of the version 5 Model blocks and per-model geometry fields: they read nothing
    // yet and report success.
    bool ReadModelLimits(KrzNode* node);
    bool ReadModelPivots(KrzNode* node);
    bool ReadModelTargets(KrzNode* node);
    bool ReadModelChildren(KrzNode* node);
    bool ReadModelChannels(KrzNode* node);
    bool ReadOlderGeometryFields(KrzGeometry* geometry, std::int32_t geometryVersion);
    // Per-model fields of the older layout: "Normals" and "VertexColorInfo" into layer 0.
    bool ReadNormalsV5(KrzGeometry* geometry);
    // "PolygonGroup": one group per polygon into the polygons and layer 0's group element, else
    // every group 0.
    bool ReadGroupsPerPolygon(KrzGeometry* geometry);
    bool ReadVertexColorInfo(KrzGeometry* geometry);

private:
    // The version 6 reader whose record members the shared steps use (made on first use).
    KrzFormatReaderV6* RecordReader();

    KrzFieldFile* mRecordFile = nullptr;
    KrzFormatReaderV6* mRecordReader = nullptr;
};

} // namespace krzsdk
