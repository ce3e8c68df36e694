// KrzAlembicReader: the importer's reader of Alembic archives (Ogawa or HDF5). It holds one access
// object for the file and forwards the import to it; it reads no option and writes nothing.
#pragma once

#include "io/KrzFormatReader.h"

#include <cstdint>

namespace krzsdk {

class KrzAlembicCache;
class KrzImporter;

class KrzAlembicReader : public KrzFormatReader {
public:
    // Errors go to the status given; without one, to a status all such readers share.
    KrzAlembicReader(KrzManager* manager, int formatId, KrzStatus* status = nullptr) noexcept;
    // The importer's IO settings become the settings tree.
    KrzAlembicReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;
    ~KrzAlembicReader() override;

    // 1.0.0; false, as the file's own version is not known.
    bool QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision) override;
    bool OpenFile(const char* name) override;
    // Ends the reader's use: the access object goes, and later opens and reads answer false.
    bool CloseFile() override;
    bool IsOpen() override;
    bool GetOptions(bool parse) override;
    bool ReadDocument(KrzDocument* document) override;

    // The status readers made without one report into.
    static KrzStatus* GetSharedStatus() noexcept;

private:
    KrzManager* mReaderManager = nullptr;
    KrzAlembicCache* mCache = nullptr;
};

} // namespace krzsdk
