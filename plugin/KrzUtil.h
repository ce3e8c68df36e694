// kiv::KrzUtil: conversions of host data into scene SDK objects (colours, matrices, triangle sets,
// effects, opacity masks, nodes) and the write of a scene to a file, for kiv::KrzExporter and for
// hosts that build scenes themselves. No state; the caller's thread, manager and objects.
#pragma once

#include "Quv_Image/IImage.h"
#include "Quv_VisAPI/Color.h"
#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/Mat.h"
#include "Quv_VisAPI/TriangleSet.h"

#include "foundation/math/KrzMatrix.h"
#include "foundation/math/KrzVector.h"

#include <cstdint>
#include <memory>
#include <string>

namespace krzsdk {
class KrzFileTexture;
class KrzManager;
class KrzMesh;
class KrzNode;
class KrzScene;
class KrzSurfaceMaterial;
class KrzSurfacePhong;
} // namespace krzsdk

namespace kiv {

class KrzUtil {
public:
    KrzUtil() = default;
    KrzUtil(const KrzUtil&) = default;
    KrzUtil& operator=(const KrzUtil&) { return *this; }
    KrzUtil& operator=(KrzUtil&&) noexcept { return *this; }

    // A child "Mesh <counter>" of parent showing the mesh with the material (texture shading);
    // the counter then counts on.
    static void AddMesh2Node(krzsdk::KrzManager* manager, krzsdk::KrzMesh* mesh, krzsdk::KrzSurfaceMaterial* material,
                             krzsdk::KrzNode* parent, std::int32_t& counter);
    // The node's translation, scaling and Euler rotation (degrees) from a row-vector matrix.
    static void ApplyXForm(krzsdk::KrzNode* node, const Mat<4, float>& matrix);
    // Red, green and blue, and alpha, as 0-1 values.
    static void ConvertColor(const Color& colour, krzsdk::KrzVectorTemplate3<double>& rgb, double& alpha);
    // The effect's colours (and its first standard texture when `textures`) on the material; a
    // texture with an in-memory image that needs transparency also gets an opacity mask, saved in
    // `maskFolder` and added to the effect's textures. Relative texture paths are taken in
    // `baseFolder`.
    static void ConvertMaterial(krzsdk::KrzManager* manager, EffectDefinition& effect, krzsdk::KrzSurfacePhong* material,
                                bool textures, const std::wstring& baseFolder, const std::wstring& maskFolder);
    static void ConvertMatrix(const Mat<4, float>& matrix, krzsdk::KrzMatrix& out);
    // Layer 0 of the mesh from the set: control points as given, normals, colours and (when
    // `withUVs`) diffuse UVs by control point, one polygon per complete triangle. Arrays shorter than
    // the positions are left out; triangles indexing past the vertices are dropped (logged).
    static void ConvertMesh(krzsdk::KrzMesh* mesh, const TriangleSet& set, bool withUVs);
    // `out` becomes the image's opacity mask (null when it cannot be made); the texture gets the
    // file-texture set-up with `fileName`. Nothing is saved.
    static void CreateAlphaMask(const std::shared_ptr<const IImage>& image, const std::wstring& fileName,
                                krzsdk::KrzFileTexture* texture, std::shared_ptr<IImage>& out);
    // A node named `name`, or "ID <low 32 bits of id as a signed number>" without one, carrying the
    // matrix.
    static krzsdk::KrzNode* CreateNode(krzsdk::KrzManager* manager, const std::int64_t& id, const std::wstring& name,
                                       const Mat<4, float>& matrix);
    // Whether every position is finite.
    static bool ValidMesh(const TriangleSet& set);
    // Writes the scene through the exporter front end (writer by the path's extension, media
    // embedded for native files), as version "KRZ201400" unless `keepVersion`. True when written or
    // when an empty scene was skipped; false (logged) when the set-up or the export failed.
    static bool writeKRZFile(krzsdk::KrzScene* scene, krzsdk::KrzManager* manager, const std::wstring& path,
                             bool keepVersion);
};

} // namespace kiv
