// VfilStream: the file library's byte stream over a C stdio file, with a 5 MiB write buffer (size
// back-patches inside it cost no file access), a push-back buffer for sequential sources (pipes,
// character devices), position and size bookkeeping and the level stack of the IFF chunk engine.
// One template serves the 4-byte build (32-bit positions and sizes, VfilStream4) and the 8-byte
// build (64-bit, VfilStream8); the builds never exchange streams. A stream name is always a path
// (UTF-8 bytes): no name selects a descriptor, a program or a pipe. The only programs started are
// the filters "zcat" (input beginning 1F 9D) and "compress" (output named with a ".Z" component).
// Failures set VfilLastError (VfilServices.h) and answer 0, -1, null or the code.
#pragma once

#include "components/iff/VfilList.h"
#include "components/iff/VfilServices.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>
#include <type_traits>

namespace krzsdk {

// Mode flags (the bottom level's flags) and level state bits.
enum VfilStreamFlags : std::uint32_t {
    VfilModeRead = 0x1,
    VfilModeWrite = 0x2,
    VfilModeSequential = 0x4,      // not seekable: a character device or a pipe
    VfilModeRemoveOnClose = 0x8,
    VfilModeNoCompressTest = 0x10,
    VfilModeLastWrite = 0x20,      // the last operation was a write
    VfilModeLastRead = 0x40,       // the last operation was a read
    VfilModeFlags = 0x7F,
    VfilLevelWriting = 0x100,      // a chunk is being written at the level
    VfilLevelHeaderRead = 0x200,   // a header has been read at the level
    VfilLevelClassMask = 0xFFFF0000u,  // class properties of the current chunk (chunk engine)
};

// One level of the IFF context stack. Sizes, counts and offsets are Offset wide.
template <typename Offset>
struct VfilIffContext : VfilNode {
    VfilIffContext* parent = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t identifier = 0;  // the current chunk's; 0 when none is open at this level
    Offset size = 0;               // declared size or one of the unknown-size values
    std::uint32_t groupType = 0;
    Offset count = 0;              // data bytes of the current chunk read or written so far
    Offset offset = 0;             // the absolute stream position as this level sees it
    Offset alignmentMask = 0;
    std::int32_t depth = 0;
    Offset end = 0;                // where the group's data ends (set when a level is pushed)
};

struct VfilCopier;

// What both builds share: the place in the process-wide stream list, the identity (node value:
// the open kind before opening, then the file's inode number), the name, the object size and the
// owned blocks.
struct VfilStreamCommon : VfilNode {
    std::size_t objectSize = 0;  // the stream object plus the caller's extra space
    VfilList ownedBlocks{};      // tracked blocks freed with the stream
    int kind = 0;                // 1 read, 2 write
};

template <typename Offset>
struct VfilStream : VfilStreamCommon {
    static_assert(std::is_same_v<Offset, std::int32_t> || std::is_same_v<Offset, std::int64_t>);

    std::FILE* file = nullptr;
    Offset size = 0;    // physical size; -16 for a sequential stream (unknown)
    Offset length = 0;  // logical length (end of the data); -16 for a sequential stream
    VfilIffContext<Offset>* current = nullptr;  // the innermost level
    VfilIffContext<Offset> bottom;              // its flags are the stream's mode flags
    char* directoryPrefix = nullptr;            // search-list directory the file was found in
    void* reusable = nullptr;                   // tracked block for pointer reads and reservations
    Offset reservedLength = 0;
    unsigned char* pushBack = nullptr;
    std::size_t pushBackCount = 0;
    std::size_t pushBackCapacity = 0;
    unsigned char* writeBuffer = nullptr;       // VfilWriteBufferSize bytes for kind write
    std::size_t writePosition = 0;
    std::size_t writeMark = 0;                  // high-water mark
    std::FILE* savedTarget = nullptr;           // the real target of a "w+" sequential stream
    pid_t filterProcess = -1;
    bool filterCompresses = false;
    VfilCopier* copier = nullptr;               // feeds a decompression filter from a sequential source
    bool readable = false;                      // the C stream allows reads
    bool cStreamWrote = false;                  // the C stream's last transfer was a write
    bool cStreamRead = false;
    bool reachedEnd = false;                    // a read met the end of the data
};

using VfilStream4 = VfilStream<std::int32_t>;
using VfilStream8 = VfilStream<std::int64_t>;

inline constexpr std::size_t VfilWriteBufferSize = 5242880;  // 5 MiB, allocated with 256 spare bytes

// Opens a stream: the mode starts with 'r' or 'w' ("r", "r+", "w", "w+"); the two words are not
// used. Null on failure (24 for a null name or mode or another mode, 40 for a system error with
// errno, 11 for a directory, 7 for an empty sequential source to spool).
template <typename Offset = std::int64_t>
VfilStream<Offset>* VfilOpen(const char* name, const char* mode, unsigned long word1, unsigned long word2) noexcept;
template <typename Offset = std::int64_t>
VfilStream<Offset>* VfilOpen(const char* name, const char* mode) noexcept;
// With the size of the stream object: at least sizeof(VfilStream<Offset>); the rest is extra space
// for the caller (VfilStreamExtra).
template <typename Offset = std::int64_t>
VfilStream<Offset>* VfilOpenSized(const char* name, const char* mode, std::size_t objectSize) noexcept;
template <typename Offset>
void* VfilStreamExtra(VfilStream<Offset>* stream) noexcept;

// The stream to use (the same object when possible), or null. Without a stream: VfilOpen.
template <typename Offset = std::int64_t>
VfilStream<Offset>* VfilReopen(const char* name, const char* mode, VfilStream<Offset>* stream) noexcept;
// 0, or -1 when an error arose while closing (the stream is released either way).
template <typename Offset>
int VfilClose(VfilStream<Offset>* stream) noexcept;
// The same without ending open chunks first.
template <typename Offset>
int VfilCloseWithoutFinishing(VfilStream<Offset>* stream) noexcept;

// Raw transfers (no chunk accounting): the count transferred.
template <typename Offset>
Offset ReadRaw(VfilStream<Offset>* stream, void* buffer, std::type_identity_t<Offset> n) noexcept;
template <typename Offset>
Offset WriteRaw(VfilStream<Offset>* stream, const void* bytes, std::type_identity_t<Offset> n) noexcept;
// whence 0 start, 1 current position, 2 back from the end: 0 or an error code.
template <typename Offset>
unsigned Seek(VfilStream<Offset>* stream, std::type_identity_t<Offset> offset, int whence) noexcept;
template <typename Offset>
unsigned SeekDirect(VfilStream<Offset>* stream, std::type_identity_t<Offset> offset, int whence) noexcept;
// n, or 0.
template <typename Offset>
Offset PushBackRaw(VfilStream<Offset>* stream, const void* bytes, std::type_identity_t<Offset> n) noexcept;
// n bytes read into the reusable buffer, or null (16 for a negative n or one past the size).
template <typename Offset>
void* ReadAsPointer(VfilStream<Offset>* stream, std::type_identity_t<Offset> n) noexcept;
// A write area of n bytes (the reusable buffer, grown to n + 8), or null (16 for a negative n).
template <typename Offset>
void* ReserveRaw(VfilStream<Offset>* stream, std::type_identity_t<Offset> n) noexcept;
// Writes n bytes of the reserved area (0: all of it): 0 or an error code.
template <typename Offset>
unsigned CommitRaw(VfilStream<Offset>* stream, std::type_identity_t<Offset> n) noexcept;
// Writes out the write buffer and flushes the C stream: 0 or an error code.
template <typename Offset>
unsigned Flush(VfilStream<Offset>* stream) noexcept;
// The current position (the innermost level's offset).
template <typename Offset>
Offset VfilTell(VfilStream<Offset>* stream) noexcept;
// The C stream's error indicator.
template <typename Offset>
bool VfilHasError(VfilStream<Offset>* stream) noexcept;
// Sets or clears remove-on-close; ignored for sequential streams.
template <typename Offset>
void VfilSetRemoveOnClose(VfilStream<Offset>* stream, bool remove) noexcept;
template <typename Offset>
bool VfilIsCompressionTestOff(VfilStream<Offset>* stream) noexcept;

// The data sizes of the stream's tracked blocks; `bytes` receives that sum plus 32 bytes per block
// plus the object and its extra space. Without a stream (the second form), summed over all streams.
template <typename Offset>
long long MemoryUse(VfilStream<Offset>* stream, long long* bytes) noexcept;
long long VfilMemoryUseAll(long long* bytes) noexcept;

// The process-wide list of open streams of both builds (newest first), and the first stream whose
// identity equals a value.
VfilList* VfilStreamList() noexcept;
VfilStreamCommon* VfilFindStream(std::int64_t identity) noexcept;

// The IFF level stack: push a level (contexts come from a free list per build; null and error 33
// without memory) and pop it (the parent's count grows by the distance the child advanced; popping
// the bottom level only clears its identifier, size and count).
template <typename Offset>
VfilIffContext<Offset>* VfilPushLevel(VfilStream<Offset>* stream) noexcept;
template <typename Offset>
void VfilPopLevel(VfilStream<Offset>* stream) noexcept;
template <typename Offset>
void VfilPopAllLevels(VfilStream<Offset>* stream) noexcept;

// The chunk engine ends the open chunks and groups of a stream of kind write (EndChunk and
// EndGroup alternately until the bottom level or a failure) when the stream closes or is reopened;
// it installs that function here. 0 or an error code.
template <typename Offset>
using VfilFinishChunksFunction = unsigned (*)(VfilStream<Offset>* stream);
template <typename Offset>
void VfilSetFinishChunks(VfilFinishChunksFunction<Offset> function) noexcept;

// Library-wide settings (both builds): spooling of sequential sources opened "r+" (on), compression
// of output named with a ".Z" component (on), the compressed-input test (on), read retries at the
// end of the data (0; a negative count is 0).
void VfilSetSpooling(bool on) noexcept;
void VfilSetCompressOutput(bool on) noexcept;
void VfilSetCompressedInputTest(bool on) noexcept;
void VfilSetReadRetries(int count) noexcept;

// Whether a name asks for the compression filter: ".Z" followed by its end, ',' or '.'.
bool VfilNameAsksCompression(const char* name) noexcept;

// Probes: creates (or truncates) a file for writing and closes it; whether the file behind a name
// is a terminal.
bool VfilCreateFile(const char* name) noexcept;
bool VfilIsTerminal(const char* name) noexcept;

} // namespace krzsdk
