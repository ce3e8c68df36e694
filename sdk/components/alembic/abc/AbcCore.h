// The readers behind the archive layer's handles, shared by both back ends (Ogawa and HDF5). An
// ArchiveCore owns every reader it ever made; readers are made once, on first use, and keep their
// addresses until the core goes, which is what makes a reader an object's identity. Handles hold a
// counted reference to the core. Back ends fill the readers from the file and check every count,
// size, offset and index they read before it is used.
#pragma once

#include "components/alembic/abc/AbcHash.h"
#include "components/alembic/abc/AbcMemory.h"
#include "components/alembic/abc/AbcTypes.h"
#include "foundation/KrzRedBlackTree.h"

#include <cstdint>

namespace krzsdk::abc::detail {

struct ArchiveCore;
struct CompoundReader;
struct PropertyReader;

// Deepest object and compound nesting that is read; deeper parts of a file are left out.
constexpr std::uint32_t kMaxNestingDepth = 1024;

struct ObjectReader {
    ArchiveCore* archive = nullptr;
    ObjectReader* parent = nullptr;
    const ObjectHeader* header = nullptr;  // the parent's header of it (the core's for the top)
    std::uint32_t depth = 0;
    std::uint64_t location = 0;  // back end's address of the object
    std::int64_t handle = -1;    // back end's open handle, when it keeps one

    bool childrenLoaded = false;
    AbcOwnedList<ObjectHeader> childHeaders;
    KrzArray<std::uint64_t> childLocations;
    KrzArray<ObjectReader*> children;  // made on first use; owned by the core
    bool childIndexBuilt = false;
    KrzMap<KrzString, int> childIndex;  // name -> first child of that name

    bool propertiesLoaded = false;
    std::uint64_t propertiesLocation = 0;
    CompoundReader* properties = nullptr;  // owned by the core
};

struct CompoundReader {
    ArchiveCore* archive = nullptr;
    ObjectReader* object = nullptr;
    PropertyReader* owner = nullptr;  // null for an object's top compound
    std::uint64_t location = 0;
    std::uint32_t depth = 0;
    std::int64_t handle = -1;

    bool loaded = false;
    KrzArray<PropertyReader*> properties;  // owned by the core
    bool propertyIndexBuilt = false;
    KrzMap<KrzString, int> propertyIndex;  // name -> first property of that name
};

struct PropertyReader {
    ArchiveCore* archive = nullptr;
    CompoundReader* parent = nullptr;
    PropertyHeader header;
    std::uint64_t location = 0;

    CompoundReader* compound = nullptr;  // compound properties, made on first use
    bool compoundTried = false;

    // Ogawa: the words of the property's group, read on first use.
    bool wordsLoaded = false;
    bool wordsValid = false;
    KrzArray<std::uint64_t> words;
};

// Where one sample's values are, as the back end found them.
class Backend;
struct SampleLocation {
    SampleLocation() noexcept = default;
    SampleLocation(const SampleLocation&) = delete;
    SampleLocation& operator=(const SampleLocation&) = delete;
    ~SampleLocation();

    std::uint64_t payloadBytes = 0;  // the values' bytes as read into memory
    std::uint64_t offset = 0;        // Ogawa: file offset of the values
    bool hasDimensions = false;      // dimensions were stored with the sample
    Dimensions dimensions;
    Backend* owner = nullptr;        // releases handle
    std::int64_t handle = -1;        // HDF5: the open attribute or dataset
    bool isAttribute = false;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Fills childHeaders and childLocations; false (nothing kept) for a malformed list.
    virtual bool loadChildren(ObjectReader& object) noexcept = 0;
    // Makes the compound's property readers; false for a malformed list.
    virtual bool loadProperties(CompoundReader& compound) noexcept = 0;
    // Finds sample sampleIndex (already within the property's count) of a scalar or array property.
    virtual bool locateSample(PropertyReader& property, std::uint32_t sampleIndex, SampleLocation& where) noexcept = 0;
    // Reads where.payloadBytes bytes of values into dest (native byte order).
    virtual bool readPayload(PropertyReader& property, SampleLocation& where, void* dest) noexcept = 0;
    virtual void release(SampleLocation& /*where*/) noexcept {}
    virtual void releaseHandle(std::int64_t /*handle*/) noexcept {}
};

struct ArchiveCore {
    ArchiveCore() noexcept = default;
    ArchiveCore(const ArchiveCore&) = delete;
    ArchiveCore& operator=(const ArchiveCore&) = delete;
    ~ArchiveCore();

    void addRef() noexcept { ++refs; }
    void release() noexcept;

    int refs = 1;
    Backend* backend = nullptr;  // owned
    int coreType = 2;            // 0 HDF5, 1 Ogawa
    KrzString fileName;
    std::int32_t archiveVersion = 0;
    std::int32_t libraryVersion = 0;
    MetaData metaData;
    ObjectHeader topHeader;
    AbcOwnedList<TimeSampling> timeSamplings;
    KrzArray<std::uint32_t> maxSamples;
    ObjectReader* top = nullptr;

    AbcOwnedList<ObjectReader> objects;
    AbcOwnedList<CompoundReader> compounds;
    AbcOwnedList<PropertyReader> propertyReaders;
    // Back-end addresses of every group in use: a group reached a second time is refused, which
    // ends cycles and shared groups that no sound file holds. A walk meets its groups a few to
    // the kilobyte, in file order: a bit per byte of each 4 KiB page in use keeps a large walk's
    // claims on a few cache lines (one hashed look-up per page, not per group). Pages that would
    // hold too few groups for their bits (scattered addresses) are kept in claimed instead.
    AbcHashIndex claimed;
    AbcHashIndex claimedPages;  // page -> its bits in claimedBits, or -1 for a page in claimed
    std::uint64_t* claimedBits = nullptr;  // kClaimPageWords words per page
    std::uint64_t claimedBitPages = 0;
    std::uint64_t claimedBitCapacity = 0;  // pages
    std::uint64_t claimCount = 0;
    std::uint64_t lastClaimPage = UINT64_MAX;
    std::int32_t lastClaimBits = -1;

    // False when the address is already in use (or cannot be recorded).
    bool claim(std::uint64_t address) noexcept;
    const TimeSampling* timeSampling(std::uint32_t index) const noexcept
    {
        return index < static_cast<std::uint32_t>(timeSamplings.GetCount()) ? timeSamplings[static_cast<int>(index)] : nullptr;
    }

    // Readers made on first use; null when absent, malformed or refused.
    ObjectReader* child(ObjectReader& parent, std::size_t index) noexcept;
    CompoundReader* topCompound(ObjectReader& object) noexcept;
    CompoundReader* subCompound(PropertyReader& property) noexcept;
    bool loadChildren(ObjectReader& object) noexcept;
    bool loadProperties(CompoundReader& compound) noexcept;
    // A new property reader in the compound, owned by the core; null when it cannot be stored.
    PropertyReader* addProperty(CompoundReader& compound) noexcept;
    // Index of the first child or property of that name, -1 when there is none.
    int childNamed(ObjectReader& object, const char* name) noexcept;
    int propertyNamed(CompoundReader& compound, const char* name) noexcept;
};

// The full name of a child: "/name" under the top object, else parent + "/" + name.
KrzString ChildFullName(const KrzString& parentFullName, const KrzString& name) noexcept;

// Sample access shared by the handles. index is clamped to the property's samples.
std::uint32_t ClampSampleIndex(const PropertyHeader& header, index_t index) noexcept;
// A numeric scalar sample of exactly bytes (POD bytes × extent) into dest.
bool ReadScalarNumeric(PropertyReader& property, index_t index, void* dest, std::size_t bytes) noexcept;
// The strings of a string (or wide-string) scalar or array sample, stopping at the payload's end.
bool ReadStrings(PropertyReader& property, index_t index, StringList& strings) noexcept;
bool ReadWideStrings(PropertyReader& property, index_t index, WStringList& strings) noexcept;
// Locates a numeric array sample and works out its element count and dimensions: the stored
// dimensions when they agree with the payload, else the payload's element count as rank 1.
bool LocateArraySample(PropertyReader& property, index_t index, SampleLocation& where,
                       std::uint64_t& elementCount, Dimensions& dimensions) noexcept;

} // namespace krzsdk::abc::detail
