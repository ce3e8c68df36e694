// KrzFormatReaderV7: the reader of native files of major version 7; it opens and identifies the
// file, and reads no objects yet.
#pragma once

#include "formats/native5/KrzNativeFileReader.h"

namespace krzsdk {

class KrzFormatReaderV7 : public KrzNativeFileReader {
public:
    KrzFormatReaderV7(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
        : KrzNativeFileReader(manager, importer, formatId, status)
    {}
};

} // namespace krzsdk
