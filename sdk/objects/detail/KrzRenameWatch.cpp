/*
 * Passes object renames to a single hook while the watcher count is above zero; signing off lowers
 * the count but keeps the hook, so sign-ups and sign-offs must pair.
 */
#include "objects/detail/KrzRenameWatch.h"

#include <cstdint>

namespace krzsdk::detail {

namespace {
KrzRenameHook gHook = nullptr;
std::int64_t gWatchers = 0;
} // namespace

void KrzWatchRenames(KrzRenameHook hook) noexcept
{
    gHook = hook;
    ++gWatchers;
}

void KrzUnwatchRenames() noexcept
{
    if (gWatchers > 0) --gWatchers;
}

bool KrzRenamesWatched() noexcept
{
    return gWatchers > 0 && gHook != nullptr;
}

void KrzTellRename(KrzObject* object, bool before) noexcept
{
    if (KrzRenamesWatched()) gHook(object, before);
}

} // namespace krzsdk::detail
