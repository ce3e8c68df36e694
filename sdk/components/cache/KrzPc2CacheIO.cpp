// PC2 files: header checks, sample offsets in 64 bits and the write through a temporary.
#include "components/cache/KrzPc2CacheIO.h"

#include "components/cache/qc/detail/OvCacheReplace.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

namespace krzsdk {

namespace {

// Twelve bytes with the closing NUL: WriteHeader copies all of them, while ReadHeader compares
// only the first 11.
constexpr char kSignature[12] = {'P', 'O', 'I', 'N', 'T', 'C', 'A', 'C', 'H', 'E', '2', '\0'};

// Little-endian 32-bit fields, whatever the host order.
void PutWord(unsigned char* out, std::uint32_t value) noexcept
{
    // The lowest byte goes first, so 0x00000120 is stored as 20 01 00 00.
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

std::uint32_t GetWord(const unsigned char* in) noexcept
{
    // Each byte is widened to an unsigned 32-bit value before its shift; as a promoted signed int,
    // a high byte shifted by 24 could reach the sign bit.
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

float WordToFloat(std::uint32_t word) noexcept
{
    float value;
    // Copying the bits keeps the value exact and avoids reading through a cast pointer, which the
    // aliasing rules forbid.
    std::memcpy(&value, &word, sizeof value);
    return value;
}

std::uint32_t FloatToWord(float value) noexcept
{
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// Fixed at compile time: on a little-endian host whole frames move with one call, elsewhere their
// bytes are reordered.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

} // namespace

KrzPc2CacheIO::~KrzPc2CacheIO()
{
    if (writing) {
        Discard();
    } else if (file != nullptr) {
        std::fclose(file);
    }
}

void KrzPc2CacheIO::Discard() noexcept
{
    // The file is closed before its temporary is removed; the target is not touched, so an earlier
    // file there survives.
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    if (!temporary.empty()) detail::OvCacheDiscardTemporary(temporary);
    temporary.clear();
    writing = false;
}

bool KrzPc2CacheIO::Open(const char* path, bool forWriting) noexcept
{
    if (file != nullptr || writing) Close();
    if (path == nullptr || *path == '\0') return false;
    if (!forWriting) {
        file = std::fopen(path, "rb");
        if (file == nullptr) return false;
        return ReadHeader();
    }
    // The string assignments can throw when memory runs out, and an exception leaving this
    // noexcept method would end the program.
    try {
        target = path;
        std::string made;
        if (!detail::OvCacheMakeTemporary(target, made)) return false;
        temporary.swap(made);
    } catch (...) {
        return false;
    }
    file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        // `writing` is still false here, so the destructor would not remove the temporary; it has
        // to go now.
        detail::OvCacheDiscardTemporary(temporary);
        temporary.clear();
        return false;
    }
    writing = true;
    headerWritten = false;
    writeFailed = false;
    framesWritten = 0;
    return true;
}

bool KrzPc2CacheIO::ReadHeader() noexcept
{
    unsigned char header[32];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return false;
    // Byte 11 is taken as the terminator whatever it holds.
    if (std::memcmp(header, kSignature, 11) != 0) return false;
    // Fields are stored as they are checked, so after a failed Open the getters may show values of
    // the refused file.
    version = static_cast<std::int32_t>(GetWord(header + 12));
    if (version != 1) return false;
    pointCount = static_cast<std::int32_t>(GetWord(header + 16));
    if (pointCount <= 0) return false;
    startFrame = WordToFloat(GetWord(header + 20));
    if (!std::isfinite(startFrame)) return false;
    sampleRate = WordToFloat(GetWord(header + 24));
    // The negated comparison also refuses NaN, for which every ordering test is false; infinity
    // needs the second test.
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate)) return false;
    sampleCount = static_cast<std::int32_t>(GetWord(header + 28));
    if (sampleCount <= 0) return false;
    // Every announced sample must be there: a cut file fails now, not at some later frame.
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0) return false;
    // 10 samples of 100 points need 32 + 10 * 100 * 12 = 12032 bytes. A longer file passes, as
    // bytes after the last sample are ignored.
    const std::uint64_t needed = 32 + std::uint64_t(sampleCount) * std::uint64_t(pointCount) * 12u;
    return std::uint64_t(info.st_size) >= needed;
}

bool KrzPc2CacheIO::WriteHeader(std::int32_t points, std::int32_t samples, float start, float rate) noexcept
{
    // A count of 0 would make a file every reader refuses.
    if (points <= 0 || samples <= 0 || !(rate > 0.0f) || !std::isfinite(rate) || !std::isfinite(start)) return false;
    // One header per file: a second one would land among the samples.
    if (file == nullptr || !writing || headerWritten) return false;
    pointCount = points;
    sampleCount = samples;
    startFrame = start;
    sampleRate = rate;
    version = 1;
    unsigned char header[32];
    std::memcpy(header, kSignature, sizeof kSignature);
    PutWord(header + 12, 1);
    PutWord(header + 16, static_cast<std::uint32_t>(points));
    PutWord(header + 20, FloatToWord(start));
    PutWord(header + 24, FloatToWord(rate));
    PutWord(header + 28, static_cast<std::uint32_t>(samples));
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
        // The flag stays set until the next Open for writing, so Close discards the file even if a
        // later call succeeds.
        writeFailed = true;
        return false;
    }
    headerWritten = true;
    framesWritten = 0;
    return true;
}

bool KrzPc2CacheIO::WriteFrame(std::int32_t index, const float* values) noexcept
{
    if (file == nullptr || !writing || !headerWritten || values == nullptr) return false;
    // Frames are appended without seeking, so the index must be the next one: after frames 0 and 1
    // only 2 is taken. This also refuses negative indices.
    if (index != framesWritten || index >= sampleCount) return false;
    const std::size_t count = std::size_t(pointCount) * 3u;
    bool ok = true;
    if constexpr (kLittleEndian) {
        ok = std::fwrite(values, sizeof(float), count, file) == count;
    } else {
        for (std::size_t i = 0; ok && i < count; ++i) {
            unsigned char word[4];
            PutWord(word, FloatToWord(values[i]));
            ok = std::fwrite(word, 1, 4, file) == 4;
        }
    }
    if (!ok) {
        // Part of the frame may already be in the file, which would shift every later one; the
        // flag makes Close discard it all.
        writeFailed = true;
        return false;
    }
    ++framesWritten;
    return true;
}

bool KrzPc2CacheIO::ReadFrame(std::int32_t index, float* values, std::int32_t* callerPointCount) noexcept
{
    if (file == nullptr || writing || callerPointCount == nullptr) return false;
    if (index < 0 || index >= sampleCount) return false;
    // Checked before `values`, so a caller can pass a count of 0 and a null buffer to learn the
    // size, allocate, and call again.
    if (*callerPointCount != pointCount) {
        *callerPointCount = pointCount;
        return false;
    }
    if (values == nullptr) return false;
    const std::uint64_t blockBytes = std::uint64_t(pointCount) * 12u;
    // With 100 points a block is 1200 bytes, so frame 3 starts at 32 + 3 * 1200 = 3632.
    const std::uint64_t offset = 32 + std::uint64_t(index) * blockBytes;
    if (offset > std::uint64_t(INT64_MAX)) return false;
    // Every read seeks first, so frames may be read in any order and repeatedly.
    if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    const std::size_t count = std::size_t(pointCount) * 3u;
    // After a short read `values` may be partly overwritten.
    if (std::fread(values, sizeof(float), count, file) != count) return false;
    if constexpr (!kLittleEndian) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, values + i, 4);
            values[i] = WordToFloat(GetWord(reinterpret_cast<const unsigned char*>(&word)));
        }
    }
    return true;
}

bool KrzPc2CacheIO::Close() noexcept
{
    if (!writing) {
        if (file != nullptr) std::fclose(file);
        file = nullptr;
        return true;
    }
    const bool complete = headerWritten && !writeFailed && framesWritten == sampleCount;
    bool ok = complete && std::fflush(file) == 0;
    // fclose stands left of the && so that the file is closed even when it is incomplete or the
    // flush failed; its own failure counts too, since it can report a late write error.
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    writing = false;
    if (!ok) {
        detail::OvCacheDiscardTemporary(temporary);
        temporary.clear();
        return false;
    }
    // Reached only with the file closed and complete, so the target is never replaced by a partial
    // file.
    ok = detail::OvCacheCommitTemporary(temporary, target);
    temporary.clear();
    return ok;
}

} // namespace krzsdk
