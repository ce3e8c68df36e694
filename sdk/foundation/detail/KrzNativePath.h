// Internal: the edge between SDK paths and the operating system. SDK paths accept "\" as a
// separator; the system takes "/", so every path handed to a system call goes through here.
#pragma once

#include "foundation/KrzString.h"

#include <cstdio>

namespace krzsdk::detail {

class KrzNativePath {
public:
    explicit KrzNativePath(const char* path) noexcept;
    // Null for a null path or when the copy could not be made.
    const char* Get() const noexcept { return mValid ? mPath.Text() : nullptr; }

private:
    KrzString mPath;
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
