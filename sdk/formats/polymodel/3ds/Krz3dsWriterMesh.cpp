// The 3DS writer's mesh records: axis conversion, the triangle fans, texture vertices, smoothing
// groups, material face groups, and the unwelding of meshes whose UVs are given per corner.
#include "formats/polymodel/3ds/Krz3dsWriter.h"

#include "formats/polymodel/3ds/Krz3dsWriterInternal.h"
#include "foundation/KrzStatus.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace krzsdk {

namespace {

// Builds a 3DS mesh record from a scene mesh. MakeMeshRecord first swaps in an unwelded copy if
// UVs are given per corner and the option asks for it, then checks the 16-bit limits and fills
// matrix, vertices and texture vertices. One pass over the polygons writes the triangles and their
// smoothing and notes a key for each; the sorted keys become face groups. For each group
// FillMaterialRecord refills the shared mGroupMaterial, which is put into mDatabase. mMeshCounter
// must rise before that, because the generated material names contain it.
constexpr int kDiffuse = KrzTextureChannelFirst;

// The corner positions of the triangles of an n-corner polygon, in the file's fan order: (0, 1, 2),
// then alternately (j - 1, j, b) and (b, j, k) with j rising from 3 and k falling from n - 1.
template <typename Emit>
void ForEachTriangle(int n, Emit emit) noexcept
{
    // Fewer than three corners give no triangle, which matches the face count taken beforehand as
    // size - 2 with a floor of 0. Larger polygons give exactly n - 2.
    if (n < 3) return;
    emit(0, 1, 2);
    int made = 1;
    // The fan closes in from both ends and keeps the polygon's winding. Six corners give (0, 1,
    // 2), (2, 3, 0), (0, 3, 5) and then (3, 4, 5), where the count of n - 2 = 4 ends the loop.
    for (int j = 3, b = 0, k = n - 1; k >= j && made < n - 2; ++j) {
        emit(j - 1, j, b);
        if (++made == n - 2) break;
        emit(b, j, k);
        ++made;
        b = k;
        --k;
    }
}

// Sort key of one triangle: material, then the two textures, then the face number. Sorting brings
// the triangles of a group together, and the face number as last criterion keeps them in rising
// order within it.
struct FaceKey {
    std::int32_t material;
    std::int32_t first;
    std::int32_t second;
    std::int32_t face;
    bool operator<(const FaceKey& other) const noexcept
    {
        if (material != other.material) return material < other.material;
        if (first != other.first) return first < other.first;
        if (second != other.second) return second < other.second;
        return face < other.face;
    }
    bool SameGroup(const FaceKey& other) const noexcept
    {
        // The face number is left out here, as it differs for every triangle. The fields compared
        // must be the leading ones of operator<, or a group would fall into several runs.
        return material == other.material && first == other.first && second == other.second;
    }
};

// A zero-length vector, as from a triangle with coinciding corners, gives the zero vector instead
// of a division by zero.
KrzVector4 Normalised(const KrzVector4& v) noexcept
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0 ? KrzVector4(v.x / length, v.y / length, v.z / length, 0.0) : KrzVector4(0.0, 0.0, 0.0, 0.0);
}

// Compares each component within 1e-6, since a computed normal rarely equals a stored one to the
// last bit. The fourth component is ignored.
bool SameNormal(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6 && std::fabs(a.z - b.z) <= 1e-6;
}

// Reads an entry that may not exist: a negative index or one past the end gives the fallback. This
// lets callers use -1 for "no entry" and work with index arrays that are shorter than the mesh.
template <typename T>
T EntryOr(const KrzArray<T>& values, std::int64_t index, T fallback) noexcept
{
    return index >= 0 && index < values.GetCount() ? values[static_cast<int>(index)] : fallback;
}

// Destroys the unwelded copy however the record ends.
struct CopyGuard {
    KrzMesh* copy = nullptr;
    ~CopyGuard()
    {
        if (copy) copy->Destroy();
    }
};

// Makes the whole mesh use material 0, creating layer 0 and its material element if they are
// missing. An existing element is reused and its indexes are replaced.
void SetDefaultMaterialElement(KrzMesh* mesh) noexcept
{
    KrzLayer* layer = mesh->LayerAt(0);
    if (!layer) layer = mesh->LayerAt(mesh->AppendLayer());
    if (!layer) return;
    KrzLayerElement* element = layer->GetMaterialElement();
    if (!element) element = layer->CreateElement(KrzLayerElementKind::Material);
    if (!element) return;
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    if (KrzLayerElementArrayInt* indexes = element->GetIndexArray()) {
        // With the AllSame mapping set below, entry 0 speaks for every polygon, so one entry is
        // enough.
        indexes->SetCount(1);
        indexes->SetAt(0, 0);
    }
    element->SetMappingMode(KrzMappingMode::AllSame);
}

} // namespace

// The caller owns the returned record. Null comes back for a missing or empty mesh, for one beyond
// the 16-bit limits and when memory runs out; only the limit case notifies the user.
Krz3dsMesh* Krz3dsWriter::MakeMeshRecord(KrzMesh* source, const KrzVector4& t, const KrzVector4& r, const KrzVector4& s,
                                         const char* name) noexcept
{
    if (!source) return nullptr;
    KrzNode* node = mCurrentNode ? mCurrentNode : source->GetNode(0);
    KrzLayer* sourceLayer = source->LayerAt(0);
    const bool hasUV = mTexture && source->TextureCount(0, kDiffuse) >= 1;
    const KrzLayerElementUV* sourceUV = sourceLayer ? sourceLayer->GetUVElement(kDiffuse) : nullptr;
    // Declared at this level so that the copy lives until the function returns: the control
    // points, layers and elements used further down may point into it.
    CopyGuard guard;
    KrzMesh* mesh = source;
    if (hasUV && mTexuvbyPoly && sourceUV && sourceUV->GetMappingMode() == KrzMappingMode::ByPolygonVertex) {
        // If no copy can be made, the source mesh is written instead, and its UVs are then set
        // point by point in the polygon loop.
        guard.copy = UnweldForPolygonUVs(source);
        if (guard.copy) mesh = guard.copy;
    }

    const int polygons = mesh->GetPolygonCount();
    const int points = mesh->GetControlPointsCount();
    if (polygons <= 0 || points <= 0) return nullptr;
    // Summed in 64 bits so that a huge mesh cannot overflow the sum and slip past the limit. A
    // quad adds 2 and a polygon of two corners adds 0.
    std::int64_t faceCount = 0;
    for (int p = 0; p < polygons; ++p) faceCount += std::max(mesh->PolygonSize(p) - 2, 0);
    // The record counts in 16 bits: a bigger mesh is left out rather than cut.
    if (points > 65535 || faceCount > 65535) {
        Notify(KrzString("Mesh \"") + (name ? name : "") +
               "\" exceeds the 3DS limit of 65535 vertices or faces and is not written.\n");
        return nullptr;
    }
    // Counted only for a mesh that passed the checks, and before any material is named, so that
    // this mesh's generated names carry its own number.
    ++mMeshCounter;
    // Face groups are not asked for here, because their number is known only after the triangles
    // have been sorted.
    const std::uint32_t arrays = Krz3dsSmoothingArray | Krz3dsVertexFlagArray | (hasUV ? Krz3dsTexVertexArray : 0u);
    Krz3dsMesh* record = nullptr;
    Krz3dsInitMesh(&record, static_cast<std::uint16_t>(points), static_cast<std::uint16_t>(faceCount), arrays);
    if (!record || Krz3dsErrorPending()) {
        Krz3dsReleaseMesh(&record);
        return nullptr;
    }
    detail3ds::CopyName(record->name, sizeof record->name, name);

    KrzMatrix local;
    // The file's axes are (x, -z, y): a translation of (1, 2, 3) becomes (1, -3, 2). Scaling swaps
    // y and z without the sign, since turning an axis round does not change a scale along it.
    local.SetTranslationRotationScaling(KrzVector4(t.x, -t.z, t.y, 0.0), ConvertRotation(r), KrzVector4(s.x, s.z, s.y, 0.0));
    // The record takes four rows of three, so the matrix's last column is dropped.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) record->localMatrix[row * 3 + column] = static_cast<float>(local.Get(row, column));

    const KrzMatrix transform(KrzVector4(t.x, t.y, t.z, 0.0), KrzVector4(r.x, r.y, r.z, 0.0), KrzVector4(s.x, s.y, s.z, 0.0));
    const KrzVector4* controlPoints = mesh->GetControlPoints();
    // Each point is transformed in the scene's axes first and converted afterwards. The record
    // thus holds points with the placement already applied, next to the matrix that describes it.
    for (int i = 0; i < points; ++i) {
        const KrzVector4 p = transform.TransformPoint(controlPoints[i]);
        record->vertices[i] = Krz3dsPoint{static_cast<float>(p.x), static_cast<float>(-p.z), static_cast<float>(p.y)};
    }

    KrzLayer* layer = mesh->LayerAt(0);
    KrzLayerElementUV* uv = layer ? layer->GetUVElement(kDiffuse) : nullptr;
    const KrzMappingMode uvMapping = uv ? uv->GetMappingMode() : KrzMappingMode::None;
    KrzArray<KrzVector2> uvValues;
    KrzArray<std::int32_t> uvIndexes;
    if (hasUV && uv) {
        detail3ds::ReadAll(uv->GetDirectArray(), uvValues);
        detail3ds::ReadAll(uv->GetIndexArray(), uvIndexes);
    }
    if (hasUV && record->texVertices) {
        // An unwelded copy comes this way: UnweldForPolygonUVs lists its values in point order, so
        // point i takes value i. A point without a value gets (0, 0).
        if (uvMapping == KrzMappingMode::ByControlPoint) {
            for (int i = 0; i < points; ++i) {
                const KrzVector2 value = EntryOr(uvValues, i, KrzVector2(0.0, 0.0));
                record->texVertices[i] = Krz3dsTexVertex{static_cast<float>(value.x), static_cast<float>(value.y)};
            }
        } else if (uvMapping == KrzMappingMode::AllSame) {
            // A planar mapping over the extent of the control points; a flat extent maps to 0.
            double x0 = controlPoints[0].x, x1 = x0, y0 = controlPoints[0].y, y1 = y0;
            for (int i = 1; i < points; ++i) {
                x0 = std::min(x0, controlPoints[i].x);
                x1 = std::max(x1, controlPoints[i].x);
                y0 = std::min(y0, controlPoints[i].y);
                y1 = std::max(y1, controlPoints[i].y);
            }
            for (int i = 0; i < points; ++i) {
                const KrzVector4 p = transform.TransformPoint(controlPoints[i]);
                const double u = x1 > x0 ? (p.x - x0) / (x1 - x0) : 0.0;
                const double v = y1 > y0 ? (p.y - y0) / (y1 - y0) : 0.0;
                record->texVertices[i] = Krz3dsTexVertex{static_cast<float>(u), static_cast<float>(v)};
            }
        }
    }

    // A textured mesh without material gets the grey "Default".
    if (node && node->GetMaterialCount() == 0 && mesh->TextureCount(0, kDiffuse) >= 1 && mDocument) {
        if (KrzSurfaceLambert* fallback = KrzSurfaceLambert::Create(mDocument, "Default")) {
            fallback->AmbientColor.SetVector({0.588, 0.588, 0.588});
            fallback->DiffuseColor.SetVector({0.588, 0.588, 0.588});
            node->AddMaterial(fallback);
            // The node now has a material, so the source mesh must refer to it too. This changes
            // the scene and outlasts the write; the copy is updated as well because the indexes
            // below are read from it.
            SetDefaultMaterialElement(source);
            if (mesh != source) SetDefaultMaterialElement(mesh);
            // Fetched again because the mesh may have had no layer 0 before the call above.
            layer = mesh->LayerAt(0);
        }
    }

    const int materialCount = node ? node->GetMaterialCount() : 0;
    // Without materials no keys are collected, and the record ends up with no face groups.
    const bool hasMaterials = mMaterial && materialCount >= 1;
    const int texCount = mesh->TextureCount(0, kDiffuse);
    const bool twoLayers = mesh->CountLayersWithKind(kDiffuse) >= 2 && texCount >= 2;
    // One past the last texture index stands for "no texture". With three textures it is 3, which
    // no real index can equal and which sorts after them all.
    const std::int32_t none = texCount;
    KrzLayerElementTexture* textureElement = layer ? layer->GetTextureElement(kDiffuse) : nullptr;
    KrzLayer* secondLayer = mesh->LayerAt(1);
    KrzLayerElementTexture* secondTextures = secondLayer ? secondLayer->GetTextureElement(kDiffuse) : nullptr;
    KrzLayerElement* materialElement = layer ? layer->GetMaterialElement() : nullptr;
    KrzArray<std::int32_t> textureIndexes, secondTextureIndexes, materialIndexes;
    KrzArray<FaceKey> keys;
    if (hasMaterials) {
        if (hasUV && textureElement) detail3ds::ReadAll(textureElement->GetIndexArray(), textureIndexes);
        if (hasUV && twoLayers && secondTextures) detail3ds::ReadAll(secondTextures->GetIndexArray(), secondTextureIndexes);
        if (materialElement) detail3ds::ReadAll(materialElement->GetIndexArray(), materialIndexes);
        // Room for one key per triangle is reserved up front, so a lack of memory shows here,
        // before any face is written, and not inside the polygon loop.
        if (!keys.Reserve(static_cast<int>(faceCount))) {
            Krz3dsRecordError(ERR_NO_MEM);
            Krz3dsReleaseMesh(&record);
            return nullptr;
        }
    }

    KrzArray<KrzVector4> normals;
    KrzLayerElementArrayTemplate<KrzVector4>* normalArray = nullptr;
    const bool hasNormals = mesh->NormalArray(&normalArray) && normalArray;
    if (hasNormals) detail3ds::ReadAll(normalArray, normals);

    const std::int32_t* corners = mesh->PolygonCornerIndices();
    const KrzMappingMode materialMapping = materialElement ? materialElement->GetMappingMode() : KrzMappingMode::None;
    const KrzMappingMode textureMapping = textureElement ? textureElement->GetMappingMode() : KrzMappingMode::None;
    std::uint32_t smoothingCounter = 2;
    // Kept outside the loop on purpose: a polygon with no entry in the texture indexes carries on
    // with the texture of the polygon before it.
    std::int32_t t1 = -1, t2 = -1;
    int f = 0;
    for (int p = 0; p < polygons; ++p) {
        const int size = mesh->PolygonSize(p);
        const int first = mesh->PolygonFirstCorner(p);
        if (size <= 0 || first < 0 || !corners) continue;
        const std::int32_t* polygon = corners + first;
        // Reached only if the mesh was not unwelded. Corners that share a point write to the same
        // texture vertex, so the last polygon using the point decides its UV.
        if (hasUV && record->texVertices && uvMapping == KrzMappingMode::ByPolygonVertex) {
            const bool direct = uv->GetReferenceMode() == KrzReferenceMode::Direct;
            for (int k = 0; k < size; ++k) {
                const std::int32_t point = polygon[k];
                if (point < 0 || point >= points) continue;
                // Direct values are numbered by corner: the third corner of a polygon starting at
                // corner 4 takes value 6. Otherwise that corner's entry in the index array names
                // the value, and a missing entry ends as (0, 0).
                const std::int64_t at = direct ? first + k : EntryOr(uvIndexes, first + k, -1);
                const KrzVector2 value = EntryOr(uvValues, at, KrzVector2(0.0, 0.0));
                record->texVertices[point] = Krz3dsTexVertex{static_cast<float>(value.x), static_cast<float>(value.y)};
            }
        }
        std::int32_t m = 0;
        if (hasMaterials) {
            switch (materialMapping) {
            case KrzMappingMode::AllSame: m = EntryOr(materialIndexes, 0, 0); break;
            case KrzMappingMode::ByPolygon: m = EntryOr(materialIndexes, p, 0); break;
            case KrzMappingMode::ByPolygonVertex: m = EntryOr(materialIndexes, polygon[0], 0); break;
            default: m = 0; break;
            }
            // An index the node has no material for counts as material 0.
            if (m < 0 || m >= materialCount) m = 0;
        }
        // The mapping mode of the first layer's texture element decides how the indexes of both
        // layers are read.
        if (hasUV) {
            if (textureMapping == KrzMappingMode::AllSame) {
                if (textureIndexes.GetCount() > 0) t1 = textureIndexes[0];
                if (twoLayers && secondTextureIndexes.GetCount() > 0) t2 = secondTextureIndexes[0];
            } else if (textureMapping == KrzMappingMode::ByPolygon) {
                if (twoLayers) {
                    t2 = EntryOr(textureIndexes, p, t2);
                    t1 = EntryOr(secondTextureIndexes, p, t1);
                } else {
                    t1 = EntryOr(textureIndexes, p, t1);
                }
            }
        }
        ForEachTriangle(size, [&](int a, int b, int c) {
            // The face arrays were sized from the same polygon sizes, and this check keeps the
            // writes inside them whatever the fan emits.
            if (f >= static_cast<int>(faceCount)) return;
            const std::int32_t pa = polygon[a], pb = polygon[b], pc = polygon[c];
            record->faces[f] = Krz3dsFace{static_cast<std::uint16_t>(pa), static_cast<std::uint16_t>(pb),
                                          static_cast<std::uint16_t>(pc), 7};
            // Triangles share smoothing group 1 unless their corner normals show that they are
            // flat.
            std::uint32_t smoothing = 1;
            const bool inRange = pa >= 0 && pa < points && pb >= 0 && pb < points && pc >= 0 && pc < points;
            if (hasNormals && inRange) {
                const KrzVector4 &A = controlPoints[pa], &B = controlPoints[pb], &C = controlPoints[pc];
                const KrzVector4 u(C.x - B.x, C.y - B.y, C.z - B.z, 0.0), v(A.x - B.x, A.y - B.y, A.z - B.z, 0.0);
                // The cross product of C - B and A - B: for (0, 0, 0), (1, 0, 0), (1, 1, 0) it is
                // (0, 0, 1). It uses the untransformed control points, because the mesh's normals
                // are in that space too.
                const KrzVector4 n = Normalised(KrzVector4(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 0.0));
                const KrzVector4 zero(0.0, 0.0, 0.0, 0.0);
                if (SameNormal(n, EntryOr(normals, pa, zero)) && SameNormal(n, EntryOr(normals, pb, zero)) &&
                    SameNormal(n, EntryOr(normals, pc, zero))) {
                    // A flat triangle gets a bit of its own, so that it is not smoothed with its
                    // neighbours. Starting from 2, the values are 4, 16, 64 and so on up to 2 to
                    // the power 30 for the fifteenth. After that the unsigned counter wraps to 0,
                    // and further flat triangles get 0, which belongs to no group.
                    smoothingCounter *= 2;
                    smoothing = smoothingCounter;
                    smoothingCounter *= 2;
                }
            }
            if (record->smoothingGroups) record->smoothingGroups[f] = smoothing;
            if (hasMaterials) {
                // Texture indexes that name no texture count as none.
                const bool A = t1 >= 0 && t1 < texCount && mesh->TextureAt(t1, 0, kDiffuse);
                const bool B = t2 >= 0 && t2 < texCount && mesh->TextureAt(t2, 0, kDiffuse);
                FaceKey key{m, none, none, f};
                // A lone texture always goes into the first place, whichever layer it came from,
                // so that equal combinations share one group.
                if (A && B) {
                    key.first = t1;
                    key.second = t2;
                } else if (A) {
                    key.first = t1;
                } else if (B) {
                    key.first = t2;
                }
                keys.Add(key);
            }
            // Runs for each emitted triangle, with or without materials, so that f stays the index
            // into faces and smoothingGroups alike.
            ++f;
        });
    }

    if (hasMaterials && keys.GetCount() > 0) {
        std::sort(&keys[0], &keys[0] + keys.GetCount());
        // A group starts wherever a key differs from the one before it. Sorted keys (0, 1, 3), (0,
        // 1, 3), (0, 3, 3), (1, 0, 3) make three groups.
        int groups = 0;
        for (int i = 0; i < keys.GetCount(); ++i)
            if (i == 0 || !keys[i].SameGroup(keys[i - 1])) ++groups;
        // Must be set before the allocation below, which gets no count of its own and has to take
        // it from the record.
        record->faceGroupCount = static_cast<std::uint16_t>(groups);
        Krz3dsAllocMeshArrays(record, Krz3dsFaceGroupArray);
        if (Krz3dsErrorPending() || !record->faceGroups) {
            Krz3dsReleaseMesh(&record);
            return nullptr;
        }
        int group = -1;
        int filled = 0;
        for (int i = 0; i < keys.GetCount(); ++i) {
            if (i == 0 || !keys[i].SameGroup(keys[i - 1])) {
                ++group;
                int count = 1;
                while (i + count < keys.GetCount() && keys[i + count].SameGroup(keys[i])) ++count;
                Krz3dsAllocFaceGroupFaces(record, static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(count));
                // Leaves the loop but not the function: the record is still returned, with the
                // error left pending.
                if (Krz3dsErrorPending()) break;
                record->faceGroups[group].faceCount = static_cast<std::uint16_t>(count);
                filled = 0;
                // The indexes count in the mesh actually written, so the copy is passed if there
                // is one. The group refers to its material by name, which is why the name is taken
                // from the record just filled, with the same limit of 16.
                if (FillMaterialRecord(mGroupMaterial, mesh, keys[i].material, keys[i].first, keys[i].second)) {
                    const detail3ds::FieldText<kKrz3dsMaterialNameField> materialName(mGroupMaterial->name);
                    detail3ds::CopyName(record->faceGroups[group].name, 16, materialName.text);
                    Krz3dsPutMaterial(mDatabase, mGroupMaterial);
                }
            }
            // The count restarts at 0 with each group, and the sort order makes the face numbers
            // rise within it.
            if (record->faceGroups[group].faces) record->faceGroups[group].faces[filled++] = static_cast<std::uint16_t>(keys[i].face);
        }
    }
    record->fast = 1;
    return record;
}

// Builds a copy in which every corner has a control point of its own, so that per-corner UVs fit a
// format with one UV per vertex. A cube of 8 points and 6 quads becomes 24 points with 24 UVs. The
// caller must destroy the copy; null means that none could be made.
KrzMesh* Krz3dsWriter::UnweldForPolygonUVs(KrzMesh* mesh) noexcept
{
    if (!mesh) return nullptr;
    KrzObject* cloned = mesh->Clone(0, nullptr);
    if (!cloned) return nullptr;
    if (!cloned->IsA(KrzMesh::ClassId)) {
        cloned->Destroy();
        return nullptr;
    }
    auto* copy = static_cast<KrzMesh*>(cloned);
    copy->ClearPolygons();
    KrzLayer* copyLayer = copy->LayerAt(0);
    KrzLayerElementUV* copyUV = copyLayer ? copyLayer->GetUVElement(kDiffuse) : nullptr;
    // The old UVs are cleared because the values are listed anew, one per point. With a point for
    // each corner, mapping by control point says the same as mapping by corner did.
    if (copyUV) {
        if (copyUV->GetDirectArray()) copyUV->GetDirectArray()->Empty();
        if (copyUV->GetIndexArray()) copyUV->GetIndexArray()->Empty();
        copyUV->SetMappingMode(KrzMappingMode::ByControlPoint);
    }

    KrzLayer* layer = mesh->LayerAt(0);
    KrzArray<KrzVector4> normals;
    KrzLayerElementArrayTemplate<KrzVector4>* normalArray = nullptr;
    const bool hasNormals = mesh->NormalArray(&normalArray) && normalArray;
    if (hasNormals) detail3ds::ReadAll(normalArray, normals);
    KrzLayerElement* materialElement = layer ? layer->GetMaterialElement() : nullptr;
    KrzLayerElementTexture* textureElement = layer ? layer->GetTextureElement(kDiffuse) : nullptr;
    KrzLayerElementUV* uv = layer ? layer->GetUVElement(kDiffuse) : nullptr;
    KrzArray<std::int32_t> materialIndexes, textureIndexes, uvIndexes;
    KrzArray<KrzVector2> uvValues;
    if (materialElement) detail3ds::ReadAll(materialElement->GetIndexArray(), materialIndexes);
    if (textureElement) detail3ds::ReadAll(textureElement->GetIndexArray(), textureIndexes);
    if (uv) {
        detail3ds::ReadAll(uv->GetDirectArray(), uvValues);
        detail3ds::ReadAll(uv->GetIndexArray(), uvIndexes);
    }
    // Without a UV element there are no values to look up, so either choice ends in (0, 0).
    const bool uvDirect = !uv || uv->GetReferenceMode() == KrzReferenceMode::Direct;
    const bool materialsByPolygon = materialElement && materialElement->GetMappingMode() == KrzMappingMode::ByPolygon;
    const bool texturesByPolygon = textureElement && textureElement->GetMappingMode() == KrzMappingMode::ByPolygon;

    const KrzVector4* sourcePoints = mesh->GetControlPoints();
    const int sourceCount = mesh->GetControlPointsCount();
    const std::int32_t* corners = mesh->PolygonCornerIndices();
    KrzArray<KrzVector4> points, pointNormals;
    KrzArray<KrzVector2> pointUVs;
    // The copy is destroyed here because the caller's guard takes charge of it only once it is
    // returned.
    if (!points.Reserve(mesh->CornerCount()) || !pointUVs.Reserve(mesh->CornerCount())) {
        copy->Destroy();
        return nullptr;
    }
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
        const std::int32_t material = materialsByPolygon ? EntryOr(materialIndexes, p, 0) : 0;
        const std::int32_t texture = texturesByPolygon ? EntryOr(textureIndexes, p, 0) : 0;
        bool swap = false;
        if (texture >= 0)
            if (const KrzTexture* used = mesh->TextureAt(texture, 0, kDiffuse)) swap = used->GetSwapUV();
        copy->OpenPolygon(material, texture, -1, true);
        const int size = mesh->PolygonSize(p);
        const int first = mesh->PolygonFirstCorner(p);
        for (int k = 0; corners && k < size; ++k) {
            const std::int32_t point = corners[first + k];
            // A corner with a bad index still gets a point, at the origin. Skipping it would put
            // the points, normals and UVs out of step and change the polygon's size.
            points.Add(point >= 0 && point < sourceCount ? sourcePoints[point] : KrzVector4(0.0, 0.0, 0.0, 1.0));
            if (hasNormals) pointNormals.Add(EntryOr(normals, point, KrzVector4(0.0, 0.0, 0.0, 1.0)));
            // The corner refers to the point just added. That point exists only in the local list
            // so far and reaches the copy after the loop.
            copy->AppendPolygonCorner(points.GetCount() - 1, -1);
            const std::int64_t at = uvDirect ? first + k : EntryOr(uvIndexes, first + k, -1);
            KrzVector2 value = EntryOr(uvValues, at, KrzVector2(0.0, 0.0));
            if (swap) value = KrzVector2(value.y, value.x);
            pointUVs.Add(value);
        }
        copy->ClosePolygon();
    }
    // The pointer is fetched after the resizing, since that may move the points.
    copy->InitControlPoints(points.GetCount());
    KrzVector4* copyPoints = copy->GetControlPoints();
    for (int i = 0; copyPoints && i < points.GetCount(); ++i) copyPoints[i] = points[i];
    // Values are appended in point order, which is how MakeMeshRecord reads them for mapping by
    // control point.
    if (copyUV && copyUV->GetDirectArray())
        for (int i = 0; i < pointUVs.GetCount(); ++i) copyUV->GetDirectArray()->Add(pointUVs[i]);
    // The element is sized first because SetAt below fills entries that must already exist.
    if (hasNormals && copy->PrepareNormalElement(pointNormals.GetCount())) {
        KrzLayerElementArrayTemplate<KrzVector4>* copyNormals = nullptr;
        if (copy->NormalArray(&copyNormals) && copyNormals)
            for (int i = 0; i < pointNormals.GetCount(); ++i) copyNormals->SetAt(i, pointNormals[i]);
    }
    return copy;
}

} // namespace krzsdk
