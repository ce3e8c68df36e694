/*
 * Gives the SDK its file-system, environment and shared-library services on top of POSIX calls.
 * Incoming paths may use backslashes; KrzNativePath or an in-place replacement turns them into
 * slashes before the system sees them. Failures come back as false, null, -1 or an empty string,
 * without exceptions. The temporary-folder functions share one static override buffer, which
 * KrzSetTempPath writes and KrzGetTempPath reads. A folder iterator owns its directory stream from
 * Open until Close, and Open already loads the first entry, so a caller reads that entry before
 * calling Next.
 */
#include "foundation/KrzSystem.h"

#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzTextEncoding.h"
#include "foundation/detail/KrzNativePath.h"
#include "foundation/detail/KrzTextBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krzsdk {

namespace detail {

// Three routes, cheapest first: a path without backslashes is used in place, a short one is
// converted in mShort, and a longer one in a heap string. In the first case the caller's text must
// outlive this object. mValid stays false for a null path or a failed copy.
KrzNativePath::KrzNativePath(const char* path) noexcept
{
    if (!path) return;
    if (!std::strchr(path, '\\')) {
        mDirect = path;
        mValid = true;
        return;
    }
    const std::size_t length = std::strlen(path);
    if (length < kKrzShortPathLimit) {
        std::memcpy(mShort, path, length + 1);
        std::replace(mShort, mShort + length, '\\', '/');
        mDirect = mShort;
        mValid = true;
        return;
    }
    mPath = path;
    // A failed allocation leaves mPath empty, so a length mismatch reveals it.
    if (mPath.Length() != std::strlen(path)) return;
    mPath.ReplaceChar('\\', '/');
    mValid = true;
}

// Folder "/tmp", prefix "ab" and suffix ".tmp" give the template "/tmp/abXXXXXX.tmp", in which the
// six X are replaced. On success the caller owns both the open descriptor and the file on disk; on
// failure it gets -1 and an empty outPath.
int KrzCreateUniqueFile(const char* folder, const char* prefix, const char* suffix,
                        KrzString& outPath) noexcept
{
    outPath.Clear();
    if (!folder || !prefix || !suffix) return -1;
    // A separator in the prefix or suffix could move the file out of the requested folder.
    if (std::strpbrk(prefix, "/\\") || std::strpbrk(suffix, "/\\")) return -1;
    KrzTextBuilder builder;
    builder.Append(folder);
    // An empty folder gets no slash, which would otherwise turn a relative name into one under the
    // root.
    if (builder.Length() > 0 && builder.Text()[builder.Length() - 1] != '/' &&
        builder.Text()[builder.Length() - 1] != '\\')
        builder.Append('/');
    builder.Append(prefix);
    builder.Append("XXXXXX");
    builder.Append(suffix);
    if (builder.Failed()) return -1;
    for (char* c = builder.Data(); *c; ++c)
        if (*c == '\\') *c = '/';
    // mkostemps creates the file with O_EXCL and mode 0600: no other process can slip a file or
    // a link in between choosing the name and opening it.
    const int fd = mkostemps(builder.Data(), static_cast<int>(std::strlen(suffix)), O_CLOEXEC);
    if (fd < 0) return -1;
    outPath = builder.Text();
    // If the name could not be copied, the caller would have a file it cannot name or delete, so
    // the file is removed again.
    if (outPath.Length() != builder.Length()) {
        unlink(builder.Text());
        close(fd);
        outPath.Clear();
        return -1;
    }
    return fd;
}

// Once fdopen succeeds the stream owns the descriptor, and fclose closes it. If it fails the
// descriptor is still ours, so file, descriptor and name are all undone here.
std::FILE* KrzCreateUniqueStdioFile(const char* folder, const char* prefix, const char* suffix,
                                    KrzString& outPath) noexcept
{
    const int fd = KrzCreateUniqueFile(folder, prefix, suffix, outPath);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w+b");
    if (!file) {
        unlink(outPath.Text());
        close(fd);
        outPath.Clear();
    }
    return file;
}

} // namespace detail

namespace {

using detail::KrzNativePath;

char gTempPath[260] = {0};

bool EndsWithSeparator(const char* text) noexcept
{
    const std::size_t length = std::strlen(text);
    return length > 0 && (text[length - 1] == '/' || text[length - 1] == '\\');
}

// TMPDIR counts only when it is absolute; a relative value would depend on the current folder. The
// result ends in a separator, so a file name can be appended directly.
KrzString SystemTempFolder() noexcept
{
    const char* value = std::getenv("TMPDIR");
    KrzString folder = (value && value[0] == '/') ? value : "/tmp";
    if (!EndsWithSeparator(folder)) folder += '/';
    return folder;
}

bool IsDirectoryNative(const char* path) noexcept
{
    struct stat record;
    return path && stat(path, &record) == 0 && S_ISDIR(record.st_mode);
}

bool MakeFolder(const char* nativePath) noexcept
{
    if (mkdir(nativePath, 0777) == 0) return true;
    // An existing name is success only when it is a folder (or a link to one); a plain file of
    // that name still fails.
    return errno == EEXIST && IsDirectoryNative(nativePath);
}

// Removes everything below the open folder `fd` (which it closes). Entries are examined without
// following links; a link is removed as a link.
void RemoveFolderContents(int fd, int depth) noexcept
{
    DIR* directory = fdopendir(fd);
    if (!directory) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat record;
        // Working relative to fd keeps the walk inside the opened folder even if a parent path is
        // renamed meanwhile. Entries that cannot be examined or removed are skipped; the caller
        // notices because removing the non-empty folder then fails.
        if (fstatat(fd, name, &record, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(record.st_mode)) {
            unlinkat(fd, name, 0);
            continue;
        }
        // Deep enough to be a cycle or an attack; leave it (the folder removal then fails).
        if (depth >= 256) continue;
        // O_NOFOLLOW makes the open fail if the entry was swapped for a link after the check
        // above.
        const int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        // The call closes child on each of its paths, so it must not be closed again here.
        RemoveFolderContents(child, depth + 1);
        unlinkat(fd, name, AT_REMOVEDIR);
    }
    // Also closes fd, which the stream took over in fdopendir.
    closedir(directory);
}

} // namespace

KrzString KrzGetEnv(const char* name) noexcept
{
    if (!name) return KrzString();
    return KrzString(std::getenv(name));
}

KrzString KrzGetApplicationFolder() noexcept
{
    char buffer[4096];
    // readlink writes no terminator, so one byte is held back for the NUL added below.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return KrzString();
    buffer[length] = '\0';
    char* slash = std::strrchr(buffer, '/');
    if (!slash) return KrzString();
    // Cuts the executable's name but keeps the slash: "/opt/app/run" becomes "/opt/app/".
    slash[1] = '\0';
    if (std::strlen(buffer) > 260) return KrzString();
    return KrzString(buffer);
}

// An override is returned exactly as it was set; only the system folder is sure to end in a
// separator.
KrzString KrzGetTempPath() noexcept
{
    if (gTempPath[0]) return KrzString(gTempPath);
    KrzString folder = SystemTempFolder();
    if (folder.Length() > 260) return KrzString();
    return folder;
}

std::int64_t KrzGetProcessId() noexcept
{
    return static_cast<std::int64_t>(getpid());
}

// A null or empty path drops the override. The longest accepted path, 259 bytes, fills the
// 260-byte buffer together with its NUL; a longer one returns false and keeps the old override.
bool KrzSetTempPath(const char* path) noexcept
{
    if (!path || !path[0]) {
        gTempPath[0] = '\0';
        return true;
    }
    const std::size_t length = std::strlen(path);
    if (length > 259) return false;
    std::memcpy(gTempPath, path, length + 1);
    return true;
}

KrzString KrzGetCurrentDirectory() noexcept
{
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer)) return KrzString();
    if (std::strlen(buffer) > 260) return KrzString();
    return KrzString(buffer);
}

// Reports nothing: a null, overlong or unreachable path simply leaves the current folder as it
// was.
void KrzSetCurrentDirectory(const char* path) noexcept
{
    if (!path || std::strlen(path) > 258) return;
    KrzNativePath native(path);
    if (native.Get()) (void)chdir(native.Get());
}

// The file is created empty and stays on disk after its descriptor is closed, which reserves the
// name; deleting it is up to the caller.
KrzString KrzGetTempFileName(const char* folder, const char* prefix) noexcept
{
    const KrzString systemFolder = folder ? KrzString() : SystemTempFolder();
    // One named result (empty on failure), so that it is returned without a copy that could fail
    // and leave the new file behind.
    KrzString path;
    const int fd = detail::KrzCreateUniqueFile(folder ? folder : systemFolder.Text(),
                                               prefix ? prefix : "", ".tmp", path);
    if (fd >= 0) close(fd);
    return path;
}

bool KrzDirectoryExists(const char* path) noexcept
{
    if (!path) return false;
    // Short paths are cleaned on the stack, so this common check needs no heap memory; longer ones
    // take the allocating route below.
    if (std::strlen(path) < detail::kKrzShortPathLimit) {
        // Always enough for the clean of a shorter path.
        char cleaned[detail::kKrzShortPathLimit + 1];
        if (!detail::KrzPathCleanInto(path, cleaned, sizeof cleaned) || !cleaned[0]) return false;
        std::replace(cleaned, cleaned + std::strlen(cleaned), '\\', '/');
        return IsDirectoryNative(cleaned);
    }
    const KrzString cleaned = KrzPathClean(path);
    if (cleaned.IsEmpty()) return false;
    KrzNativePath native(cleaned);
    return IsDirectoryNative(native.Get());
}

bool KrzCreateDirectoryTree(const char* path) noexcept
{
    if (!path || !path[0]) return false;
    const KrzString full = KrzPathGetFullPath(path);
    if (full.IsEmpty() || full.Length() > 1024) return false;
    if (KrzDirectoryExists(full)) return true;
    KrzNativePath native(full);
    if (!native.Get()) return false;
    KrzString work(native.Get());
    // A shorter copy means the allocation failed; going on could create the wrong folder.
    if (work.Length() != full.Length()) return false;
    char* text = work.Text();
    // Each ancestor from the root down, then the folder itself; no change of the current folder.
    for (std::size_t i = 1; text[i]; ++i) {
        if (text[i] != '/') continue;
        // Ends the text at this separator for one call, then restores it. For "/a/b" the loop
        // makes "/a" and the last line makes "/a/b"; starting at index 1 skips the root slash.
        text[i] = '\0';
        const bool made = MakeFolder(text);
        text[i] = '/';
        if (!made) return false;
    }
    return MakeFolder(text);
}

bool KrzRemoveDirectoryTree(const char* path) noexcept
{
    if (!path) return false;
    const std::size_t length = std::strlen(path);
    if (length < 2 || length > 1000) return false;
    KrzNativePath native(path);
    if (!native.Get()) return false;
    // A trailing separator would make the system resolve a link named by the last component.
    KrzString folder(native.Get());
    // Stops at one character, so "//" shrinks to "/" and reaches the root test below. If Prefix
    // runs out of memory the text becomes empty, which ends the loop and is rejected next.
    while (folder.Length() > 1 && folder.Text()[folder.Length() - 1] == '/')
        folder = folder.Prefix(folder.Length() - 1);
    if (folder.IsEmpty()) return false;
    struct stat record;
    // lstat looks at the name itself, so a link to a folder is refused instead of emptying its
    // target.
    if (lstat(folder.Text(), &record) != 0 || !S_ISDIR(record.st_mode)) return false;
    // "//", "\\\\" or "/." name the file-system root here, where the same texts fail on a
    // drive-letter system; never empty the root.
    struct stat root;
    if (stat("/", &root) == 0 && root.st_dev == record.st_dev && root.st_ino == record.st_ino)
        return false;
    const int fd = open(folder.Text(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    RemoveFolderContents(fd, 0);
    // Contents are removed without reporting errors, so this last rmdir decides the result:
    // anything left inside makes it fail. A false return can therefore mean a partly emptied
    // folder.
    return rmdir(folder.Text()) == 0;
}

// True also when the folder is missing or cannot be opened, so it does not prove that the folder
// exists.
bool KrzDirectoryIsEmpty(const char* path) noexcept
{
    KrzNativePath native(path);
    if (!native.Get()) return true;
    DIR* directory = opendir(native.Get());
    if (!directory) return true;
    bool empty = true;
    while (dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(directory);
    return empty;
}

KrzModule KrzLoadLibrary(const char* path) noexcept
{
    if (!path || !path[0]) return nullptr;
    KrzNativePath native(path);
    if (!native.Get()) return nullptr;
    // RTLD_NOW resolves the library's symbols here, so a missing one fails the load instead of a
    // later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded afterwards.
    return dlopen(native.Get(), RTLD_NOW | RTLD_LOCAL);
}

void* KrzGetProcAddress(KrzModule module, const char* name) noexcept
{
    if (!module || !name || !name[0]) return nullptr;
    return dlsym(module, name);
}

bool KrzFreeLibrary(KrzModule module) noexcept
{
    if (!module) return false;
    return dlclose(module) == 0;
}

KrzFolderIterator::KrzFolderIterator() noexcept
    : mDirectory(nullptr), mIsFolder(false), mExtension{}, mValid(false)
{
}

KrzFolderIterator::~KrzFolderIterator() { Close(); }

// Accepts a plain folder or a folder with a pattern in its last part. False can also mean that the
// folder opened but no entry matched.
bool KrzFolderIterator::Open(const char* folderPath) noexcept
{
    Close();
    if (!folderPath) return false;
    KrzString folder(folderPath);
    KrzString pattern;
    if (std::strchr(folderPath, '*')) {
        const int slash = std::max(folder.FindLast('/'), folder.FindLast('\\'));
        pattern = folder.SubstringFrom(static_cast<std::size_t>(slash + 1));
        folder = slash >= 0 ? folder.Prefix(static_cast<std::size_t>(slash)) : KrzString();
        if (slash == 0) folder = "/";
    }
    // Both mean every entry here; fnmatch would otherwise demand a dot for "*.*" and miss names
    // such as "README".
    if (pattern == "*.*" || pattern == "*") pattern.Clear();

    // The folder goes through the UTF-16 cleaner so that its length limit binds here too.
    char16_t* wide = nullptr;
    KrzUtf8ToWide(folder, wide);
    KrzBufferHolder wideHolder(wide);
    if (!wide) return false;
    char16_t cleaned[261];
    if (folder.IsEmpty()) {
        cleaned[0] = 0;
    } else if (!KrzWidePathClean(cleaned, 261, wide)) {
        return false;
    }
    char* utf8 = nullptr;
    KrzWideToUtf8(cleaned, utf8);
    KrzBufferHolder utf8Holder(utf8);
    if (!utf8) return false;
    mFolder = utf8[0] ? utf8 : ".";
    mFolder.ReplaceChar('\\', '/');
    mPattern = pattern;

    mDirectory = opendir(mFolder.Text());
    if (!mDirectory) return false;
    mValid = Advance();
    return mValid;
}

// Loads the next matching entry into mName and mIsFolder. The "." and ".." entries are not
// filtered out, so callers see them when the pattern allows.
bool KrzFolderIterator::Advance() noexcept
{
    if (!mDirectory) return false;
    DIR* directory = static_cast<DIR*>(mDirectory);
    while (dirent* entry = readdir(directory)) {
        if (!mPattern.IsEmpty() && fnmatch(mPattern.Text(), entry->d_name, 0) != 0) continue;
        mName = entry->d_name;
        if (entry->d_type == DT_DIR) {
            mIsFolder = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat record;
            mIsFolder = fstatat(dirfd(directory), entry->d_name, &record, 0) == 0 &&
                        S_ISDIR(record.st_mode);
        } else {
            mIsFolder = false;
        }
        return true;
    }
    mName.Clear();
    mIsFolder = false;
    return false;
}

bool KrzFolderIterator::Next() noexcept { return Advance(); }

bool KrzFolderIterator::IsFolder() const noexcept { return mIsFolder; }

KrzString KrzFolderIterator::GetName() const noexcept { return mName; }

// Gives the text after the last dot, so "a.tar.gz" yields "gz". It is empty without a dot or when
// the extension does not fit the buffer. The pointer refers to a member that the next call
// overwrites.
const char* KrzFolderIterator::GetExtension() noexcept
{
    mExtension[0] = '\0';
    const char* dot = std::strrchr(mName.Text(), '.');
    if (!dot) return mExtension;
    const std::size_t length = std::strlen(dot + 1);
    if (length < sizeof mExtension) std::memcpy(mExtension, dot + 1, length + 1);
    return mExtension;
}

// May be called repeatedly: clearing mDirectory prevents a second closedir when Open or the
// destructor closes again.
void KrzFolderIterator::Close() noexcept
{
    if (mDirectory) closedir(static_cast<DIR*>(mDirectory));
    mDirectory = nullptr;
    mName.Clear();
    mIsFolder = false;
    mValid = false;
}

} // namespace krzsdk
