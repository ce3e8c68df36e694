// The AOA and MCD reader and writer.
#include "formats/motion/KrzAoaMcdFormat.h"

#include "formats/motion/KrzAoaEngine.h"
#include "formats/motion/KrzMotionFormat.h"
#include "io/KrzIOBase.h"

namespace krzsdk {

namespace {

// Connects the AOA and MCD formats to the motion reader and writer framework. The four static
// create functions differ only in the flag they pass, and that flag selects the description and,
// for the reader, the "MCD" or "AOA" name. Both formats then open the same KrzAoaEngine, with mode
// "r" for reading and "w" for writing, so a change to the engine's layout affects both of them.
const char* ReaderDescription(bool mcd) noexcept
{
    return mcd ? "Superfluo MCD File Importer" : "Adaptive Optics AOA File Importer";
}

const char* WriterDescription(bool mcd) noexcept
{
    return mcd ? "Superfluo MCD File Exporter" : "Adaptive Optics AOA File Exporter";
}

} // namespace

KrzAoaMcdReader::KrzAoaMcdReader(KrzManager* manager, int formatId, KrzStatus* status, bool mcd) noexcept
    : KrzMotionReader(manager, formatId, status, ReaderDescription(mcd), mcd ? "MCD" : "AOA"), mMcd(mcd)
{}

KrzAoaMcdReader::KrzAoaMcdReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status,
                                 bool mcd) noexcept
    : KrzMotionReader(manager, importer, formatId, status, ReaderDescription(mcd), mcd ? "MCD" : "AOA"), mMcd(mcd)
{}

// The status object is taken from the importer, so a null importer has to be turned away before
// GetStatus is called. The sub-index is not used.
KrzFormatReader* KrzAoaMcdReader::CreateAoa(KrzManager* manager, KrzImporter* importer, std::int32_t,
                                            std::int32_t formatId) noexcept
{
    if (importer == nullptr) return nullptr;
    return KrzNewFormatHandler<KrzAoaMcdReader>(manager, importer, formatId, &importer->GetStatus(), false);
}

KrzFormatReader* KrzAoaMcdReader::CreateMcd(KrzManager* manager, KrzImporter* importer, std::int32_t,
                                            std::int32_t formatId) noexcept
{
    if (importer == nullptr) return nullptr;
    return KrzNewFormatHandler<KrzAoaMcdReader>(manager, importer, formatId, &importer->GetStatus(), true);
}

// The flag plays no part here, because the two formats have the same text layout.
KrzMarkerFileEngine* KrzAoaMcdReader::CreateEngine(const char* path)
{
    return KrzOpenMarkerEngine<KrzAoaEngine>(path, "r");
}

// The text has no occlusion mark of its own. A marker at exactly (0, 0, 0) is the one sign of a
// lost marker that ReadFrame can act on, and it does so only when asked.
void KrzAoaMcdReader::ApplyFormatOptions()
{
    SetImportOption("MotionAsOpticalSegments", true);
    SetImportOption("MotionExactZeroAsOccluded", true);
    SetImportOption("MotionSetOccludedToLastValidPos", true);
}

KrzAoaMcdWriter::KrzAoaMcdWriter(KrzManager* manager, int formatId, KrzStatus* status, bool mcd) noexcept
    : KrzMotionWriter(manager, formatId, status, WriterDescription(mcd)), mMcd(mcd)
{}

KrzAoaMcdWriter::KrzAoaMcdWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status,
                                 bool mcd) noexcept
    : KrzMotionWriter(manager, exporter, formatId, status, WriterDescription(mcd)), mMcd(mcd)
{}

// As with the reader, the status comes from the exporter, so null is refused first; false selects
// AOA.
KrzFormatWriter* KrzAoaMcdWriter::CreateAoa(KrzManager* manager, KrzExporter* exporter, std::int32_t,
                                            std::int32_t formatId) noexcept
{
    if (exporter == nullptr) return nullptr;
    return KrzNewFormatHandler<KrzAoaMcdWriter>(manager, exporter, formatId, &exporter->GetStatus(), false);
}

KrzFormatWriter* KrzAoaMcdWriter::CreateMcd(KrzManager* manager, KrzExporter* exporter, std::int32_t,
                                            std::int32_t formatId) noexcept
{
    if (exporter == nullptr) return nullptr;
    return KrzNewFormatHandler<KrzAoaMcdWriter>(manager, exporter, formatId, &exporter->GetStatus(), true);
}

// Mode "w" here against "r" in the reader is the only difference between the two engine calls.
KrzMarkerFileEngine* KrzAoaMcdWriter::CreateEngine(const char* path)
{
    return KrzOpenMarkerEngine<KrzAoaEngine>(path, "w");
}

// The option is looked up in the settings at each call and not cached, so a change made between
// two calls is seen.
bool KrzAoaMcdWriter::UsesGlobalPositions()
{
    const KrzIOSettings* settings = GetSettingsTree();
    return KrzMotionGetBool(settings, KrzMotionOptions::ExportFromGlobalPosition, false);
}

} // namespace krzsdk
