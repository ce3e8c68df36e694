/*
 * Builds the 3DS reader for an importer and the 3DS writer for an exporter, two callbacks of the
 * same shape. Each gives the new handler a pointer to its front end's status and then the front
 * end's settings tree, and returns it as a raw pointer without keeping a reference.
 */
#include "setup/Krz3dsFormats.h"

#include "formats/polymodel/3ds/Krz3dsReader.h"
#include "formats/polymodel/3ds/Krz3dsWriter.h"
#include "io/KrzIOBase.h"

namespace krzsdk {

// The third argument, the sub-index, is unnamed because it has no part in building the reader.
KrzFormatReader* KrzCreate3dsReader(KrzManager* manager, KrzImporter* importer, std::int32_t,
                                    std::int32_t formatId) noexcept
{
    // Must come first: both the status address and the settings are taken from the importer.
    if (!importer) return nullptr;
    auto* reader = KrzNewFormatHandler<Krz3dsReader>(manager, formatId, &importer->GetStatus());
    // The handler may be null when memory is short; that null is then returned as it is.
    if (reader) reader->SetSettingsTree(importer->GetIOSettings());
    return reader;
}

// Mirrors KrzCreate3dsReader, with the exporter supplying the status and the settings.
KrzFormatWriter* KrzCreate3dsWriter(KrzManager* manager, KrzExporter* exporter, std::int32_t,
                                    std::int32_t formatId) noexcept
{
    if (!exporter) return nullptr;
    auto* writer = KrzNewFormatHandler<Krz3dsWriter>(manager, formatId, &exporter->GetStatus());
    if (writer) writer->SetSettingsTree(exporter->GetIOSettings());
    return writer;
}

} // namespace krzsdk
