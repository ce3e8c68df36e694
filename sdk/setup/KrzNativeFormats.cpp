// The native formats as the registry and the front ends reach them.
#include "setup/KrzNativeFormats.h"

#include "formats/native5/KrzFormatReaderV5.h"
#include "formats/native5/KrzFormatWriterV5.h"
#include "formats/native6/KrzFormatReaderV6.h"
#include "formats/native6/KrzFormatWriterV6.h"
#include "formats/native7/KrzFormatReaderV7.h"
#include "formats/native7/KrzFormatWriterV7.h"
#include "io/KrzBuiltInFormats.h"
#include "io/KrzIOBase.h"
#include "io/KrzNativeFormatTable.h"
#include "scene/scene/KrzSceneClass.h"

namespace krzsdk {

namespace {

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

bool WriteEmbeddedScene(KrzFormatWriter* writer, KrzScene* scene, KrzFieldFile* file, std::int32_t /*flags*/) noexcept
{
    return writer != nullptr && static_cast<KrzFormatWriterV5*>(writer)->WriteBody(scene, file);
}

} // namespace

KrzFormatWriter* KrzCreateNativeWriterV7(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                         std::int32_t formatId) noexcept
{
    const std::int32_t kind = KrzNativeFileKindForSubIndex(subIndex);
    if (kind < 0 || exporter == nullptr) return nullptr;
    return KrzNewFormatHandler<KrzFormatWriterV7>(manager, exporter, kind, formatId, &exporter->GetStatus());
}

KrzFormatWriter* KrzCreateNativeWriterV6(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                         std::int32_t formatId) noexcept
{
    const std::int32_t kind = KrzNativeFileKindForSubIndex(subIndex);
    if (kind < 0 || exporter == nullptr) return nullptr;
    auto* writer = KrzNewFormatHandler<KrzFormatWriterV6>(manager, exporter, formatId, &exporter->GetStatus());
    if (writer != nullptr) writer->SetFileKind(kind);
    return writer;
}

void KrzInstallNativeFormats() noexcept
{
    if (KrzGetNativeFormatTable().readers[0] != nullptr) return;
    KrzNativeFormatTable table;
    table.readers[0] = &NewReader<KrzFormatReaderV5>;
    table.readers[1] = &NewReader<KrzFormatReaderV6>;
    table.readers[2] = &NewReader<KrzFormatReaderV7>;
    table.writerV5 = &NewWriterV5;
    table.readLegacyOptions = &ReadLegacyOptions;
    table.readLegacyScene = &ReadLegacyScene;
    table.writeEmbeddedScene = &WriteEmbeddedScene;
    KrzSetNativeFormatTable(table);
}

} // namespace krzsdk
