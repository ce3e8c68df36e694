// File transports: objects bound to one path that open, read, write, list, copy, move and remove
// what the path names and describe it (OvFileTransport); OvFileHandle owns one transport and refuses
// operations its open state does not allow; OvTransportRegistry turns a path into a transport
// through the registered factories, falling back to the local file transport. Every operation
// that can fail fills the OvStatus it is given and returns it; nothing throws. Transports, handles
// and factories live in KrzMalloc blocks and are released with OvDelete.
#pragma once

#include "components/ov/OvPath.h"
#include "components/ov/OvStatus.h"
#include "components/ov/OvString.h"
#include "components/ov/OvWStringList.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzMemory.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace krzsdk {

// A new T in a KrzMalloc block (null when memory is exhausted), and its release through the
// virtual destructor and KrzFree.
template <typename T, typename... Arguments>
T* OvNew(Arguments&&... arguments) noexcept
{
    void* block = KrzMalloc(sizeof(T));
    return block ? new (block) T(std::forward<Arguments>(arguments)...) : nullptr;
}

template <typename T>
void OvDelete(T* object) noexcept
{
    if (!object) return;
    object->~T();
    KrzFree(static_cast<void*>(object));
}

// Open flags of OvFileTransport::Open.
enum OvOpenFlags : std::uint32_t {
    OvOpenText = 0x1,      // translated ("t"); else binary
    OvOpenRead = 0x4,
    OvOpenWrite = 0x8,
    OvOpenAppend = 0x10,   // "a+"
    OvOpenNoShare = 0x20,  // no meaning for the local transport
};

// Flags of OvFileHandle::Remove.
enum OvRemoveFlags : std::uint32_t {
    OvRemoveNoRecursion = 0x40,  // a directory is removed only when empty
    OvRemoveRecursive = 0x80,
};

class OvFileIOBase {
public:
    virtual ~OvFileIOBase() = default;
    virtual OvStatus& Read(OvStatus& status, void* buffer, std::size_t count, std::size_t& read) noexcept = 0;
    virtual OvStatus& Write(OvStatus& status, const void* bytes, std::size_t count, std::size_t& written) noexcept = 0;
};

class OvFileTransport : public OvFileIOBase {
public:
    // 1, 2: Read and Write (OvFileIOBase).
    // 3
    virtual OvStatus& Open(OvStatus& status, std::uint32_t flags) noexcept = 0;
    // 4: code -1, "This function is not implemented."
    virtual OvStatus& ReservedWithMode(OvStatus& status, std::uint32_t mode) noexcept;
    // 5
    virtual OvStatus& Close(OvStatus& status) noexcept = 0;
    // 6
    virtual OvStatus& MakeDirectory(OvStatus& status) noexcept = 0;
    // 7: code -1, "This function is not implemented."
    virtual OvStatus& Reserved(OvStatus& status) noexcept;
    // 8: code -1, "This function is not implemented."
    virtual OvStatus& MakeDirectories(OvStatus& status) noexcept;
    // 9: names (or full paths) of the entries, "." and ".." included as the platform reports them.
    virtual OvStatus& List(OvStatus& status, OvWStringList& list, bool fullPaths) noexcept = 0;
    // 10: this transport is the source. A directory: the target directory is made (or exists) and
    // the tree copied into it. A file: read in blocks of 4,096 bytes into a temporary beside the
    // target, moved over the target only when every block arrived, so a failed copy leaves the
    // old target as it was. Code 9 when either is open, 7 for the same path.
    virtual OvStatus& CopyTo(OvStatus& status, OvFileTransport& target) noexcept;
    // 11: code 9 when open, 7 for the same path; else CopyTo and, when it succeeded, Remove.
    virtual OvStatus& MoveTo(OvStatus& status, OvFileTransport& target) noexcept;
    // 12
    virtual OvStatus& Remove(OvStatus& status) noexcept = 0;
    // 13-19
    virtual bool IsDirectory() noexcept = 0;
    virtual bool IsOpen() noexcept = 0;
    virtual OvWString Path() noexcept = 0;
    virtual OvWString ParentPath() noexcept = 0;
    virtual OvWString Name() noexcept = 0;
    virtual char16_t Separator() noexcept = 0;
    virtual OvWString TransportName() noexcept = 0;
    // 20
    virtual OvStatus& Stat(OvStatus& status, OvFileInfo& info) noexcept = 0;
    // 21: owner and group "Unknown", code -1, "This function still not supported."
    virtual OvStatus& QueryOwnerGroup(OvStatus& status, OvFileInfo& info) noexcept;
    // 22: whether the path names a symbolic link; removal never follows one (false by default).
    virtual bool IsSymbolicLink() noexcept;

    // Removes a directory and everything below it: each entry through a handle of the registry,
    // removed with OvRemoveRecursive, then the directory itself (code 13 when an entry stayed).
    // A symbolic link is removed itself; what it points to stays.
    OvStatus& RemoveTree(OvStatus& status) noexcept;
    // Copies every entry of the source directory into the target directory (moving them when
    // `move`); code 10 unless both are directories; the first failing copy is the result.
    static OvStatus& CopyTree(OvStatus& status, OvFileTransport& source, OvFileTransport& target, bool move) noexcept;
};

class OvFileHandle : public OvFileIOBase {
public:
    // The transport of the registry for the path (possibly none).
    explicit OvFileHandle(const OvWString& path) noexcept;
    // Takes ownership of the transport (may be null).
    explicit OvFileHandle(OvFileTransport* transport) noexcept : transport(transport) {}
    ~OvFileHandle() override;
    OvFileHandle(const OvFileHandle&) = delete;
    OvFileHandle& operator=(const OvFileHandle&) = delete;

    bool IsValid() const noexcept { return transport != nullptr; }
    OvFileTransport* Transport() const noexcept { return transport; }

    // Without a transport every operation answers code 1 ("Not Implemented").
    OvStatus& Read(OvStatus& status, void* buffer, std::size_t count, std::size_t& read) noexcept override;
    OvStatus& Write(OvStatus& status, const void* bytes, std::size_t count, std::size_t& written) noexcept override;
    // Code 9 when the transport is open; else the transport's operation.
    OvStatus& Open(OvStatus& status, std::uint32_t flags) noexcept;
    OvStatus& ReservedWithMode(OvStatus& status, std::uint32_t mode) noexcept;
    OvStatus& MakeDirectory(OvStatus& status) noexcept;
    OvStatus& Reserved(OvStatus& status) noexcept;
    OvStatus& MakeDirectories(OvStatus& status) noexcept;
    OvStatus& CopyTo(OvStatus& status, OvFileHandle& target) noexcept;
    OvStatus& MoveTo(OvStatus& status, OvFileHandle& target) noexcept;
    // Code 8 when the transport is not open.
    OvStatus& Close(OvStatus& status) noexcept;
    // Code 10 when the transport is not a directory (the list untouched); else the list is cleared
    // and filled.
    OvStatus& List(OvStatus& status, OvWStringList& list, bool fullPaths) noexcept;
    // Code 9 when open; a directory without OvRemoveNoRecursion goes with its tree.
    OvStatus& Remove(OvStatus& status, std::uint32_t flags) noexcept;
    // Resets the info, runs Stat and, when it succeeded and withOwner is set, QueryOwnerGroup.
    OvStatus& Stat(OvStatus& status, OvFileInfo& info, bool withOwner) noexcept;

    bool IsDirectory() noexcept { return transport && transport->IsDirectory(); }
    bool IsOpen() noexcept { return transport && transport->IsOpen(); }
    OvWString Path() noexcept { return transport ? transport->Path() : OvWString(); }
    OvWString ParentPath() noexcept { return transport ? transport->ParentPath() : OvWString(); }
    OvWString Name() noexcept { return transport ? transport->Name() : OvWString(); }
    char16_t Separator() noexcept { return transport ? transport->Separator() : u'/'; }
    OvWString TransportName() noexcept { return transport ? transport->TransportName() : OvWString(); }

private:
    OvFileTransport* transport = nullptr;
};

class OvFileTransportFactory {
public:
    virtual ~OvFileTransportFactory() = default;
    // A new transport for the path (OvNew), or null when this factory does not serve it.
    // `position` is the factory's place in the registry's list (-1 for the fallback).
    virtual OvFileTransport* Create(const OvWString& path, int position) noexcept = 0;
};

class OvTransportRegistry {
public:
    // The process-wide registry, made on first use and kept for the life of the process.
    static OvTransportRegistry& Instance() noexcept;

    OvTransportRegistry() noexcept;
    virtual ~OvTransportRegistry();
    OvTransportRegistry(const OvTransportRegistry&) = delete;
    OvTransportRegistry& operator=(const OvTransportRegistry&) = delete;

    // A new handle owning the transport CreateTransport makes; null when none is made.
    virtual OvFileHandle* OpenHandle(const OvWString& path) noexcept;
    virtual OvFileHandle* OpenHandle(const OvString& utf8Path) noexcept;
    virtual OvFileHandle* OpenHandle(const char* utf8Path) noexcept;
    // The first transport a registered factory makes, in registration order; else the fallback's.
    virtual OvFileTransport* CreateTransport(const OvWString& path) noexcept;
    virtual OvFileTransport* CreateTransport(const OvString& utf8Path) noexcept;
    virtual OvFileTransport* CreateTransport(const char* utf8Path) noexcept;
    // Appends a factory (OvNew); the registry owns it from then on. False without memory (the
    // factory is then released).
    virtual bool Register(OvFileTransportFactory* factory) noexcept;

private:
    KrzArray<OvFileTransportFactory*> factories;
    OvFileTransportFactory* fallback = nullptr;
};

// Convenience functions; 8-bit paths are in the locale encoding.
OvStatus OvStatFile(const OvWString& path, OvFileInfo& info) noexcept;
OvStatus OvStatFile(const OvPath& path, OvFileInfo& info) noexcept;
bool OvFileExists(const OvWString& path) noexcept;
bool OvFileExists(const char* path) noexcept;
bool OvFileExists(const OvPath& path) noexcept;
bool OvFileIsWritable(const OvWString& path) noexcept;
bool OvFileIsWritable(const char* path) noexcept;
bool OvFileIsWritable(const OvPath& path) noexcept;
bool OvCopyFile(const OvWString& source, const OvWString& destination) noexcept;
bool OvCopyFile(const char* source, const char* destination) noexcept;
// Reads the first `count` bytes of a file: the count, 0 for count 0, -1 for a null buffer, a
// negative count, a file shorter than count or any failure.
long long OvReadFileStart(const OvWString& path, void* buffer, long long count) noexcept;
long long OvReadFileStart(const char* path, void* buffer, long long count) noexcept;

} // namespace krzsdk
