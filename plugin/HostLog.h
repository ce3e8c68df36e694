// Host log records of the plug-in: a record is composed only when kiv::Log::DoAdd accepts its
// level, in a wide string stream with precision 17, and handed to kiv::Log::Add with the source
// file, line and qualified function name. Failures use level 5, skipped input level 4.
#pragma once

#include "Quv_Platform/Log.h"

#include <sstream>

namespace kiv::detail {

template <typename... Parts>
void HostLog(int level, const char* file, int line, const char* function, const Parts&... parts)
{
    if (!Log::DoAdd(level)) return;
    std::wostringstream text;
    text.precision(17);
    (text << ... << parts);
    Log::Add(level, text.str(), file, line, function);
}

} // namespace kiv::detail

// KIV_HOST_LOG(level, "kiv::Class::operation", parts...): one record from here.
#define KIV_HOST_LOG(level, function, ...) ::kiv::detail::HostLog((level), __FILE__, __LINE__, (function), __VA_ARGS__)
