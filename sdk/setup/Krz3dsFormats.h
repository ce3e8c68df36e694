// The create callbacks of the 3DS reader and writer entries: the reader (writer) made with the
// manager, the entry's format id and the importer's (exporter's) status, holding the front end's
// IO settings; null without a front end or when memory is short.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzExporter;
class KrzFormatReader;
class KrzFormatWriter;
class KrzImporter;
class KrzManager;

KrzFormatReader* KrzCreate3dsReader(KrzManager* manager, KrzImporter* importer, std::int32_t subIndex,
                                    std::int32_t formatId) noexcept;
KrzFormatWriter* KrzCreate3dsWriter(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                    std::int32_t formatId) noexcept;

} // namespace krzsdk
