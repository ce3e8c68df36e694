// OvCacheChannel: one named channel of a qc cache: its definition (name, interpretation, data
// type, interpolation), its sampling (a regular grid or an ascending list of irregular times) and a
// store of samples held in memory. Times are signed 32-bit ticks; every time computation runs in
// 64 bits and nothing divides by a rate that is not positive. Each stored array sample owns or
// borrows its data by itself.
#pragma once

#include "components/ov/OvString.h"
#include "foundation/KrzArray.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk {

enum OvCacheDataType : std::int32_t {
    OvCacheUnknownData = 0,
    OvCacheDouble = 1,
    OvCacheDoubleArray = 2,
    OvCacheDoubleVectorArray = 3,
    OvCacheInt32Array = 4,
    OvCacheFloatArray = 5,
    OvCacheFloatVectorArray = 6,
};

enum OvCacheInterpolation : std::int32_t {
    InterpolationNone = 0,
    InterpolationPrevious = 1,
    InterpolationNext = 2,
    InterpolationLinear = 3,
    InterpolationCubic = 4,
};

enum OvCacheSamplingType : std::int32_t {
    OvCacheRegular = 0,
    OvCacheIrregular = 1,
};

// Bytes of one element of an array type (2-6); 0 for the other codes.
std::size_t OvCacheElementBytes(std::int32_t dataType) noexcept;
inline bool OvCacheIsArrayType(std::int32_t dataType) noexcept { return dataType >= 2 && dataType <= 6; }

class OvCacheSample {
public:
    explicit OvCacheSample(std::int32_t sampleTime) noexcept : time(sampleTime) {}
    virtual ~OvCacheSample() = default;
    virtual void* Data() const noexcept = 0;
    virtual double DoubleValue() const noexcept = 0;
    virtual std::int32_t ElementCount() const noexcept { return 0; }

    std::int32_t time;
};

class OvCacheDoubleSample final : public OvCacheSample {
public:
    OvCacheDoubleSample(std::int32_t sampleTime, double sampleValue) noexcept : OvCacheSample(sampleTime), value(sampleValue) {}
    void* Data() const noexcept override { return nullptr; }
    double DoubleValue() const noexcept override { return value; }

    double value;
};

// Deleting the sample never releases its data; the channel does, for samples that own it.
class OvCacheArraySample final : public OvCacheSample {
public:
    OvCacheArraySample(std::int32_t sampleTime, void* sampleData, std::int32_t count, bool owns) noexcept
        : OvCacheSample(sampleTime), data(sampleData), elementCount(count), ownsData(owns)
    {
    }
    void* Data() const noexcept override { return data; }
    double DoubleValue() const noexcept override { return 0.0; }
    std::int32_t ElementCount() const noexcept override { return elementCount; }

    void* data;
    std::int32_t elementCount;
    bool ownsData;
};

class OvCacheChannel {
public:
    OvCacheChannel(const OvWString& channelName, const OvWString& channelInterpretation, std::int32_t type) noexcept;
    virtual ~OvCacheChannel();
    OvCacheChannel(const OvCacheChannel&) = delete;
    OvCacheChannel& operator=(const OvCacheChannel&) = delete;

    bool HasName(const OvWString& text) const noexcept { return name == text; }
    bool InterpretationEquals(const OvWString& text) const noexcept { return interpretation == text; }
    std::int32_t GetDataType() const noexcept { return dataType; }

    bool IsEmpty() const noexcept;
    std::int32_t GetSampleCount() const noexcept;
    bool GetSampleTime(std::int32_t k, std::int32_t& time) const noexcept;
    bool HasSampleAt(std::int32_t time) const noexcept;
    bool GetPreviousTime(std::int32_t time, std::int32_t& previous) const noexcept;
    bool GetNextTime(std::int32_t time, std::int32_t& next) const noexcept;
    // False only when memory ran out (the sampling then holds what was recorded before).
    bool AddSampleTime(std::int32_t time) noexcept;
    void SetSamplingType(std::int32_t code) noexcept;
    bool CopySampleTimes(const OvCacheChannel& other) noexcept;
    bool GetSampleTimes(KrzArray<std::int32_t>& list) const noexcept;

    // Stores an array sample: a KrzMalloc copy when `copy` (owned), else the caller's buffer
    // (borrowed). False when memory runs out; then nothing is stored.
    bool StoreArray(void* data, std::int32_t count, bool copy, std::int32_t time, bool recordTime) noexcept;
    bool StoreDouble(double value, std::int32_t time) noexcept;
    bool GetStoredArray(std::int32_t time, void*& data, std::int32_t& count) const noexcept;
    bool CopyStoredArray(void* destination, std::int32_t count, std::int32_t time) const noexcept;
    bool GetStoredDouble(std::int32_t time, double& value) const noexcept;
    bool FindStoredSample(std::int32_t time, std::int32_t& index) const noexcept;
    std::int32_t GetStoredCount() const noexcept { return store.GetCount(); }
    void EvictOneOutside(const KrzArray<std::int32_t>& times) noexcept;
    void ClearStore() noexcept;

    OvWString name;
    OvWString interpretation;
    std::uint8_t ownsStoredData = 0;  // what the last store operation asked for
    std::int32_t dataType = OvCacheUnknownData;
    std::int32_t interpolation = InterpolationLinear;
    std::int32_t samplingType = OvCacheRegular;
    std::int32_t samplingRate = 0;
    std::int32_t startTime = 0;
    std::int32_t endTime = -1;
    KrzArray<OvCacheSample*> store;
    KrzArray<std::int32_t> times;
    // The data files were searched for this irregular channel's times (found or not); cleared by
    // SetSamplingType, so that a search is made once per change of sampling.
    bool timesSearched = false;

private:
    bool InsertStored(OvCacheSample* sample) noexcept;
    void DeleteStored(OvCacheSample* sample) noexcept;
    // Index of the first stored sample whose time is not below `time`.
    std::int32_t StoreLowerBound(std::int32_t time) const noexcept;
    bool AddIrregular(std::int32_t time) noexcept;
    // A regular channel spanning several times without a positive rate has no usable grid.
    bool GridUnusable() const noexcept { return samplingType == OvCacheRegular && endTime > startTime && samplingRate <= 0; }
};

} // namespace krzsdk
