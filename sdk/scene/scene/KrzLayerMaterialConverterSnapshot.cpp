// The connection form of a scene kept aside while a writer holds it in layer form, and put back
// when the write fails.
#include "scene/scene/KrzLayerMaterialConverter.h"

#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzGeometry.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzLayerElement.h"
#include "geometry/KrzLayerElementArray.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>

namespace krzsdk {

namespace {

// Element slots of a layer as GetElement reads them: kinds 1-13, then the UV element and the
// texture element of each channel 14-30.
constexpr int kSlotsPerLayer = 13 + 2 * KrzTextureChannelCount;

// Slots 0-12 are kinds 1-13; from 13 on they go in pairs per channel, UV element first, then
// texture element. With channels 14-30 that makes 47 slots: slot 13 is the UV element of channel
// 14, slot 14 its texture element, slot 46 the texture element of channel 30.
KrzLayerElement* SlotAt(KrzLayer* layer, int slot) noexcept
{
    if (slot < 13) return layer->GetElement(slot + 1);
    const int channel = KrzTextureChannelFirst + (slot - 13) / 2;
    return layer->GetElement(channel, (slot - 13) % 2 == 0);
}

// Must keep the same slot arithmetic as SlotAt: a snapshot stores elements by slot number, so a
// change in one of the two would put them back in the wrong place.
void SetSlotAt(KrzLayer* layer, int slot, KrzLayerElement* element) noexcept
{
    if (slot < 13) {
        layer->SetElement(element, slot + 1);
        return;
    }
    const int channel = KrzTextureChannelFirst + (slot - 13) / 2;
    layer->SetElement(element, channel, (slot - 13) % 2 == 0);
}

// Material and texture elements: the two kinds whose arrays the conversions rewrite.
bool KeepsArrays(const KrzLayerContainer* geometry, const KrzLayerElement* element) noexcept
{
    // An element counts if any layer names it, so one shared by several layers is found too. An
    // element registered with the geometry but named by no layer as material or texture gives
    // false, and its arrays are not saved.
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        const KrzLayer* layer = geometry->LayerAt(l);
        if (!layer) continue;
        if (layer->GetMaterialElement() == element) return true;
        for (int c = KrzTextureChannelFirst; c <= KrzTextureChannelLast; ++c) {
            if (layer->GetTextureElement(c) == element) return true;
        }
    }
    return false;
}

// Order matters: the same objects in another order count as different. `first` and `count` mark a
// run inside the shared pointer array; with a count of 0 nothing is indexed.
bool SameObjects(const KrzArray<KrzObject*>& kept, int first, int count, KrzObject* const* now, int nowCount) noexcept
{
    if (count != nowCount) return false;
    for (int i = 0; i < count; ++i) {
        if (kept[first + i] != now[i]) return false;
    }
    return true;
}

} // namespace

// Drops the records without touching the scene's objects. With mScene null, a later Restore
// returns at once.
void KrzConnectionFormSnapshot::Release() noexcept
{
    mScene = nullptr;
    mObjects.Free();
    mPointers.Free();
    mNodes.Free();
    mChannels.Free();
    mGeometries.Free();
    mSlots.Free();
    mElements.Free();
    mBytes.Free();
}

// Appends the array's raw bytes to mBytes and records where they start as an offset, since growing
// mBytes may move its storage. Three items of 4 bytes taken when mBytes holds 100 give first 100,
// count 12. A null or empty array gives an empty span and succeeds.
bool KrzConnectionFormSnapshot::TakeArray(const KrzLayerElementArray* array, Span& bytes, int& count) noexcept
{
    bytes = Span{mBytes.GetCount(), 0};
    count = array ? array->Count() : 0;
    if (count <= 0) {
        count = 0;
        return true;
    }
    const int size = array->GetElementSize();
    // Multiplied in 64 bits so that a large count cannot wrap before the limit of 2^30 bytes per
    // array is tested.
    const std::int64_t total = std::int64_t(count) * size;
    if (size <= 0 || total > (1 << 30) || !mBytes.Resize(mBytes.GetCount() + static_cast<int>(total))) return false;
    for (int i = 0; i < count; ++i) {
        if (!array->CopyOut(i, mBytes.GetAddressAt(bytes.first + i * size))) return false;
    }
    bytes.count = static_cast<int>(total);
    return true;
}

bool KrzConnectionFormSnapshot::TakeGeometry(KrzLayerContainer* geometry) noexcept
{
    // Several nodes can share a geometry, and Take also walks the scene's own geometry list, so
    // the same one can arrive more than once; it is recorded the first time.
    for (const GeometryLayers& known : mGeometries) {
        if (known.geometry == geometry) return true;
    }
    // Both start positions are read before anything is added, so this geometry's slots and
    // elements form one unbroken run each in the shared arrays.
    GeometryLayers entry{geometry, geometry->LayerCount(), mSlots.GetCount(), Span{mElements.GetCount(), 0}};
    for (int l = 0; l < entry.layerCount; ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        for (int slot = 0; slot < kSlotsPerLayer; ++slot) {
            // Empty slots and missing layers are stored as null as well, so each layer takes
            // exactly kSlotsPerLayer places and RestoreGeometry can compute a position instead of
            // searching.
            if (mSlots.Add(layer ? SlotAt(layer, slot) : nullptr) < 0) return false;
        }
    }
    for (int e = 0; e < geometry->RegisteredElementCount(); ++e) {
        KrzLayerElement* element = geometry->RegisteredElementAt(e);
        if (!element) continue;
        ElementState state{};
        state.element = element;
        state.mapping = static_cast<std::int32_t>(element->GetMappingMode());
        state.reference = static_cast<std::int32_t>(element->GetReferenceMode());
        state.useCount = element->GetUseCount();
        state.arrays = KeepsArrays(geometry, element);
        if (state.arrays && (!TakeArray(element->GetIndexArray(), state.indexBytes, state.indexCount) ||
                             !TakeArray(element->GetDirectArrayBase(), state.directBytes, state.directCount)))
            return false;
        if (mElements.Add(state) < 0) return false;
        // Counts the elements stored, not the registered ones visited: null entries are skipped
        // above and must not widen the span.
        ++entry.elements.count;
    }
    return mGeometries.Add(entry) >= 0;
}

bool KrzConnectionFormSnapshot::Take(KrzScene* scene) noexcept
{
    Release();
    // Without a scene this succeeds but holds nothing, and Restore then does nothing.
    if (!scene) return true;
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    bool ok = true;
    // This list is what Restore later measures the scene against: an object missing from it is
    // taken as made since.
    const int objects = scene->GetSrcObjectCount(KrzObject::ClassId);
    for (int i = 0; i < objects && ok; ++i) ok = mObjects.Add(scene->GetSrcObject(KrzObject::ClassId, i)) >= 0;

    const int nodes = scene->GetSrcObjectCount(KrzNode::ClassId);
    for (int i = 0; i < nodes && ok; ++i) {
        auto* node = static_cast<KrzNode*>(scene->GetSrcObject(KrzNode::ClassId, i));
        if (!node) continue;
        NodeMaterials entry{node, Span{mPointers.GetCount(), node->GetMaterialCount()}};
        for (int m = 0; m < entry.materials.count && ok; ++m) ok = mPointers.Add(node->GetMaterial(m)) >= 0;
        ok = ok && mNodes.Add(entry) >= 0;
        if (KrzGeometry* geometry = node->GetGeometry(); ok && geometry) ok = TakeGeometry(geometry);
    }
    // Catches geometries that no node in the scene refers to; those already reached through a node
    // are turned away by TakeGeometry.
    for (int g = 0; g < scene->GetGeometryCount() && ok; ++g) {
        if (KrzGeometry* geometry = scene->GetGeometry(g)) ok = TakeGeometry(geometry);
    }

    const int materials = scene->GetSrcObjectCount(KrzSurfaceMaterial::ClassId);
    for (int i = 0; i < materials && ok; ++i) {
        KrzObject* material = scene->GetSrcObject(KrzSurfaceMaterial::ClassId, i);
        for (int c = 0; material && c < KrzTextureChannelCount && ok; ++c) {
            const KrzProperty property = material->FindProperty(KrzTextureChannelPropertyNames[c], true);
            if (!property.IsValid()) continue;
            // A valid channel without textures gets an entry too, with count 0, so that Restore
            // disconnects textures connected to it since.
            ChannelSources entry{material, c, Span{mPointers.GetCount(), property.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzTexture::ClassId))}};
            for (int t = 0; t < entry.textures.count && ok; ++t)
                ok = mPointers.Add(property.GetSourceObject(KrzObjectFilter::ObjectClass(KrzTexture::ClassId), t)) >= 0;
            ok = ok && mChannels.Add(entry) >= 0;
        }
    }
    // A look-up that lost an allocation may have answered short.
    if (!ok || KrzAllocationFailedSince(memory)) {
        Release();
        return false;
    }
    // Set last, once everything has been recorded, so a failed Take leaves nothing for Restore to
    // act on.
    mScene = scene;
    return true;
}

void KrzConnectionFormSnapshot::RestoreArray(KrzLayerElementArray* array, const Span& bytes, int count) noexcept
{
    if (!array) return;
    const int size = array->GetElementSize();
    // The saved bytes must match the array's present item size, otherwise they cannot be cut into
    // items and the array stays as it is.
    if (count > 0 && (size <= 0 || bytes.count != count * size)) return;
    bool same = array->Count() == count;
    if (same && count > 0) {
        KrzArray<unsigned char> value;
        // When there is no memory for the comparison buffer the array is treated as changed and
        // rewritten, which gives the same content.
        if (!value.Resize(size)) same = false;
        for (int i = 0; same && i < count; ++i) {
            same = array->CopyOut(i, value.GetAddressAt(0)) &&
                   std::memcmp(value.GetAddressAt(0), mBytes.GetAddressAt(bytes.first + i * size), size) == 0;
        }
    }
    if (same) return;
    array->Empty();
    for (int i = 0; i < count; ++i) array->Append(mBytes.GetAddressAt(bytes.first + i * size));
}

void KrzConnectionFormSnapshot::RestoreGeometry(const GeometryLayers& entry) noexcept
{
    KrzLayerContainer* geometry = entry.geometry;
    // Layers added since go; the kept ones get their slots back.
    geometry->RemoveLayersFrom(entry.layerCount);
    for (int l = 0; l < geometry->LayerCount() && l < entry.layerCount; ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        if (!layer) continue;
        for (int slot = 0; slot < kSlotsPerLayer; ++slot) {
            // For example, with firstSlot 94 and 47 slots per layer, slot 14 of layer 1 lies at 94
            // + 47 + 14 = 155.
            KrzLayerElement* kept = mSlots[entry.firstSlot + l * kSlotsPerLayer + slot];
            if (SlotAt(layer, slot) != kept) SetSlotAt(layer, slot, kept);
        }
    }
    // Elements made since are in no slot now: they go.
    for (int e = geometry->RegisteredElementCount() - 1; e >= 0; --e) {
        // The walk goes from the last index down, so an element leaving the list when destroyed
        // does not shift those still to be visited.
        KrzLayerElement* element = geometry->RegisteredElementAt(e);
        bool known = false;
        for (int k = 0; k < entry.elements.count && !known; ++k) known = mElements[entry.elements.first + k].element == element;
        if (element && !known) element->Destroy();
    }
    for (int k = 0; k < entry.elements.count; ++k) {
        const ElementState& state = mElements[entry.elements.first + k];
        KrzLayerElement* element = state.element;
        // An element that left the geometry since Take is passed over before any call is made on
        // it. Modes and use counts come after the slots, so whatever the slot changes did to them
        // is overridden.
        if (!geometry->IsElementRegistered(element)) continue;
        element->SetMappingMode(static_cast<KrzMappingMode>(state.mapping));
        element->SetReferenceMode(static_cast<KrzReferenceMode>(state.reference));
        while (element->GetUseCount() < state.useCount) element->IncrementUseCount();
        while (element->GetUseCount() > state.useCount) element->DecrementUseCount();
        if (!state.arrays) continue;
        RestoreArray(element->GetIndexArray(), state.indexBytes, state.indexCount);
        RestoreArray(element->GetDirectArrayBase(), state.directBytes, state.directCount);
    }
}

void KrzConnectionFormSnapshot::Restore() noexcept
{
    KrzScene* scene = mScene;
    if (!scene) return;
    KrzArray<KrzObject*> now;
    for (const NodeMaterials& entry : mNodes) {
        KrzNode* node = entry.node;
        now.Resize(0);
        const int count = node->GetMaterialCount();
        for (int m = 0; m < count; ++m) now.Add(node->GetMaterial(m));
        // If an Add failed, `now` is shorter than `count`; the list then counts as changed and is
        // rebuilt rather than trusted.
        if (now.GetCount() == count &&
            SameObjects(mPointers, entry.materials.first, entry.materials.count, now.GetAddressAt(0), count))
            continue;
        // Everything is removed and added again in the saved order because polygons pick a
        // material by its position on the node. With A, B saved and A, C found, both go and A, B
        // are added.
        node->RemoveAllMaterials();
        for (int m = 0; m < entry.materials.count; ++m)
            node->AddMaterial(static_cast<KrzSurfaceMaterial*>(mPointers[entry.materials.first + m]));
    }
    for (const ChannelSources& entry : mChannels) {
        const KrzProperty property = entry.material->FindProperty(KrzTextureChannelPropertyNames[entry.channel], true);
        if (!property.IsValid()) continue;
        now.Resize(0);
        const int count = property.GetSourceObjectCount(KrzObjectFilter::ObjectClass(KrzTexture::ClassId));
        for (int t = 0; t < count; ++t) now.Add(property.GetSourceObject(KrzObjectFilter::ObjectClass(KrzTexture::ClassId), t));
        if (now.GetCount() == count &&
            SameObjects(mPointers, entry.textures.first, entry.textures.count, now.GetAddressAt(0), count))
            continue;
        property.DisconnectAllSourceObjectsMatching(KrzObjectFilter::ObjectClass(KrzTexture::ClassId));
        for (int t = 0; t < entry.textures.count; ++t) property.ConnectSourceObject(mPointers[entry.textures.first + t], 0);
    }
    // Nodes, channels and layers are all put back before new objects are destroyed, so the
    // restored state no longer leans on those objects.
    for (const GeometryLayers& entry : mGeometries) RestoreGeometry(entry);

    // Objects the scene gained since Take (made by the conversion or the write) go, newest first.
    detail::KrzPointerSet kept;
    for (KrzObject* object : mObjects) kept.Insert(object);
    // If an insertion was lost, an original object could look new and be destroyed, so nothing is
    // destroyed at all.
    if (kept.Failed()) return;
    now.Resize(0);
    const int objects = scene->GetSrcObjectCount(KrzObject::ClassId);
    for (int i = 0; i < objects; ++i) {
        KrzObject* object = scene->GetSrcObject(KrzObject::ClassId, i);
        // The list is completed before the first Destroy; running out of memory here leaves the
        // new objects in the scene.
        if (object && !kept.Contains(object) && now.Add(object) < 0) return;
    }
    // One destroyed may take others with it: once that happened, each is looked for first.
    bool cascaded = false;
    for (int n = now.GetCount() - 1; n >= 0; --n) {
        const int before = scene->GetSrcObjectCount(KrzObject::ClassId);
        bool member = !cascaded;
        // The pointer is only compared here, not followed, since its object may already be gone.
        for (int i = before - 1; i >= 0 && !member; --i) member = scene->GetSrcObject(KrzObject::ClassId, i) == now[n];
        if (!member) continue;
        now[n]->Destroy();
        // One Destroy should lower the count by one. From 50 objects, 49 left means no others
        // went; 48 means another went along, and from then on each remaining pointer is looked up
        // first.
        if (scene->GetSrcObjectCount(KrzObject::ClassId) < before - 1) cascaded = true;
    }
    now.Free();
}

} // namespace krzsdk
