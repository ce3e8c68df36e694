// Opening an archive with one back end: a new core (reference count 1) or null when the file is
// not an archive of that kind or breaks one of its rules.
#pragma once

#include "components/alembic/abc/AbcCore.h"

namespace krzsdk::abc::detail {

ArchiveCore* OpenOgawaArchive(const char* path) noexcept;
ArchiveCore* OpenHdf5Archive(const char* path) noexcept;

// Closes the HDF5 library when this layer opened it; true when a close was due.
bool CloseHdf5Library() noexcept;
// Asks the HDF5 library not to register its own process-exit clean-up (repeats are ignored).
void KeepHdf5FromAtExit() noexcept;

} // namespace krzsdk::abc::detail
