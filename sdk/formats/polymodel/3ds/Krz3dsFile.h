// The 3DS toolkit's files: the process-wide table of 252 slots, opening (with the move-aside of a
// file that is being read when its path is opened for writing), closing, the current file, and the
// little-endian primitives that read and write numbers, strings and small records on it. A failure
// is recorded in the error list (Krz3dsErrors.h); a read then answers 0 or an empty value.
//
// A file opened for writing is written under a private temporary name in its own folder and
// takes its path only when it is closed with no error recorded against it, so a failed or
// abandoned write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace krzsdk {

class KrzFile;

inline constexpr std::uint8_t kKrz3dsNoSlot = 255;
inline constexpr int kKrz3dsFileSlots = 252;

enum Krz3dsFileMode : std::uint8_t { Krz3dsReadMode = 1, Krz3dsWriteMode = 2 };

struct Krz3dsFile {
    KrzFile* stream;      // owned
    char* path;           // owned
    std::uint8_t mode;    // 1 read, 2 write
    std::uint8_t slot;    // 255 while not registered
    bool removeOnClose;   // set when the file was moved aside to a temporary name
    // Write mode: the temporary file the stream writes, the name a read file of `path` was moved
    // to, whether that moved file is this record's to remove or restore, and whether the write
    // failed (the temporary file is then dropped at close).
    char* writtenPath;
    char* displacedPath;
    bool ownsDisplaced;
    bool failed;
    // Read mode: the file's size when it was opened; no chunk read from it may reach past it.
    std::int64_t contentSize;
    // The position of the next read or write, and the bytes read ahead from bufferStart on: the
    // tree is read in small pieces in file order, so pieces near each other come from one read.
    std::int64_t position;
    std::uint8_t* readBuffer;
    std::int64_t bufferStart;
    std::size_t bufferLength;
};

// The process-wide table of open files: made on the first registration, released by closing all
// files.
struct Krz3dsFileTable {
    Krz3dsFile** slots;        // kKrz3dsFileSlots entries (not owned) once made
    std::uint8_t used;         // one past the highest slot taken since the table was made
    std::uint8_t current;      // the current slot
    Krz3dsFile* currentFile;   // the file of the current slot, or null
};
const Krz3dsFileTable* Krz3dsFiles() noexcept;

// Opens `path` with a C-style mode text ("rb", "wb"; its first 'r' or 'w' counts) and makes it the
// current file. An open file of the same path and mode is returned as it is; one of another mode
// is moved aside (read) or closed (write) first. Null on failure (recorded).
Krz3dsFile* Krz3dsOpenFile(const char* path, const char* mode) noexcept;
// Closes the stream (a written file then takes its path, unless its write failed), deletes a
// moved-aside file, leaves the slot and frees the record. Also frees blank records.
void Krz3dsCloseFile(Krz3dsFile* file) noexcept;
// Closes every registered file and releases the table; with an error pending it stops after the
// first slot and keeps the table.
void Krz3dsCloseAllFiles() noexcept;
// The registered file of exactly this path, or null.
Krz3dsFile* Krz3dsFindOpenFile(const char* path) noexcept;
// Closes every registered file without keeping any written file, whatever is pending.
void Krz3dsDiscardAllFiles() noexcept;

// A record with no stream, no path, mode 0 and slot 255 (free it with Krz3dsCloseFile).
Krz3dsFile* Krz3dsNewBlankFile() noexcept;

// Current file.
void Krz3dsSelectSlot(std::uint8_t slot) noexcept;
std::uint8_t Krz3dsCurrentSlot() noexcept;
Krz3dsFile* Krz3dsCurrentFile() noexcept;
std::uint8_t Krz3dsUsedSlotCount() noexcept;
Krz3dsFile* Krz3dsFileAtSlot(std::uint8_t slot) noexcept;
bool Krz3dsSlotIsOpen(std::uint8_t slot) noexcept;
// Position of the current file's stream (-1 without one) and absolute seek.
std::int64_t Krz3dsTell() noexcept;
void Krz3dsSeek(std::int64_t offset) noexcept;
// Size of the current file's content in bytes (-1 without a stream).
std::int64_t Krz3dsCurrentFileSize() noexcept;
KrzFile* Krz3dsCurrentStream() noexcept;
// Takes ownership of `stream` (the previous one is closed and freed); null: ERR_INVALID_ARG.
void Krz3dsSetCurrentStream(KrzFile* stream) noexcept;
const char* Krz3dsCurrentPath() noexcept;
// A copy of at most 513 characters, else ERR_STRING_TOO_LONG.
void Krz3dsSetCurrentPath(const char* path) noexcept;
// Marks the current file, when it is being written, as failed (called for every recorded error).
void Krz3dsMarkCurrentWriteFailed() noexcept;

// Small records the primitives read and write.
struct Krz3dsFace {
    std::uint16_t a, b, c;
    std::uint16_t flags;
};

// A key's header: frame and flags, then one float for each of flag bits 0-4 that is set.
struct Krz3dsKeyHeader {
    std::int32_t frame;
    std::uint16_t flags;
    float tension, continuity, bias, easeTo, easeFrom;
};

struct Krz3dsTrackHeader {
    std::uint16_t flags;
    std::uint32_t reserved[2];
    std::uint32_t keyCount;
};

// Number of bytes a key header of these flags takes in a file (6 to 26).
std::uint32_t Krz3dsKeyHeaderSize(std::uint16_t flags) noexcept;

// Primitives on the current file. Reads record ERR_READING_FILE and answer 0 when the bytes are
// not there; writes record ERR_WRITING_FILE and answer false. With an error pending they do
// nothing.
std::uint8_t Krz3dsReadU8() noexcept;
std::int8_t Krz3dsReadS8() noexcept;
std::uint16_t Krz3dsReadU16() noexcept;
std::int16_t Krz3dsReadS16() noexcept;
std::uint32_t Krz3dsReadU32() noexcept;
std::int32_t Krz3dsReadS32() noexcept;
float Krz3dsReadFloat() noexcept;
double Krz3dsReadDouble() noexcept;
bool Krz3dsReadBytes(void* buffer, std::size_t count) noexcept;
bool Krz3dsSkipBytes(std::size_t count) noexcept;
bool Krz3dsReadPoint(float point[3]) noexcept;
bool Krz3dsReadTexVertex(float uv[2]) noexcept;
bool Krz3dsReadFace(Krz3dsFace* face) noexcept;
bool Krz3dsReadTrackHeader(Krz3dsTrackHeader* header) noexcept;
bool Krz3dsReadKeyHeader(Krz3dsKeyHeader* header) noexcept;
// Reads up to `limit` bytes, ending at the first NUL, and returns an owned copy of exactly that
// text (free with KrzFree); null with ERR_READING_FILE when no NUL comes within `limit` bytes.
char* Krz3dsReadString(std::size_t limit) noexcept;
// Reads a field of `width` bytes; the text ends at its first NUL (a field without one keeps
// width - 1 characters). Owned copy, or null on failure.
char* Krz3dsReadFixedString(std::size_t width) noexcept;

bool Krz3dsWriteU8(std::uint8_t value) noexcept;
bool Krz3dsWriteS8(std::int8_t value) noexcept;
bool Krz3dsWriteU16(std::uint16_t value) noexcept;
bool Krz3dsWriteS16(std::int16_t value) noexcept;
bool Krz3dsWriteU32(std::uint32_t value) noexcept;
bool Krz3dsWriteS32(std::int32_t value) noexcept;
bool Krz3dsWriteFloat(float value) noexcept;
bool Krz3dsWriteDouble(double value) noexcept;
bool Krz3dsWriteBytes(const void* data, std::size_t count) noexcept;
bool Krz3dsWritePoint(const float point[3]) noexcept;
bool Krz3dsWriteTexVertex(const float uv[2]) noexcept;
bool Krz3dsWriteFace(const Krz3dsFace& face) noexcept;
bool Krz3dsWriteTrackHeader(const Krz3dsTrackHeader& header) noexcept;
bool Krz3dsWriteKeyHeader(const Krz3dsKeyHeader& header) noexcept;
// The text and its NUL (null writes the NUL alone).
bool Krz3dsWriteString(const char* text) noexcept;
// Exactly `width` bytes: at most width - 1 characters of the text, then NUL bytes.
bool Krz3dsWriteFixedString(const char* text, std::size_t width) noexcept;

} // namespace krzsdk
