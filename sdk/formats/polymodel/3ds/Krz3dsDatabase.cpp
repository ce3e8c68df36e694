/*
 * Holds the 3DS chunk database: it builds the chunk tree from an open file or from nothing, writes
 * it back, and finds, copies and deletes the objects, materials and keyframer nodes in it. The
 * tree is the truth; three name indexes and the hash tables and position lists behind them are
 * caches, rebuilt on the next query once their stale flag is set. Code that changes indexed chunks
 * therefore has to mark the matching index stale. Chunk data is fetched on demand through a
 * chunk's read slot, so a loaded tree depends on its file until it is detached. Errors stay
 * pending, and most entry points do nothing while one is.
 */
#include "formats/polymodel/3ds/Krz3dsDatabase.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "formats/polymodel/3ds/Krz3dsKeyframer.h"
#include "formats/polymodel/3ds/Krz3dsRecordsInternal.h"
#include "foundation/KrzMemory.h"
#include "foundation/detail/KrzKeyedHash.h"

#include <cstring>

namespace krzsdk {

using detail3ds::CopyText;
using detail3ds::ObjectKind;

namespace {

// The tag ids are consecutive, so tag - AMBIENT_NODE_TAG gives 0 to 6 and serves as the array
// index for the per-tag lists and tables below.
constexpr int kNodeTags = 7;  // AMBIENT_NODE_TAG .. SPOTLIGHT_NODE_TAG
// Files nest a handful of levels; anything deeper is damage, and stops before the stack would.
constexpr int kMaximumDepth = 64;

bool IsNodeTag(std::uint32_t id) noexcept { return id >= AMBIENT_NODE_TAG && id <= SPOTLIGHT_NODE_TAG; }

// Names to index positions: open addressing over a keyed hash, first entry of a name wins.
struct NameTable {
    // Being a power of two lets hash & (capacity - 1) pick the slot. Zero doubles as the "not
    // built" mark that LookUp and Krz3dsFindNode test.
    std::uint32_t capacity = 0;  // a power of two, or 0 while not built
    // Storing position + 1 lets zeroed memory mean "empty" while position 0 can still be stored:
    // the first entry goes in as 1.
    std::uint32_t* slots = nullptr;  // position + 1, 0 for empty
};

// Positions of a subset of an index, in ascending order, so the nth member of the subset is
// entries[positions[n]] and tree order is kept.
struct PositionList {
    std::uint32_t count = 0;
    std::uint32_t* positions = nullptr;
};

} // namespace

// Everything derived from the three indexes that makes queries fast. It is created on first use
// and holds positions rather than chunk pointers, so a part of it is valid just as long as the
// index it was built from.
struct Krz3dsDatabaseLookups {
    // Entries the index arrays have room for (puts append to them).
    std::uint32_t objectCapacity = 0;
    std::uint32_t materialCapacity = 0;
    // Needed as a flag of its own, because a database without objects leaves the lists without
    // memory even though they have been built.
    bool objectKindsBuilt = false;
    PositionList objectKinds[detail3ds::kObjectKinds];
    NameTable objectNames;
    NameTable materialNames;
    bool nodeTagsBuilt = false;
    PositionList nodeTags[kNodeTags];
    // One table per tag, because nodes of different tags may share a name, as a camera node and
    // its target node do. A table is built at the first search for its tag.
    NameTable nodeNames[kNodeTags];
};

namespace {

void FreeNameTable(NameTable& table) noexcept
{
    KrzFree(table.slots);
    table = NameTable{};
}

void FreePositions(PositionList& list) noexcept
{
    KrzFree(list.positions);
    list = PositionList{};
}

// Returns the lookup record, making it on first use. Null means out of memory, with the error
// already recorded.
Krz3dsDatabaseLookups* Lookups(Krz3dsDatabase* database) noexcept
{
    if (!database->lookups) {
        database->lookups = detail3ds::NewRecord<Krz3dsDatabaseLookups>();
        if (!database->lookups) Krz3dsRecordError(ERR_NO_MEM);
    }
    return database->lookups;
}

// Frees both the kind lists and the name table of the objects. The index itself stays until the
// next rebuild replaces it, so this goes together with setting the stale flag.
void DropObjectLookups(Krz3dsDatabase* database) noexcept
{
    Krz3dsDatabaseLookups* lookups = database->lookups;
    if (!lookups) return;
    for (PositionList& list : lookups->objectKinds) FreePositions(list);
    lookups->objectKindsBuilt = false;
    FreeNameTable(lookups->objectNames);
}

// Drops the kind lists but keeps the name table, for the case where an object was appended to both
// the index and its table and merely its kind is still open.
void DropObjectKinds(Krz3dsDatabase* database) noexcept
{
    Krz3dsDatabaseLookups* lookups = database->lookups;
    if (!lookups) return;
    for (PositionList& list : lookups->objectKinds) FreePositions(list);
    lookups->objectKindsBuilt = false;
}

void DropMaterialLookups(Krz3dsDatabase* database) noexcept
{
    if (database->lookups) FreeNameTable(database->lookups->materialNames);
}

void DropNodeLookups(Krz3dsDatabase* database) noexcept
{
    Krz3dsDatabaseLookups* lookups = database->lookups;
    if (!lookups) return;
    for (PositionList& list : lookups->nodeTags) FreePositions(list);
    for (NameTable& table : lookups->nodeNames) FreeNameTable(table);
    lookups->nodeTagsBuilt = false;
}

// The three drops must come before the record is freed, since they reach their tables through it.
void FreeLookups(Krz3dsDatabase* database) noexcept
{
    DropObjectLookups(database);
    DropMaterialLookups(database);
    DropNodeLookups(database);
    KrzFree(database->lookups);
    database->lookups = nullptr;
}

std::uint64_t HashName(const char* name) noexcept
{
    return detail::KrzKeyedHash(name, std::strlen(name));
}

// Builds a table over the entries at `positions` (all entries when null).
bool BuildNameTable(NameTable& table, const Krz3dsNameIndex* index, const PositionList* subset) noexcept
{
    const std::uint32_t count = subset ? subset->count : (index ? index->count : 0);
    // The capacity exceeds twice the count, so at least half of the slots stay empty and a probe
    // is bound to meet an empty one and stop. For example, 3 entries need 8 slots and fit the
    // first size, while 4 need 10 and get 16.
    std::uint32_t capacity = 8;
    while (capacity < 2u * count + 2u) capacity *= 2;
    table.slots = static_cast<std::uint32_t*>(KrzCalloc(capacity, sizeof(std::uint32_t)));
    if (!table.slots) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    table.capacity = capacity;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Whether or not a subset is used, the table stores positions in the full index, so
        // LookUp's result can be used on the index directly.
        const std::uint32_t position = subset ? subset->positions[i] : i;
        const char* name = index->entries[position].name;
        if (!name) continue;  // entries without a name match no search
        std::uint32_t slot = static_cast<std::uint32_t>(HashName(name)) & (capacity - 1);
        bool taken = false;
        // Linear probing, wrapping at the end through the mask. An equal name ends the search
        // without storing anything, which is how the first of several equal names stays the one
        // that is found.
        while (table.slots[slot]) {
            if (std::strcmp(index->entries[table.slots[slot] - 1].name, name) == 0) {
                taken = true;
                break;
            }
            slot = (slot + 1) & (capacity - 1);
        }
        if (!taken) table.slots[slot] = position + 1;
    }
    return true;
}

// Adds an entry at the end of an index and its name table; false when memory runs out (the
// caller then marks the index stale).
bool AppendEntry(Krz3dsNameIndex* index, std::uint32_t& capacity, NameTable& table, Krz3dsChunk* chunk,
                 const char* name) noexcept
{
    // The array grows ahead of the count, from at least 8 entries by doubling, so a run of puts
    // doesn't reallocate each time. The room is tracked outside the index because the index itself
    // knows just its count.
    if (index->count == capacity) {
        const std::uint32_t grown = capacity < 8 ? 8 : 2 * capacity;
        // The result goes into a local first, so a failed reallocation leaves index->entries as it
        // was.
        auto* entries = static_cast<Krz3dsNameIndexEntry*>(
            KrzRealloc(index->entries, std::size_t{grown} * sizeof(Krz3dsNameIndexEntry)));
        if (!entries) return false;
        index->entries = entries;
        capacity = grown;
    }
    char* copy = CopyText(name);
    if (!copy) return false;
    index->entries[index->count] = {copy, chunk};
    ++index->count;
    // Keeps the same fill limit as BuildNameTable: with 8 slots the third entry still fits (2 * 3
    // + 2 = 8), and the fourth makes a new table of 16. A rebuild covers the new entry too,
    // because the count was raised before it.
    if (2u * index->count + 2u > table.capacity) {
        FreeNameTable(table);
        return BuildNameTable(table, index, nullptr);
    }
    std::uint32_t slot = static_cast<std::uint32_t>(HashName(name)) & (table.capacity - 1);
    while (table.slots[slot]) {
        // A duplicate is still a success: the entry is in the index and can be reached by
        // position, while the table goes on naming the earlier one.
        if (std::strcmp(index->entries[table.slots[slot] - 1].name, name) == 0) return true;
        slot = (slot + 1) & (table.capacity - 1);
    }
    // The count was already raised, so it equals the new entry's position + 1, the form in which
    // slots are stored.
    table.slots[slot] = index->count;
    return true;
}

// The position of the first entry of that name, or -1.
std::int64_t LookUp(const NameTable& table, const Krz3dsNameIndex* index, const char* name) noexcept
{
    // A table that was not built has no slots to probe, so it counts as holding nothing. The
    // 64-bit result leaves room for -1 beside the full range of 32-bit positions.
    if (!table.capacity) return -1;
    std::uint32_t slot = static_cast<std::uint32_t>(HashName(name)) & (table.capacity - 1);
    while (table.slots[slot]) {
        const std::uint32_t position = table.slots[slot] - 1;
        if (std::strcmp(index->entries[position].name, name) == 0) return position;
        slot = (slot + 1) & (table.capacity - 1);
    }
    return -1;
}

std::uint32_t CountChildren(Krz3dsChunk* parent, bool (*wanted)(std::uint32_t)) noexcept
{
    std::uint32_t count = 0;
    for (Krz3dsChunk* child = parent ? parent->children : nullptr; child; child = child->next)
        if (wanted(child->id)) ++count;
    return count;
}

// An index entry for `chunk`, named by the text of `nameChunk`; false on failure (recorded).
bool FillEntry(Krz3dsNameIndexEntry& entry, Krz3dsChunk* chunk, Krz3dsChunk* nameChunk) noexcept
{
    // ChunkText returns null on an error and an empty string for a chunk without text, so an
    // unnamed chunk gets an empty name here rather than failing.
    const char* name = detail3ds::ChunkText(nameChunk);
    if (!name) return false;
    entry.chunk = chunk;
    entry.name = CopyText(name);
    if (!entry.name) Krz3dsRecordError(ERR_NO_MEM);
    return entry.name != nullptr;
}

bool IsNamedObject(std::uint32_t id) noexcept { return id == NAMED_OBJECT; }
bool IsMaterialEntry(std::uint32_t id) noexcept { return id == MAT_ENTRY; }

// Rebuilds the object index from the children of MDATA in two passes, counting first so that the
// index is made at its final size. A missing MDATA gives an empty index, not an error.
bool RebuildObjects(Krz3dsDatabase* database) noexcept
{
    Krz3dsFreeNameIndex(&database->objects);
    DropObjectLookups(database);
    Krz3dsChunk* mdata = Krz3dsFindChunk(database->root, MDATA);
    Krz3dsNameIndex* index = Krz3dsNewNameIndex(CountChildren(mdata, IsNamedObject));
    if (!index) return false;
    // The database takes the index before it is filled, so a failure below leaks nothing: the
    // stale flag is still set, and the next rebuild frees the partial index first.
    database->objects = index;
    std::uint32_t i = 0;
    for (Krz3dsChunk* child = mdata ? mdata->children : nullptr; child; child = child->next) {
        if (child->id != NAMED_OBJECT) continue;
        // An object carries its name in its own data, so the same chunk serves as entry and as
        // name chunk; materials differ, with the name in a MAT_NAME child.
        if (!FillEntry(index->entries[i++], child, child)) return false;
    }
    Krz3dsDatabaseLookups* lookups = Lookups(database);
    if (!lookups || !BuildNameTable(lookups->objectNames, index, nullptr)) return false;
    lookups->objectCapacity = index->count;
    // Cleared as the last step, so a cleared flag implies that the name table and the lookup
    // record exist too. Krz3dsFindObject relies on this when it uses them without a check.
    database->objectsStale = 0;
    return true;
}

// Materials sit under MDATA in mesh and project files and under MLIBMAGIC in a library. This is
// for reading and creates nothing; MaterialTargetContainer is its counterpart for writing.
Krz3dsChunk* MaterialContainer(Krz3dsDatabase* database) noexcept
{
    Krz3dsChunk* mdata = Krz3dsFindChunk(database->root, MDATA);
    return mdata ? mdata : Krz3dsFindChunk(database->root, MLIBMAGIC);
}

bool RebuildMaterials(Krz3dsDatabase* database) noexcept
{
    Krz3dsFreeNameIndex(&database->materials);
    DropMaterialLookups(database);
    Krz3dsChunk* container = MaterialContainer(database);
    Krz3dsNameIndex* index = Krz3dsNewNameIndex(CountChildren(container, IsMaterialEntry));
    if (!index) return false;
    database->materials = index;
    std::uint32_t i = 0;
    for (Krz3dsChunk* child = container ? container->children : nullptr; child; child = child->next) {
        if (child->id != MAT_ENTRY) continue;
        Krz3dsChunk* nameChunk = Krz3dsFindSibling(child->children, MAT_NAME);
        // One MAT_ENTRY without a MAT_NAME fails the whole rebuild, so the index stays stale and
        // material queries go on failing until that entry is gone.
        if (!nameChunk) {
            Krz3dsRecordError(ERR_INVALID_ARG);
            return false;
        }
        if (!FillEntry(index->entries[i++], child, nameChunk)) return false;
    }
    Krz3dsDatabaseLookups* lookups = Lookups(database);
    if (!lookups || !BuildNameTable(lookups->materialNames, index, nullptr)) return false;
    lookups->materialCapacity = index->count;
    database->materialsStale = 0;
    return true;
}

// Indexes the node chunks under KFDATA. Unlike the other two rebuilds it makes no name table,
// because nodes are searched per tag and those tables are built when first needed.
bool RebuildNodes(Krz3dsDatabase* database) noexcept
{
    Krz3dsFreeNameIndex(&database->nodes);
    DropNodeLookups(database);
    Krz3dsChunk* kfdata = Krz3dsFindChunk(database->root, KFDATA);
    Krz3dsNameIndex* index = Krz3dsNewNameIndex(CountChildren(kfdata, IsNodeTag));
    if (!index) return false;
    database->nodes = index;
    std::uint32_t i = 0;
    for (Krz3dsChunk* child = kfdata ? kfdata->children : nullptr; child; child = child->next) {
        if (!IsNodeTag(child->id)) continue;
        index->entries[i].chunk = child;
        // A node without a NODE_HDR keeps a null name. It still counts and can be reached by
        // position, but BuildNameTable skips it, so no name finds it.
        if (Krz3dsFindSibling(child->children, NODE_HDR)) {
            index->entries[i].name = Krz3dsNodeIndexName(child);
            if (!index->entries[i].name) return false;
        }
        ++i;
    }
    database->nodesStale = 0;
    return true;
}

// The common gate: it fails on a null database, on an error that is already pending and on a
// database without a root. For the pending error nothing further is recorded, so the original
// cause stays on top.
bool HasRoot(const Krz3dsDatabase* database) noexcept
{
    if (!database) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    if (Krz3dsErrorPending()) return false;
    if (!database->root) {
        Krz3dsRecordError(ERR_INVALID_DATABASE);
        return false;
    }
    return true;
}

// Call this before touching the object index or its name table. On true, both exist and match the
// tree, provided that earlier changes marked the index stale.
bool FreshObjects(Krz3dsDatabase* database) noexcept
{
    if (!HasRoot(database)) return false;
    if (database->objectsStale || !database->objects) return RebuildObjects(database);
    return true;
}

// Goes through RequireKind instead of HasRoot, so a root id that is none of the three known kinds
// is refused here, whereas the object and node versions accept it.
bool FreshMaterials(Krz3dsDatabase* database) noexcept
{
    if (!detail3ds::RequireKind(database, true, true, true)) return false;
    if (database->materialsStale || !database->materials) return RebuildMaterials(database);
    return true;
}

bool FreshNodes(Krz3dsDatabase* database) noexcept
{
    if (!HasRoot(database)) return false;
    if (database->nodesStale || !database->nodes) return RebuildNodes(database);
    return true;
}

// Room for `count` positions in each list; false when memory runs out.
template <std::size_t N>
bool MakePositionLists(PositionList (&lists)[N], std::uint32_t count) noexcept
{
    // Each list gets room for the full index, because the entries might all be of one kind. That
    // spares the filling loops any growth check.
    for (PositionList& list : lists) {
        // Asking for zero bytes may yield null, which would look like running out of memory.
        if (count == 0) break;
        list.positions = static_cast<std::uint32_t*>(KrzMalloc(count * sizeof(std::uint32_t)));
        if (!list.positions) {
            Krz3dsRecordError(ERR_NO_MEM);
            return false;
        }
    }
    return true;
}

// Sorts the indexed objects into one list per kind, in index order. The object index must be
// fresh. The result is cached, so an object whose type chunk is added after this ran is missing
// from the lists until they are dropped.
bool BuildObjectKinds(Krz3dsDatabase* database) noexcept
{
    Krz3dsDatabaseLookups* lookups = Lookups(database);
    if (!lookups) return false;
    if (lookups->objectKindsBuilt) return true;
    const std::uint32_t count = database->objects->count;
    if (!MakePositionLists(lookups->objectKinds, count)) {
        // Some lists may already have memory when a later one fails, so they are all released and
        // the flag stays off.
        DropObjectKinds(database);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        Krz3dsChunk* object = database->objects->entries[i].chunk;
        // There is no break after a match, because the kinds overlap: a spotlight goes into both
        // the Light and the Spotlight list.
        for (int kind = 0; kind < detail3ds::kObjectKinds; ++kind) {
            if (!detail3ds::ObjectIs(object, static_cast<ObjectKind>(kind))) continue;
            PositionList& list = lookups->objectKinds[kind];
            list.positions[list.count++] = i;
        }
    }
    lookups->objectKindsBuilt = true;
    return true;
}

bool BuildNodeTags(Krz3dsDatabase* database) noexcept
{
    Krz3dsDatabaseLookups* lookups = Lookups(database);
    if (!lookups) return false;
    if (lookups->nodeTagsBuilt) return true;
    const std::uint32_t count = database->nodes->count;
    if (!MakePositionLists(lookups->nodeTags, count)) {
        DropNodeLookups(database);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t tag = database->nodes->entries[i].chunk->id;
        // The subtraction stays within 0 to 6 because RebuildNodes admits node tags alone. This
        // reads the chunk's current id, so a node must not change its id while the index still
        // counts as fresh.
        PositionList& list = lookups->nodeTags[tag - AMBIENT_NODE_TAG];
        list.positions[list.count++] = i;
    }
    lookups->nodeTagsBuilt = true;
    return true;
}

// The entry to all node queries by tag: it validates the tag, refreshes the index and builds the
// lists. After a non-null result, the callers may use database->nodes and database->lookups
// without checks.
const PositionList* NodesOfTag(Krz3dsDatabase* database, std::uint32_t tag) noexcept
{
    if (!IsNodeTag(tag)) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (!FreshNodes(database) || !BuildNodeTags(database)) return nullptr;
    return &database->lookups->nodeTags[tag - AMBIENT_NODE_TAG];
}

// ---- Loading -----------------------------------------------------------------------------

bool ReadTree(Krz3dsChunk* chunk, std::uint8_t slot, int depth) noexcept;

// Sub-chunks of an XDATA_ENTRY: only 0x8002-0x800F, each kept whole as its own data.
bool ReadExtendedData(Krz3dsChunk* entry, std::uint8_t slot) noexcept
{
    // Sums are made in 64 bits because offset + length can exceed 32. ReadTree has already checked
    // that the entry is at least as long as a header, so end - position can't wrap below zero at
    // the start.
    std::uint64_t position = std::uint64_t{entry->offset} + kKrz3dsChunkHeaderSize;
    const std::uint64_t end = std::uint64_t{entry->offset} + entry->length;
    Krz3dsChunk** tail = &entry->children;
    while (end - position >= kKrz3dsChunkHeaderSize) {
        Krz3dsSeek(static_cast<std::int64_t>(position));
        Krz3dsChunk header{};
        if (!Krz3dsReadChunkHeader(&header)) return false;
        // An unexpected id or a bad length ends the scan without an error. What follows in the
        // entry gets no chunk, and the caller moves on by the entry's full length, so reading
        // continues at the right place.
        if (header.id < XDATA_APPNAME || header.id > XDATA_RFU1) break;
        if (header.length < kKrz3dsChunkHeaderSize || header.length > end - position) break;
        Krz3dsChunk* child = Krz3dsNewChunk(header.id);
        if (!child) return false;
        child->length = header.length;
        child->offset = static_cast<std::uint32_t>(position);
        child->readSlot = slot;
        *tail = child;
        tail = &child->next;
        position += header.length;
    }
    return true;
}

// Reads the sub-chunks of a chunk whose own header has been read, then recurses into them. The
// layout is header, the chunk's own leading bytes, then sub-chunks up to the end. On failure the
// part read so far stays linked in the tree, and the owner of the root frees it.
bool ReadTree(Krz3dsChunk* chunk, std::uint8_t slot, int depth) noexcept
{
    const std::uint64_t start = std::uint64_t{chunk->offset} + kKrz3dsChunkHeaderSize;
    const std::uint64_t end = std::uint64_t{chunk->offset} + chunk->length;
    Krz3dsSeek(static_cast<std::int64_t>(start));
    const std::int64_t leading = detail3ds::ReadLeadingBytes(chunk);
    if (leading < 0) return false;
    std::uint64_t position = start + static_cast<std::uint64_t>(leading);
    // A chunk fully used up by its leading bytes has no sub-chunks. Testing this before the depth
    // means that a leaf at the limit is still accepted and just a chunk with something below it is
    // refused.
    if (position >= end) return true;
    if (depth >= kMaximumDepth) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        return false;
    }
    // New chunks go behind the children that are already there, so file order is kept.
    Krz3dsChunk** tail = &chunk->children;
    while (*tail) tail = &(*tail)->next;
    while (position < end) {
        // A remainder too short for a header is treated as damage. With 6-byte headers, 4 bytes
        // left over fail the load.
        if (end - position < kKrz3dsChunkHeaderSize) {
            Krz3dsRecordError(ERR_INVALID_CHUNK);
            return false;
        }
        // The seek is needed on each round, because reading the previous child moved the stream to
        // wherever its own contents ended.
        Krz3dsSeek(static_cast<std::int64_t>(position));
        Krz3dsChunk* child = Krz3dsNewChunk(0);
        if (!child) return false;
        child->offset = static_cast<std::uint32_t>(position);
        child->readSlot = slot;
        if (!Krz3dsReadChunkHeader(child)) {
            Krz3dsFreeChunk(child);
            return false;
        }
        // The lower bound makes position advance each round, so a zero length can't loop forever;
        // the upper bound keeps a child inside its parent. Up to here the child isn't linked and
        // has to be freed by hand.
        if (child->length < kKrz3dsChunkHeaderSize || child->length > end - position) {
            Krz3dsFreeChunk(child);
            Krz3dsRecordError(ERR_INVALID_CHUNK);
            return false;
        }
        *tail = child;
        tail = &child->next;
        // Extended data has its own tolerant reader. Chunks marked Whole are data from end to end,
        // so their contents must not be parsed as sub-chunks.
        if (child->id == XDATA_ENTRY) {
            if (!ReadExtendedData(child, slot)) return false;
        } else if (Krz3dsLeadingOf(child->id).kind != Krz3dsLeading::Whole) {
            if (!ReadTree(child, slot, depth + 1)) return false;
        }
        position += child->length;
    }
    return true;
}

// Empties the record but keeps the record itself. Its pointers must be null or valid on entry, as
// they are passed on to be freed. Setting the stale flags makes the next query build new indexes
// instead of using the freed ones.
void ResetDatabase(Krz3dsDatabase* database) noexcept
{
    Krz3dsFreeChunk(database->root);
    database->root = nullptr;
    Krz3dsFreeNameIndex(&database->objects);
    Krz3dsFreeNameIndex(&database->materials);
    Krz3dsFreeNameIndex(&database->nodes);
    FreeLookups(database);
    database->objectsStale = 1;
    database->materialsStale = 1;
    database->nodesStale = 1;
}

// ---- Saving ------------------------------------------------------------------------------

bool WriteTree(Krz3dsChunk* chunk, std::uint8_t slot, std::int64_t& position) noexcept
{
    // Writes a chunk and its subtree at `position`, which is advanced to the end of what was
    // written. Cleared chunks and PARENT_NAME chunks leave no trace in the file, nor do their
    // children.
    if (chunk->id == NULL_CHUNK || chunk->id == PARENT_NAME) return true;
    chunk->writeSlot = slot;
    const std::int64_t start = position;
    // Loading the data may select the slot of the file it comes from. It is done before the header
    // is written, and the output slot and offset are then restored, so the header and data go out
    // in one piece.
    Krz3dsChunkData(chunk);
    if (Krz3dsErrorPending()) return false;
    if (Krz3dsCurrentSlot() != slot) {
        Krz3dsSelectSlot(slot);
        Krz3dsSeek(start);
    }
    if (!Krz3dsWriteChunkHeader(chunk->id, chunk->length)) return false;
    Krz3dsWriteChunkData(chunk);
    if (Krz3dsErrorPending()) return false;
    position = Krz3dsTell();
    for (Krz3dsChunk* child = chunk->children; child; child = child->next)
        if (!WriteTree(child, slot, position)) return false;
    // The same restoration after the children, so that the length can be corrected in the output
    // file.
    if (Krz3dsCurrentSlot() != slot) {
        Krz3dsSelectSlot(slot);
        Krz3dsSeek(position);
    }
    const std::int64_t end = position;
    // The header went out with a precalculated length. If the subtree took a different size, the
    // header is corrected: with start 200 and end 290, a preset 100 becomes 90. The next chunk is
    // written without a seek, so the stream has to stand at `end` again afterwards.
    if (end - start != std::int64_t{chunk->length}) {
        Krz3dsFixChunkLength(start, end);
        chunk->length = static_cast<std::uint32_t>(end - start);
    }
    if (Krz3dsErrorPending()) return false;
    // Data that can be read again from its open source file is released right after writing, which
    // keeps memory use low for large files. Chunks that exist in memory alone keep theirs.
    if (Krz3dsSlotIsOpen(chunk->readSlot)) Krz3dsDropChunkData(chunk);
    return true;
}

// ---- Copying -----------------------------------------------------------------------------

bool MeshOrProject(const Krz3dsDatabase* database) noexcept
{
    return detail3ds::RequireKind(database, true, true, false);
}

// Inserts a copy of `chunk` under `container`; false on failure.
bool InsertCopy(Krz3dsChunk* container, Krz3dsChunk* chunk) noexcept
{
    Krz3dsChunk* copy = Krz3dsCopyChunk(chunk);
    if (!copy) return false;
    Krz3dsInsertChild(container, copy);
    return !Krz3dsErrorPending();
}

// Replaces the object of the same name in the target, or adds it if there is none. The name is
// copied first because ChunkText returns a pointer into the chunk's own data.
void CopyObjectChunk(Krz3dsDatabase* target, Krz3dsChunk* object) noexcept
{
    const char* name = detail3ds::ChunkText(object);
    if (!name) return;
    char* nameCopy = CopyText(name);
    if (!nameCopy) {
        Krz3dsRecordError(ERR_NO_MEM);
        return;
    }
    Krz3dsChunk* mdata = detail3ds::FirstMdata(target, true);
    if (mdata) {
        Krz3dsDeleteObject(target, nameCopy);
        if (!Krz3dsErrorPending()) InsertCopy(mdata, object);
        // Marked even when the insertion failed, because by then the old object may already be
        // gone.
        Krz3dsMarkObjectsStale(target);
    }
    KrzFree(nameCopy);
}

// Finds where materials go in the target and, unlike MaterialContainer, creates the MDATA of a
// mesh or project file that has none. In a library they hang directly under the root.
Krz3dsChunk* MaterialTargetContainer(Krz3dsDatabase* target) noexcept
{
    if (Krz3dsDatabaseKindOf(target) == Krz3dsMaterialLibrary) return target->root;
    Krz3dsChunk* mdata = Krz3dsFindSibling(target->root->children, MDATA);
    if (mdata) return mdata;
    return detail3ds::RootChildOf(target->root, MDATA);
}

void CopyMaterialChunk(Krz3dsDatabase* target, Krz3dsChunk* entry, const char* name) noexcept
{
    char* nameCopy = CopyText(name);
    if (!nameCopy) {
        Krz3dsRecordError(ERR_NO_MEM);
        return;
    }
    Krz3dsChunk* container = MaterialTargetContainer(target);
    if (container) {
        Krz3dsDeleteMaterial(target, nameCopy);
        if (!Krz3dsErrorPending()) InsertCopy(container, entry);
        Krz3dsMarkMaterialsStale(target);
    }
    KrzFree(nameCopy);
}

// Cameras and spotlights are animated by two nodes of the same name, one for the thing itself and
// one for its target. Returns the tag of the second, or 0 for tags without one.
std::uint32_t TargetTagOf(std::uint32_t tag) noexcept
{
    if (tag == CAMERA_NODE_TAG) return TARGET_NODE_TAG;
    if (tag == SPOTLIGHT_NODE_TAG) return L_TARGET_NODE_TAG;
    return 0;
}

// Deletes the target's node of that name and tag and inserts a copy of `node`.
void PlaceNodeCopy(Krz3dsDatabase* target, Krz3dsChunk* node, const char* name,
                   std::uint32_t tag) noexcept
{
    // `name` must be the full index name, since that is what Krz3dsFindNode compares; an object
    // node's instance suffix is part of it.
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(target->root);
    if (!kfdata) return;
    // The target's own node of that name and tag goes, its target node stays.
    Krz3dsChunk* old = Krz3dsFindNode(target, name, tag);
    if (Krz3dsErrorPending()) return;
    if (old) Krz3dsClearChunk(old);
    InsertCopy(kfdata, node);
    Krz3dsMarkNodesStale(target);
}

} // namespace

// ---- Shared helpers -------------------------------------------------------------------------

bool detail3ds::ObjectIs(Krz3dsChunk* object, ObjectKind kind) noexcept
{
    if (!object) return false;
    switch (kind) {
    case ObjectKind::Mesh: return Krz3dsFindChunk(object, N_TRI_OBJECT) != nullptr;
    case ObjectKind::Camera: return Krz3dsFindChunk(object, N_CAMERA) != nullptr;
    case ObjectKind::Light: return Krz3dsFindChunk(object, N_DIRECT_LIGHT) != nullptr;
    case ObjectKind::Spotlight:
    case ObjectKind::Omnilight: {
        Krz3dsChunk* light = Krz3dsFindChunk(object, N_DIRECT_LIGHT);
        if (!light) return false;
        // There is no chunk that marks an omni light: it is a light without DL_SPOTLIGHT. Each
        // light is thus exactly one of the two kinds, as well as being a Light.
        const bool spot = Krz3dsFindChunk(light, DL_SPOTLIGHT) != nullptr;
        return kind == ObjectKind::Spotlight ? spot : !spot;
    }
    }
    return false;
}

Krz3dsChunk* detail3ds::NthObject(Krz3dsDatabase* database, ObjectKind kind, std::uint32_t n) noexcept
{
    if (!FreshObjects(database) || !BuildObjectKinds(database)) return nullptr;
    const PositionList& list = database->lookups->objectKinds[static_cast<int>(kind)];
    // Counting starts at 0. Running past the end returns null without an error, so a caller can
    // loop until null and then check for a pending error.
    if (n >= list.count) return nullptr;
    return database->objects->entries[list.positions[n]].chunk;
}

// Zero also stands for failure; the pending error tells the two apart.
std::uint32_t detail3ds::ObjectCount(Krz3dsDatabase* database, ObjectKind kind) noexcept
{
    if (!FreshObjects(database) || !BuildObjectKinds(database)) return 0;
    return database->lookups->objectKinds[static_cast<int>(kind)].count;
}

void detail3ds::ObjectNames(Krz3dsDatabase* database, ObjectKind kind, Krz3dsNameList** list) noexcept
{
    if (!list) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!FreshObjects(database) || !BuildObjectKinds(database)) return;
    const PositionList& positions = database->lookups->objectKinds[static_cast<int>(kind)];
    // The old list is replaced once the lookups are ready, so a failed query leaves the caller's
    // list alone. If the new list can't be made, *list is null and the loop doesn't run.
    Krz3dsFreeNameList(list);
    *list = Krz3dsNewNameList(0);
    for (std::uint32_t i = 0; *list && i < positions.count; ++i)
        if (!Krz3dsAppendName(*list, database->objects->entries[positions.positions[i]].name)) return;
}

bool detail3ds::RequireKind(const Krz3dsDatabase* database, bool mesh, bool project, bool library,
                            std::int32_t wrongError) noexcept
{
    if (!HasRoot(database)) return false;
    // An unrecognised root id gives Krz3dsNoDatabase, which matches none of the flags and so fails
    // even with all three set.
    const Krz3dsDatabaseKind kind = Krz3dsDatabaseKindOf(database);
    if ((kind == Krz3dsMeshFile && mesh) || (kind == Krz3dsProjectFile && project) ||
        (kind == Krz3dsMaterialLibrary && library))
        return true;
    Krz3dsRecordError(wrongError);
    return false;
}

Krz3dsChunk* detail3ds::FirstMdata(Krz3dsDatabase* database, bool make) noexcept
{
    Krz3dsChunk* mdata = Krz3dsFindChunk(database->root, MDATA);
    if (mdata || !make) return mdata;
    return RootChildOf(database->root, MDATA);
}

Krz3dsChunk* detail3ds::RootChildOf(Krz3dsChunk* root, std::uint32_t id) noexcept
{
    if (!root) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    Krz3dsChunk* child = Krz3dsFindSibling(root->children, id);
    if (child) return child;
    child = Krz3dsNewChunk(id);
    if (child) Krz3dsInsertChild(root, child);
    return child;
}

// Null means an error is pending, while missing text comes back as an empty string. The pointer
// belongs to the chunk's data and must not be kept across SetChunkText, which frees the text it
// replaces.
const char* detail3ds::ChunkText(Krz3dsChunk* chunk) noexcept
{
    auto* text = Krz3dsChunkDataAs<Krz3dsTextData>(chunk, Krz3dsLayout::Text);
    if (Krz3dsErrorPending()) return nullptr;
    return text && text->text ? text->text : "";
}

// Makes a child together with its data record. Krz3dsInsertChild decides its place, while
// AppendNewChild puts it at the end, for callers that set the order themselves.
Krz3dsChunk* detail3ds::AddChild(Krz3dsChunk* parent, std::uint32_t id) noexcept
{
    if (Krz3dsErrorPending()) return nullptr;
    Krz3dsChunk* child = Krz3dsNewChunkWithData(id);
    if (!child) return nullptr;
    Krz3dsInsertChild(parent, child);
    return child;
}

Krz3dsChunk* detail3ds::AppendNewChild(Krz3dsChunk* parent, std::uint32_t id) noexcept
{
    if (Krz3dsErrorPending()) return nullptr;
    Krz3dsChunk* child = Krz3dsNewChunkWithData(id);
    if (!child) return nullptr;
    Krz3dsAppendChild(parent, child);
    return child;
}

bool detail3ds::SetChunkText(Krz3dsChunk* chunk, const char* text) noexcept
{
    if (!chunk->data && !Krz3dsNewChunkData(chunk)) return false;
    auto* data = Krz3dsDataAs<Krz3dsTextData>(chunk->data, Krz3dsLayout::Text);
    if (!data) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        return false;
    }
    // The copy is made before the old text is freed, so running out of memory keeps the old text,
    // and `text` may even point at it.
    char* copy = CopyText(text);
    if (!copy) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    KrzFree(data->text);
    data->text = copy;
    return true;
}

bool detail3ds::ReplaceWithCopy(Krz3dsChunk* parent, Krz3dsChunk* source) noexcept
{
    if (!parent || !source) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    // Loading the source first means that unreadable data fails before the parent's existing child
    // is replaced.
    Krz3dsChunkData(source);
    if (Krz3dsErrorPending()) return false;
    Krz3dsChunk* target = Krz3dsReplaceChild(parent, source->id);
    if (!target) return false;
    Krz3dsCopyChunkData(source, target);
    Krz3dsChunk** tail = &target->children;
    for (Krz3dsChunk* child = source->children; child && !Krz3dsErrorPending(); child = child->next) {
        Krz3dsChunk* copy = Krz3dsCopyChunk(child);
        if (!copy) return false;
        *tail = copy;
        tail = &copy->next;
    }
    return !Krz3dsErrorPending();
}

// Starts storing an object: it removes or reuses the one of that name and returns a chunk with
// nothing but its name set. The caller then adds the type chunk and hands *extendedData to
// FinishObjectPut. It should do so before asking for objects by kind, as those lists are cached.
Krz3dsChunk* detail3ds::BeginObjectPut(Krz3dsDatabase* database, const char* name, bool reuse,
                                       bool project, Krz3dsChunk** extendedData) noexcept
{
    *extendedData = nullptr;
    if (!RequireKind(database, true, project, false)) return nullptr;
    Krz3dsChunk* mdata = FirstMdata(database, true);
    if (!mdata) return nullptr;
    Krz3dsChunk* object = Krz3dsFindObject(database, name);
    if (Krz3dsErrorPending()) return nullptr;
    bool added = false;
    if (object) {
        // The old object's extended data would go with the clearing below, so a copy is kept for
        // the new type chunk. From here on the caller owns it, except on failure, where it is
        // freed here.
        if (Krz3dsChunk* xdata = Krz3dsFindChunk(object, XDATA_SECTION)) {
            *extendedData = Krz3dsCopyChunk(xdata);
            if (!*extendedData) return nullptr;
        }
        Krz3dsClearChunk(object);
        Krz3dsMarkObjectsStale(database);
        // With reuse the cleared chunk becomes an object again and keeps its place among its
        // siblings. Without it, the cleared chunk stays behind and a new one is inserted.
        if (reuse) {
            object->id = NAMED_OBJECT;
            DropInsertHints();
        } else {
            object = nullptr;
        }
    }
    if (!object) {
        object = Krz3dsNewChunk(NAMED_OBJECT);
        if (object) {
            Krz3dsInsertChild(mdata, object);
            added = true;
        }
    }
    if (!object || !SetChunkText(object, name)) {
        Krz3dsMarkObjectsStale(database);
        Krz3dsFreeChunk(*extendedData);
        *extendedData = nullptr;
        return nullptr;
    }
    // A new object right after the last indexed one extends the index as a rebuild would; any
    // other change makes it stale.
    Krz3dsNameIndex* index = database->objects;
    Krz3dsDatabaseLookups* lookups = database->lookups;
    // This path is taken for new names alone, as replacing an object has already made the index
    // stale. Given A, B, C indexed and D inserted right behind C, D becomes position 3 and the
    // earlier positions hold. An empty index has no last entry to compare with, so it is left to a
    // rebuild.
    const bool follows = added && !database->objectsStale && index && lookups && index->count > 0 &&
                         index->entries[index->count - 1].chunk->next == object;
    if (follows && AppendEntry(index, lookups->objectCapacity, lookups->objectNames, object, name))
        DropObjectKinds(database);
    else
        Krz3dsMarkObjectsStale(database);
    return object;
}

// The same shortcut for materials, to be called once the entry is in the tree. True means the
// index was extended; false means it is stale and the next query rebuilds it, so neither result is
// a failure of the put itself.
bool detail3ds::NoteMaterialAdded(Krz3dsDatabase* database, Krz3dsChunk* entry, const char* name) noexcept
{
    Krz3dsNameIndex* index = database->materials;
    Krz3dsDatabaseLookups* lookups = database->lookups;
    const bool follows = !database->materialsStale && index && lookups && index->count > 0 &&
                         index->entries[index->count - 1].chunk->next == entry;
    if (follows && AppendEntry(index, lookups->materialCapacity, lookups->materialNames, entry, name)) return true;
    Krz3dsMarkMaterialsStale(database);
    return false;
}

// Takes over the copy made by BeginObjectPut: it ends up either under the new type chunk or freed,
// so the caller must not use it afterwards.
void detail3ds::FinishObjectPut(Krz3dsChunk* typeChunk, Krz3dsChunk* extendedData) noexcept
{
    if (!extendedData) return;
    if (!typeChunk || Krz3dsErrorPending()) {
        Krz3dsFreeChunk(extendedData);
        return;
    }
    Krz3dsInsertChild(typeChunk, extendedData);
}

bool detail3ds::AddFloats(Krz3dsChunk* parent, std::uint32_t id, const float* values, int count,
                          bool append) noexcept
{
    Krz3dsChunk* child = append ? AppendNewChild(parent, id) : AddChild(parent, id);
    auto* data = child ? Krz3dsDataAs<Krz3dsFloatsData>(child->data, Krz3dsLayout::Floats) : nullptr;
    if (!data) {
        if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_INVALID_CHUNK);
        return false;
    }
    // Copies as many values as both sides have: surplus input is ignored, and fields beyond
    // `count` keep what the new record held.
    for (int i = 0; i < count && i < data->count; ++i) data->values[i] = values[i];
    return true;
}

std::uint8_t detail3ds::ColourByte(float value) noexcept
{
    const float scaled = value * 255.0f;
    // The negated test also catches NaN, for which each comparison is false. The bounds come
    // before the cast because converting a float outside the target's range is undefined. The
    // fraction is cut off: 0.5 gives 127.5 and so 127.
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint8_t>(scaled);
}

std::int16_t detail3ds::Percent(float fraction, float round) noexcept
{
    // `round` is added before the cut, so 0.256 gives 25 with 0 and 26 with 0.5. Values beyond the
    // 16-bit range are clamped, and NaN, which fails the first test, becomes 0.
    const float scaled = fraction * 100.0f + round;
    if (!(scaled > -32768.0f)) return scaled != scaled ? 0 : -32768;
    if (scaled >= 32767.0f) return 32767;
    return static_cast<std::int16_t>(scaled);
}

// ---- Record and file -------------------------------------------------------------------------

void Krz3dsInitDatabase(Krz3dsDatabase** database) noexcept
{
    if (!detail3ds::MakeRecord(database)) return;
    ResetDatabase(*database);
}

void Krz3dsReleaseDatabase(Krz3dsDatabase** database) noexcept
{
    if (!database || !*database) return;
    ResetDatabase(*database);
    KrzFree(*database);
    *database = nullptr;
}

// Puts an empty database of the given kind into the record. An unknown kind is refused before the
// reset, so the previous contents survive a bad argument.
void Krz3dsNewDatabase(Krz3dsDatabase* database, std::int32_t kind) noexcept
{
    if (!database) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    std::uint32_t id = 0;
    switch (kind) {
    case Krz3dsMeshFile: id = M3DMAGIC; break;
    case Krz3dsProjectFile: id = CMAGIC; break;
    case Krz3dsMaterialLibrary: id = MLIBMAGIC; break;
    default: Krz3dsRecordError(ERR_INVALID_ARG); return;
    }
    ResetDatabase(database);
    database->root = Krz3dsNewChunk(id);
    if (!database->root) {
        Krz3dsRecordError(ERR_CREATING_DATABASE);
        return;
    }
    // Adds the version chunks to a mesh or project file, with version 3 and keyframer revision 5;
    // a library gets none.
    Krz3dsSetRelease(database, 2);
}

Krz3dsDatabaseKind Krz3dsDatabaseKindOf(const Krz3dsDatabase* database) noexcept
{
    if (!database || !database->root) return Krz3dsNoDatabase;
    switch (database->root->id) {
    case M3DMAGIC: return Krz3dsMeshFile;
    case CMAGIC: return Krz3dsProjectFile;
    case MLIBMAGIC: return Krz3dsMaterialLibrary;
    default: return Krz3dsNoDatabase;
    }
}

// Replaces the database with the tree of a file. After a failure in reading, the part read so far
// stays in the record until the next reset.
bool Krz3dsLoadDatabase(Krz3dsFile* file, Krz3dsDatabase* database) noexcept
{
    if (!file || !database) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    if (Krz3dsErrorPending()) return false;
    // A file in the wrong mode or with a closed slot returns false without recording an error, so
    // the result has to be checked and not just the pending error.
    if (file->mode != Krz3dsReadMode || !Krz3dsSlotIsOpen(file->slot)) return false;
    ResetDatabase(database);
    Krz3dsChunk* root = Krz3dsNewChunk(0);
    if (!root) {
        Krz3dsRecordError(ERR_CREATING_DATABASE);
        return false;
    }
    database->root = root;
    root->readSlot = file->slot;
    Krz3dsSelectSlot(file->slot);
    Krz3dsSeek(0);
    if (!Krz3dsReadChunkHeader(root)) {
        Krz3dsRecordError(ERR_CREATING_DATABASE);
        return false;
    }
    // A file that isn't 3DS counts as loaded, with a lone root and no children.
    // Krz3dsDatabaseKindOf then gives Krz3dsNoDatabase, which is how a caller recognises it.
    if (root->id != MLIBMAGIC && root->id != M3DMAGIC && root->id != CMAGIC) return true;
    // The root has no parent to bound it, so it is checked against the size of the file; the
    // checks in ReadTree build on this one.
    if (root->length < kKrz3dsChunkHeaderSize ||
        std::int64_t{root->length} > file->contentSize) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        Krz3dsRecordError(ERR_READING_DATABASE);
        Krz3dsRecordError(ERR_CREATING_DATABASE);
        return false;
    }
    if (!ReadTree(root, file->slot, 0)) {
        Krz3dsRecordError(ERR_READING_DATABASE);
        Krz3dsRecordError(ERR_CREATING_DATABASE);
        return false;
    }
    // Has to follow the complete read, since a parent may stand anywhere in the tree. Saving turns
    // the names back with Krz3dsParentNamesToIds.
    Krz3dsIdsToParentNames(root);
    if (Krz3dsErrorPending()) {
        Krz3dsRecordError(ERR_CREATING_DATABASE);
        return false;
    }
    return true;
}

// Writes the whole tree from the start of the file. This also changes the database: it is set to
// release 2, and chunks with an open read slot give up their loaded data.
bool Krz3dsSaveDatabase(Krz3dsFile* file, Krz3dsDatabase* database) noexcept
{
    if (!file || !database) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    if (Krz3dsErrorPending()) return false;
    if (!database->root) {
        Krz3dsRecordError(ERR_INVALID_DATABASE);
        return false;
    }
    Krz3dsSetRelease(database, 2);
    if (Krz3dsErrorPending()) return false;
    if (file->mode != Krz3dsWriteMode || !Krz3dsSlotIsOpen(file->slot)) return false;
    Krz3dsParentNamesToIds(database);
    if (!Krz3dsErrorPending()) {
        // Lengths are worked out up front so that headers are mostly right when written, and they
        // come after the parent conversion because that changes the tree. WriteTree corrects the
        // rest.
        detail3ds::PresetLengths(database->root);
        Krz3dsSelectSlot(file->slot);
        Krz3dsSeek(0);
        std::int64_t position = 0;
        WriteTree(database->root, file->slot, position);
    }
    if (Krz3dsErrorPending()) {
        // Marks the output as incomplete, because some chunks may already have been written.
        file->failed = true;
        Krz3dsRecordError(ERR_WRITING_DATABASE);
        return false;
    }
    return true;
}

// Loads the data that still sits in the source file, so the tree no longer needs that file to be
// open.
bool Krz3dsDetachDatabase(Krz3dsDatabase* database) noexcept
{
    if (!HasRoot(database)) return false;
    Krz3dsLoadAllData(database->root);
    return !Krz3dsErrorPending();
}

void Krz3dsCopyDatabase(Krz3dsDatabase* source, Krz3dsDatabase* target) noexcept
{
    if (!source || !target) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!HasRoot(source)) return;
    // The copy is complete before the target is emptied, so a failed copy leaves the target as it
    // was.
    Krz3dsChunk* copy = Krz3dsCopyChunk(source->root);
    if (!copy) return;
    ResetDatabase(target);
    target->root = copy;
}

// ---- Releases --------------------------------------------------------------------------------

namespace {

// Indexed by release, 0 to 3: release 2 stands for mesh version 3 and keyframer revision 5.
constexpr std::int32_t kVersionOfRelease[4] = {1, 2, 3, 4};
constexpr std::int32_t kRevisionOfRelease[4] = {1, 2, 5, 6};

std::int32_t ReleaseOf(const std::int32_t (&table)[4], std::int32_t value) noexcept
{
    // The last entry isn't compared, because release 3 is also the answer for unknown values:
    // version 4 gives 3, and so does version 9.
    for (std::int32_t release = 0; release < 3; ++release)
        if (table[release] == value) return release;
    return 3;
}

bool SetInt32Child(Krz3dsChunk* parent, std::uint32_t id, std::int32_t value) noexcept
{
    Krz3dsChunk* chunk = Krz3dsReplaceChild(parent, id);
    if (!chunk) return false;
    auto* data = static_cast<Krz3dsInt32Data*>(Krz3dsNewChunkData(chunk));
    if (!data) return false;
    data->value = value;
    return true;
}

std::int32_t Int32Release(Krz3dsChunk* chunk, const std::int32_t (&table)[4]) noexcept
{
    auto* data = Krz3dsChunkDataAs<Krz3dsInt32Data>(chunk, Krz3dsLayout::Int32);
    return data ? ReleaseOf(table, data->value) : 3;
}

} // namespace

// Writes the version numbers that belong to a release, creating the chunks as needed. M3D_VERSION
// goes into mesh files alone, MESH_VERSION and the keyframer revision into project files as well,
// and a library is left unchanged.
void Krz3dsSetRelease(Krz3dsDatabase* database, std::int32_t release) noexcept
{
    if (!HasRoot(database)) return;
    if (release < 0 || release > 3) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    const Krz3dsDatabaseKind kind = Krz3dsDatabaseKindOf(database);
    if (kind == Krz3dsMeshFile &&
        !SetInt32Child(database->root, M3D_VERSION, kVersionOfRelease[release]))
        return;
    if (kind != Krz3dsMeshFile && kind != Krz3dsProjectFile) return;
    Krz3dsChunk* mdata = detail3ds::FirstMdata(database, true);
    if (!mdata || !SetInt32Child(mdata, MESH_VERSION, kVersionOfRelease[release])) return;
    Krz3dsChunk* kfdata = Krz3dsKfDataOf(database->root);
    if (!kfdata) return;
    Krz3dsChunk* header = Krz3dsFindSibling(kfdata->children, KFHDR);
    // A missing header is created with an empty name and a length of 30. An existing one keeps its
    // name and length, and just its revision is changed below.
    if (!header) {
        header = detail3ds::AddChild(kfdata, KFHDR);
        auto* data = header ? Krz3dsDataAs<Krz3dsKfHeaderData>(header->data, Krz3dsLayout::KfHeader)
                            : nullptr;
        if (!data) return;
        data->name = CopyText("");
        if (!data->name) {
            Krz3dsRecordError(ERR_NO_MEM);
            return;
        }
        data->animationLength = 30;
    }
    auto* data = Krz3dsChunkDataAs<Krz3dsKfHeaderData>(header, Krz3dsLayout::KfHeader);
    if (!data) {
        if (!Krz3dsErrorPending()) Krz3dsRecordError(ERR_INVALID_CHUNK);
        return;
    }
    data->revision = static_cast<std::int16_t>(kRevisionOfRelease[release]);
    // Changed in memory: the file no longer holds this chunk's data.
    header->readSlot = kKrz3dsNoSlot;
}

// Reads the release without creating anything. 3 covers an unknown version, a missing chunk and a
// failed read alike, and a library counts as 2 because it stores no version here.
std::int32_t Krz3dsGetRelease(Krz3dsDatabase* database) noexcept
{
    if (!HasRoot(database)) return 3;
    switch (Krz3dsDatabaseKindOf(database)) {
    case Krz3dsMeshFile:
        return Int32Release(Krz3dsFindSibling(database->root->children, M3D_VERSION),
                            kVersionOfRelease);
    case Krz3dsProjectFile: return Krz3dsGetMeshRelease(database);
    case Krz3dsMaterialLibrary: return 2;
    default: return 3;
    }
}

std::int32_t Krz3dsGetMeshRelease(Krz3dsDatabase* database) noexcept
{
    if (!HasRoot(database)) return 3;
    const Krz3dsDatabaseKind kind = Krz3dsDatabaseKindOf(database);
    if (kind != Krz3dsMeshFile && kind != Krz3dsProjectFile) return 3;
    Krz3dsChunk* mdata = Krz3dsFindChunk(database->root, MDATA);
    if (!mdata) return 3;
    return Int32Release(Krz3dsFindSibling(mdata->children, MESH_VERSION), kVersionOfRelease);
}

std::int32_t Krz3dsGetKfRelease(Krz3dsDatabase* database) noexcept
{
    if (!HasRoot(database)) return 3;
    const Krz3dsDatabaseKind kind = Krz3dsDatabaseKindOf(database);
    if (kind != Krz3dsMeshFile && kind != Krz3dsProjectFile) return 3;
    Krz3dsChunk* kfdata = Krz3dsFindSibling(database->root->children, KFDATA);
    if (!kfdata) return 3;
    auto* header = Krz3dsChunkDataAs<Krz3dsKfHeaderData>(Krz3dsFindSibling(kfdata->children, KFHDR),
                                                         Krz3dsLayout::KfHeader);
    return header ? ReleaseOf(kRevisionOfRelease, header->revision) : 3;
}

// ---- Objects ---------------------------------------------------------------------------------

namespace {

// Translates a type chunk id to a kind. N_DIRECT_LIGHT covers spot and omni lights together, and
// no id selects omni lights alone.
bool KindOfType(std::uint32_t typeId, ObjectKind& kind) noexcept
{
    switch (typeId) {
    case N_TRI_OBJECT: kind = ObjectKind::Mesh; return true;
    case N_DIRECT_LIGHT: kind = ObjectKind::Light; return true;
    case DL_SPOTLIGHT: kind = ObjectKind::Spotlight; return true;
    case N_CAMERA: kind = ObjectKind::Camera; return true;
    default: Krz3dsRecordError(ERR_INVALID_ARG); return false;
    }
}

} // namespace

// An unknown name returns null without an error. Among equal names the first in the tree is found.
Krz3dsChunk* Krz3dsFindObject(Krz3dsDatabase* database, const char* name) noexcept
{
    if (!database || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (!FreshObjects(database)) return nullptr;
    const std::int64_t position = LookUp(database->lookups->objectNames, database->objects, name);
    return position < 0 ? nullptr : database->objects->entries[position].chunk;
}

Krz3dsChunk* Krz3dsNthObjectOfType(Krz3dsDatabase* database, std::uint32_t typeId,
                                   std::uint32_t n) noexcept
{
    ObjectKind kind{};
    if (!KindOfType(typeId, kind)) return nullptr;
    return detail3ds::NthObject(database, kind, n);
}

std::uint32_t Krz3dsObjectCountOfType(Krz3dsDatabase* database, std::uint32_t typeId) noexcept
{
    ObjectKind kind{};
    if (!KindOfType(typeId, kind)) return 0;
    return detail3ds::ObjectCount(database, kind);
}

void Krz3dsDeleteObject(Krz3dsDatabase* database, const char* name) noexcept
{
    Krz3dsChunk* object = Krz3dsFindObject(database, name);
    if (!object) return;
    Krz3dsClearChunk(object);
    Krz3dsMarkObjectsStale(database);
}

// Positions obtained before this call no longer hold, since the next query renumbers the objects.
void Krz3dsDeleteNthObjectOfType(Krz3dsDatabase* database, std::uint32_t typeId,
                                 std::uint32_t n) noexcept
{
    Krz3dsChunk* object = Krz3dsNthObjectOfType(database, typeId, n);
    if (!object) return;
    Krz3dsClearChunk(object);
    Krz3dsMarkObjectsStale(database);
}

// A name the source doesn't have copies nothing and records no error. Both databases must be mesh
// or project files, as a library has no place for objects.
void Krz3dsCopyObject(Krz3dsDatabase* target, Krz3dsDatabase* source, const char* name) noexcept
{
    if (!target || !source || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!MeshOrProject(source) || !MeshOrProject(target)) return;
    Krz3dsChunk* object = Krz3dsFindObject(source, name);
    if (!object) return;
    CopyObjectChunk(target, object);
}

void Krz3dsCopyNthObjectOfType(Krz3dsDatabase* target, Krz3dsDatabase* source,
                               std::uint32_t typeId, std::uint32_t n) noexcept
{
    if (!target || !source) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!MeshOrProject(source) || !MeshOrProject(target)) return;
    Krz3dsChunk* object = Krz3dsNthObjectOfType(source, typeId, n);
    if (!object) return;
    CopyObjectChunk(target, object);
}

// To be called after any change to the object chunks that the index doesn't know of. The rebuild
// is put off to the next query, so many changes in a row cost a single rebuild.
void Krz3dsMarkObjectsStale(Krz3dsDatabase* database) noexcept
{
    if (!database) return;
    database->objectsStale = 1;
    DropObjectLookups(database);
}

// ---- Materials -------------------------------------------------------------------------------

Krz3dsChunk* Krz3dsFindMaterial(Krz3dsDatabase* database, const char* name) noexcept
{
    if (!database || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (!FreshMaterials(database)) return nullptr;
    const std::int64_t position =
        LookUp(database->lookups->materialNames, database->materials, name);
    return position < 0 ? nullptr : database->materials->entries[position].chunk;
}

Krz3dsChunk* Krz3dsMaterialAt(Krz3dsDatabase* database, std::uint32_t index) noexcept
{
    if (!FreshMaterials(database)) return nullptr;
    return index < database->materials->count ? database->materials->entries[index].chunk : nullptr;
}

std::uint32_t Krz3dsMaterialCount(Krz3dsDatabase* database) noexcept
{
    if (!FreshMaterials(database)) return 0;
    return database->materials->count;
}

void Krz3dsMaterialNames(Krz3dsDatabase* database, Krz3dsNameList** list) noexcept
{
    if (!list) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!FreshMaterials(database)) return;
    Krz3dsFreeNameList(list);
    *list = Krz3dsNewNameList(0);
    for (std::uint32_t i = 0; *list && i < database->materials->count; ++i)
        if (!Krz3dsAppendName(*list, database->materials->entries[i].name)) return;
}

void Krz3dsDeleteMaterial(Krz3dsDatabase* database, const char* name) noexcept
{
    Krz3dsChunk* entry = Krz3dsFindMaterial(database, name);
    if (!entry) return;
    Krz3dsClearChunk(entry);
    Krz3dsMarkMaterialsStale(database);
}

void Krz3dsDeleteMaterialAt(Krz3dsDatabase* database, std::uint32_t index) noexcept
{
    Krz3dsChunk* entry = Krz3dsMaterialAt(database, index);
    if (!entry) return;
    Krz3dsClearChunk(entry);
    Krz3dsMarkMaterialsStale(database);
}

void Krz3dsCopyMaterial(Krz3dsDatabase* target, Krz3dsDatabase* source, const char* name) noexcept
{
    if (!target || !source || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // Just the target is checked here, because the search below checks the source's kind itself. A
    // library is allowed on both sides.
    if (!detail3ds::RequireKind(target, true, true, true)) return;
    Krz3dsChunk* entry = Krz3dsFindMaterial(source, name);
    if (!entry) return;
    CopyMaterialChunk(target, entry, name);
}

void Krz3dsCopyMaterialAt(Krz3dsDatabase* target, Krz3dsDatabase* source,
                          std::uint32_t index) noexcept
{
    if (!target || !source) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!detail3ds::RequireKind(target, true, true, true)) return;
    Krz3dsChunk* entry = Krz3dsMaterialAt(source, index);
    if (!entry) return;
    Krz3dsChunk* nameChunk = Krz3dsFindSibling(entry->children, MAT_NAME);
    if (!nameChunk) {
        Krz3dsRecordError(ERR_INVALID_CHUNK);
        return;
    }
    const char* name = detail3ds::ChunkText(nameChunk);
    if (!name) return;
    CopyMaterialChunk(target, entry, name);
}

void Krz3dsMarkMaterialsStale(Krz3dsDatabase* database) noexcept
{
    if (!database) return;
    database->materialsStale = 1;
    DropMaterialLookups(database);
}

// ---- Keyframer nodes -----------------------------------------------------------------------

char* Krz3dsNodeIndexName(Krz3dsChunk* node) noexcept
{
    if (!node) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (Krz3dsErrorPending()) return nullptr;
    Krz3dsChunk* headerChunk = Krz3dsFindSibling(node->children, NODE_HDR);
    auto* header = Krz3dsChunkDataAs<Krz3dsNodeHeaderData>(headerChunk, Krz3dsLayout::NodeHeader);
    if (Krz3dsErrorPending()) return nullptr;
    const char* name = header && header->name ? header->name : "";
    const char* instance = nullptr;
    // Object nodes can be instanced, so their instance name is added after a dot: "Box" with
    // instance "01" gives "Box.01". An instance name that is present but empty gives "Box.", which
    // differs from a node without one.
    if (node->id == OBJECT_NODE_TAG) {
        Krz3dsChunk* instanceChunk = Krz3dsFindSibling(node->children, INSTANCE_NAME);
        if (instanceChunk) {
            instance = detail3ds::ChunkText(instanceChunk);
            if (!instance) return nullptr;
        }
    }
    const std::size_t nameLength = std::strlen(name);
    const std::size_t instanceLength = instance ? std::strlen(instance) : 0;
    // One byte for the end, plus one for the dot if there is an instance: "Box.01" takes 3 + 3 + 1
    // = 7.
    char* text = static_cast<char*>(KrzMalloc(nameLength + (instance ? instanceLength + 1 : 0) + 1));
    if (!text) {
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    std::memcpy(text, name, nameLength);
    std::size_t length = nameLength;
    if (instance) {
        text[length++] = '.';
        std::memcpy(text + length, instance, instanceLength);
        length += instanceLength;
    }
    text[length] = '\0';
    return text;
}

Krz3dsChunk* Krz3dsFindNode(Krz3dsDatabase* database, const char* name, std::uint32_t tag) noexcept
{
    if (!database || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    const PositionList* nodes = NodesOfTag(database, tag);
    if (!nodes) return nullptr;
    NameTable& table = database->lookups->nodeNames[tag - AMBIENT_NODE_TAG];
    // Built at the first search for this tag. A tag without nodes still gets a table of 8 empty
    // slots, so it counts as built and isn't made again each time.
    if (!table.capacity && !BuildNameTable(table, database->nodes, nodes)) return nullptr;
    const std::int64_t position = LookUp(table, database->nodes, name);
    return position < 0 ? nullptr : database->nodes->entries[position].chunk;
}

Krz3dsChunk* Krz3dsNthNode(Krz3dsDatabase* database, std::uint32_t n, std::uint32_t tag) noexcept
{
    const PositionList* nodes = NodesOfTag(database, tag);
    if (!nodes || n >= nodes->count) return nullptr;
    return database->nodes->entries[nodes->positions[n]].chunk;
}

std::uint32_t Krz3dsNodeCount(Krz3dsDatabase* database, std::uint32_t tag) noexcept
{
    const PositionList* nodes = NodesOfTag(database, tag);
    return nodes ? nodes->count : 0;
}

void Krz3dsNodeNames(Krz3dsDatabase* database, std::uint32_t tag, Krz3dsNameList** list) noexcept
{
    if (!list) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    const PositionList* nodes = NodesOfTag(database, tag);
    if (!nodes) return;
    Krz3dsFreeNameList(list);
    *list = Krz3dsNewNameList(0);
    for (std::uint32_t i = 0; *list && i < nodes->count; ++i) {
        const char* name = database->nodes->entries[nodes->positions[i]].name;
        // Nodes without a name are listed as empty strings instead of being left out, so list
        // positions agree with Krz3dsNthNode.
        if (!Krz3dsAppendName(*list, name ? name : "")) return;
    }
}

// Deletes a node and, for a camera or spotlight, its target node too. A missing target node is no
// error.
void Krz3dsDeleteNode(Krz3dsDatabase* database, const char* name, std::uint32_t tag) noexcept
{
    Krz3dsChunk* node = Krz3dsFindNode(database, name, tag);
    if (!node) return;
    const std::uint32_t targetTag = TargetTagOf(tag);
    // Both nodes are looked up before either is cleared, so an error in the second search leaves
    // the pair whole.
    Krz3dsChunk* targetNode = targetTag ? Krz3dsFindNode(database, name, targetTag) : nullptr;
    if (Krz3dsErrorPending()) return;
    Krz3dsClearChunk(node);
    if (targetNode) Krz3dsClearChunk(targetNode);
    Krz3dsMarkNodesStale(database);
}

void Krz3dsDeleteNthNode(Krz3dsDatabase* database, std::uint32_t n, std::uint32_t tag) noexcept
{
    Krz3dsChunk* node = Krz3dsNthNode(database, n, tag);
    if (!node) return;
    char* name = Krz3dsNodeIndexName(node);
    if (!name) return;
    Krz3dsDeleteNode(database, name, tag);
    KrzFree(name);
}

void Krz3dsCopyNode(Krz3dsDatabase* target, Krz3dsDatabase* source, const char* name,
                    std::uint32_t tag) noexcept
{
    if (!target || !source || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!MeshOrProject(source) || !MeshOrProject(target)) return;
    Krz3dsChunk* node = Krz3dsFindNode(source, name, tag);
    if (!node) return;
    if (!Krz3dsKfDataOf(target->root)) return;
    const std::uint32_t targetTag = TargetTagOf(tag);
    if (targetTag) {
        // Recurses one level at most, because the target tags have no companion of their own. If
        // the source lacks the target node, nothing is copied for it and the main node still is.
        Krz3dsCopyNode(target, source, name, targetTag);
        if (Krz3dsErrorPending()) return;
    }
    PlaceNodeCopy(target, node, name, tag);
}

void Krz3dsCopyNthNode(Krz3dsDatabase* target, Krz3dsDatabase* source, std::uint32_t n,
                       std::uint32_t tag) noexcept
{
    if (!target || !source) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (!MeshOrProject(source) || !MeshOrProject(target)) return;
    Krz3dsChunk* node = Krz3dsNthNode(source, n, tag);
    if (!node) return;
    // The full index name, as Krz3dsFindNode matches it.
    char* name = Krz3dsNodeIndexName(node);
    if (!name) return;
    PlaceNodeCopy(target, node, name, tag);
    const std::uint32_t targetTag = TargetTagOf(tag);
    // The target node is found by name, which is why the name is kept until after this call.
    if (targetTag && !Krz3dsErrorPending()) Krz3dsCopyNode(target, source, name, targetTag);
    KrzFree(name);
}

// To be called after nodes were added, cleared or renamed. It drops the tag lists together with
// the per-tag name tables, since both hold positions in the index about to be replaced.
void Krz3dsMarkNodesStale(Krz3dsDatabase* database) noexcept
{
    if (!database) return;
    database->nodesStale = 1;
    DropNodeLookups(database);
}

} // namespace krzsdk
