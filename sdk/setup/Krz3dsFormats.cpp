#include "setup/Krz3dsFormats.h"

#include "formats/polymodel/3ds/Krz3dsReader.h"
#include "io/KrzIOBase.h"

namespace krzsdk {

KrzFormatReader* KrzCreate3dsReader(KrzManager* manager, KrzImporter* importer, std::int32_t,
                                    std::int32_t formatId) noexcept
{
    if (!importer) return nullptr;
    auto* reader = KrzNewFormatHandler<Krz3dsReader>(manager, formatId, &importer->GetStatus());
    if (reader) reader->SetSettingsTree(importer->GetIOSettings());
    return reader;
}

} // namespace krzsdk
