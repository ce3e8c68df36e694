// KrzCache: the point-cache object.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzCache : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCache, KrzObject)
};

} // namespace krzsdk

namespace krzsdk {

// Closes the HDF5 library when the SDK opened it (the SDK then marked it with KrzHdf5NoteOpened);
// a library the host opened itself is left alone. True when a close was due.
bool KrzHdf5Close() noexcept;
void KrzHdf5NoteOpened() noexcept;

} // namespace krzsdk
