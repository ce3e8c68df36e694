// KrzCache: the point-cache object. It holds the cache's file names ("CacheFileName", usually
// relative, and "CacheAbsoluteFileName") and its file type ("CacheFileType", KrzCacheFileType), and
// opens the file on request through the back end of its type: PC2 files (KrzPc2CacheIO), qc caches
// (KrzCacheFileHandle over OvCacheFile) or Alembic archives (KrzAlembicCache, read only). The back
// end is chosen by the file type at every call. Every operation takes an optional status and
// never throws; failures answer false, 0, -1 or null with code 1 and a fixed text (or code 3, 4).
// Writers leave the old files until Close finds everything written.
#pragma once

#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"

#include <cstdint>

namespace krzsdk {

class KrzStatus;
class KrzAlembicCache;
class KrzCacheFileHandle;
class KrzPc2CacheIO;

enum KrzCacheOpenMode : std::int32_t { KrzCacheOpenRead = 0, KrzCacheOpenWrite = 1 };
enum KrzCacheFileLayout : std::int32_t { KrzCacheOneFile = 0, KrzCacheOneFilePerFrame = 1 };

// The back ends of one cache object, allocated zeroed with it; the one of the current file type is
// used, and the object is open while it exists.
struct KrzCacheBackend {
    std::int32_t openMode;
    float* pc2Values;
    std::int32_t pc2ValueCapacity;
    bool writeInProgress;
    KrzCacheFileHandle* qcFile;
    KrzPc2CacheIO* pc2File;
    KrzAlembicCache* alembicFile;
};

enum KrzCacheFileType : std::int32_t { KrzCacheUnspecified = 0, KrzCachePc2 = 1, KrzCacheQc = 2, KrzCacheAlembic = 3 };

// Cache time: the qc caches count 6000 ticks per second. False when the result leaves 32 bits.
bool KrzCacheTicksFromTime(const KrzTimeValue& time, std::int32_t& ticks) noexcept;
KrzTimeValue KrzCacheTimeFromTicks(std::int64_t ticks) noexcept;
// Ticks per frame of a frame rate, truncated (24 gives 250); 0 for a rate that gives none in 32 bits.
std::int32_t KrzCacheTicksPerFrame(double frameRate) noexcept;

// Conversions between a PC2 file and a qc cache "<folder><baseName>.xml"; they report nothing.
// The target is replaced only when the conversion succeeds.
bool KrzConvertPc2ToQc(const char* pc2Path, const char* folder, const char* baseName, bool perFrame, const char* dataExtension,
                       std::int32_t ticksPerFrame) noexcept;
bool KrzConvertQcToPc2(const char* pc2Path, const char* folder, const char* baseName, std::uint32_t channelIndex,
                       std::int32_t defaultStep) noexcept;

class KrzCache : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCache, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override;
    // A cache made from no source starts with file type 0.
    bool InitProperties(KrzObject* source) noexcept override;
    // Releases whichever back ends exist (nothing half-written is put in place), then the base.
    void Destruct(bool recursive) noexcept override;

    // Write and read "CacheFileType"; the setter clears the status and does not check the value.
    void SetFileType(std::int32_t type, KrzStatus* status = nullptr) noexcept;
    std::int32_t GetFileType() const noexcept;
    // Write and read both name properties (null as ""); the setter clears the status.
    void SetFileNames(const char* relativeName, const char* absoluteName, KrzStatus* status = nullptr) noexcept;
    void GetFileNames(KrzString& relativeName, KrzString& absoluteName) const noexcept;
    void SetCacheFileName(const char* relativeName, const char* absoluteName, KrzStatus* status = nullptr) noexcept
    {
        SetFileNames(relativeName, absoluteName, status);
    }
    void GetCacheFileName(KrzString& relativeName, KrzString& absoluteName) const noexcept
    {
        GetFileNames(relativeName, absoluteName);
    }

    // Opening: an open back end of the type answers whether it is open in the asked mode. The file
    // is looked for at the absolute name, then at the relative name under the current folder
    // ("Cache file not found: <first>, <second>").
    bool OpenForReading(KrzStatus* status = nullptr) noexcept;
    // A qc cache with one channel (named after the base name and "Points" when none are given).
    bool OpenForWriting(std::int32_t layout, double frameRate, const char* channelName, bool use64Bit, std::int32_t dataType,
                        const char* interpretation, KrzStatus* status = nullptr) noexcept;
    bool OpenPc2ForWriting(double startFrame, double frameRate, std::int32_t sampleCount, std::int32_t pointCount,
                           KrzStatus* status = nullptr) noexcept;
    bool Open(std::int32_t mode, std::int32_t layout, double frameRate, const char* channelName, const char* interpretation,
              std::int32_t sampleCount, std::int32_t pointCount, double startFrame, KrzStatus* status, std::int32_t dataType,
              bool use64Bit) noexcept;
    bool IsOpen(KrzStatus* status = nullptr) const noexcept;
    // Releases the back end of the current type. A PC2 file is put in place when every announced
    // sample was written, a qc cache's data files and description when they were written whole;
    // otherwise the old files stay and the answer is false with a message.
    bool Close(KrzStatus* status = nullptr) noexcept;

    double GetFrameRate(KrzStatus* status = nullptr) const noexcept;
    KrzTimeValue GetFramePeriod(KrzTimeValue& period, KrzStatus* status = nullptr) const noexcept;
    bool GetFileLayout(std::int32_t& layout, KrzStatus* status = nullptr) const noexcept;
    std::int32_t GetDataFileCount(KrzStatus* status = nullptr) const noexcept;
    bool GetDataFileName(std::int32_t index, KrzString& relativeName, KrzString& absoluteName, KrzStatus* status = nullptr) const noexcept;
    bool RefreshSampleInfo(bool unused, KrzStatus* status = nullptr) noexcept;

    // Channels (a PC2 file has one, index 0, without a name).
    int GetChannelCount(KrzStatus* status = nullptr) const noexcept;
    bool GetChannelName(int channelIndex, KrzString& name, KrzStatus* status = nullptr) const noexcept;
    int FindChannel(const char* channelName, KrzStatus* status = nullptr) const noexcept;
    bool AddChannel(const char* name, std::int32_t dataType, const char* interpretation, int& index, KrzStatus* status = nullptr) noexcept;
    bool GetChannelDataType(int channelIndex, std::int32_t& dataType, KrzStatus* status = nullptr) const noexcept;
    bool GetChannelInterpretation(int channelIndex, KrzString& interpretation, KrzStatus* status = nullptr) const noexcept;
    // 0 regular, 1 irregular.
    bool GetChannelSamplingType(int channelIndex, std::int32_t& type, KrzStatus* status = nullptr) const noexcept;
    bool GetChannelSamplingPeriod(int channelIndex, KrzTimeValue& period, KrzStatus* status = nullptr) const noexcept;
    bool GetChannelSampleCount(int channelIndex, int& count, KrzStatus* status = nullptr) const noexcept;
    int GetChannelSampleCount(int channelIndex, KrzStatus* status = nullptr) const noexcept;
    bool GetChannelSampleTime(int channelIndex, int sampleIndex, KrzTimeValue& time, KrzStatus* status = nullptr) const noexcept;
    bool GetChannelTimeRange(int channelIndex, KrzTimeValue& start, KrzTimeValue& stop, KrzStatus* status = nullptr) const noexcept;
    bool GetChannelPointCount(int channelIndex, KrzTimeValue time, std::uint32_t& count, KrzStatus* status = nullptr) const noexcept;
    // channelIndex -1: the earliest time after `time` over all channels.
    bool GetNextTimeWithData(KrzTimeValue time, KrzTimeValue& next, int channelIndex = -1, KrzStatus* status = nullptr) const noexcept;

    // Samples: count elements (points for the vector types) at the time.
    bool ReadDoubles(int channelIndex, const KrzTimeValue& time, double* buffer, std::uint32_t count, KrzStatus* status = nullptr) const noexcept;
    bool ReadFloats(int channelIndex, const KrzTimeValue& time, float* buffer, std::uint32_t count, KrzStatus* status = nullptr) const noexcept;
    bool ReadInts(int channelIndex, const KrzTimeValue& time, std::int32_t* buffer, std::uint32_t count, KrzStatus* status = nullptr) const noexcept;
    bool BeginWriteAt(const KrzTimeValue& time, KrzStatus* status = nullptr) noexcept;
    bool FinishWrite(KrzStatus* status = nullptr) noexcept;
    bool WriteDoubles(int channelIndex, const KrzTimeValue& time, const double* data, std::uint32_t count, KrzStatus* status = nullptr) noexcept;
    bool WriteFloats(int channelIndex, const KrzTimeValue& time, const float* data, std::uint32_t count, KrzStatus* status = nullptr) noexcept;
    bool WriteInts(int channelIndex, const KrzTimeValue& time, const std::int32_t* data, std::uint32_t count, KrzStatus* status = nullptr) noexcept;
    // The float values of any back end at the time, in a buffer the object keeps (valid until the
    // next refill or destruction); a PC2 file reads the time's frame in the default time mode.
    bool ReadSample(float*& data, std::uint32_t& valueCount, const KrzTimeValue& time, int channelIndex) noexcept;

    // PC2 samples.
    int GetPc2SampleCount(KrzStatus* status = nullptr) const noexcept;
    int GetPc2ValueCount(KrzStatus* status = nullptr) const noexcept;
    double GetPc2StartFrame(KrzStatus* status = nullptr) const noexcept;
    bool GetPc2Frame(int frame, double* values, std::uint32_t pointCount, KrzStatus* status = nullptr) noexcept;
    bool PutPc2Frame(int frame, const double* values, KrzStatus* status = nullptr) noexcept;

    // Conversions next to the cache's file; the object itself does not change.
    bool ConvertPc2ToQc(std::int32_t layout, double frameRate, bool use64Bit, KrzStatus* status = nullptr) noexcept;
    bool ConvertQcToPc2(double frameRate, int channelIndex, KrzStatus* status = nullptr) noexcept;

    KrzProperty CacheFileName;
    KrzProperty CacheAbsoluteFileName;
    KrzProperty CacheFileType;

private:
    // Sizes the sample buffer for count elements of components values of elementSize bytes (and
    // the float buffer when asked or present); false for a 0 or a size past 32 bits.
    bool EnsureSampleBuffer(std::uint32_t elementSize, std::uint32_t components, std::uint32_t count, bool needFloats) noexcept;
    bool GrowPc2Values(std::uint64_t count) noexcept;
    // The back end of the current type, or null after the message an operation of that kind gives.
    KrzAlembicCache* OpenAlembic() const noexcept;
    KrzCacheFileHandle* OpenQc() const noexcept;
    KrzPc2CacheIO* OpenPc2() const noexcept;
    KrzCacheFileHandle* QcOnly(KrzStatus* status) const noexcept;
    KrzCacheFileHandle* QcChannel(int channelIndex, KrzStatus* status) const noexcept;
    KrzCacheFileHandle* QcWriter(KrzStatus* status) const noexcept;
    KrzPc2CacheIO* Pc2In(bool forWriting, KrzStatus* status) const noexcept;
    template <typename T>
    bool WriteTyped(int channelIndex, const KrzTimeValue& time, const T* data, std::uint32_t count, KrzStatus* status) noexcept;
    // Both names with "\" as "/", with the absolute one replaced by the resolved relative one when
    // only that exists; false after "Cache file not found" (conversions: the one-name message).
    bool LocateFile(const char* extension, bool conversionMessage, KrzString& found, KrzString& folder, KrzStatus* status) const noexcept;

    KrzCacheBackend* mBackend = nullptr;
    unsigned char* mSampleData = nullptr;
    std::uint32_t mSampleValueCount = 0;
    std::uint32_t mSampleCapacity = 0;
    std::uint32_t mSampleElementSize = 0;
    std::uint32_t mSampleComponents = 0;
    std::uint32_t mSampleElementCount = 0;
    float* mSampleFloats = nullptr;
    std::uint32_t mSampleFloatCapacity = 0;
};

} // namespace krzsdk
