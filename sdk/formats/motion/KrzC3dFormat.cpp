// The C3D reader and writer.
#include "formats/motion/KrzC3dFormat.h"

#include "formats/motion/KrzC3dEngine.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOSettings.h"

#include <cmath>

namespace krzsdk {

namespace {

// Connects the marker motion framework to the C3D engine for reading and writing. Both classes
// make their engine through one shared helper, which hands back either an opened engine or null.
// The reader sets its import options before it lets the engine apply the time code. The writer
// checks the frame range before a write, and carries the reason for a failed one through mFailure
// to the status.
constexpr char kReaderDescription[] = "Vicon C3D File Importer";
constexpr char kWriterDescription[] = "Vicon C3D File Exporter";

// Null stands for a failed allocation as well as a failed Open. An engine that did not open is
// deleted here, so the caller only ever receives an open one.
KrzMarkerFileEngine* OpenEngine(KrzIOSettings* settings, KrzString* failure, const char* path, const char* mode) noexcept
{
    KrzC3dEngine* engine = new KrzC3dEngine(settings, failure);
    if (engine != nullptr && !engine->Open(path, mode)) {
        delete engine;
        engine = nullptr;
    }
    return engine;
}

} // namespace

KrzC3dReader::KrzC3dReader(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzMotionReader(manager, formatId, status, kReaderDescription, "C3D")
{}

KrzC3dReader::KrzC3dReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
    : KrzMotionReader(manager, importer, formatId, status, kReaderDescription, "C3D")
{}

KrzMarkerFileEngine* KrzC3dReader::CreateEngine(const char* path)
{
    return OpenEngine(GetSettingsTree(), nullptr, path, "rb");
}

bool KrzC3dReader::GetOptions(bool parse)
{
    // The base step can return true although an allocation failed on the way, so the mark is
    // compared afterwards and a new failure turns success into false.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    if (!KrzMotionReader::GetOptions(parse)) return false;
    if (!KrzAllocationFailedSince(memory)) return true;
    if (GetStatus() != nullptr) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
    return false;
}

void KrzC3dReader::ApplyFormatOptions()
{
    SetImportOption("MotionAsOpticalSegments", true);
    SetImportOption("MotionSetOccludedToLastValidPos", true);
    SetImportOption("MotionActorPrefix", true);
    // The engine is always ours: this reader made it.
    if (KrzMarkerFileEngine* engine = GetEngine()) static_cast<KrzC3dEngine*>(engine)->ApplyTimeCode();
}

KrzC3dWriter::KrzC3dWriter(KrzManager* manager, int formatId, KrzStatus* status) noexcept
    : KrzMotionWriter(manager, formatId, status, kWriterDescription)
{}

KrzC3dWriter::KrzC3dWriter(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept
    : KrzMotionWriter(manager, exporter, formatId, status, kWriterDescription)
{}

KrzMarkerFileEngine* KrzC3dWriter::CreateEngine(const char* path)
{
    return OpenEngine(GetSettingsTree(), &mFailure, path, "wb");
}

bool KrzC3dWriter::UsesGlobalPositions()
{
    SetExportOption("MotionGapsAsValidData", false);
    SetExportOption("MotionC3DRealFormat", true);
    return SetExportOption("MotionFromGlobalPosition", false);
}

bool KrzC3dWriter::CheckFrameRange(KrzScene* scene) noexcept
{
    KrzIOSettings* settings = GetSettingsTree();
    KrzIOInfo detached;
    detached.Attach(nullptr, 1);
    const KrzIOInfo& info = settings != nullptr ? settings->GetExportInfo() : detached;
    const KrzTimeValue start = KrzMotionGetTime(settings, KrzMotionOptions::ExportStart);
    const KrzTimeValue period = info.GetFramePeriod(scene);
    // The count and rate the write itself will use.
    const std::int64_t count = ExportFrameCount(scene, settings, start, period);
    double rate = KrzMotionGetDouble(settings, KrzMotionOptions::ExportFrameRate, 0.0);
    // The negated test also catches NaN. The fallback is the rate of the frame period: 0.04
    // seconds gives 25.
    if (!(rate > 0.0) || !std::isfinite(rate)) rate = 1.0 / period.GetSecondDouble();
    const std::int64_t first = KrzC3dEngine::FirstFrame(start, rate);
    // An empty range fails too. With first 1, a count of 65535 ends at frame 65535 and passes;
    // with first 2 it ends at 65536 and is refused.
    if (count > 0 && count <= 65535 && first >= 0 && first <= 65535 && first + count - 1 <= 65535) return true;
    return KrzMotionFail(GetStatus(), kFrameRangeMessage);
}

bool KrzC3dWriter::WriteDocument(KrzDocument* document)
{
    mFailure.Clear();
    if (KrzMotionWriter::WriteDocument(document)) return true;
    // Clearing mFailure before and after the write keeps the reason of one write out of the next.
    if (!mFailure.IsEmpty()) KrzMotionFail(GetStatus(), mFailure.Text());
    mFailure.Clear();
    return false;
}

} // namespace krzsdk
