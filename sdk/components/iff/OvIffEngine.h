// The IFF chunk engine on the file library's streams, in both builds: identifiers (OvIffId), the
// class table, chunk framing with alignment and the four unknown sizes, "GEND" and "EOVC" ends, and
// the read and write operations from BeginChunk to LeaveGroup. Every size read from a stream is
// checked (in 64 bits) against its group's room and, on a seekable stream, the bytes left in the
// file before anything is allocated for it. Results: 0, 1 (end of level), 31 (a group header),
// 32 (EnterGroup met a data chunk) or an error code, which is also the stream layer's last error.
#pragma once

#include "components/iff/VfilStream.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

// Four 8-bit characters, the first in the most significant byte; written most significant first.
struct OvIffId {
    std::uint32_t value = 0;

    constexpr OvIffId() noexcept = default;
    constexpr explicit OvIffId(std::uint32_t raw) noexcept : value(raw) {}
    constexpr OvIffId(char a, char b, char c, char d) noexcept
        : value((std::uint32_t(static_cast<unsigned char>(a)) << 24) | (std::uint32_t(static_cast<unsigned char>(b)) << 16) |
                (std::uint32_t(static_cast<unsigned char>(c)) << 8) | std::uint32_t(static_cast<unsigned char>(d)))
    {
    }
    // The first four characters of a text (missing ones count as 0).
    constexpr OvIffId(const char* text) noexcept
    {
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = text && text[0] ? static_cast<unsigned char>(*text++) : 0;
            value = (value << 8) | c;
        }
    }
    void ReverseBytes() noexcept { value = __builtin_bswap32(value); }
    // The four characters in reading order, NUL-terminated.
    void ToText(char (&text)[5]) const noexcept
    {
        for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
        text[4] = '\0';
    }
    friend constexpr bool operator==(OvIffId a, OvIffId b) noexcept { return a.value == b.value; }
    friend constexpr bool operator!=(OvIffId a, OvIffId b) noexcept { return a.value != b.value; }
};

// The library's identifier constants.
extern const OvIffId OvIffIdFOR4, OvIffIdCAT4, OvIffIdLIS4, OvIffIdPRO4;
extern const OvIffId OvIffIdFOR8, OvIffIdCAT8, OvIffIdLIS8, OvIffIdPRO8;
extern const OvIffId OvIffIdFORM, OvIffIdCAT, OvIffIdLIST, OvIffIdPROP;
extern const OvIffId OvIffIdGEND, OvIffIdPATH, OvIffIdINCL, OvIffIdEOVC, OvIffIdFRAM, OvIffIdGRUP, OvIffIdSHAP;

// Results and errors of the engine.
enum OvIffResult : unsigned {
    OvIffOk = 0,
    OvIffEnd = 1,
    OvIffErrorGroupType = 3,
    OvIffErrorNoHeaderRoom = 5,
    OvIffErrorShortSequential = 7,
    OvIffErrorNothingRead = 8,
    OvIffErrorShortRead = 9,
    OvIffErrorPath = 10,
    OvIffErrorTopLevel = 12,
    OvIffErrorNoRoom = 13,
    OvIffErrorPropertyPlace = 14,
    OvIffErrorNoEndMarker = 15,
    OvIffErrorBadSize = 16,
    OvIffErrorGroupEnd = 19,
    OvIffErrorInsertBytes = 24,
    OvIffErrorTopLevelRead = 25,
    OvIffErrorUnpatchedSize = 27,
    OvIffErrorChunkCurrent = 29,
    OvIffGroup = 31,
    OvIffDataChunk = 32,
    OvIffErrorOutOfMemory = 33,
    OvIffErrorGroupVariant = 34,
    OvIffErrorTooDeep = 36,        // groups nested deeper than OvIffMaxDepth
    OvIffErrorCallOrder = 37,      // buffered-group calls out of order
    OvIffErrorSystem = 40,
    OvIffStopped = 47,
};

// Group nesting beyond this depth is refused (error 36), so no walk can exhaust the stack.
inline constexpr std::int32_t OvIffMaxDepth = 2000;

// Header bytes of a build: 8 (4-byte form) or 16 (8-byte form).
template <typename Offset>
constexpr std::int64_t OvIffHeaderSize = sizeof(Offset) == 4 ? 8 : 16;
// The unknown-size value with low bits `low` (0-3) in a build.
template <typename Offset>
constexpr Offset OvIffUnknown(unsigned low) noexcept
{
    if constexpr (sizeof(Offset) == 4)
        return static_cast<Offset>(0x80000000u | low);
    else
        return static_cast<Offset>(0x8000000000000000ull | low);
}

// Class properties kept in a level's flags (VfilLevelClassMask).
enum OvIffClassFlags : std::uint32_t {
    OvIffClassGroup = 0x10000,
    OvIffClassTopLevel = 0x20000,
    OvIffClassHoldsProperties = 0x40000,
    OvIffClassNeedsList = 0x80000,
    OvIffClassForm = 0x100000,
    OvIffClassCatalogue = 0x200000,
    OvIffClassList = 0x400000,
    OvIffClassProperty = 0x800000,
    OvIffClassReserved = 0x1000000,
};

// Writing. A negative size begins a chunk of unknown size. Write answers the count written.
template <typename Offset>
unsigned OvIffBeginChunk(VfilStream<Offset>* s, OvIffId id, std::int64_t size) noexcept;
template <typename Offset>
std::int64_t OvIffWrite(VfilStream<Offset>* s, const void* bytes, std::int64_t n) noexcept;
template <typename Offset>
unsigned OvIffEndChunk(VfilStream<Offset>* s) noexcept;
template <typename Offset>
unsigned OvIffWriteChunk(VfilStream<Offset>* s, OvIffId id, std::int64_t size, const void* data) noexcept;
template <typename Offset>
unsigned OvIffWriteChunkWithWord(VfilStream<Offset>* s, OvIffId id, std::int64_t n, const void* data,
                                 std::uint32_t word) noexcept;
template <typename Offset>
unsigned OvIffBeginGroup(VfilStream<Offset>* s, OvIffId id, OvIffId type) noexcept;
template <typename Offset>
unsigned OvIffEndGroup(VfilStream<Offset>* s) noexcept;
// Inside a chunk the text and its NUL (WriteText: `length` bytes and a NUL); outside any chunk the
// text alone, raw. 0 or the error.
template <typename Offset>
unsigned OvIffWriteString(VfilStream<Offset>* s, const char* text) noexcept;
template <typename Offset>
unsigned OvIffWriteText(VfilStream<Offset>* s, const char* text, std::int64_t length) noexcept;
// A whole chunk built in the stream's write area: the address of its data, or null.
template <typename Offset>
void* OvIffReserveChunk(VfilStream<Offset>* s, OvIffId id, std::int64_t size) noexcept;
template <typename Offset>
unsigned OvIffCommitChunk(VfilStream<Offset>* s, std::int64_t n) noexcept;
// Ends every open chunk and group (the close-time finish of a writing stream).
template <typename Offset>
unsigned OvIffFinishChunks(VfilStream<Offset>* s) noexcept;

// Reading.
template <typename Offset>
unsigned OvIffReadChunkHeader(VfilStream<Offset>* s, OvIffId* id, std::int64_t* size) noexcept;
template <typename Offset>
std::int64_t OvIffRead(VfilStream<Offset>* s, void* buffer, std::int64_t n) noexcept;
template <typename Offset>
std::int64_t OvIffPushBack(VfilStream<Offset>* s, const void* bytes, std::int64_t n) noexcept;
// n bytes of the current chunk in the stream's reusable buffer, or null.
template <typename Offset>
void* OvIffReadChunkData(VfilStream<Offset>* s, std::int64_t n) noexcept;
template <typename Offset>
unsigned OvIffSkipChunk(VfilStream<Offset>* s) noexcept;
// The next data chunk whole (reusable buffer / a KrzMalloc block the caller frees); null when the
// next header is a group (no error), the end of the level, an error, or at top level (25).
template <typename Offset>
void* OvIffReadChunk(VfilStream<Offset>* s, OvIffId* id, std::int64_t* size) noexcept;
template <typename Offset>
void* OvIffReadChunkAlloc(VfilStream<Offset>* s, OvIffId* id, std::int64_t* size) noexcept;
template <typename Offset>
unsigned OvIffEnterGroup(VfilStream<Offset>* s, OvIffId* id, OvIffId* type) noexcept;
template <typename Offset>
unsigned OvIffLeaveGroup(VfilStream<Offset>* s) noexcept;
// Reads single bytes into `buffer` until a stored line feed or carriage return, a NUL (not kept)
// or capacity - 1 bytes; null when nothing was read or the buffer is missing or below 2.
template <typename Offset>
char* OvIffReadLine(VfilStream<Offset>* s, char* buffer, std::int64_t capacity) noexcept;

// Pushes a level for the members of the current group chunk (its state bits start clear); null
// and error 33 without memory.
template <typename Offset>
VfilIffContext<Offset>* OvIffPushLevel(VfilStream<Offset>* s) noexcept;

// The group identifier of a build for kind 1 catalogue, 2 list, other form.
template <typename Offset>
const OvIffId& OvIffGroupId(int kind) noexcept;

} // namespace krzsdk
