/*
 * Sets the process-wide LC_NUMERIC to the first listed locale installed and leaves it so.
 */
#include "KrzTestLocale.h"

#include <clocale>

namespace krztest {

bool KrzUseDecimalCommaLocale()
{
    for (const char* name : kDecimalCommaLocales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
    }
    return false;
}

} // namespace krztest
