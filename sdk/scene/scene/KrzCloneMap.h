// Object-graph copy: KrzCopyEntry (what to do with one source object), the copy set (source object
// to entry, walked in pointer order) and KrzCloneMap, the engine that collects an object with its
// dependents, clones every entry and rewires the clones so that the copied sub-graph is connected
// among itself as the originals were. Running CloneSet again on the same set clones and rewires
// nothing twice. Clones belong to their container or manager like every new object.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/detail/KrzPointerSet.h"
#include "objects/KrzObjectFilter.h"

#include <cstdint>

namespace krzsdk {

class KrzObject;

struct KrzCopyEntry {
    enum : std::int32_t {
        CopyIndependent = 0,  // a new object of the same class
        CopyReference = 1,    // a reference clone whose table is instanced from the source's
    };
    enum : std::int32_t {
        SourceKeepOutside = 0x1,  // connect the clone to the original's sources that no clone replaces
        SourceUseClones = 0x2,    // connect the clone to the clones of sources in the set
    };
    enum : std::int32_t {
        DestinationKeepOutside = 0x1,  // connect the clone to the original's destinations outside the set
    };

    KrzCopyEntry(std::int32_t sourcePolicy_, std::int32_t externalDestinationPolicy_, std::int32_t copyType_) noexcept
        : copyType(copyType_), sourcePolicy(sourcePolicy_), externalDestinationPolicy(externalDestinationPolicy_)
    {
    }

    std::int32_t copyType;
    std::int32_t sourcePolicy;
    std::int32_t externalDestinationPolicy;
    KrzObject* clone = nullptr;
    std::uint8_t layerElementsDone = 0;
    std::uint8_t connectionsDone = 0;
};

using KrzCopySet = KrzMap<KrzObject*, KrzCopyEntry>;

// Copy-set helpers. Insertion never replaces an entry; false only when a new node could not be
// allocated. Assign makes `destination` a deep copy of `source` (false, and `destination` empty,
// when memory is short).
bool KrzCopySetInsert(KrzCopySet& set, KrzObject* object, const KrzCopyEntry& entry) noexcept;
KrzCopyEntry* KrzCopySetFind(const KrzCopySet& set, const KrzObject* object) noexcept;
bool KrzCopySetRemove(KrzCopySet& set, const KrzObject* object) noexcept;
bool KrzCopySetAssign(KrzCopySet& destination, const KrzCopySet& source) noexcept;
// Records the pair as a finished entry, so that a copy engine walking the set leaves it alone; an
// entry of `source` already there only gains the clone when it has none.
void KrzCopySetRecordFinished(KrzCopySet& set, KrzObject* source, KrzObject* clone) noexcept;

// The seam towards the geometry layer: re-targets the material and texture references of a
// cloned layer container's elements to the clones in the set (false when the two containers'
// layers do not correspond). Installed from the start with the geometry layer's
// KrzFixClonedLayerElements: an entry that references an object without a clone in the set
// becomes null. Null: layer elements are left as the clone copied them.
using KrzLayerElementCloneFixup = bool (*)(const KrzObject* source, KrzObject* clone, const KrzCopySet& set);
void KrzSetLayerElementCloneFixup(KrzLayerElementCloneFixup fixup) noexcept;
// In geometry/KrzLayerContainer.cpp.
bool KrzFixClonedLayerElements(const KrzObject* source, KrzObject* clone, const KrzCopySet& set) noexcept;

class KrzCloneMap {
public:
    KrzCloneMap() noexcept = default;
    virtual ~KrzCloneMap() = default;
    KrzCloneMap(const KrzCloneMap&) = delete;
    KrzCloneMap& operator=(const KrzCloneMap&) = delete;

    // Clones every entry that has no clone yet into `container`, then fixes the layer elements
    // and copies the connections and property flags of every entry. False when any clone, fix-up
    // or connection failed (clones made stay in the set). When an earlier insertion into a set by
    // this engine ran out of memory, nothing is cloned and the answer is false.
    virtual bool CloneSet(KrzCopySet& set, KrzObject* container) noexcept;
    // Inserts into the set, with the entry `entryTemplate`, what `object` depends on: the objects
    // connected as sources of its properties (filtered by `filter`) up to `depth` levels (1-255),
    // and, when copying into another document, the layer and stack of each animation curve node.
    virtual void AddDependents(KrzCopySet& set, KrzObject* object, const KrzCopyEntry& entryTemplate,
                               const KrzObjectFilter& filter, int depth) noexcept;
    // Appends to `extras` the characters that drive `object` through their properties, each after
    // its input source, leaving out what the set or the list already holds.
    virtual void CollectReferencingCharacters(KrzObject* object, const KrzCopySet& set,
                                              KrzArray<KrzObject*>& extras) noexcept;
    // True for deformers bound to a geometry and for the clusters, shapes and blend-shape channels
    // of such deformers: copies neither clone them nor connect to them.
    virtual bool IsBoundDeformerPart(const KrzObject* object) noexcept;

    // Between Begin and End the set handed to AddDependents must lose no entry: an object whose
    // dependents were all collected into it once is then not walked again (a scene adding each
    // member in turn would otherwise walk every subtree once per ancestor). The sets filled are
    // the same as without.
    void BeginDependencyBatch() noexcept;
    void EndDependencyBatch() noexcept;

    // Copies `object` with its dependents into `container` (same document when null); `set` may
    // be null, a local set is then used. The clone of `object`, or null.
    KrzObject* CloneObject(KrzObject* object, KrzCopySet* set, KrzObject* container) noexcept;

    bool IsSameDocument() const noexcept { return mSameDocument != 0; }

private:
    void UpdateSameDocument(KrzObject* object, KrzObject* container) noexcept;
    bool FixLayerElements(KrzObject* object, KrzCopyEntry& entry, const KrzCopySet& set) noexcept;
    bool CopyConnections(KrzObject* object, KrzCopyEntry& entry, const KrzCopySet& set) noexcept;
    bool Insert(KrzCopySet& set, KrzObject* object, const KrzCopyEntry& entry) noexcept;

    std::uint8_t mSameDocument = 0;
    // An insertion into a set failed (memory short): the set is missing objects, so cloning it
    // cannot succeed.
    std::uint8_t mInsertionFailed = 0;
    // The open batch: the set and filter it is for (null before the first call) and the objects
    // whose whole dependency closure is in that set.
    std::uint8_t mInBatch = 0;
    const KrzCopySet* mBatchSet = nullptr;
    const KrzObjectFilter* mBatchFilter = nullptr;
    detail::KrzPointerSet mWalkedWhole;
};

// Copies `object` with its dependents into `container` through a local engine and set.
KrzObject* KrzCloneObject(KrzObject* object, KrzObject* container) noexcept;

// The object as one of the classes the copy treats specially, or null.
KrzObject* KrzCastToDocument(KrzObject* object) noexcept;
KrzObject* KrzCastToLayerContainer(KrzObject* object) noexcept;
KrzObject* KrzCastToSurfaceMaterial(KrzObject* object) noexcept;
KrzObject* KrzCastToTexture(KrzObject* object) noexcept;
// How many destination objects of those classes an object has (0 for null).
int KrzCountDestinationDocuments(const KrzObject* object) noexcept;
int KrzCountDestinationGeometries(const KrzObject* object) noexcept;
int KrzCountDestinationBlendShapeChannels(const KrzObject* object) noexcept;

} // namespace krzsdk
