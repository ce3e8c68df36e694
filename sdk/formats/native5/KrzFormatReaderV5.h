// KrzFormatReaderV5: the reader of the oldest native layout. It opens any native file far enough
// to report its version. Its nested-scene entry points (options and scene from a field file that
// another reader has open) read nothing of the scene yet.
#pragma once

#include "formats/native6/KrzNativeFileReader.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/KrzSortedNameMap.h"
#include "objects/KrzTextList.h"

#include <cstdint>

namespace krzsdk {

class KrzDocument;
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

    // === Read frame (KrzV5ReadFrame.cpp) ===========================================================
    // The options of the given file (null: the reader's own). Sets the file's layout flag.
    bool ReadOptions(KrzFieldFile* file, bool parse) noexcept;
    // The scene of the given file (null: the reader's own, from its first section); with a given
    // file whose section is open the current block is read without header or password.
    bool Read(KrzDocument* document, KrzFieldFile* file) noexcept;
    bool OpenNamedFile(const char* name) { return OpenFile(name); }
    bool GetOptions(bool parse) override { return ReadOptions(nullptr, parse); }
    bool ReadDocument(KrzDocument* document) override;
    // Major below 5, 5 below minor 8, or 5.8.0 without "Definitions".
    static bool IsLegacyVersion(std::int32_t major, std::int32_t minor, std::int32_t revision,
                                bool hasDefinitions) noexcept;
    // "Model::Producer …" and "Model::Camera Switcher" without the prefix; other names unchanged.
    static KrzString ProducerCameraName(const char* name);
    static std::int32_t ConstraintKindFromName(const char* text) noexcept;
    static std::int32_t MappingModeFromName(const char* text) noexcept;
    static std::int32_t BlendModeFromName(const char* text) noexcept;
    // Index of the first equal entry, -1 when none.
    static int FindTextIndex(const char* text, const KrzTextList& list) noexcept;
    // Each file texture equal to an earlier one (compared within groups of one file name) is
    // replaced everywhere by the earlier one (connections and every texture channel's direct
    // arrays), its full name then names the kept one, and it is destroyed. The count removed.
    int MergeDuplicateTextures(KrzScene& scene);
    // The same for materials of one class with equal property values (material elements).
    int MergeDuplicateMaterials(KrzScene& scene);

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
    template <typename T>
    int ReplaceDuplicates(KrzScene& scene, KrzArray<T*>& removed, KrzArray<T*>& kept, const char* prefix);
    // The layout test on the file's first section (open or read here).
    void ApplyLayoutTest(KrzFieldFile& file);
    bool ReadLegacyModels(KrzScene& scene);
    // The 5.8 layout: the "ObjectType" words of "Definitions", then the "Objects" records of
    // those types in list order ("Model" and "GenericNode" are made here).
    void ReadObjectTypes(KrzTextList& types);
    void ReadObjectsBlock(KrzScene& scene, const KrzTextList& types);
    // Children names, then parentless models under the root; look-at and up-vector names. False
    // when the children names form a loop (the closing link is not made).
    bool ResolveNameLinks(KrzScene& scene);

    // Models of one read by name, and the look-at / up-vector names they recorded.
    KrzSortedNameMap* mModels = nullptr;
    KrzSortedNameMap* mLookAtNames = nullptr;
    KrzSortedNameMap* mUpVectorNames = nullptr;
    // Objects of one read by full name ("Model::Name"; the older layout: the plain name).
    KrzSortedNameMap* mFullNames = nullptr;
    // The version 6 reader whose record members the shared steps use (made on first use).
    KrzFormatReaderV6* RecordReader();

    KrzFieldFile* mRecordFile = nullptr;
    KrzFormatReaderV6* mRecordReader = nullptr;
};

} // namespace krzsdk
