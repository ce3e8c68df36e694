// The in-memory 3DS chunk tree: Krz3dsChunk nodes (a chunk owns its data record, its children and,
// through `next`, the siblings after it), tree operations, the chunk order ranks, the leading data
// of containers, chunk headers, and the data records of Krz3dsChunkData.h read lazily from the
// file a chunk was loaded from. Name indexes and name lists are the small owned lists the
// database and record operations hand out. Failures are recorded in the toolkit's error list.
#pragma once

#include "formats/polymodel/3ds/Krz3dsChunkData.h"
#include "formats/polymodel/3ds/Krz3dsChunkIds.h"

#include <cstdint>

namespace krzsdk {

struct Krz3dsChunk {
    std::uint32_t id;        // 0-65535
    std::uint32_t length;    // header included; for chunks built in memory a hint until written
    std::uint32_t offset;    // of the header in the file read from (0 when built in memory)
    Krz3dsDataRecord* data;   // owned; null while not read or without own data
    Krz3dsChunk* next;       // owned by the chain
    Krz3dsChunk* children;   // owned
    std::uint8_t readSlot;   // file the data can be (re)read from; 255 for none
    std::uint8_t writeSlot;  // file last written to; 255 for none
};

inline constexpr std::uint32_t kKrz3dsChunkHeaderSize = 6;

// Headers.
bool Krz3dsReadChunkHeader(Krz3dsChunk* chunk) noexcept;
bool Krz3dsWriteChunkHeader(std::uint32_t id, std::uint32_t length) noexcept;
// Writes end - start as the length of the chunk whose header is at start; ends at end.
void Krz3dsFixChunkLength(std::int64_t start, std::int64_t end) noexcept;

// Tree.
Krz3dsChunk* Krz3dsNewChunk(std::uint32_t id) noexcept;
Krz3dsChunk* Krz3dsNewChunkWithData(std::uint32_t id) noexcept;
// Frees the chunk, its data, its children and every sibling after it.
void Krz3dsFreeChunk(Krz3dsChunk* chunk) noexcept;
// Frees children and data; the chunk stays linked as an empty chunk (id 0).
void Krz3dsClearChunk(Krz3dsChunk* chunk) noexcept;
// Depth-first, parent before children, from `start` itself; start's siblings are not searched.
Krz3dsChunk* Krz3dsFindChunk(Krz3dsChunk* start, std::uint32_t id) noexcept;
Krz3dsChunk* Krz3dsFindSibling(Krz3dsChunk* first, std::uint32_t id) noexcept;
void Krz3dsAppendChild(Krz3dsChunk* parent, Krz3dsChunk* child) noexcept;
// Before the first child of lower rank, else last.
void Krz3dsInsertChild(Krz3dsChunk* parent, Krz3dsChunk* child) noexcept;
// The parent's first direct child of that id, emptied in place, or a new one inserted by rank.
Krz3dsChunk* Krz3dsReplaceChild(Krz3dsChunk* parent, std::uint32_t id) noexcept;
// The chunk and its descendants (not its siblings). Data that can be read again moves to the
// copy; other data is copied.
Krz3dsChunk* Krz3dsCopyChunk(Krz3dsChunk* chunk) noexcept;
int Krz3dsChunkRank(std::uint32_t id) noexcept;

// Leading data: what stands before a chunk's sub-chunks.
enum class Krz3dsLeading : std::uint8_t {
    Nothing,    // a container: sub-chunks start right after the header
    Fixed,      // a fixed number of bytes, then sub-chunks
    String,     // one string, then sub-chunks
    NodeHeader, // a string and 6 bytes, then sub-chunks
    KfHeader,   // a 16-bit value, a string and a 32-bit value, then sub-chunks
    FaceArray,  // a 16-bit count n and 8 * n bytes, then sub-chunks
    Whole       // the whole data; no sub-chunks
};
struct Krz3dsLeadingInfo {
    Krz3dsLeading kind;
    std::uint8_t size;  // for Fixed
};
Krz3dsLeadingInfo Krz3dsLeadingOf(std::uint32_t id) noexcept;
// With the file just after the chunk's header, moves past its leading data.
void Krz3dsSkipLeadingData(Krz3dsChunk* chunk) noexcept;

// Data.
// The chunk's data record, read from the file of its read slot on first use; null for ids
// without own data, for chunks that have none to read, and on failure (recorded).
Krz3dsDataRecord* Krz3dsChunkData(Krz3dsChunk* chunk) noexcept;
// A fresh record of the chunk's id (all values 0, strings empty, arrays empty); the chunk must
// have none. Null for ids without own data.
Krz3dsDataRecord* Krz3dsNewChunkData(Krz3dsChunk* chunk) noexcept;
void Krz3dsCopyChunkData(const Krz3dsChunk* from, Krz3dsChunk* to) noexcept;
// Writes the record on the file of the chunk's write slot, in the layout of its id.
void Krz3dsWriteChunkData(Krz3dsChunk* chunk) noexcept;
void Krz3dsFreeChunkData(Krz3dsChunk* chunk) noexcept;
// Frees the record when it can be read again from a registered file.
void Krz3dsDropChunkData(Krz3dsChunk* chunk) noexcept;
// Reads the data of the chunk and all its descendants and detaches them from their files.
void Krz3dsLoadAllData(Krz3dsChunk* chunk) noexcept;
// Sum of the chunk's bytes in its file (header included) as 16-bit little-endian words.
std::uint32_t Krz3dsChunkChecksum(Krz3dsChunk* chunk) noexcept;

// Typed data of a chunk, read on first use; null when the chunk has none of that layout. A null
// chunk (an optional chunk the file does not have) gives null without a word to the attached
// status: only a direct Krz3dsChunkData call reports it.
template <typename T>
T* Krz3dsChunkDataAs(Krz3dsChunk* chunk, Krz3dsLayout layout) noexcept
{
    if (!chunk) return nullptr;
    return Krz3dsDataAs<T>(Krz3dsChunkData(chunk), layout);
}

// Name lists.
struct Krz3dsNameIndexEntry {
    char* name;          // owned
    Krz3dsChunk* chunk;  // not owned
};

struct Krz3dsNameIndex {
    std::uint32_t count;
    Krz3dsNameIndexEntry* entries;
};

struct Krz3dsNameList {
    std::uint32_t count;
    std::uint32_t capacity;
    char** names;  // owned
};

Krz3dsNameIndex* Krz3dsNewNameIndex(std::uint32_t count) noexcept;
void Krz3dsFreeNameIndex(Krz3dsNameIndex** index) noexcept;
// A list of `count` empty names (capacity 5 when count is 0).
Krz3dsNameList* Krz3dsNewNameList(std::uint32_t count) noexcept;
// Appends a copy; a full list grows by 5.
bool Krz3dsAppendName(Krz3dsNameList* list, const char* name) noexcept;
void Krz3dsFreeNameList(Krz3dsNameList** list) noexcept;

} // namespace krzsdk
