// Queries and changes of files by UTF-8 path (either separator): exists, size, times, read-only
// test, open, remove, rename, copy, and the line reader behind KrzFile::ReadString. Failures are
// false, 0 or null; nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>

namespace krzsdk {

// The fields of a file's 64-bit status record. mode holds the POSIX type and permission bits
// (0x4000 folder, 0x8000 regular file, 0x80 owner write).
struct KrzFileStatRecord {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint32_t linkCount = 0;
    std::uint32_t userId = 0;
    std::uint32_t groupId = 0;
    std::int64_t size = 0;
    std::int64_t accessTime = 0;        // seconds since 1970-01-01 UTC
    std::int64_t modificationTime = 0;
    std::int64_t changeTime = 0;
};

struct KrzFileTimes {
    std::int64_t accessTime = 0;        // seconds since 1970-01-01 UTC
    std::int64_t modificationTime = 0;
};

// Files and folders.
bool KrzFileExists(const char* path) noexcept;
// The path names a regular file (links followed): not a folder, device or pipe.
bool KrzIsRegularFile(const char* path) noexcept;
// 0 when the path cannot be examined.
std::int64_t KrzFileGetSize(const char* path) noexcept;
// True when the path exists and its owner-write permission bit is clear.
bool KrzFileIsReadOnly(const char* path) noexcept;
// Low 32 bits of the modification time in seconds since 1970-01-01 UTC; 0 on failure.
std::uint32_t KrzFileGetModificationTime(const char* path) noexcept;
bool KrzFileStat(KrzFileStatRecord* statRecord, const char* path) noexcept;
// Sets access and modification time of the file (resolved to a full path) to seconds.
bool KrzFileSetTime(const char* path, std::int32_t seconds) noexcept;
bool KrzFileSetTimes(const char* path, const KrzFileTimes* times) noexcept;
// stdio handle opened with the mode text ("r", "w+b", "at" ...); null on failure. Handles are not
// inherited by child processes.
std::FILE* KrzFileOpenUtf8(const char* path, const char* modeText) noexcept;
// Removes a file (never a folder).
bool KrzFileRemove(const char* path) noexcept;
// Renames a file; false when newPath already exists.
bool KrzFileRename(const char* oldPath, const char* newPath) noexcept;
// Renames a file over newPath in one step: an existing file there is replaced, so the name always
// names either the old or the new file. False when newPath is a folder or the rename fails.
bool KrzFileRenameReplacing(const char* oldPath, const char* newPath) noexcept;
// Gives a file written under a private temporary name the permissions it replaces: those of
// target when it exists, else those of a newly created file (0666 less the process umask).
bool KrzFileAdoptModeOf(const char* path, const char* target) noexcept;
// Copies source to destination through a temporary file beside the destination that is renamed
// over it at the end: a failed copy leaves the destination as it was. An existing destination
// keeps its permissions and must be writable.
bool KrzFileCopy(const char* destination, const char* source) noexcept;
// Reads one line of at most size - 1 characters, keeping its terminator (LF, CR or CR LF; a CR LF
// that does not fit leaves the LF for the next read). Null for size <= 0 or at the end with
// nothing read. The buffer is always NUL-terminated.
char* KrzFileReadLine(char* buffer, int size, std::FILE* handle) noexcept;

} // namespace krzsdk
