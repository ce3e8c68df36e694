/*
 * Carries out file and directory operations for one path with stdio streams and POSIX calls,
 * turning errno into OvStatus codes. Open must come before Read and Write, which use the stream it
 * leaves in file; Close or the destructor releases that stream. Path-level operations such as
 * List, Remove and Stat work from the stored path and need no open stream. IsDirectory keeps its
 * first successful answer, and Remove, MoveTo and MakeDirectories branch on it. Stat and
 * QueryOwnerGroup resolve the path through OvLongPath first, and the factory unwraps a file:
 * prefix before it makes a transport.
 */
#include "components/ov/OvLocalFileTransport.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace krzsdk {

namespace {

constexpr char16_t kSeparator = u'/';
// Compared after List has appended the separator: 260 characters without a trailing "/" become 261
// and are refused.
constexpr std::uint32_t kListPathLimit = 260;

// Replaces the whole status and hands back the same reference, so a failing method can set the
// code and return in one statement.
OvStatus& SetCode(OvStatus& status, std::int32_t code) noexcept
{
    status = OvStatus::ForCode(code);
    return status;
}

// The file's status by statx (its birth time where the file system keeps one).
bool StatPath(const char* path, struct statx& out) noexcept
{
    if (::statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &out) == 0) return true;
    // Only a kernel without statx reaches the stat fallback; any other error is the answer for
    // this path.
    if (errno != ENOSYS) return false;
    struct stat plain {};
    if (::stat(path, &plain) != 0) return false;
    out = {};
    // STATX_BTIME stays out of the mask here, which makes Stat use the modification time as the
    // creation time.
    out.stx_mask = STATX_BASIC_STATS;
    out.stx_mode = static_cast<std::uint16_t>(plain.st_mode);
    out.stx_uid = plain.st_uid;
    out.stx_gid = plain.st_gid;
    out.stx_size = static_cast<std::uint64_t>(plain.st_size);
    out.stx_mtime.tv_sec = plain.st_mtim.tv_sec;
    return true;
}

// An account name by getpwuid_r / getgrgid_r, with a buffer grown as the entry needs.
template <typename Entry, typename Lookup>
bool AccountName(Lookup lookup, unsigned id, OvString& name) noexcept
{
    // Eight attempts, each four times larger, run from 1,024 bytes up to 16 MiB. On every failure
    // name keeps what the caller put there, which is how "Unknown" survives in QueryOwnerGroup.
    std::size_t size = 1024;
    for (int attempt = 0; attempt < 8; ++attempt, size *= 4) {
        KrzBufferHolder buffer(KrzMalloc(size));
        if (!buffer.Get()) return false;
        Entry entry{};
        Entry* found = nullptr;
        const int result = lookup(id, &entry, buffer.As<char>(), size, &found);
        if (result == ERANGE) continue;
        // A result of 0 with a null found means that no account has this id, so both must be
        // checked.
        if (result != 0 || !found) return false;
        if constexpr (std::is_same_v<Entry, passwd>) {
            name = found->pw_name;
        } else {
            name = found->gr_name;
        }
        return true;
    }
    return false;
}

} // namespace

LocalFileTransport::~LocalFileTransport()
{
    // The result of this close is dropped; a caller that must know whether buffered writes arrived
    // has to call Close.
    if (file) std::fclose(file);
}

OvStatus& LocalFileTransport::Read(OvStatus& status, void* buffer, std::size_t count, std::size_t& read) noexcept
{
    read = 0;
    if (!file || (!buffer && count > 0)) return SetCode(status, OvStatusIoProblem);
    // A short read still reports its bytes along with the code. With 10 bytes left, count 16 gives
    // 10 and end of file, while count 10 gives 10 and success; the next call then gives 0 and end
    // of file.
    read = count > 0 ? std::fread(buffer, 1, count, file) : 0;
    if (std::ferror(file)) {
        // The error mark is sticky; left set, it would make later successful reads on this stream
        // fail too.
        std::clearerr(file);
        return SetCode(status, OvStatusIoProblem);
    }
    if (std::feof(file)) return SetCode(status, OvStatusEndOfFile);
    status = OvStatus();
    return status;
}

OvStatus& LocalFileTransport::Write(OvStatus& status, const void* bytes, std::size_t count, std::size_t& written) noexcept
{
    written = 0;
    if (!file || (!bytes && count > 0)) return SetCode(status, OvStatusIoProblem);
    // Success means that stdio accepted the bytes; some may still be buffered, and their failure
    // shows only in Close.
    written = count > 0 ? std::fwrite(bytes, 1, count, file) : 0;
    if (written < count) return SetCode(status, OvStatusIoProblem);
    status = OvStatus();
    return status;
}

OvStatus& LocalFileTransport::Open(OvStatus& status, std::uint32_t flags) noexcept
{
    char mode[8] = {};
    std::size_t length = 0;
    if (flags & OvOpenRead) mode[length++] = 'r';
    if (flags & OvOpenWrite) mode[length++] = 'w';
    // Append overrides read and write by restarting the mode string, so read plus append gives
    // "a+".
    if (flags & OvOpenAppend) {
        length = 0;
        mode[length++] = 'a';
        mode[length++] = '+';
    }
    // Judged before the suffixes are added: "r", "w" and "a+" pass; "rw" and an empty mode from no
    // access flag do not.
    const bool valid = (length == 1 && (mode[0] == 'r' || mode[0] == 'w')) || (length == 2 && mode[0] == 'a');
    mode[length++] = (flags & OvOpenText) ? 't' : 'b';
    mode[length++] = 'e';  // no started program inherits the file
    // A stream left from an earlier Open is closed even when the new flags are then refused, so a
    // failed Open always leaves the transport closed.
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    if (!valid) return SetCode(status, OvStatusIoProblem);  // "rw" is no C runtime mode
    file = std::fopen(path.Utf8CStr(), mode);
    if (!file) {
        if (errno == ENOENT) return SetCode(status, OvStatusFileDoesNotExist);
        if (errno == EEXIST) return SetCode(status, OvStatusFileExists);
        return SetCode(status, OvStatusIoProblem);
    }
    status = OvStatus();
    return status;
}

OvStatus& LocalFileTransport::Close(OvStatus& status) noexcept
{
    status = OvStatus();
    if (!file) return status;
    // Buffered bytes reach the file here: a failure is a failed write.
    const int closed = std::fclose(file);
    // The stream is gone after fclose even when it reports failure, so the pointer must be cleared
    // either way or the destructor would close it again.
    file = nullptr;
    if (closed != 0) SetCode(status, OvStatusIoProblem);
    return status;
}

OvStatus& LocalFileTransport::MakeDirectory(OvStatus& status) noexcept
{
    if (::mkdir(path.Utf8CStr(), 0777) == 0) {
        status = OvStatus();
        return status;
    }
    return SetCode(status, errno == EEXIST ? OvStatusFileExists : OvStatusIoProblem);
}

OvStatus& LocalFileTransport::MakeDirectories(OvStatus& status) noexcept
{
    status = OvStatus();
    if (IsDirectory()) return status;
    // The missing ancestors, innermost first, each above the one before.
    OvWStringList missing;
    OvWString current = path;
    // Climbs until an existing directory, the root or the first part of a relative path. For
    // /a/b/c/d with only /a present, missing becomes /a/b/c, /a/b.
    for (;;) {
        const std::uint32_t slash = current.ReverseFind(kSeparator);
        if (slash == OvWString::npos || slash == 0) break;
        current = current.SubString(0, slash);
        if (current.IsEmpty() || LocalFileTransport(current).IsDirectory()) break;
        if (!missing.Append(current)) return SetCode(status, OvStatusIoProblem);
    }
    // Walked backwards because mkdir needs the parent to exist: /a/b is made before /a/b/c.
    for (int i = missing.Count() - 1; i >= 0; --i) {
        LocalFileTransport ancestor(missing.At(i));
        OvStatus made;
        ancestor.MakeDirectory(made);
        // A trailing "/" names its parent again; an entry made meanwhile is as good.
        if (made.code == OvStatusFileExists && LocalFileTransport(missing.At(i)).IsDirectory()) continue;
        if (made.code != OvStatusOk) {
            status = made;
            return status;
        }
    }
    MakeDirectory(status);
    // A fresh transport is asked because this one may hold an older cached answer.
    if (status.code == OvStatusFileExists && LocalFileTransport(path).IsDirectory()) status = OvStatus();
    return status;
}

// Entries are appended to what the list already holds, and those gathered before a failure stay in
// it.
OvStatus& LocalFileTransport::List(OvStatus& status, OvWStringList& list, bool fullPaths) noexcept
{
    OvWString directory = path;
    if (!directory.IsEmpty() && directory.CharAt(directory.LastIndex()) != kSeparator) directory.Append(kSeparator);
    if (directory.Length() > kListPathLimit) return SetCode(status, OvStatusPathTooLong);
    DIR* stream = ::opendir(directory.IsEmpty() ? "." : directory.Utf8CStr());
    if (!stream) return SetCode(status, OvStatusIoProblem);
    status = OvStatus();
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is reset each round because calls in the loop body may change it.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0) SetCode(status, OvStatusIoProblem);
            break;
        }
        const OvWString name(entry->d_name, OvEncodingUtf8);
        if (!list.Append(fullPaths ? directory + name : name)) {
            SetCode(status, OvStatusIoProblem);
            break;
        }
    }
    ::closedir(stream);
    return status;
}

OvStatus& LocalFileTransport::MoveTo(OvStatus& status, OvFileTransport& target) noexcept
{
    // An open file or the path itself are refused as the default move refuses them.
    if (IsOpen()) return SetCode(status, OvStatusFileOpen);
    if (Path() == target.Path()) return SetCode(status, OvStatusNoOverwritePermission);
    OvStatus mine;
    OvFileInfo myInfo;
    Stat(mine, myInfo);
    OvStatus theirs;
    OvFileInfo targetInfo;
    target.Stat(theirs, targetInfo);
    if (mine.code != OvStatusOk) {
        status = mine;
        return status;
    }
    // Stat reports a missing entry through exists, not through its code, so this needs its own
    // check.
    if (!myInfo.exists) return SetCode(status, OvStatusFileDoesNotExist);
    // Names must match because rename can only reach a path that the same kind of transport
    // serves. A file onto an existing directory, or the reverse, skips the rename.
    if (TransportName() == target.TransportName() &&
        (IsDirectory() == target.IsDirectory() || !targetInfo.exists)) {
        const OvWString targetPath = target.Path();
        if (std::rename(path.Utf8CStr(), targetPath.Utf8CStr()) == 0) {
            status = OvStatus();
            return status;
        }
    }
    // Also reached when rename fails, for instance across file systems, where the data has to be
    // copied.
    return OvFileTransport::MoveTo(status, target);
}

bool LocalFileTransport::IsSymbolicLink() noexcept
{
    // lstat describes the link itself, while the stat in IsDirectory describes its target.
    struct stat entry {};
    return ::lstat(path.Utf8CStr(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

OvStatus& LocalFileTransport::Remove(OvStatus& status) noexcept
{
    // A link goes itself, whatever it points to.
    if (!IsSymbolicLink() && IsDirectory()) {
        if (::rmdir(path.Utf8CStr()) == 0) {
            status = OvStatus();
            return status;
        }
        return SetCode(status, errno == ENOTEMPTY || errno == EEXIST ? OvStatusDirectoryNotEmpty : OvStatusIoProblem);
    }
    if (::unlink(path.Utf8CStr()) == 0) {
        status = OvStatus();
        return status;
    }
    return SetCode(status, OvStatusIoProblem);
}

bool LocalFileTransport::IsDirectory() noexcept
{
    if (directoryChecked) return directoryFlag != 0;
    OvWString probe = path;
    const std::uint32_t length = probe.Length();
    // With the slash kept, stat fails for a plain file named "x/"; without it the file is found
    // and the answer can be cached. A lone "/" is left as it is.
    if (length > 1 && probe.CharAt(length - 1) == kSeparator) probe.Erase(length - 1, 1);
    struct stat entry {};
    if (::stat(probe.Utf8CStr(), &entry) != 0) return false;  // asked again next time
    directoryFlag = S_ISDIR(entry.st_mode) ? 1 : 0;
    // The answer now holds for the life of this object, even if the entry is later removed or
    // replaced.
    directoryChecked = 1;
    return directoryFlag != 0;
}

OvWString LocalFileTransport::ParentPath() noexcept
{
    const std::uint32_t slash = path.ReverseFind(kSeparator);
    // /a/b gives /a/ here and b from Name, so the two joined restore the path.
    return slash == OvWString::npos ? OvWString() : path.SubString(0, slash + 1);
}

OvWString LocalFileTransport::Name() noexcept
{
    const std::uint32_t slash = path.ReverseFind(kSeparator);
    return slash == OvWString::npos ? OvWString() : path.SubString(slash + 1);
}

OvStatus& LocalFileTransport::Stat(OvStatus& status, OvFileInfo& info) noexcept
{
    status = OvStatus();
    const OvWString full = OvLongPath(status, path);
    const char* bytes = full.Utf8CStr();
    struct statx entry {};
    if (full.IsEmpty() || !StatPath(bytes, entry)) {
        // Only exists is written in this case; the other fields keep what the caller passed in.
        info.exists = false;
        return status;
    }
    info.exists = true;
    info.writable = ::access(bytes, W_OK) == 0;
    info.readable = ::access(bytes, R_OK) == 0;
    info.isDirectory = S_ISDIR(entry.stx_mode);
    // Anything that is not a directory counts as a file, devices and pipes included.
    info.isFile = !info.isDirectory;
    info.extraFlag5 = false;
    info.modified = entry.stx_mtime.tv_sec;
    info.created = (entry.stx_mask & STATX_BTIME) ? entry.stx_btime.tv_sec : entry.stx_mtime.tv_sec;
    info.size = entry.stx_size;
    return status;
}

OvStatus& LocalFileTransport::QueryOwnerGroup(OvStatus& status, OvFileInfo& info) noexcept
{
    info.owner = "Unknown";
    info.group = "Unknown";
    OvStatus longStatus;
    const OvWString full = OvLongPath(longStatus, path);
    struct statx entry {};
    if (full.IsEmpty() || !StatPath(full.Utf8CStr(), entry)) {
        status = OvStatus(OvStatusFailed, u"Failed to query Owner/Group of %S", path.CStr());
        return status;
    }
    // Each lookup stands alone: an unknown owner leaves "Unknown" there and the group is still
    // resolved.
    AccountName<passwd>(::getpwuid_r, entry.stx_uid, info.owner);
    AccountName<struct group>(::getgrgid_r, entry.stx_gid, info.group);
    status = longStatus;
    return status;
}

OvFileTransport* LocalFileTransportFactory::Create(const OvWString& path, int) noexcept
{
    const std::uint32_t colon = path.Find(u':');
    if (colon != OvWString::npos && path.SubString(0, colon) == u"file") {
        OvWString rest = path.SubString(colon + 1);
        std::uint32_t slashes = 0;
        while (rest.CharAt(slashes) == kSeparator) ++slashes;
        rest.Erase(0, slashes);
        // file:///C:/x names C:/x; file:///tmp/x names /tmp/x.
        const bool drive = rest.Length() >= 2 && rest.CharAt(1) == u':';
        // The slashes were all stripped, so a rooted path gets one back. file:a.txt had none and
        // stays relative as a.txt.
        if (slashes > 0 && !drive) rest.Prepend(kSeparator);
        return OvNew<LocalFileTransport>(rest);
    }
    return OvNew<LocalFileTransport>(path);
}

OvWString OvLongPath(OvStatus& status, const OvWString& path) noexcept
{
    const OvPath normalized(path, kSeparator);
    // An empty path stays empty, which Stat and QueryOwnerGroup test for before they query. The
    // status is written only on failure, so callers pass in one already initialised.
    if (normalized.Text().IsEmpty() || normalized.IsAbsolute()) return normalized.Text();
    OvPath current;
    if (!current.SetToCurrentDirectory()) {
        const OvWString reason = OvLastErrorText();
        status = OvStatus(OvStatusSystemError, u"%S", reason.CStr());
        return normalized.Text();
    }
    // With /tmp as current directory, a/b becomes /tmp/a/b.
    return OvPath(current.Text() + OvWString(u"/") + normalized.Text(), kSeparator).Text();
}

} // namespace krzsdk
