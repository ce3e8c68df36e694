// KrzZipReader: imports a scene packed in a zip archive. Opening extracts every file member into
// a folder (the importer's extraction folder, else a new folder of its own under the temporary
// folder) and picks the first member another registered reader handles; reading imports that
// member through a nested importer. Extraction never writes outside its folder: absolute names,
// drive prefixes, ".." components (with "/" or "\") and names longer than 255 bytes are passed
// over; a member whose data fails (CRC, cut data, a failed write) is removed and fails the open, and
// so does an encrypted member (no password is given), with its name in the status message.
// Extracted files stay on disk. Safe for untrusted archives.
#pragma once

#include "foundation/KrzString.h"
#include "io/KrzFormatReader.h"
#include "objects/KrzTextList.h"

#include <cstdint>

namespace krzsdk {

class KrzImporter;
class KrzStatus;

// One extraction: the folder the members went to and the full path of every extracted file
// member, in archive order (each path once). A failure's reason goes to status when one is given.
struct KrzZipExtraction {
    KrzString folder;
    KrzTextList files;
    KrzStatus* status = nullptr;
};

// Extracts the archive into extraction.folder (a new folder under the temporary folder when it is
// empty); false when the archive does not open or any member fails.
bool KrzZipExtractArchive(KrzZipExtraction& extraction, const char* archivePath) noexcept;
// Every entry of an open minizip archive (unzFile), from the first; flatten drops folder parts.
bool KrzZipExtractAll(KrzZipExtraction& extraction, void* archive, bool flatten, const char* password) noexcept;
// The current entry alone: 0 on success, a minizip status otherwise (-104 without memory or folder,
// -106 for an encrypted member without a password).
int KrzZipExtractCurrent(KrzZipExtraction& extraction, void* archive, bool flatten, const char* password) noexcept;

class KrzZipReader final : public KrzFormatReader {
public:
    KrzZipReader(KrzManager* manager, int formatId, KrzStatus* status, const char* extractionFolder) noexcept;
    ~KrzZipReader() override;
    // The registry's create callback: the importer's status, extraction folder and IO settings.
    static KrzFormatReader* Create(KrzManager* manager, KrzImporter* importer, std::int32_t subId, std::int32_t formatId) noexcept;

    bool OpenFile(const char* archivePath) override;
    // Forgets the extraction (the files stay) and the extraction folder; always true.
    bool CloseFile() override;
    bool IsOpen() override { return mExtraction != nullptr; }
    bool GetOptions(bool) override { return true; }
    bool ReadDocument(KrzDocument* document) override;

    const char* GetContentName() const noexcept { return mContentName.Text(); }
    const KrzZipExtraction* GetExtraction() const noexcept { return mExtraction; }

private:
    bool OpenArchive(const char* archivePath) noexcept;
    bool ReadContent(KrzDocument* document) noexcept;
    void KeepNestedReason(const KrzImporter* importer) noexcept;

    KrzZipExtraction* mExtraction = nullptr;
    KrzString mExtractionFolder;
    KrzString mContentName;
    bool mFolderLost = false;
};

} // namespace krzsdk
