// Opening an archive with one back end: a new core (reference count 1) or null when the file is
// not an archive of that kind or breaks one of its rules.
#pragma once

#include "components/alembic/abc/AbcCore.h"

namespace krzsdk::abc::detail {

ArchiveCore* OpenOgawaArchive(const char* path) noexcept;
// A new core holding a new back end of type Backend, opened by open(core, backend); null when
// memory runs out or the open fails.
template <typename BackendType, typename OpenFunction>
ArchiveCore* MakeArchive(const char* path, int coreType, OpenFunction open) noexcept
{
    ArchiveCore* core = AbcNew<ArchiveCore>();
    if (core == nullptr) return nullptr;
    BackendType* backend = AbcNew<BackendType>();
    if (backend == nullptr) {
        core->release();
        return nullptr;
    }
    core->backend = backend;
    backend->core = core;
    core->coreType = coreType;
    core->fileName = path;
    if (!open(*core, *backend)) {
        core->release();
        return nullptr;
    }
    return core;
}
ArchiveCore* OpenHdf5Archive(const char* path) noexcept;

// Closes the HDF5 library when this layer opened it; true when a close was due.
bool CloseHdf5Library() noexcept;
// Asks the HDF5 library not to register its own process-exit clean-up (repeats are ignored).
void KeepHdf5FromAtExit() noexcept;

} // namespace krzsdk::abc::detail
