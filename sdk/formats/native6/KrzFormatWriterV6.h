// KrzFormatWriterV6: the writer of native files of version 6100 (32-bit record headers). It keeps
// its exporter and its file kind (0 ASCII, 1 binary, 2 encrypted); its write body writes no objects
// yet, between the plug-in write notifications.
#pragma once

#include "formats/native6/KrzNativeFileWriter.h"

namespace krzsdk {

class KrzFormatWriterV6 : public KrzNativeFileWriter {
public:
    // Binary until SetFileKind says otherwise; the exporter's IO settings become its own.
    KrzFormatWriterV6(KrzManager* manager, KrzExporter* exporter, int formatId, KrzStatus* status) noexcept
        : KrzNativeFileWriter(manager, exporter, 1, formatId, status, 6100, false, true)
    {}
};

} // namespace krzsdk
