// KrzPc2CacheIO: one PC2 point-cache file, read or written. A PC2 file is a 32-byte header
// ("POINTCACHE2" and a NUL, version 1, point count, start frame, sample rate, sample count, all
// little-endian) followed by sample count blocks of point count x 3 float32 values.
// Reading checks the whole header and that the file holds every announced sample, so a cut file
// fails at Open, never later with fewer samples. Writing goes to a temporary beside the target,
// which Close puts in place only when every announced sample was written; until then (and when the
// object is destroyed without Close) the old file stays as it was. Nothing here reports messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace krzsdk {

class KrzPc2CacheIO {
public:
    KrzPc2CacheIO() noexcept = default;
    // Closes a file still open; a file being written is discarded (the target stays unchanged).
    virtual ~KrzPc2CacheIO();
    KrzPc2CacheIO(const KrzPc2CacheIO&) = delete;
    KrzPc2CacheIO& operator=(const KrzPc2CacheIO&) = delete;

    // Writing: prepares a new file for the path (the header follows through WriteHeader). Reading:
    // opens the path and checks the header; false when any check fails (the file stays held until
    // Close). A path already open is closed first (a file being written is discarded).
    bool Open(const char* path, bool forWriting) noexcept;
    // Refuses counts of 0 or below, a sample rate that is not a positive finite number, a start
    // frame that is not finite, and a call without a file open for writing.
    bool WriteHeader(std::int32_t pointCount, std::int32_t sampleCount, float startFrame, float sampleRate) noexcept;
    // Samples in order 0, 1, 2 ... below the sample count; values holds point count x 3 floats.
    bool WriteFrame(std::int32_t index, const float* values) noexcept;
    // When *pointCount differs from the file's, it receives the file's count and the call answers
    // false without reading; values must hold point count x 3 floats.
    bool ReadFrame(std::int32_t index, float* values, std::int32_t* pointCount) noexcept;
    // Closes the file. A file being written is put in place when the header and every announced
    // sample were written and flushed; otherwise it is discarded and the answer is false.
    bool Close() noexcept;
    static constexpr std::int32_t HeaderSize() noexcept { return 32; }

    bool IsOpen() const noexcept { return file != nullptr; }
    bool IsWriting() const noexcept { return writing; }
    std::int32_t GetVersion() const noexcept { return version; }
    std::int32_t GetPointCount() const noexcept { return pointCount; }
    float GetStartFrame() const noexcept { return startFrame; }
    float GetSampleRate() const noexcept { return sampleRate; }
    std::int32_t GetSampleCount() const noexcept { return sampleCount; }
    std::int32_t GetFramesWritten() const noexcept { return framesWritten; }

private:
    bool ReadHeader() noexcept;
    void Discard() noexcept;

    std::FILE* file = nullptr;
    std::int32_t version = 0;
    std::int32_t pointCount = 0;
    float startFrame = 0.0f;
    float sampleRate = 0.0f;
    std::int32_t sampleCount = 0;
    std::int32_t framesWritten = 0;
    bool writing = false;
    bool headerWritten = false;
    bool writeFailed = false;
    std::string target;
    std::string temporary;
};

} // namespace krzsdk
