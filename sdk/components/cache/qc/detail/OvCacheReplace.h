// Writing a cache file beside its target: a fresh temporary in the target's folder (with the
// permissions a new file gets), renamed over the target once it was written and closed without error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace krzsdk::detail {

// A new empty temporary beside `target`; false when none can be made.
inline bool OvCacheMakeTemporary(const std::string& target, std::string& temporary) noexcept
{
    try {
        std::string pattern = target + ".tmpXXXXXX";
        const int descriptor = ::mkstemp(pattern.data());
        if (descriptor < 0) return false;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
        ::close(descriptor);
        temporary.swap(pattern);
        return true;
    } catch (...) {
        return false;
    }
}

// Puts the temporary in place of the target; false (temporary removed) when the rename fails.
inline bool OvCacheCommitTemporary(const std::string& temporary, const std::string& target) noexcept
{
    if (std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

inline void OvCacheDiscardTemporary(const std::string& temporary) noexcept
{
    if (!temporary.empty()) std::remove(temporary.c_str());
}

} // namespace krzsdk::detail
