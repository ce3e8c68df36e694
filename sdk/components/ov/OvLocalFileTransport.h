// The local file transport: files and directories of this system's file systems through the C
// runtime (paths passed as UTF-8 bytes, "/" as separator). The registry's fallback factory makes
// one for every path; only "file:" URLs are unwrapped. Status codes as in OvStatus.h.
#pragma once

#include "components/ov/OvFileTransport.h"

#include <cstdio>

namespace krzsdk {

class LocalFileTransport final : public OvFileTransport {
public:
    explicit LocalFileTransport(const OvWString& path) noexcept : path(path) {}
    ~LocalFileTransport() override;
    LocalFileTransport(const LocalFileTransport&) = delete;
    LocalFileTransport& operator=(const LocalFileTransport&) = delete;

    // Up to `count` bytes; code 3 when the file is at its end afterwards, code 4 without a stream.
    OvStatus& Read(OvStatus& status, void* buffer, std::size_t count, std::size_t& read) noexcept override;
    // Code 4 without a stream or when fewer bytes were written.
    OvStatus& Write(OvStatus& status, const void* bytes, std::size_t count, std::size_t& written) noexcept override;
    // Flags 4 "r", 8 "w", 0x10 "a+" (4 and 8 together are refused, code 4), then "t" with flag 1,
    // else "b". Code 18 for a missing entry, 2 for an existing one the mode refuses, else 4.
    OvStatus& Open(OvStatus& status, std::uint32_t flags) noexcept override;
    // Closes the stream when open; code 4 when the close could not write out what was written.
    OvStatus& Close(OvStatus& status) noexcept override;
    // Code 2 when the entry exists, else 4 on failure.
    OvStatus& MakeDirectory(OvStatus& status) noexcept override;
    // Every missing directory of the path, outermost first.
    OvStatus& MakeDirectories(OvStatus& status) noexcept override;
    // Code 12 for a directory path longer than 260 characters; code 4 when it cannot be read.
    OvStatus& List(OvStatus& status, OvWStringList& list, bool fullPaths) noexcept override;
    // A rename when both are local and of the same kind (or the target is missing); else copy and
    // remove. Code 18 when this entry does not exist.
    OvStatus& MoveTo(OvStatus& status, OvFileTransport& target) noexcept override;
    // A directory with rmdir (code 13 when not empty), anything else (a symbolic link too) with
    // unlink; other failures code 4.
    OvStatus& Remove(OvStatus& status) noexcept override;
    // Asked once per transport (a failed query is asked again); follows symbolic links.
    bool IsDirectory() noexcept override;
    bool IsOpen() noexcept override { return file != nullptr; }
    OvWString Path() noexcept override { return path; }
    // Up to and including the last "/"; empty without one.
    OvWString ParentPath() noexcept override;
    // After the last "/"; empty without one.
    OvWString Name() noexcept override;
    char16_t Separator() noexcept override { return u'/'; }
    OvWString TransportName() noexcept override { return OvWString(u"LocalFileTransport"); }
    // exists, readable, writable, kind, times and size. Code 14 with the system's text when the
    // path cannot be made absolute or the information cannot be read.
    OvStatus& Stat(OvStatus& status, OvFileInfo& info) noexcept override;
    // The account names of the file's owner and group ("Unknown" when there are none); code -1,
    // "Failed to query Owner/Group of <path>", when the file cannot be queried.
    OvStatus& QueryOwnerGroup(OvStatus& status, OvFileInfo& info) noexcept override;
    bool IsSymbolicLink() noexcept override;

private:
    OvWString path;
    std::FILE* file = nullptr;
    std::uint8_t directoryChecked = 0;
    std::uint8_t directoryFlag = 0;
};

class LocalFileTransportFactory final : public OvFileTransportFactory {
public:
    // A LocalFileTransport for every path. "file:" (case-sensitive) followed by slashes is
    // unwrapped: file:///C:/data/x works on C:/data/x, file:///tmp/a.txt on /tmp/a.txt.
    OvFileTransport* Create(const OvWString& path, int position) noexcept override;
};

// The path made absolute against the current directory and normalised with "/"; without a current
// directory the status becomes code 14 with the system's text and the normalised path is returned.
OvWString OvLongPath(OvStatus& status, const OvWString& path) noexcept;

} // namespace krzsdk
