// KrzFormatWriterV7: the writer of native files of version 7500 (64-bit record headers). It keeps
// its exporter and its file kind (0 ASCII, 1 binary, 2 encrypted); its write body writes no objects
// yet, between the plug-in write notifications.
#pragma once

#include "formats/native5/KrzNativeFileWriter.h"

namespace krzsdk {

class KrzFormatWriterV7 : public KrzNativeFileWriter {
public:
    // The exporter's IO settings become its own.
    KrzFormatWriterV7(KrzManager* manager, KrzExporter* exporter, std::int32_t fileKind, int formatId,
                      KrzStatus* status) noexcept
        : KrzNativeFileWriter(manager, exporter, fileKind, formatId, status, 7500, true, true)
    {}
};

} // namespace krzsdk
