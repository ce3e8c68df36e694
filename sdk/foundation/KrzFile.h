// KrzFile: the SDK's file object over a stdio handle, or over a caller's KrzStream after
// OpenStream. Offsets and sizes are 64-bit. Every operation on a closed file is harmless (0, null,
// false or nothing). The in-memory and buffered files derive from it and override its slots.
#pragma once

#include "foundation/KrzStream.h"
#include "foundation/KrzString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace krzsdk {

class KrzFile {
public:
    // Open modes; Open takes any int so that out-of-range values are refused rather than cast.
    enum Mode {
        ReadOnly = 1,         // "r", the file must exist
        ReadWrite = 2,        // "r+"
        CreateWriteOnly = 3,  // "w"
        CreateReadWrite = 4,  // "w+"
        Append = 5            // "a"
    };

    KrzFile() noexcept = default;
    virtual ~KrzFile();

    KrzFile(const KrzFile&) = delete;
    KrzFile& operator=(const KrzFile&) = delete;

    // Forwards all traffic to `stream` (not owned); the open flag is the stream's Open result.
    // A null stream gives false and changes nothing.
    virtual bool OpenStream(KrzStream* stream, void* streamData);
    // The mode text is the base text of the mode followed by "b" (binaryMode) or "t". False for a
    // missing file in ReadOnly mode, a folder, a mode outside 1-5 or a failed open; a failed open
    // changes nothing. Opening an open file closes the previous handle once the new one is open.
    virtual bool Open(const char* path, int mode, bool binaryMode);
    virtual bool Close();
    // origin: 0 start, 1 current, 2 end.
    virtual void Seek(std::int64_t offset, int origin);
    virtual std::int64_t Tell();
    virtual std::size_t Read(void* buffer, std::size_t size);
    // Line read (terminator kept) or, with stopAtWhitespace, one word of at most size - 1
    // characters. Null at the end or when nothing was read.
    virtual char* ReadString(char* buffer, int size, bool stopAtWhitespace);
    virtual std::size_t Write(const void* data, std::size_t size);
    // Formats into a 16,384-byte buffer and writes it. A text that does not fit is not written
    // (false); false also when the write reports an error.
    virtual bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Changes the file's length; false on a stream-backed file.
    virtual bool Truncate(std::int64_t size);
    // End-of-file indicator of the handle; always false on a stream.
    virtual bool AtEnd();
    // Size through Tell / Seek; the position is left where it was.
    virtual std::int64_t GetSize();
    // Files without an in-memory buffer leave *buffer untouched.
    virtual void GetBuffer(void** buffer);

    bool IsOpen() const noexcept { return mOpen; }
    bool IsStream() const noexcept { return mIsStream; }
    // The path while open by path, else an empty text.
    const KrzString& GetFilePath() const noexcept { return mFilePath; }
    int GetMode() const noexcept { return mMode; }
    // 0 when closed or no error; the stream's error or the handle's error indicator otherwise.
    int GetError();
    void ClearError();

protected:
    // For derived files that manage their own state.
    std::FILE* Handle() const noexcept { return mFile; }
    KrzStream* Stream() const noexcept { return mStream; }
    void SetOpenFlag(bool open) noexcept { mOpen = open; }
    // For derived files opened without Open: the mode GetMode answers.
    void SetOpenMode(int mode) noexcept { mMode = mode; }

private:
    std::FILE* mFile = nullptr;
    KrzStream* mStream = nullptr;
    bool mOpen = false;
    bool mIsStream = false;
    int mMode = 0;
    KrzString mFilePath;
};

} // namespace krzsdk
