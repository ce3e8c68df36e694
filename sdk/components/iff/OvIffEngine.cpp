/*
 * Writes and reads nested IFF chunks on a VfilStream, with 32-bit or 64-bit offsets chosen by the
 * template argument. The stream holds a stack of levels, and a level has at most one current
 * chunk, with its size, the bytes used so far and its alignment. A group is the current chunk of
 * one level while its members live on the level pushed above it. Writers begin, fill and end
 * chunks, innermost first; readers take a header, then read or skip the data, or enter and leave
 * the group. Failures are recorded as the stream library's last error.
 */
#include "components/iff/OvIffEngine.h"

#include "foundation/KrzMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace krzsdk {

const OvIffId OvIffIdFOR4("FOR4"), OvIffIdCAT4("CAT4"), OvIffIdLIS4("LIS4"), OvIffIdPRO4("PRO4");
const OvIffId OvIffIdFOR8("FOR8"), OvIffIdCAT8("CAT8"), OvIffIdLIS8("LIS8"), OvIffIdPRO8("PRO8");
const OvIffId OvIffIdFORM("FORM"), OvIffIdCAT("CAT "), OvIffIdLIST("LIST"), OvIffIdPROP("PROP");
// Of these, EOVC, FRAM, GRUP and SHAP have no row in kClassTable, so Classify gives them no class
// flags and they take the alignment of the level around them.
const OvIffId OvIffIdGEND("GEND"), OvIffIdPATH("PATH"), OvIffIdINCL("INCL"), OvIffIdEOVC("EOVC"),
    OvIffIdFRAM("FRAM"), OvIffIdGRUP("GRUP"), OvIffIdSHAP("SHAP");

namespace {

// One row of what Classify knows about an identifier. The mask is the alignment minus one: 1 pads
// data to 2 bytes, 3 to 4 bytes and 7 to 8 bytes.
struct ClassEntry {
    OvIffId id;
    std::int64_t mask;
    std::uint32_t flags;
};

constexpr std::uint32_t kGroupForm = OvIffClassGroup | OvIffClassTopLevel | OvIffClassForm | OvIffClassReserved;
constexpr std::uint32_t kGroupCat = OvIffClassGroup | OvIffClassTopLevel | OvIffClassCatalogue | OvIffClassReserved;
constexpr std::uint32_t kGroupList =
    OvIffClassGroup | OvIffClassTopLevel | OvIffClassHoldsProperties | OvIffClassList | OvIffClassReserved;
// Without the top-level flag a property group is refused at the bottom of the stack, and Classify
// accepts it solely when the parent level carries OvIffClassList, which kGroupList supplies.
constexpr std::uint32_t kGroupProp = OvIffClassGroup | OvIffClassNeedsList | OvIffClassProperty | OvIffClassReserved;

// The fourth character selects the alignment: a 4 means 4 bytes, an 8 means 8 bytes, and the plain
// names mean 2. Identifiers are four characters long, so the plain CAT has a trailing space. A new
// group kind needs a row here, or it is handled as a data chunk.
const ClassEntry kClassTable[] = {
    {OvIffId("FOR4"), 3, kGroupForm}, {OvIffId("FORM"), 1, kGroupForm}, {OvIffId("FOR8"), 7, kGroupForm},
    {OvIffId("CAT4"), 3, kGroupCat},  {OvIffId("CAT "), 1, kGroupCat},  {OvIffId("CAT8"), 7, kGroupCat},
    {OvIffId("LIS4"), 3, kGroupList}, {OvIffId("LIST"), 1, kGroupList}, {OvIffId("LIS8"), 7, kGroupList},
    {OvIffId("PRO4"), 3, kGroupProp}, {OvIffId("PROP"), 1, kGroupProp}, {OvIffId("PRO8"), 7, kGroupProp},
    {OvIffId("GEND"), 3, OvIffClassReserved}, {OvIffId("PATH"), 3, OvIffClassReserved},
    {OvIffId("INCL"), 3, 0},
};

// Upper limit for the search that replaces the size of FRAM, GRUP and SHAP chunks; the buffer of
// this size lies on the stack of OvIffReadChunkHeader.
constexpr std::size_t kReadAhead = 4096;

// The size field of an "EOVC" marker.
template <typename Offset>
constexpr std::uint64_t kUnknownZero = sizeof(Offset) == 4 ? 0x80000000ull : 0x8000000000000000ull;

// Records the code and hands it back, so that a caller can set the last error and return it in one
// expression.
unsigned Fail(unsigned code) noexcept { return VfilSetLastError(code); }

template <typename Offset>
constexpr std::int64_t H = OvIffHeaderSize<Offset>;

// Stands in for the parent's room when no parent bounds the chunk. It stays 15 below the largest
// offset, so a size accepted against it can still be rounded up to 8 bytes without leaving the
// range of Offset.
template <typename Offset>
constexpr std::int64_t TopRoom() noexcept
{
    return sizeof(Offset) == 4 ? 0x7FFFFFF0LL : 0x7FFFFFFFFFFFFFF0LL;
}

// The open mode is kept in the flags of the bottom level, so it has to be asked there and not on
// the current level, however deep the stack is.
template <typename Offset>
bool Sequential(VfilStream<Offset>* s) noexcept
{
    return (s->bottom.flags & VfilModeSequential) != 0;
}

template <typename Offset>
bool ReadingStream(VfilStream<Offset>* s) noexcept
{
    return (s->bottom.flags & VfilModeRead) != 0;
}

// Frees the level for its next chunk. Class flags and alignment stay behind until Classify sets
// them anew, which is why code that asks about a chunk checks the identifier first.
template <typename Offset>
void ClearChunk(VfilIffContext<Offset>* level) noexcept
{
    level->identifier = 0;
    level->size = 0;
    level->count = 0;
    level->flags &= ~(VfilLevelWriting | VfilLevelHeaderRead);
}

// Works because a mask is a power of two minus one: 10 with mask 3 gives (10 + 3) & ~3 = 12, and
// 12 stays 12.
std::int64_t RoundUp(std::int64_t value, std::int64_t mask) noexcept { return (value + mask) & ~mask; }

// Lays out a header in big-endian order whatever the host. With 32-bit offsets it is 8 bytes,
// identifier and size, so a size of 260 ends in 00 00 01 04. With 64-bit offsets it is 16 bytes:
// identifier, four zero bytes, then an 8-byte size. Unknown sizes are negative and so go out with
// the top bit set.
template <typename Offset>
void PutHeader(unsigned char* out, OvIffId id, Offset size) noexcept
{
    out[0] = static_cast<unsigned char>(id.value >> 24);
    out[1] = static_cast<unsigned char>(id.value >> 16);
    out[2] = static_cast<unsigned char>(id.value >> 8);
    out[3] = static_cast<unsigned char>(id.value);
    if constexpr (sizeof(Offset) == 4) {
        const auto v = static_cast<std::uint32_t>(size);
        for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    } else {
        std::memset(out + 4, 0, 4);
        const auto v = static_cast<std::uint64_t>(size);
        for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<unsigned char>(v >> (56 - 8 * i));
    }
}

std::uint32_t GetBig32(const unsigned char* p) noexcept
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint64_t GetBig64(const unsigned char* p) noexcept
{
    return (std::uint64_t(GetBig32(p)) << 32) | GetBig32(p + 4);
}

// Writes zero bytes raw: 0 or the error.
template <typename Offset>
unsigned WriteZeros(VfilStream<Offset>* s, std::int64_t n) noexcept
{
    static const unsigned char zeros[16] = {};
    while (n > 0) {
        const std::int64_t piece = std::min<std::int64_t>(n, sizeof zeros);
        // A short write that left no recorded error becomes 40, so the result cannot be 0 when
        // bytes are missing.
        if (WriteRaw(s, zeros, static_cast<Offset>(piece)) != piece) return VfilLastError() ? VfilLastError() : Fail(40);
        n -= piece;
    }
    return 0;
}

template <typename Offset>
unsigned WriteHeaderRaw(VfilStream<Offset>* s, OvIffId id, Offset size) noexcept
{
    unsigned char header[16];
    PutHeader<Offset>(header, id, size);
    if (WriteRaw(s, header, static_cast<Offset>(H<Offset>)) != H<Offset>)
        return VfilLastError() ? VfilLastError() : Fail(40);
    return 0;
}

bool GroupPrefix(const char (&text)[5]) noexcept
{
    return std::strncmp(text, "FOR", 3) == 0 || std::strncmp(text, "CAT", 3) == 0 || std::strncmp(text, "LIS", 3) == 0 ||
           std::strncmp(text, "PRO", 3) == 0;
}

// Sets the level's identifier, size, class and alignment; an error leaves no chunk current.
template <typename Offset>
unsigned Classify(VfilStream<Offset>* s, OvIffId id, Offset size) noexcept
{
    VfilIffContext<Offset>* level = s->current;
    level->identifier = id.value;
    level->size = size;
    level->flags &= ~VfilLevelClassMask;
    // A chunk on the bottom level starts from 2-byte alignment; a nested one starts from its
    // parent's mask and can raise but not lower it. A FORM inside a FOR4 keeps max(3, 1) = 3,
    // while a FOR8 inside a FORM gets 7.
    const bool top = level->parent == nullptr;
    std::int64_t mask = top ? 1 : level->parent->alignmentMask;
    char text[5];
    id.ToText(text);
    if (top && std::strncmp(text, "FOR", 3) != 0 && std::strncmp(text, "CAT", 3) != 0 && std::strncmp(text, "LIS", 3) != 0) {
        ClearChunk(level);
        return Fail(OvIffErrorTopLevel);
    }
    const ClassEntry* entry = nullptr;
    for (const ClassEntry& candidate : kClassTable)
        if (candidate.id == id) {
            entry = &candidate;
            break;
        }
    // A group name with an unlisted digit, such as FOR6, has an alignment this code does not know,
    // so it is an error instead of being taken for a data chunk.
    if (!entry && GroupPrefix(text) && text[3] >= '0' && text[3] <= '9') {
        ClearChunk(level);
        return Fail(OvIffErrorGroupVariant);
    }
    std::uint32_t flags = 0;
    if (entry) {
        flags = entry->flags;
        mask = std::max(mask, entry->mask);
    }
    level->flags |= flags;
    level->alignmentMask = static_cast<Offset>(mask);
    // A group holds at least its 4-byte type, so a size of 0 cannot be real. It is treated as kind
    // 1, the size that is still to be patched.
    if ((flags & OvIffClassGroup) && size == 0) level->size = OvIffUnknown<Offset>(1);
    // The prefix test above lets a name such as FORX through at the bottom level; having no table
    // row, it lacks the top-level flag and is stopped here.
    if (top && !(flags & OvIffClassTopLevel)) {
        ClearChunk(level);
        return Fail(OvIffErrorTopLevel);
    }
    if ((flags & OvIffClassProperty) && !(level->parent && (level->parent->flags & OvIffClassList))) {
        ClearChunk(level);
        return Fail(OvIffErrorPropertyPlace);
    }
    return 0;
}

// The function-local static makes the registration happen once for each offset width.
// OvIffBeginChunk and OvIffReserveChunk call this before they create a chunk, so the stream layer
// holds the finishing function by the time one could be left open.
template <typename Offset>
void InstallFinish() noexcept
{
    static const bool installed = (VfilSetFinishChunks<Offset>(&OvIffFinishChunks<Offset>), true);
    (void)installed;
}

// The bytes of the file after the position, or -1 when the stream's length is not known.
template <typename Offset>
std::int64_t BytesLeft(VfilStream<Offset>* s) noexcept
{
    if (Sequential(s) || !ReadingStream(s) || s->size < 0) return -1;
    return static_cast<std::int64_t>(s->size) - static_cast<std::int64_t>(s->current->offset);
}

// Whether n more bytes of the current chunk can be read: the chunk's rest and the file's rest.
template <typename Offset>
unsigned CheckReadable(VfilStream<Offset>* s, std::int64_t n) noexcept
{
    // Called before buffers are allocated, so that a false size in a header fails here. With size
    // 100 and count 40, a request for 61 bytes is refused with OvIffErrorNoRoom; a request that
    // fits the chunk but passes the end of the file gets OvIffErrorBadSize.
    if (n < 0) return Fail(OvIffErrorBadSize);
    VfilIffContext<Offset>* level = s->current;
    if (level->identifier != 0 && level->size >= 0 && n > static_cast<std::int64_t>(level->size) - level->count)
        return Fail(OvIffErrorNoRoom);
    const std::int64_t left = BytesLeft(s);
    if (left >= 0 && n > left) return Fail(OvIffErrorBadSize);
    return 0;
}

// Both conditions matter: OvIffSkipChunk drops a group by zeroing the identifier alone, so the
// flag can still be set when no chunk is current.
template <typename Offset>
bool HeaderWasRead(const VfilIffContext<Offset>* level) noexcept
{
    return level->identifier != 0 && (level->flags & VfilLevelHeaderRead) != 0;
}

} // namespace

// The new level must start without chunk state or class bits; otherwise its first OvIffBeginChunk
// could report a chunk as current already, or a class test could answer for a chunk that is not
// there.
template <typename Offset>
VfilIffContext<Offset>* OvIffPushLevel(VfilStream<Offset>* s) noexcept
{
    VfilIffContext<Offset>* level = VfilPushLevel(s);
    if (level) level->flags &= ~(VfilLevelWriting | VfilLevelHeaderRead | VfilLevelClassMask);
    return level;
}

// Kind 1 gives the catalogue, 2 the list, and any other value the form, each in the variant whose
// digit matches the offset width: 4 for 32-bit, 8 for 64-bit offsets.
template <typename Offset>
const OvIffId& OvIffGroupId(int kind) noexcept
{
    if constexpr (sizeof(Offset) == 4)
        return kind == 1 ? OvIffIdCAT4 : kind == 2 ? OvIffIdLIS4 : OvIffIdFOR4;
    else
        return kind == 1 ? OvIffIdCAT8 : kind == 2 ? OvIffIdLIS8 : OvIffIdFOR8;
}

// --- writing -----------------------------------------------------------------------------------

template <typename Offset>
unsigned OvIffBeginChunk(VfilStream<Offset>* s, OvIffId id, std::int64_t size) noexcept
{
    // A negative size means that the length is not known yet. Members of a group are begun on the
    // level that OvIffBeginGroup pushed, so a chunk still being written on this same level is an
    // error, not nesting.
    if (!s || !s->file) return Fail(24);
    InstallFinish<Offset>();
    VfilIffContext<Offset>* level = s->current;
    if (level->flags & VfilLevelWriting) return Fail(OvIffErrorChunkCurrent);
    if (size > std::numeric_limits<Offset>::max() - H<Offset>) return Fail(OvIffErrorBadSize);
    if (const unsigned error = Classify(s, id, size < 0 ? OvIffUnknown<Offset>(0) : static_cast<Offset>(size)))
        return error;
    // Kind 1 promises that OvIffEndChunk seeks back and patches the size. A sequential stream gets
    // kind 2 instead, whose end is found through a marker in the data.
    if (size < 0) {
        level->size = OvIffUnknown<Offset>(Sequential(s) ? 2 : 1);
    } else if (level->parent && level->parent->size >= 0) {
        // The header counts against the parent's room too: with 32-bit offsets and 100 bytes left
        // in the parent, the largest size accepted is 92.
        const std::int64_t room = static_cast<std::int64_t>(level->parent->end) - level->offset;
        if (size + H<Offset> > room) {
            ClearChunk(level);
            return Fail(OvIffErrorNoRoom);
        }
    }
    if (const unsigned error = WriteHeaderRaw(s, id, level->size)) {
        ClearChunk(level);
        return error;
    }
    level->flags = (level->flags & ~VfilLevelHeaderRead) | VfilLevelWriting;
    level->count = 0;
    return 0;
}

template <typename Offset>
std::int64_t OvIffWrite(VfilStream<Offset>* s, const void* bytes, std::int64_t n) noexcept
{
    if (!s || !s->file || n <= 0 || !bytes) return 0;
    VfilIffContext<Offset>* level = s->current;
    // With no chunk being written the bytes go straight to the stream and no count is kept.
    if (!(level->flags & VfilLevelWriting)) return WriteRaw(s, bytes, static_cast<Offset>(std::min<std::int64_t>(n, std::numeric_limits<Offset>::max())));
    // A write that does not fit is refused whole, not cut: with size 10 and count 8, writing 4
    // bytes returns 0 and leaves the count at 8.
    if (level->size >= 0 && n > static_cast<std::int64_t>(level->size) - level->count) {
        Fail(OvIffErrorNoRoom);
        return 0;
    }
    if (n > std::numeric_limits<Offset>::max()) {
        Fail(OvIffErrorBadSize);
        return 0;
    }
    const Offset got = WriteRaw(s, bytes, static_cast<Offset>(n));
    if (got > 0) level->count = static_cast<Offset>(level->count + got);
    return got;
}

template <typename Offset>
unsigned OvIffEndChunk(VfilStream<Offset>* s) noexcept
{
    if (!s || !s->file) return Fail(24);
    VfilIffContext<Offset>* level = s->current;
    if (!(level->flags & VfilLevelWriting)) {
        // Ending a chunk that is being read means skipping the rest of it, so callers can use the
        // same call in both directions.
        if (HeaderWasRead(level)) return OvIffSkipChunk(s);
        return 0;
    }
    unsigned result = 0;
    const bool group = (level->flags & OvIffClassGroup) != 0;
    // With 64-bit offsets a group gets no padding of its own at the end.
    const bool noEndPadding = group && sizeof(Offset) == 8;
    const std::int64_t count = level->count;
    if (level->size >= 0) {
        // A chunk begun with a known size must have been filled exactly, since its header is
        // already written. On a mismatch no padding follows, but the level is still cleared below.
        if (count != level->size)
            result = Fail(OvIffErrorBadSize);
        else if (!noEndPadding)
            result = WriteZeros(s, RoundUp(count, level->alignmentMask) - count);
    } else {
        std::int64_t padded = count;
        if (!noEndPadding) {
            // The data is padded to the chunk's alignment and then to 4 or 8 bytes by offset
            // width. With 32-bit offsets, mask 1 and a count of 10, both steps together give 12,
            // so two zero bytes are written.
            padded = RoundUp(RoundUp(count, level->alignmentMask), sizeof(Offset) == 4 ? 3 : 7);
            result = WriteZeros(s, padded - count);
        }
        if (result == 0 && level->size == OvIffUnknown<Offset>(1)) {
            const std::int64_t width = sizeof(Offset);
            unsigned char field[8];
            // The field records the count without padding, in big-endian order. For a group, the
            // count must by now cover its type and its members, which is why OvIffEndGroup pops
            // the member level first.
            for (std::int64_t i = 0; i < width; ++i)
                field[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(count) >> (8 * (width - 1 - i)));
            // The size field is the last part of the header in both layouts, so it lies its own
            // width before the data. With padded 12 and width 4 this goes back 16 bytes, writes 4
            // and goes forward 12, which ends where it began.
            if (SeekDirect(s, static_cast<Offset>(-(padded + width)), 1) != 0 ||
                WriteRaw(s, field, static_cast<Offset>(width)) != width || SeekDirect(s, static_cast<Offset>(padded), 1) != 0)
                result = Fail(OvIffErrorSystem);
        } else if (result == 0 && level->size == OvIffUnknown<Offset>(2) && !group) {
            // The marker tells a reader where data of kind 2 stops. Groups do not get one, because
            // OvIffEndGroup has already written a GEND for them.
            result = WriteHeaderRaw(s, OvIffIdEOVC, OvIffUnknown<Offset>(0));
        }
    }
    ClearChunk(level);
    return result;
}

template <typename Offset>
unsigned OvIffWriteChunk(VfilStream<Offset>* s, OvIffId id, std::int64_t size, const void* data) noexcept
{
    if (size < 0) return Fail(OvIffErrorBadSize);
    if (size > 0 && !data) return Fail(24);
    if (const unsigned error = OvIffBeginChunk(s, id, size)) return error;
    if (size > 0 && OvIffWrite(s, data, size) != size) {
        const unsigned error = VfilLastError() ? VfilLastError() : Fail(40);
        // The chunk is dropped without OvIffEndChunk, so no padding follows incomplete data; bytes
        // already written stay in the stream. The error is saved first and returned unchanged.
        ClearChunk(s->current);
        return error;
    }
    return OvIffEndChunk(s);
}

template <typename Offset>
unsigned OvIffWriteChunkWithWord(VfilStream<Offset>* s, OvIffId id, std::int64_t n, const void* data,
                                 std::uint32_t word) noexcept
{
    if (n < 0) return Fail(OvIffErrorBadSize);
    if (n > 0 && !data) return Fail(24);
    // The word is part of the payload: 10 bytes of data make a chunk of size 14. It is written as
    // it lies in memory, unlike the big-endian header fields.
    if (const unsigned error = OvIffBeginChunk(s, id, n + 4)) return error;
    if (OvIffWrite(s, &word, 4) != 4 || (n > 0 && OvIffWrite(s, data, n) != n)) {
        const unsigned error = VfilLastError() ? VfilLastError() : Fail(40);
        ClearChunk(s->current);
        return error;
    }
    return OvIffEndChunk(s);
}

template <typename Offset>
unsigned OvIffBeginGroup(VfilStream<Offset>* s, OvIffId id, OvIffId type) noexcept
{
    if (!s || !s->file) return Fail(24);
    // The first character of a group type must be 7-bit, and the check comes before anything is
    // written.
    if (type.value & 0x80000000u) return Fail(OvIffErrorGroupType);
    if (s->current->depth >= OvIffMaxDepth) return Fail(OvIffErrorTooDeep);
    if (const unsigned error = OvIffBeginChunk(s, id, -1)) return error;
    const unsigned char bytes[4] = {static_cast<unsigned char>(type.value >> 24), static_cast<unsigned char>(type.value >> 16),
                                    static_cast<unsigned char>(type.value >> 8), static_cast<unsigned char>(type.value)};
    // The type goes through OvIffWrite so that it counts as the first 4 bytes of the group's data.
    // Offsets of group ends rely on this.
    if (OvIffWrite(s, bytes, 4) != 4) {
        const unsigned error = VfilLastError() ? VfilLastError() : Fail(40);
        ClearChunk(s->current);
        return error;
    }
    s->current->groupType = type.value;
    // Members need a level of their own, because this one stays occupied by the group until
    // OvIffEndGroup.
    if (!OvIffPushLevel(s)) return VfilLastError();
    return 0;
}

template <typename Offset>
unsigned OvIffEndGroup(VfilStream<Offset>* s) noexcept
{
    if (!s || !s->file) return Fail(24);
    VfilIffContext<Offset>* level = s->current;
    VfilIffContext<Offset>* parent = level->parent;
    if (!parent) return 0;
    if (!(parent->flags & VfilLevelWriting)) {
        if (HeaderWasRead(parent)) return OvIffLeaveGroup(s);
        return 0;
    }
    unsigned result = 0;
    // A member still open is ended first, because the group's size can be settled only after its
    // last byte.
    if (level->flags & VfilLevelWriting) result = OvIffEndChunk(s);
    // The size of such a group cannot be patched later, so a GEND header of size 0 marks where its
    // members stop.
    if (result == 0 && Sequential(s) && parent->size < 0) result = WriteHeaderRaw(s, OvIffIdGEND, static_cast<Offset>(0));
    ClearChunk(level);
    VfilPopLevel(s);
    const unsigned ended = OvIffEndChunk(s);
    // The level is popped and the group ended even after a failure, so the stack stays balanced;
    // the earlier error is the one reported.
    return result ? result : ended;
}

// Inside a chunk the text gets a closing NUL, so 5 characters take 6 bytes and a chunk of known
// size must allow for it. Outside a chunk just the characters are written.
template <typename Offset>
unsigned OvIffWriteText(VfilStream<Offset>* s, const char* text, std::int64_t length) noexcept
{
    if (!s || !s->file || !text || length < 0) return Fail(24);
    if (!(s->current->flags & VfilLevelWriting)) {
        if (length > 0 && WriteRaw(s, text, static_cast<Offset>(length)) != length) return VfilLastError() ? VfilLastError() : Fail(40);
        return 0;
    }
    if (length > 0 && OvIffWrite(s, text, length) != length) return VfilLastError() ? VfilLastError() : Fail(40);
    const char nul = '\0';
    if (OvIffWrite(s, &nul, 1) != 1) return VfilLastError() ? VfilLastError() : Fail(40);
    return 0;
}

template <typename Offset>
unsigned OvIffWriteString(VfilStream<Offset>* s, const char* text) noexcept
{
    if (!text) return Fail(24);
    return OvIffWriteText(s, text, static_cast<std::int64_t>(std::strlen(text)));
}

template <typename Offset>
void* OvIffReserveChunk(VfilStream<Offset>* s, OvIffId id, std::int64_t size) noexcept
{
    if (!s || !s->file) {
        Fail(24);
        return nullptr;
    }
    VfilIffContext<Offset>* level = s->current;
    if (level->identifier != 0) {
        Fail(OvIffErrorChunkCurrent);
        return nullptr;
    }
    // The limit leaves room for the header and for the alignment padding, at most 7 bytes, so that
    // their sum still fits Offset.
    if (size < 0 || size > std::numeric_limits<Offset>::max() - 2 * H<Offset>) {
        Fail(OvIffErrorBadSize);
        return nullptr;
    }
    InstallFinish<Offset>();
    if (Classify(s, id, static_cast<Offset>(size)) != 0) return nullptr;
    const std::int64_t rounded = RoundUp(size, level->alignmentMask);
    if (level->parent && level->parent->size >= 0 &&
        rounded + H<Offset> > static_cast<std::int64_t>(level->parent->end) - level->offset) {
        ClearChunk(level);
        Fail(OvIffErrorNoRoom);
        return nullptr;
    }
    // Header, data and padding are reserved together. With 32-bit offsets, size 10 and mask 3 this
    // asks for 8 + 12 = 20 bytes, and the caller gets the address 8 bytes in. The memory belongs
    // to the stream.
    auto* area = static_cast<unsigned char*>(ReserveRaw(s, static_cast<Offset>(H<Offset> + rounded)));
    if (!area) {
        ClearChunk(level);
        return nullptr;
    }
    PutHeader<Offset>(area, id, static_cast<Offset>(size));
    std::memset(area + H<Offset> + size, 0, static_cast<std::size_t>(rounded - size));
    // An identifier with neither flag set is the mark of a reserved chunk, and OvIffCommitChunk
    // accepts no other state. The size is set again because Classify turns 0 into an unknown size
    // for groups.
    level->flags &= ~(VfilLevelWriting | VfilLevelHeaderRead);
    level->size = static_cast<Offset>(size);
    level->count = 0;
    return area + H<Offset>;
}

template <typename Offset>
unsigned OvIffCommitChunk(VfilStream<Offset>* s, std::int64_t n) noexcept
{
    if (!s || !s->file) return Fail(24);
    // A negative n changes nothing and leaves the reservation current, whereas 0 commits the full
    // reserved size.
    if (n < 0) return 0;
    VfilIffContext<Offset>* level = s->current;
    if (level->identifier == 0 || (level->flags & (VfilLevelWriting | VfilLevelHeaderRead)) || !s->reusable)
        return Fail(OvIffErrorBadSize);
    const std::int64_t reserved = level->size;
    if (n == 0) n = reserved;
    // The reserved padding may be used as data: for size 10 and mask 3, up to 12 bytes can be
    // committed. Committing 5 rewrites the header with 5, zeroes 3 bytes and passes on 8 + 8 bytes
    // with 32-bit offsets.
    if (n > RoundUp(reserved, level->alignmentMask)) return Fail(OvIffErrorBadSize);
    auto* area = static_cast<unsigned char*>(s->reusable);
    if (n != reserved) PutHeader<Offset>(area, OvIffId(level->identifier), static_cast<Offset>(n));
    const std::int64_t padded = RoundUp(n, level->alignmentMask);
    std::memset(area + H<Offset> + n, 0, static_cast<std::size_t>(padded - n));
    const unsigned result = CommitRaw(s, static_cast<Offset>(H<Offset> + padded));
    ClearChunk(level);
    return result;
}

// Closes what is still open from the innermost level down to the bottom one. The first error stops
// it and leaves the remaining levels as they are.
template <typename Offset>
unsigned OvIffFinishChunks(VfilStream<Offset>* s) noexcept
{
    if (!s) return 0;
    for (;;) {
        if (s->current->flags & VfilLevelWriting) {
            if (const unsigned error = OvIffEndChunk(s)) return error;
        }
        if (s->current == &s->bottom) return 0;
        VfilIffContext<Offset>* before = s->current;
        if (const unsigned error = OvIffEndGroup(s)) return error;
        // OvIffEndGroup returns 0 without popping when the parent has no chunk. The level is
        // popped here in that case, or the loop would not end.
        if (s->current == before) VfilPopLevel(s);
    }
}

// --- reading -----------------------------------------------------------------------------------

template <typename Offset>
unsigned OvIffReadChunkHeader(VfilStream<Offset>* s, OvIffId* id, std::int64_t* size) noexcept
{
    if (!s || !s->file) return Fail(24);
    VfilIffContext<Offset>* level = s->current;
    // Asking again returns the header already held and reads nothing, so a chunk must be skipped
    // or read to its end with OvIffSkipChunk before the next header can be seen. A GEND is not
    // repeated in this way.
    if (HeaderWasRead(level) && level->identifier != OvIffIdGEND.value) {
        if (id) *id = OvIffId(level->identifier);
        if (size) *size = level->size;
        return (level->flags & OvIffClassGroup) ? OvIffGroup : OvIffOk;
    }
    VfilIffContext<Offset>* parent = level->parent;
    const bool boundedByParent = parent && parent->size >= 0;
    std::int64_t room = TopRoom<Offset>();
    if (boundedByParent) {
        room = static_cast<std::int64_t>(parent->end) - level->offset;
        // Exactly no room is the normal end of a group of known size; a remainder too small for a
        // header means that the sizes do not agree.
        if (room == 0) return OvIffEnd;
        if (room < H<Offset>) return Fail(OvIffErrorNoHeaderRoom);
    }
    unsigned char header[16];
    const Offset got = ReadRaw(s, header, static_cast<Offset>(H<Offset>));
    if (got == 0) {
        ClearChunk(level);
        // A group whose size is known cannot end before it.
        if (boundedByParent) return Fail(OvIffErrorNothingRead);
        return OvIffEnd;
    }
    if (got < H<Offset>) {
        ClearChunk(level);
        return Fail(OvIffErrorShortRead);
    }
    const OvIffId chunk(GetBig32(header));
    Offset chunkSize = 0;
    constexpr std::uint64_t top = sizeof(Offset) == 4 ? 0x80000000ull : 0x8000000000000000ull;
    const std::uint64_t raw = sizeof(Offset) == 4 ? GetBig32(header + 4) : GetBig64(header + 8);
    if (raw & top) {
        // With the top bit set the field holds a kind from 0 to 3 instead of a length. For 32-bit
        // offsets 0x80000001 is kind 1, while 0x80000010 is refused.
        if ((raw & ~top) > 3) {
            ClearChunk(level);
            return Fail(parent ? OvIffErrorBadSize : OvIffErrorTopLevel);
        }
        chunkSize = OvIffUnknown<Offset>(static_cast<unsigned>(raw & 3));
    } else {
        chunkSize = static_cast<Offset>(raw);
        const std::int64_t left = BytesLeft(s);
        // The size is tested against the parent's rest without the header and against the file's
        // rest, which was measured after the header had been read. Where the file length is
        // unknown, the first test stands alone.
        if (static_cast<std::int64_t>(raw) > room - H<Offset> || (left >= 0 && static_cast<std::int64_t>(raw) > left)) {
            ClearChunk(level);
            return Fail(OvIffErrorBadSize);
        }
    }
    if (const unsigned error = Classify(s, chunk, chunkSize)) return error;
    level->flags = (level->flags & ~VfilLevelWriting) | VfilLevelHeaderRead;
    level->count = 0;
    const bool group = (level->flags & OvIffClassGroup) != 0;
    if (group) {
        if (level->size >= 0 && level->size < 4) {
            ClearChunk(level);
            return Fail(OvIffErrorBadSize);
        }
        unsigned char type[4];
        // Read through OvIffRead so that the type is included in the group's count, just as it is
        // when writing.
        if (OvIffRead(s, type, 4) != 4) {
            const unsigned error = VfilLastError();
            ClearChunk(level);
            return error ? error : Fail(OvIffErrorShortRead);
        }
        level->groupType = GetBig32(type);
    } else if (ReadingStream(s) && level->size >= 0 && (chunk == OvIffIdFRAM || chunk == OvIffIdGRUP || chunk == OvIffIdSHAP)) {
        // These chunks of old writers carry no usable size: it runs to the next one of them.
        unsigned char ahead[kReadAhead];
        std::int64_t want = static_cast<std::int64_t>(kReadAhead);
        if (boundedByParent) want = std::min(want, room - H<Offset>);
        // The look-ahead uses the raw calls and pushes its bytes back, so the count stays 0 and
        // the data can still be read normally.
        const Offset read = want > 0 ? ReadRaw(s, ahead, static_cast<Offset>(want)) : 0;
        if (read > 0) PushBackRaw(s, ahead, read);
        std::int64_t found = read;
        // The search goes in steps of 2, the smallest alignment used. If the next such identifier
        // stands at byte 20, the size becomes 20; if none is seen, it becomes the number of bytes
        // looked at.
        for (std::int64_t at = 0; at + 4 <= read; at += 2) {
            const OvIffId here(GetBig32(ahead + at));
            if (here == OvIffIdFRAM || here == OvIffIdGRUP || here == OvIffIdSHAP) {
                found = at;
                break;
            }
        }
        level->size = static_cast<Offset>(found);
    }
    if (chunk == OvIffIdGEND) {
        if (parent) {
            // The parent's offset lies just behind its type, so adding 4 gives the size from the
            // start of its data. With the parent at 12 and this level at 120 after the GEND
            // header, the size is 112, which includes that header.
            const std::int64_t distance = static_cast<std::int64_t>(level->offset) - parent->offset + 4;
            if (parent->size == OvIffUnknown<Offset>(1)) {
                parent->size = static_cast<Offset>(distance);
                // Once the end is known, a further header read on this level finds no room left
                // and reports the end again.
                parent->end = static_cast<Offset>(parent->offset - 4 + distance);
            } else if (parent->size >= 0 && parent->size != distance) {
                return Fail(OvIffErrorGroupEnd);
            }
        }
        return OvIffEnd;
    }
    if (chunk == OvIffIdPATH) return Fail(OvIffErrorPath);
    if (id) *id = chunk;
    if (size) *size = level->size;
    return group ? OvIffGroup : OvIffOk;
}

template <typename Offset>
std::int64_t OvIffRead(VfilStream<Offset>* s, void* buffer, std::int64_t n) noexcept
{
    if (!s || !s->file || !buffer || n <= 0) return 0;
    VfilIffContext<Offset>* level = s->current;
    if (level->identifier == 0) return ReadRaw(s, buffer, static_cast<Offset>(std::min<std::int64_t>(n, std::numeric_limits<Offset>::max())));
    // Unlike OvIffWrite, a request that is too long is shortened: with size 10 and count 8, asking
    // for 4 reads 2 and records OvIffErrorNoRoom. Callers must compare the result with what they
    // asked for.
    if (level->size >= 0 && n > static_cast<std::int64_t>(level->size) - level->count) {
        Fail(OvIffErrorNoRoom);
        n = static_cast<std::int64_t>(level->size) - level->count;
        if (n <= 0) return 0;
    }
    n = std::min<std::int64_t>(n, std::numeric_limits<Offset>::max());
    const Offset got = ReadRaw(s, buffer, static_cast<Offset>(n));
    if (got > 0) level->count = static_cast<Offset>(level->count + got);
    if (got < n) Fail(got <= 0 ? OvIffErrorNothingRead : Sequential(s) ? OvIffErrorShortSequential : OvIffErrorShortRead);
    return got > 0 ? got : 0;
}

template <typename Offset>
std::int64_t OvIffPushBack(VfilStream<Offset>* s, const void* bytes, std::int64_t n) noexcept
{
    if (!s || !s->file || n <= 0) return 0;
    VfilIffContext<Offset>* level = s->current;
    // No more than was read from this chunk can go back, otherwise the count would turn negative
    // and the position would move in front of the data.
    if (n > level->count) {
        Fail(OvIffErrorNoRoom);
        return 0;
    }
    const Offset back = PushBackRaw(s, bytes, static_cast<Offset>(n));
    level->count = static_cast<Offset>(level->count - back);
    return back;
}

// Returns the stream's reusable block, which the caller must not free and which a later read or
// reservation may move or overwrite.
template <typename Offset>
void* OvIffReadChunkData(VfilStream<Offset>* s, std::int64_t n) noexcept
{
    if (!s || !s->file) {
        Fail(24);
        return nullptr;
    }
    if (CheckReadable(s, n) != 0) return nullptr;
    // On a source of unknown length the buffer grows only as the data arrives.
    std::int64_t have = 0;
    const bool bounded = BytesLeft(s) >= 0;
    do {
        // With a known length one step suffices. Otherwise 200000 bytes are read in steps ending
        // at 65536, 131072 and 200000, so a false size costs little memory before the data runs
        // out.
        const std::int64_t step = bounded ? n : std::min(n, std::max<std::int64_t>(have * 2, 65536));
        // At least 1 byte is requested, so an empty chunk yields a valid pointer and null keeps
        // its meaning of failure.
        s->reusable = VfilBlockGrow(s->reusable, static_cast<std::size_t>(std::max<std::int64_t>(step, 1)), &s->ownedBlocks);
        if (!s->reusable) return nullptr;
        if (step > have) {
            const std::int64_t got = OvIffRead(s, static_cast<unsigned char*>(s->reusable) + have, step - have);
            if (got != step - have) return nullptr;
        }
        have = step;
    } while (have < n);
    return s->reusable;
}

template <typename Offset>
unsigned OvIffSkipChunk(VfilStream<Offset>* s) noexcept
{
    if (!s || !s->file) return Fail(24);
    VfilIffContext<Offset>* level = s->current;
    if (level->identifier == 0) return 0;
    if (level->flags & VfilLevelWriting) return OvIffEndChunk(s);
    // The position does not move here. After a group header is dropped, the next header read on
    // this level sees the group's first member; passing over the whole group takes OvIffEnterGroup
    // and OvIffLeaveGroup.
    if ((level->flags & OvIffClassGroup) || level->identifier == OvIffIdGEND.value || level->identifier == OvIffIdPATH.value) {
        level->identifier = 0;
        return 0;
    }
    std::int64_t size = level->size;
    bool endMarker = false;
    if (size < 0) {
        // Kind 2 has an end marker to look for. For the other unknown kinds nothing in the stream
        // tells where the data stops.
        if (level->size != OvIffUnknown<Offset>(2)) {
            ClearChunk(level);
            return Fail(Sequential(s) ? OvIffErrorBadSize : OvIffErrorUnpatchedSize);
        }
        size = level->count;
        endMarker = true;
    }
    // Covers the unread data and its padding: size 10, mask 3 and count 4 give 12 - 4 = 8 bytes.
    const std::int64_t distance = RoundUp(size, level->alignmentMask) - level->count;
    if (distance > 0) {
        if (const unsigned error = Seek(s, static_cast<Offset>(distance), 1)) {
            ClearChunk(level);
            return error;
        }
    }
    if (endMarker) {
        for (;;) {
            unsigned char word[4];
            if (ReadRaw(s, word, 4) != 4) {
                ClearChunk(level);
                return Fail(OvIffErrorNoEndMarker);
            }
            if (OvIffId(GetBig32(word)) != OvIffIdEOVC) continue;
            unsigned char rest[12];
            const Offset restSize = sizeof(Offset) == 4 ? 4 : 12;
            const Offset got = ReadRaw(s, rest, restSize);
            const std::uint64_t value = sizeof(Offset) == 4 ? GetBig32(rest) : GetBig64(rest + 4);
            if (got == restSize && value == kUnknownZero<Offset>) break;
            // The four letters can also occur in ordinary data. The bytes behind them are returned
            // so that the scan resumes right after the word; otherwise a marker beginning there
            // would be missed.
            if (got > 0) PushBackRaw(s, rest, got);
            if (got < restSize) {
                ClearChunk(level);
                return Fail(OvIffErrorNoEndMarker);
            }
        }
    }
    ClearChunk(level);
    return 0;
}

template <typename Offset>
void* OvIffReadChunk(VfilStream<Offset>* s, OvIffId* id, std::int64_t* size) noexcept
{
    if (!s || !s->file) {
        Fail(24);
        return nullptr;
    }
    if (s->current == &s->bottom) {
        Fail(OvIffErrorTopLevelRead);
        return nullptr;
    }
    OvIffId chunk;
    std::int64_t chunkSize = 0;
    // Null can also mean the end of the group or a nested group, not just a failure. A group
    // header stays current, so OvIffEnterGroup can then take it up without reading it again.
    if (OvIffReadChunkHeader(s, &chunk, &chunkSize) != OvIffOk) return nullptr;
    if (chunkSize < 0) {
        Fail(OvIffErrorBadSize);
        return nullptr;
    }
    // The skip that follows passes the padding and clears the level, so one call after another
    // walks through the members of a group.
    void* data = OvIffReadChunkData(s, chunkSize);
    if (!data) return nullptr;
    if (OvIffSkipChunk(s) != 0) return nullptr;
    if (id) *id = chunk;
    if (size) *size = chunkSize;
    return data;
}

// Like OvIffReadChunk, but the block belongs to the caller, who releases it with KrzFree, and
// later calls on the stream leave it alone.
template <typename Offset>
void* OvIffReadChunkAlloc(VfilStream<Offset>* s, OvIffId* id, std::int64_t* size) noexcept
{
    if (!s || !s->file) {
        Fail(24);
        return nullptr;
    }
    if (s->current == &s->bottom) {
        Fail(OvIffErrorTopLevelRead);
        return nullptr;
    }
    OvIffId chunk;
    std::int64_t chunkSize = 0;
    if (OvIffReadChunkHeader(s, &chunk, &chunkSize) != OvIffOk) return nullptr;
    if (chunkSize < 0 || CheckReadable(s, chunkSize) != 0) {
        Fail(OvIffErrorBadSize);
        return nullptr;
    }
    // An empty chunk still gets 1 byte, so a non-null result means success.
    void* block = KrzMalloc(static_cast<std::size_t>(std::max<std::int64_t>(chunkSize, 1)));
    if (!block) {
        Fail(OvIffErrorOutOfMemory);
        return nullptr;
    }
    if ((chunkSize > 0 && OvIffRead(s, block, chunkSize) != chunkSize) || OvIffSkipChunk(s) != 0) {
        KrzFree(block);
        return nullptr;
    }
    if (id) *id = chunk;
    if (size) *size = chunkSize;
    return block;
}

template <typename Offset>
unsigned OvIffEnterGroup(VfilStream<Offset>* s, OvIffId* id, OvIffId* type) noexcept
{
    if (!s || !s->file) return Fail(24);
    VfilIffContext<Offset>* level = s->current;
    if (!(HeaderWasRead(level) && (level->flags & OvIffClassGroup))) {
        const unsigned result = OvIffReadChunkHeader(s, nullptr, nullptr);
        // The data chunk's header stays current, so the caller can go on to read or skip its data.
        if (result == OvIffOk) return OvIffDataChunk;
        if (result == OvIffEnd) return OvIffEnd;
        if (result != OvIffGroup) {
            // On the bottom level a header with no type bytes behind it counts as the end, and the
            // recorded error is cleared to match.
            if (level == &s->bottom && result == OvIffErrorNothingRead) {
                VfilSetLastError(0);
                return OvIffEnd;
            }
            return result;
        }
    }
    if (level->depth >= OvIffMaxDepth) return Fail(OvIffErrorTooDeep);
    if (!OvIffPushLevel(s)) return VfilLastError();
    // The variable still points to the group's own level, which is now the parent of the current
    // one.
    if (id) *id = OvIffId(level->identifier);
    if (type) *type = OvIffId(level->groupType);
    return 0;
}

template <typename Offset>
unsigned OvIffLeaveGroup(VfilStream<Offset>* s) noexcept
{
    if (!s || !s->file) return Fail(24);
    VfilIffContext<Offset>* level = s->current;
    VfilIffContext<Offset>* parent = level->parent;
    if (!parent || parent->identifier == 0 || !(parent->flags & OvIffClassGroup)) return 0;
    unsigned result = 0;
    // A "GEND" already read ended the level.
    const bool ended = HeaderWasRead(level) && level->identifier == OvIffIdGEND.value;
    // Whether a GEND was seen has to be noted before this call, which wipes the identifier.
    ClearChunk(level);
    if (parent->size >= 0) {
        // The group's data starts 4 bytes before the parent's offset. A 32-bit FORM at position 0
        // has offset 12, so size 100 puts the end at 108. The seek is left out when the position
        // is already right.
        const std::int64_t end = static_cast<std::int64_t>(parent->offset) - 4 + parent->size;
        if (level->offset != end) result = Seek(s, static_cast<Offset>(end), 0);
    } else {
        // Without a size the members must be walked to find the end. Nested groups are entered and
        // left by recursion, whose depth OvIffEnterGroup limits.
        while (!ended) {
            unsigned r = OvIffReadChunkHeader(s, nullptr, nullptr);
            if (r == OvIffEnd) break;
            if (r == OvIffGroup) {
                r = OvIffEnterGroup(s, nullptr, nullptr);
                if (r == 0) r = OvIffLeaveGroup(s);
            } else if (r == OvIffOk) {
                r = OvIffSkipChunk(s);
            }
            if (r != 0) {
                result = r;
                break;
            }
        }
        if (result == 0) {
            unsigned char header[16];
            const Offset got = ReadRaw(s, header, static_cast<Offset>(H<Offset>));
            const std::uint64_t value = sizeof(Offset) == 4 ? GetBig32(header + 4) : GetBig64(header + 8);
            const bool marker = got == H<Offset> && OvIffId(GetBig32(header)) == OvIffIdEOVC &&
                                value == kUnknownZero<Offset>;
            // An EOVC marker behind the group is optional. Other bytes belong to whatever follows
            // and are put back.
            if (!marker && got > 0) PushBackRaw(s, header, got);
        }
        ClearChunk(s->current);
    }
    VfilPopLevel(s);
    // The group itself is finished as well, so the level below is ready for its next header.
    ClearChunk(s->current);
    return result;
}

template <typename Offset>
char* OvIffReadLine(VfilStream<Offset>* s, char* buffer, std::int64_t capacity) noexcept
{
    if (!s || !s->file || !buffer || capacity < 2) return nullptr;
    VfilIffContext<Offset>* level = s->current;
    const bool inChunk = HeaderWasRead(level) && !(level->flags & OvIffClassGroup);
    std::int64_t n = 0;
    bool readAny = false;
    while (n < capacity - 1) {
        // Stopping here keeps the end of a chunk from being recorded as an OvIffErrorNoRoom
        // failure.
        if (inChunk && level->size >= 0 && level->count >= level->size) break;
        char c = 0;
        const std::int64_t got = inChunk ? OvIffRead(s, &c, 1) : ReadRaw(s, &c, 1);
        if (got != 1) break;
        readAny = true;
        // A NUL is consumed but not stored, while a line end is kept in the buffer. After a
        // carriage return the line is complete, so a following newline comes back as a line of its
        // own.
        if (c == '\0') break;
        buffer[n++] = c;
        if (c == '\n' || c == '\r') break;
    }
    buffer[n] = '\0';
    // An empty string means that a NUL was read; null means that nothing was left. A line longer
    // than capacity - 1 is cut, and the next call continues it.
    return readAny ? buffer : nullptr;
}

// The template bodies are visible in this source alone, so a function used elsewhere must be
// listed here for both offset widths, or the program fails to link.
#define OV_IFF_INSTANTIATE(Offset)                                                                              \
    template const OvIffId& OvIffGroupId<Offset>(int) noexcept;                                                 \
    template VfilIffContext<Offset>* OvIffPushLevel<Offset>(VfilStream<Offset>*) noexcept;                      \
    template unsigned OvIffBeginChunk<Offset>(VfilStream<Offset>*, OvIffId, std::int64_t) noexcept;             \
    template std::int64_t OvIffWrite<Offset>(VfilStream<Offset>*, const void*, std::int64_t) noexcept;          \
    template unsigned OvIffEndChunk<Offset>(VfilStream<Offset>*) noexcept;                                      \
    template unsigned OvIffWriteChunk<Offset>(VfilStream<Offset>*, OvIffId, std::int64_t, const void*) noexcept; \
    template unsigned OvIffWriteChunkWithWord<Offset>(VfilStream<Offset>*, OvIffId, std::int64_t, const void*,  \
                                                      std::uint32_t) noexcept;                                  \
    template unsigned OvIffBeginGroup<Offset>(VfilStream<Offset>*, OvIffId, OvIffId) noexcept;                  \
    template unsigned OvIffEndGroup<Offset>(VfilStream<Offset>*) noexcept;                                      \
    template unsigned OvIffWriteString<Offset>(VfilStream<Offset>*, const char*) noexcept;                      \
    template unsigned OvIffWriteText<Offset>(VfilStream<Offset>*, const char*, std::int64_t) noexcept;          \
    template void* OvIffReserveChunk<Offset>(VfilStream<Offset>*, OvIffId, std::int64_t) noexcept;              \
    template unsigned OvIffCommitChunk<Offset>(VfilStream<Offset>*, std::int64_t) noexcept;                     \
    template unsigned OvIffFinishChunks<Offset>(VfilStream<Offset>*) noexcept;                                  \
    template unsigned OvIffReadChunkHeader<Offset>(VfilStream<Offset>*, OvIffId*, std::int64_t*) noexcept;      \
    template std::int64_t OvIffRead<Offset>(VfilStream<Offset>*, void*, std::int64_t) noexcept;                 \
    template std::int64_t OvIffPushBack<Offset>(VfilStream<Offset>*, const void*, std::int64_t) noexcept;       \
    template void* OvIffReadChunkData<Offset>(VfilStream<Offset>*, std::int64_t) noexcept;                      \
    template unsigned OvIffSkipChunk<Offset>(VfilStream<Offset>*) noexcept;                                     \
    template void* OvIffReadChunk<Offset>(VfilStream<Offset>*, OvIffId*, std::int64_t*) noexcept;               \
    template void* OvIffReadChunkAlloc<Offset>(VfilStream<Offset>*, OvIffId*, std::int64_t*) noexcept;          \
    template unsigned OvIffEnterGroup<Offset>(VfilStream<Offset>*, OvIffId*, OvIffId*) noexcept;                \
    template unsigned OvIffLeaveGroup<Offset>(VfilStream<Offset>*) noexcept;                                    \
    template char* OvIffReadLine<Offset>(VfilStream<Offset>*, char*, std::int64_t) noexcept;

OV_IFF_INSTANTIATE(std::int32_t)
OV_IFF_INSTANTIATE(std::int64_t)

#undef OV_IFF_INSTANTIATE

} // namespace krzsdk
