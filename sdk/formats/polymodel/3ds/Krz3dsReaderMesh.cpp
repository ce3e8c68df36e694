// The 3DS reader's mesh conversion: the smoothing-group split of the vertices into control
// points, the object matrix, the material face groups with their textures, the polygons with
// their UVs, and the control-point normals.
#include "formats/polymodel/3ds/Krz3dsReader.h"

#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsNameLookup.h"
#include "formats/polymodel/3ds/Krz3dsReaderInternal.h"
#include "foundation/KrzSortedNameMap.h"
#include "foundation/KrzStatus.h"
#include "foundation/math/KrzMatrix.h"
#include "geometry/KrzLayer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzMesh.h"
#include "scene/scene/KrzShading.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace krzsdk {

namespace {

constexpr int kDiffuse = KrzTextureChannelFirst;

// The control-point table of the smoothing split: entry e is control point e, made for vertex
// vertex[e] with the smoothing mask mask[e]. The entries of one vertex are chained in table order
// (entry v first), so a search "from the first entry" walks only that vertex's chain.
struct ControlPointTable {
    std::int32_t* vertex = nullptr;
    std::uint32_t* mask = nullptr;
    std::int32_t* next = nullptr;
    std::int32_t* last = nullptr;  // per vertex: the chain's last entry
    std::int64_t count = 0;

    ~ControlPointTable()
    {
        KrzFree(vertex);
        KrzFree(mask);
        KrzFree(next);
        KrzFree(last);
    }

    bool Make(std::int64_t vertices, std::int64_t capacity) noexcept
    {
        vertex = detail3ds::NewZeroed<std::int32_t>(capacity);
        mask = detail3ds::NewZeroed<std::uint32_t>(capacity);
        next = detail3ds::NewZeroed<std::int32_t>(capacity);
        last = detail3ds::NewZeroed<std::int32_t>(vertices);
        if (!vertex || !mask || !next || !last) return false;
        for (std::int64_t i = 0; i < vertices; ++i) {
            vertex[i] = -1;
            mask[i] = 0xFFFFFFFFu;
            next[i] = -1;
            last[i] = static_cast<std::int32_t>(i);
        }
        count = vertices;
        return true;
    }

    // A face of mask g meets vertex v: the vertex's first entry that shares a bit with g (or, for
    // g = 0, the first entry of mask 0) takes g; else a new entry is appended.
    void Join(std::int32_t v, std::uint32_t g) noexcept
    {
        if (vertex[v] == -1) {
            vertex[v] = v;
            mask[v] = g;
            return;
        }
        for (std::int32_t e = v; e != -1; e = next[e]) {
            if (g != 0 ? (mask[e] & g) != 0 : mask[e] == 0) {
                mask[e] |= g;
                return;
            }
        }
        const std::int32_t added = static_cast<std::int32_t>(count++);
        vertex[added] = v;
        mask[added] = g;
        next[added] = -1;
        next[last[v]] = added;
        last[v] = added;
    }

    // The control point of vertex j in a face of mask g: j when no entry of the vertex matches.
    std::int32_t Find(std::int32_t j, std::uint32_t g) const noexcept
    {
        for (std::int32_t e = j; e != -1; e = next[e]) {
            if (vertex[e] != j) continue;
            if ((mask[e] & g) != 0 || (g == 0 && mask[e] == 0)) return e;
        }
        return j;
    }
};

template <typename Element>
void SetModes(Element* element, KrzMappingMode mapping) noexcept
{
    if (!element) return;
    element->SetMappingMode(mapping);
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
}

// Writes `count` values into an array (sized to the count) through one borrowed buffer.
template <typename T, typename Array>
void FillArray(Array* array, const T* values, int count) noexcept
{
    if (!array || count < 0) return;
    array->SetCount(count);
    if (array->Count() != count || count == 0) return;
    void* buffer = array->GetLocked(KrzLayerElementArray::ReadWriteAccess);
    if (!buffer) {
        for (int i = 0; i < count; ++i) array->SetAt(i, values[i]);
        return;
    }
    std::memcpy(buffer, values, sizeof(T) * static_cast<std::size_t>(count));
    array->Release(buffer);
}

void FillIndexes(KrzLayerElement* element, const KrzArray<std::int32_t>& values) noexcept
{
    if (!element) return;
    FillArray<std::int32_t>(element->GetIndexArray(), values.GetCount() ? &values[0] : nullptr, values.GetCount());
}

KrzVector4 Cross(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return KrzVector4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0);
}

} // namespace

bool Krz3dsReader::ConvertMesh(std::uint32_t index) noexcept
{
    KrzMesh* mesh = mMeshes[index];
    const Krz3dsMesh& record = *mMeshRecords[index];
    MeshState& state = mMeshStates[index];
    KrzStatus* status = GetStatus();
    auto invalid = [status] {
        if (status) status->SetCode(KrzStatusCode::IndexOutOfRange, "%s", Krz3dsErrorText(ERR_INVALID_DATA));
        return false;
    };

    // Counts as the arrays hold them (a record's count never reaches past its array).
    const std::int32_t V = record.vertices ? static_cast<std::int32_t>(std::min<std::uint32_t>(record.vertexCount, record.allocated[0])) : 0;
    const std::int32_t F = record.faces ? static_cast<std::int32_t>(std::min<std::uint32_t>(record.faceCount, record.allocated[2])) : 0;
    const std::int32_t uvCount =
        record.texVertices ? static_cast<std::int32_t>(std::min<std::uint32_t>(record.texVertexCount, record.allocated[1])) : 0;
    const std::uint32_t maskCount = record.smoothingGroups ? record.allocated[4] : 0;
    const bool split = mSmoothgroup && record.smoothingGroups;
    auto maskOf = [&](std::int32_t f) { return static_cast<std::uint32_t>(f) < maskCount ? record.smoothingGroups[f] : 0u; };
    auto outOfRange = [V](const Krz3dsFace& face) { return face.a >= V || face.b >= V || face.c >= V; };

    // 1-2. Control points: one per vertex, plus one per extra smoothing group at a vertex.
    ControlPointTable table;
    if (!table.Make(V, split ? std::int64_t(V) + 3 * std::int64_t(F) : V)) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    if (split) {
        for (std::int32_t f = 0; f < F; ++f) {
            const Krz3dsFace& face = record.faces[f];
            if (outOfRange(face)) return invalid();
            const std::uint32_t g = maskOf(f);
            table.Join(face.a, g);
            table.Join(face.b, g);
            table.Join(face.c, g);
        }
    }
    const std::int32_t pointCount = static_cast<std::int32_t>(table.count);

    // 3. The control points (all zero until a corner places them).
    if (!mesh->InitControlPoints(pointCount)) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }

    // 4. The object matrix, inverted: file points are in world space.
    KrzMatrix objectMatrix;
    const float* m = record.localMatrix;
    objectMatrix.SetRow(0, KrzVector4(m[0], m[1], m[2], 0.0));
    objectMatrix.SetRow(1, KrzVector4(m[3], m[4], m[5], 0.0));
    objectMatrix.SetRow(2, KrzVector4(m[6], m[7], m[8], 0.0));
    objectMatrix.SetRow(3, KrzVector4(m[9], m[10], m[11], 1.0));
    if (!(std::fabs(objectMatrix.Determinant()) >= 1e-6)) objectMatrix.SetIdentity();
    objectMatrix = objectMatrix.Inverse();

    // 5-6. Material and texture indexes per face from the material groups.
    KrzArray<std::int32_t> faceMaterial, faceTexture, faceTexture2;
    if (!faceMaterial.Resize(F) || !faceTexture.Resize(F) || !faceTexture2.Resize(F)) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    // A face of no textured group has no texture (-1): index 0 would show the first group's.
    for (std::int32_t f = 0; f < F; ++f) {
        faceMaterial[f] = faceTexture2[f] = 0;
        faceTexture[f] = -1;
    }
    bool secondTextures = false;
    const std::uint32_t groupCount = record.faceGroups ? std::min<std::uint32_t>(record.faceGroupCount, record.allocated[3]) : 0;
    detail3ds::NameLookup materialSlots;  // group name -> its material's position + 1
    for (std::uint32_t g = 0; g < groupCount; ++g) {
        const Krz3dsFaceGroup& group = record.faceGroups[g];
        const detail3ds::FieldText<kKrz3dsMaterialNameField> name(group.name);
        KrzSurfaceMaterial* material = FindSceneMaterial(name.text);
        std::int32_t u = 0, w = -1, v = 0;
        if (material && mMaterial) {
            void* slot = materialSlots.Find(name.text);
            if (slot) {
                u = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(slot)) - 1;
            } else {
                u = -1;
                for (int i = 0; i < state.materials.GetCount(); ++i)
                    if (state.materials[i] == material) u = i;
                if (u < 0) u = state.materials.Add(material);
                if (u < 0) u = 0;
                materialSlots.Add(name.text, reinterpret_cast<void*>(static_cast<std::intptr_t>(u) + 1));
            }
            const Krz3dsMaterial* materialRecord = MaterialRecordNamed(name.text);
            if (uvCount > 0 && mTexture && materialRecord && materialRecord->textureMap.name[0] && mTextureMap) {
                auto* pair = static_cast<TexturePair*>(mTextureMap->Find(name.text));
                if (pair && pair->first) w = mesh->AttachTexture(pair->first, 0, kDiffuse);
                if (pair && pair->second) {
                    v = mesh->AttachTexture(pair->second, 0, kDiffuse);
                    secondTextures = true;
                }
            }
        }
        for (std::uint32_t k = 0; group.faces && k < group.faceCount; ++k) {
            const std::uint16_t face = group.faces[k];
            if (face >= F) continue;
            faceMaterial[face] = u;
            faceTexture[face] = w;
            faceTexture2[face] = v;
        }
    }

    // 8. Polygons, positions and UVs. Layer elements are written once all polygons stand.
    KrzArray<std::int32_t> polygonMaterial, polygonTexture, layer1Texture, cornerUV;
    KrzArray<KrzVector2> uvs;  // by vertex, zero where no corner names the vertex
    if (!uvs.Resize(V) || !polygonMaterial.Reserve(F) || !polygonTexture.Reserve(F) || !cornerUV.Reserve(3 * F) ||
        (secondTextures && !layer1Texture.Reserve(F))) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    KrzVector4* points = mesh->GetControlPoints();
    const double scale = mReferenceNode ? 1.0 : mScaleFactor;
    std::int32_t uvSize = 0;
    bool valid = true;
    for (std::int32_t f = 0; f < F; ++f) {
        const Krz3dsFace& face = record.faces[f];
        const std::int32_t material = mMaterial && faceMaterial[f] >= 0 ? faceMaterial[f] : 0;
        std::int32_t texture = mTexture && faceTexture[f] >= 0 ? faceTexture[f] : -1;
        std::int32_t textureLayer1 = 0;
        if (mTexture && faceTexture2[f] > 0) {
            textureLayer1 = texture;
            texture = faceTexture2[f];
        }
        mesh->OpenPolygon(-1, -1, -1, false);
        polygonMaterial.Add(material);
        polygonTexture.Add(texture);
        if (secondTextures) layer1Texture.Add(textureLayer1);
        if (outOfRange(face)) {
            valid = false;
            break;
        }
        const std::uint32_t g = maskOf(f);
        for (std::int32_t J : {std::int32_t(face.a), std::int32_t(face.b), std::int32_t(face.c)}) {
            const Krz3dsPoint& vertex = record.vertices[J];
            KrzVector4 p = objectMatrix.TransformPoint(KrzVector4(vertex.x, vertex.y, vertex.z, 1.0));
            p.x *= scale;
            p.y *= scale;
            p.z *= scale;
            const std::int32_t Q = split ? table.Find(J, g) : J;
            points[Q] = KrzVector4(p.x, p.z, -p.y, 1.0);
            if (J >= uvSize) uvSize = J + 1;
            // A UV beyond the record's texture vertices reads (0, 0).
            uvs[J] = J < uvCount ? KrzVector2(record.texVertices[J].u, record.texVertices[J].v) : KrzVector2(0.0, 0.0);
            mesh->AppendPolygonCorner(Q, -1);
            cornerUV.Add(J);
        }
    }

    // 3 and 7. The layer elements, filled in one pass each.
    KrzLayer* layer = mesh->LayerAt(0);
    if (!layer) layer = mesh->LayerAt(mesh->AppendLayer());
    if (!layer) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    mesh->PrepareNormalElement(pointCount);
    KrzLayerElement* materials = layer->GetMaterialElement();
    if (!materials) materials = layer->CreateElement(KrzLayerElementKind::Material);
    SetModes(materials, KrzMappingMode::ByPolygon);
    FillIndexes(materials, polygonMaterial);
    // The texture element exists once a group's texture joined it: an empty one would hold no
    // texture and still count as a textured mesh (which gets a default material) later on.
    KrzLayerElementTexture* textures = layer->GetTextureElement(kDiffuse);
    SetModes(textures, KrzMappingMode::ByPolygon);
    FillIndexes(textures, polygonTexture);
    auto* uvElement = static_cast<KrzLayerElementUV*>(layer->GetUVElement(kDiffuse));
    if (!uvElement) uvElement = static_cast<KrzLayerElementUV*>(layer->CreateElement(kDiffuse, true));
    SetModes(uvElement, KrzMappingMode::ByPolygonVertex);
    if (uvElement) {
        FillArray<KrzVector2>(uvElement->GetDirectArray(), uvSize ? &uvs[0] : nullptr, uvSize);
        FillIndexes(uvElement, cornerUV);
    }
    if (secondTextures) {
        KrzLayer* second = mesh->LayerAt(1);
        while (!second && mesh->LayerCount() < 2 && mesh->AppendLayer() >= 0) second = mesh->LayerAt(1);
        if (second) {
            KrzLayerElement* secondMaterials = second->GetMaterialElement();
            if (!secondMaterials) {
                secondMaterials = second->CreateElement(KrzLayerElementKind::Material);
                SetModes(secondMaterials, KrzMappingMode::ByPolygon);
            }
            FillIndexes(secondMaterials, polygonMaterial);
            auto* secondUV = static_cast<KrzLayerElementUV*>(second->GetUVElement(kDiffuse));
            if (!secondUV) {
                secondUV = static_cast<KrzLayerElementUV*>(second->CreateElement(kDiffuse, true));
                SetModes(secondUV, KrzMappingMode::ByPolygonVertex);
            }
            // Layer 1's UVs are layer 0's.
            if (secondUV && uvElement) secondUV->AssignFrom(*uvElement);
            KrzLayerElementTexture* secondTextureElement = second->GetTextureElement(kDiffuse);
            if (!secondTextureElement) {
                secondTextureElement = KrzLayerElementTexture::Create(mesh, "");
                if (secondTextureElement) {
                    SetModes(secondTextureElement, KrzMappingMode::ByPolygon);
                    secondTextureElement->SetBlendMode(1);
                    second->SetTextureElement(kDiffuse, secondTextureElement);
                }
            }
            FillIndexes(secondTextureElement, layer1Texture);
        }
    }
    if (!valid) return invalid();

    // 9. Control-point normals: the sum of the face normals around each point, normalised.
    KrzLayerElementArrayTemplate<KrzVector4>* normals = nullptr;
    if (!mesh->NormalArray(&normals) || !normals || normals->Count() != pointCount) return true;
    void* buffer = pointCount > 0 ? normals->GetLocked(KrzLayerElementArray::ReadWriteAccess) : nullptr;
    if (!buffer) return true;
    auto* normal = static_cast<KrzVector4*>(buffer);
    for (std::int32_t i = 0; i < pointCount; ++i) normal[i] = KrzVector4(0.0, 0.0, 0.0, 1.0);
    const std::int32_t* corners = mesh->PolygonCornerIndices();
    bool inRange = true;
    for (int p = 0; p < mesh->GetPolygonCount() && inRange; ++p) {
        const int first = mesh->PolygonFirstCorner(p);
        const int size = mesh->PolygonSize(p);
        if (size < 3) continue;
        const std::int32_t* c = corners + first;
        if (c[0] < 0 || c[0] >= pointCount || c[1] < 0 || c[1] >= pointCount || c[2] < 0 || c[2] >= pointCount) {
            inRange = false;
            break;
        }
        const KrzVector4 n = Cross(points[c[2]] - points[c[1]], points[c[0]] - points[c[1]]);
        for (int k = 0; k < size; ++k) {
            if (c[k] < 0 || c[k] >= pointCount) continue;
            normal[c[k]].x += n.x;
            normal[c[k]].y += n.y;
            normal[c[k]].z += n.z;
        }
    }
    for (std::int32_t i = 0; i < pointCount; ++i) {
        const double length = std::sqrt(normal[i].x * normal[i].x + normal[i].y * normal[i].y + normal[i].z * normal[i].z);
        if (length > 0.0) normal[i] = KrzVector4(normal[i].x / length, normal[i].y / length, normal[i].z / length, 1.0);
    }
    normals->Release(buffer);
    return inRange ? true : invalid();
}

} // namespace krzsdk
