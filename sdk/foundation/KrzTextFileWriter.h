// KrzTextFileWriter: a buffered text writer that replaces its target only once the whole text was
// written. Shared by the writers of the polygon-model and motion formats.
#pragma once

#include "foundation/KrzFile.h"
#include "foundation/KrzString.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace krzsdk {

// Writes a text file through a block buffer into a temporary file beside its target; Commit
// renames it over the target only when every write succeeded, so a failed or abandoned write
// leaves the old file as it was. Numbers go through the "C" locale.
class KrzTextFileWriter {
public:
    KrzTextFileWriter() noexcept = default;
    ~KrzTextFileWriter();  // abandons an uncommitted file
    KrzTextFileWriter(const KrzTextFileWriter&) = delete;
    KrzTextFileWriter& operator=(const KrzTextFileWriter&) = delete;

    // Opens a new temporary file in the target's folder (text mode); false when it cannot be made.
    bool Open(const char* path) noexcept;
    bool IsOpen() const noexcept { return mFile.IsOpen(); }
    const KrzString& GetPath() const noexcept { return mPath; }
    bool Failed() const noexcept { return mFailed; }
    // Marks the write as failed: Commit then abandons it.
    void Fail() noexcept { mFailed = true; }

    void Write(const char* text, std::size_t length) noexcept;
    void Write(const char* text) noexcept;
    void Write(const KrzString& text) noexcept { Write(text.Text(), text.Length()); }
    void WriteChar(char character) noexcept;
    // "%d".
    void WriteInt(std::int64_t value) noexcept;
    // printf formatting in the "C" locale; a text longer than the block is written whole as well.
    void Print(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    void PrintV(const char* format, va_list args) noexcept __attribute__((format(printf, 2, 0)));

    // Flushes and closes the temporary file, the target not yet taken: false when any write
    // failed. Commit or Abandon follows (a pair of files is committed only when both finished).
    bool Finish() noexcept;
    // Finishes when not done yet; the target takes the text when nothing failed (true), else the
    // temporary file is removed (false). Closed afterwards either way.
    bool Commit() noexcept;
    // Closes and removes the temporary file.
    void Abandon() noexcept;

private:
    void Flush() noexcept;

    KrzFile mFile;
    KrzString mPath;
    KrzString mTemporaryPath;
    char* mBuffer = nullptr;
    std::size_t mUsed = 0;
    bool mFailed = false;
    bool mFinished = false;
};

} // namespace krzsdk
