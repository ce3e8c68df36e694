// Whether the tests run on CI (the environment variable CI set to anything but "", "0" or
// "false"): there a test may not pass by skipping. Header-only, so that the host-side test
// binaries, which link no SDK, use the same rule.
#pragma once

#include <cstdlib>
#include <cstring>

namespace krztest {

inline bool KrzRunningOnCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

// Installed locales with a decimal comma, tried in this order.
inline constexpr const char* kDecimalCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};

} // namespace krztest
