// Layer container: layers, the element registry, kind lookups, material and texture bookkeeping,
// document moves and the re-binding of material elements when the geometry joins a node.
#include "geometry/KrzLayerContainer.h"

#include "geometry/KrzLayer.h"
#include "objects/KrzConnectNotification.h"
#include "scene/scene/KrzCloneMap.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace krzsdk {

// Keeps a geometry's ordered layers next to a separate registry of the layer elements whose slots
// those layers fill. Lookups run from a layer index to the layer, to the slot of a kind or
// channel, to the element's arrays. The attach operations take the same path but create a missing
// layer or element on the way, and connect the object to the scene before listing it. Teardown
// empties or destroys the layers first and then frees the elements through the registry. After an
// object graph is cloned, the last function swaps the material and texture pointers in the copied
// layers for their clones.
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLayerContainer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGeometryBase)

namespace {

// Layer indexes past this are refused by the auto-growing operations.
constexpr int kMaxLayers = 1 << 16;

// The explicit destructor call and KrzFree mirror the KrzMalloc and placement new in AppendLayer,
// so a plain delete must not replace them. Null is accepted, and the layer's elements survive.
void DestroyLayer(KrzLayer* layer) noexcept
{
    if (!layer) return;
    layer->~KrzLayer();
    KrzFree(layer);
}

// Addresses are compared as integers, since ordering unrelated pointers with < is unspecified. The
// result is built from two comparisons because a 64-bit difference could be cut wrongly to int.
// Equal pointers end up side by side, which DropLayerContent relies on.
int ComparePointers(const void* a, const void* b) noexcept
{
    const auto x = reinterpret_cast<std::uintptr_t>(*static_cast<KrzLayerElement* const*>(a));
    const auto y = reinterpret_cast<std::uintptr_t>(*static_cast<KrzLayerElement* const*>(b));
    return (x > y) - (x < y);
}

// Copies the raw bytes of one entry out of the storage, so T must have the size of the stored
// entry and be trivially copyable. A missing array, missing storage or an index out of range gives
// a zero value, which is null for pointers.
template <typename T>
T EntryAt(const KrzLayerElementArray* array, int index) noexcept
{
    T value{};
    const KrzLayerElementStorage* storage = array ? array->GetStorage() : nullptr;
    if (storage && index >= 0 && index < storage->GetCount()) std::memcpy(&value, storage->At(index), sizeof(T));
    return value;
}

// A container without a scene counts as success, so attaching works before the geometry belongs to
// one. An object already under the scene root is not connected again.
bool ConnectToScene(KrzObject* container, KrzObject* object) noexcept
{
    KrzScene* scene = container->GetScene();
    if (!scene) return true;
    const KrzProperty root = static_cast<KrzObject*>(scene)->GetRootProperty();
    return root.IsConnectedSourceObject(object) || root.ConnectSourceObject(object, 0);
}

} // namespace

int CountSourceTextures(const KrzObject* object) noexcept
{
    return object ? object->GetSrcObjectCount(KrzTexture::ClassId) : 0;
}

// The index counts only the source objects of the texture class, not all source objects, so it
// shares its numbering with CountSourceTextures.
KrzTexture* SourceTextureAt(const KrzObject* object, int index) noexcept
{
    if (!object || index < 0 || index >= CountSourceTextures(object)) return nullptr;
    return static_cast<KrzTexture*>(object->GetSrcObject(KrzTexture::ClassId, index));
}

// ---------------------------------------------------------------------------------------------
// Object operations

KrzObject& KrzLayerContainer::Copy(const KrzObject& other) noexcept
{
    // The cast to a container below depends on this class check. An object of another class leaves
    // this one unchanged.
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzNodeAttribute::Copy(other);
    CopyLayers(static_cast<const KrzLayerContainer&>(other));
    return *this;
}

void KrzLayerContainer::Destruct(bool recursive) noexcept
{
    ClearLayers();
    KrzNodeAttribute::Destruct(recursive);
}

void KrzLayerContainer::MoveToDocument(KrzDocument* document) noexcept
{
    KrzDocument* current = GetDocument();
    if (document == current) return;
    // Only entering a document from none, or leaving one, is carried out. A direct switch from one
    // document to another is ignored, so a caller has to pass null first. On leaving, the textures
    // are not moved here.
    if (current && document) return;
    if (document) {
        // Textures held only by texture elements follow the geometry into the document.
        for (KrzLayer* layer : mLayers) {
            for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
                const KrzLayerElementTexture* element = layer->GetTextureElement(channel);
                const KrzLayerElementArray* array = element ? element->GetDirectArrayBase() : nullptr;
                const int count = array && array->GetStorage() ? array->GetStorage()->GetCount() : 0;
                for (int i = 0; i < count; ++i) {
                    if (KrzTexture* texture = EntryAt<KrzTexture*>(array, i)) {
                        static_cast<KrzObject*>(texture)->MoveToDocument(document);
                    }
                }
            }
        }
    }
    KrzNodeAttribute::MoveToDocument(document);
}

// Acts after the base class has handled the event, and only on a finished, successful connection
// between this object's root property and the root property of a node. Each early exit returns the
// base class's result unchanged.
bool KrzLayerContainer::ConnectionNotify(KrzConnectNotification* notification) noexcept
{
    const bool result = KrzNodeAttribute::ConnectionNotify(notification);
    if (!result || !notification || notification->kind != KrzConnectNotification::ConnectEnd ||
        !notification->succeeded || !notification->source || !notification->destination) {
        return result;
    }
    const KrzProperty& source = *notification->source;
    const KrzProperty& destination = *notification->destination;
    const KrzProperty root = GetRootProperty();
    const KrzProperty* other = nullptr;
    // The geometry may be either end of the connection. When neither end is its root property,
    // other stays null and nothing is re-bound.
    if (source == root) other = &destination;
    if (destination == root) other = &source;
    KrzObject* otherObject = other ? other->GetObject() : nullptr;
    if (!otherObject || !otherObject->IsA(KrzNode::ClassId) || *other != otherObject->GetRootProperty()) return result;

    // The material elements now present the materials of the node that took the geometry.
    for (KrzLayer* layer : mLayers) {
        KrzLayerElementMaterial* element = layer->GetMaterialElement();
        if (!element) continue;
        KrzMaterialElementArray* array = element->GetDirectArray();
        // The element is detached before the count below, so wasEmpty is judged without an owner
        // bound.
        element->SetOwner(nullptr, 0);
        const bool wasEmpty = !array || array->Count() == 0;
        // Binds to the last node in the list: with three nodes the index passed is 2.
        element->SetOwner(this, GetNodeCount() - 1);
        if (array && element->GetReferenceMode() != KrzReferenceMode::Index) array->Count();
        // An array that had no entries before the re-binding is emptied again once detached, so it
        // ends as empty as it began.
        if (wasEmpty) {
            element->SetOwner(nullptr, 0);
            if (array) array->Empty();
        }
        // Whichever path was taken, the element ends bound to this container with node index 0.
        element->SetOwner(this, 0);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Layers

int KrzLayerContainer::AppendLayer() noexcept
{
    // At 65536 layers a further one is refused, so the highest index is 65535, the same limit that
    // EnsureLayer applies.
    if (mLayers.GetCount() >= kMaxLayers) return -1;
    void* memory = KrzMalloc(sizeof(KrzLayer));
    if (!memory) return -1;
    KrzLayer* layer = ::new (memory) KrzLayer(this);
    const int index = mLayers.Add(layer);
    // A layer that did not get into the array has no other holder and would leak.
    if (index < 0) DestroyLayer(layer);
    return index;
}

void KrzLayerContainer::RemoveLayersFrom(int count) noexcept
{
    // A negative count means remove all. Layers go from the end, so the indexes of those that
    // remain do not change.
    if (count < 0) count = 0;
    while (mLayers.GetCount() > count) DestroyLayer(mLayers.RemoveLast());
}

KrzLayer* KrzLayerContainer::LayerAt(int index) noexcept
{
    return index >= 0 && index < mLayers.GetCount() ? mLayers[index] : nullptr;
}

const KrzLayer* KrzLayerContainer::LayerAt(int index) const noexcept
{
    return index >= 0 && index < mLayers.GetCount() ? mLayers[index] : nullptr;
}

// Fills the gap up to the index with empty layers: with 2 layers and index 4 it appends layers 2,
// 3 and 4. If an append fails midway the result is null, but the layers already added stay.
KrzLayer* KrzLayerContainer::EnsureLayer(int index) noexcept
{
    if (index < 0 || index >= kMaxLayers) return nullptr;
    while (mLayers.GetCount() <= index) {
        if (AppendLayer() < 0) return nullptr;
    }
    return mLayers[index];
}

int KrzLayerContainer::CountLayersWithKind(int kind, bool uv) const noexcept
{
    int count = 0;
    for (const KrzLayer* layer : mLayers) count += layer->GetElement(kind, uv) ? 1 : 0;
    return count;
}

// Here n counts only the layers that hold the kind. If layers 0, 2 and 3 hold it, n = 1 gives
// layer 2 and n = 3 gives -1.
int KrzLayerContainer::LayerIndexWithKind(int n, int kind, bool uv) const noexcept
{
    if (n < 0) return -1;
    int seen = 0;
    for (int i = 0; i < mLayers.GetCount(); ++i) {
        if (!mLayers[i]->GetElement(kind, uv)) continue;
        if (seen == n) return i;
        ++seen;
    }
    return -1;
}

KrzLayer* KrzLayerContainer::LayerWithKind(int n, int kind, bool uv) noexcept
{
    // A search that finds nothing passes -1 on, which LayerAt turns into null.
    return LayerAt(LayerIndexWithKind(n, kind, uv));
}

const KrzLayer* KrzLayerContainer::LayerWithKind(int n, int kind, bool uv) const noexcept
{
    return LayerAt(LayerIndexWithKind(n, kind, uv));
}

// The inverse of LayerIndexWithKind: if layers 0, 2 and 3 hold the kind, layer 3 gives 2. The
// count includes the layer itself, hence the final subtraction.
int KrzLayerContainer::KindOrdinalOfLayer(int layerIndex, int kind, bool uv) const noexcept
{
    const KrzLayer* layer = LayerAt(layerIndex);
    if (!layer || !layer->GetElement(kind, uv)) return -1;
    int count = 0;
    for (int i = 0; i <= layerIndex; ++i) count += mLayers[i]->GetElement(kind, uv) ? 1 : 0;
    return count - 1;
}

// The layers let go of their elements before any element is freed, so no slot is left pointing at
// a destroyed one.
void KrzLayerContainer::DropLayerContent(bool keepLayers) noexcept
{
    if (keepLayers) {
        for (KrzLayer* layer : mLayers) layer->ClearSlots();
    } else {
        for (KrzLayer* layer : mLayers) DestroyLayer(layer);
        mLayers.Free();
    }
    // The registry owns the elements: each is destroyed once, shared texture elements included.
    KrzArray<KrzLayerElement*> elements(static_cast<KrzArray<KrzLayerElement*>&&>(mElements));
    // Sorting brings repeated registrations together, so comparing with the previous pointer is
    // enough to free each element once: A, B, A becomes A, A, B and the second A is skipped.
    elements.Sort(&ComparePointers);
    KrzLayerElement* previous = nullptr;
    for (KrzLayerElement* element : elements) {
        if (!element || element == previous) continue;
        previous = element;
        // Cleared first so that the element's destruction cannot reach back into this container
        // through its owner pointer.
        element->mOwner = nullptr;
        KrzLayerElement::FreeElement(element);
    }
}

void KrzLayerContainer::ClearLayers() noexcept
{
    DropLayerContent(false);
}

// The old layers and elements are gone before copying starts, so a false result does not bring
// them back. A layer that cannot be appended ends the copy, while an element that cannot be copied
// only marks the result and the next layer is still tried.
bool KrzLayerContainer::CopyLayers(const KrzLayerContainer& other) noexcept
{
    if (&other == this) return true;
    ClearLayers();
    bool copied = true;
    for (const KrzLayer* source : other.mLayers) {
        const int index = AppendLayer();
        if (index < 0) return false;
        if (!mLayers[index]->CopyFrom(*source)) copied = false;
    }
    return copied;
}

// ---------------------------------------------------------------------------------------------
// Element registry

int KrzLayerContainer::RegisterElement(KrzLayerElement* element) noexcept
{
    // Nothing checks for an earlier registration, so registering twice makes two entries.
    return element ? mElements.Add(element) : -1;
}

// Removes a single entry. An element registered twice is still registered after one call.
void KrzLayerContainer::UnregisterElement(KrzLayerElement* element) noexcept
{
    if (!element) return;
    const int found = mElements.Find(element, 0);
    if (found >= 0) mElements.RemoveAt(found);
}

// Compares addresses only and never reads the element, so the pointer may be one whose element no
// longer exists.
bool KrzLayerContainer::IsElementRegistered(const KrzLayerElement* element) const noexcept
{
    for (const KrzLayerElement* registered : mElements) {
        if (registered == element) return true;
    }
    return false;
}

// Every layer is visited because one element can sit in several slots, and a slot left filled
// would dangle once the element is destroyed.
void KrzLayerContainer::ForgetElement(KrzLayerElement* element) noexcept
{
    UnregisterElement(element);
    for (KrzLayer* layer : mLayers) layer->ForgetElement(element);
}

// ---------------------------------------------------------------------------------------------
// Material bookkeeping

int KrzLayerContainer::NodeMaterialCount(const KrzNode* node) const noexcept
{
    if (!node) node = GetNode(0);
    return node ? node->GetMaterialCount() : 0;
}

KrzSurfaceMaterial* KrzLayerContainer::NodeMaterialAt(int index, const KrzNode* node) const noexcept
{
    if (!node) node = GetNode(0);
    return node ? node->GetMaterial(index) : nullptr;
}

int KrzLayerContainer::FindNodeMaterial(const char* name, const KrzNode* node) const noexcept
{
    if (!node) node = GetNode(0);
    // A missing name or a geometry without a node also gives -1.
    return node && name ? node->GetMaterialIndex(name) : -1;
}

// Works in two ways. By default the material is added to the node and layerIndex is ignored. With
// toLayer it goes into the direct array of that layer's material element and node is ignored. The
// result is the index in the list used, or -1.
int KrzLayerContainer::AttachMaterial(KrzSurfaceMaterial* material, int layerIndex, KrzNode* node, bool toLayer) noexcept
{
    if (!material) return -1;
    if (!toLayer) {
        if (!node) node = GetNode(0);
        return node ? node->AddMaterial(material) : -1;
    }
    KrzLayer* layer = EnsureLayer(layerIndex);
    if (!layer) return -1;
    KrzLayerElementMaterial* element = layer->GetMaterialElement();
    if (!element) {
        element = KrzLayerElementMaterial::Create(this, "");
        if (!element) return -1;
        layer->SetMaterialElement(element);
    }
    KrzMaterialElementArray* array = element->GetDirectArray();
    // A material already listed gives -1 here, not its index, whereas AttachTexture returns the
    // existing index. A caller therefore cannot read -1 as a plain failure.
    if (array->Find(&material) >= 0) return -1;
    // One mapping for the whole surface can show only one material, so the mode changes when a
    // second one arrives. The first material, with the count still 0, leaves the mode alone.
    if (element->GetMappingMode() == KrzMappingMode::AllSame && array->Count() >= 1) {
        element->SetMappingMode(KrzMappingMode::ByPolygon);
    }
    // Connecting comes before appending, so a refused connection leaves the material out of the
    // list. A layer or element created above stays.
    if (!ConnectToScene(this, material)) return -1;
    return array->Append(&material);
}

// Turns a Direct material element into an IndexToDirect one by writing an identity index: three
// materials get 0, 1, 2, so each position still resolves to the same material. A second call
// returns false because the mode is no longer Direct.
bool KrzLayerContainer::IndexMaterialElement(int layerIndex) noexcept
{
    KrzLayer* layer = LayerAt(layerIndex);
    KrzLayerElementMaterial* element = layer ? layer->GetMaterialElement() : nullptr;
    if (!element || element->GetReferenceMode() != KrzReferenceMode::Direct) return false;
    const int count = element->GetDirectArray()->Count();
    KrzLayerElementArrayInt* index = element->GetIndexArray();
    if (count < 0) return false;
    index->ResizeToFit(count);
    if (index->GetStatus() != KrzLayerElementArray::Success) return false;
    // With no materials there is nothing to lock or fill, yet the mode still changes below.
    if (count > 0) {
        void* values = index->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Integer);
        if (!values) return false;
        for (int i = 0; i < count; ++i) static_cast<std::int32_t*>(values)[i] = i;
        index->Release(values, KrzTypeCode::Integer);
    }
    // The mode changes last, so each failure above leaves the element in Direct mode.
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Texture bookkeeping

int KrzLayerContainer::TextureCount(int layerIndex, int channel) const noexcept
{
    const KrzLayer* layer = LayerAt(layerIndex);
    const KrzLayerElementTexture* element = layer ? layer->GetTextureElement(channel) : nullptr;
    if (!element) return 0;
    // Outside Index mode the element's own texture list gives the count, and a negative count is
    // reported as 0.
    if (element->GetReferenceMode() != KrzReferenceMode::Index) {
        const int count = element->GetDirectArray()->Count();
        return count > 0 ? count : 0;
    }
    // Distinct index values, sorted aside so the count costs n log n.
    const KrzLayerElementArrayInt* indexes = element->GetIndexArray();
    const int count = indexes->Count();
    KrzArray<std::int32_t> values;
    for (int i = 0; i < count; ++i) {
        if (values.Add(indexes->GetAt(i)) < 0) return 0;
    }
    values.Sort([](const void* a, const void* b) {
        const std::int32_t x = *static_cast<const std::int32_t*>(a);
        const std::int32_t y = *static_cast<const std::int32_t*>(b);
        return (x > y) - (x < y);
    });
    int distinct = 0;
    // After sorting, a value is new exactly when it differs from the one before it: 4, 0, 4, 2
    // becomes 0, 2, 4, 4 and counts as 3.
    for (int i = 0; i < values.GetCount(); ++i) distinct += (i == 0 || values[i] != values[i - 1]) ? 1 : 0;
    const int connected = CountSourceTextures(GetNode(0));
    // Capped by the textures connected to node 0: 3 distinct values with 2 connected textures give
    // 2, and a geometry without a node gives 0.
    return distinct < connected ? distinct : connected;
}

KrzTexture* KrzLayerContainer::TextureAt(int textureIndex, int layerIndex, int channel) const noexcept
{
    const KrzLayer* layer = LayerAt(layerIndex);
    const KrzLayerElementTexture* element = layer ? layer->GetTextureElement(channel) : nullptr;
    if (!element) return nullptr;
    // In Index mode textureIndex selects directly among the textures connected to node 0. It is
    // not looked up in the element's index array.
    if (element->GetReferenceMode() == KrzReferenceMode::Index) return SourceTextureAt(GetNode(0), textureIndex);
    const KrzLayerElementArrayTexture* array = element->GetDirectArray();
    if (textureIndex < 0 || textureIndex >= array->Count()) return nullptr;
    return array->GetAt(textureIndex);
}

int KrzLayerContainer::AttachTexture(KrzTexture* texture, int layerIndex, int channel) noexcept
{
    // The channel is checked before EnsureLayer, so a bad channel does not leave new empty layers
    // behind.
    if (!texture || !KrzIsTextureChannel(channel)) return -1;
    KrzLayer* layer = EnsureLayer(layerIndex);
    if (!layer) return -1;
    KrzLayerElementTexture* element = layer->GetTextureElement(channel);
    if (!element) {
        element = KrzLayerElementTexture::Create(this, "");
        if (!element) return -1;
        // This setter also counts a use of the element and sets its data type for the channel,
        // which the generic SetElement does not.
        layer->SetTextureElement(channel, element);
    }
    KrzLayerElementArrayTexture* array = element->GetDirectArray();
    const int found = array->Find(&texture);
    // Attaching the same texture again is harmless to the list: the existing index comes back and
    // no connection is made.
    if (found >= 0) return found;
    if (!ConnectToScene(this, texture)) return -1;
    return array->Append(&texture);
}

// Returns the first entry whose name matches exactly, case included, and passes over null entries.
// The direct array is searched whatever the reference mode, so in Index mode the result does not
// share TextureAt's numbering.
int KrzLayerContainer::FindTexture(const char* name, int layerIndex, int channel) const noexcept
{
    if (!name) return -1;
    const KrzLayer* layer = LayerAt(layerIndex);
    const KrzLayerElementTexture* element = layer ? layer->GetTextureElement(channel) : nullptr;
    if (!element) return -1;
    const KrzLayerElementArray* array = element->GetDirectArrayBase();
    const int count = array->Count();
    for (int i = 0; i < count; ++i) {
        const KrzTexture* texture = EntryAt<KrzTexture*>(array, i);
        if (texture && std::strcmp(texture->GetName(), name) == 0) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Object-graph copy

namespace {

// The clone of `object` in the set when it is of the class, else null.
template <typename T>
T* CloneInSet(const KrzCopySet& set, KrzObject* object) noexcept
{
    // An object that was not cloned along has no entry in the set and so yields null.
    const KrzCopyEntry* entry = object ? KrzCopySetFind(set, object) : nullptr;
    KrzObject* clone = entry ? entry->clone : nullptr;
    return clone && clone->IsA(T::ClassId) ? static_cast<T*>(clone) : nullptr;
}

// The n-th layers holding an element of the kind in the original and in its clone correspond;
// each entry of the clone's array becomes the clone of what the original's entry references.
template <typename Element, typename Target>
bool RetargetKind(const KrzLayerContainer& original, KrzLayerContainer& copy, int kind, const KrzCopySet& set) noexcept
{
    bool result = true;
    // With uv left at its default, kinds 14-30 select the texture elements and not the UV
    // elements.
    const int layers = original.CountLayersWithKind(kind);
    for (int n = 0; n < layers; ++n) {
        const KrzLayer* layer = original.LayerWithKind(n, kind);
        const auto* element = layer ? static_cast<const Element*>(layer->GetElement(kind)) : nullptr;
        const auto* array = element ? element->GetDirectArray() : nullptr;
        const int count = array ? array->Count() : 0;
        // An empty original needs no work and is not a failure, even when the clone has no
        // matching element.
        if (count == 0) continue;
        KrzLayer* target = copy.LayerWithKind(n, kind);
        auto* targetElement = target ? static_cast<Element*>(target->GetElement(kind)) : nullptr;
        auto* targetArray = targetElement ? targetElement->GetDirectArray() : nullptr;
        // Entries are paired by position, so unequal counts leave no valid pairing. That layer is
        // skipped and reported, and the remaining ones are still handled.
        if (!targetArray || targetArray->Count() != count) {
            result = false;
            continue;
        }
        for (int i = 0; i < count; ++i) {
            // A reference to an object outside the copied set is overwritten with null, so the
            // clone does not keep pointing at the original's material or texture.
            if (!targetArray->SetAt(i, CloneInSet<Target>(set, array->GetAt(i)))) result = false;
        }
    }
    return result;
}

} // namespace

// The clone must already have its copied layers, because only existing array entries are
// rewritten. The material elements are done first, then the texture elements of each channel. A
// failure in one kind makes the result false but does not stop the others.
bool KrzFixClonedLayerElements(const KrzObject* source, KrzObject* clone, const KrzCopySet& set) noexcept
{
    if (!source || !clone || !source->IsA(KrzLayerContainer::ClassId) || !clone->IsA(KrzLayerContainer::ClassId)) {
        return false;
    }
    const auto& original = static_cast<const KrzLayerContainer&>(*source);
    auto& copy = static_cast<KrzLayerContainer&>(*clone);
    bool result = RetargetKind<KrzLayerElementMaterial, KrzSurfaceMaterial>(
        original, copy, static_cast<int>(KrzLayerElementKind::Material), set);
    for (int channel = KrzTextureChannelFirst; channel <= KrzTextureChannelLast; ++channel) {
        if (!RetargetKind<KrzLayerElementTexture, KrzTexture>(original, copy, channel, set)) result = false;
    }
    return result;
}

} // namespace krzsdk
