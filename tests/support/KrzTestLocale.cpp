#include "KrzTestLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace krztest {

bool KrzUseDecimalCommaLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
    }
    return false;
}

bool KrzRunningOnCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

} // namespace krztest
