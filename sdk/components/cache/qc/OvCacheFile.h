// OvCacheFile: a qc cache in memory: identity (directory, base name, format word, layout, ticks
// per frame), channels, extra texts and the data-file IO through which samples are written and
// read; values between sample times are interpolated, samples can be kept in memory, and a
// read-ahead buffer loads a window of times through a second IO. Held by reference count; created
// with KrzMalloc. Reads open data files read-only; writers replace files only when written whole.
#pragma once

#include "components/cache/qc/OvCacheChannel.h"
#include "components/cache/qc/OvCacheDescription.h"
#include "components/cache/qc/OvCacheFileIO.h"
#include "components/ov/OvString.h"
#include "components/ov/OvWStringList.h"
#include "foundation/KrzArray.h"

#include <cstdint>

namespace krzsdk {

// A new IFF data-file IO (KrzMalloc), and the release of any IO.
OvCacheFileIO* OvCacheCreateFileIO(std::int32_t mode, const OvWString& format) noexcept;
void OvCacheDeleteFileIO(OvCacheFileIO* io) noexcept;

class OvCacheFile {
public:
    static OvCacheFile* Create() noexcept;
    virtual ~OvCacheFile();
    OvCacheFile(const OvCacheFile&) = delete;
    OvCacheFile& operator=(const OvCacheFile&) = delete;

    void AddRef() noexcept { ++refCount; }
    // Destroys the object when its count is 0 or below; otherwise counts down.
    void Release() noexcept;

    // Attaches the IO (ownership passes; an IO attached before is released).
    void SetIO(OvCacheFileIO* replacement) noexcept;
    // Only for OneFilePerFrame: releases the IO, attaches the new one and loads the sample times.
    // Other layouts: false, and the given IO is not taken.
    bool ReplaceIO(OvCacheFileIO* replacement) noexcept;
    OvCacheFileIO* GetIO() const noexcept { return io; }
    // False (text unchanged) when the copy cannot be made.
    bool SetDirectory(const OvWString& text) noexcept { return directory.Assign(text); }
    bool SetBaseName(const OvWString& text) noexcept { return baseName.Assign(text); }
    void SetCacheType(std::int32_t type) noexcept { cacheType = type; }
    // An empty word names no format (it is what a text that could not be made leaves): refused.
    bool SetFormat(const OvWString& word) noexcept { return word.Length() > 0 && format.Assign(word); }
    // Ticks per frame must be positive; false (unchanged) otherwise.
    bool SetTicksPerFrame(std::int32_t ticks) noexcept;
    void SetMemoryMode(bool on) noexcept { memoryMode = on; }
    void SetBufferReport(bool on) noexcept { bufferReport = on; }

    // Description file.
    bool ReadDescription(const OvWString& base, const OvWString& folder) noexcept;
    bool WriteDescription() noexcept;
    OvWString OvCacheDescriptionFileName() const noexcept;

    // Channels.
    bool AddChannel(const OvWString& name, const OvWString& interpretation, std::int32_t dataType, std::int32_t& index) noexcept;
    bool FindChannel(const OvWString& name, std::int32_t& index) const noexcept;
    std::int32_t GetChannelCount() const noexcept { return channels.GetCount(); }
    bool GetChannelName(std::int32_t i, OvWString& name) const noexcept;
    bool GetChannelInterpretation(std::int32_t i, OvWString& interpretation) const noexcept;
    bool GetChannelDataType(std::int32_t i, std::int32_t& dataType) const noexcept;
    bool IsChannelArray(std::int32_t i) const noexcept;
    bool IsChannelSamplingRegular(std::int32_t i) const noexcept;
    bool GetChannelSamplingType(std::int32_t i, std::int32_t& code) const noexcept;
    bool SetChannelSamplingType(std::int32_t i, std::int32_t code) noexcept;
    bool GetChannelSamplingRate(std::int32_t i, std::int32_t& rate) const noexcept;
    bool SetChannelSamplingRate(std::int32_t i, std::int32_t rate) noexcept;
    bool GetChannelStartTime(std::int32_t i, std::int32_t& time) const noexcept;
    bool SetChannelStartTime(std::int32_t i, std::int32_t time) noexcept;
    bool GetChannelEndTime(std::int32_t i, std::int32_t& time) const noexcept;
    bool SetChannelEndTime(std::int32_t i, std::int32_t time) noexcept;
    bool GetChannelInterpolation(std::int32_t i, std::int32_t& code) const noexcept;
    bool SetChannelInterpolation(std::int32_t i, const std::int32_t* code) noexcept;
    std::int32_t GetChannelSampleCount(std::int32_t i) noexcept;
    bool GetChannelSampleTime(std::int32_t i, std::int32_t k, std::int32_t& time) noexcept;
    bool GetNextTimeWithData(std::int32_t i, std::int32_t t, std::int32_t& time) noexcept;
    OvCacheChannel* GetChannel(std::int32_t i) const noexcept { return Valid(i) ? channels[i] : nullptr; }

    // Extras.
    bool AddExtra(const OvWString& text) noexcept { return extras.Append(text); }
    std::int32_t GetExtraCount() const noexcept { return extras.Count(); }
    void GetExtra(std::int32_t i, OvWString& text) const noexcept;

    // Times over all channels (channels without samples have none).
    bool GetNextTimeWithDataAnyChannel(std::int32_t t, std::int32_t& time) noexcept;
    bool GetPreviousTimeWithDataAnyChannel(std::int32_t t, std::int32_t& time) noexcept;
    bool GetTimeRange(std::int32_t& start, std::int32_t& end) const noexcept;
    bool ClampTimeRange(std::int32_t low, std::int32_t high) noexcept;

    // Writing.
    void BeginWrite(std::int32_t t) noexcept;
    bool WriteChannelData(std::int32_t i, std::int32_t t, const void* data, std::int32_t count) noexcept;
    void EndWrite() noexcept;

    // Reading into a caller's buffer of `count` elements of the channel's type.
    bool HasChannelData(std::int32_t i, std::int32_t t) noexcept;
    bool GetElementCount(std::int32_t i, std::int32_t t, std::int32_t& count) noexcept;
    bool ReadChannelData(std::int32_t i, std::int32_t t, std::int32_t count, void* buffer, std::int32_t& read) noexcept;
    bool ReadStoredChannelData(std::int32_t i, std::int32_t t, std::int32_t count, void* buffer, std::int32_t& read) noexcept;

    // Sample times from the data files.
    bool LoadChannelSampleTimes(std::int32_t i) noexcept;
    bool LoadSampleTimes() noexcept;
    bool ListFrameFileTimes(KrzArray<std::int32_t>& list) noexcept;
    bool ScanOneFileTimes(std::int32_t i) noexcept;

    // Files.
    std::int32_t GetFileCount() noexcept;
    bool GetFileName(std::int32_t i, OvWString& name) noexcept;
    bool GetDataFileName(OvWString& name) const noexcept;
    bool GetFrameFileName(std::int32_t t, OvWString& name) const noexcept;

    // Copying.
    bool AddChannelCopy(const OvCacheChannel& channel, std::int32_t& index) noexcept;
    bool CopyStructureTo(OvCacheFile& other) noexcept;
    bool CopyChannelSample(std::int32_t i, OvCacheFile& destination, std::int32_t j, std::int32_t t, bool fillGaps) noexcept;
    bool CopyChannelSampleByName(const OvWString& source, OvCacheFile& destination, const OvWString& target, std::int32_t t,
                                 bool fillGaps) noexcept;

    // Interpolation, memory mode and the read-ahead buffer.
    bool ReadInterpolatedChannelData(std::int32_t i, std::int32_t t, std::int32_t count, void* buffer, std::int32_t& read) noexcept;
    bool InterpolateLinear(std::int32_t i, std::int32_t t, std::int32_t b, std::int32_t c, std::int32_t count, void* buffer,
                           std::int32_t& read) noexcept;
    bool InterpolateCubic(std::int32_t i, std::int32_t t, std::int32_t b, std::int32_t c, std::int32_t count, void* buffer,
                          std::int32_t& read) noexcept;
    bool StoreDoubleValue(std::int32_t i, double value, std::int32_t t) noexcept;
    bool GetDoubleValue(std::int32_t i, std::int32_t t, double& value) const noexcept;
    void SetBufferStart(std::int32_t t) noexcept
    {
        buffering = true;
        bufferStart = t;
    }
    bool GetBufferStart(std::int32_t& t) const noexcept
    {
        t = bufferStart;
        return buffering;
    }
    void ShrinkBuffer() noexcept;
    // Attaches the buffer IO (ownership passes; one attached before is released).
    void SetBufferIO(OvCacheFileIO* replacement) noexcept;
    void ReleaseBufferIO() noexcept;
    void BuildBufferWindow(std::int32_t t, KrzArray<std::int32_t>& list) noexcept;
    bool GetNextTimeToBuffer(std::int32_t& t) noexcept;
    bool FillBuffer(std::int32_t t) noexcept;
    bool FillBufferAt(std::int32_t t, const KrzArray<std::int32_t>& window, OvCacheFileIO* fillIO) noexcept;

    OvCacheFileIO* io = nullptr;
    OvCacheFileIO* bufferIO = nullptr;
    std::int32_t cacheType = OvCacheTypeNone;
    bool memoryMode = false;
    OvWString directory;
    OvWString baseName;
    OvWString format = OvWString(u"qcc");
    std::int32_t ticksPerFrame = 250;
    OvWStringList extras;
    KrzArray<OvCacheChannel*> channels;
    std::int32_t refCount = 0;
    std::uint32_t bufferSize = 3;
    std::int32_t bufferStart = 0;
    bool buffering = false;
    bool bufferReport = false;

protected:
    OvCacheFile() noexcept = default;

private:
    bool Valid(std::int32_t i) const noexcept { return i >= 0 && i < channels.GetCount(); }
    bool LoadChannelTimesFrom(std::int32_t i, const KrzArray<std::int32_t>& frameTimes) noexcept;
    bool NeedsTimes(std::int32_t i) const noexcept;
    // Enters the time group of t for reading (a per-frame file is opened) and leaves it again.
    bool EnterTimeGroup(OvCacheFileIO* reader, std::int32_t t) noexcept;
    void LeaveTimeGroup(OvCacheFileIO* reader) noexcept;
    bool SmallestStart(std::int32_t& start) const noexcept;
    bool DescriptionPath(OvWString& name) const noexcept;
};

} // namespace krzsdk
