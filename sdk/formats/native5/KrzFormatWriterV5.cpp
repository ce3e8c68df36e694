#include "formats/native5/KrzFormatWriterV5.h"

namespace krzsdk {

KrzFormatWriterV5::KrzFormatWriterV5(KrzManager* manager, KrzExporter* exporter, int writerId,
                                     KrzStatus* status) noexcept
    : KrzNativeFileWriter(manager, exporter, 1, writerId, status, 5800, false, false)
{}

KrzFormatWriterV5::~KrzFormatWriterV5()
{
    // The file goes first, then the maps (the base closes nothing left open twice).
    if (IsOpen()) CloseFile();
}

} // namespace krzsdk
