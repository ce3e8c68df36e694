// KrzAlembicCache: the SDK's way into one Alembic archive (Ogawa or HDF5). Open walks the object
// hierarchy once and keeps an entry for every object of a kind the SDK understands (Xforms while
// keepTransforms is set, poly meshes, curves, subdivision surfaces, NURBS patches, materials), each
// with its schema wrapper and a list of its channels: the animated properties, named
// "<object full name>[<property name>]", of which positions, normals and UVs can be read as floats.
// Nothing here throws, and only the scene import reports a message (for memory that ran short):
// operations answer false, null, 0 or an empty result.
// Entries share their archive's data, so they stay sound when a later Open fails.
#pragma once

#include "components/alembic/KrzAlembicMeshReader.h"
#include "components/alembic/KrzAlembicSchema.h"
#include "components/alembic/abc/AbcArchive.h"
#include "components/alembic/abc/AbcHash.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

#include <cstdint>

namespace krzsdk {

class KrzAlembicCache;
class KrzCache;
class KrzNode;
class KrzGeometry;
class KrzObject;
class KrzScene;
class KrzStatus;
class KrzSurfaceLambert;

struct KrzAlembicArchiveInfo {
    KrzString applicationName;
    KrzString libraryVersionText;
    std::uint32_t libraryVersion = 0;
    KrzString dateWritten;
    KrzString description;
};

// One supported object: its wrapper (owned) and the scene object an import made for it (not owned).
class KrzAlembicObjectEntry {
public:
    explicit KrzAlembicObjectEntry(KrzAlembicSchema* schema) noexcept : mSchema(schema) {}
    ~KrzAlembicObjectEntry();
    KrzAlembicObjectEntry(const KrzAlembicObjectEntry&) = delete;
    KrzAlembicObjectEntry& operator=(const KrzAlembicObjectEntry&) = delete;

    KrzAlembicSchema* GetSchema() const noexcept { return mSchema; }
    KrzObject* GetNode() const noexcept { return mNode; }
    void SetNode(KrzObject* node) noexcept { mNode = node; }

    // Forwarded to the wrapper; a null wrapper answers empty.
    abc::ObjectReaderPtr GetObjectReader() const noexcept;
    bool IsAnimated() const noexcept;
    void GetStartTime(KrzTimeValue& time) const noexcept;
    void GetEndTime(KrzTimeValue& time) const noexcept;
    std::int32_t GetSampleCount() const noexcept;
    int GetArrayPropertyCount() const noexcept;
    int GetScalarPropertyCount() const noexcept;
    // An invalid property for an index out of range.
    const abc::IArrayProperty& GetArrayProperty(int index) const noexcept;
    const abc::IScalarProperty& GetScalarProperty(int index) const noexcept;
    // The first property whose own name equals name byte for byte; an invalid one when none.
    const abc::IArrayProperty& FindArrayProperty(const char* name) const noexcept;
    const abc::IScalarProperty& FindScalarProperty(const char* name) const noexcept;

private:
    KrzAlembicSchema* mSchema = nullptr;
    KrzObject* mNode = nullptr;
};

// Kinds of channels.
enum KrzAlembicChannelKind : std::int32_t {
    KrzAlembicChannelPositions = 0,
    KrzAlembicChannelNormals = 1,
    KrzAlembicChannelUVs = 2,
    KrzAlembicChannelOther = 5
};

struct KrzAlembicChannel {
    std::int32_t propertyIndex = 0;  // in the entry's scalar or array list
    std::int32_t isArray = 0;
    KrzString name;                   // the property's own name
    std::int32_t elementBytes = 0;    // POD size × extent
    std::int32_t extent = 0;
    std::int32_t elementCount = 0;    // at time 0, for positions, normals and UVs
    std::uint8_t isFloat = 0;
    std::int32_t kind = KrzAlembicChannelOther;
};

// Bytes of one component of a POD, as the channels count them (32 for both string kinds).
std::int32_t KrzAlembicPodSize(std::int32_t pod) noexcept;

class KrzAlembicChannelList {
public:
    explicit KrzAlembicChannelList(KrzAlembicCache* owner) noexcept : mOwner(owner) {}
    ~KrzAlembicChannelList();
    KrzAlembicChannelList(const KrzAlembicChannelList&) = delete;
    KrzAlembicChannelList& operator=(const KrzAlembicChannelList&) = delete;

    // Fills the list with the entry's animated properties (scalars first); nothing for a null entry.
    bool Build(const KrzAlembicObjectEntry* entry) noexcept;
    int GetCount() const noexcept { return mChannels.GetCount(); }
    const KrzAlembicChannel* GetAt(int index) const noexcept
    {
        return index >= 0 && index < mChannels.GetCount() ? mChannels[index] : nullptr;
    }

private:
    KrzAlembicCache* mOwner;
    KrzArray<KrzAlembicChannel*> mChannels;
};

struct KrzAlembicChannelPair {
    std::int32_t entryIndex;
    std::int32_t channelIndex;  // -1 when the object was found but not the property
};

class KrzAlembicCache {
public:
    explicit KrzAlembicCache(std::int32_t keepTransforms) noexcept;
    ~KrzAlembicCache();
    KrzAlembicCache(const KrzAlembicCache&) = delete;
    KrzAlembicCache& operator=(const KrzAlembicCache&) = delete;

    // Opens the archive (Ogawa, then HDF5) and builds the entries; the path already open answers
    // true at once. A failed open leaves the archive invalid and the entries as they were.
    bool Open(const char* path, std::int32_t ogawaStreams) noexcept;
    bool IsOpen() const noexcept;
    bool GetArchiveInfo(KrzAlembicArchiveInfo& info) const noexcept;
    bool IsSupportedObject(const abc::IObject& object) const noexcept;
    bool IsGeometryObject(const abc::IObject& object) const noexcept;
    // The entry whose wrapper reads this object (compared by reader, not by name).
    bool FindEntry(const abc::IObject& object, KrzAlembicObjectEntry*& entry) const noexcept;
    // Entry i's object, reopened from its reader's parent and name.
    bool GetObjectAt(std::int32_t index, abc::IObject& object) const noexcept;

    // Channels (the current entry is that of the last channel id resolved).
    bool FindChannel(const char* name, std::int32_t& id) noexcept;
    std::int32_t GetChannelCount() const noexcept;
    std::int32_t GetChannelSampleCount(std::int32_t id) noexcept;
    bool GetChannelName(std::int32_t id, KrzString& name) noexcept;
    void GetChannelTimeRange(std::int32_t id, KrzTimeValue& start, KrzTimeValue& end) noexcept;
    std::int32_t GetChannelElementBytes(std::int32_t id) noexcept;
    std::int32_t GetChannelComponentCount(std::int32_t id) noexcept;
    std::int32_t GetChannelPointCount(std::int32_t id) noexcept;
    bool IsChannelFloat(std::int32_t id) noexcept;
    // count elements of 3 floats (positions, normals) or 2 (UVs) at the time.
    bool ReadFloats(std::int32_t id, float* buffer, std::int32_t count, const KrzTimeValue* time) noexcept;

    // Imports the open archive into the scene: nodes mirroring the hierarchy, meshes, materials,
    // keyed transforms, a cache object with a deformer per animated mesh property, and an
    // animation stack named after the file. False for a null scene, and false with the status
    // "Insufficient memory" when any allocation of the import failed (what was made by then stays
    // in the scene, which owns it).
    bool ReadScene(KrzScene* scene, KrzStatus* status = nullptr) noexcept;
    // False when an allocation failed while the object or its descendants were imported (the walk
    // then stops).
    bool ImportObject(const abc::IObject& object, KrzNode* parent, KrzScene* scene) noexcept;
    // A node (or, for a material object, its material); null when the object is left out.
    KrzObject* CreateNode(const abc::IObject& object, KrzNode* parent, KrzScene* scene) noexcept;
    KrzGeometry* CreateGeometry(KrzNode* node, const abc::IObject& object, KrzScene* scene, double time) noexcept;
    // The material named by the entry's ".material.assign", given to its node as material 0.
    void AssignMaterial(KrzAlembicObjectEntry* entry) noexcept;

    // State read directly by the channel view and the scene import.
    abc::IArchive archive;
    std::int32_t coreType = 2;
    KrzString fileName;
    std::int32_t keepTransforms = 0;
    KrzNode* rootNode = nullptr;
    std::int32_t currentEntry = -1;
    KrzAlembicArchiveInfo info;
    KrzCache* cache = nullptr;
    std::uint8_t cacheUnused = 1;
    KrzMap<KrzString, KrzSurfaceLambert*>* materials = nullptr;
    KrzAlembicMeshReader* meshReader = nullptr;
    KrzArray<KrzAlembicObjectEntry*> entries;
    KrzMap<KrzString, std::int32_t> indexByName;
    KrzMap<std::int32_t, KrzString> nameByIndex;
    KrzMap<KrzAlembicObjectEntry*, KrzNode*> nodeByEntry;
    KrzArray<KrzAlembicChannelList*> channelLists;
    KrzArray<KrzAlembicChannelPair*> channelPairs;

private:
    void DropEntries() noexcept;
    bool BuildEntries() noexcept;
    // The channel of a resolved id, or null (the query's empty answer); false with no current entry.
    bool Resolve(std::int32_t id, const KrzAlembicChannel*& channel) noexcept;
    const KrzAlembicChannelList* CurrentList() const noexcept;

    // Look-up aids: entry by reader, and pair id by (entry, channel).
    abc::AbcHashIndex mEntryByReader;
    abc::AbcHashIndex mPairByKey;
};

// Closes the HDF5 library when the SDK opened it; the SDK's global teardown calls it.
void KrzAlembicShutdown() noexcept;

} // namespace krzsdk
