// The create callbacks of the native writer entries, and the filling of the native format table
// (io/KrzNativeFormatTable.h) with the version 5, 6 and 7 classes. Sub-index 0, 1, 2 of a native
// writer entry gives file kind 1 (binary), 0 (ASCII), 2 (encrypted); any other sub-index, or a
// null exporter, gives null.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzExporter;
class KrzFormatWriter;
class KrzManager;

KrzFormatWriter* KrzCreateNativeWriterV7(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                         std::int32_t formatId) noexcept;
KrzFormatWriter* KrzCreateNativeWriterV6(KrzManager* manager, KrzExporter* exporter, std::int32_t subIndex,
                                         std::int32_t formatId) noexcept;

// Fills the table unless it already holds readers (a test's or an earlier fill).
void KrzInstallNativeFormats() noexcept;

} // namespace krzsdk
