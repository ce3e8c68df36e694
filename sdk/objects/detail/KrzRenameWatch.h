// Renames told to a layer that keeps objects by their names: an object calls the hook before and
// after each change of its current name, while at least one watcher is signed up (otherwise a
// rename costs one test). Process-wide like the SDK's other state, driven by one thread at a time.
#pragma once

namespace krzsdk {
class KrzObject;
}

namespace krzsdk::detail {

// `before` is true while the old name is still the object's, false once the new one is.
using KrzRenameHook = void (*)(KrzObject* object, bool before) noexcept;

// Signs a watcher up or off; every watcher of the process passes the same hook.
void KrzWatchRenames(KrzRenameHook hook) noexcept;
void KrzUnwatchRenames() noexcept;

bool KrzRenamesWatched() noexcept;
void KrzTellRename(KrzObject* object, bool before) noexcept;

} // namespace krzsdk::detail
