// The TRC reader and writer.
#include "formats/motion/KrzTrcFormat.h"

#include "formats/motion/KrzMotionFormat.h"
#include "formats/motion/KrzTimeCode.h"
#include "formats/motion/KrzTrcEngine.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "io/KrzIOSettings.h"

namespace krzsdk {

namespace {

// Ties the TRC engine to the marker reader and writer base classes, which get a description from
// the constructors and an engine from CreateEngine. The reader's option step sets two import
// options and then looks for a companion time-code file whose time may become the import start.
// The writer turns two export options off while it answers whether global positions are used.
constexpr char kReaderDescription[] = "Motion Analysis TRC File Importer";
constexpr char kWriterDescription[] = "Motion Analysis TRC File Exporter";

} // namespace

KrzTrcReader::KrzTrcReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzMotionReader(manager, formatId, status, kReaderDescription, "TRC")
{}

KrzTrcReader::KrzTrcReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
    : KrzMotionReader(manager, importer, formatId, status, kReaderDescription, "TRC")
{}

KrzMarkerFileEngine* KrzTrcReader::CreateEngine(const char* path)
{
    return KrzOpenMarkerEngine<KrzTrcEngine>(path, "r");
}

void KrzTrcReader::ApplyFormatOptions()
{
    SetImportOption("MotionAsOpticalSegments", true);
    SetImportOption("MotionSetOccludedToLastValidPos", true);
    ReadTimeCodeFile();
}

void KrzTrcReader::ReadTimeCodeFile() noexcept
{
    if (!KrzGetTimeCodeLookup()) return;
    // "walk.trc" leads to "walk.tc" in the same folder.
    const KrzString path = KrzPathChangeExtension(GetFilePath().Text(), ".tc");
    if (path.IsEmpty() || !KrzFileExists(path.Text()) || !KrzGetTimeCodeLoading()) return;
    // Parsed into a local value first, and stored just when parsing succeeds. The settings are
    // tested before the parser runs, so without them the file is not opened.
    KrzTimeValue start(0);
    KrzIOSettings* settings = GetSettingsTree();
    if (settings != nullptr && KrzParseTimeCodeFile(path.Text(), start))
        settings->SetTimeProp(KrzMotionOptions::ImportStart, start);
}

KrzTrcWriter::KrzTrcWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzMotionWriter(manager, formatId, status, kWriterDescription)
{}

KrzTrcWriter::KrzTrcWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept
    : KrzMotionWriter(manager, exporter, formatId, status, kWriterDescription)
{}

KrzMarkerFileEngine* KrzTrcWriter::CreateEngine(const char* path)
{
    return KrzOpenMarkerEngine<KrzTrcEngine>(path, "w");
}

bool KrzTrcWriter::UsesGlobalPositions()
{
    // The result of this call is dropped; the answer comes from the second option alone.
    SetExportOption("MotionGapsAsValidData", false);
    return SetExportOption("MotionFromGlobalPosition", false);
}

} // namespace krzsdk
