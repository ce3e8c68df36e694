// The geometry class family: the layer container (layers, the registry of the layer elements it
// owns, material and texture bookkeeping), the geometry base (control points, geometry properties,
// per-kind element helpers, content off-loading), the geometry and the mesh. Every lookup answers
// null, -1, 0 or false for what is missing; nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/math/KrzVector.h"
#include "geometry/KrzLayer.h"
#include "scene/scene/KrzNodeAttribute.h"

#include <cstdint>

namespace krzsdk {

class KrzNode;
class KrzStatus;
class KrzSurfaceMaterial;
class KrzTexture;
class KrzTextList;
class KrzGeometryBase;

namespace detail {
// As PrepareNormalElement(count), for a reader that writes every normal before the element is
// read: the direct array is sized without zeroing its values first.
bool KrzPrepareNormalsUnset(KrzGeometryBase& geometry, int count) noexcept;
// As InitControlPoints(points.GetCount()) and copying the points in, for a reader done with its
// array: the geometry takes its block, and `points` is left empty. False, nothing changed, for more
// points than a geometry holds.
bool KrzTakeControlPoints(KrzGeometryBase& geometry, KrzArray<KrzVector4>& points) noexcept;
} // namespace detail

// The number of source objects of class KrzTexture (or derived), and the one at an index.
int CountSourceTextures(const KrzObject* object) noexcept;
KrzTexture* SourceTextureAt(const KrzObject* object, int index) noexcept;

class KrzLayerContainer : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLayerContainer, KrzNodeAttribute)

    // Object operations.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    void Destruct(bool recursive) noexcept override;
    void MoveToDocument(KrzDocument* document) noexcept override;
    void SetDocument(KrzDocument* document) noexcept { MoveToDocument(document); }
    bool ConnectionNotify(KrzConnectNotification* notification) noexcept override;

    // Layers.
    int AppendLayer() noexcept;
    // Destroys the layers from `count` on; their elements stay registered.
    void RemoveLayersFrom(int count) noexcept;
    int LayerCount() const noexcept { return mLayers.GetCount(); }
    int GetLayerCount() const noexcept { return LayerCount(); }
    KrzLayer* LayerAt(int index) noexcept;
    const KrzLayer* LayerAt(int index) const noexcept;
    KrzLayer* GetLayer(int index) noexcept { return LayerAt(index); }
    int CountLayersWithKind(int kind, bool uv = false) const noexcept;
    int LayerIndexWithKind(int n, int kind, bool uv = false) const noexcept;
    KrzLayer* LayerWithKind(int n, int kind, bool uv = false) noexcept;
    const KrzLayer* LayerWithKind(int n, int kind, bool uv = false) const noexcept;
    int KindOrdinalOfLayer(int layerIndex, int kind, bool uv = false) const noexcept;
    // Destroys every layer and every registered element (once each, whatever its use count).
    void ClearLayers() noexcept;
    // Replaces the layers by deep copies of the other's; false when one could not be copied.
    bool CopyLayers(const KrzLayerContainer& other) noexcept;

    // Element registry (the elements whose owner this container is).
    int RegisterElement(KrzLayerElement* element) noexcept;
    void UnregisterElement(KrzLayerElement* element) noexcept;
    int RegisteredElementCount() const noexcept { return mElements.GetCount(); }
    KrzLayerElement* RegisteredElementAt(int index) const noexcept
    {
        return index >= 0 && index < mElements.GetCount() ? mElements[index] : nullptr;
    }
    bool IsElementRegistered(const KrzLayerElement* element) const noexcept;
    // Unregisters an element about to be destroyed and empties every layer slot that holds it.
    void ForgetElement(KrzLayerElement* element) noexcept;

    // Material bookkeeping (a null node means the default node, node 0 of the attribute).
    int NodeMaterialCount(const KrzNode* node = nullptr) const noexcept;
    KrzSurfaceMaterial* NodeMaterialAt(int index, const KrzNode* node = nullptr) const noexcept;
    int FindNodeMaterial(const char* name, const KrzNode* node = nullptr) const noexcept;
    int AttachMaterial(KrzSurfaceMaterial* material, int layerIndex = 0, KrzNode* node = nullptr,
                       bool toLayer = false) noexcept;
    bool IndexMaterialElement(int layerIndex) noexcept;

    // Texture bookkeeping per layer and channel (14-30).
    int TextureCount(int layerIndex, int channel) const noexcept;
    KrzTexture* TextureAt(int textureIndex, int layerIndex, int channel) const noexcept;
    int AttachTexture(KrzTexture* texture, int layerIndex, int channel) noexcept;
    int FindTexture(const char* name, int layerIndex, int channel) const noexcept;

    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Unknown; }

protected:
    // Destroys the layers and the registered elements; DiscardContent keeps the layers, empty.
    void DropLayerContent(bool keepLayers) noexcept;

private:
    KrzLayer* EnsureLayer(int index) noexcept;

    KrzArray<KrzLayer*> mLayers;
    KrzArray<KrzLayerElement*> mElements;
};

class KrzGeometryBase : public KrzLayerContainer {
    KRZ_OBJECT_CLASS(KrzGeometryBase, KrzLayerContainer)

    // Object operations.
    KrzObject& Copy(const KrzObject& other) noexcept override;
    bool WriteContent(KrzStream* stream) override;
    bool ReadContent(KrzStream* stream) override;
    void ShrinkToFit() noexcept override { mControlPoints.ShrinkToFit(); }
    void CompactMemory() noexcept { ShrinkToFit(); }
    void Compact() noexcept { ShrinkToFit(); }
    void DeclareProperties(bool buildingTemplate) noexcept override;
    void Destruct(bool recursive) noexcept override;
    // Frees the control points, keeps the layers (emptied) and destroys every registered element.
    void DiscardContent() noexcept override;

    // Control points (virtual so that a geometry may answer them from elsewhere).
    virtual bool ResetControlPoints(int count) noexcept;
    // Grows the list to index + 1 when needed; false for a negative index or when memory is short.
    virtual bool SetControlPoint(const KrzVector4& point, int index) noexcept;
    // Nothing without layer 0; false then.
    virtual bool SetControlPointWithNormal(const KrzVector4& point, const KrzVector4& normal, int index,
                                           bool reuseEqualNormal = false) noexcept;
    // Zero outside the list.
    virtual KrzVector4 GetControlPoint(int index) const noexcept;
    // Writes into layer 0's normal element; false when there is none or the index is negative.
    virtual bool SetControlPointNormal(const KrzVector4& normal, int index, bool reuseEqualNormal = false) noexcept;
    virtual int ControlPointCount() const noexcept { return mControlPoints.GetCount(); }
    // Null when empty; the status is not used here.
    virtual KrzVector4* ControlPoints(KrzStatus* status = nullptr) const noexcept;
    // Keeps existing points; 0 frees, a negative count is refused.
    virtual bool SetControlPointCount(int count) noexcept;
    virtual std::uint32_t MemoryUsage() const noexcept;

    // The same operations under their other names.
    bool InitControlPoints(int count) noexcept { return ResetControlPoints(count); }
    bool SetControlPointAt(const KrzVector4& point, int index) noexcept { return SetControlPoint(point, index); }
    bool SetControlPoint(int index, const KrzVector4& point) noexcept { return SetControlPoint(point, index); }
    bool SetControlPointAndNormalAt(const KrzVector4& point, const KrzVector4& normal, int index,
                                    bool reuseNormal = false) noexcept
    {
        return SetControlPointWithNormal(point, normal, index, reuseNormal);
    }
    KrzVector4 GetControlPointAt(int index) const noexcept { return GetControlPoint(index); }
    KrzVector4 ControlPointAt(int index) const noexcept { return GetControlPoint(index); }
    bool SetControlPointNormalAt(const KrzVector4& normal, int index, bool reuseNormal = false) noexcept
    {
        return SetControlPointNormal(normal, index, reuseNormal);
    }
    int GetControlPointsCount() const noexcept { return ControlPointCount(); }
    KrzVector4* GetControlPoints(KrzStatus* status = nullptr) const noexcept { return ControlPoints(status); }
    KrzVector4* ControlPointArray() const noexcept { return ControlPoints(nullptr); }
    bool ResizeControlPoints(int count) noexcept { return SetControlPointCount(count); }
    std::uint32_t GetMemoryUsage() const noexcept { return MemoryUsage(); }
    std::uint32_t MemoryFootprint() const noexcept { return MemoryUsage(); }

    // Layer elements per kind 1-13: add (every layer lacking the kind gets one; the last is
    // returned, or one in a new layer), drop (empties the first slot holding it), i-th, count.
    KrzLayerElement* AddLayerElementOfKind(int kind) noexcept;
    bool DropLayerElementOfKind(int kind, const KrzLayerElement* element) noexcept;
    KrzLayerElement* LayerElementOfKindAt(int kind, int index) noexcept;
    const KrzLayerElement* LayerElementOfKindAt(int kind, int index) const noexcept;
    int LayerElementOfKindCount(int kind) const noexcept;

#define KRZ_GEOMETRY_KIND_FAMILY(Name, Type, Kind)                                                      \
    Type* Add##Name##Element() noexcept { return static_cast<Type*>(AddLayerElementOfKind(Kind)); } \
    bool Drop##Name##Element(const Type* element) noexcept                                             \
    {                                                                                                  \
        return DropLayerElementOfKind(Kind, element);        \
    }                                                                                                  \
    Type* Name##ElementAt(int index) noexcept { return static_cast<Type*>(LayerElementOfKindAt(Kind, index)); } \
    const Type* Name##ElementAt(int index) const noexcept                                              \
    {                                                                                                  \
        return static_cast<const Type*>(LayerElementOfKindAt(Kind, index));                      \
    }                                                                                                  \
    int Name##ElementCount() const noexcept { return LayerElementOfKindCount(Kind); }
    KRZ_GEOMETRY_KIND_FAMILY(Normal, KrzLayerElementNormal, 1)
    KRZ_GEOMETRY_KIND_FAMILY(Binormal, KrzLayerElementBinormal, 2)
    KRZ_GEOMETRY_KIND_FAMILY(Tangent, KrzLayerElementTangent, 3)
    KRZ_GEOMETRY_KIND_FAMILY(Material, KrzLayerElementMaterial, 4)
    KRZ_GEOMETRY_KIND_FAMILY(PolygonGroup, KrzLayerElementPolygonGroup, 5)
    KRZ_GEOMETRY_KIND_FAMILY(VertexColor, KrzLayerElementVertexColor, 7)
    KRZ_GEOMETRY_KIND_FAMILY(Smoothing, KrzLayerElementSmoothing, 8)
    KRZ_GEOMETRY_KIND_FAMILY(VertexCrease, KrzLayerElementCrease, 9)
    KRZ_GEOMETRY_KIND_FAMILY(EdgeCrease, KrzLayerElementCrease, 10)
    KRZ_GEOMETRY_KIND_FAMILY(Hole, KrzLayerElementHole, 11)
    KRZ_GEOMETRY_KIND_FAMILY(UserData, KrzLayerElementUserData, 12)
    KRZ_GEOMETRY_KIND_FAMILY(Visibility, KrzLayerElementVisibility, 13)
#undef KRZ_GEOMETRY_KIND_FAMILY
    KrzLayerElementNormal* GetNormalElement(int index) noexcept { return NormalElementAt(index); }
    int GetNormalElementCount() const noexcept { return NormalElementCount(); }
    KrzLayerElementSmoothing* GetSmoothingElement(int index) noexcept { return SmoothingElementAt(index); }
    int GetSmoothingElementCount() const noexcept { return SmoothingElementCount(); }

    // UV sets of the texture channels 14-30 (channel 0 in the counting walk: every channel).
    KrzLayerElementUV* AddUVElement(const char* name, int channel = 14) noexcept;
    bool DropUVElement(const KrzLayerElementUV* element) noexcept;
    KrzLayerElementUV* UVElementAt(int index, int channel = 0) noexcept;
    const KrzLayerElementUV* UVElementAt(int index, int channel = 0) const noexcept;
    int UVElementCount(int channel = 0) const noexcept;
    KrzLayerElementUV* UVElementByName(const char* name) noexcept;
    const KrzLayerElementUV* UVElementByName(const char* name) const noexcept;
    const KrzLayerElementUV* FindUVElement(const char* name) const noexcept;
    const KrzLayerElementUV* FindUVElementByName(const char* name) const noexcept { return FindUVElement(name); }
    // The names of every UV element in walk order; returns the layer count.
    int CollectUVSetNames(KrzTextList& names) const noexcept;

    // Normal, tangent and binormal preparation and access.
    bool PrepareNormalElement(int count = 0) noexcept;
    bool PrepareTangentElement(int count, int layer, const char* name = "") noexcept;
    bool PrepareBinormalElement(int count, int layer, const char* name = "") noexcept;
    bool CopyNormalElement(const KrzGeometryBase& other) noexcept;
    bool CopyTangentElement(const KrzGeometryBase& other, int layer) noexcept;
    bool CopyBinormalElement(const KrzGeometryBase& other, int layer) noexcept;
    bool NormalArray(KrzLayerElementArrayTemplate<KrzVector4>** out) noexcept;
    bool NormalIndexArray(KrzLayerElementArrayTemplate<std::int32_t>** out) noexcept;
    bool TangentArray(KrzLayerElementArrayTemplate<KrzVector4>** out, int layer = 0) noexcept;
    bool TangentIndexArray(KrzLayerElementArrayTemplate<std::int32_t>** out, int layer = 0) noexcept;
    bool BinormalArray(KrzLayerElementArrayTemplate<KrzVector4>** out, int layer = 0) noexcept;
    bool BinormalIndexArray(KrzLayerElementArrayTemplate<std::int32_t>** out, int layer = 0) noexcept;

    // Recomputes "BBoxMin" and "BBoxMax" from the control points while the content is loaded.
    void ComputeBoundingBox() noexcept;

    KrzProperty PrimaryVisibility;
    KrzProperty CastsShadows;
    KrzProperty ReceiveShadows;
    KrzProperty BBoxMin;
    KrzProperty BBoxMax;

protected:
    // ReadContent once the control-point count has been read: the points, then the layers.
    bool ReadContentBody(KrzStream* stream, std::int32_t count) noexcept;
    // The body of a type-0 clone: a new object of this class named like it, in `container`, that
    // copies this one with the clone flag (0x10000) set; null when it cannot be made or is not
    // of class `expected`.
    KrzObject* CloneCopying(const KrzClassInfo& expected, KrzObject* container) noexcept;

private:
    friend bool detail::KrzPrepareNormalsUnset(KrzGeometryBase& geometry, int count) noexcept;
    friend bool detail::KrzTakeControlPoints(KrzGeometryBase& geometry, KrzArray<KrzVector4>& points) noexcept;
    bool PrepareVectorElement(int kind, int count, int layer, const char* name, bool zero = true) noexcept;
    bool CopyVectorElement(const KrzGeometryBase& other, int kind, int layer, bool takeName) noexcept;
    bool VectorArrays(int kind, int layer, bool index, KrzLayerElementArray** out) noexcept;

    KrzArray<KrzVector4> mControlPoints;
};

} // namespace krzsdk

// The geometry and the mesh complete the family: every includer of the container sees them.
#include "geometry/KrzGeometry.h"
