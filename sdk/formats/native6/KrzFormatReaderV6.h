// KrzFormatReaderV6: the reader of native files of major version 6; it opens and identifies the
// file, and reads no objects yet.
#pragma once

#include "formats/native6/KrzNativeFileReader.h"

namespace krzsdk {

class KrzFormatReaderV6 : public KrzNativeFileReader {
public:
    KrzFormatReaderV6(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept
        : KrzNativeFileReader(manager, importer, formatId, status)
    {}
};

} // namespace krzsdk
