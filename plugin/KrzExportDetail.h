// Pieces the two export roads share (the model processor, kiv::KrzUtil and kiv::KrzExporter): the
// effect colours of a Phong material, the file-texture set-up, opacity masks, free file names in a
// folder, the mesh fill from host arrays and the write sequence through the exporter front end.
// Internal to the plug-in.
#pragma once

#include "HostLog.h"

#include "Quv_Image/IImage.h"
#include "Quv_Platform/Vec.h"
#include "Quv_VisAPI/Color.h"
#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/TriangleMesh.h"
#include "Quv_VisAPI/TriangleSet.h"

#include "foundation/KrzColor.h"
#include "foundation/math/KrzVector.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace krzsdk {
class KrzFileTexture;
class KrzManager;
class KrzScene;
class KrzSurfacePhong;
} // namespace krzsdk

namespace kiv::detail {

// 1/255 as the double the material colours are scaled by.
constexpr double kByteToUnit = 0.00392156862745098;
// 1/255 in single precision, as vertex colours are scaled.
constexpr float kByteToUnitFloat = 0.003921569f;

// "ShadingModel" "Phong" and the colours and transparency of the effect, or the water values for a
// water effect; true for a water effect (which gets no textures).
bool applyEffectColours(krzsdk::KrzSurfacePhong* material, const EffectDefinition& effect);

// The file-texture set-up of every exported texture: file name, standard use, UV mapping, model
// material, no UV swap, no alpha source, no translation, scale (1, -1) (V flipped), no rotation.
void setUpFileTexture(krzsdk::KrzFileTexture* texture, const std::wstring& path);

// The opacity mask of an image: red, green and blue take its alpha, alpha is 255. Null when the
// image cannot be read in four-byte form or the mask cannot be made.
std::shared_ptr<IImage> makeOpacityMask(const std::shared_ptr<const IImage>& image);

// folder/stem + extension, or, when that is taken, folder/stem + 1, 2, ... + extension.
std::wstring freeFilePath(const std::wstring& folder, const std::wstring& stem, const std::wstring& extension);

// Sets the scene's axis convention: Z up, front -Y, right-handed.
void setExportAxisConvention(krzsdk::KrzScene* scene);

// The write sequence of the export roads: an empty scene (no node under the root) is skipped with
// its level-4 line and answers true; otherwise the exporter front end is set up on the path (writer
// by extension), a native writer embeds media, and the scene is written blocking. `versionName`
// null keeps the writer's own version. False, with a level-5 line, when the set-up or the export
// failed.
bool writeSceneFile(krzsdk::KrzManager* manager, krzsdk::KrzScene* scene, const std::wstring& path,
                    const char* versionName, const char* function);

// Host mesh arrays, read the same way for the processor's double-precision meshes and the scene
// graph's single-precision triangle sets.
inline const std::vector<TriangleMesh::TexCoord>& uvsOf(const TriangleMesh& mesh) { return mesh.texCoords[0]; }
inline const std::vector<Vec<2, float>>& uvsOf(const TriangleSet& set) { return set.texCoords; }
inline void colourBytes(std::uint32_t colour, std::uint8_t (&out)[4]) { std::memcpy(out, &colour, 4); }
inline void colourBytes(const Color& colour, std::uint8_t (&out)[4])
{
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
    out[3] = colour.a;
}

// Writes `count` values into a direct array sized to them, under one write lock.
template <typename T, typename Fill>
bool fillDirectArray(krzsdk::KrzLayerElementArray* array, int count, Fill fill)
{
    if (array == nullptr || array->GetElementSize() != static_cast<int>(sizeof(T))) return false;
    array->ResizeToFit(count);
    if (array->Count() != count) return false;
    void* data = array->GetLocked(krzsdk::KrzLayerElementArray::ReadWriteAccess);
    if (data == nullptr) return false;
    T* values = static_cast<T*>(data);
    for (int i = 0; i < count; ++i) values[i] = fill(i);
    array->Release(data);
    return true;
}

// Fills layer 0 of a new mesh from a host mesh: control points (p - offset) x scale, normals and
// colours by control point, diffuse UVs (set 0, when `withUVs`), and one polygon per complete
// triangle. An array shorter than the positions is left out; a triangle with a corner at or past the
// vertex count is dropped, with one level-5 line for the mesh. An element whose array cannot be
// sized is left out too. False when the mesh cannot hold the vertices.
template <typename Source>
bool fillMesh(krzsdk::KrzMesh* mesh, const Source& source, const Vec<3, double>& offset, double scale, bool withUVs,
              const char* function)
{
    using namespace krzsdk;
    const std::size_t n = source.positions.size();
    if (mesh == nullptr || n > static_cast<std::size_t>(INT_MAX)) return false;
    const int count = static_cast<int>(n);
    mesh->AppendLayer();
    KrzLayer* layer = mesh->LayerAt(0);
    if (layer == nullptr || !mesh->InitControlPoints(count)) return false;
    if (KrzVector4* points = mesh->GetControlPoints(); points != nullptr) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto& p = source.positions[i];
            points[i] = KrzVector4((double(p[0]) - offset[0]) * scale, (double(p[1]) - offset[1]) * scale,
                                   (double(p[2]) - offset[2]) * scale, 1.0);
        }
    }
    if (n > 0 && source.normals.size() >= n) {
        if (auto* normals = KrzLayerElementNormal::Create(mesh, "Normals")) {
            normals->SetMappingMode(KrzMappingMode::ByControlPoint);
            normals->SetReferenceMode(KrzReferenceMode::Direct);
            const bool filled = fillDirectArray<KrzVector4>(normals->GetDirectArray(), count, [&](int i) {
                const auto& v = source.normals[i];
                return KrzVector4(double(v[0]), double(v[1]), double(v[2]), 0.0);
            });
            if (filled) layer->SetNormalElement(normals);
        }
    }
    if (n > 0 && source.colors.size() >= n) {
        if (auto* colours = KrzLayerElementVertexColor::Create(mesh, "Colors")) {
            colours->SetMappingMode(KrzMappingMode::ByControlPoint);
            colours->SetReferenceMode(KrzReferenceMode::Direct);
            const bool filled = fillDirectArray<KrzColor>(colours->GetDirectArray(), count, [&](int i) {
                std::uint8_t c[4];
                colourBytes(source.colors[i], c);
                return KrzColor(c[0] * kByteToUnitFloat, c[1] * kByteToUnitFloat, c[2] * kByteToUnitFloat,
                                c[3] * kByteToUnitFloat);
            });
            if (filled) layer->SetVertexColorElement(colours);
        }
    }
    const auto& uvs = uvsOf(source);
    if (withUVs && !uvs.empty() && uvs.size() >= n) {
        if (auto* diffuse = KrzLayerElementUV::Create(mesh, "DiffuseUV")) {
            diffuse->SetMappingMode(KrzMappingMode::ByControlPoint);
            diffuse->SetReferenceMode(KrzReferenceMode::Direct);
            const bool filled = fillDirectArray<KrzVector2>(diffuse->GetDirectArray(), count, [&](int i) {
                return KrzVector2(double(uvs[i][0]), double(uvs[i][1]));
            });
            if (filled) layer->SetUVElement(diffuse, KrzTextureChannelFirst);
        }
    }
    std::size_t dropped = 0;
    auto triangle = [&](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        if (a >= n || b >= n || c >= n) {
            ++dropped;
            return;
        }
        mesh->OpenPolygon(-1, -1, -1, false);
        mesh->AppendPolygonCorner(static_cast<int>(a), -1);
        mesh->AppendPolygonCorner(static_cast<int>(b), -1);
        mesh->AppendPolygonCorner(static_cast<int>(c), -1);
        mesh->ClosePolygon();
    };
    const auto& indices = source.indices;
    if (indices.empty()) {
        for (std::size_t k = 0; k + 2 < n; k += 3) triangle(k, k + 1, k + 2);
    } else {
        for (std::size_t k = 0; k + 2 < indices.size(); k += 3) triangle(indices[k], indices[k + 1], indices[k + 2]);
    }
    if (dropped > 0) {
        KIV_HOST_LOG(5, function, "KrzExport: Dropped ", dropped, " triangles with a corner past the ", n,
                     " vertices of a mesh.");
    }
    return true;
}

// The material element every exported mesh gets: one index 0 per polygon, to the node's first
// material.
void addMaterialElement(krzsdk::KrzMesh* mesh);

} // namespace kiv::detail
