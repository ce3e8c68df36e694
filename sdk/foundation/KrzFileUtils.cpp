/*
 * Wraps POSIX file calls for callers holding UTF-8 paths. Paths go through KrzNativePath, whose
 * Get must be non-null before a system call is tried. The queries share StatNative, which follows
 * links, while renames look at the target name itself with lstat. Copying combines these pieces:
 * it settles the final permissions first, fills a temporary file in the destination folder, and
 * renames it into place as the last step.
 */
#include "foundation/KrzFileUtils.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzString.h"
#include "foundation/detail/KrzNativePath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krzsdk {

namespace {

using detail::KrzNativePath;

// Leaves record unfilled on failure, so callers read it only after a true answer. Since stat
// follows links, a link whose target is gone counts as missing.
bool StatNative(const char* path, struct stat& record) noexcept
{
    KrzNativePath native(path);
    return native.Get() && stat(native.Get(), &record) == 0;
}

// The array order is fixed by utimensat: access time first, then modification time. Fractions of a
// second are set to zero.
bool SetTimesNative(const char* nativePath, std::int64_t access, std::int64_t modification) noexcept
{
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(access);
    times[0].tv_nsec = 0;
    times[1].tv_sec = static_cast<time_t>(modification);
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, nativePath, times, 0) == 0;
}

// Permission bits a newly created file gets: 0666 less the process's umask, read without
// changing it (changing it would race with other threads creating files).
mode_t NewFileMode() noexcept
{
    // Used when the status file cannot be opened or has no Umask line; new files then get 0644.
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) != 0) continue;
            // The field is octal text and strtoul skips the blank before it: "Umask:" followed by
            // 0027 gives 027, and 0666 & ~027 is 0640.
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
            break;
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

} // namespace

bool KrzFileExists(const char* path) noexcept
{
    struct stat record;
    return StatNative(path, record);
}

bool KrzIsRegularFile(const char* path) noexcept
{
    struct stat record;
    return StatNative(path, record) && S_ISREG(record.st_mode);
}

std::int64_t KrzFileGetSize(const char* path) noexcept
{
    struct stat record;
    return StatNative(path, record) ? static_cast<std::int64_t>(record.st_size) : 0;
}

bool KrzFileIsReadOnly(const char* path) noexcept
{
    struct stat record;
    return StatNative(path, record) && (record.st_mode & S_IWUSR) == 0;
}

std::uint32_t KrzFileGetModificationTime(const char* path) noexcept
{
    struct stat record;
    if (!StatNative(path, record)) return 0;
    // Going through 64 unsigned bits gives times before 1970 a defined result: -1 becomes
    // 4294967295. A time of exactly 0 cannot be told from a failure.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(record.st_mtime) & 0xFFFFFFFFu);
}

// The caller's record is written only after the stat has succeeded, so a false answer leaves it
// untouched.
bool KrzFileStat(KrzFileStatRecord* statRecord, const char* path) noexcept
{
    if (!statRecord) return false;
    struct stat record;
    if (!StatNative(path, record)) return false;
    statRecord->device = static_cast<std::uint64_t>(record.st_dev);
    statRecord->inode = static_cast<std::uint64_t>(record.st_ino);
    statRecord->mode = static_cast<std::uint32_t>(record.st_mode);
    statRecord->linkCount = static_cast<std::uint32_t>(record.st_nlink);
    statRecord->userId = static_cast<std::uint32_t>(record.st_uid);
    statRecord->groupId = static_cast<std::uint32_t>(record.st_gid);
    statRecord->size = static_cast<std::int64_t>(record.st_size);
    statRecord->accessTime = static_cast<std::int64_t>(record.st_atime);
    statRecord->modificationTime = static_cast<std::int64_t>(record.st_mtime);
    statRecord->changeTime = static_cast<std::int64_t>(record.st_ctime);
    return true;
}

bool KrzFileSetTime(const char* path, std::int32_t seconds) noexcept
{
    if (!path) return false;
    const KrzString full = KrzPathGetFullPath(path);
    KrzNativePath native(full);
    if (full.IsEmpty() || !native.Get()) return false;
    return SetTimesNative(native.Get(), seconds, seconds);
}

bool KrzFileSetTimes(const char* path, const KrzFileTimes* times) noexcept
{
    if (!times) return false;
    KrzNativePath native(path);
    if (!native.Get()) return false;
    return SetTimesNative(native.Get(), times->accessTime, times->modificationTime);
}

std::FILE* KrzFileOpenUtf8(const char* path, const char* modeText) noexcept
{
    if (!modeText) return nullptr;
    KrzNativePath native(path);
    if (!native.Get()) return nullptr;
    // Text and binary mode are the same here; "e" keeps the handle out of child processes.
    char mode[16];
    std::size_t length = 0;
    // Stops at 14 characters to leave room for the "e" and the terminator. "rt" becomes "re" and
    // "w+b" becomes "w+be".
    for (const char* c = modeText; *c && length < sizeof mode - 2; ++c)
        if (*c != 't') mode[length++] = *c;
    mode[length++] = 'e';
    mode[length] = '\0';
    return std::fopen(native.Get(), mode);
}

// unlink refuses folders, and for a link it removes the link rather than the file it leads to.
bool KrzFileRemove(const char* path) noexcept
{
    KrzNativePath native(path);
    return native.Get() && unlink(native.Get()) == 0;
}

bool KrzFileRename(const char* oldPath, const char* newPath) noexcept
{
    KrzNativePath from(oldPath);
    KrzNativePath to(newPath);
    if (!from.Get() || !to.Get()) return false;
    // The kernel tests for the new name and renames in one step, so a file created there meanwhile
    // is not overwritten.
    if (renameat2(AT_FDCWD, from.Get(), AT_FDCWD, to.Get(), RENAME_NOREPLACE) == 0) return true;
    // Only these two errors mean the flag is unsupported. Others, such as EEXIST, are the final
    // answer and must not reach the plain rename below, which replaces.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag: test, then rename.
    struct stat record;
    // lstat also finds a link whose target is missing; stat would report that name as free.
    if (lstat(to.Get(), &record) == 0) return false;
    return rename(from.Get(), to.Get()) == 0;
}

bool KrzFileRenameReplacing(const char* oldPath, const char* newPath) noexcept
{
    KrzNativePath from(oldPath);
    KrzNativePath to(newPath);
    if (!from.Get() || !to.Get()) return false;
    struct stat record;
    if (lstat(to.Get(), &record) == 0 && S_ISDIR(record.st_mode)) return false;
    return rename(from.Get(), to.Get()) == 0;
}

bool KrzFileAdoptModeOf(const char* path, const char* target) noexcept
{
    KrzNativePath file(path);
    KrzNativePath model(target);
    if (!file.Get() || !model.Get()) return false;
    struct stat record;
    // The mask 07777 keeps the set-id and sticky bits along with the nine permission bits. Any
    // failure to examine target falls back to the new-file mode.
    const mode_t mode = stat(model.Get(), &record) == 0 ? (record.st_mode & 07777) : NewFileMode();
    return chmod(file.Get(), mode) == 0;
}

bool KrzFileCopy(const char* destination, const char* source) noexcept
{
    if (!destination || !source) return false;
    KrzNativePath target(destination);
    if (!target.Get()) return false;
    struct stat sourceRecord;
    // A folder has to be refused here: fopen can open one for reading, and only the first read
    // would fail.
    if (!StatNative(source, sourceRecord) || S_ISDIR(sourceRecord.st_mode)) return false;

    mode_t mode = 0;
    struct stat targetRecord;
    if (stat(target.Get(), &targetRecord) == 0) {
        // Renaming over a device or pipe would put a plain file in its place.
        if (!S_ISREG(targetRecord.st_mode)) return false;
        // The destination would be replaced: it must be one we may write.
        const int probe = open(target.Get(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) return false;
        close(probe);
        mode = targetRecord.st_mode & 07777;
    } else {
        mode = NewFileMode();
    }

    std::FILE* input = KrzFileOpenUtf8(source, "rb");
    if (!input) return false;
    // The temporary file must share the destination's folder because rename cannot cross file
    // systems. When no folder name comes back, "/x" uses the root and "x" the current folder.
    KrzString folder = KrzPathGetFolderName(target.Get());
    if (folder.IsEmpty() && target.Get()[0] == '/') folder = "/";
    if (folder.IsEmpty()) folder = ".";
    KrzString temporaryPath;
    std::FILE* output =
        detail::KrzCreateUniqueStdioFile(folder, ".krzcopy-", ".tmp", temporaryPath);
    if (!output) {
        std::fclose(input);
        return false;
    }

    bool ok = true;
    const std::size_t blockSize = 1048576;
    KrzBufferHolder block(KrzMalloc(blockSize));
    if (!block.Get()) ok = false;
    while (ok) {
        const std::size_t got = std::fread(block.Get(), 1, blockSize, input);
        // Zero bytes means either the end or a read error, and ferror tells them apart. An empty
        // source therefore copies successfully.
        if (got == 0) {
            ok = std::ferror(input) == 0;
            break;
        }
        if (std::fwrite(block.Get(), 1, got, output) != got) ok = false;
    }
    std::fclose(input);
    // Forces buffered bytes out so that a full disk shows before the rename.
    if (ok && std::fflush(output) != 0) ok = false;
    // Permissions are set while the file still has its temporary name, so the destination name
    // never appears with others.
    if (ok && fchmod(fileno(output), mode) != 0) ok = false;
    // Closed whatever happened before; a failing close also prevents the rename.
    if (std::fclose(output) != 0) ok = false;
    if (ok && rename(temporaryPath.Text(), target.Get()) != 0) ok = false;
    if (!ok) unlink(temporaryPath.Text());
    return ok;
}

char* KrzFileReadLine(char* buffer, int size, std::FILE* handle) noexcept
{
    if (!buffer || size <= 0) return nullptr;
    buffer[0] = '\0';
    if (!handle) return nullptr;
    int stored = 0;
    flockfile(handle);
    // With size 1 the loop never runs: nothing is consumed and the result is null.
    while (stored < size - 1) {
        const int c = getc_unlocked(handle);
        if (c == EOF) break;
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
        if (c == '\r') {
            // A CR needs one character of lookahead. For "ab", CR, LF and size 4, the buffer fills
            // with "ab" and CR, the LF is pushed back, and the next call returns it alone.
            const int next = getc_unlocked(handle);
            if (next == '\n' && stored < size - 1)
                buffer[stored++] = '\n';
            else if (next != EOF)
                ungetc(next, handle);
            break;
        }
    }
    funlockfile(handle);
    buffer[stored] = '\0';
    return stored > 0 ? buffer : nullptr;
}

} // namespace krzsdk
