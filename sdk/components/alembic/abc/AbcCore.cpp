// Reader bookkeeping of the archive core and the sample reads both back ends share.
#include "components/alembic/abc/AbcCore.h"

#include <cstring>

namespace krzsdk::abc::detail {

// Turns a file's object and property tree into readers made on demand, and reads samples through
// the back end. Child lists are loaded first; a child or compound reader is then made only if its
// nesting is within the limit and its non-zero address can be claimed, and it is registered with
// the core, which frees it. Claims are shared by the whole archive, so objects and compounds
// compete for the same addresses. A sample read clamps the index, has the back end locate the
// values, checks their size and then fetches them. A SampleLocation gives its handle back through
// its owner when it is destroyed, so it must not outlive the back end.
SampleLocation::~SampleLocation()
{
    if (owner != nullptr) owner->release(*this);
}

// Handles are returned while the back end still exists, since only it can release them; the owned
// reader lists are destroyed after this body, when the back end is already gone. The backend is
// null when opening stopped before one was attached.
ArchiveCore::~ArchiveCore()
{
    KrzFreeIfSet(claimedBits);
    if (backend != nullptr) {
        for (int i = 0; i < compounds.GetCount(); ++i) {
            // Zero counts as an open handle; only negative values mean that none is held.
            if (compounds[i]->handle >= 0) backend->releaseHandle(compounds[i]->handle);
        }
        for (int i = 0; i < objects.GetCount(); ++i) {
            if (objects[i]->handle >= 0) backend->releaseHandle(objects[i]->handle);
        }
        AbcDelete(backend);
    }
}

// The count is a plain int, so references to one core must not be added or dropped from several
// threads at once. After the last release the core is gone and no member may be touched.
void ArchiveCore::release() noexcept
{
    if (--refs == 0) AbcDelete(this);
}

namespace {

// A page covers 4096 addresses, one bit each: 64 words of 64 bits, or 512 bytes.
constexpr unsigned kClaimPageBits = 12;
constexpr std::uint64_t kClaimPageWords = (std::uint64_t(1) << kClaimPageBits) / 64;
constexpr std::uint64_t kClaimPageBytes = kClaimPageWords * 8;

} // namespace

// Each page is recorded either in the bitmap or in the hash index, and that choice is kept for
// good: switching later would lose sight of addresses already claimed. Address 4200, for example,
// is page 1, offset 104, hence word 1, bit 40 of that page's block.
bool ArchiveCore::claim(std::uint64_t address) noexcept
{
    const std::uint64_t page = address >> kClaimPageBits;
    // Neighbouring claims reuse the last page's result without a look-up. The initial UINT64_MAX
    // matches no page, because a shifted address has at most 52 bits.
    if (page != lastClaimPage) {
        std::int32_t bits = -1;
        if (const std::int32_t* found = claimedPages.find(page)) {
            bits = *found;
        } else {
            // A page gets bits while they cost no more than 64 bytes per group claimed so far.
            if ((claimedBitPages + 1) * kClaimPageBytes <= 64 * claimCount + 4 * kClaimPageBytes &&
                claimedBitPages < INT32_MAX) {
                // The budget admits the first four pages at once (4 × 512 = 2048 bytes); a fifth
                // needs 2560 bytes and so at least 8 earlier claims.
                if (claimedBitPages == claimedBitCapacity) {
                    const std::uint64_t capacity = claimedBitCapacity == 0 ? 16 : claimedBitCapacity * 2;
                    void* grown = KrzRealloc(claimedBits, static_cast<std::size_t>(capacity * kClaimPageBytes));
                    // If growing fails, the old block stays valid and bits remains -1, so this
                    // page falls back to the hash index instead of failing the claim.
                    if (grown != nullptr) {
                        claimedBits = static_cast<std::uint64_t*>(grown);
                        claimedBitCapacity = capacity;
                    }
                }
                if (claimedBitPages < claimedBitCapacity) {
                    // Grown memory has no defined content, and a stray set bit would refuse an
                    // address that nobody has claimed.
                    std::memset(claimedBits + claimedBitPages * kClaimPageWords, 0, kClaimPageBytes);
                    bits = static_cast<std::int32_t>(claimedBitPages);
                }
            }
            // The page count rises only after the page is recorded, so a failed insert leaves the
            // slot for the next page to use.
            if (!claimedPages.insert(page, bits)) return false;
            if (bits >= 0) ++claimedBitPages;
        }
        lastClaimPage = page;
        lastClaimBits = bits;
    }
    if (lastClaimBits < 0) {
        if (!claimed.insert(address, 0)) return false;
    } else {
        const std::uint64_t within = address & ((std::uint64_t(1) << kClaimPageBits) - 1);
        std::uint64_t& word = claimedBits[static_cast<std::uint64_t>(lastClaimBits) * kClaimPageWords + within / 64];
        const std::uint64_t bit = std::uint64_t(1) << (within % 64);
        if ((word & bit) != 0) return false;
        word |= bit;
    }
    ++claimCount;
    return true;
}

// The flag is set before the back end is asked, so a failed load is not repeated; it leaves all
// three lists empty. On success the lists run parallel: slot i of each one describes the same
// child.
bool ArchiveCore::loadChildren(ObjectReader& object) noexcept
{
    if (object.childrenLoaded) return object.children.GetCount() == object.childHeaders.GetCount();
    object.childrenLoaded = true;
    if (!backend->loadChildren(object) || object.childLocations.GetCount() != object.childHeaders.GetCount() ||
        !object.children.Resize(object.childHeaders.GetCount())) {
        object.childHeaders.Clear();
        object.childLocations.Free();
        object.children.Free();
        return false;
    }
    return true;
}

// A failed load needs no separate test, because the emptied list makes every index out of range.
// The reader's address is its identity, so a filled slot is returned as it is.
ObjectReader* ArchiveCore::child(ObjectReader& parent, std::size_t index) noexcept
{
    loadChildren(parent);
    if (index >= static_cast<std::size_t>(parent.children.GetCount())) return nullptr;
    const int slot = static_cast<int>(index);
    if (parent.children[slot] != nullptr) return parent.children[slot];
    if (parent.depth + 1 > kMaxNestingDepth) return nullptr;
    const std::uint64_t location = parent.childLocations[slot];
    // Location 0 stands for no address and is not claimed. A claim is not undone if storing the
    // reader fails below, so a later call for this child is refused as well.
    if (location != 0 && !claim(location)) return nullptr;

    ObjectReader* reader = AbcNew<ObjectReader>();
    // The core's list takes ownership before the parent's slot points at the reader.
    if (!objects.Add(reader)) return nullptr;
    reader->archive = this;
    reader->parent = &parent;
    reader->header = parent.childHeaders[slot];
    reader->depth = parent.depth + 1;
    reader->location = location;
    parent.children[slot] = reader;
    return reader;
}

// The outcome is remembered either way: after a refused claim or a failed allocation, later calls
// return the null still held in properties. Depth stays 0 here, so compound nesting is counted
// afresh for each object.
CompoundReader* ArchiveCore::topCompound(ObjectReader& object) noexcept
{
    if (object.propertiesLoaded) return object.properties;
    loadChildren(object);  // reads the object's own group, which names its properties
    object.propertiesLoaded = true;
    if (object.propertiesLocation != 0 && !claim(object.propertiesLocation)) return nullptr;
    CompoundReader* reader = AbcNew<CompoundReader>();
    if (!compounds.Add(reader)) return nullptr;
    reader->archive = this;
    reader->object = &object;
    reader->location = object.propertiesLocation;
    object.properties = reader;
    return reader;
}

// One attempt is made per property, and a failure is kept as null. The top compound has depth 0,
// so a compound at depth 1024 is still made and one at 1025 is refused.
CompoundReader* ArchiveCore::subCompound(PropertyReader& property) noexcept
{
    if (property.compoundTried) return property.compound;
    property.compoundTried = true;
    if (!property.header.isCompound() || property.parent == nullptr) return nullptr;
    if (property.parent->depth + 1 > kMaxNestingDepth) return nullptr;
    if (property.location != 0 && !claim(property.location)) return nullptr;
    CompoundReader* reader = AbcNew<CompoundReader>();
    if (!compounds.Add(reader)) return nullptr;
    reader->archive = this;
    reader->object = property.parent->object;
    reader->owner = &property;
    reader->location = property.location;
    reader->depth = property.parent->depth + 1;
    property.compound = reader;
    return reader;
}

// A malformed list is dropped whole and not asked for again. Freeing the array discards only
// pointers; readers already made stay with the core until it is destroyed.
bool ArchiveCore::loadProperties(CompoundReader& compound) noexcept
{
    if (compound.loaded) return true;
    compound.loaded = true;
    if (backend->loadProperties(compound)) return true;
    compound.properties.Free();
    return false;
}

// The core's list comes first, so a reader that cannot be added to the compound still has an owner
// and does not leak.
PropertyReader* ArchiveCore::addProperty(CompoundReader& compound) noexcept
{
    PropertyReader* reader = AbcNew<PropertyReader>();
    if (!propertyReaders.Add(reader)) return nullptr;
    reader->archive = this;
    reader->parent = &compound;
    if (compound.properties.Add(reader) < 0) return nullptr;
    return reader;
}

// Lists up to this long are searched in place; longer ones get a name index on first use.
constexpr int kLinearSearchLimit = 16;

// With duplicate names the scan returns the lowest index, and the name index has to give the same
// answer.
int ArchiveCore::childNamed(ObjectReader& object, const char* name) noexcept
{
    if (name == nullptr || !loadChildren(object)) return -1;
    if (!object.childIndexBuilt && object.childHeaders.GetCount() > kLinearSearchLimit) {
        object.childIndexBuilt = true;
        for (int i = 0; i < object.childHeaders.GetCount(); ++i) {
            // A partly built index would report existing children as missing, so it is thrown away
            // and this call scans the list; the next call tries to build it again.
            if (object.childIndex.Insert(object.childHeaders[i]->name, i).node == nullptr) {
                object.childIndex.Clear();
                object.childIndexBuilt = false;
                break;
            }
        }
    }
    if (!object.childIndexBuilt) {
        for (int i = 0; i < object.childHeaders.GetCount(); ++i) {
            if (object.childHeaders[i]->name == name) return i;
        }
        return -1;
    }
    const auto* node = object.childIndex.Find(name);
    return node != nullptr ? node->element.value : -1;
}

// Works as childNamed does, with the same limit and the same fallback to scanning. A list that
// fails to load gives -1, just like an unknown name.
int ArchiveCore::propertyNamed(CompoundReader& compound, const char* name) noexcept
{
    if (name == nullptr || !loadProperties(compound)) return -1;
    if (!compound.propertyIndexBuilt && compound.properties.GetCount() > kLinearSearchLimit) {
        compound.propertyIndexBuilt = true;
        for (int i = 0; i < compound.properties.GetCount(); ++i) {
            if (compound.propertyIndex.Insert(compound.properties[i]->header.name, i).node == nullptr) {
                compound.propertyIndex.Clear();
                compound.propertyIndexBuilt = false;
                break;
            }
        }
    }
    if (!compound.propertyIndexBuilt) {
        for (int i = 0; i < compound.properties.GetCount(); ++i) {
            if (compound.properties[i]->header.name == name) return i;
        }
        return -1;
    }
    const auto* node = compound.propertyIndex.Find(name);
    return node != nullptr ? node->element.value : -1;
}

KrzString ChildFullName(const KrzString& parentFullName, const KrzString& name) noexcept
{
    // One allocation: the parts are joined in place when they are short.
    const bool underTop = parentFullName == "/";
    // The top's own slash is not counted, or the result would start with two. Parent "/a" and name
    // "b" give lengths 2 and 1 and the 4 characters "/a/b"; under "/" the result is "/b".
    const std::size_t parent = underTop ? 0 : parentFullName.Length();
    const std::size_t own = name.Length();
    char joined[512];
    if (parent + own + 1 > sizeof joined) return underTop ? KrzString("/") + name : parentFullName + "/" + name;
    std::memcpy(joined, parentFullName.Text(), parent);
    joined[parent] = '/';
    std::memcpy(joined + parent + 1, name.Text(), own);
    // The length is passed explicitly, so the buffer needs no terminator and all 512 bytes can be
    // used.
    return KrzString(joined, parent + own + 1);
}

// With 5 samples, -3 gives 0, 2 stays 2 and 7 gives 4. A property without samples also gives 0,
// which is no valid sample, so callers test numSamples first.
std::uint32_t ClampSampleIndex(const PropertyHeader& header, index_t index) noexcept
{
    if (header.numSamples == 0 || index < 0) return 0;
    if (index >= static_cast<index_t>(header.numSamples)) return header.numSamples - 1;
    return static_cast<std::uint32_t>(index);
}

bool ReadScalarNumeric(PropertyReader& property, index_t index, void* dest, std::size_t bytes) noexcept
{
    const PropertyHeader& header = property.header;
    if (!header.isScalar() || header.numSamples == 0 || dest == nullptr) return false;
    if (bytes == 0 || bytes != header.dataType.getNumBytes()) return false;
    SampleLocation where;
    if (!property.archive->backend->locateSample(property, ClampSampleIndex(header, index), where)) return false;
    // readPayload writes payloadBytes bytes, whatever size the caller's buffer has, so a stored
    // size that differs from the type's must be refused before reading.
    if (where.payloadBytes != bytes) return false;
    return property.archive->backend->readPayload(property, where, dest);
}

namespace {

// The raw payload of a string sample, in a block the caller frees.
unsigned char* ReadStringPayload(PropertyReader& property, index_t index, PlainOldDataType pod,
                                 std::uint64_t& bytes, std::uint64_t& expected) noexcept
{
    const PropertyHeader& header = property.header;
    if (header.isCompound() || header.numSamples == 0 || header.dataType.pod != pod) return nullptr;
    SampleLocation where;
    if (!property.archive->backend->locateSample(property, ClampSampleIndex(header, index), where)) return nullptr;
    bytes = where.payloadBytes;
    // Upper limit on the strings to return: the extent for a scalar, points times extent for an
    // array, so 3 points of extent 2 allow 6. Without stored dimensions there is no limit, and the
    // division by 256 keeps the product from wrapping for extents up to 256.
    expected = header.dataType.extent;
    if (header.isArray()) {
        const std::uint64_t points = where.hasDimensions ? where.dimensions.numPoints() : UINT64_MAX;
        expected = points > UINT64_MAX / 256 ? UINT64_MAX : points * header.dataType.extent;
    }
    // One byte more, so that an empty payload still gives a block.
    if (bytes >= SIZE_MAX) return nullptr;
    auto* payload = static_cast<unsigned char*>(KrzMalloc(static_cast<std::size_t>(bytes) + 1));
    if (payload == nullptr) return nullptr;
    // An empty payload skips the read but still returns a block, because null tells the caller
    // that the read failed.
    if (bytes != 0 && !property.archive->backend->readPayload(property, where, payload)) {
        KrzFree(payload);
        return nullptr;
    }
    return payload;
}

} // namespace

// Splits the payload at zero bytes. The loop runs one step past the end to pick up an unterminated
// tail: "ab", zero, "c" is 4 bytes and gives "ab" at i = 2 and "c" at i = 4. Finding fewer strings
// than expected is still a success, and an empty payload gives an empty list.
bool ReadStrings(PropertyReader& property, index_t index, StringList& strings) noexcept
{
    strings.clear();
    std::uint64_t bytes = 0, expected = 0;
    unsigned char* payload = ReadStringPayload(property, index, kStringPOD, bytes, expected);
    if (payload == nullptr) return false;
    bool ok = true;
    std::uint64_t start = 0;
    for (std::uint64_t i = 0; i <= bytes && strings.size() < expected; ++i) {
        if (i < bytes && payload[i] != 0) continue;
        if (i == bytes && i == start) break;  // nothing after the last terminator
        if (!strings.add(reinterpret_cast<const char*>(payload + start), static_cast<std::size_t>(i - start))) {
            ok = false;
            break;
        }
        start = i + 1;
    }
    KrzFree(payload);
    if (!ok) strings.clear();
    return ok;
}

// Splits as ReadStrings does, but on 4-byte units, so a payload whose size is not a multiple of 4
// fails.
bool ReadWideStrings(PropertyReader& property, index_t index, WStringList& strings) noexcept
{
    strings.clear();
    std::uint64_t bytes = 0, expected = 0;
    unsigned char* payload = ReadStringPayload(property, index, kWstringPOD, bytes, expected);
    if (payload == nullptr) return false;
    bool ok = bytes % 4 == 0;
    const std::uint64_t units = bytes / 4;
    KrzArray<char32_t> text;
    // KrzArray counts in int, hence the upper bound. Reserving all units first is why the result
    // of Add is not checked in the loop below.
    if (ok && units != 0 && (units > INT32_MAX || !text.Reserve(static_cast<int>(units)))) ok = false;
    for (std::uint64_t i = 0; ok && i < units; ++i) {
        const unsigned char* unit = payload + i * 4;
        // Units are put together byte by byte, lowest first, so the payload needs no particular
        // alignment.
        text.Add(char32_t(unit[0]) | char32_t(unit[1]) << 8 | char32_t(unit[2]) << 16 | char32_t(unit[3]) << 24);
    }
    std::uint64_t start = 0;
    for (std::uint64_t i = 0; ok && i <= units && strings.size() < expected; ++i) {
        if (i < units && text[static_cast<int>(i)] != 0) continue;
        if (i == units && i == start) break;
        ok = strings.add(text.begin() + start, static_cast<std::size_t>(i - start));
        start = i + 1;
    }
    KrzFree(payload);
    if (!ok) strings.clear();
    return ok;
}

// On success where stays filled, ready for the caller to read the payload. The outputs are
// meaningful only when true is returned, since elementCount may be set before a later step fails.
bool LocateArraySample(PropertyReader& property, index_t index, SampleLocation& where,
                       std::uint64_t& elementCount, Dimensions& dimensions) noexcept
{
    const PropertyHeader& header = property.header;
    const std::size_t elementBytes = header.dataType.getNumBytes();
    // Refusing a zero element size also protects the remainder and division below.
    if (!header.isArray() || header.numSamples == 0 || elementBytes == 0) return false;
    if (!property.archive->backend->locateSample(property, ClampSampleIndex(header, index), where)) return false;
    if (where.payloadBytes % elementBytes != 0) return false;
    elementCount = where.payloadBytes / elementBytes;
    // A 36-byte payload of 12-byte elements holds 3 elements: stored dimensions 1 × 3 are kept,
    // while 2 × 2 disagrees and is replaced by rank 1 with extent 3.
    if (where.hasDimensions && where.dimensions.rank() > 0 && where.dimensions.numPoints() == elementCount) {
        KrzArray<std::uint64_t> extents;
        for (std::size_t i = 0; i < where.dimensions.rank(); ++i) {
            if (extents.Add(where.dimensions[i]) < 0) return false;
        }
        return dimensions.set(extents.begin(), static_cast<std::size_t>(extents.GetCount()));
    }
    return dimensions.setRank1(elementCount);
}

} // namespace krzsdk::abc::detail
