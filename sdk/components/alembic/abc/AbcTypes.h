// Plain value types of the archive layer: data types, metadata, time samplings, sample selectors,
// dimensions, string lists and the object and property headers. Every type here is read from
// untrusted archives, so each one keeps what was checked on reading and nothing throws.
#pragma once

#include "components/alembic/abc/AbcMemory.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"

#include <cstddef>
#include <cstdint>

namespace krzsdk::abc {

using index_t = std::int64_t;
using chrono_t = double;

// Plain-old-data kinds, numbered as archives store them.
enum PlainOldDataType : std::uint8_t {
    kBooleanPOD = 0,
    kUint8POD,
    kInt8POD,
    kUint16POD,
    kInt16POD,
    kUint32POD,
    kInt32POD,
    kUint64POD,
    kInt64POD,
    kFloat16POD,
    kFloat32POD,
    kFloat64POD,
    kStringPOD,
    kWstringPOD,
    kNumPlainOldDataTypes,
    kUnknownPOD = 127
};

// Bytes of one stored component: 1 for a string (its bytes), 4 for a wide string (its code units).
std::size_t PODNumBytes(PlainOldDataType pod) noexcept;

struct DataType {
    PlainOldDataType pod = kUnknownPOD;
    std::uint8_t extent = 0;

    DataType() noexcept = default;
    DataType(PlainOldDataType p, std::uint8_t e) noexcept : pod(p), extent(e) {}
    PlainOldDataType getPod() const noexcept { return pod; }
    std::uint8_t getExtent() const noexcept { return extent; }
    // Bytes of one element of a numeric type; 0 for strings and unknown kinds.
    std::size_t getNumBytes() const noexcept;
    bool isString() const noexcept { return pod == kStringPOD || pod == kWstringPOD; }
    bool operator==(const DataType& other) const noexcept { return pod == other.pod && extent == other.extent; }
};

enum PropertyType : std::uint8_t { kCompoundProperty = 0, kScalarProperty = 1, kArrayProperty = 2 };

// "key=value" pairs joined by ';', kept in their stored text. A pair is the text up to the first '='
// and the text after it up to the next ';'; the first of two equal keys wins; a piece without '='
// ends the reading quietly.
class MetaData {
public:
    MetaData() noexcept = default;
    MetaData(const char* bytes, std::size_t length) noexcept : mText(bytes, length) {}
    explicit MetaData(const KrzString& text) noexcept : mText(text) {}

    // The value of key, or "" when it is absent.
    KrzString get(const char* key) const noexcept;
    // Replaces the text by length bytes (no terminator needed).
    void assign(const char* bytes, std::size_t length) noexcept { mText.Assign(bytes, length); }
    // Whether the value of key is prefix followed by suffix (an absent key has the value "").
    bool is(const char* key, const char* prefix, const char* suffix = "") const noexcept;
    const KrzString& serialize() const noexcept { return mText; }

private:
    KrzString mText;
};

// The sample times of properties: uniform (one stored time and a time per cycle), cyclic (several
// times repeated every cycle) or acyclic (the stored times only). Constructed only from checked values:
// finite times, strictly increasing, a positive finite time per cycle or the acyclic marker.
class TimeSampling {
public:
    static constexpr double kAcyclicTimePerCycle = 1.7976931348623157e308 / 32.0;
    static constexpr double kTimeEpsilon = 1e-5;

    TimeSampling() noexcept;  // uniform, start 0, one second per cycle
    // False for values that no sound archive holds (see above); the sampling is then unchanged.
    bool init(double timePerCycle, const double* times, std::uint32_t count) noexcept;

    bool isUniform() const noexcept { return !mAcyclic && mTimes.GetCount() == 1; }
    bool isCyclic() const noexcept { return !mAcyclic && mTimes.GetCount() > 1; }
    bool isAcyclic() const noexcept { return mAcyclic; }
    double getTimePerCycle() const noexcept { return mTimePerCycle; }
    std::uint32_t getNumStoredTimes() const noexcept { return static_cast<std::uint32_t>(mTimes.GetCount()); }
    const double* getStoredTimes() const noexcept { return mTimes.begin(); }

    // Time of sample index. Acyclic samplings have no time past their stored ones: an index there
    // answers the last stored time.
    chrono_t getSampleTime(index_t index) const noexcept;
    // The last index whose time is at most time (within kTimeEpsilon), among numSamples samples.
    index_t getFloorIndex(chrono_t time, index_t numSamples) const noexcept;
    // The nearest sample (a tie goes to the earlier one); 0 for no samples.
    index_t getNearIndex(chrono_t time, index_t numSamples) const noexcept;

private:
    double mTimePerCycle = 1.0;
    bool mAcyclic = false;
    KrzArray<double> mTimes;
};

// A sample chosen by index, or by time with a rule.
class ISampleSelector {
public:
    enum TimeIndexType { kFloorIndex, kCeilIndex, kNearIndex };

    ISampleSelector() noexcept = default;
    ISampleSelector(index_t index) noexcept : mIndex(index) {}  // NOLINT: a plain index selects
    ISampleSelector(chrono_t time, TimeIndexType rule) noexcept : mTime(time), mRule(rule), mByTime(true) {}

    // The index in [0, numSamples) (0 when there are none).
    index_t getIndex(const TimeSampling* sampling, index_t numSamples) const noexcept;

private:
    index_t mIndex = 0;
    chrono_t mTime = 0.0;
    TimeIndexType mRule = kNearIndex;
    bool mByTime = false;
};

// Extents of an array sample, one per rank.
class Dimensions {
public:
    Dimensions() noexcept = default;
    std::size_t rank() const noexcept { return static_cast<std::size_t>(mExtents.GetCount()); }
    std::uint64_t operator[](std::size_t i) const noexcept { return mExtents[static_cast<int>(i)]; }
    // The product of the extents (0 for rank 0).
    std::uint64_t numPoints() const noexcept;
    bool setRank1(std::uint64_t count) noexcept;
    bool set(const std::uint64_t* extents, std::size_t rank) noexcept;
    void clear() noexcept { mExtents.Free(); }

private:
    KrzArray<std::uint64_t> mExtents;
};

// Owned list of NUL-terminated strings (8-bit, or wide with 32-bit code units).
template <typename Char>
class AbcStringList {
public:
    AbcStringList() noexcept = default;
    AbcStringList(const AbcStringList&) = delete;
    AbcStringList& operator=(const AbcStringList&) = delete;
    ~AbcStringList() { clear(); }

    std::size_t size() const noexcept { return static_cast<std::size_t>(mItems.GetCount()); }
    const Char* operator[](std::size_t i) const noexcept { return mItems[static_cast<int>(i)]; }
    bool add(const Char* units, std::size_t count) noexcept;
    void clear() noexcept
    {
        for (int i = 0; i < mItems.GetCount(); ++i) KrzFree(mItems[i]);
        mItems.Free();
    }

private:
    KrzArray<Char*> mItems;
};
using StringList = AbcStringList<char>;
using WStringList = AbcStringList<char32_t>;

struct ObjectHeader {
    KrzString name;
    KrzString fullName;
    MetaData metaData;

    const KrzString& getName() const noexcept { return name; }
    const KrzString& getFullName() const noexcept { return fullName; }
    const MetaData& getMetaData() const noexcept { return metaData; }
};

struct PropertyHeader {
    KrzString name;
    PropertyType propertyType = kCompoundProperty;
    DataType dataType;
    MetaData metaData;
    const TimeSampling* timeSampling = nullptr;
    std::uint32_t timeSamplingIndex = 0;
    bool scalarLike = false;   // an array whose every sample holds one element
    bool homogeneous = false;  // every sample has the same element count (informational)
    // Samples: numSamples in all; those before firstChanged equal sample 0 and those after
    // lastChanged equal it (both 0 for a constant property).
    std::uint32_t numSamples = 0;
    std::uint32_t firstChanged = 0;
    std::uint32_t lastChanged = 0;

    const KrzString& getName() const noexcept { return name; }
    PropertyType getPropertyType() const noexcept { return propertyType; }
    bool isCompound() const noexcept { return propertyType == kCompoundProperty; }
    bool isScalar() const noexcept { return propertyType == kScalarProperty; }
    bool isArray() const noexcept { return propertyType == kArrayProperty; }
    bool isScalarLike() const noexcept { return scalarLike; }
    const DataType& getDataType() const noexcept { return dataType; }
    const MetaData& getMetaData() const noexcept { return metaData; }
    const TimeSampling* getTimeSampling() const noexcept { return timeSampling; }
};

} // namespace krzsdk::abc
