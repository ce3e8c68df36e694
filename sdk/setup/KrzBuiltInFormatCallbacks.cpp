// The create callbacks of the built-in formats: each builds one reader or writer class of the
// format layers. A class that does not exist yet leaves its callback null, so its entry
// instantiates nothing.
#include "io/detail/KrzBuiltInFormatSetup.h"

#include "formats/collada/KrzColladaReader.h"
#include "io/KrzNativeFormatTable.h"
#include "setup/KrzNativeFormats.h"

namespace krzsdk {

namespace {

const KrzBuiltInCreateCallbacks kCreateCallbacks = {
    // Readers, in registration order.
    &KrzChooseNativeReader,  // native: the version 5, 6 or 7 reader chosen by the file's major version
    nullptr,  // DXF
    nullptr,  // OBJ
    nullptr,  // 3DS
    &KrzColladaReader::Create,  // COLLADA
    nullptr,  // Alembic
    nullptr,  // BVH
    nullptr,  // HTR
    nullptr,  // TRC
    nullptr,  // ASF
    nullptr,  // AMC
    nullptr,  // C3D
    nullptr,  // AOA (kind 0)
    nullptr,  // MCD (kind 1)
    nullptr,  // zip
    // Writers.
    &KrzCreateNativeWriterV7,  // native version 7 (file kind from the sub-index)
    &KrzCreateNativeWriterV6,  // native version 6
    nullptr,  // DXF
    nullptr,  // OBJ
    nullptr,  // COLLADA
    nullptr,  // BVH
    nullptr,  // HTR
    nullptr,  // TRC
    nullptr,  // ASF
    nullptr,  // AMC
    nullptr,  // C3D
    nullptr,  // AOA (kind 0)
    nullptr,  // MCD (kind 1)
};

} // namespace

const KrzBuiltInCreateCallbacks& KrzGetBuiltInCreateCallbacks() noexcept
{
    return kCreateCallbacks;
}

} // namespace krzsdk
