// The create callbacks of the built-in formats: each builds one reader or writer class of the
// format layers. A class that does not exist yet leaves its callback null, so its entry
// instantiates nothing.
#include "io/detail/KrzBuiltInFormatSetup.h"

#include "formats/collada/KrzColladaReader.h"
#include "formats/collada/KrzColladaWriter.h"
#include "formats/motion/KrzAmcFormat.h"
#include "formats/motion/KrzAoaMcdFormat.h"
#include "formats/motion/KrzAsfFormat.h"
#include "formats/motion/KrzBvhReader.h"
#include "formats/motion/KrzBvhWriter.h"
#include "formats/motion/KrzC3dFormat.h"
#include "formats/motion/KrzHtrReader.h"
#include "formats/motion/KrzHtrWriter.h"
#include "formats/motion/KrzTrcFormat.h"
#include "formats/polymodel/dxf/KrzDxfReader.h"
#include "formats/polymodel/dxf/KrzDxfWriter.h"
#include "formats/polymodel/obj/KrzObjReader.h"
#include "formats/polymodel/obj/KrzObjWriter.h"
#include "io/KrzIOBase.h"
#include "io/KrzNativeFormatTable.h"
#include "setup/Krz3dsFormats.h"
#include "setup/KrzNativeFormats.h"

namespace krzsdk {

namespace {

// A reader or writer made with the manager, the format id and the front end's status, then given
// the front end's IO settings.
template <typename Reader>
KrzFormatReader* CreateReader(KrzManager* manager, KrzImporter* importer, std::int32_t, std::int32_t formatId) noexcept
{
    if (importer == nullptr) return nullptr;
    return KrzNewFormatHandler<Reader>(manager, importer, formatId, &importer->GetStatus());
}

template <typename Writer>
KrzFormatWriter* CreateWriter(KrzManager* manager, KrzExporter* exporter, std::int32_t, std::int32_t formatId) noexcept
{
    if (exporter == nullptr) return nullptr;
    return KrzNewFormatHandler<Writer>(manager, exporter, formatId, &exporter->GetStatus());
}

const KrzBuiltInCreateCallbacks kCreateCallbacks = {
    // Readers, in registration order.
    &KrzChooseNativeReader,  // native: the version 5, 6 or 7 reader chosen by the file's major version
    &CreateReader<KrzDxfReader>,  // DXF
    &CreateReader<KrzObjReader>,  // OBJ
    &KrzCreate3dsReader,  // 3DS
    &KrzColladaReader::Create,  // COLLADA
    nullptr,  // Alembic
    &CreateReader<KrzBvhReader>,  // BVH
    &CreateReader<KrzHtrReader>,  // HTR
    &CreateReader<KrzTrcReader>,  // TRC
    &CreateReader<KrzAsfReader>,  // ASF
    &CreateReader<KrzAmcReader>,  // AMC
    &CreateReader<KrzC3dReader>,  // C3D
    &KrzAoaMcdReader::CreateAoa,  // AOA (kind 0)
    &KrzAoaMcdReader::CreateMcd,  // MCD (kind 1)
    nullptr,  // zip
    // Writers.
    &KrzCreateNativeWriterV7,  // native version 7 (file kind from the sub-index)
    &KrzCreateNativeWriterV6,  // native version 6
    &CreateWriter<KrzDxfWriter>,  // DXF
    &CreateWriter<KrzObjWriter>,  // OBJ
    &KrzColladaWriter::Create,  // COLLADA
    &CreateWriter<KrzBvhWriter>,  // BVH
    &CreateWriter<KrzHtrWriter>,  // HTR
    &CreateWriter<KrzTrcWriter>,  // TRC
    &CreateWriter<KrzAsfWriter>,  // ASF
    &CreateWriter<KrzAmcWriter>,  // AMC
    &CreateWriter<KrzC3dWriter>,  // C3D
    &KrzAoaMcdWriter::CreateAoa,  // AOA (kind 0)
    &KrzAoaMcdWriter::CreateMcd,  // MCD (kind 1)
    &KrzCreate3dsWriter,  // 3DS
};

} // namespace

const KrzBuiltInCreateCallbacks& KrzGetBuiltInCreateCallbacks() noexcept
{
    return kCreateCallbacks;
}

} // namespace krzsdk
