/*
 * Routes file operations to the transport that claims a path, and supplies the copy, move and tree
 * algorithms a transport inherits when it has none of its own. A path goes to the registry, which
 * asks its factories in order and then the fallback for a transport; a handle owns that transport
 * and checks its state before passing a call on. Tree operations go back through the registry for
 * each child, so recursion alternates between handles and transports. Results travel in the
 * caller's OvStatus, which is also returned by reference. The convenience functions at the end
 * wrap one handle for a single operation.
 */
#include "components/ov/OvFileTransport.h"

#include "components/ov/OvLocalFileTransport.h"
#include "foundation/detail/KrzNoDestroy.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace krzsdk {

namespace {

// CopyBytes keeps a buffer of this size on the stack, so raising it raises the stack need of each
// copying thread.
constexpr std::size_t kCopyBlock = 4096;

// Set while a finished copy moves its temporary over the target: a move that cannot rename must
// then fail rather than copy again.
thread_local bool tReplacingTarget = false;

// Shared by all threads, so that two copies running at once in this process draw different
// suffixes.
std::atomic<unsigned> gTemporaryCounter{0};

// Replaces the whole status and hands the same reference back, so a failing check can set and
// return it in one statement.
OvStatus& SetCode(OvStatus& status, std::int32_t code) noexcept
{
    status = OvStatus::ForCode(code);
    return status;
}

// The code is OvStatusFailed, not OvStatusNotImplemented; the latter is what a handle without a
// transport answers, so callers can tell the two cases apart.
OvStatus& NotImplemented(OvStatus& status) noexcept
{
    status = OvStatus(OvStatusFailed, "This function is not implemented.");
    return status;
}

// Both tree walks must skip these names: following them would lead back into the directory itself
// or up into its parent.
bool IsDotEntry(const OvWString& name) noexcept
{
    return name == u"." || name == u"..";
}

// The path with the separator appended when it does not end with it.
OvWString WithSeparator(OvFileTransport& transport) noexcept
{
    OvWString path = transport.Path();
    const char16_t separator = transport.Separator();
    // The empty test comes first so that CharAt is not asked for the last character of an empty
    // path. With '/' as separator, "data" becomes "data/" and "data/" stays as it is.
    if (path.IsEmpty() || path.CharAt(path.LastIndex()) != separator) path.Append(separator);
    return path;
}

// A transport for a file name beside `target` that no entry uses yet; null when none is found.
OvFileTransport* TemporaryBeside(OvFileTransport& target) noexcept
{
    const OvWString base = target.Path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        OvWString name(base);
        OvWString suffix;
        // The process id keeps processes apart and the counter keeps attempts apart. For target
        // "a.txt", process 1234 and a counter still at 0, the name is "a.txt.~copy1234-1"; the
        // next attempt ends in -2. Appending to the full target path keeps the temporary in the
        // target's directory.
        suffix.Format(u".~copy%d-%u", static_cast<int>(::getpid()), gTemporaryCounter.fetch_add(1) + 1);
        if (!name.Append(suffix)) return nullptr;
        OvFileTransport* candidate = OvTransportRegistry::Instance().CreateTransport(name);
        if (!candidate) return nullptr;
        OvStatus statted;
        OvFileInfo info;
        candidate->Stat(statted, info);
        // Only a successful Stat that reports no entry accepts the name; a failed Stat says
        // nothing about the name and uses up an attempt. The accepted transport belongs to the
        // caller, who must delete it.
        if (statted.code == 0 && !info.exists) return candidate;
        OvDelete(candidate);
    }
    return nullptr;
}

// Opens `to` for writing and `from` for reading, copies in blocks and closes both: the first
// failure among the writes, the reads and the closing of `to` (the end of the file is none).
OvStatus& CopyBytes(OvStatus& status, OvFileTransport& from, OvFileTransport& to) noexcept
{
    OvStatus opened;
    // The destination is opened first, so a failure here leaves nothing to close. It is reported
    // as OvStatusIoProblem whatever the transport said, while a failure to open the source is
    // passed on unchanged.
    to.Open(opened, OvOpenWrite | OvOpenNoShare);
    if (opened.code != OvStatusOk) return SetCode(status, OvStatusIoProblem);
    from.Open(opened, OvOpenRead | 0x2);
    OvStatus closed;
    if (opened.code != OvStatusOk) {
        to.Close(closed);
        status = opened;
        return status;
    }
    unsigned char buffer[kCopyBlock];
    OvStatus failure;
    OvStatus reading;
    std::size_t got = 0;
    bool writeFailed = false;
    // Keeps the first write error in `failure`; the flag then stops the loop, so no later block is
    // written after a gap.
    auto put = [&](std::size_t count) {
        OvStatus writing;
        std::size_t written = 0;
        to.Write(writing, buffer, count, written);
        if (writing.code != OvStatusOk) {
            failure = writing;
            writeFailed = true;
        }
    };
    from.Read(reading, buffer, kCopyBlock, got);
    while (reading.code == OvStatusOk) {
        put(got);
        if (writeFailed) break;
        from.Read(reading, buffer, kCopyBlock, got);
    }
    if (!writeFailed) {
        // The read that reports the end may still have delivered bytes, so they are written here.
        // A 10000-byte file read as 4096, 4096 and then 1808 with the end-of-file status gets its
        // last 1808 bytes from this call.
        if (reading.code == OvStatusEndOfFile)
            put(got);
        else
            failure = reading;
    }
    from.Close(closed);
    to.Close(closed);
    // An earlier read or write failure takes precedence. The closing of `to` counts because a
    // transport may report a failed write only then; `closed` no longer holds the result for
    // `from`.
    if (failure.code == OvStatusOk && closed.code != OvStatusOk) failure = closed;
    status = failure;
    return status;
}

} // namespace

// --- OvFileTransport defaults ----------------------------------------------------------------

OvStatus& OvFileTransport::ReservedWithMode(OvStatus& status, std::uint32_t) noexcept { return NotImplemented(status); }
OvStatus& OvFileTransport::Reserved(OvStatus& status) noexcept { return NotImplemented(status); }
OvStatus& OvFileTransport::MakeDirectories(OvStatus& status) noexcept { return NotImplemented(status); }
// RemoveTree relies on this answer to avoid descending through a link, so a transport whose file
// system has links must override it.
bool OvFileTransport::IsSymbolicLink() noexcept { return false; }

// The placeholders are filled in even though the call fails, so `info` has printable names
// whatever the status.
OvStatus& OvFileTransport::QueryOwnerGroup(OvStatus& status, OvFileInfo& info) noexcept
{
    info.owner = "Unknown";
    info.group = "Unknown";
    status = OvStatus(OvStatusFailed, "This function still not supported.");
    return status;
}

OvStatus& OvFileTransport::CopyTo(OvStatus& status, OvFileTransport& target) noexcept
{
    if (IsOpen() || target.IsOpen()) return SetCode(status, OvStatusFileOpen);
    if (Path() == target.Path()) return SetCode(status, OvStatusNoOverwritePermission);
    if (IsDirectory()) {
        OvStatus made;
        target.MakeDirectory(made);
        // An existing target is accepted, so the source's entries are merged into it. If that
        // existing entry is a plain file, CopyTree then answers OvStatusNotADirectory.
        if (made.code != OvStatusOk && made.code != OvStatusFileExists) {
            status = made;
            return status;
        }
        return CopyTree(status, *this, target, false);
    }
    // A file never replaces a directory (it could not be opened for writing).
    if (target.IsDirectory()) return SetCode(status, OvStatusIoProblem);

    // The bytes go to a temporary beside the target first, so that a failed copy leaves the old
    // target as it was.
    OvFileTransport* temporary = TemporaryBeside(target);
    if (!temporary) return SetCode(status, OvStatusIoProblem);
    CopyBytes(status, *this, *temporary);
    if (status.code == OvStatusOk) {
        // The flag breaks a cycle: the default MoveTo calls CopyTo, which would make another
        // temporary and move that, without end. Being thread-local, it leaves moves on other
        // threads alone. It must be cleared right after the call, or later default moves on this
        // thread would fail.
        tReplacingTarget = true;
        temporary->MoveTo(status, target);
        tReplacingTarget = false;
        // A transport that cannot rename takes the bytes directly.
        if (status.code != OvStatusOk) CopyBytes(status, *temporary, target);
    }
    OvStatus removed;
    OvFileInfo info;
    // After a successful rename the temporary no longer exists and is skipped; after a failed copy
    // or a direct one it is still there. Its own status variable keeps a cleanup failure from
    // changing the result of the copy.
    if (temporary->Stat(removed, info).code == OvStatusOk && info.exists) temporary->Remove(removed);
    OvDelete(temporary);
    return status;
}

// Default move for a transport without a rename: copy, then remove the source. The source is
// removed only after the copy succeeded, so a failed copy leaves it in place.
OvStatus& OvFileTransport::MoveTo(OvStatus& status, OvFileTransport& target) noexcept
{
    if (IsOpen()) return SetCode(status, OvStatusFileOpen);
    if (Path() == target.Path()) return SetCode(status, OvStatusNoOverwritePermission);
    if (tReplacingTarget) return SetCode(status, OvStatusIoProblem);
    CopyTo(status, target);
    if (status.code == OvStatusOk) Remove(status);
    return status;
}

OvStatus& OvFileTransport::RemoveTree(OvStatus& status) noexcept
{
    // Only the link itself is removed; listing it would reach the entries of the directory it
    // points to.
    if (IsSymbolicLink()) return Remove(status);
    const OvWString directory = WithSeparator(*this);
    OvWStringList names;
    OvStatus listed;
    // The names are collected before anything is deleted, so the removals do not disturb the
    // listing, and a failed listing returns with nothing removed.
    List(listed, names, false);
    if (listed.code != OvStatusOk) {
        status = listed;
        return status;
    }
    for (int i = 0; i < names.Count(); ++i) {
        const OvWString& name = names.At(i);
        if (IsDotEntry(name)) continue;
        OvFileHandle* child = OvTransportRegistry::Instance().OpenHandle(directory + name);
        if (!child) continue;
        OvStatus removed;  // a child that stays shows in this directory's own removal
        // Goes through OvFileHandle::Remove, which calls RemoveTree again for a subdirectory and
        // Remove for a file, so the deepest entries go first.
        child->Remove(removed, OvRemoveRecursive);
        OvDelete(child);
    }
    return Remove(status);
}

// Copies the entries of one directory into another; both must already exist. Subdirectories are
// handled by the CopyTo of each child, which creates the target directory and comes back here.
OvStatus& OvFileTransport::CopyTree(OvStatus& status, OvFileTransport& source, OvFileTransport& target,
                                    bool move) noexcept
{
    if (!source.IsDirectory() || !target.IsDirectory()) return SetCode(status, OvStatusNotADirectory);
    OvWStringList names;
    OvStatus listed;
    source.List(listed, names, false);
    if (listed.code != OvStatusOk) {
        status = listed;
        return status;
    }
    const OvWString sourceDirectory = WithSeparator(source);
    const OvWString targetDirectory = WithSeparator(target);
    OvStatus result;
    for (int i = 0; i < names.Count(); ++i) {
        const OvWString& name = names.At(i);
        if (IsDotEntry(name)) continue;
        OvFileHandle* from = OvTransportRegistry::Instance().OpenHandle(sourceDirectory + name);
        OvFileHandle* to = OvTransportRegistry::Instance().OpenHandle(targetDirectory + name);
        OvStatus copied;
        if (from && to) {
            from->CopyTo(copied, *to);
            if (move && copied.code == OvStatusOk) {
                OvStatus removed;
                from->Remove(removed, OvRemoveNoRecursion);
            }
        } else {
            SetCode(copied, OvStatusIoProblem);
        }
        OvDelete(from);
        OvDelete(to);
        // One failing entry does not stop its siblings. If the second and fourth of five entries
        // fail, the other three are still copied and the second's status is returned.
        if (copied.code != OvStatusOk && result.code == OvStatusOk) result = copied;
    }
    status = result;
    return status;
}

// --- OvFileHandle -------------------------------------------------------------------------------

OvFileHandle::OvFileHandle(const OvWString& path) noexcept
    : transport(OvTransportRegistry::Instance().CreateTransport(path))
{
}

// The handle is the sole owner of its transport, so a transport given to a handle must not be
// deleted elsewhere.
OvFileHandle::~OvFileHandle() { OvDelete(transport); }

OvStatus& OvFileHandle::Read(OvStatus& status, void* buffer, std::size_t count, std::size_t& read) noexcept
{
    // Cleared first so that the caller sees 0 even when there is no transport to set it.
    read = 0;
    return transport ? transport->Read(status, buffer, count, read) : SetCode(status, OvStatusNotImplemented);
}

OvStatus& OvFileHandle::Write(OvStatus& status, const void* bytes, std::size_t count, std::size_t& written) noexcept
{
    written = 0;
    return transport ? transport->Write(status, bytes, count, written) : SetCode(status, OvStatusNotImplemented);
}

// Makes up the whole rest of a method body: it uses the method's own `status` and ends in a
// return, so nothing placed after it runs. A call with several arguments still counts as one macro
// argument, because its commas are inside parentheses.
#define OV_HANDLE_WHEN_CLOSED(call)                                                   \
    if (!transport) return SetCode(status, OvStatusNotImplemented);                   \
    if (transport->IsOpen()) return SetCode(status, OvStatusFileOpen);                \
    return transport->call

OvStatus& OvFileHandle::Open(OvStatus& status, std::uint32_t flags) noexcept { OV_HANDLE_WHEN_CLOSED(Open(status, flags)); }
OvStatus& OvFileHandle::ReservedWithMode(OvStatus& status, std::uint32_t mode) noexcept
{
    OV_HANDLE_WHEN_CLOSED(ReservedWithMode(status, mode));
}
OvStatus& OvFileHandle::MakeDirectory(OvStatus& status) noexcept { OV_HANDLE_WHEN_CLOSED(MakeDirectory(status)); }
OvStatus& OvFileHandle::Reserved(OvStatus& status) noexcept { OV_HANDLE_WHEN_CLOSED(Reserved(status)); }
OvStatus& OvFileHandle::MakeDirectories(OvStatus& status) noexcept { OV_HANDLE_WHEN_CLOSED(MakeDirectories(status)); }

OvStatus& OvFileHandle::CopyTo(OvStatus& status, OvFileHandle& target) noexcept
{
    // Must precede the macro, which dereferences the target's transport. Whether the target is
    // open is not checked here; the default CopyTo does that.
    if (!target.transport) return SetCode(status, OvStatusNotImplemented);
    OV_HANDLE_WHEN_CLOSED(CopyTo(status, *target.transport));
}

OvStatus& OvFileHandle::MoveTo(OvStatus& status, OvFileHandle& target) noexcept
{
    if (!target.transport) return SetCode(status, OvStatusNotImplemented);
    OV_HANDLE_WHEN_CLOSED(MoveTo(status, *target.transport));
}

#undef OV_HANDLE_WHEN_CLOSED

OvStatus& OvFileHandle::Close(OvStatus& status) noexcept
{
    if (!transport) return SetCode(status, OvStatusNotImplemented);
    if (!transport->IsOpen()) return SetCode(status, OvStatusFileNotOpen);
    return transport->Close(status);
}

OvStatus& OvFileHandle::List(OvStatus& status, OvWStringList& list, bool fullPaths) noexcept
{
    if (!transport) return SetCode(status, OvStatusNotImplemented);
    if (!transport->IsDirectory()) return SetCode(status, OvStatusNotADirectory);
    // Cleared only after both checks, so a call refused by them leaves the caller's list as it
    // was.
    list.Clear();
    return transport->List(status, list, fullPaths);
}

OvStatus& OvFileHandle::Remove(OvStatus& status, std::uint32_t flags) noexcept
{
    if (!transport) return SetCode(status, OvStatusNotImplemented);
    if (transport->IsOpen()) return SetCode(status, OvStatusFileOpen);
    // Recursion is the default: flags of 0 remove a directory with its contents, and only
    // OvRemoveNoRecursion sends it to the plain Remove.
    if (transport->IsDirectory() && (flags & OvRemoveNoRecursion) == 0) return transport->RemoveTree(status);
    return transport->Remove(status);
}

OvStatus& OvFileHandle::Stat(OvStatus& status, OvFileInfo& info, bool withOwner) noexcept
{
    info.Reset();
    if (!transport) return SetCode(status, OvStatusNotImplemented);
    transport->Stat(status, info);
    // The owner query writes to the same status. With the default QueryOwnerGroup the result is
    // therefore OvStatusFailed although the Stat succeeded and `info` is filled.
    if (status.code == OvStatusOk && withOwner) transport->QueryOwnerGroup(status, info);
    return status;
}

// --- OvTransportRegistry ------------------------------------------------------------------------

OvTransportRegistry& OvTransportRegistry::Instance() noexcept
{
    // Never destroyed: files may still be reached from static destructors (a host releasing its
    // last manager there).
    static KrzNoDestroy<OvTransportRegistry> registry;
    return registry.Get();
}

OvTransportRegistry::OvTransportRegistry() noexcept : fallback(OvNew<LocalFileTransportFactory>()) {}

OvTransportRegistry::~OvTransportRegistry()
{
    for (OvFileTransportFactory* factory : factories) OvDelete(factory);
    factories.Free();
    OvDelete(fallback);
}

// The first factory to return a transport wins, so registration order is priority. If factory 0
// declines and factory 1 accepts, Create receives index 1; the fallback is told -1. The caller
// owns the result, which is null when nobody accepts.
OvFileTransport* OvTransportRegistry::CreateTransport(const OvWString& path) noexcept
{
    for (int i = 0; i < factories.GetCount(); ++i) {
        if (OvFileTransport* transport = factories[i]->Create(path, i)) return transport;
    }
    return fallback ? fallback->Create(path, -1) : nullptr;
}

OvFileTransport* OvTransportRegistry::CreateTransport(const OvString& utf8Path) noexcept
{
    return CreateTransport(OvWString(utf8Path, OvEncodingUtf8));
}

// Narrow paths are UTF-8 in the registry, but the const char* convenience functions below take the
// locale encoding. The bytes C3 A9 are one letter here and two characters there under a Latin-1
// locale.
OvFileTransport* OvTransportRegistry::CreateTransport(const char* utf8Path) noexcept
{
    return CreateTransport(OvWString(utf8Path, OvEncodingUtf8));
}

// Despite the name, the file is not opened: the handle still needs its Open before reading or
// writing. The caller deletes the handle.
OvFileHandle* OvTransportRegistry::OpenHandle(const OvWString& path) noexcept
{
    OvFileTransport* transport = CreateTransport(path);
    if (!transport) return nullptr;
    OvFileHandle* handle = OvNew<OvFileHandle>(transport);
    // Without a handle nobody owns the transport yet, so it is released here.
    if (!handle) OvDelete(transport);
    return handle;
}

OvFileHandle* OvTransportRegistry::OpenHandle(const OvString& utf8Path) noexcept
{
    return OpenHandle(OvWString(utf8Path, OvEncodingUtf8));
}

OvFileHandle* OvTransportRegistry::OpenHandle(const char* utf8Path) noexcept
{
    return OpenHandle(OvWString(utf8Path, OvEncodingUtf8));
}

// Takes ownership of a non-null factory even on failure: when the list cannot grow, the factory is
// deleted, and the caller must not use it after a false result.
bool OvTransportRegistry::Register(OvFileTransportFactory* factory) noexcept
{
    if (!factory) return false;
    if (factories.Add(factory) < 0) {
        OvDelete(factory);
        return false;
    }
    return true;
}

// --- Convenience functions ----------------------------------------------------------------------

OvStatus OvStatFile(const OvWString& path, OvFileInfo& info) noexcept
{
    OvStatus status;
    OvFileTransport* transport = OvTransportRegistry::Instance().CreateTransport(path);
    if (!transport) {
        info.Reset();
        return OvStatus::ForCode(OvStatusNotImplemented);
    }
    // The local handle takes over the transport and deletes it on return.
    OvFileHandle handle(transport);
    handle.Stat(status, info, false);
    return status;
}

OvStatus OvStatFile(const OvPath& path, OvFileInfo& info) noexcept { return OvStatFile(path.Text(), info); }

bool OvFileExists(const OvWString& path) noexcept
{
    OvFileInfo info;
    // Both tests are needed, because a Stat can succeed and report that there is no entry.
    return OvStatFile(path, info).code == OvStatusOk && info.exists;
}
bool OvFileExists(const char* path) noexcept { return OvFileExists(OvWString(path, OvEncodingLocale)); }
bool OvFileExists(const OvPath& path) noexcept { return OvFileExists(path.Text()); }

bool OvFileIsWritable(const OvWString& path) noexcept
{
    OvFileInfo info;
    return OvStatFile(path, info).code == OvStatusOk && info.writable;
}
bool OvFileIsWritable(const char* path) noexcept { return OvFileIsWritable(OvWString(path, OvEncodingLocale)); }
bool OvFileIsWritable(const OvPath& path) noexcept { return OvFileIsWritable(path.Text()); }

// Each path gets its own transport, so source and destination may be served by different
// factories. With the default CopyTo, a directory is copied with its contents.
bool OvCopyFile(const OvWString& source, const OvWString& destination) noexcept
{
    OvTransportRegistry& registry = OvTransportRegistry::Instance();
    OvFileHandle* from = registry.OpenHandle(source);
    OvFileHandle* to = registry.OpenHandle(destination);
    bool copied = false;
    if (from && to) {
        OvStatus status;
        copied = from->CopyTo(status, *to).code == OvStatusOk;
    }
    OvDelete(from);
    OvDelete(to);
    return copied;
}

bool OvCopyFile(const char* source, const char* destination) noexcept
{
    return OvCopyFile(OvWString(source, OvEncodingLocale), OvWString(destination, OvEncodingLocale));
}

// Makes a single read and returns its byte count. Any read status other than OvStatusOk gives -1,
// the end-of-file status included.
long long OvReadFileStart(const OvWString& path, void* buffer, long long count) noexcept
{
    if (!buffer || count < 0) return -1;
    // Answered without touching the path, so a count of 0 gives 0 even for a missing file; a null
    // buffer has already given -1.
    if (count == 0) return 0;
    OvFileHandle* handle = OvTransportRegistry::Instance().OpenHandle(path);
    if (!handle) return -1;
    long long result = -1;
    OvStatus status;
    if (handle->Open(status, OvOpenRead).code == OvStatusOk) {
        std::size_t read = 0;
        if (handle->Read(status, buffer, static_cast<std::size_t>(count), read).code == OvStatusOk)
            result = static_cast<long long>(read);
        OvStatus closed;
        handle->Close(closed);
    }
    OvDelete(handle);
    return result;
}

long long OvReadFileStart(const char* path, void* buffer, long long count) noexcept
{
    return OvReadFileStart(OvWString(path, OvEncodingLocale), buffer, count);
}

} // namespace krzsdk
