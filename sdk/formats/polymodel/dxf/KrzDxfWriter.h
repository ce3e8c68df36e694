// KrzDxfWriter: writes a scene as an ASCII DXF file: a fixed header, a line-type table and one
// layer per mesh node, an empty BLOCKS section, and one polyface mesh (POLYLINE, VERTEX records,
// SEQEND) per mesh node in world coordinates, coloured by the node's materials. Every mesh, NURBS,
// patch and NURBS surface is triangulated in place and names are made final; the written points
// may be posed by blend shapes and skins while the scene keeps its rest shape. A write that fails
// leaves the meshes and names as they were. The file replaces an older one only once written whole
// (at CloseFile); the meshes and names change for good only then, so the scene must outlive the
// write until CloseFile (or the writer's end, which gives them back).
#pragma once

#include "foundation/KrzString.h"
#include "formats/polymodel/KrzPolyModelText.h"
#include "geometry/ops/KrzGeometryOps.h"
#include "io/KrzFormatReader.h"
#include "io/detail/KrzFormatProgress.h"
#include "scene/scene/KrzNameClash.h"

#include <cstdint>

namespace krzsdk {

class KrzExporter;
class KrzMesh;
class KrzNode;
class KrzScene;
class KrzSurfaceMaterial;

class KrzDxfWriter : public KrzFormatWriter {
public:
    KrzDxfWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    // The exporter's IO settings become the settings tree.
    KrzDxfWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept;
    ~KrzDxfWriter() override;

    // Status 1 "File not opened" when the file cannot be made.
    bool CreateFile(const char* name) override;
    // The file takes its name; false when it could not be written whole.
    bool CloseFile() override;
    bool IsOpen() override;
    void SetDefaultOptions() override {}
    bool WriteDocument(KrzDocument* document) override;
    // Names made final (conversion mode 3).
    void PrepareScene(KrzScene* scene) override;
    // Nothing to restore.
    void RestoreScene(KrzScene* scene) override;
    // Reports the nodes written; a cancel from the progress callback fails the write.
    void AttachProgress(KrzProgress* progress) override { mProgress.Attach(progress); }

    // The DXF colour number (1-255) nearest to an RGB colour; channels are clamped to [0, 1], NaN
    // counting as 0.
    static std::int32_t ColorToIndex(double red, double green, double blue) noexcept;
    // "DiffuseColor" times "DiffuseFactor" (1 when missing; black without "DiffuseColor") as a
    // colour number; 250 (black) for a null material.
    static std::int32_t MaterialColorIndex(KrzSurfaceMaterial* material) noexcept;

private:
    void WriteLine(const char* text) noexcept;
    void WriteLayers(KrzNode* node, bool recursive) noexcept;
    void WritePolyline(KrzNode* node, KrzScene* scene, bool recursive) noexcept;
    void WritePolyfaceMesh(KrzNode* node, KrzMesh* mesh) noexcept;

    KrzTextFileWriter mFile;
    detail::KrzFormatProgress mProgress;
    KrzString mFileName;
    bool mTriangulate = true;
    bool mDeformation = true;
    bool mIncludeHidden = true;
    // The old meshes and names of the written document, held until its file is closed (or
    // given back when the write or the close failed).
    void SettleScene(bool written) noexcept;
    KrzHeldTriangulations mTriangulations;
    KrzSceneNameSnapshot mNames;
    bool mTriangulating = false;
};

} // namespace krzsdk
