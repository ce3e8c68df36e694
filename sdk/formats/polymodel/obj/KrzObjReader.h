// KrzObjReader: reads a text OBJ file with its MTL material libraries into a scene: one node and
// mesh per OBJ group, Lambert or Phong materials, diffuse textures, per-corner UVs and normals,
// smoothing groups, and rational B-spline "surf" records as NURBS nodes. Warnings go to entry 7 of
// the manager's notification log; failures to the status. Safe for untrusted files: every index
// is resolved against the data read before it, and a line buffer is never shorter than the
// longest statement of the file.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzString.h"
#include "foundation/math/KrzVector.h"
#include "formats/polymodel/KrzPolyNameIndex.h"
#include "io/KrzFormatReader.h"
#include "io/detail/KrzFormatProgress.h"
#include "scene/scene/KrzNameClash.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

namespace detail {
struct KrzObjCornerNumbers;
}

class KrzImporter;
class KrzMesh;
class KrzNode;
class KrzScene;
class KrzSurfaceMaterial;
class KrzTexture;
class KrzTextLineReader;

class KrzObjReader : public KrzFormatReader {
public:
    KrzObjReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept;
    // The importer's IO settings become the settings tree.
    KrzObjReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;
    ~KrzObjReader() override;

    // Closes an open file first; status 1 "File not opened" when the file cannot be opened, and
    // "Insufficient memory" (the file left closed) when memory runs short while opening it.
    bool OpenFile(const char* name) override;
    bool CloseFile() override;
    bool IsOpen() override;
    // Nothing to gather: true.
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;
    // Reports the bytes read; a cancel from the progress callback fails the read.
    void AttachProgress(KrzProgress* progress) override { mProgress.Attach(progress); }

    // One face, its corners in the group's corner pools; its material and texture are entry
    // `look` of the reader's looks (16 bytes a face: a big file holds millions).
    struct KrzObjFace {
        std::int32_t cornerCount;
        std::int32_t firstCorner;
        std::int32_t smoothingGroup;
        std::int32_t look;
    };
    // The material and diffuse texture of a run of faces read.
    struct KrzObjLook {
        KrzSurfaceMaterial* material;
        KrzTexture* texture;
    };
    // The faces of one group in file order with their corners (0-based indices, -1 for none). The
    // texture-coordinate or the normal pool stays empty while every corner's index in it equals
    // the corner's vertex index (files often number all three alike): the vertex pool is read
    // for it then.
    struct KrzObjGroup {
        KrzArray<KrzObjFace> faces;
        KrzArray<std::int32_t> vertexIndices;
        KrzArray<std::int32_t> uvIndices;
        KrzArray<std::int32_t> normalIndices;
        bool uvsAreVertices = true;
        bool normalsAreVertices = true;
        const KrzArray<std::int32_t>& UVPool() const noexcept { return uvsAreVertices ? vertexIndices : uvIndices; }
        const KrzArray<std::int32_t>& NormalPool() const noexcept
        {
            return normalsAreVertices ? vertexIndices : normalIndices;
        }
        bool allNormals = true;
        bool allUVs = true;
        bool allTextured = true;
        bool anyTextured = false;
        bool allMaterial = true;
        bool anyMaterial = false;
        bool oneSmoothingGroup = true;
    };
    // One "surf" record.
    struct KrzObjSurface {
        std::int32_t curveType = 0;  // 1 bmatrix, 2 bezier, 3 bspline, 4 cardinal, 5 taylor
        bool rational = false;
        std::int32_t degreeU = 0;
        std::int32_t degreeV = 0;
        KrzSurfaceMaterial* material = nullptr;
        KrzTexture* texture = nullptr;
        double range[4] = {0, 0, 0, 0};  // s0, s1, t0, t1
        KrzArray<std::int32_t> vertexIndices;
        KrzArray<double> knotsU;
        KrzArray<double> knotsV;
    };

private:
    bool ReadDocumentBody(KrzDocument* document);
    enum class StatementResult { Handled, Failed };

    void CloseMaterialLibraries() noexcept;
    void AddDetail(const char* text) noexcept;
    // The next statement into mKeyword / mRest; false at the end of the file.
    bool ReadStatement() noexcept;
    StatementResult HandleStatement(KrzScene* scene) noexcept;
    bool LoadMaterialLibraries(const char* rest, std::size_t length) noexcept;
    bool IndexMaterialLibraries() noexcept;
    bool ReadMaterial(const char* name, KrzSurfaceMaterial*& material, KrzTexture*& texture) noexcept;
    // False when memory ran out.
    bool UseMaterial(const char* name, std::size_t length) noexcept;
    bool ReadFace(const char* rest, std::size_t length, KrzObjGroup& group) noexcept;
    // 1 read, 0 refused, -1 out of memory.
    int ReadFaceCorner(const char* token, std::size_t length, std::int32_t& vertex, std::int32_t& uv,
                       std::int32_t& normal) const noexcept;
    void ResolveCorner(const detail::KrzObjCornerNumbers& numbers, std::int32_t& vertex, std::int32_t& uv,
                       std::int32_t& normal) const noexcept;
    KrzObjGroup* CurrentGroup() noexcept;
    bool ReadSurface(KrzScene* scene) noexcept;
    bool ReadSurfaceParameters(const char* rest, std::size_t length, KrzObjSurface& surface) noexcept;
    bool BuildGroupNodes(KrzScene* scene) noexcept;
    // `lastMesh`: no mesh built after this one needs the vertices read.
    KrzMesh* BuildGroupMesh(KrzObjGroup& group, KrzNode* node, KrzScene* scene, bool lastMesh, bool& failed) noexcept;
    // False when the record gives no surface; `failed` then tells memory that ran out.
    bool BuildSurface(const KrzObjSurface& surface, KrzNode* node, KrzScene* scene, bool& failed) noexcept;
    void FreeGroups() noexcept;
    void ResetReadState() noexcept;
    // At the end of a read: forgets the materials and textures it made, after destroying (when
    // asked, for a read that stopped) those that no node came to hold, so that a failed read
    // leaves nothing unreachable in the manager.
    void ReleaseMaterials(bool destroyUnheld) noexcept;

    // The OBJ file and its name.
    KrzFile mFile;
    KrzString mFileName;
    bool mReferenceNode = true;
    KrzUniqueNameList mNodeNames;
    bool mMaterialsEnabled = false;
    bool mTextured = false;
    // Group name -> KrzObjGroup*, material name -> material, material name -> diffuse texture
    // (names compared ignoring case; the groups are built in the order of their names).
    KrzPolyNameIndex mGroups{false};
    KrzPolyNameIndex mMaterials{false};
    KrzPolyNameIndex mTextures{false};
    // The open MTL files in "mtllib" order and the index of their "newmtl" statements.
    KrzArray<KrzFile*> mMaterialFiles;
    int mIndexedMaterialFiles = 0;
    KrzPolyNameIndex mMaterialIndex{true};
    KrzArray<std::int64_t> mMaterialPlaces;  // file index, then position, per index entry
    KrzArray<KrzVector4> mVertices;
    KrzArray<KrzVector2> mTextureCoordinates;
    KrzArray<KrzVector4> mNormals;
    KrzArray<KrzVector4> mParameterVertices;
    // One entry each time the faces read change material or texture.
    KrzArray<KrzObjLook> mLooks;

    // Statement state of one read.
    KrzTextLineReader* mLines = nullptr;
    char* mLine = nullptr;
    std::size_t mLineCapacity = 0;
    detail::KrzFormatProgress mProgress;
    std::uint64_t mUnreportedBytes = 0;  // read since the last progress step
    char mKeyword[21] = {};
    // The statement's words after the keyword: NUL-terminated in mLine, except for "v", "vt",
    // "vn" and "f", read by length from the line reader's block (valid until the next line).
    const char* mRest = nullptr;
    std::size_t mRestLength = 0;
    KrzString mGroupName;
    KrzObjGroup* mGroup = nullptr;
    KrzSurfaceMaterial* mMaterial = nullptr;
    KrzTexture* mTexture = nullptr;
    std::int32_t mSmoothingGroup = 0;
    std::int32_t mCurveType = 0;
    bool mRational = false;
    std::int32_t mDegreeU = 0;
    std::int32_t mDegreeV = 0;
    KrzTexture* mEmptyTexture = nullptr;
    bool mEmptyTextureHeld = false;  // a mesh that joined a scene points at it
    // The material of faces without one in groups whose other faces have one; made once.
    KrzSurfaceMaterial* mDefaultMaterial = nullptr;
};

} // namespace krzsdk
