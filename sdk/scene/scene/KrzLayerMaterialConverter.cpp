// The layer-form <-> connection-form conversion of a scene's materials and textures.
#include "scene/scene/KrzLayerMaterialConverter.h"

#include "foundation/detail/KrzByteHash.h"
#include "foundation/detail/KrzPointerSet.h"
#include "geometry/KrzLayerContainer.h"
#include "geometry/KrzMesh.h"
#include "objects/KrzObjectFilter.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzShading.h"

#include <cstring>
#include <new>

namespace krzsdk {

namespace {

constexpr int kChannelCount = KrzTextureChannelCount;
constexpr int kFirstChannel = KrzTextureChannelFirst;
// Given to channels without a texture and to modes outside 0 to 30, so that equal states also
// compare equal in KrzPolygonShading.
constexpr std::int32_t kNormalBlend = 5;
// Nested stacks deeper than this contribute nothing (a stack that contains itself ends there too).
constexpr int kMaxStackDepth = 64;

// An entry of an index array; false when the entry does not exist.
bool ReadEntry(const KrzLayerElement* element, int index, std::int32_t& value) noexcept
{
    // A null element, an element without an index array and an index that CopyOut refuses give the
    // same false; callers then choose their own fallback.
    const KrzLayerElementArrayInt* indexes = element ? element->GetIndexArray() : nullptr;
    return indexes && indexes->CopyOut(index, &value);
}

// Null elements, missing arrays and a negative count come out as 0, so callers can compare the
// result with a polygon count without further tests.
int EntryCount(const KrzLayerElement* element) noexcept
{
    const KrzLayerElementArrayInt* indexes = element ? element->GetIndexArray() : nullptr;
    const int count = indexes ? indexes->Count() : 0;
    return count > 0 ? count : 0;
}

int DirectCount(const KrzLayerElementTexture* element) noexcept
{
    const int count = element && element->GetDirectArray() ? element->GetDirectArray()->Count() : 0;
    return count > 0 ? count : 0;
}

// A read-locked look at an element's index entries for as long as the view lives; other reads
// may go on meanwhile. Empty (count 0) when the element has no entries or cannot be read.
class EntryView {
public:
    // The lock is asked for only when there are entries, and the count is set only once the buffer
    // is there. A failed lock thus looks like an empty element, which Valid tells apart when
    // entries were expected. The cast is needed because locking is done on the non-const array.
    explicit EntryView(const KrzLayerElement* element) noexcept
    {
        const int count = EntryCount(element);
        if (count == 0) return;
        mArray = const_cast<KrzLayerElementArrayInt*>(element->GetIndexArray());
        mBuffer = mArray->GetLocked(KrzLayerElementArray::ReadAccess, KrzTypeCode::Integer);
        if (mBuffer) mCount = count;
    }
    EntryView(const EntryView&) = delete;
    EntryView& operator=(const EntryView&) = delete;
    ~EntryView() { Reset(); }
    // Ends the look early.
    void Reset() noexcept
    {
        if (mBuffer) mArray->Release(mBuffer, KrzTypeCode::Integer);
        mBuffer = nullptr;
        mCount = 0;
    }
    int Count() const noexcept { return mCount; }
    const std::int32_t* Data() const noexcept { return static_cast<const std::int32_t*>(mBuffer); }
    // Tells a failed or empty look from one where nothing was expected: with wanted 12 and no
    // buffer it is false, with wanted 0 it is true. It does not compare the two numbers, so a
    // caller that needs 12 entries must also look at Count.
    bool Valid(int wanted) const noexcept { return wanted == 0 || mCount > 0; }
    // -1 outside the entries.
    std::int32_t operator[](int index) const noexcept
    {
        // -1 is also what an entry without a texture or material of its own holds, so callers need
        // no separate range test.
        return index >= 0 && index < mCount ? static_cast<const std::int32_t*>(mBuffer)[index] : -1;
    }

private:
    KrzLayerElementArrayInt* mArray = nullptr;
    void* mBuffer = nullptr;
    int mCount = 0;
};

bool Mapped(const KrzLayerElement* element, KrzMappingMode mode) noexcept
{
    return element && element->GetMappingMode() == mode;
}

// The index array resized to `count` entries, all `value`; false when it cannot be had.
bool FillEntries(KrzLayerElement* element, int count, std::int32_t value) noexcept
{
    KrzLayerElementArrayInt* indexes = element->GetIndexArray();
    if (!indexes) return false;
    // The resize reports its outcome through the status, which must be read before the lock. With
    // a count of 0 nothing is left to write and the lock is skipped.
    indexes->ResizeToFit(count);
    if (indexes->GetStatus() != KrzLayerElementArray::Success) return false;
    if (count == 0) return true;
    void* values = indexes->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Integer);
    if (!values) return false;
    auto* entries = static_cast<std::int32_t*>(values);
    for (int i = 0; i < count; ++i) entries[i] = value;
    indexes->Release(values, KrzTypeCode::Integer);
    return true;
}

bool IsLayered(const KrzTexture* texture) noexcept
{
    return texture && texture->IsA(KrzLayeredTexture::ClassId);
}

// Mixes the addresses of the source textures in their order, so two layered textures over the same
// sources get the same hash. Blend modes are left out: textures that differ in those alone share a
// hash, and the comparison in MergeLayered has to tell them apart.
std::uint32_t HashLayered(const KrzLayeredTexture* layered) noexcept
{
    std::uint32_t h = 0;
    const int count = layered->GetSrcObjectCount(KrzTexture::ClassId);
    for (int i = 0; i < count; ++i) {
        const KrzObject* source = layered->GetSrcObject(KrzTexture::ClassId, i);
        h = detail::KrzByteHashStep(h, &source, sizeof source);
    }
    return detail::KrzByteHashFinish(h);
}

// One leaf of a material channel for the connection-to-layer direction.
struct ChannelLeaf {
    // The element channel, which is kFirstChannel plus the position in the property name table,
    // and not that position itself.
    int channel;
    KrzTexture* texture;
    std::int32_t blendMode;
};

// Memory comes from the allocation hooks and not from new, so an object made here must go through
// DeleteOnHeap. Null means memory is short; the constructor is then not run.
template <typename T>
T* NewOnHeap() noexcept
{
    void* memory = KrzMalloc(sizeof(T));
    return memory ? ::new (memory) T() : nullptr;
}

template <typename T>
void DeleteOnHeap(T* object) noexcept
{
    if (!object) return;
    object->~T();
    KrzFree(object);
}

// The working state of one geometry's connection-to-layer build: each material's leaves (read
// once), the index entries of the texture elements made (kept aside, written at the end), and per
// material the choices its last polygon made, valid while the layers have not changed since.
struct LayerBuild {
    struct Leaves {
        // Set only when the channels have all been read. A read cut short by memory ends the whole
        // build, so a half-filled list is not used.
        bool done = false;
        KrzArray<ChannelLeaf> list;
    };
    // shadow is an index into shadows, position one into that element's direct array; together
    // they are enough to repeat a choice for another polygon.
    struct Assignment {
        int shadow;
        std::int32_t position;
    };
    struct Memo {
        // -1 matches no build version, as those start at 0 and only rise, so a memo that was not
        // filled is not replayed.
        std::int64_t version = -1;
        KrzArray<Assignment> assignments;
    };
    // A texture element made here, its index entries held write-locked until the build ends.
    struct Shadow {
        KrzLayerElementTexture* element = nullptr;
        std::int32_t* entries = nullptr;
    };

    LayerBuild() noexcept = default;
    LayerBuild(const LayerBuild&) = delete;
    LayerBuild& operator=(const LayerBuild&) = delete;
    // Releases the write locks, whichever return ends the build. The positions of the polygons
    // were written straight into the locked buffers, so nothing is copied here.
    ~LayerBuild()
    {
        for (Leaves* item : leaves) DeleteOnHeap(item);
        for (Memo* item : memos) DeleteOnHeap(item);
        for (Shadow* item : shadows) {
            void* buffer = item->entries;
            item->element->GetIndexArray()->Release(buffer, KrzTypeCode::Integer);
            DeleteOnHeap(item);
        }
    }

    // Makes one Leaves and one Memo for each of the node's materials, so both lists are indexed by
    // material index. After a failure the destructor frees what was listed; the object that could
    // not be listed is deleted on the spot.
    bool Prepare(int materials) noexcept
    {
        for (int i = 0; i < materials; ++i) {
            Leaves* list = NewOnHeap<Leaves>();
            if (!list || leaves.Add(list) < 0) {
                DeleteOnHeap(list);
                return false;
            }
            Memo* memo = NewOnHeap<Memo>();
            if (!memo || memos.Add(memo) < 0) {
                DeleteOnHeap(memo);
                return false;
            }
        }
        return true;
    }

    // The material's channels in order, each flattened: its first layered texture's leaves, else
    // its first texture with blend mode 5.
    bool CollectLeaves(int index, KrzSurfaceMaterial* material, KrzLayerMaterialConverter* converter) noexcept
    {
        Leaves& item = *leaves[index];
        // Polygons share materials, so the channels are read at the first polygon that needs them
        // and the list is kept for the others.
        if (item.done) return true;
        KrzArray<KrzLayerMaterialConverter::TextureLeaf> flat;
        const KrzObjectFilter layeredClass = KrzObjectFilter::ObjectClass(KrzLayeredTexture::ClassId);
        const KrzObjectFilter textureClass = KrzObjectFilter::ObjectClass(KrzTexture::ClassId);
        for (int c = 0; c < kChannelCount; ++c) {
            const KrzProperty property = material->FindProperty(KrzTextureChannelPropertyNames[c], true);
            if (!property.IsValid()) continue;
            flat.Resize(0);
            // A layered texture on the channel wins over a plain one, whichever was connected
            // first, and further textures on the same channel are not looked at.
            if (auto* stack = static_cast<KrzLayeredTexture*>(property.GetSourceObject(layeredClass, 0))) {
                converter->CollectLayeredLeaves(flat, stack);
            } else if (auto* texture = static_cast<KrzTexture*>(property.GetSourceObject(textureClass, 0))) {
                if (flat.Add(KrzLayerMaterialConverter::TextureLeaf{texture, kNormalBlend}) < 0) return false;
            }
            for (const auto& leaf : flat) {
                if (item.list.Add(ChannelLeaf{kFirstChannel + c, leaf.texture, leaf.blendMode}) < 0) return false;
            }
        }
        item.done = true;
        return true;
    }

    // The element's entries (all -1, one per polygon) held for the build.
    bool AddShadow(KrzLayerElementTexture* element, int polygons) noexcept
    {
        // InitTextureElement does not report a failed resize. This test catches it: positions are
        // later written at the polygon's index without a range check, so the buffer must hold one
        // entry per polygon.
        if (EntryCount(element) < polygons) return false;
        Shadow* shadow = NewOnHeap<Shadow>();
        if (!shadow) return false;
        void* buffer = element->GetIndexArray()->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Integer);
        if (!buffer || shadows.Add(shadow) < 0) {
            if (buffer) element->GetIndexArray()->Release(buffer, KrzTypeCode::Integer);
            DeleteOnHeap(shadow);
            return false;
        }
        // The shadow is already listed at this point. Nothing may fail between here and the
        // return, because the destructor reaches through the element of each listed shadow.
        shadow->element = element;
        shadow->entries = static_cast<std::int32_t*>(buffer);
        return true;
    }

    // Searches by address. -1 means that the element was not made in this build and its entries
    // are not held here.
    int ShadowOf(const KrzLayerElementTexture* element) const noexcept
    {
        for (int i = 0; i < shadows.GetCount(); ++i) {
            if (shadows[i]->element == element) return i;
        }
        return -1;
    }

    // FindLayerForTexture over the entries kept aside.
    KrzLayer* FindLayer(KrzTexture* texture, int channel, std::int32_t blendMode, KrzLayerContainer* geometry,
                        int polygon) noexcept
    {
        // A layer fits when its UV set on the channel is missing or has the name the texture asks
        // for, and its texture element there is missing or has the same blend mode and still -1 at
        // this polygon. Two leaves on one channel therefore part: the first takes layer 0 and
        // writes position 0 there, so the second passes on to the next fitting layer or to a new
        // one.
        const KrzString uvSet = texture->UVSet.GetString();
        for (int l = 0; l < geometry->LayerCount(); ++l) {
            KrzLayer* layer = geometry->LayerAt(l);
            if (!layer) continue;
            const KrzLayerElementUV* uv = layer->GetUVElement(channel);
            if (uv && std::strcmp(uv->GetName(), uvSet) != 0) continue;
            const KrzLayerElementTexture* element = layer->GetTextureElement(channel);
            if (!element) return layer;
            const int shadow = ShadowOf(element);
            // Elements made in this build are under a write lock, so their entries are read from
            // the held buffer and not through ReadEntry.
            std::int32_t entry = 0;
            const bool read = shadow >= 0 ? ((entry = shadows[shadow]->entries[polygon]), true)
                                          : ReadEntry(element, polygon, entry);
            if (read && entry == -1 && element->GetBlendMode() == blendMode) return layer;
        }
        // A further layer changes what later searches can find, so choices remembered for other
        // polygons must be looked up again.
        ++version;
        return geometry->LayerAt(geometry->AppendLayer());
    }

    KrzArray<Leaves*> leaves;
    KrzArray<Memo*> memos;
    KrzArray<Shadow*> shadows;
    std::int64_t version = 0;
};

// A buffer of ints from the allocation hooks, not cleared (every slot is written before use).
struct RawInts {
    // One slot is asked for even when the count is 0 or less, so null data means short memory and
    // not an empty buffer.
    explicit RawInts(int count) noexcept
        : data(static_cast<std::int32_t*>(KrzMalloc(static_cast<std::size_t>(count > 0 ? count : 1) * sizeof(std::int32_t))))
    {
    }
    RawInts(const RawInts&) = delete;
    RawInts& operator=(const RawInts&) = delete;
    ~RawInts() { KrzFreeIfSet(data); }
    std::int32_t* data;
};

// Tuples of index entries to the value shaded for them: open addressing over one block of
// fixed-width records (width + 1 values each, the value last), grown at half load.
class EntryTupleCache {
public:
    EntryTupleCache() noexcept = default;
    EntryTupleCache(const EntryTupleCache&) = delete;
    EntryTupleCache& operator=(const EntryTupleCache&) = delete;
    ~EntryTupleCache() { KrzFreeIfSet(mSlots); }

    // Walks on from the hashed slot until the key or a free slot turns up. The walk ends because
    // Add keeps at least half of the slots free. A key of another width is not found.
    bool Find(const std::int32_t* key, int width, std::int32_t& value) const noexcept
    {
        if (!mSlots || width != mWidth) return false;
        for (std::size_t i = Hash(key, width) & mMask;; i = (i + 1) & mMask) {
            const std::int32_t* slot = mSlots + i * Stride();
            if (!slot[0]) return false;
            bool equal = true;
            for (int k = 0; k < width && equal; ++k) equal = slot[1 + k] == key[k];
            if (equal) {
                value = slot[1 + width];
                return true;
            }
        }
    }
    bool Add(const std::int32_t* key, int width, std::int32_t value) noexcept
    {
        // The first key fixes the width, which must be set before Grow, whose block size follows
        // from Stride.
        if (!mSlots) {
            mWidth = width;
            if (!Grow(64)) return false;
        }
        if (width != mWidth) return false;
        // With 64 slots the 33rd key makes 66 exceed 64 and doubles the table to 128. If that
        // fails, the old table stays whole and the key is just not kept. An equal key is not
        // looked for, so callers use Find first.
        if ((mCount + 1) * 2 > mMask + 1 && !Grow((mMask + 1) * 2)) return false;
        Place(key, value);
        ++mCount;
        return true;
    }

private:
    // Slot layout: used flag, key, value.
    std::size_t Stride() const noexcept { return static_cast<std::size_t>(mWidth) + 2; }
    // The low bits of a product depend only on the low bits of its factors, and the slot is picked
    // by the low bits alone. The final shift folds higher bits down, so that differences high up
    // in a key count too.
    static std::size_t Hash(const std::int32_t* key, int width) noexcept
    {
        std::uint64_t h = 0x9e3779b97f4a7c15ull;
        for (int i = 0; i < width; ++i) h = (h ^ static_cast<std::uint32_t>(key[i])) * 0xff51afd7ed558ccdull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    // Needs a key not yet in the table and a free slot; without a free slot the probing would not
    // end. Grow uses it for old records too, so counting the keys is left to Add.
    void Place(const std::int32_t* key, std::int32_t value) noexcept
    {
        for (std::size_t i = Hash(key, mWidth) & mMask;; i = (i + 1) & mMask) {
            std::int32_t* slot = mSlots + i * Stride();
            if (slot[0]) continue;
            slot[0] = 1;
            std::memcpy(slot + 1, key, static_cast<std::size_t>(mWidth) * sizeof(std::int32_t));
            slot[1 + mWidth] = value;
            return;
        }
    }
    // slots must be a power of two, since mMask works as a bit mask. The zeroed block marks its
    // slots as free. It is obtained before the members change, so a failed call leaves the table
    // as it was.
    bool Grow(std::size_t slots) noexcept
    {
        auto* fresh = static_cast<std::int32_t*>(KrzCalloc(slots * Stride(), sizeof(std::int32_t)));
        if (!fresh) return false;
        std::int32_t* old = mSlots;
        const std::size_t oldSlots = old ? mMask + 1 : 0;
        mSlots = fresh;
        mMask = slots - 1;
        for (std::size_t i = 0; i < oldSlots; ++i) {
            const std::int32_t* slot = old + i * Stride();
            if (slot[0]) Place(slot + 1, slot[1 + mWidth]);
        }
        KrzFreeIfSet(old);
        return true;
    }

    std::int32_t* mSlots = nullptr;
    std::size_t mMask = 0;
    std::size_t mCount = 0;
    int mWidth = 0;
};

KrzString NumberedLayeredName(int number) noexcept
{
    KrzString name("NewLayeredTexture");
    name += number;
    return name;
}

} // namespace

// ---- Combination ----

KrzPolygonShading::KrzPolygonShading() noexcept : mMaterial(nullptr), mMaterialIndex(0)
{
    // Channels without a texture hold a fixed blend mode, because the comparison and the hash take
    // the modes of all channels into account.
    for (int i = 0; i < kChannelCount; ++i) {
        mTextures[i] = nullptr;
        mBlendModes[i] = kNormalBlend;
    }
}

// Textures count by address, so two layered textures with the same content make different
// combinations until MergeLayered has replaced one by the other. The material index counts as
// well: one material reached by two indexes would give two combinations.
bool KrzPolygonShading::operator==(const KrzPolygonShading& other) const noexcept
{
    if (mMaterial != other.mMaterial || mMaterialIndex != other.mMaterialIndex) return false;
    for (int i = 0; i < kChannelCount; ++i) {
        if (mTextures[i] != other.mTextures[i] || mBlendModes[i] != other.mBlendModes[i]) return false;
    }
    return true;
}

// Must cover the same fields as the comparison. They are fed one at a time so that padding bytes
// inside the object do not reach the hash.
std::uint32_t KrzPolygonShading::Hash() const noexcept
{
    std::uint32_t h = detail::KrzByteHashStep(0, &mMaterial, sizeof mMaterial);
    h = detail::KrzByteHashStep(h, &mMaterialIndex, sizeof mMaterialIndex);
    h = detail::KrzByteHashStep(h, mTextures, sizeof mTextures);
    h = detail::KrzByteHashStep(h, mBlendModes, sizeof mBlendModes);
    return detail::KrzByteHashFinish(h);
}

bool KrzPolygonShading::HasTexture() const noexcept
{
    for (const KrzTexture* texture : mTextures) {
        if (texture) return true;
    }
    return false;
}

// Modes 0 to 30 pass unchanged; -1 and 31 both become 5.
std::int32_t KrzConvertBlendMode(std::int32_t mode) noexcept
{
    return mode >= 0 && mode <= 30 ? mode : kNormalBlend;
}

// ---- Lookup table ----

template <typename Key, typename Value>
template <typename Equal>
typename KrzLayerMaterialConverter::Table<Key, Value>::Entry*
KrzLayerMaterialConverter::Table<Key, Value>::Find(const Key& key, std::uint32_t hash, Equal equal) const noexcept
{
    // No buckets exist before the first Add. The stored hash is compared first, which spares the
    // longer key comparison for entries that merely share a bucket.
    if (!mBuckets) return nullptr;
    for (Entry* entry = mBuckets[hash % mBucketCount]; entry; entry = entry->next) {
        if (entry->hash == hash && equal(entry->key, key)) return entry;
    }
    return nullptr;
}

// Moves the entries by relinking them, so pointers handed out by Find and Add stay valid. A chain
// C, B, A is reversed to A, B, C and then pushed one by one to the new heads, which gives C, B, A
// again. The new array is obtained first, so a failure leaves the table usable.
template <typename Key, typename Value>
bool KrzLayerMaterialConverter::Table<Key, Value>::Grow(std::size_t buckets) noexcept
{
    auto** fresh = static_cast<Entry**>(KrzCalloc(buckets, sizeof(Entry*)));
    if (!fresh) return false;
    // Rehashed chain by chain from the oldest, so every chain keeps its newest entry in front.
    for (std::size_t b = 0; b < mBucketCount; ++b) {
        Entry* reversed = nullptr;
        for (Entry* entry = mBuckets[b]; entry;) {
            Entry* next = entry->next;
            entry->next = reversed;
            reversed = entry;
            entry = next;
        }
        for (Entry* entry = reversed; entry;) {
            Entry* next = entry->next;
            Entry*& head = fresh[entry->hash % buckets];
            entry->next = head;
            head = entry;
            entry = next;
        }
    }
    KrzFreeIfSet(mBuckets);
    mBuckets = fresh;
    mBucketCount = buckets;
    return true;
}

// Puts the entry at the head of its chain without looking for an equal key, so callers use Find
// first. With 8 buckets the 33rd entry doubles them to 16. That growth may fail, since longer
// chains still work; only the first array is indispensable. Null means memory is short.
template <typename Key, typename Value>
typename KrzLayerMaterialConverter::Table<Key, Value>::Entry*
KrzLayerMaterialConverter::Table<Key, Value>::Add(const Key& key, const Value& value, std::uint32_t hash) noexcept
{
    if (!mBuckets && !Grow(mInitialBuckets)) return nullptr;
    // Long chains would make every look-up a scan: the buckets double past four entries each.
    if (mCount >= mBucketCount * 4 && mBucketCount < (std::size_t(1) << 30)) Grow(mBucketCount * 2);
    void* memory = KrzMalloc(sizeof(Entry));
    if (!memory) return nullptr;
    // Taken after the growth, which frees the array this reference would point into and can change
    // the bucket.
    Entry*& head = mBuckets[hash % mBucketCount];
    auto* entry = ::new (memory) Entry{key, value, hash, head};
    head = entry;
    ++mCount;
    return entry;
}

// Entries were built in raw memory, so they are destroyed and freed by hand. The bucket count
// returns to 0, and the next Add starts again from the initial size.
template <typename Key, typename Value>
void KrzLayerMaterialConverter::Table<Key, Value>::Clear() noexcept
{
    for (std::size_t b = 0; b < mBucketCount; ++b) {
        for (Entry* entry = mBuckets[b]; entry;) {
            Entry* next = entry->next;
            entry->~Entry();
            KrzFree(entry);
            entry = next;
        }
    }
    KrzFreeIfSet(mBuckets);
    mBuckets = nullptr;
    mBucketCount = 0;
    mCount = 0;
}

// Visits in bucket order and not in order of adding, so results must not depend on the order. The
// visitor must not add to this table or clear it.
template <typename Key, typename Value>
template <typename Visit>
void KrzLayerMaterialConverter::Table<Key, Value>::ForEach(Visit visit) const noexcept
{
    for (std::size_t b = 0; b < mBucketCount; ++b) {
        for (Entry* entry = mBuckets[b]; entry; entry = entry->next) visit(*entry);
    }
}

// ---- Converter ----

KrzLayerMaterialConverter::KrzLayerMaterialConverter(KrzManager* manager, KrzSurfaceMaterial* defaultMaterial) noexcept
    : mManager(manager), mDefaultMaterial(defaultMaterial)
{
}

KrzLayerMaterialConverter::~KrzLayerMaterialConverter() = default;

// Made at the first polygon whose entry is -1 and then kept, so polygons without a material of
// their own name one object and can share a combination. Null when neither a material nor a
// manager was given.
KrzSurfaceMaterial* KrzLayerMaterialConverter::DefaultMaterial() noexcept
{
    if (!mDefaultMaterial && mManager) mDefaultMaterial = KrzSurfaceMaterial::Create(mManager, "DefaultMaterial");
    return mDefaultMaterial;
}

// Decides in both directions whether there is work: without texture elements nothing is turned
// into connections, and with one the layer build is not started.
bool KrzLayerMaterialConverter::HasTextureElements(const KrzLayerContainer* geometry) const noexcept
{
    if (!geometry) return false;
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        const KrzLayer* layer = geometry->LayerAt(l);
        if (!layer) continue;
        for (int c = 0; c < kChannelCount; ++c) {
            if (layer->GetTextureElement(kFirstChannel + c)) return true;
        }
    }
    return false;
}

// One element mapped by polygon is enough to send the conversion through the polygons one by one;
// otherwise a single combination serves the whole geometry.
bool KrzLayerMaterialConverter::HasByPolygonElements(const KrzLayerContainer* geometry) const noexcept
{
    if (!geometry) return false;
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        const KrzLayer* layer = geometry->LayerAt(l);
        if (!layer) continue;
        if (Mapped(layer->GetMaterialElement(), KrzMappingMode::ByPolygon)) return true;
        for (int c = 0; c < kChannelCount; ++c) {
            if (Mapped(layer->GetTextureElement(kFirstChannel + c), KrzMappingMode::ByPolygon)) return true;
        }
    }
    return false;
}

// Both directions rely on this check: after it, entries lie between -1 and the last material or
// direct texture, and by-polygon elements have an entry per polygon. It is not a pure test, as
// short texture elements are padded on the way, even when a later layer makes it return false.
bool KrzLayerMaterialConverter::ValidateGeometry(KrzNode* node, KrzLayerContainer* geometry) noexcept
{
    if (!node || !geometry) return false;
    const KrzMesh* mesh = KrzCastToMesh(geometry);
    const int polygons = mesh ? mesh->GetPolygonCount() : 0;
    const int materials = node->GetMaterialCount();
    if (geometry->LayerCount() == 0) return false;
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        if (!layer) continue;
        const KrzLayerElementMaterial* material = layer->GetMaterialElement();
        // Layer 0 must have a material element and further layers must not: a bare layer 0 and a
        // second material element on layer 1 both end here.
        if ((l == 0) != (material != nullptr)) return false;
        if (material) {
            if (material->GetReferenceMode() != KrzReferenceMode::IndexToDirect) return false;
            const int entries = EntryCount(material);
            if (Mapped(material, KrzMappingMode::ByPolygon)) {
                // Material entries are not padded: 9 entries on 10 polygons refuse the geometry,
                // whereas a texture element that short gets a tenth entry.
                if (!mesh || entries < polygons) return false;
            } else if (Mapped(material, KrzMappingMode::AllSame)) {
                if (entries == 0) return false;
            } else {
                return false;
            }
            const EntryView values(material);
            if (!values.Valid(entries)) return false;
            for (int i = 0; i < values.Count(); ++i) {
                // Entries from files: below -1 or past the node's materials are refused.
                if (values[i] < -1 || values[i] >= materials) return false;
            }
            // Every material of the node is a surface material (the node's material list is
            // filtered by that class), so an index below the count names one.
        }
        for (int c = 0; c < kChannelCount; ++c) {
            KrzLayerElementTexture* texture = layer->GetTextureElement(kFirstChannel + c);
            if (!texture) continue;
            if (texture->GetReferenceMode() != KrzReferenceMode::IndexToDirect) return false;
            const bool byPolygon = Mapped(texture, KrzMappingMode::ByPolygon);
            if (!byPolygon && !Mapped(texture, KrzMappingMode::AllSame)) return false;
            if (byPolygon && !mesh) return false;
            int entries = EntryCount(texture);
            if (byPolygon && entries < polygons) {
                // A short texture element is padded with "no texture".
                KrzLayerElementArrayInt* indexes = texture->GetIndexArray();
                while (entries < polygons && indexes->Add(-1) >= 0) ++entries;
                // A negative result from Add ends the loop above early, which shows here as a
                // count that is still too low.
                if (entries < polygons) return false;
            }
            const int direct = DirectCount(texture);
            // Which direct entries name a texture, looked at once each.
            KrzArray<std::uint8_t> usable;
            if (!usable.Resize(direct)) return false;
            for (int i = 0; i < direct; ++i) {
                const KrzTexture* named = texture->GetDirectArray()->GetAt(i);
                usable[i] = named && named->IsA(KrzTexture::ClassId) ? 1 : 0;
            }
            // Opened after the padding, so that the array does not change under a read lock and
            // the added entries are seen.
            const EntryView values(texture);
            if (!values.Valid(entries)) return false;
            for (int i = 0; i < values.Count(); ++i) {
                const std::int32_t entry = values[i];
                if (entry < -1 || entry >= direct) return false;
                // A direct entry that is null or no texture is tolerated as long as no index entry
                // names it.
                if (entry != -1 && !usable[entry]) return false;
            }
        }
    }
    return true;
}

// Index-to-direct elements go through the entry, direct ones take the polygon number as the
// material index. An entry of -1 gives the default material, while a polygon without an entry
// gives null, and the conversion then stacks no further layers for it.
KrzSurfaceMaterial* KrzLayerMaterialConverter::GetPolygonMaterial(int polygon, KrzLayer* layer, KrzNode* node) noexcept
{
    const KrzLayerElementMaterial* element = layer ? layer->GetMaterialElement() : nullptr;
    if (!element || !node) return nullptr;
    switch (element->GetReferenceMode()) {
    case KrzReferenceMode::IndexToDirect: {
        std::int32_t entry = -1;
        if (!ReadEntry(element, polygon, entry)) return nullptr;
        if (entry == -1) return DefaultMaterial();
        return entry >= 0 ? node->GetMaterial(entry) : nullptr;
    }
    case KrzReferenceMode::Direct: return node->GetMaterial(polygon);
    default: return nullptr;
    }
}

// Gives -1 both for an entry of -1 and for a missing one, where GetPolygonMaterial answers the
// first with the default material. The conversion hands such a polygon a new index if it has a
// texture.
std::int32_t KrzLayerMaterialConverter::GetPolygonMaterialIndex(int polygon, KrzLayer* layer, bool flag) noexcept
{
    const KrzLayerElementMaterial* element = layer ? layer->GetMaterialElement() : nullptr;
    if (!element || !flag) return -1;
    switch (element->GetReferenceMode()) {
    case KrzReferenceMode::IndexToDirect: {
        std::int32_t entry = -1;
        return ReadEntry(element, polygon, entry) ? entry : -1;
    }
    case KrzReferenceMode::Direct: return polygon;
    default: return -1;
    }
}

// Slot c of the shading belongs to element channel kFirstChannel + c. A channel without an element
// is cleared and not skipped, so a shading that was filled before keeps nothing there.
void KrzLayerMaterialConverter::FillPolygonTextures(int polygon, KrzLayer* layer, KrzPolygonShading& shading) noexcept
{
    if (!layer) return;
    for (int c = 0; c < kChannelCount; ++c) {
        const KrzLayerElementTexture* element = layer->GetTextureElement(kFirstChannel + c);
        if (!element) {
            shading.mTextures[c] = nullptr;
            shading.mBlendModes[c] = kNormalBlend;
            continue;
        }
        int position = -1;
        switch (element->GetReferenceMode()) {
        case KrzReferenceMode::IndexToDirect: {
            std::int32_t entry = -1;
            position = ReadEntry(element, polygon, entry) ? entry : -1;
            break;
        }
        case KrzReferenceMode::Direct: position = polygon; break;
        default: continue;  // index mode leaves the channel as it was
        }
        // A position can be -1 or lie past the direct array. Both give no texture, and the mode
        // then falls back to 5 so that such polygons compare equal.
        KrzTexture* texture = position >= 0 && position < DirectCount(element)
                                  ? element->GetDirectArray()->GetAt(position)
                                  : nullptr;
        shading.mTextures[c] = texture;
        shading.mBlendModes[c] = texture ? element->GetBlendMode() : kNormalBlend;
    }
}

// channel counts from 0 here, as a position in the property name table. A texture that no scene
// holds yet joins the material's scene, if the material has one; a texture already in a scene is
// not added again.
void KrzLayerMaterialConverter::ConnectTextureToChannel(KrzSurfaceMaterial* material, KrzTexture* texture,
                                                        int channel) noexcept
{
    if (!material || !texture || channel < 0 || channel > 16) return;
    const KrzProperty property = material->FindProperty(KrzTextureChannelPropertyNames[channel], true);
    if (property.IsValid()) property.ConnectSourceObject(texture, 0);
    if (texture->GetDstObjectCount(KrzScene::ClassId) > 0) return;
    if (KrzScene* scene = material->GetScene()) scene->AddMember(texture);
}

// After the conversion a texture is tied to its UV set by name alone, so unnamed sets are named
// first and the names are then copied to the textures. The counter runs over the whole geometry:
// unnamed sets in layers 0 and 2 get the numbers 0 and 1.
void KrzLayerMaterialConverter::NameUVSets(KrzLayerContainer* geometry) noexcept
{
    if (!geometry) return;
    int counter = 0;
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        if (!layer) continue;
        KrzArray<std::int32_t> channels;
        layer->GetUVSetChannels(channels);
        for (const std::int32_t channel : channels) {
            KrzLayerElementUV* uv = layer->GetUVElement(channel);
            if (!uv || *uv->GetName()) continue;
            KrzString name("UVSet");
            name += counter++;
            uv->SetName(name);
        }
    }
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        if (!layer) continue;
        for (int c = 0; c < kChannelCount; ++c) {
            const KrzLayerElementTexture* element = layer->GetTextureElement(kFirstChannel + c);
            const int direct = DirectCount(element);
            if (direct == 0) continue;
            const KrzLayerElementUV* uv = layer->GetUVElement(kFirstChannel + c);
            // A channel without a UV set of its own uses the one of the first channel; with
            // neither, the texture keeps the name it had.
            if (!uv) uv = layer->GetUVElement(kFirstChannel);
            if (!uv) continue;
            const KrzString name(uv->GetName());
            for (int i = 0; i < direct; ++i) {
                KrzTexture* texture = element->GetDirectArray()->GetAt(i);
                if (texture) texture->UVSet.SetString(name);
            }
        }
    }
}

// Gives elements with a single shared entry one entry per polygon, because the shading step reads
// entry p from them all. On a mesh of three polygons the entry 2 becomes 2, 2, 2. The mapping mode
// changes last, once the entries are there.
void KrzLayerMaterialConverter::ExpandAllSameElements(KrzMesh* mesh) noexcept
{
    if (!mesh) return;
    const int polygons = mesh->GetPolygonCount();
    auto expand = [polygons](KrzLayerElement* element) {
        if (!Mapped(element, KrzMappingMode::AllSame)) return;
        std::int32_t first = -1;
        if (!ReadEntry(element, 0, first)) first = -1;
        if (FillEntries(element, polygons, first)) element->SetMappingMode(KrzMappingMode::ByPolygon);
    };
    for (int l = 0; l < mesh->LayerCount(); ++l) {
        KrzLayer* layer = mesh->LayerAt(l);
        if (!layer) continue;
        expand(layer->GetMaterialElement());
        for (int c = 0; c < kChannelCount; ++c) expand(layer->GetTextureElement(kFirstChannel + c));
    }
}

// Below two polygons a single entry serves, so the element is mapped as a whole. Entries start as
// -1, the mark of a free polygon that the layer search looks for. A failed fill is not reported
// here; AddShadow notices it by the entry count.
void KrzLayerMaterialConverter::InitTextureElement(KrzLayerElementTexture* element, int polygonCount,
                                                   std::int32_t blendMode) noexcept
{
    if (!element) return;
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    element->SetMappingMode(polygonCount < 2 ? KrzMappingMode::AllSame : KrzMappingMode::ByPolygon);
    FillEntries(element, polygonCount > 0 ? polygonCount : 0, -1);
    element->SetBlendMode(blendMode);
}

// The first set with the name the texture asks for wins. Slots may be null and are passed over; -1
// stands for no match and for a null texture.
int KrzLayerMaterialConverter::FindUVSetByName(const KrzArray<KrzLayerElementUV*>& uvSets,
                                               const KrzTexture* texture) const noexcept
{
    if (!texture) return -1;
    const KrzString name = texture->UVSet.GetString();
    for (int i = 0; i < uvSets.GetCount(); ++i) {
        if (uvSets[i] && std::strcmp(uvSets[i]->GetName(), name) == 0) return i;
    }
    return -1;
}

// Lists the plain textures in depth-first source order: sources A, a nested stack of B and C, and
// D give A, B, C, D. A leaf's blend mode comes from the stack that holds it directly; the mode of
// the nested stack inside its parent is not used.
void KrzLayerMaterialConverter::CollectLayeredLeaves(KrzArray<TextureLeaf>& leaves, KrzLayeredTexture* layered) noexcept
{
    // An explicit stack of (stack, next layer) keeps the walk iterative and bounded.
    struct Frame {
        KrzLayeredTexture* layered;
        int next;
    };
    if (!layered) return;
    KrzArray<Frame> frames;
    if (frames.Add(Frame{layered, 0}) < 0) return;
    while (frames.GetCount() > 0) {
        Frame& frame = frames.GetLast();
        const int count = frame.layered->GetSrcObjectCount(KrzTexture::ClassId);
        if (frame.next >= count) {
            frames.RemoveLast();
            continue;
        }
        // The position is advanced and the parent copied out before a frame is added, because
        // adding may move the array that the reference points into.
        const int index = frame.next++;
        KrzLayeredTexture* parent = frame.layered;
        auto* texture = static_cast<KrzTexture*>(parent->GetSrcObject(KrzTexture::ClassId, index));
        if (!texture) continue;
        if (IsLayered(texture)) {
            auto* nested = static_cast<KrzLayeredTexture*>(texture);
            bool open = false;
            // A stack still open on the way down is not entered again, which breaks cycles. The
            // same stack met twice side by side is read twice.
            for (const Frame& f : frames) open = open || f.layered == nested;
            if (!open && frames.GetCount() < kMaxStackDepth) frames.Add(Frame{nested, 0});
            continue;
        }
        std::int32_t mode = kNormalBlend;
        if (!parent->GetTextureBlendMode(index, mode)) mode = kNormalBlend;
        leaves.Add(TextureLeaf{texture, KrzConvertBlendMode(mode)});
    }
}

// Applies the same rule as LayerBuild::FindLayer, but reads the entries from the elements
// themselves and can start at a later layer; a negative start counts as 0. When nothing fits, a
// layer is appended.
KrzLayer* KrzLayerMaterialConverter::FindLayerForTexture(KrzTexture* texture, int channel, std::int32_t blendMode,
                                                         KrzLayerContainer* geometry, int polygon,
                                                         int firstLayer) noexcept
{
    if (!texture || !geometry) return nullptr;
    const KrzString uvSet = texture->UVSet.GetString();
    for (int l = firstLayer < 0 ? 0 : firstLayer; l < geometry->LayerCount(); ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        if (!layer) continue;
        const KrzLayerElementUV* uv = layer->GetUVElement(channel);
        if (uv && std::strcmp(uv->GetName(), uvSet) != 0) continue;
        const KrzLayerElementTexture* element = layer->GetTextureElement(channel);
        if (!element) return layer;
        std::int32_t entry = 0;
        if (ReadEntry(element, polygon, entry) && entry == -1 && element->GetBlendMode() == blendMode) return layer;
    }
    return geometry->LayerAt(geometry->AppendLayer());
}

// Stacking can make a new layered texture for each polygon it shades, so equal ones must be
// brought down to one before combinations are compared by address. If 100 polygons stack A and B
// alike, the first result is kept and the other 99 are put aside for DestroyMergedLayered.
KrzLayeredTexture* KrzLayerMaterialConverter::MergeLayered(KrzLayeredTexture* layered) noexcept
{
    const std::uint32_t hash = HashLayered(layered);
    auto equal = [](KrzLayeredTexture* a, KrzLayeredTexture* b) { return a == b || a->IsEqual(*b); };
    if (auto* kept = mLayeredSet.Find(layered, hash, equal)) {
        KrzLayeredTexture* other = kept->key;
        // Texture elements of later polygons may still name the duplicate: it goes at the end.
        if (other != layered && mMergedAway.Find(layered) < 0) mMergedAway.Add(layered);
        return other;
    }
    // If the table cannot take the texture it is used all the same; later equal ones are then not
    // merged with it.
    mLayeredSet.Add(layered, true, hash);
    return layered;
}

void KrzLayerMaterialConverter::DestroyMergedLayered(KrzScene* scene) noexcept
{
    // Without duplicates the walk over the scene's geometries is spared.
    if (mMergedAway.GetCount() == 0) return;
    // What texture elements of the scene's geometries still name (those of nodes that failed).
    detail::KrzPointerSet named;
    const int geometries = scene->GetSrcObjectCount(KrzLayerContainer::ClassId);
    for (int g = 0; g < geometries; ++g) {
        auto* geometry = static_cast<KrzLayerContainer*>(scene->GetSrcObject(KrzLayerContainer::ClassId, g));
        for (int l = 0; geometry && l < geometry->LayerCount(); ++l) {
            const KrzLayer* layer = geometry->LayerAt(l);
            for (int c = 0; layer && c < kChannelCount; ++c) {
                const KrzLayerElementTexture* element = layer->GetTextureElement(kFirstChannel + c);
                const int direct = DirectCount(element);
                for (int i = 0; i < direct; ++i) named.Insert(element->GetDirectArray()->GetAt(i));
            }
        }
    }
    for (KrzLayeredTexture* layered : mMergedAway) {
        // Memory short while collecting: keep them all rather than risk one still in use.
        if (named.Failed() || named.Contains(layered)) continue;
        layered->Destroy();
    }
    mMergedAway.Free();
}

// ---- Layer form to connection form ----

bool KrzLayerMaterialConverter::LayerElementsToConnections(KrzScene* scene) noexcept
{
    if (!scene) return false;
    // Both tables can hold pointers from an earlier run whose objects may be gone, so they are
    // emptied before the first node.
    mShadingMap.Clear();
    mLayeredSet.Clear();
    mCreatedDefaults.Free();
    scene->ReplaceAssetMaterials();

    KrzArray<KrzSurfaceMaterial*> oldMaterials;
    detail::KrzPointerSet remembered;
    bool result = true;
    for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
        auto* node = static_cast<KrzNode*>(scene->GetSrcObject(KrzNode::ClassId, i));
        if (!node || !node->GetGeometry()) continue;
        // Collected before the conversion, which takes the materials off the node. The set lets a
        // material shared by several nodes enter the list once, so it is not destroyed twice
        // below.
        for (int m = 0; m < node->GetMaterialCount(); ++m) {
            KrzSurfaceMaterial* material = node->GetMaterial(m);
            if (material && remembered.Insert(material)) oldMaterials.Add(material);
        }
        // A failing node makes the result false, but the remaining nodes are still converted.
        if (!ConvertNodeToConnections(node)) result = false;
    }
    // A default Phong that no combination kept goes like the old materials.
    for (KrzSurfaceMaterial* material : mCreatedDefaults) {
        if (remembered.Insert(material)) oldMaterials.Add(material);
    }
    mCreatedDefaults.Free();
    for (KrzSurfaceMaterial* material : oldMaterials) {
        // Tested after the last node is done, so a material that still sits on a node the
        // conversion refused stays alive.
        if (material->GetDstObjectCount(KrzNode::ClassId) == 0) material->Destroy();
    }
    DestroyMergedLayered(scene);
    return result;
}

// SubDiv attributes and attributes that are no layer containers are passed over. Next goes on with
// the following attribute; either End result decides for the node and leaves its remaining
// attributes alone.
bool KrzLayerMaterialConverter::ConvertNodeToConnections(KrzNode* node) noexcept
{
    for (int a = 0; a < node->GetNodeAttributeCount(); ++a) {
        KrzNodeAttribute* attribute = node->GetNodeAttributeByIndex(a);
        if (!attribute || attribute->GetAttributeKind() == KrzNodeAttributeKind::SubDiv) continue;
        if (!attribute->IsA(KrzLayerContainer::ClassId)) continue;
        switch (ConvertGeometryToConnections(node, static_cast<KrzLayerContainer*>(attribute))) {
        case NodeStep::Next: break;
        case NodeStep::EndTrue: return true;
        case NodeStep::EndFalse: return false;
        }
    }
    return true;
}

// Shades the polygons into distinct combinations, has RebuildNodeMaterials make materials for
// them, rewrites the material entries to the new indexes and then removes the texture elements.
// The order matters: shading reads the texture elements and the old material list, so both must
// stay until the polygons have their values.
KrzLayerMaterialConverter::NodeStep KrzLayerMaterialConverter::ConvertGeometryToConnections(
    KrzNode* node, KrzLayerContainer* geometry) noexcept
{
    // Taken before a layer is appended. The last step walks these layers only, so UV sets moved to
    // appended layers are not met again.
    const int originalLayers = geometry->LayerCount();
    const bool textured = HasTextureElements(geometry);

    // 1. A default material for textures on a node without materials or material elements.
    bool anyMaterialElement = false;
    for (int l = 0; l < geometry->LayerCount(); ++l) {
        const KrzLayer* layer = geometry->LayerAt(l);
        anyMaterialElement = anyMaterialElement || (layer && layer->GetMaterialElement());
    }
    // A material element without materials, or materials without an element, counts as missing
    // too. This has to run before validation, which refuses a layer 0 without a material element.
    if (textured && !(anyMaterialElement && node->GetMaterialCount() >= 1)) AddDefaultPhong(node, geometry);

    // 2.-5.
    if (!ValidateGeometry(node, geometry)) return NodeStep::EndFalse;
    // Without texture elements there is nothing to connect, and the node keeps its own materials.
    if (!textured) return NodeStep::EndTrue;
    const bool byPolygon = HasByPolygonElements(geometry);
    NameUVSets(geometry);
    // When no element is mapped by polygon, entry 0 speaks for the whole geometry and one pass of
    // the loop is enough.
    int polygons = 1;
    if (byPolygon) {
        KrzMesh* mesh = KrzCastToMesh(geometry);
        if (!mesh) return NodeStep::EndTrue;
        polygons = mesh->GetPolygonCount();
        ExpandAllSameElements(mesh);
    }

    // 7.-8. One combination per polygon, each distinct one with a material index of its own.
    KrzLayer* first = geometry->LayerAt(0);
    KrzLayerElementMaterial* materialElement = first ? first->GetMaterialElement() : nullptr;
    const int materialCount = node->GetMaterialCount();
    // Sized by what it holds, not by the polygons: a geometry has few distinct combinations, and
    // the table is walked bucket by bucket when the materials are rebuilt.
    Table<KrzPolygonShading, std::int32_t> combinations;
    KrzArray<std::uint8_t> indexTaken;
    if (!indexTaken.Resize(materialCount)) return NodeStep::EndFalse;
    for (int i = 0; i < indexTaken.GetCount(); ++i) indexTaken[i] = 0;
    // New indexes start behind the node's own materials, so they cannot meet an index that a later
    // polygon still brings along.
    std::int32_t nextIndex = materialCount;
    int layeredNumber = 0;
    auto equal = [](const KrzPolygonShading& a, const KrzPolygonShading& b) { return a == b; };
    // The value of polygon p: its combination's entry in the table (-2 when memory is short).
    auto shade = [&](int p) -> std::int32_t {
        KrzPolygonShading shading;
        shading.mMaterial = GetPolygonMaterial(p, first, node);
        shading.mMaterialIndex = GetPolygonMaterialIndex(p, first, true);
        FillPolygonTextures(p, first, shading);
        if (shading.mMaterial) {
            for (int l = 1; l < originalLayers; ++l) StackLayer(p, geometry->LayerAt(l), shading, layeredNumber);
        }
        for (int c = 0; c < kChannelCount; ++c) {
            if (!IsLayered(shading.mTextures[c])) continue;
            KrzLayeredTexture* kept = MergeLayered(static_cast<KrzLayeredTexture*>(shading.mTextures[c]));
            if (kept != shading.mTextures[c]) {
                shading.mTextures[c] = kept;
                shading.mBlendModes[c] = kNormalBlend;
            }
        }
        // Hashed after the merging, because the hash covers the texture addresses.
        const std::uint32_t hash = shading.Hash();
        auto* entry = combinations.Find(shading, hash, equal);
        if (!entry) {
            // Example with two materials: polygon 0 has material 0 and texture A and keeps index
            // 0; polygon 1 has material 0 and texture B, finds 0 taken and gets 2; polygon 2 has
            // material 1 and keeps 1. An untextured combination with -1 stays at -1.
            std::int32_t value = shading.mMaterialIndex;
            // An index another combination holds, or none for a textured one: a new index, so no
            // polygon takes another combination's textures.
            const bool own = value >= 0 && value < materialCount && !indexTaken[value];
            if (own) {
                indexTaken[value] = 1;
            } else if (value >= 0 || shading.HasTexture()) {
                value = nextIndex++;
            }
            entry = combinations.Add(shading, value, hash);
            // -2 lies outside the values a combination can have, which start at -1.
            if (!entry) return -2;
        }
        return entry->value;
    };

    // The values are written over the material entries as the polygons go: polygon p reads only
    // its own entry, before its value replaces it, so no polygon meets a rewritten entry, and no
    // buffer the size of the mesh has to be made. (A short entry array, which validation does not
    // let through, would take a buffer of its own.)
    EntryView results(materialElement);
    const bool inPlace = results.Count() >= polygons && results.Data();
    RawInts spare(inPlace ? 0 : polygons);
    std::int32_t* out = inPlace ? const_cast<std::int32_t*>(results.Data()) : spare.data;
    if (!out) return NodeStep::EndFalse;
    // Without further texture layers a polygon's combination follows from its layer-0 index
    // entries alone: equal entry tuples are shaded once.
    bool stacked = false;
    for (int l = 1; l < originalLayers && !stacked; ++l) {
        const KrzLayer* layer = geometry->LayerAt(l);
        for (int c = 0; layer && c < kChannelCount && !stacked; ++c) stacked = layer->GetTextureElement(kFirstChannel + c) != nullptr;
    }
    // Views of the material entries and of each index-to-direct texture element of layer 0.
    const EntryView* columns[1 + kChannelCount] = {};
    int columnCount = 0;
    bool fast = !stacked && materialElement && first;
    KrzArray<EntryView*> views;
    // The view is listed even when its lock failed, so that the loop after the shading ends it;
    // the return value then switches the fast path off.
    const auto addColumn = [&](const KrzLayerElement* element) {
        void* memory = KrzMalloc(sizeof(EntryView));
        if (!memory) return false;
        auto* view = ::new (memory) EntryView(element);
        if (views.Add(view) < 0) {
            view->~EntryView();
            KrzFree(view);
            return false;
        }
        columns[columnCount++] = view;
        return view->Valid(polygons);
    };
    // The values each column's entries can take (validated: -1 up to the materials or the direct
    // entries), so that small tuple spaces are looked up by position.
    std::int64_t ranges[1 + kChannelCount] = {};
    if (fast) {
        // Set before addColumn, which moves columnCount on. The extra one makes room for -1.
        ranges[columnCount] = static_cast<std::int64_t>(materialCount) + 1;
        fast = addColumn(materialElement);
        for (int c = 0; fast && c < kChannelCount; ++c) {
            const KrzLayerElementTexture* element = first->GetTextureElement(kFirstChannel + c);
            if (!element) continue;
            // Only index-to-direct entries name the texture alone.
            ranges[columnCount] = static_cast<std::int64_t>(DirectCount(element)) + 1;
            fast = element->GetReferenceMode() == KrzReferenceMode::IndexToDirect && addColumn(element);
        }
    }
    // Every column holds an entry per polygon (validation padded and expanded them).
    const std::int32_t* rows[1 + kChannelCount] = {};
    for (int k = 0; k < columnCount && fast; ++k) {
        fast = columns[k]->Count() >= polygons;
        rows[k] = columns[k]->Data();
    }
    constexpr std::int64_t kDenseLimit = 16384;
    std::int64_t denseSize = fast ? 1 : 0;
    for (int k = 0; k < columnCount && denseSize > 0; ++k) {
        // Tested after each factor, so the product is at most 16384 before the next one and cannot
        // overflow 64 bits.
        denseSize *= ranges[k];
        if (denseSize > kDenseLimit) denseSize = 0;
    }
    RawInts dense(static_cast<int>(denseSize));
    if (denseSize > 0 && dense.data) {
        for (std::int64_t i = 0; i < denseSize; ++i) dense.data[i] = -3;  // not shaded yet
    } else {
        // Without memory for the table the tuple cache below does the work.
        denseSize = 0;
    }
    EntryTupleCache cache;
    bool failed = false;
    std::int32_t key[1 + kChannelCount];
    // Holds copies and not a pointer into the rows: row 0 may be the very buffer that out writes
    // to, where the previous polygon's entry has already been replaced.
    std::int32_t previous[1 + kChannelCount];
    std::int32_t previousValue = -2;
    for (int p = 0; p < polygons && !failed; ++p) {
        if (denseSize > 0) {
            std::int64_t slot = 0;
            // Reads the tuple as a number with one digit per column, each moved up by 1 because of
            // -1. With ranges 3 and 5 the entries 1 and -1 give (0 * 3 + 2) * 5 + 0 = 10, and the
            // largest pair, 1 and 3, gives 14, the last of 15 slots.
            for (int k = 0; k < columnCount; ++k) slot = slot * ranges[k] + rows[k][p] + 1;
            std::int32_t value = dense.data[slot];
            if (value == -3) dense.data[slot] = value = shade(p);
            out[p] = value;
            failed = value == -2;
            continue;
        }
        if (fast) {
            // Before the first answer previous has no values yet. The -2 makes same false at once,
            // and the comparison below is then not reached.
            bool same = previousValue != -2;
            for (int k = 0; k < columnCount; ++k) {
                key[k] = rows[k][p];
                same = same && key[k] == previous[k];
            }
            // Runs of equal entries are common: the previous polygon's answer first.
            if (same) {
                out[p] = previousValue;
                continue;
            }
            std::int32_t value = 0;
            if (cache.Find(key, columnCount, value)) {
                out[p] = value;
                for (int k = 0; k < columnCount; ++k) previous[k] = key[k];
                previousValue = value;
                continue;
            }
            value = shade(p);
            out[p] = value;
            // Only speed is lost here: the remaining polygons are shaded one by one and still meet
            // their combinations in the table.
            if (value != -2 && !cache.Add(key, columnCount, value)) fast = false;
            for (int k = 0; k < columnCount; ++k) previous[k] = key[k];
            previousValue = value;
        } else {
            out[p] = shade(p);
        }
        failed = out[p] == -2;
    }
    // Done before a failure is returned, since the array does not own the views behind its
    // pointers, and before step 9 asks for a write lock.
    for (EntryView* view : views) {
        view->~EntryView();
        KrzFree(view);
    }
    // Gives back the read lock on the material entries as well. From here on out is read only when
    // it points to the spare buffer.
    results.Reset();
    if (failed) return NodeStep::EndFalse;

    // 9. The node's materials rebuilt from the combinations; then every entry takes its new
    // index in one pass.
    if (materialElement) {
        KrzArray<std::int32_t> remap;
        if (!RebuildNodeMaterials(node, combinations, nextIndex, remap)) return NodeStep::EndFalse;
        KrzLayerElementArrayInt* indexes = materialElement->GetIndexArray();
        const int count = EntryCount(materialElement);
        // Entries already holding their final indexes need no second pass.
        bool identity = inPlace;
        // Values in a spare buffer still have to be copied into the array, so they rule the short
        // cut out.
        for (int i = 0; i < remap.GetCount() && identity; ++i) identity = remap[i] == i;
        if (count > 0 && indexes && !identity) {
            void* buffer = indexes->GetLocked(KrzLayerElementArray::ReadWriteAccess, KrzTypeCode::Integer);
            if (!buffer) return NodeStep::EndFalse;
            auto* entries = static_cast<std::int32_t*>(buffer);
            for (int i = 0; i < count; ++i) {
                // Entries behind the last polygon were not shaded and go through the same table;
                // -1 and values outside the table stay as they are.
                const std::int32_t value = !inPlace && i < polygons ? out[i] : entries[i];
                entries[i] = value >= 0 && value < remap.GetCount() ? remap[value] : value;
            }
            indexes->Release(buffer, KrzTypeCode::Integer);
        }
    }

    // 10. The layer form goes.
    for (int l = 0; l < originalLayers; ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        for (int c = 0; layer && c < kChannelCount; ++c) {
            KrzLayerElementTexture* element = layer->GetTextureElement(kFirstChannel + c);
            if (!element) continue;
            // Taken off the layer first, so that the layer does not go on naming a released
            // element.
            layer->SetTextureElement(kFirstChannel + c, nullptr);
            element->Release();
        }
    }
    node->GetRootProperty().DisconnectAllSourceObjectsMatching(KrzObjectFilter::ObjectClass(KrzTexture::ClassId));
    for (int l = 0; l < originalLayers; ++l) {
        for (int channel = kFirstChannel + 1; channel < kFirstChannel + kChannelCount; ++channel) {
            KrzLayer* layer = geometry->LayerAt(l);
            KrzLayerElementUV* uv = layer ? layer->GetUVElement(channel) : nullptr;
            if (!uv) continue;
            // Textures find their UV set by name from now on, so the sets move to the first
            // channel. If the layer already has one there, a new layer is made: sets on channels
            // 14 and 15 of layer 0 end up on channel 14 of two layers.
            KrzLayer* target = layer->GetUVElement(kFirstChannel) ? geometry->LayerAt(geometry->AppendLayer()) : layer;
            if (!target) continue;
            target->SetUVElement(uv, kFirstChannel);
            layer->SetUVElement(nullptr, channel);
        }
    }
    for (int l = 0; l < originalLayers; ++l) {
        KrzLayer* layer = geometry->LayerAt(l);
        KrzLayerElementMaterial* material = layer ? layer->GetMaterialElement() : nullptr;
        // The material entries now count through the node's rebuilt list, so what the direct array
        // held no longer matches them.
        if (material && material->GetDirectArray()) material->GetDirectArray()->Empty();
    }
    return NodeStep::Next;
}

void KrzLayerMaterialConverter::AddDefaultPhong(KrzNode* node, KrzLayerContainer* geometry) noexcept
{
    KrzString name(node->GetName());
    name += "Mat";
    KrzSurfacePhong* phong = KrzSurfacePhong::Create(mManager, name);
    // Remembered because the rebuilt node gets a clone of it; the original is destroyed at the end
    // of the run unless a node still holds it.
    if (phong) mCreatedDefaults.Add(phong);
    KrzLayer* first = geometry->LayerAt(0);
    if (!first) return;
    KrzLayerElementMaterial* element = first->GetMaterialElement();
    if (!element) {
        element = KrzLayerElementMaterial::Create(geometry, "");
        if (!element) return;
        first->SetMaterialElement(element);
    }
    // Replaces the mapping and entries an existing element had by a single entry 0 for the whole
    // geometry. It names the node's first material, which is the new Phong when the node had none.
    element->SetMappingMode(KrzMappingMode::AllSame);
    element->SetReferenceMode(KrzReferenceMode::IndexToDirect);
    if (phong && !node->GetRootProperty().IsConnectedSourceObject(phong)) node->GetRootProperty().ConnectSourceObject(phong, 0);
    KrzLayerElementArrayInt* indexes = element->GetIndexArray();
    if (!indexes) return;
    indexes->Empty();
    indexes->Add(0);
}

// Lays the textures of a further layer over those gathered so far. For A with mode 5 on layer 0
// and B with mode 3 on layer 1, a new layered texture takes A as source 0 with mode 5 and B as
// source 1 with mode 3, and the channel itself goes to mode 5. The number runs on through the
// geometry, which keeps the new names apart.
void KrzLayerMaterialConverter::StackLayer(int polygon, KrzLayer* layer, KrzPolygonShading& shading,
                                           int& layeredNumber) noexcept
{
    if (!layer) return;
    KrzPolygonShading further;
    FillPolygonTextures(polygon, layer, further);
    for (int c = 0; c < kChannelCount; ++c) {
        KrzTexture* texture = further.mTextures[c];
        if (!texture) continue;
        const std::int32_t blend = further.mBlendModes[c];
        KrzTexture* current = shading.mTextures[c];
        if (!current) {
            // A lone texture needs no layered one; it moves into the slot with its own mode.
            shading.mTextures[c] = texture;
            shading.mBlendModes[c] = blend;
        } else if (IsLayered(current)) {
            auto* layered = static_cast<KrzLayeredTexture*>(current);
            layered->GetRootProperty().ConnectSourceObject(texture, 0);
            // The texture just connected is the last layer, so its mode can be set only after the
            // connection.
            layered->SetTextureBlendMode(layered->GetLayerCount() - 1, KrzConvertBlendMode(blend));
        } else {
            KrzLayeredTexture* layered = KrzLayeredTexture::Create(mManager, NumberedLayeredName(layeredNumber++));
            // When no layered texture can be made, the channel keeps the texture it had and this
            // one is left out.
            if (!layered) continue;
            layered->GetRootProperty().ConnectSourceObject(current, 0);
            layered->GetRootProperty().ConnectSourceObject(texture, 0);
            layered->SetTextureBlendMode(0, KrzConvertBlendMode(shading.mBlendModes[c]));
            layered->SetTextureBlendMode(1, KrzConvertBlendMode(blend));
            shading.mTextures[c] = layered;
            shading.mBlendModes[c] = kNormalBlend;
        }
    }
}

// Finds or makes a material for each combination, puts it in the slot of the combination's value
// and then adds the filled slots to the node. mShadingMap outlives the node, so a combination met
// on an earlier node, material index included, brings back the same material instead of another
// clone.
bool KrzLayerMaterialConverter::RebuildNodeMaterials(KrzNode* node,
                                                     const Table<KrzPolygonShading, std::int32_t>& combinations,
                                                     std::int32_t slotCount, KrzArray<std::int32_t>& remap) noexcept
{
    node->RemoveAllMaterials();
    KrzArray<KrzSurfaceMaterial*> slots;
    if (!slots.Resize(slotCount) || !remap.Resize(slotCount)) return false;
    // Slots that no combination claims stay null and drop out. Slots M0, null, M2 give the remap
    // 0, -1, 1, so the indexes close up.
    for (int i = 0; i < slotCount; ++i) slots[i] = nullptr;
    auto equal = [](const KrzPolygonShading& a, const KrzPolygonShading& b) { return a == b; };
    combinations.ForEach([&](const auto& entry) {
        KrzSurfaceMaterial* material = nullptr;
        if (auto* shared = mShadingMap.Find(entry.key, entry.hash, equal)) {
            material = shared->value;
        } else if (entry.key.mMaterial) {
            // A clone is made because other combinations may need the same material with different
            // textures on the same channels.
            KrzObject* clone = entry.key.mMaterial->Clone(0);
            if (clone && clone->IsA(KrzSurfaceMaterial::ClassId)) {
                material = static_cast<KrzSurfaceMaterial*>(clone);
                for (int c = 0; c < kChannelCount; ++c) ConnectTextureToChannel(material, entry.key.mTextures[c], c);
                mShadingMap.Add(entry.key, material, entry.hash);
            }
        }
        // Combinations with the value -1 have no slot; their polygons keep -1.
        if (entry.value >= 0 && entry.value < slotCount) slots[entry.value] = material;
    });
    // Old index -> new index; an empty slot (a clone that could not be made) leaves its polygons
    // without a material rather than with another's.
    for (int i = 0; i < slotCount; ++i) remap[i] = slots[i] ? node->AddMaterial(slots[i]) : -1;
    return true;
}

// ---- Connection form to layer form ----

bool KrzLayerMaterialConverter::ConnectionsToLayerElements(KrzScene* scene) noexcept
{
    if (!scene) return false;
    bool result = true;
    for (int i = 0; i < scene->GetSrcObjectCount(KrzNode::ClassId); ++i) {
        auto* node = static_cast<KrzNode*>(scene->GetSrcObject(KrzNode::ClassId, i));
        if (!node || !node->GetGeometry()) continue;
        if (!ConvertNodeToLayers(node)) result = false;
    }
    // Done after the last node: materials can be shared, and a node converted later would find its
    // channels empty if they were cut earlier.
    const KrzObjectFilter textures = KrzObjectFilter::ObjectClass(KrzTexture::ClassId);
    const KrzObjectFilter layered = KrzObjectFilter::ObjectClass(KrzLayeredTexture::ClassId);
    for (int i = 0; i < scene->GetSrcObjectCount(KrzSurfaceMaterial::ClassId); ++i) {
        KrzObject* material = scene->GetSrcObject(KrzSurfaceMaterial::ClassId, i);
        for (int c = 0; material && c < kChannelCount; ++c) {
            const KrzProperty property = material->FindProperty(KrzTextureChannelPropertyNames[c], true);
            if (!property.IsValid()) continue;
            property.DisconnectAllSourceObjectsMatching(textures);
            property.DisconnectAllSourceObjectsMatching(layered);
        }
    }
    scene->BuildMaterialElementsFromNodes();
    return result;
}

bool KrzLayerMaterialConverter::ConvertNodeToLayers(KrzNode* node) noexcept
{
    KrzGeometry* geometry = node->GetGeometry();
    if (!geometry) return false;
    // Content is loaded first, since validation and the layer look-ups read the geometry.
    if (KrzNodeAttribute* attribute = node->GetNodeAttribute(); attribute && !attribute->IsContentLoaded())
        attribute->LoadContent();
    if (!ValidateGeometry(node, geometry)) return false;
    KrzLayer* materialLayer = geometry->LayerWithKind(0, static_cast<int>(KrzLayerElementKind::Material));
    if (!materialLayer) return true;
    if (geometry->CountLayersWithKind(static_cast<int>(KrzLayerElementKind::Material)) > 1) return false;
    // Texture elements mean that the geometry already is in layer form. Past this line the texture
    // elements are therefore those made by this build.
    if (HasTextureElements(geometry)) return true;
    KrzLayerElementMaterial* materialElement = materialLayer->GetMaterialElement();

    // 5. The UV sets leave their layers until a texture asks for them.
    KrzArray<KrzLayerElementUV*> uvSets;
    // Runs parallel to uvSets; 1 marks a set that has been placed on a layer.
    KrzArray<std::uint8_t> used;
    // 8. UV sets no texture took go back to a free channel-14 slot; also when memory cuts the
    // build short, so that none is lost.
    const auto giveBack = [&]() {
        for (int i = 0; i < uvSets.GetCount(); ++i) {
            if (used[i] || !uvSets[i]) continue;
            KrzLayer* free = nullptr;
            for (int l = 0; l < geometry->LayerCount() && !free; ++l) {
                KrzLayer* layer = geometry->LayerAt(l);
                if (layer && !layer->GetUVElement(kFirstChannel)) free = layer;
            }
            if (!free) free = geometry->LayerAt(geometry->AppendLayer());
            if (free) free->SetUVElement(uvSets[i], kFirstChannel);
        }
    };
    const auto fail = [&giveBack]() {
        giveBack();
        return false;
    };
    {
        KrzArray<KrzLayer*> holders;
        const int uvKind = static_cast<int>(KrzLayerElementKind::UV);
        // The layers are gathered first, because taking a UV set off a layer can change the count
        // and numbering that LayerWithKind goes by.
        for (int n = 0; n < geometry->CountLayersWithKind(uvKind); ++n) holders.Add(geometry->LayerWithKind(n, uvKind));
        for (KrzLayer* holder : holders) {
            if (!holder) continue;
            // used grows before uvSets, so giveBack finds a flag for each listed set. The set
            // leaves its layer only after both have grown; on failure it is still in place.
            if (used.Add(0) < 0 || uvSets.Add(holder->GetUVElement(kFirstChannel)) < 0) return fail();
            holder->SetUVElement(nullptr, kFirstChannel);
        }
    }

    // 6. Every polygon's material channels become texture elements.
    const KrzMesh* mesh = KrzCastToMesh(geometry);
    // A material element mapped as a whole is treated as a single polygon, whose entry then holds
    // for the geometry.
    const int polygons =
        mesh && Mapped(materialElement, KrzMappingMode::ByPolygon) ? mesh->GetPolygonCount() : 1;
    const int materialCount = node->GetMaterialCount();
    const EntryView materialOf(materialElement);
    if (!materialOf.Valid(polygons)) return fail();
    // Its destructor releases the locked index arrays, whichever return is taken from here on.
    LayerBuild build;
    if (!build.Prepare(materialCount)) return fail();
    for (int p = 0; p < polygons; ++p) {
        const std::int32_t index = materialOf[p];
        // Polygons without a material keep -1 in the texture elements.
        if (index < 0 || index >= materialCount) continue;
        // A material met again while the layers stayed as they were repeats its first polygon's
        // choices: the same texture elements take the same positions.
        LayerBuild::Memo& memo = *build.memos[index];
        if (memo.version == build.version) {
            for (const LayerBuild::Assignment& assignment : memo.assignments)
                build.shadows[assignment.shadow]->entries[p] = assignment.position;
            continue;
        }
        KrzSurfaceMaterial* material = node->GetMaterial(index);
        if (!material) continue;
        if (!build.CollectLeaves(index, material, this)) return fail();
        // What was remembered belongs to an older state of the layers and is gathered anew.
        memo.assignments.Resize(0);
        bool complete = true;
        for (const ChannelLeaf& leaf : build.leaves[index]->list) {
            const int channel = leaf.channel;
            const int uvIndex = FindUVSetByName(uvSets, leaf.texture);
            KrzLayer* target = build.FindLayer(leaf.texture, channel, leaf.blendMode, geometry, p);
            if (!target) {
                complete = false;
                continue;
            }
            // The first texture that asks for a set gets the set itself; a later one on another
            // layer or channel gets a copy, so that one element does not sit in two places.
            if (uvIndex >= 0 && !target->GetUVElement(channel)) {
                KrzLayerElementUV* uv = uvSets[uvIndex];
                if (!used[uvIndex]) {
                    target->SetUVElement(uv, channel);
                    used[uvIndex] = 1;
                    // A UV set on the channel changes which textures the layer accepts, so choices
                    // remembered before no longer count.
                    ++build.version;
                } else if (KrzLayerElementUV* copy = KrzLayerElementUV::Create(geometry, uv->GetName())) {
                    *copy = *uv;
                    target->SetUVElement(copy, channel);
                    ++build.version;
                }
            }
            KrzLayerElementTexture* element = target->GetTextureElement(channel);
            if (!element) {
                element = KrzLayerElementTexture::Create(geometry, "");
                if (!element) {
                    complete = false;
                    continue;
                }
                InitTextureElement(element, polygons, leaf.blendMode);
                target->SetTextureElement(channel, element);
                ++build.version;
                // Without the held buffer this polygon's position could not be written, so the
                // build ends.
                if (!build.AddShadow(element, polygons)) return fail();
            }
            const int shadow = build.ShadowOf(element);
            KrzLayerElementArrayTexture* direct = element->GetDirectArray();
            // The direct array lists a texture once, and polygons that share it store the same
            // position.
            int position = direct->Find(leaf.texture);
            if (position < 0) position = direct->Add(leaf.texture);
            if (position < 0 || shadow < 0) {
                complete = false;
                continue;
            }
            build.shadows[shadow]->entries[p] = position;
            if (memo.assignments.Add(LayerBuild::Assignment{shadow, position}) < 0) complete = false;
        }
        // Taken after this polygon's own changes. If material 0 ends polygon 0 at version 3,
        // polygon 1 with the same material replays its choices; once material 1 adds a layer the
        // version is 4 and material 0 is searched again. An incomplete set of choices is not
        // replayed.
        memo.version = complete ? build.version : -1;
    }

    // Runs after the last polygon, when the flags in used are final.
    giveBack();

    // 9. The material element's direct array lists the node's materials.
    KrzMaterialElementArray* direct = materialElement->GetDirectArray();
    if (!direct) return false;
    const int materials = node->GetMaterialCount();
    // Slot i gets the node's material i, so the index entries, which count through the node's
    // materials, fit the direct array as well.
    direct->Empty();
    direct->SetCount(materials);
    if (materials == 0) return true;
    void* values = direct->GetLocked(KrzLayerElementArray::WriteAccess, KrzTypeCode::Reference);
    if (!values) return false;
    auto* slots = static_cast<KrzSurfaceMaterial**>(values);
    for (int i = 0; i < materials; ++i) slots[i] = node->GetMaterial(i);
    direct->Release(values, KrzTypeCode::Reference);
    return true;
}

} // namespace krzsdk
