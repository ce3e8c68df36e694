// Locale helpers for tests of text forms that must ignore the process locale. On CI (the
// environment variable CI set to anything but "", "0" or "false") a missing decimal-comma locale
// is a test failure, so those tests cannot pass by skipping.
#pragma once

#include "KrzTestCi.h"

namespace krztest {

// Switches LC_NUMERIC to an installed locale with a decimal comma; false when there is none.
bool KrzUseDecimalCommaLocale();

} // namespace krztest

// In a test body: switches to a decimal-comma locale, or skips the test (fails it on CI).
#define KRZ_REQUIRE_DECIMAL_COMMA_LOCALE()                                                          \
    do {                                                                                            \
        if (!::krztest::KrzUseDecimalCommaLocale()) {                                               \
            if (::krztest::KrzRunningOnCi()) FAIL() << "no locale with a decimal comma installed";  \
            GTEST_SKIP() << "no locale with a decimal comma installed";                             \
        }                                                                                           \
    } while (false)
