// KrzObjWriter: writes a scene as a text OBJ file with a companion MTL library: one group per mesh
// node with world-space "v", "vt" and "vn" lines, "usemtl" switches and faces, one MTL block per
// distinct pair of material and diffuse texture, and the diffuse texture files copied beside the
// OBJ file. Meshes, NURBS and patches are triangulated in place and names made final; the points
// written may be posed by the mesh's blend shapes and skin while the scene keeps its rest shape.
// The OBJ and MTL files replace older files only once written whole (at CloseFile).
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/detail/KrzPointerSet.h"
#include "formats/polymodel/KrzPolyModelText.h"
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
class KrzTexture;

class KrzObjWriter : public KrzFormatWriter {
public:
    KrzObjWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    // The exporter's IO settings become the settings tree.
    KrzObjWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept;
    ~KrzObjWriter() override;

    // Creates the missing folders of the path; status 1 "File not opened" when the file cannot be
    // made.
    bool CreateFile(const char* name) override;
    // The MTL and OBJ files take their names; false when either could not be written whole.
    bool CloseFile() override;
    bool IsOpen() override;
    void SetDefaultOptions() override {}
    bool WriteDocument(KrzDocument* document) override;
    // Names made final (conversion mode 3), material connections written into layer elements.
    void PrepareScene(KrzScene* scene) override;
    // Layer-element materials and textures back to connections.
    void RestoreScene(KrzScene* scene) override;
    // Reports the nodes prepared and written; a cancel from the progress callback fails the write.
    void AttachProgress(KrzProgress* progress) override { mProgress.Attach(progress); }

    // The MTL name of a material: its name with the first blank made "_", made unique.
    KrzString MakeMaterialName(const char* name) noexcept;

private:
    struct MaterialEntry {
        KrzSurfaceMaterial* material;
        KrzTexture* texture;
        KrzString name;
        std::int32_t next;  // the next entry of the same material, -1 at the end
    };

    void PrepareNodes(KrzNode* root) noexcept;
    bool OpenMaterialFile() noexcept;
    void WriteNode(KrzNode* node, KrzScene* scene, bool recursive) noexcept;
    void WriteMesh(KrzNode* node, KrzMesh* mesh) noexcept;
    // The entry of the pair, made (and its block written) when new; null when memory is short.
    const MaterialEntry* UseMaterialPair(KrzSurfaceMaterial* material, KrzTexture* texture) noexcept;
    void WriteMaterialBlock(const KrzString& name, KrzSurfaceMaterial* material, KrzTexture* texture) noexcept;
    void CopyTextureFile(const char* source) noexcept;
    void CloseMaterialFile() noexcept;
    void AddDetail(const char* text) noexcept;

    KrzTextFileWriter mObjFile;
    KrzTextFileWriter mMtlFile;
    KrzString mObjPath;
    KrzString mMtlName;
    bool mTriangulate = true;
    bool mDeformation = true;
    bool mIncludeHidden = true;
    bool mMaterialsNeeded = false;
    bool mMaterialFileWritten = false;
    std::int64_t mVertexCounter = 1;
    std::int64_t mTextureCounter = 1;
    std::int64_t mNormalCounter = 1;
    KrzSurfaceMaterial* mDefaultMaterial = nullptr;
    KrzArray<MaterialEntry*> mMaterialList;
    detail::KrzPointerTable mMaterialHeads;  // material -> first entry + 1
    KrzUniqueNameList mMaterialNames;
    KrzArray<char> mLine;
    detail::KrzFormatProgress mProgress;
};

} // namespace krzsdk
