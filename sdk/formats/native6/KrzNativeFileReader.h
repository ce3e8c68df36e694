// KrzNativeFileReader: what the version 5, 6 and 7 readers share while their read bodies are not
// here: opening a native file (by name, caller stream or, through the base, a KrzFile) with the
// scene-file object, the file's version from its header, the header's camera resolution, and
// closing. Reading a document reads no objects yet. Nothing switches the process locale.
#pragma once

#include "io/KrzFormatReader.h"

#include <cstdint>

namespace krzsdk {

class KrzFieldFile;
class KrzImporter;

class KrzNativeFileReader : public KrzFormatReader {
public:
    ~KrzNativeFileReader() override;

    // major = version / 1000, minor = version mod 1000 / 100, revision = version mod 100 of the
    // open (or last opened) file; all 0 and false before any open.
    bool QueryFileVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& revision) override;
    bool OpenFile(const char* name) override;
    bool OpenCallerStream(KrzStream* stream, void* userData) override;
    // "File not opened" (code 1) when no file is open.
    bool CloseFile() override;
    bool IsOpen() override { return mFile != nullptr; }
    // True only for an open file and parse true; there is no take list to gather yet.
    bool GetOptions(bool parse) override;
    // Reads no objects: true for an open file and a document, else false.
    bool ReadDocument(KrzDocument* document) override;
    bool CanReadCallerStreams() override { return true; }

    KrzImporter* GetImporter() const noexcept { return mImporter; }
    KrzFieldFile* GetFieldFile() const noexcept { return mFile; }

protected:
    KrzNativeFileReader(KrzManager* manager, KrzImporter* importer, int formatId, KrzStatus* status) noexcept;

private:
    // Opens through `open` with 32-bit record headers, then, when the file needs the other width
    // (a refusal without a message), with 64-bit ones.
    template <typename Open>
    bool OpenWith(const Open& open);

    KrzImporter* mImporter;
    KrzFieldFile* mFile = nullptr;
    std::int32_t mVersion = 0;
};

} // namespace krzsdk
