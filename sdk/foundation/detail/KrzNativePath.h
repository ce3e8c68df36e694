// Internal: the edge between SDK paths and the operating system. SDK paths accept "\" as a
// separator; the system takes "/", so every path handed to a system call goes through here.
#pragma once

#include "foundation/KrzString.h"

#include <cstdio>

namespace krzsdk::detail {

// A path without "\\" is used as given (it must outlive this object) and costs no copy, so that a
// system call on it cannot fail for lack of memory.
class KrzNativePath {
public:
    explicit KrzNativePath(const char* path) noexcept;
    // Null for a null path or when the copy could not be made.
    const char* Get() const noexcept { return mValid ? (mDirect ? mDirect : mPath.Text()) : nullptr; }

private:
    KrzString mPath;
    const char* mDirect = nullptr;
    bool mValid = false;
};

// Creates and opens, in one step and owner-only, a new file named folder + prefix + six random
// characters + suffix. Returns the descriptor (-1 on failure) and the file's path in outPath.
int KrzCreateUniqueFile(const char* folder, const char* prefix, const char* suffix,
                        KrzString& outPath) noexcept;

// The same as a stdio handle opened for update ("w+b"), or null.
std::FILE* KrzCreateUniqueStdioFile(const char* folder, const char* prefix, const char* suffix,
                                    KrzString& outPath) noexcept;

} // namespace krzsdk::detail
