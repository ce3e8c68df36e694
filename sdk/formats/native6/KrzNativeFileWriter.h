// KrzNativeFileWriter: the file handling the version 5, 6 and 7 writers share while their write
// bodies are not here: the scene-file object being written (owned, null when closed), the exporter
// that made the writer, its file kind (1 binary, 2 binary encrypted, any other value text) and the
// create, close and document steps. The write body of a derived writer writes no objects yet, so
// a file holds its header and an empty first section. Nothing switches the process locale.
#pragma once

#include "io/KrzFormatReader.h"

#include <cstdint>

namespace krzsdk {

class KrzExporter;
class KrzFieldFile;
class KrzFileHeaderInfo;

class KrzNativeFileWriter : public KrzFormatWriter {
public:
    // Closes a file that is still open.
    ~KrzNativeFileWriter() override;

    bool CreateFile(const char* name) override;
    bool CreateOnCallerStream(KrzStream* stream, void* userData) override;
    // "File not opened" (code 1) without a file; else closes it with its embedded data.
    bool CloseFile() override;
    bool IsOpen() override { return mFile != nullptr; }
    void SetDefaultOptions() override {}
    // For a scene: prepare, the write body, restore, then the file is closed; false for anything
    // else, for a closed writer ("File not opened") and when the body or the close fails.
    bool WriteDocument(KrzDocument* document) override;
    void PrepareScene(KrzScene* /*scene*/) override {}
    void RestoreScene(KrzScene* /*scene*/) override {}
    bool CanWriteCallerStreams() override { return true; }

    // Writes the scene into the field file; flags are the body's own. Writes no objects yet.
    virtual bool WriteSceneBody(KrzScene* scene, KrzFieldFile* file, std::int32_t flags);

    KrzExporter* GetExporter() const noexcept { return mExporter; }
    KrzFieldFile* GetFieldFile() const noexcept { return mFile; }
    std::int32_t GetFileKind() const noexcept { return mFileKind; }
    void SetFileKind(std::int32_t kind) noexcept { mFileKind = kind; }
    // Year, month, day, hour, minute, second, millisecond the files created from now on carry in
    // place of the local time (equal scenes then give equal bytes); null goes back to the clock.
    void SetCreationTime(const std::int32_t fields[7]) noexcept;

protected:
    // version: the file version written; wide: 64-bit record headers; plugins: whether the plug-in
    // write notifications run around the body.
    KrzNativeFileWriter(KrzManager* manager, KrzExporter* exporter, std::int32_t fileKind, int formatId,
                        KrzStatus* status, std::int32_t version, bool wide, bool plugins) noexcept;

private:
    // The field file (made when missing) with the cache size option and embedded media skipped,
    // and the header information the file is created with; null when memory is short.
    KrzFileHeaderInfo* PrepareOutput();

    KrzFieldFile* mFile = nullptr;
    KrzExporter* mExporter;
    std::int32_t mFileKind;
    std::int32_t mVersion;
    bool mWide;
    bool mPlugins;
    bool mFixedCreationTime = false;
    std::int32_t mCreationTime[7] = {};
    // Used when the writer has no exporter to hold the header information.
    KrzFileHeaderInfo* mOwnHeaderInfo = nullptr;
};

} // namespace krzsdk
