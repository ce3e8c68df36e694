// KrzEmbeddedFileSink: receives the bytes of one embedded file (the raw-data chunks of a version 7
// "Content" record, KrzV7ReadChunks) and writes them to a target path, making the folders it needs.
// The caller chooses and checks the target (the "Embedding" reader keeps it inside the media
// folder); the sink writes nothing anywhere else and removes only a file it opened itself.
#pragma once

#include "formats/native7/KrzV7PropertyRecords.h"
#include "foundation/KrzFile.h"
#include "foundation/KrzString.h"

#include <cstdint>

namespace krzsdk {

class KrzEmbeddedFileSink : public KrzV7ChunkSink {
public:
    explicit KrzEmbeddedFileSink(const char* targetPath) noexcept : mTargetPath(targetPath != nullptr ? targetPath : "") {}
    // Closes the file when it is still open.
    ~KrzEmbeddedFileSink() override;
    KrzEmbeddedFileSink(const KrzEmbeddedFileSink&) = delete;
    KrzEmbeddedFileSink& operator=(const KrzEmbeddedFileSink&) = delete;

    // Closes an open file, creates every missing folder of the target path and opens the target
    // for binary writing (an existing file is replaced). False for a negative count (a damaged
    // record), an empty target or when the file cannot be opened.
    bool Begin(std::int64_t byteCount) noexcept override;
    // Writes the bytes while the file is open; true when all were written.
    bool Write(const void* data, std::int64_t length) noexcept override;

    // Closes the file; false when it was open and the close failed.
    bool Close() noexcept;
    // Closes and deletes the target when this sink opened it (a partly written extraction).
    void Discard() noexcept;

    const KrzString& GetTargetPath() const noexcept { return mTargetPath; }
    bool IsOpen() const noexcept { return mFile.IsOpen(); }
    // Bytes written since Begin, and the count Begin was given.
    std::int64_t GetWritten() const noexcept { return mWritten; }
    std::int64_t GetAnnounced() const noexcept { return mAnnounced; }

private:
    KrzString mTargetPath;
    KrzFile mFile;
    std::int64_t mWritten = 0;
    std::int64_t mAnnounced = 0;
    bool mOpened = false;
};

// A "Filename" of an "Embedding" record that may be extracted below the media folder: relative, not
// empty, not ending in a separator, without a ".." part (either separator counts).
bool KrzV7IsExtractableName(const char* name) noexcept;
// The "|"-separated list with entry `index` replaced (runs of "|" count once; empty entries are
// dropped in the rebuild).
KrzString KrzV7ReplaceUrlEntry(const char* list, int index, const char* replacement) noexcept;

} // namespace krzsdk
