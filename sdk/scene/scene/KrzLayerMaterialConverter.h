// KrzLayerMaterialConverter: moves a whole scene's materials and textures between the layer form
// (texture layer elements per polygon, stacks as further layers, blend modes on the elements:
// older native files, 3DS, OBJ and COLLADA) and the connection form (node materials picked per
// polygon by the layer-0 material element, textures connected to material channels, stacks as
// layered textures). A converter lives for one operation on one scene. No status is reported:
// the operations answer whether every node converted; a node that fails keeps what was done
// before its failure.
#pragma once

#include "foundation/KrzArray.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzGeometry;
class KrzLayer;
class KrzLayerContainer;
class KrzLayerElement;
class KrzLayerElementArray;
class KrzLayerElementMaterial;
class KrzLayerElementTexture;
class KrzLayerElementUV;
class KrzLayeredTexture;
class KrzManager;
class KrzMesh;
class KrzNode;
class KrzObject;
class KrzScene;
class KrzSurfaceMaterial;
class KrzTexture;

// What decides a polygon's material: its material, its material index (-1 for none) and a
// texture with its element blend mode per texture channel (null and 5 where none).
struct KrzPolygonShading {
    KrzPolygonShading() noexcept;

    bool operator==(const KrzPolygonShading& other) const noexcept;
    bool operator!=(const KrzPolygonShading& other) const noexcept { return !(*this == other); }
    // The byte hash over the fields in order (pointers, index, blend modes), no padding.
    std::uint32_t Hash() const noexcept;
    bool HasTexture() const noexcept;

    KrzSurfaceMaterial* mMaterial;
    std::int32_t mMaterialIndex;
    KrzTexture* mTextures[17];
    std::int32_t mBlendModes[17];
};

// Element and layered-texture blend modes share their numbers: 0-30 stay, anything else
// (31 included) becomes 5 (Normal).
std::int32_t KrzConvertBlendMode(std::int32_t mode) noexcept;

class KrzLayerMaterialConverter {
public:
    // The default material may be null; it is then made on first need ("DefaultMaterial").
    KrzLayerMaterialConverter(KrzManager* manager, KrzSurfaceMaterial* defaultMaterial = nullptr) noexcept;
    // Frees the lookup tables, not the objects they point to.
    ~KrzLayerMaterialConverter();
    KrzLayerMaterialConverter(const KrzLayerMaterialConverter&) = delete;
    KrzLayerMaterialConverter& operator=(const KrzLayerMaterialConverter&) = delete;

    // Layer form to connection form; true when every node with a geometry converted.
    bool LayerElementsToConnections(KrzScene* scene) noexcept;
    // Connection form to layer form; true when every node with a geometry converted.
    bool ConnectionsToLayerElements(KrzScene* scene) noexcept;

    // Steps of the two operations.
    bool ValidateGeometry(KrzNode* node, KrzLayerContainer* geometry) noexcept;
    KrzSurfaceMaterial* GetPolygonMaterial(int polygon, KrzLayer* layer, KrzNode* node) noexcept;
    std::int32_t GetPolygonMaterialIndex(int polygon, KrzLayer* layer, bool flag) noexcept;
    void FillPolygonTextures(int polygon, KrzLayer* layer, KrzPolygonShading& shading) noexcept;
    void ConnectTextureToChannel(KrzSurfaceMaterial* material, KrzTexture* texture, int channel) noexcept;
    bool HasTextureElements(const KrzLayerContainer* geometry) const noexcept;
    bool HasByPolygonElements(const KrzLayerContainer* geometry) const noexcept;
    void NameUVSets(KrzLayerContainer* geometry) noexcept;
    void ExpandAllSameElements(KrzMesh* mesh) noexcept;
    struct TextureLeaf {
        KrzTexture* texture;
        std::int32_t blendMode;
    };
    // The leaves of a stack in order: nested stacks contribute their own leaves in place (a stack
    // met again inside itself contributes nothing).
    void CollectLayeredLeaves(KrzArray<TextureLeaf>& leaves, KrzLayeredTexture* layered) noexcept;
    KrzLayer* FindLayerForTexture(KrzTexture* texture, int channel, std::int32_t blendMode, KrzLayerContainer* geometry,
                                  int polygon, int firstLayer) noexcept;
    void InitTextureElement(KrzLayerElementTexture* element, int polygonCount, std::int32_t blendMode) noexcept;
    int FindUVSetByName(const KrzArray<KrzLayerElementUV*>& uvSets, const KrzTexture* texture) const noexcept;

    KrzSurfaceMaterial* GetDefaultMaterial() const noexcept { return mDefaultMaterial; }

    // A hash table of singly linked chains (a new entry goes to the front), visited bucket by
    // bucket from 0 and within a bucket from the newest. It starts with 30 buckets and doubles
    // them once the entries outnumber the buckets four times, so a look-up stays short.
    template <typename Key, typename Value>
    class Table {
    public:
        explicit Table(std::size_t buckets = 30) noexcept : mInitialBuckets(buckets ? buckets : 1) {}
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;
        ~Table() { Clear(); }

        struct Entry {
            Key key;
            Value value;
            std::uint32_t hash;
            Entry* next;
        };
        // Null when absent. `hash` is the key's hash, `equal` compares keys.
        template <typename Equal>
        Entry* Find(const Key& key, std::uint32_t hash, Equal equal) const noexcept;
        // Null when memory is short (the table is then unchanged).
        Entry* Add(const Key& key, const Value& value, std::uint32_t hash) noexcept;
        void Clear() noexcept;
        std::size_t GetCount() const noexcept { return mCount; }
        std::size_t GetBucketCount() const noexcept { return mBucketCount; }
        template <typename Visit>
        void ForEach(Visit visit) const noexcept;

    private:
        bool Grow(std::size_t buckets) noexcept;

        std::size_t mInitialBuckets;
        Entry** mBuckets = nullptr;
        std::size_t mBucketCount = 0;
        std::size_t mCount = 0;
    };

private:
    enum class NodeStep { Next, EndTrue, EndFalse };
    bool ConvertNodeToConnections(KrzNode* node) noexcept;
    NodeStep ConvertGeometryToConnections(KrzNode* node, KrzLayerContainer* geometry) noexcept;
    void AddDefaultPhong(KrzNode* node, KrzLayerContainer* geometry) noexcept;
    // A further layer's textures of the polygon stacked onto the combination, channel by channel.
    void StackLayer(int polygon, KrzLayer* layer, KrzPolygonShading& shading, int& layeredNumber) noexcept;
    // The node's materials replaced by the combinations' (shared) clones in index order; `remap`
    // gets each old index's new one (-1 for an index without a material). False when memory is short.
    bool RebuildNodeMaterials(KrzNode* node, const Table<KrzPolygonShading, std::int32_t>& combinations,
                              std::int32_t slotCount, KrzArray<std::int32_t>& remap) noexcept;
    bool ConvertNodeToLayers(KrzNode* node) noexcept;
    KrzSurfaceMaterial* DefaultMaterial() noexcept;
    // A layered texture of a combination: kept, or replaced by an equal one kept before.
    KrzLayeredTexture* MergeLayered(KrzLayeredTexture* layered) noexcept;
    void DestroyMergedLayered(KrzScene* scene) noexcept;

    KrzManager* mManager;
    KrzSurfaceMaterial* mDefaultMaterial;
    Table<KrzPolygonShading, KrzSurfaceMaterial*> mShadingMap;
    Table<KrzLayeredTexture*, bool> mLayeredSet;
    // Layered textures merged into equal ones: destroyed after the scene's conversion unless a
    // texture element still names them.
    KrzArray<KrzLayeredTexture*> mMergedAway;
    // The default Phong materials made for nodes: destroyed at the end when no node keeps them.
    KrzArray<KrzSurfaceMaterial*> mCreatedDefaults;
};

// A scene's materials and textures as they stood before a writer turned them into layer form:
// every node's materials, the textures of every material channel, every geometry's layers with
// their element slots, and the modes, use counts and index and direct arrays of its material and
// texture elements; and the scene's objects. Restore puts all of it back whatever conversion ran
// since and destroys the objects and elements made since, so a write that failed can hand the
// scene back as it was instead of converting it back (which makes new materials).
class KrzConnectionFormSnapshot {
public:
    KrzConnectionFormSnapshot() noexcept = default;
    ~KrzConnectionFormSnapshot() { Release(); }
    KrzConnectionFormSnapshot(const KrzConnectionFormSnapshot&) = delete;
    KrzConnectionFormSnapshot& operator=(const KrzConnectionFormSnapshot&) = delete;

    // False, holding nothing, when memory is short.
    bool Take(KrzScene* scene) noexcept;
    // Back to the state of Take; the objects the scene gained since are destroyed. Best effort
    // when memory is still short.
    void Restore() noexcept;
    void Release() noexcept;

private:
    struct Span {
        int first;
        int count;
    };
    struct NodeMaterials {
        KrzNode* node;
        Span materials;
    };
    struct ChannelSources {
        KrzObject* material;
        int channel;
        Span textures;
    };
    struct GeometryLayers {
        KrzLayerContainer* geometry;
        int layerCount;
        int firstSlot;
        Span elements;
    };
    struct ElementState {
        KrzLayerElement* element;
        std::int32_t mapping;
        std::int32_t reference;
        int useCount;
        // Bytes of the index and the direct array (material and texture elements only).
        Span indexBytes;
        int indexCount;
        Span directBytes;
        int directCount;
        bool arrays;
    };
    bool TakeGeometry(KrzLayerContainer* geometry) noexcept;
    bool TakeArray(const KrzLayerElementArray* array, Span& bytes, int& count) noexcept;
    void RestoreArray(KrzLayerElementArray* array, const Span& bytes, int count) noexcept;
    void RestoreGeometry(const GeometryLayers& entry) noexcept;

    KrzScene* mScene = nullptr;
    KrzArray<KrzObject*> mObjects;
    KrzArray<KrzObject*> mPointers;
    KrzArray<NodeMaterials> mNodes;
    KrzArray<ChannelSources> mChannels;
    KrzArray<GeometryLayers> mGeometries;
    KrzArray<KrzLayerElement*> mSlots;
    KrzArray<ElementState> mElements;
    KrzArray<unsigned char> mBytes;
};

} // namespace krzsdk
