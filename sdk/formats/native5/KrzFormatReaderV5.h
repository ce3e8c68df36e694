// KrzFormatReaderV5: the reader of the oldest native layout. It opens any native file far enough
// to report its version. Its nested-scene entry points (options and scene from a field file that
// another reader has open) read nothing of the scene yet.
#pragma once

#include "formats/native6/KrzNativeFileReader.h"

#include <cstdint>

namespace krzsdk {

class KrzFormatReaderV6;
class KrzGeometry;
class KrzMesh;
class KrzNode;
class KrzNurbs;
class KrzPatch;
class KrzScene;
class KrzShape;

class KrzFormatReaderV5 : public KrzNativeFileReader {
public:
    KrzFormatReaderV5(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
        : KrzNativeFileReader(manager, importer, formatId, status)
    {}

    // The option read on a field file someone else opened: true for a file and parse true.
    bool ReadOptionsFrom(KrzFieldFile* file, bool parse) noexcept;
    // The scene read from such a field file: true for a file and a scene.
    bool ReadSceneFrom(KrzScene* scene, KrzFieldFile* file) noexcept;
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
