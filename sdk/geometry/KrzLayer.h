// KrzLayer: one layer of a geometry, a fixed set of slots holding at most one layer element of
// each kind 1-13 and, per texture channel 14-30, a texture element and a UV element. The channel-14
// UV element is also the kind-6 element. A layer belongs to its container; the container's element
// registry, not the layer, owns the elements. Getters give null for kinds outside their range.
#pragma once

#include "foundation/KrzArray.h"
#include "geometry/KrzLayerElement.h"

#include <cstdint>

namespace krzsdk {

class KrzLayerContainer;
class KrzStream;

class KrzLayer {
public:
    explicit KrzLayer(KrzLayerContainer* owner) noexcept : mOwner(owner) {}
    // Leaves the elements alone.
    virtual ~KrzLayer() = default;
    KrzLayer(const KrzLayer&) = delete;
    KrzLayer& operator=(const KrzLayer&) = delete;

    // The layer's own size plus that of each element it holds.
    virtual int MemorySize() const noexcept;

    KrzLayerContainer* GetOwner() const noexcept { return mOwner; }

    // Per-kind slots: no checks, no use counting; a setter overwrites without releasing.
#define KRZ_LAYER_SLOT(Name, Type, Kind)                                                              \
    Type* Get##Name##Element() noexcept { return static_cast<Type*>(mKinds[Kind - 1]); }              \
    const Type* Get##Name##Element() const noexcept { return static_cast<const Type*>(mKinds[Kind - 1]); } \
    void Set##Name##Element(Type* element) noexcept { mKinds[Kind - 1] = element; }
    KRZ_LAYER_SLOT(Normal, KrzLayerElementNormal, 1)
    KRZ_LAYER_SLOT(Binormal, KrzLayerElementBinormal, 2)
    KRZ_LAYER_SLOT(Tangent, KrzLayerElementTangent, 3)
    KRZ_LAYER_SLOT(Material, KrzLayerElementMaterial, 4)
    KRZ_LAYER_SLOT(PolygonGroup, KrzLayerElementPolygonGroup, 5)
    KRZ_LAYER_SLOT(VertexColor, KrzLayerElementVertexColor, 7)
    KRZ_LAYER_SLOT(Smoothing, KrzLayerElementSmoothing, 8)
    KRZ_LAYER_SLOT(VertexCrease, KrzLayerElementCrease, 9)
    KRZ_LAYER_SLOT(EdgeCrease, KrzLayerElementCrease, 10)
    KRZ_LAYER_SLOT(Hole, KrzLayerElementHole, 11)
    KRZ_LAYER_SLOT(UserData, KrzLayerElementUserData, 12)
    KRZ_LAYER_SLOT(Visibility, KrzLayerElementVisibility, 13)
#undef KRZ_LAYER_SLOT

    // Texture channels 14-30.
    KrzLayerElementUV* GetUVElement(int channel = KrzTextureChannelFirst) noexcept;
    const KrzLayerElementUV* GetUVElement(int channel = KrzTextureChannelFirst) const noexcept;
    // Channel 14 also fills the kind-6 slot.
    void SetUVElement(KrzLayerElementUV* element, int channel = KrzTextureChannelFirst) noexcept;
    KrzLayerElementTexture* GetTextureElement(int channel) noexcept;
    const KrzLayerElementTexture* GetTextureElement(int channel) const noexcept;
    // Counts a use of the element and gives it the channel's data type; the previous element of
    // the slot is neither released nor counted down.
    void SetTextureElement(int channel, KrzLayerElementTexture* element) noexcept;
    int GetUVSetCount() const noexcept;
    // Appends to the arrays; false when one could not grow.
    bool GetUVSetChannels(KrzArray<std::int32_t>& channels) const noexcept;
    bool GetUVSets(KrzArray<const KrzLayerElementUV*>& elements) const noexcept;
    bool GetUVSets(KrzArray<KrzLayerElementUV*>& elements) noexcept;

    // Generic access: kinds 1-13 (uv ignored), 14-30 the UV element with uv set, else the texture.
    KrzLayerElement* GetElement(int kind, bool uv = false) noexcept;
    const KrzLayerElement* GetElement(int kind, bool uv = false) const noexcept;
    KrzLayerElement* GetElement(KrzLayerElementKind kind, bool uv = false) noexcept
    {
        return GetElement(static_cast<int>(kind), uv);
    }
    // Stores in the slot that GetElement reads; no use counting, no data-type change. The caller
    // gives an element of the slot's class.
    void SetElement(KrzLayerElement* element, int kind, bool uv = false) noexcept;
    // Creates an element with the empty name for the owner and stores it; user data (12) is never
    // created: the current one is returned. Null for kinds outside 1-30 or when memory is short.
    KrzLayerElement* CreateElement(int kind, bool uv = false) noexcept;
    KrzLayerElement* CreateElement(KrzLayerElementKind kind, bool uv = false) noexcept
    {
        return CreateElement(static_cast<int>(kind), uv);
    }

    // Drops one use of every element held (destroying the last use) and empties every slot.
    void ReleaseElements() noexcept;
    // This layer becomes a deep copy of the other; false when an element could not be copied
    // (what was copied stays, every element registered with the owner).
    bool CopyFrom(const KrzLayer& other) noexcept;
    // The layer's 47 records of the content stream (in-process off-load only).
    bool WriteTo(KrzStream* stream) noexcept;
    // Fails on a record of an unexpected kind, a presence byte other than 0 or 1, or a short read.
    bool ReadFrom(KrzStream* stream) noexcept;

    // Empties every slot that holds the element (used when it is destroyed).
    void ForgetElement(const KrzLayerElement* element) noexcept;
    // Empties every slot, leaving the elements alone (their owner destroys them).
    void ClearSlots() noexcept;

private:
    KrzLayerElement** SlotFor(int kind, bool uv) noexcept;

    KrzLayerContainer* mOwner;
    KrzLayerElement* mKinds[KrzLayerElementKindCount] = {};
    KrzLayerElementUV* mUVs[KrzTextureChannelCount] = {};
    KrzLayerElementTexture* mTextures[KrzTextureChannelCount] = {};
};

} // namespace krzsdk
