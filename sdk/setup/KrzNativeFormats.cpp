// The native formats as the registry and the front ends reach them.
#include "setup/KrzNativeFormats.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"
#include "io/KrzBuiltInFormats.h"
#include "io/KrzIOBase.h"
#include "io/KrzNativeFormatTable.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

namespace {

// Connects the version 5, 6 and 7 native classes to the rest of the SDK by two routes.
// KrzInstallNativeFormats fills a table of function pointers with the helpers of the unnamed
// namespace, so users of the table hold base-class pointers and the helpers cast back to the
// concrete class. The two KrzCreateNativeWriter functions are create callbacks that turn a
// sub-index into a file kind before they build a writer. The legacy and embedded-scene helpers
// cast without a check, so they must be given handlers made by the version 5 entries of the same
// table.
template <typename Reader>
KrzFormatReader* NewReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
{
    return KrzNewFormatHandler<Reader>(manager, importer, formatId, status);
}

KrzFormatWriter* NewWriterV5(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept
{
    return KrzNewFormatHandler<KrzFormatWriterV5>(manager, exporter, formatId, status);
}

bool ReadLegacyOptions(KrzFormatReader* reader, KrzFieldFile* file, bool parse) noexcept
{
    return reader != nullptr && static_cast<KrzFormatReaderV5*>(reader)->ReadOptions(file, parse);
}

bool ReadLegacyScene(KrzFormatReader* reader, KrzScene* scene, KrzFieldFile* file) noexcept
{
    return reader != nullptr && static_cast<KrzFormatReaderV5*>(reader)->Read(scene, file);
}

// The flags argument is there for the table's signature and has no effect on what is written.
bool WriteEmbeddedScene(KrzFormatWriter* writer, KrzScene* scene, KrzFieldFile* file, std::int32_t /*flags*/) noexcept
{
    return writer != nullptr && static_cast<KrzFormatWriterV5*>(writer)->WriteBody(scene, file);
}

// The version 6 probe opens the file by the same bound path unless a companion folder beside it
// holds its project, and takes the version of the first section when there is one; the version 5
// probe opens the same file and takes the file's version, the version 7 probe's.
bool TurnedDownBelowSeven(KrzFormatReader* probe, const char* path) noexcept
{
    // The checked cast turns a probe of any other class into null, and the answer is then false.
    auto* reader = dynamic_cast<KrzFormatReaderV7*>(probe);
    const KrzFieldFile* file = reader != nullptr ? reader->GetFieldFile() : nullptr;
    if (file == nullptr || path == nullptr) return false;
    const std::int32_t section = file->GetSectionVersion(0);
    // Dividing by 1000 leaves the major version: a first section of 6100 gives 6 and ends here,
    // while a section version of 0 with a file version of 7400 gives 7 and goes on.
    if ((section != 0 ? section : file->GetFileVersion()) / 1000 == 6) return false;
    // The mark comes before the path strings are built, so an allocation that fails in any of them
    // makes the answer false instead of resting it on an incomplete path.
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    const KrzString bound = KrzPathBind(KrzGetCurrentDirectory().Text(), path, true);
    KrzString companion = KrzPathChangeExtension(bound.Text(), ".krd");
    const int length = companion.Length();
    if (length == 0 || (companion.Text()[length - 1] != '/' && companion.Text()[length - 1] != '\\')) companion += "/";
    const bool beside = KrzDirectoryExists(companion.Text());
    return !beside && !bound.IsEmpty() && !KrzAllocationFailedSince(memory);
}

} // namespace

KrzFormatWriter* KrzCreateNativeWriterV7(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                         std::int32_t formatId) noexcept
{
    const std::int32_t kind = KrzNativeFileKindForSubIndex(subIndex);
    // Kind 0 is a valid file kind, so only a negative one is refused.
    if (kind < 0 || exporter == nullptr) return nullptr;
    return KrzNewFormatHandler<KrzFormatWriterV7>(manager, exporter, kind, formatId, &exporter->GetStatus());
}

KrzFormatWriter* KrzCreateNativeWriterV6(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                         std::int32_t formatId) noexcept
{
    const std::int32_t kind = KrzNativeFileKindForSubIndex(subIndex);
    if (kind < 0 || exporter == nullptr) return nullptr;
    auto* writer = KrzNewFormatHandler<KrzFormatWriterV6>(manager, exporter, formatId, &exporter->GetStatus());
    // Unlike the version 7 writer, this one takes no kind when it is built, so the kind must be
    // set before the writer is handed out.
    if (writer != nullptr) writer->SetFileKind(kind);
    return writer;
}

void KrzInstallNativeFormats() noexcept
{
    // The first slot stands for the whole table: once it is filled, a later call replaces nothing.
    if (KrzGetNativeFormatTable().readers[0] != nullptr) return;
    KrzNativeFormatTable table;
    table.readers[0] = &NewReader<KrzFormatReaderV5>;
    table.readers[1] = &NewReader<KrzFormatReaderV6>;
    table.readers[2] = &NewReader<KrzFormatReaderV7>;
    table.writerV5 = &NewWriterV5;
    table.readLegacyOptions = &ReadLegacyOptions;
    table.readLegacyScene = &ReadLegacyScene;
    table.writeEmbeddedScene = &WriteEmbeddedScene;
    table.turnedDownBelowSeven = &TurnedDownBelowSeven;
    // Copies the version 7 entry, so it has to follow the line that fills readers[2].
    table.turnedDownFor = table.readers[2];
    KrzSetNativeFormatTable(table);
}

} // namespace krzsdk
