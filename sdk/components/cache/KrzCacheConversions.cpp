// Conversions between PC2 files and qc caches, as free functions and as operations of KrzCache.
#include "components/cache/KrzCache.h"
#include "components/cache/KrzCacheFileHandle.h"
#include "components/cache/KrzCacheInternal.h"
#include "components/cache/KrzPc2CacheIO.h"
#include "components/ov/OvPath.h"
#include "foundation/KrzFileUtils.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzPath.h"

#include <cfloat>
#include <cmath>

namespace krzsdk {

using namespace detail;

namespace {

// Releases what a conversion made on every path.
struct ConversionParts {
    KrzPc2CacheIO* pc2 = CacheNewPc2();
    KrzCacheFileHandle* qc = KrzCacheFileHandle::Create();
    float* floats = nullptr;
    double* doubles = nullptr;
    ~ConversionParts()
    {
        CacheDeletePc2(pc2);
        KrzCacheFileHandle::Destroy(qc);
        KrzFreeIfSet(floats);
        KrzFreeIfSet(doubles);
    }
    // Declaring the deleted copy constructor suppresses the implicit default constructor, so it
    // has to be requested here. Copying is barred because two copies would release the same four
    // pointers.
    ConversionParts() = default;
    ConversionParts(const ConversionParts&) = delete;
    ConversionParts& operator=(const ConversionParts&) = delete;
};

OvWString Wide(const char* text) { return OvWString(text != nullptr ? text : "", OvEncodingUtf8); }

// Returns uninitialised memory for count values. The limit is tested by division because count *
// sizeof(T) could itself overflow. A count of 0 gives null, so callers treat an empty point set
// like a failed allocation.
template <typename T>
T* Block(std::uint64_t count) noexcept
{
    if (count == 0 || count > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(KrzMalloc(static_cast<std::size_t>(count * sizeof(T))));
}

} // namespace

// Copies each PC2 sample into one double vector channel named after the PC2 file. On an early
// return the destructor of parts runs KrzCacheFileHandle::Destroy, which discards a data file that
// is still open, so a half-written one does not replace an existing file.
bool KrzConvertPc2ToQc(const char* pc2Path, const char* folder, const char* baseName, bool perFrame, const char* dataExtension,
                       std::int32_t ticksPerFrame) noexcept
{
    ConversionParts parts;
    if (parts.pc2 == nullptr || parts.qc == nullptr || pc2Path == nullptr) return false;
    if (!parts.pc2->Open(pc2Path, false)) return false;
    if (!parts.qc->PrepareForWriting(Wide(folder), Wide(baseName), perFrame ? 1 : 0, Wide(dataExtension), ticksPerFrame)) return false;
    OvCacheFile* file = parts.qc->File();
    std::int32_t channel = -1;
    if (!file->AddChannel(OvPath(Wide(pc2Path)).BaseName(), OvWString(u"Points"), OvCacheDoubleVectorArray, channel)) return false;

    std::int32_t points = parts.pc2->GetPointCount();
    // A negative point count turns into a huge unsigned value here, which Block refuses, so both
    // zero and negative counts end in the null test below.
    const std::uint64_t values = std::uint64_t(points) * 3u;
    parts.floats = Block<float>(values);
    parts.doubles = Block<double>(values);
    if (parts.floats == nullptr || parts.doubles == nullptr) return false;
    const float rate = parts.pc2->GetSampleRate();
    const float start = parts.pc2->GetStartFrame();
    for (std::int32_t i = 0; i < parts.pc2->GetSampleCount(); ++i) {
        // Sample index to frame, then frame to ticks. With a rate of 0.5, a start of 1 and 250
        // ticks per frame, sample 3 lies at frame 2.5 and is stored at tick 625.
        const float at = (static_cast<float>(i) * rate + start) * static_cast<float>(ticksPerFrame);
        // A time the cache cannot hold fails the conversion instead of wrapping.
        if (!(at > -2147483648.0f && at < 2147483648.0f)) return false;
        // The range test must come before this cast, since converting an out-of-range float or a
        // NaN to an integer is undefined. NaN fails both comparisons and is rejected there. A
        // fractional tick is truncated toward zero.
        const std::int32_t ticks = static_cast<std::int32_t>(at);
        if (!parts.pc2->ReadFrame(i, parts.floats, &points)) return false;
        // PC2 samples are floats while the channel was declared as a double array, so every
        // component is widened first.
        for (std::uint64_t k = 0; k < values; ++k) parts.doubles[k] = parts.floats[k];
        file->BeginWrite(ticks);
        // The result is kept rather than returned at once, so that EndWrite still pairs with
        // BeginWrite when the write fails.
        const bool written = file->WriteChannelData(channel, ticks, parts.doubles, points);
        file->EndWrite();
        if (!written) return false;
    }
    // The data file goes in place before the description that names it.
    OvCacheFileIO* io = file->GetIO();
    if (io != nullptr && io->IsOpen() && !io->Close()) return false;
    return file->WriteDescription();
}

// Samples one channel from its start to its end time at a fixed step and writes each result as a
// PC2 frame. defaultStep, in ticks, is used only when the channel's sampling is irregular; a
// regular channel supplies its own step.
bool KrzConvertQcToPc2(const char* pc2Path, const char* folder, const char* baseName, std::uint32_t channelIndex,
                       std::int32_t defaultStep) noexcept
{
    ConversionParts parts;
    if (parts.pc2 == nullptr || parts.qc == nullptr || pc2Path == nullptr) return false;
    if (!parts.pc2->Open(pc2Path, true)) return false;
    if (!parts.qc->OpenForReading(Wide(baseName), Wide(folder))) return false;
    OvCacheFile* file = parts.qc->File();
    file->LoadSampleTimes();
    if (channelIndex >= static_cast<std::uint32_t>(file->GetChannelCount())) return false;
    const std::int32_t channel = static_cast<std::int32_t>(channelIndex);
    std::int32_t dataType = 0;
    if (!file->GetChannelDataType(channel, dataType)) return false;
    // The loop below has a read path for these two vector types only, each with three components
    // per point.
    if (dataType != OvCacheDoubleVectorArray && dataType != OvCacheFloatVectorArray) return false;
    const bool regular = file->IsChannelSamplingRegular(channel);
    std::int32_t step = defaultStep;
    if (regular && !file->GetChannelSamplingRate(channel, step)) return false;
    // A step of 0 would never reach the end.
    if (step <= 0) return false;
    std::int32_t start = 0, end = 0;
    if (!file->GetChannelStartTime(channel, start) || !file->GetChannelEndTime(channel, end)) return false;
    if (start > end) return false;
    // Widened to 64 bits because end - start can exceed the 32-bit range. Both ends count: start
    // 0, end 1000 and step 250 give 1000 / 250 + 1 = 5 samples, and an end of 1100 gives 5 as
    // well.
    const std::int64_t steps = (std::int64_t(end) - start) / step + 1;
    const std::int64_t count = regular ? file->GetChannelSampleCount(channel) : steps;
    if (count < 1 || count > INT32_MAX) return false;
    std::int32_t points = 0;
    // The element count at the start time sizes the header and both buffers, and it stays the
    // capacity passed to every later read.
    if (!file->GetElementCount(channel, start, points) || points <= 0) return false;
    const float perFrame = static_cast<float>(file->ticksPerFrame);
    // The header takes frames, not ticks, converted with the cache's own ticks per frame. At 250
    // ticks per frame, a start of 500 and a step of 125 become 2.0 and 0.5.
    if (!parts.pc2->WriteHeader(points, static_cast<std::int32_t>(count), static_cast<float>(start) / perFrame,
                                static_cast<float>(step) / perFrame))
        return false;
    const std::uint64_t values = std::uint64_t(points) * 3u;
    parts.floats = Block<float>(values);
    if (parts.floats == nullptr) return false;
    // Frames are written from the float buffer in either case; the double buffer is needed only as
    // an intermediate for a double channel.
    if (dataType == OvCacheDoubleVectorArray && (parts.doubles = Block<double>(values)) == nullptr) return false;
    std::int32_t j = 0;
    // t is 64-bit so that adding step after the last sample cannot overflow when end is near
    // INT32_MAX. Inside the loop t never exceeds end, so narrowing it keeps the value.
    for (std::int64_t t = start; t <= end; t += step, ++j) {
        std::int32_t read = 0;
        const std::int32_t at = static_cast<std::int32_t>(t);
        if (dataType == OvCacheDoubleVectorArray) {
            if (!file->ReadChannelData(channel, at, points, parts.doubles, read)) return false;
            for (std::uint64_t k = 0; k < values; ++k) parts.floats[k] = static_cast<float>(parts.doubles[k]);
        } else if (!file->ReadChannelData(channel, at, points, parts.floats, read)) {
            return false;
        }
        if (!parts.pc2->WriteFrame(j, parts.floats)) return false;
    }
    // The PC2 file is put in place only when every announced sample was written.
    return parts.pc2->Close();
}

// Tries the absolute name exactly as it is, then the resolved relative name with its extension
// replaced by the given one. found and folder are overwritten even when the result is false, so
// callers must use them only on success.
bool KrzCache::LocateFile(const char* extension, bool conversionMessage, KrzString& found, KrzString& folder,
                          KrzStatus* status) const noexcept
{
    KrzString relativeName, absoluteName;
    GetFileNames(relativeName, absoluteName);
    relativeName = CacheForwardSlashes(relativeName);
    absoluteName = CacheForwardSlashes(absoluteName);
    folder = KrzPathGetFolderName(absoluteName.Text());
    // The separator is needed because the qc side joins folder and base name directly into the
    // description's path.
    folder += "/";
    found = absoluteName;
    if (KrzFileExists(absoluteName.Text())) return true;
    const KrzString resolved = CacheForwardSlashes(KrzPathGetFullPath(relativeName.Text()));
    folder = KrzPathGetFolderName(resolved.Text());
    folder += "/";
    KrzString expected = folder;
    expected += KrzPathGetFileName(resolved.Text(), false);
    expected += extension;
    if (!KrzFileExists(expected.Text())) {
        if (status != nullptr && conversionMessage) {
            KrzString both = absoluteName;
            both += ", ";
            both += expected;
            status->SetCode(KrzStatusCode::UnknownError, "Cache file not found: %s", both.Text());
        }
        return false;
    }
    found = expected;
    return true;
}

bool KrzCache::ConvertPc2ToQc(std::int32_t layout, double frameRate, bool use64Bit, KrzStatus* status) noexcept
{
    CacheClear(status);
    // Written as a negated comparison so that a NaN frame rate is rejected along with zero,
    // negative and tiny ones.
    if (!(frameRate >= DBL_EPSILON)) {
        CacheFail(status, "Invalid sampling rate");
        return false;
    }
    if (GetFileType() != KrzCachePc2) return false;
    KrzString pc2, folder;
    // LocateFile has already put the missing paths into status, so returning directly keeps that
    // message instead of replacing it with the general one below.
    if (!LocateFile(".pc2", true, pc2, folder, status)) return false;
    const KrzString base = KrzPathGetFileName(pc2.Text(), false);
    // The cache is written beside the PC2 file that was found, under the same base name. Any
    // layout other than KrzCacheOneFilePerFrame produces a single data file.
    if (!KrzConvertPc2ToQc(pc2.Text(), folder.Text(), base.Text(), layout == KrzCacheOneFilePerFrame, use64Bit ? "qcx" : "qcc",
                           KrzCacheTicksPerFrame(frameRate))) {
        CacheFail(status, "Conversion from PC2 to QC failed");
        return false;
    }
    CacheClear(status);
    return true;
}

bool KrzCache::ConvertQcToPc2(double frameRate, int channelIndex, KrzStatus* status) noexcept
{
    CacheClear(status);
    if (!(frameRate >= DBL_EPSILON)) {
        CacheFail(status, "Invalid sampling rate");
        return false;
    }
    if (GetFileType() != KrzCacheQc) return false;
    KrzString description, folder;
    if (!LocateFile(".xml", true, description, folder, status)) return false;
    // shot.xml gives shot.pc2.
    const std::size_t length = description.Length();
    // Cuts three characters and keeps the dot, so the PC2 file lands in the description's folder.
    KrzString pc2 = length >= 3 ? description.Prefix(length - 3) : KrzString();
    pc2 += "pc2";
    const KrzString base = KrzPathGetFileName(pc2.Text(), false);
    // The sign test must precede the cast: -1 would become 4294967295. The ticks for one frame at
    // frameRate serve as the fallback step, so an irregular channel is sampled once per frame.
    if (channelIndex < 0 || !KrzConvertQcToPc2(pc2.Text(), folder.Text(), base.Text(), static_cast<std::uint32_t>(channelIndex),
                                               KrzCacheTicksPerFrame(frameRate))) {
        CacheFail(status, "Conversion from QC to PC2 failed");
        return false;
    }
    CacheClear(status);
    return true;
}

} // namespace krzsdk
