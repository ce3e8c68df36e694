// KrzStream: the abstract byte stream an application hands to the SDK instead of a named file, and
// KrzStdioStream: a stream on a private temporary file (created owner-only, removed on Release).
// Offsets and positions are 64-bit. Nothing here throws; failures are false, 0, -1 or null.
#pragma once

#include "foundation/KrzString.h"

#include <cstdint>
#include <cstdio>

namespace krzsdk {

class KrzStream {
public:
    // Stream states reported by GetState.
    enum State { NeverOpened = 0, Opened = 1, Closed = 2 };

    virtual int GetState() = 0;
    // streamData is an opaque pointer passed through from the caller.
    virtual bool Open(void* streamData) = 0;
    virtual bool Close() = 0;
    // Ends the stream's use and discards what it holds.
    virtual bool Release() = 0;
    // Bytes written / read; Read returns 0 at the end.
    virtual int Write(const void* data, int size) = 0;
    virtual int Read(void* buffer, int size) = 0;
    // Reads a line (the terminator is kept) or, with stopAtWhitespace, one word (the delimiter is
    // consumed, not stored). Null at the end when nothing was read; the buffer is NUL-terminated.
    virtual char* ReadString(char* buffer, int bufferSize, bool stopAtWhitespace);
    // The same read under the name the native file code uses: at most size - 1 characters, a line
    // (its CR or LF kept) or, in token mode, one word. Size 0 or a null buffer: null, nothing written.
    // Always this class's byte-by-byte read, whatever a stream makes of ReadString.
    char* ReadText(char* buffer, int size, bool tokenMode) { return KrzStream::ReadString(buffer, size, tokenMode); }
    // Format reader / writer the importer or exporter should use; negative for none.
    virtual int GetReaderId() = 0;
    virtual int GetWriterId() = 0;
    // origin: 0 start, 1 current, 2 end.
    virtual void Seek(const std::int64_t& offset, const int& origin) = 0;
    virtual std::int64_t GetPosition() = 0;
    virtual void SetPosition(std::int64_t position) = 0;
    // 0 means no error.
    virtual int GetError() = 0;
    virtual void ClearError() = 0;
    virtual ~KrzStream() = default;
};

class KrzStdioStream : public KrzStream {
public:
    KrzStdioStream() noexcept = default;
    // Releases the stream: the temporary file does not outlive its object.
    ~KrzStdioStream() override;

    KrzStdioStream(const KrzStdioStream&) = delete;
    KrzStdioStream& operator=(const KrzStdioStream&) = delete;

    int GetState() override;
    // Ignores streamData. Creates and opens a new temporary file ("tolp" prefix) in the SDK's
    // temporary folder in one step; true when already open.
    bool Open(void* streamData) override;
    bool Close() override;
    bool Release() override;
    int Write(const void* data, int size) override;
    int Read(void* buffer, int size) override;
    int GetReaderId() override { return -1; }
    int GetWriterId() override { return -1; }
    // Origins other than 0, 1 and 2 are ignored.
    void Seek(const std::int64_t& offset, const int& origin) override;
    std::int64_t GetPosition() override;
    void SetPosition(std::int64_t position) override;
    int GetError() override { return 0; }
    void ClearError() override {}

    // Pushes buffered bytes to the file; false when not open or the flush fails.
    bool Flush();
    const KrzString& GetFilePath() const noexcept { return mFilePath; }

private:
    std::FILE* mFile = nullptr;
    bool mOpen = false;
    bool mClosed = false;
    KrzString mFilePath;
};

} // namespace krzsdk
