// The create callback of the 3DS reader entry: the reader made with the manager, the entry's
// format id and the importer's status, holding the importer's IO settings; null without an
// importer or when memory is short.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzFormatReader;
class KrzImporter;
class KrzManager;

KrzFormatReader* KrzCreate3dsReader(KrzManager* manager, KrzImporter* importer, std::int32_t subIndex,
                                    std::int32_t formatId) noexcept;

} // namespace krzsdk
