// Class ids, allocate and create functions of the classes in KrzCache.h.
#include "components/cache/KrzCache.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzCache)

} // namespace krzsdk

namespace krzsdk {

namespace {
bool gHdf5OpenedBySdk = false;
} // namespace

// No HDF5 back end is linked yet: the flag records the SDK's own use so the close stays tied to it.
void KrzHdf5NoteOpened() noexcept
{
    gHdf5OpenedBySdk = true;
}

bool KrzHdf5Close() noexcept
{
    if (!gHdf5OpenedBySdk) return false;
    gHdf5OpenedBySdk = false;
    return true;
}

} // namespace krzsdk
