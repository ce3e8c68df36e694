/*
 * Builds, searches, copies and frees the in-memory tree of chunks, in which a parent points at its
 * first child and siblings are chained through next. It also reads, writes and patches the id and
 * length header of a chunk in the file, and moves the file past the data that precedes a chunk's
 * subchunks. Children put in by rank stand in descending rank, and a small hint table shared by
 * all trees shortens that search, so code that changes a child list or an id must also drop the
 * hints it makes stale. Failures go to the toolkit's error record, and several functions do
 * nothing while an error is pending. Two growable or fixed holders of names complete the set.
 */
#include "formats/polymodel/3ds/Krz3dsChunk.h"

#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsFile.h"
#include "formats/polymodel/3ds/Krz3dsInternal.h"
#include "foundation/KrzMemory.h"

#include <cstring>

namespace krzsdk {

namespace {

// Where the last few inserts by rank went. A child of rank r inserted into a parent goes before
// the parent's first child of lower rank; right after an insert of rank r that place is just
// after the inserted child, and it stays so until the parent's children change otherwise. So a
// run of inserts of one rank into one parent (a writer putting its objects) costs no walk over
// the children. Freeing a chunk drops the hints that name it; changing ids in place drops them all.
struct InsertHint {
    // Parent and inserted are borrowed pointers, used only to compare and to reach the link after
    // the inserted child. A null parent marks an empty slot, which matches no insert because
    // inserts refuse a null parent.
    Krz3dsChunk* parent;
    Krz3dsChunk* inserted;
    // The rank the child had when it was inserted; it is not computed again, which is why an id
    // changed in place makes the hint stale.
    int rank;
    std::uint64_t used;  // the least recently used hint makes room for a new one
};

constexpr int kHints = 8;
constexpr int kShortWalk = 8;
InsertHint gHints[kHints] = {};
// Goes up before each stored hint, so a used slot holds at least 1 and an empty one 0; empty slots
// are therefore filled before a live hint is evicted.
std::uint64_t gHintClock = 0;

// For changes that may break the rank order of one parent's list, such as an append or a spliced
// chain. Hints of other parents stay good.
void DropHintsOf(const Krz3dsChunk* parent) noexcept
{
    for (InsertHint& hint : gHints)
        if (hint.parent == parent) hint = InsertHint{};
}

} // namespace

void detail3ds::DropInsertHints() noexcept
{
    for (InsertHint& hint : gHints) hint = InsertHint{};
}

// Fills the id and length only when both reads succeeded, so on failure the chunk keeps its old
// values. An error pending from before the call also gives false.
bool Krz3dsReadChunkHeader(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    const std::uint16_t id = Krz3dsReadU16();
    const std::uint32_t length = Krz3dsReadU32();
    if (Krz3dsErrorPending()) return false;
    chunk->id = id;
    chunk->length = length;
    return true;
}

// The id is cut to 16 bits. If writing it fails, the length is not written.
bool Krz3dsWriteChunkHeader(std::uint32_t id, std::uint32_t length) noexcept
{
    return Krz3dsWriteU16(static_cast<std::uint16_t>(id)) && Krz3dsWriteU32(length);
}

// Lets a writer put a header before the size is known and correct it afterwards. Start is the
// position of the header and the length counts the header too: with start 100 and end 150, the
// value 50 goes to position 102, after the two-byte id, and the file is put back at 150 for the
// next chunk.
void Krz3dsFixChunkLength(std::int64_t start, std::int64_t end) noexcept
{
    if (Krz3dsErrorPending()) return;
    Krz3dsSeek(start + 2);
    Krz3dsWriteU32(static_cast<std::uint32_t>(end - start));
    Krz3dsSeek(end);
}

Krz3dsChunk* Krz3dsNewChunk(std::uint32_t id) noexcept
{
    Krz3dsChunk* chunk = detail3ds::NewRecord<Krz3dsChunk>();
    if (!chunk) {
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    // Both slots must say that no file position holds this chunk's data: CopyOne decides by
    // readSlot whether data is copied or handed over.
    chunk->id = id;
    chunk->readSlot = kKrz3dsNoSlot;
    chunk->writeSlot = kKrz3dsNoSlot;
    return chunk;
}

Krz3dsChunk* Krz3dsNewChunkWithData(std::uint32_t id) noexcept
{
    Krz3dsChunk* chunk = Krz3dsNewChunk(id);
    if (!chunk) return nullptr;
    // An id whose layout is None is a valid chunk without data, not a failure. When the data
    // cannot be made the chunk is freed, so the caller gets a complete chunk or null.
    if (Krz3dsLayoutOf(id).layout != Krz3dsLayout::None && !Krz3dsNewChunkData(chunk)) {
        Krz3dsFreeChunk(chunk);
        return nullptr;
    }
    return chunk;
}

// Frees the chunk, everything below it and also the siblings that follow it, so a chunk to be
// freed alone must first be unlinked with its next set to null. Pointers to it from a parent or an
// earlier sibling are not changed; the caller resets them.
void Krz3dsFreeChunk(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) return;
    // Children are spliced in front of the chunk's siblings, so the whole tree is freed in one
    // loop whatever its depth or width. Only the hints that name a freed chunk go: a put that
    // frees a scratch chunk must not send every later insert on a walk of its parent's list.
    while (chunk) {
        // An insert writes through the inserted child's next, so a hint left behind here would
        // make it write into freed memory.
        for (InsertHint& hint : gHints)
            if (hint.parent == chunk || hint.inserted == chunk) hint = InsertHint{};
        if (chunk->children) {
            Krz3dsChunk* last = chunk->children;
            while (last->next) last = last->next;
            // With children B and C under A and D after A, C is linked to D and A to B, so the
            // loop goes on through B, C and D without recursion.
            last->next = chunk->next;
            chunk->next = chunk->children;
            chunk->children = nullptr;
        }
        Krz3dsChunk* next = chunk->next;
        Krz3dsFreeChunkData(chunk);
        KrzFree(chunk);
        chunk = next;
    }
}

// Empties the chunk but leaves it in its list: next is kept, so the siblings are untouched.
void Krz3dsClearChunk(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // The id, and with it the rank, changes below. The function is not told which parent's list
    // the chunk stands in, so it cannot pick out the affected hints and drops them all.
    detail3ds::DropInsertHints();
    Krz3dsFreeChunk(chunk->children);
    chunk->children = nullptr;
    Krz3dsFreeChunkData(chunk);
    chunk->id = NULL_CHUNK;
    chunk->length = 0;
    chunk->offset = 0;
    chunk->readSlot = kKrz3dsNoSlot;
    chunk->writeSlot = kKrz3dsNoSlot;
}

namespace {

// Depth first, in list order: a match deep under the first child wins over a direct second child.
// The start itself is tested, its siblings are not. The recursion goes as deep as the tree.
Krz3dsChunk* FindBelow(Krz3dsChunk* start, std::uint32_t id) noexcept
{
    if (start->id == id) return start;
    for (Krz3dsChunk* child = start->children; child; child = child->next)
        if (Krz3dsChunk* found = FindBelow(child, id)) return found;
    return nullptr;
}

} // namespace

// A null start just finds nothing; unlike the editing functions, this records no error.
Krz3dsChunk* Krz3dsFindChunk(Krz3dsChunk* start, std::uint32_t id) noexcept
{
    return start ? FindBelow(start, id) : nullptr;
}

// Tests the given chunk and those after it, without going down into children or back to earlier
// siblings.
Krz3dsChunk* Krz3dsFindSibling(Krz3dsChunk* first, std::uint32_t id) noexcept
{
    for (Krz3dsChunk* chunk = first; chunk; chunk = chunk->next)
        if (chunk->id == id) return chunk;
    return nullptr;
}

// Puts the child last whatever its rank. A child with siblings of its own brings the whole chain
// along.
void Krz3dsAppendChild(Krz3dsChunk* parent, Krz3dsChunk* child) noexcept
{
    if (!parent || !child) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    // The appended child may outrank those before it, and then the place after a hinted child need
    // no longer be the one a walk would find.
    DropHintsOf(parent);
    if (!parent->children) {
        parent->children = child;
        return;
    }
    Krz3dsChunk* last = parent->children;
    while (last->next) last = last->next;
    last->next = child;
}

// Keeps the list in descending rank, with equal ranks in order of insertion. Into children of
// ranks 26, 25 and 7, a MAT_ENTRY (25) goes after the 25 and before the 7.
void Krz3dsInsertChild(Krz3dsChunk* parent, Krz3dsChunk* child) noexcept
{
    if (!parent || !child) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    const int rank = Krz3dsChunkRank(child->id);
    // Points at the pointer to be changed, either the parent's children or some sibling's next, so
    // that inserting at the head needs no case of its own.
    Krz3dsChunk** link = nullptr;
    InsertHint* used = nullptr;
    for (InsertHint& hint : gHints) {
        if (hint.parent == parent && hint.rank == rank) {
            link = &hint.inserted->next;
            used = &hint;
            break;
        }
    }
    int walked = 0;
    if (!link) {
        link = &parent->children;
        // The test is >= so that a new child lands behind those of its own rank; with > a run of
        // equal children would come out reversed.
        while (*link && Krz3dsChunkRank((*link)->id) >= rank) {
            link = &(*link)->next;
            ++walked;
        }
    }
    Krz3dsChunk* after = *link;
    // The child may bring a chain of its own: the rest of the list follows its last sibling.
    Krz3dsChunk* last = child;
    while (last->next) last = last->next;
    last->next = after;
    *link = child;
    // Inserts of other ranks still go where their hints say; a chain may hold any ranks.
    if (last != child) {
        DropHintsOf(parent);
        return;
    }
    // A hint that was used is renewed below whatever the walk, because it must now name the new
    // child for the next one to follow it.
    if (!used) {
        // A short walk costs less than the hint it would evict: the children put into a chunk
        // just made (a handful each) must not push out the hints of the long lists a writer
        // keeps filling.
        if (walked < kShortWalk) return;
        for (InsertHint& hint : gHints)
            if (!used || hint.used < used->used) used = &hint;
    }
    *used = {parent, child, rank, ++gHintClock};
}

// Gives the caller an emptied chunk of this id to fill: the first such child, kept at its place in
// the list, or else a new one inserted by rank. Neither comes with data, and the parent owns the
// result.
Krz3dsChunk* Krz3dsReplaceChild(Krz3dsChunk* parent, std::uint32_t id) noexcept
{
    if (!parent) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    // Stops before anything is emptied, so a pending error leaves the existing child and its data
    // as they were.
    if (Krz3dsErrorPending()) return nullptr;
    for (Krz3dsChunk* child = parent->children; child; child = child->next) {
        if (child->id != id) continue;
        detail3ds::DropInsertHints();
        Krz3dsFreeChunk(child->children);
        child->children = nullptr;
        Krz3dsFreeChunkData(child);
        child->length = 0;
        child->offset = 0;
        child->readSlot = kKrz3dsNoSlot;
        child->writeSlot = kKrz3dsNoSlot;
        return child;
    }
    Krz3dsChunk* child = Krz3dsNewChunk(id);
    if (!child) return nullptr;
    Krz3dsInsertChild(parent, child);
    return child;
}

namespace {

// Copies a chunk and its subtree recursively. On failure the partial copy is freed and null goes
// up through each level.
Krz3dsChunk* CopyOne(Krz3dsChunk* source) noexcept
{
    Krz3dsChunk* copy = Krz3dsNewChunk(source->id);
    if (!copy) return nullptr;
    copy->length = source->length;
    copy->offset = source->offset;
    copy->readSlot = source->readSlot;
    copy->writeSlot = source->writeSlot;
    if (source->data) {
        if (source->readSlot == kKrz3dsNoSlot) {
            Krz3dsCopyChunkData(source, copy);
            // The data copy reports failure only through the error record here. This works because
            // Krz3dsCopyChunk refuses to start with an error pending, which would otherwise look
            // like a failed copy.
            if (Krz3dsErrorPending()) {
                Krz3dsFreeChunk(copy);
                return nullptr;
            }
        } else {
            // Data that has a read slot changes owner instead of being duplicated. The source is
            // left without it, so that it is not freed twice, and for this reason the source
            // cannot be const.
            copy->data = source->data;
            source->data = nullptr;
        }
    }
    // Children are linked at the tail in source order, not by rank, so a list built with appends
    // keeps its order in the copy.
    Krz3dsChunk** tail = &copy->children;
    for (Krz3dsChunk* child = source->children; child; child = child->next) {
        Krz3dsChunk* childCopy = CopyOne(child);
        if (!childCopy) {
            Krz3dsFreeChunk(copy);
            return nullptr;
        }
        *tail = childCopy;
        tail = &childCopy->next;
    }
    return copy;
}

} // namespace

// Copies the chunk and what is below it; the siblings after the chunk are not followed.
Krz3dsChunk* Krz3dsCopyChunk(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return nullptr;
    }
    if (Krz3dsErrorPending()) return nullptr;
    return CopyOne(chunk);
}

// The higher the rank, the earlier Krz3dsInsertChild places the chunk. Only the order of the
// numbers matters, and ids with one rank keep their order of insertion. Ids not listed get 0 and
// go behind all ranked siblings.
int Krz3dsChunkRank(std::uint32_t id) noexcept
{
    switch (id) {
    case NULL_CHUNK: return 35;
    case SMAGIC: return 34;
    case LMAGIC: return 33;
    case M3DMAGIC: return 32;
    case M3D_VERSION: return 31;
    case MDATA: return 30;
    case KFDATA: return 29;
    case COLOR_24: return 28;
    case LIN_COLOR_24: return 27;
    case MESH_VERSION: return 26;
    case MAT_ENTRY: return 25;
    case KFHDR: return 24;
    case MASTER_SCALE: return 23;
    case VIEWPORT_LAYOUT: return 22;
    case LO_SHADOW_BIAS: return 21;
    case SHADOW_MAP_SIZE: return 20;
    case SHADOW_FILTER: return 19;
    case RAY_BIAS: return 18;
    case O_CONSTS: return 17;
    case AMBIENT_LIGHT: return 16;
    case SOLID_BGND: return 15;
    case BIT_MAP: return 14;
    case V_GRADIENT: return 13;
    case USE_BIT_MAP:
    case USE_SOLID_BGND:
    case USE_V_GRADIENT: return 12;
    case FOG: return 11;
    case LAYER_FOG: return 10;
    case DISTANCE_CUE: return 9;
    case DEFAULT_VIEW: return 8;
    case NAMED_OBJECT: return 7;
    case KFSEG: return 6;
    case KFCURTIME: return 5;
    // One shared rank lets these nodes stay in the order they were inserted, however their kinds
    // are mixed.
    case OBJECT_NODE_TAG:
    case CAMERA_NODE_TAG:
    case TARGET_NODE_TAG:
    case L_TARGET_NODE_TAG:
    case SPOTLIGHT_NODE_TAG: return 4;
    case AMBIENT_NODE_TAG: return 3;
    case N_TRI_OBJECT:
    case N_DIRECT_LIGHT:
    case N_CAMERA: return 2;
    case OBJ_HIDDEN: return 1;
    default: return 0;
    }
}

// Tells what lies between a chunk's header and its first subchunk. The size counts bytes without
// the header and has a meaning only for Fixed: an N_CAMERA has 32 bytes of its own, so its
// subchunks start 38 bytes from the start of the chunk. The other kinds carry 0 and are measured
// while reading.
Krz3dsLeadingInfo Krz3dsLeadingOf(std::uint32_t id) noexcept
{
    using L = Krz3dsLeading;
    switch (id) {
    case M3DMAGIC: case CMAGIC: case MLIBMAGIC: case MATMAGIC: case SMAGIC: case LMAGIC:
    case MDATA: case KFDATA: case MAT_ENTRY:
    case AMBIENT_NODE_TAG: case OBJECT_NODE_TAG: case CAMERA_NODE_TAG: case TARGET_NODE_TAG:
    case LIGHT_NODE_TAG: case L_TARGET_NODE_TAG: case SPOTLIGHT_NODE_TAG:
    case AMBIENT_LIGHT: case SOLID_BGND: case DEFAULT_VIEW: case N_TRI_OBJECT:
    case XDATA_SECTION: case XDATA_ENTRY:
    case MAT_AMBIENT: case MAT_DIFFUSE: case MAT_SPECULAR:
    case MAT_SHININESS: case MAT_SHIN2PCT: case MAT_SHIN3PCT: case MAT_TRANSPARENCY:
    case MAT_XPFALL: case MAT_REFBLUR: case MAT_SELF_ILPCT:
    case MAT_TEXMAP: case MAT_SPECMAP: case MAT_OPACMAP: case MAT_REFLMAP: case MAT_BUMPMAP:
    case MAT_TEX2MAP: case MAT_SHINMAP: case MAT_SELFIMAP: case MAT_TEXMASK: case MAT_TEX2MASK:
    case MAT_OPACMASK: case MAT_BUMPMASK: case MAT_SHINMASK: case MAT_SPECMASK:
    case MAT_SELFIMASK: case MAT_REFLMASK:
        return {L::Nothing, 0};
    case NAMED_OBJECT: case MAT_NAME: case MAT_MAPNAME: case BIT_MAP: case VIEW_CAMERA:
    case PROC_NAME: case INSTANCE_NAME:
        return {L::String, 0};
    case NODE_HDR: return {L::NodeHeader, 0};
    case KFHDR: return {L::KfHeader, 0};
    case FACE_ARRAY: return {L::FaceArray, 0};
    case INT_PERCENTAGE: case SHADOW_MAP_SIZE: case SHADOW_SAMPLES: case NODE_ID:
        return {L::Fixed, 2};
    case COLOR_24: return {L::Fixed, 3};
    case M3D_VERSION: case MESH_VERSION: case FLOAT_PERCENTAGE: case MASTER_SCALE:
    case LO_SHADOW_BIAS: case HI_SHADOW_BIAS: case V_GRADIENT: case KFCURTIME: case MORPH_SMOOTH:
    case VPDATA:
        return {L::Fixed, 4};
    case KFSEG: return {L::Fixed, 8};
    case DL_LOCAL_SHADOW2: return {L::Fixed, 10};
    case COLOR_F: case O_CONSTS: case N_DIRECT_LIGHT: case MAT_ACUBIC: case PIVOT:
        return {L::Fixed, 12};
    case VIEWPORT_LAYOUT: return {L::Fixed, 14};
    case FOG: case DISTANCE_CUE: case LAYER_FOG: case VIEW_TOP: case VIEW_BOTTOM: case VIEW_LEFT:
    case VIEW_RIGHT: case VIEW_FRONT: case VIEW_BACK:
        return {L::Fixed, 16};
    case DL_SPOTLIGHT: return {L::Fixed, 20};
    case BOUNDBOX: return {L::Fixed, 24};
    case VIEW_USER: return {L::Fixed, 28};
    case N_CAMERA: return {L::Fixed, 32};
    case MESH_MATRIX: return {L::Fixed, 48};
    // An id not listed is taken as data to its end, so Krz3dsSkipLeadingData passes over its body
    // in one go and no subchunks are looked for in it.
    default: return {L::Whole, 0};
    }
}

// Expects the file just after the chunk's header, with id and length already read into the chunk.
// It leaves the file at the first subchunk, or at the chunk's end when the data is all there is.
void Krz3dsSkipLeadingData(Krz3dsChunk* chunk) noexcept
{
    if (!chunk) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return;
    }
    if (Krz3dsErrorPending()) return;
    const Krz3dsLeadingInfo leading = Krz3dsLeadingOf(chunk->id);
    switch (leading.kind) {
    case Krz3dsLeading::Nothing: return;
    case Krz3dsLeading::Fixed: Krz3dsSkipBytes(leading.size); return;
    // The length of a string is known only by reading it, so it is read to move the file and the
    // text is freed at once.
    case Krz3dsLeading::String: KrzFree(Krz3dsReadString(64)); return;
    case Krz3dsLeading::NodeHeader:
        KrzFree(Krz3dsReadString(64));
        Krz3dsSkipBytes(6);
        return;
    case Krz3dsLeading::KfHeader:
        Krz3dsSkipBytes(2);
        KrzFree(Krz3dsReadString(513));
        Krz3dsSkipBytes(4);
        return;
    case Krz3dsLeading::FaceArray: {
        // The face count decides the size at 8 bytes a face: a count of 12 skips 96 bytes, and the
        // subchunks follow.
        const std::uint16_t count = Krz3dsReadU16();
        Krz3dsSkipBytes(8u * count);
        return;
    }
    case Krz3dsLeading::Whole:
        // The length includes the header. A bare header has nothing to skip, and a smaller length
        // read from a file must not take the subtraction below zero.
        if (chunk->length > kKrz3dsChunkHeaderSize)
            Krz3dsSkipBytes(chunk->length - kKrz3dsChunkHeaderSize);
        return;
    }
}

// Makes an index of a fixed number of zeroed entries for the caller to fill. With a count of 0 no
// entry array is allocated.
Krz3dsNameIndex* Krz3dsNewNameIndex(std::uint32_t count) noexcept
{
    Krz3dsNameIndex* index = detail3ds::NewRecord<Krz3dsNameIndex>();
    if (!index) {
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    if (count) {
        index->entries =
            static_cast<Krz3dsNameIndexEntry*>(KrzCalloc(count, sizeof(Krz3dsNameIndexEntry)));
        if (!index->entries) {
            KrzFree(index);
            Krz3dsRecordError(ERR_NO_MEM);
            return nullptr;
        }
    }
    index->count = count;
    return index;
}

// The index owns its names, so they must come from the allocator KrzFree belongs to. The caller's
// pointer is set to null, which makes a second call do nothing.
void Krz3dsFreeNameIndex(Krz3dsNameIndex** index) noexcept
{
    if (!index || !*index) return;
    for (std::uint32_t i = 0; i < (*index)->count; ++i) KrzFree((*index)->entries[i].name);
    KrzFree((*index)->entries);
    KrzFree(*index);
    *index = nullptr;
}

// The count is the number of names the list holds from the start, as null slots to be filled by
// index. A list made with 3 gets its first appended name at index 3; one made with 0 is empty with
// room for 5.
Krz3dsNameList* Krz3dsNewNameList(std::uint32_t count) noexcept
{
    Krz3dsNameList* list = detail3ds::NewRecord<Krz3dsNameList>();
    if (!list) {
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    const std::uint32_t capacity = count ? count : 5;
    list->names = static_cast<char**>(KrzCalloc(capacity, sizeof(char*)));
    if (!list->names) {
        KrzFree(list);
        Krz3dsRecordError(ERR_NO_MEM);
        return nullptr;
    }
    list->count = count;
    list->capacity = capacity;
    return list;
}

// Stores its own copy, so the caller keeps the name passed in. When memory is short the count and
// the names held stay as they were.
bool Krz3dsAppendName(Krz3dsNameList* list, const char* name) noexcept
{
    if (!list || !name) {
        Krz3dsRecordError(ERR_INVALID_ARG);
        return false;
    }
    if (list->count == list->capacity) {
        // Room grows by five slots when full, so a sixth name takes a list from 5 to 10.
        const std::uint32_t capacity = list->capacity + 5;
        auto* names = static_cast<char**>(KrzRealloc(list->names, capacity * sizeof(char*)));
        if (!names) {
            Krz3dsRecordError(ERR_NO_MEM);
            return false;
        }
        // Krz3dsFreeNameList frees every slot up to the capacity, so the new ones must be null and
        // not whatever the reallocation left there.
        for (std::uint32_t i = list->capacity; i < capacity; ++i) names[i] = nullptr;
        list->names = names;
        list->capacity = capacity;
    }
    char* copy = detail3ds::CopyText(name);
    if (!copy) {
        Krz3dsRecordError(ERR_NO_MEM);
        return false;
    }
    list->names[list->count++] = copy;
    return true;
}

void Krz3dsFreeNameList(Krz3dsNameList** list) noexcept
{
    if (!list || !*list) return;
    // Goes to the capacity, not the count, which relies on unused slots being null.
    for (std::uint32_t i = 0; i < (*list)->capacity; ++i) KrzFree((*list)->names[i]);
    KrzFree((*list)->names);
    KrzFree(*list);
    *list = nullptr;
}

} // namespace krzsdk
