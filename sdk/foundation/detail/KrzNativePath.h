// Internal: the edge between SDK paths and the operating system. SDK paths accept "\" as a
// separator; the system takes "/", so every path handed to a system call goes through here.
#pragma once

#include "foundation/KrzString.h"

#include <cstddef>
#include <cstdio>

namespace krzsdk::detail {

// Paths shorter than this many bytes reach the system without an allocation.
constexpr std::size_t kKrzShortPathLimit = 4096;

// A path without "\\" is used as given (it must outlive this object) and costs no copy; one with
// "\\" shorter than kKrzShortPathLimit bytes is copied into the object. Either way a system call on
// it cannot fail for lack of memory; only longer paths are copied to the heap.
class KrzNativePath {
public:
    explicit KrzNativePath(const char* path) noexcept;
    KrzNativePath(const KrzNativePath&) = delete;
    KrzNativePath& operator=(const KrzNativePath&) = delete;
    // Null for a null path or when the copy could not be made.
    const char* Get() const noexcept { return mValid ? (mDirect ? mDirect : mPath.Text()) : nullptr; }

private:
    KrzString mPath;
    const char* mDirect = nullptr;
    bool mValid = false;
    char mShort[kKrzShortPathLimit];
};

// KrzPathClean into the caller's buffer of `capacity` bytes (NUL included), without allocating.
// A buffer of the path's length + 2 bytes always does; false, with an empty buffer, when the
// text does not fit or the path is null.
bool KrzPathCleanInto(const char* path, char* buffer, std::size_t capacity) noexcept;

// Creates and opens, in one step and owner-only, a new file named folder + prefix + six random
// characters + suffix. Returns the descriptor (-1 on failure) and the file's path in outPath.
int KrzCreateUniqueFile(const char* folder, const char* prefix, const char* suffix,
                        KrzString& outPath) noexcept;

// The same as a stdio handle opened for update ("w+b"), or null.
std::FILE* KrzCreateUniqueStdioFile(const char* folder, const char* prefix, const char* suffix,
                                    KrzString& outPath) noexcept;

} // namespace krzsdk::detail
