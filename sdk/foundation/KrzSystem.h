// Environment, application / temporary / current folders, temporary file names, folder trees,
// dynamic libraries and a folder iterator. Paths are UTF-8 with either separator; every call into
// the operating system of the SDK lives in this layer. Failures are false, null or an empty text.
#pragma once

#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

// Value of an environment variable; empty when unset or when name is null.
KrzString KrzGetEnv(const char* name) noexcept;
// Folder of the running executable, ending with a separator; empty when it cannot be taken or is
// longer than 260 characters.
KrzString KrzGetApplicationFolder() noexcept;
// The configured temporary folder when set, else the system's (TMPDIR or /tmp); ends with a
// separator; empty when longer than 260 characters.
KrzString KrzGetTempPath() noexcept;
// Null or empty clears the setting (true); more than 259 characters: false, setting unchanged.
// Process-wide and unlocked: configure it before other threads use it.
bool KrzSetTempPath(const char* path) noexcept;
// The id of the running process.
std::int64_t KrzGetProcessId() noexcept;
// The process's current folder; empty when it is longer than 260 characters.
KrzString KrzGetCurrentDirectory() noexcept;
// Changes the process's current folder. A path longer than 258 characters is refused, not cut.
void KrzSetCurrentDirectory(const char* path) noexcept;
// Creates a new empty file, readable and writable by its owner only, with a unique name in folder
// (the system's temporary folder when null) starting with prefix, and returns its path. Empty on
// failure or when prefix holds a separator.
KrzString KrzGetTempFileName(const char* folder, const char* prefix) noexcept;

// The cleaned path exists and is a folder.
bool KrzDirectoryExists(const char* path) noexcept;
// Creates the folder and every missing ancestor; true when it exists afterwards. Does not change
// the process's current folder. Paths longer than 1,024 characters fail.
bool KrzCreateDirectoryTree(const char* path) noexcept;
// Removes the folder and everything below it. Symbolic links are removed as links, never followed,
// so nothing outside the tree is touched; a path that is itself a link is refused. False for paths
// of fewer than 2 or more than 1,000 bytes and when the folder could not be removed.
bool KrzRemoveDirectoryTree(const char* path) noexcept;
// True when the folder cannot be opened or holds nothing but "." and "..".
bool KrzDirectoryIsEmpty(const char* path) noexcept;

// Dynamic libraries (shared objects). Null / false for null or empty arguments and on failure.
using KrzModule = void*;
KrzModule KrzLoadLibrary(const char* path) noexcept;
void* KrzGetProcAddress(KrzModule module, const char* name) noexcept;
bool KrzFreeLibrary(KrzModule module) noexcept;

// Iterates the entries of one folder, "." and ".." included. Open stands on the first entry; Next
// moves on. A path holding "*" is a folder followed by a name pattern ("*.*" matches every name).
class KrzFolderIterator {
public:
    KrzFolderIterator() noexcept;
    ~KrzFolderIterator();
    KrzFolderIterator(const KrzFolderIterator&) = delete;
    KrzFolderIterator& operator=(const KrzFolderIterator&) = delete;

    bool Open(const char* folderPath) noexcept;
    bool Next() noexcept;
    bool IsFolder() const noexcept;
    KrzString GetName() const noexcept;
    // Text after the last "." of the current name; valid until the next call.
    const char* GetExtension() noexcept;
    void Close() noexcept;
    bool IsValid() const noexcept { return mValid; }

private:
    bool Advance() noexcept;

    void* mDirectory;        // the open directory stream, null when none
    KrzString mFolder;       // native folder path, for attribute queries
    KrzString mPattern;      // name pattern; empty matches every name
    KrzString mName;         // current entry
    bool mIsFolder;
    char mExtension[1024];
    bool mValid;
};

} // namespace krzsdk
