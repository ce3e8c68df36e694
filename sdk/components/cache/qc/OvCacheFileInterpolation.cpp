// Values between sample times, samples held in memory and the read-ahead buffer of OvCacheFile.
#include "components/cache/qc/OvCacheFile.h"

#include "foundation/KrzMemory.h"

#include <cstdio>
#include <cstring>

namespace krzsdk {

namespace {

// A temporary buffer of `count` elements of a data type, released on every path.
class SampleBuffer {
public:
    // Get() is null when the count is zero or negative, the type is not an array type, or the
    // allocation fails. Callers test that one result instead of checking the three cases apart.
    SampleBuffer(std::int32_t dataType, std::int32_t count) noexcept
        : data(count > 0 && OvCacheIsArrayType(dataType) ? KrzMalloc(OvCacheElementBytes(dataType) * static_cast<std::size_t>(count))
                                                          : nullptr)
    {
    }
    ~SampleBuffer() { KrzFreeIfSet(data); }
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
    void* Get() const noexcept { return data; }

private:
    void* data;
};

// Lets the interpolation loops treat vector arrays as flat runs of numbers: 10 vectors are 30
// numbers, each blended on its own.
std::size_t NumbersPerElement(std::int32_t dataType) noexcept
{
    return dataType == OvCacheDoubleVectorArray || dataType == OvCacheFloatVectorArray ? 3 : 1;
}

// Cubic through p1 (w = 0) and p2 (w = 1); p0 and p3 only shape the slopes at those two ends. The
// result can leave the range of the inputs: for 0, 10, 10, 0 and w = 0.5 it gives 11.25.
double CatmullRom(double p0, double p1, double p2, double p3, double w) noexcept
{
    return 0.5 * (2 * p1 + (p2 - p0) * w + (2 * p0 - 5 * p1 + 4 * p2 - p3) * w * w + (-p0 + 3 * p1 - 3 * p2 + p3) * w * w * w);
}

float CatmullRom(float p0, float p1, float p2, float p3, float w) noexcept
{
    return 0.5f * (2 * p1 + (p2 - p0) * w + (2 * p0 - 5 * p1 + 4 * p2 - p3) * w * w + (-p0 + 3 * p1 - 3 * p2 + p3) * w * w * w);
}

} // namespace

// Times at or outside the channel's range are clamped to its first or last sample, so the
// interpolation modes only see a t strictly inside it. Returns false for an invalid index, a
// channel without interpolation or an empty one.
bool OvCacheFile::ReadInterpolatedChannelData(std::int32_t i, std::int32_t t, std::int32_t count, void* buffer,
                                              std::int32_t& read) noexcept
{
    if (!Valid(i) || channels[i]->interpolation == InterpolationNone) return false;
    LoadChannelSampleTimes(i);
    OvCacheChannel* channel = channels[i];
    if (channel->IsEmpty()) return false;
    if (t <= channel->startTime) return ReadStoredChannelData(i, channel->startTime, count, buffer, read);
    if (t >= channel->endTime) return ReadStoredChannelData(i, channel->endTime, count, buffer, read);
    std::int32_t b = 0, c = 0;
    // b and c are the neighbouring sample times that bracket t; every mode below works from this
    // pair.
    if (!channel->GetPreviousTime(t, b) || !channel->GetNextTime(t, c)) return false;
    switch (channel->interpolation) {
    case InterpolationPrevious: return ReadStoredChannelData(i, b, count, buffer, read);
    case InterpolationNext: return ReadStoredChannelData(i, c, count, buffer, read);
    case InterpolationLinear: return InterpolateLinear(i, t, b, c, count, buffer, read);
    case InterpolationCubic: return InterpolateCubic(i, t, b, c, count, buffer, read);
    default: return false;
    }
}

// Blends the samples at b and c in proportion to where t lies between them. Both are read in full
// into temporaries first, so the caller's buffer and read stay untouched when either of these
// reads fails.
bool OvCacheFile::InterpolateLinear(std::int32_t i, std::int32_t t, std::int32_t b, std::int32_t c, std::int32_t count, void* buffer,
                                    std::int32_t& read) noexcept
{
    if (!Valid(i) || count <= 0 || !buffer || c == b) return false;
    OvCacheChannel* channel = channels[i];
    const std::int32_t type = channel->dataType;
    SampleBuffer before(type, count), after(type, count);
    if (!before.Get() || !after.Get()) return false;
    std::int32_t readBefore = 0, readAfter = 0;
    if (!ReadStoredChannelData(i, b, count, before.Get(), readBefore) || !ReadStoredChannelData(i, c, count, after.Get(), readAfter)) {
        // A regular channel with a missing sample learns its real times from the data files.
        if (channel->samplingType != OvCacheRegular) return false;
        // The retry looks up b and c afresh, because the pair in hand named a time without data.
        // The test for a regular channel above keeps an irregular one from retrying again.
        channel->SetSamplingType(OvCacheIrregular);
        return ReadInterpolatedChannelData(i, t, count, buffer, read);
    }
    // The weight of the later sample: b = 10, c = 20 and t = 13 give 0.3, so values 2 and 4 blend
    // to 2.6. Converting before subtracting keeps widely separated times from overflowing 32-bit
    // arithmetic.
    const double w = (double(t) - b) / (double(c) - b);
    const std::size_t n = static_cast<std::size_t>(count) * NumbersPerElement(type);
    for (std::size_t k = 0; k < n; ++k) {
        switch (type) {
        case OvCacheDoubleArray:
        case OvCacheDoubleVectorArray: {
            const double p = static_cast<const double*>(before.Get())[k], q = static_cast<const double*>(after.Get())[k];
            static_cast<double*>(buffer)[k] = p * (1 - w) + q * w;
            break;
        }
        case OvCacheFloatArray:
        case OvCacheFloatVectorArray: {
            const double p = static_cast<const float*>(before.Get())[k], q = static_cast<const float*>(after.Get())[k];
            static_cast<float*>(buffer)[k] = static_cast<float>(p * (1 - w) + q * w);
            break;
        }
        case OvCacheInt32Array: {
            const double p = static_cast<const std::int32_t*>(before.Get())[k], q = static_cast<const std::int32_t*>(after.Get())[k];
            // The cast drops the fraction toward zero: halfway between 3 and 4 gives 3, and
            // halfway between -3 and -4 gives -3.
            static_cast<std::int32_t*>(buffer)[k] = static_cast<std::int32_t>(p * (1 - w) + q * w);
            break;
        }
        default: return false;
        }
    }
    read = count;
    return true;
}

// Uses four samples: s1 and s2 at b and c, which must exist, and s0 and s3 one sample further out,
// which may be missing. A failed read at b or c is handled as in InterpolateLinear.
bool OvCacheFile::InterpolateCubic(std::int32_t i, std::int32_t t, std::int32_t b, std::int32_t c, std::int32_t count, void* buffer,
                                   std::int32_t& read) noexcept
{
    if (!Valid(i) || count <= 0 || !buffer || c == b) return false;
    OvCacheChannel* channel = channels[i];
    const std::int32_t type = channel->dataType;
    SampleBuffer s0(type, count), s1(type, count), s2(type, count), s3(type, count);
    if (!s0.Get() || !s1.Get() || !s2.Get() || !s3.Get()) return false;
    std::int32_t got = 0;
    if (!ReadStoredChannelData(i, b, count, s1.Get(), got) || !ReadStoredChannelData(i, c, count, s2.Get(), got)) {
        if (channel->samplingType != OvCacheRegular) return false;
        channel->SetSamplingType(OvCacheIrregular);
        return ReadInterpolatedChannelData(i, t, count, buffer, read);
    }
    const std::size_t bytes = OvCacheElementBytes(type) * static_cast<std::size_t>(count);
    std::int32_t a = 0, d = 0;
    // Without a usable outer sample the nearest inner one stands in for it, so the curve still
    // works in the first and last intervals. The copy also overwrites whatever a failed read left
    // in the temporary.
    if (!channel->GetPreviousTime(b, a) || !ReadStoredChannelData(i, a, count, s0.Get(), got)) std::memcpy(s0.Get(), s1.Get(), bytes);
    if (!channel->GetNextTime(c, d) || !ReadStoredChannelData(i, d, count, s3.Get(), got)) std::memcpy(s3.Get(), s2.Get(), bytes);
    const double w = (double(t) - b) / (double(c) - b);
    const std::size_t n = static_cast<std::size_t>(count) * NumbersPerElement(type);
    for (std::size_t k = 0; k < n; ++k) {
        switch (type) {
        case OvCacheDoubleArray:
        case OvCacheDoubleVectorArray: {
            auto at = [k](const SampleBuffer& s) { return static_cast<const double*>(s.Get())[k]; };
            static_cast<double*>(buffer)[k] = CatmullRom(at(s0), at(s1), at(s2), at(s3), w);
            break;
        }
        case OvCacheFloatArray:
        case OvCacheFloatVectorArray: {
            auto at = [k](const SampleBuffer& s) { return static_cast<const float*>(s.Get())[k]; };
            static_cast<float*>(buffer)[k] = CatmullRom(at(s0), at(s1), at(s2), at(s3), static_cast<float>(w));
            break;
        }
        case OvCacheInt32Array: {
            auto at = [k](const SampleBuffer& s) { return static_cast<float>(static_cast<const std::int32_t*>(s.Get())[k]); };
            // Integers are blended in float and the fraction is dropped, so a curve value of 11.25
            // is stored as 11.
            static_cast<std::int32_t*>(buffer)[k] = static_cast<std::int32_t>(CatmullRom(at(s0), at(s1), at(s2), at(s3), static_cast<float>(w)));
            break;
        }
        default: return false;
        }
    }
    read = count;
    return true;
}

// Single doubles are kept in the channel itself and only in memory mode; otherwise this returns
// false and stores nothing.
bool OvCacheFile::StoreDoubleValue(std::int32_t i, double value, std::int32_t t) noexcept
{
    return memoryMode && Valid(i) && channels[i]->StoreDouble(value, t);
}

bool OvCacheFile::GetDoubleValue(std::int32_t i, std::int32_t t, double& value) const noexcept
{
    return memoryMode && Valid(i) && channels[i]->GetStoredDouble(t, value);
}

// Lowers the buffer size by a tenth, but by at least 1: 100 becomes 90, 25 becomes 23 and 4
// becomes 3.
void OvCacheFile::ShrinkBuffer() noexcept
{
    std::uint32_t step = static_cast<std::uint32_t>(bufferSize * 0.1);
    if (step < 1) step = 1;
    // The first test keeps the unsigned subtraction from wrapping. The second keeps the size from
    // being shrunk below 3, the smallest for which BuildBufferWindow makes a window.
    if (bufferSize >= step && bufferSize - step >= 3) bufferSize -= step;
}

// Takes ownership of the replacement, which ReleaseBufferIO later deletes. Setting the current IO
// again must return early, or it would be deleted and then kept as a dangling pointer.
void OvCacheFile::SetBufferIO(OvCacheFileIO* replacement) noexcept
{
    if (replacement == bufferIO) return;
    ReleaseBufferIO();
    bufferIO = replacement;
}

void OvCacheFile::ReleaseBufferIO() noexcept
{
    if (!bufferIO) return;
    if (bufferIO->IsOpen()) bufferIO->Close();
    OvCacheDeleteFileIO(bufferIO);
    bufferIO = nullptr;
}

// Lists the times worth holding in memory, in loading order: t, then the following times with data
// in any channel, then the one before t. With bufferSize 5, t = 10 and data at every whole time,
// that is 10, 11, 12, 13, 9. The list stays empty for a size below 3 and is shorter near the end
// of the data.
void OvCacheFile::BuildBufferWindow(std::int32_t t, KrzArray<std::int32_t>& list) noexcept
{
    if (bufferSize < 3) return;
    if (list.Add(t) < 0) return;
    std::int32_t last = t;
    // Two of the bufferSize places are kept for t itself and the previous time, so the loop adds
    // at most bufferSize - 2.
    for (std::uint32_t k = 0; k + 2 < bufferSize; ++k) {
        std::int32_t next = 0;
        if (!GetNextTimeWithDataAnyChannel(last, next)) break;
        if (list.Add(next) < 0) return;
        last = next;
    }
    std::int32_t previous = 0;
    if (GetPreviousTimeWithDataAnyChannel(t, previous)) list.Add(previous);
}

// Finds the first time in the window that some channel has a sample for but does not hold in
// memory. Returns false, leaving t alone, when buffering is off or nothing is left to load.
bool OvCacheFile::GetNextTimeToBuffer(std::int32_t& t) noexcept
{
    if (!buffering) return false;
    KrzArray<std::int32_t> window;
    BuildBufferWindow(bufferStart, window);
    for (int k = 0; k < window.GetCount(); ++k) {
        const std::int32_t time = window[k];
        for (const OvCacheChannel* channel : channels) {
            std::int32_t index = 0;
            if (!channel->HasSampleAt(time) || channel->FindStoredSample(time, index)) continue;
            t = time;
            // The share is the position in the window: a gap at index 2 of 5 reports 40% full.
            if (bufferReport) std::printf("cacheBuffer %d%% full\n", static_cast<int>(k / static_cast<float>(window.GetCount()) * 100));
            return true;
        }
    }
    return false;
}

// The window is built around bufferStart, not t: t is the time to load, while the window decides
// which stored samples may be evicted.
bool OvCacheFile::FillBuffer(std::int32_t t) noexcept
{
    KrzArray<std::int32_t> window;
    BuildBufferWindow(bufferStart, window);
    return FillBufferAt(t, window, bufferIO);
}

// Loads the channels' samples of one time from the data file into memory. A false result can still
// leave samples stored, since channels read before a failure are kept.
bool OvCacheFile::FillBufferAt(std::int32_t t, const KrzArray<std::int32_t>& window, OvCacheFileIO* fillIO) noexcept
{
    // Eviction comes before the IO checks, so a channel over its limit gives up a sample even when
    // nothing can be loaded. At most one goes per channel and call.
    for (OvCacheChannel* channel : channels)
        if (static_cast<std::uint32_t>(channel->GetStoredCount()) > bufferSize) channel->EvictOneOutside(window);
    if (!fillIO) return false;
    if (cacheType == OvCacheOneFilePerFrame) {
        OvWString name;
        if (!GetFrameFileName(t, name) || !fillIO->OpenForReading(name)) return false;
    }
    // With one file for all times, the IO must already be open; it is left open for later calls.
    // Per-frame files are opened above and closed again before returning.
    if (!fillIO->IsOpen()) return false;
    bool entered = false;
    if (cacheType == OvCacheOneFilePerFrame) {
        entered = fillIO->NextTimeGroup();
    } else if (cacheType == OvCacheOneFile) {
        std::int32_t found = 0;
        entered = fillIO->SeekToTime(t, found);
    }
    if (!entered) {
        if (cacheType == OvCacheOneFilePerFrame) fillIO->Close();
        return false;
    }
    bool ok = true;
    for (;;) {
        OvWString name;
        // Each channel is a name, a size and a data chunk, read in that order. A failed name read
        // is taken as the end of the time group, not as an error.
        if (!fillIO->ReadChannelName(name)) break;
        const std::uint32_t n = fillIO->ReadSize();
        std::int32_t index = 0;
        if (!FindChannel(name, index)) {
            // Its data chunk is passed over; the channels after it still load.
            std::int32_t ignored = 0;
            fillIO->ReadTime(ignored);
            continue;
        }
        OvCacheChannel* channel = channels[index];
        // The count comes from the file, so it is checked against the signed range and the actual
        // data chunk before it is cast and used to size a buffer. A mismatch ends the load, as the
        // chunks that follow can no longer be relied on.
        if (!OvCacheIsArrayType(channel->dataType) || n > INT32_MAX || !fillIO->NextChunkHolds(channel->dataType, n)) {
            ok = false;
            break;
        }
        const std::int32_t count = static_cast<std::int32_t>(n);
        // An empty sample still gets room for one element, because SampleBuffer returns null for a
        // count of 0 and that would be taken for a failed allocation. The read and the store below
        // still use the real count.
        SampleBuffer buffer(channel->dataType, count > 0 ? count : 1);
        if (!buffer.Get() || !fillIO->ReadTyped(channel->dataType, buffer.Get(), count) ||
            !channel->StoreArray(buffer.Get(), count, true, t, false)) {
            ok = false;
            break;
        }
    }
    // Reached after success and after a failed channel alike, so a file that stays open is not
    // left inside the group before the next seek.
    fillIO->LeaveTimeGroup();
    if (cacheType == OvCacheOneFilePerFrame) fillIO->Close();
    return ok;
}

} // namespace krzsdk
