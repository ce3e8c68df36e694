/*
 * Keeps the sample times of one cache channel and, beside them, the samples held in memory. Times
 * start as a regular grid of start, end and rate that AddSampleTime stretches step by step; the
 * first time off the grid turns it into a sorted list, with startTime and endTime still serving as
 * its bounds. Held samples sit in `store`, sorted by time and found by binary search. Storing a
 * sample can record its time, but evicting or clearing samples leaves the recorded times alone, so
 * a time may be known without its sample being in memory.
 */
#include "components/cache/qc/OvCacheChannel.h"

#include "foundation/KrzMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace krzsdk {

namespace {

// More grid times than this are not turned into a list (a description may declare any grid).
constexpr std::int64_t kMaxGridExpansion = std::int64_t(1) << 24;

// Builds the object in a KrzMalloc block, so it must be ended with an explicit destructor call and
// KrzFree, never with delete. Gives null when memory runs out.
template <typename T, typename... Arguments>
T* NewSample(Arguments... arguments) noexcept
{
    void* block = KrzMalloc(sizeof(T));
    return block ? new (block) T(arguments...) : nullptr;
}

// Guards the narrowing of times computed in 64 bits back to 32.
bool FitsTime(std::int64_t value) noexcept
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

std::size_t OvCacheElementBytes(std::int32_t dataType) noexcept
{
    switch (dataType) {
    case OvCacheDoubleArray: return 8;
    case OvCacheDoubleVectorArray: return 24;
    case OvCacheInt32Array: return 4;
    case OvCacheFloatArray: return 4;
    case OvCacheFloatVectorArray: return 12;
    default: return 0;
    }
}

OvCacheChannel::OvCacheChannel(const OvWString& channelName, const OvWString& channelInterpretation, std::int32_t type) noexcept
    : name(channelName), interpretation(channelInterpretation), dataType(type)
{
    // Integer and unknown data hold the previous sample's value; the other types start out linear.
    interpolation = (type == OvCacheInt32Array || type == OvCacheUnknownData) ? InterpolationPrevious : InterpolationLinear;
}

OvCacheChannel::~OvCacheChannel() { ClearStore(); }

bool OvCacheChannel::IsEmpty() const noexcept
{
    // An end below the start marks an empty grid, which is what the initial 0 and -1 give a new
    // channel.
    return samplingType == OvCacheIrregular ? times.GetCount() == 0 : endTime < startTime;
}

std::int32_t OvCacheChannel::GetSampleCount() const noexcept
{
    if (samplingType == OvCacheIrregular) return times.GetCount();
    if (endTime < startTime) return 0;
    // Tested before the rate, because a grid of a single time has rate 0 and still counts as one
    // sample.
    if (endTime == startTime) return 1;
    if (samplingRate <= 0) return 0;
    // A grid from 0 to 100 at rate 25 has 100 / 25 + 1 = 5 samples. The span can exceed 32 bits,
    // hence the wider type and the cap.
    const std::int64_t count = (std::int64_t(endTime) - startTime) / samplingRate + 1;
    return static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

bool OvCacheChannel::GetSampleTime(std::int32_t k, std::int32_t& time) const noexcept
{
    const std::int32_t count = GetSampleCount();
    if (k < 0 || k >= count) return false;
    if (count == 1 && samplingType == OvCacheRegular) {
        time = startTime;
        return true;
    }
    if (samplingType == OvCacheIrregular) {
        time = times[k];
        return true;
    }
    const std::int64_t value = std::int64_t(startTime) + std::int64_t(k) * samplingRate;
    if (!FitsTime(value)) return false;
    time = static_cast<std::int32_t>(value);
    return true;
}

bool OvCacheChannel::HasSampleAt(std::int32_t time) const noexcept
{
    if (samplingType == OvCacheIrregular) {
        const std::int32_t* at = std::lower_bound(times.begin(), times.end(), time);
        return at != times.end() && *at == time;
    }
    // A single-time grid is answered here, as its rate of 0 must not reach the remainder below.
    if (startTime == endTime && endTime == time) return true;
    if (samplingRate <= 0 || time < startTime || time > endTime) return false;
    return (std::int64_t(time) - startTime) % samplingRate == 0;
}

bool OvCacheChannel::GetPreviousTime(std::int32_t time, std::int32_t& previous) const noexcept
{
    // Past the range tests below, a regular channel has startTime < time <= endTime; with unusable
    // grids refused here, its rate is then positive and the divisions are defined.
    if (GridUnusable()) return false;
    if (time <= startTime) return false;
    if (time > endTime) {
        previous = endTime;
        return true;
    }
    if (samplingType == OvCacheRegular) {
        const std::int64_t offset = std::int64_t(time) - startTime;
        std::int64_t k = offset / samplingRate;
        // The result must lie strictly before `time`, so an exact hit steps back one. On a grid
        // from 0 at rate 25, time 60 gives k = 2 and 50, while time 50 gives k = 49 / 25 = 1 and
        // 25.
        if (offset % samplingRate == 0) k = (offset - 1) / samplingRate;
        previous = static_cast<std::int32_t>(startTime + k * samplingRate);
        return true;
    }
    // The search finds the first time not below `time`, so the entry before it is the closest
    // strictly earlier one.
    const std::int32_t* at = std::lower_bound(times.begin(), times.end(), time);
    if (at == times.begin()) return false;
    previous = *(at - 1);
    return true;
}

bool OvCacheChannel::GetNextTime(std::int32_t time, std::int32_t& next) const noexcept
{
    if (GridUnusable()) return false;
    if (time < startTime) {
        next = startTime;
        return true;
    }
    if (time >= endTime) return false;
    if (samplingType == OvCacheRegular) {
        // One step beyond the last grid time at or before `time`: on a grid from 0 to 100 at rate
        // 25, both 50 and 60 give 75.
        const std::int64_t value = std::int64_t(startTime) + std::int64_t(samplingRate) * ((std::int64_t(time) - startTime) / samplingRate + 1);
        if (!FitsTime(value)) return false;
        next = static_cast<std::int32_t>(value);
        return true;
    }
    // upper_bound skips an entry equal to `time`, so the answer is strictly later.
    const std::int32_t* at = std::upper_bound(times.begin(), times.end(), time);
    if (at == times.end()) return false;
    next = *at;
    return true;
}

bool OvCacheChannel::AddIrregular(std::int32_t time) noexcept
{
    // The first time sets both bounds; taking the minimum and maximum with the old values would
    // mix in bounds that belong to no listed time.
    if (times.GetCount() == 0) {
        startTime = endTime = time;
    } else {
        startTime = std::min(startTime, time);
        endTime = std::max(endTime, time);
    }
    const std::int32_t* at = std::lower_bound(times.begin(), times.end(), time);
    // A time already listed counts as success and is not added twice, which keeps the list
    // strictly ascending.
    if (at != times.end() && *at == time) return true;
    return times.InsertAt(static_cast<int>(at - times.begin()), time) >= 0;
}

// The first time makes a grid of one, the second sets the rate, and later ones must extend the
// grid by exactly one step at either end or already lie on it. Adding 0, 25 and 50 gives a grid
// from 0 to 50 at rate 25; adding 60 then turns it into the list 0, 25, 50, 60.
bool OvCacheChannel::AddSampleTime(std::int32_t time) noexcept
{
    if (samplingType == OvCacheIrregular) return AddIrregular(time);
    if (endTime < startTime) {
        startTime = endTime = time;
        samplingRate = 0;
        return true;
    }
    if (endTime == startTime) {
        if (time > startTime) {
            // Two 32-bit times can lie further apart than a 32-bit rate can hold; such a pair
            // falls through to the irregular list.
            const std::int64_t rate = std::int64_t(time) - startTime;
            if (rate <= std::numeric_limits<std::int32_t>::max()) {
                endTime = time;
                samplingRate = static_cast<std::int32_t>(rate);
                return true;
            }
        } else if (time < startTime) {
            const std::int64_t rate = std::int64_t(endTime) - time;
            if (rate <= std::numeric_limits<std::int32_t>::max()) {
                startTime = time;
                samplingRate = static_cast<std::int32_t>(rate);
                return true;
            }
        } else {
            return true;
        }
    } else if (samplingRate > 0) {
        // Only a single step may stretch the grid: going from 50 straight to 100 at rate 25 would
        // also claim a sample at 75 that was not recorded.
        if (time < startTime && std::int64_t(startTime) - time == samplingRate) {
            startTime = time;
            return true;
        }
        if (time > endTime && std::int64_t(time) - endTime == samplingRate) {
            endTime = time;
            return true;
        }
        if (time >= startTime && time <= endTime && (std::int64_t(time) - startTime) % samplingRate == 0) return true;
    }
    // The time leaves the grid: the channel becomes irregular with the grid's times and this one.
    const std::int32_t gridStart = startTime;
    const std::int32_t gridEnd = endTime;
    const std::int32_t rate = samplingRate;
    samplingType = OvCacheIrregular;
    // With the list empty, AddIrregular restarts startTime and endTime from the first time it
    // gets, which is why the grid's values were copied beforehand.
    times.Free();
    if (rate > 0) {
        if ((std::int64_t(gridEnd) - gridStart) / rate + 1 > kMaxGridExpansion) return false;
        // The counter is 64-bit so that stepping past the largest 32-bit time ends the loop
        // instead of overflowing.
        for (std::int64_t t = gridStart; t <= gridEnd; t += rate)
            if (!AddIrregular(static_cast<std::int32_t>(t))) return false;
    } else {
        // Without a positive rate only the two ends are known; when they are equal the second call
        // adds nothing.
        if (!AddIrregular(gridStart) || !AddIrregular(gridEnd)) return false;
    }
    return AddIrregular(time);
}

void OvCacheChannel::SetSamplingType(std::int32_t code) noexcept
{
    samplingType = code;
    timesSearched = false;
    // Only the list is dropped; start, end and rate keep their values and describe the grid from
    // here on.
    if (code == OvCacheRegular) times.Free();
}

bool OvCacheChannel::CopySampleTimes(const OvCacheChannel& other) noexcept
{
    if (samplingType != OvCacheIrregular || other.samplingType != OvCacheIrregular) return false;
    // Filled apart and then moved in, so running out of memory leaves this channel's list as it
    // was. Only the list is taken over, not the bounds.
    KrzArray<std::int32_t> copy;
    if (other.times.GetCount() > 0 && !copy.AppendArray(other.times)) return false;
    times = static_cast<KrzArray<std::int32_t>&&>(copy);
    return true;
}

bool OvCacheChannel::GetSampleTimes(KrzArray<std::int32_t>& list) const noexcept
{
    if (samplingType != OvCacheIrregular) return false;
    KrzArray<std::int32_t> copy;
    if (times.GetCount() > 0 && !copy.AppendArray(times)) return false;
    list = static_cast<KrzArray<std::int32_t>&&>(copy);
    return true;
}

std::int32_t OvCacheChannel::StoreLowerBound(std::int32_t time) const noexcept
{
    OvCacheSample* const* at = std::lower_bound(store.begin(), store.end(), time,
                                                       [](const OvCacheSample* sample, std::int32_t t) { return sample->time < t; });
    return static_cast<std::int32_t>(at - store.begin());
}

void OvCacheChannel::DeleteStored(OvCacheSample* sample) noexcept
{
    if (!sample) return;
    // The cast holds because StoreArray refuses channels without an array type and StoreDouble
    // refuses those with one, so dataType must not change while samples are stored.
    if (OvCacheIsArrayType(dataType)) {
        auto* array = static_cast<OvCacheArraySample*>(sample);
        if (array->ownsData && array->data) KrzFree(array->data);
    }
    sample->~OvCacheSample();
    KrzFree(sample);
}

// On success the store takes over the sample, and one already held for the same time is deleted,
// so times in the store stay unique. On false the caller still has to free it.
bool OvCacheChannel::InsertStored(OvCacheSample* sample) noexcept
{
    const std::int32_t index = StoreLowerBound(sample->time);
    if (index < store.GetCount() && store[index]->time == sample->time) {
        DeleteStored(store[index]);
        store[index] = sample;
        return true;
    }
    return store.InsertAt(index, sample) >= 0;
}

bool OvCacheChannel::StoreArray(void* data, std::int32_t count, bool copy, std::int32_t time, bool recordTime) noexcept
{
    if (!OvCacheIsArrayType(dataType) || count < 0) return false;
    void* held = data;
    if (copy) {
        const std::size_t bytes = OvCacheElementBytes(dataType) * static_cast<std::size_t>(count);
        // At least one byte is requested, so an empty array does not depend on what a zero-byte
        // allocation returns.
        held = KrzMalloc(std::max<std::size_t>(bytes, 1));
        if (!held) return false;
        if (bytes > 0 && data) std::memcpy(held, data, bytes);
    }
    // `copy` doubles as the ownership flag: DeleteStored frees the data only if it was copied
    // here.
    OvCacheArraySample* sample = NewSample<OvCacheArraySample>(time, held, count, copy);
    if (!sample || !InsertStored(sample)) {
        if (sample) {
            sample->~OvCacheArraySample();
            KrzFree(sample);
        }
        // A borrowed buffer is left to the caller even when storing fails.
        if (copy) KrzFree(held);
        return false;
    }
    // With recordTime false the sample is held without changing the channel's sampling.
    if (recordTime) AddSampleTime(time);
    ownsStoredData = copy ? 1 : 0;
    return true;
}

bool OvCacheChannel::StoreDouble(double value, std::int32_t time) noexcept
{
    OvCacheDoubleSample* sample = NewSample<OvCacheDoubleSample>(time, value);
    if (!sample) return false;
    // A double sample sits in a store of double samples only.
    if (OvCacheIsArrayType(dataType) || !InsertStored(sample)) {
        sample->~OvCacheDoubleSample();
        KrzFree(sample);
        return false;
    }
    ownsStoredData = 0;
    // Unlike StoreArray, this records the time on every successful store.
    AddSampleTime(time);
    return true;
}

bool OvCacheChannel::FindStoredSample(std::int32_t time, std::int32_t& index) const noexcept
{
    const std::int32_t at = StoreLowerBound(time);
    // The lower bound may be a later sample, so the time must match exactly; on a miss `index` is
    // left unchanged.
    if (at >= store.GetCount() || store[at]->time != time) return false;
    index = at;
    return true;
}

bool OvCacheChannel::GetStoredArray(std::int32_t time, void*& data, std::int32_t& count) const noexcept
{
    std::int32_t index = 0;
    if (!FindStoredSample(time, index)) return false;
    // Hands out the stored pointer, not a copy: owned data goes away once its sample is replaced,
    // evicted or cleared. A double sample gives null and a count of 0.
    data = store[index]->Data();
    count = store[index]->ElementCount();
    return true;
}

bool OvCacheChannel::CopyStoredArray(void* destination, std::int32_t count, std::int32_t time) const noexcept
{
    if (!OvCacheIsArrayType(dataType) || !destination) return false;
    std::int32_t index = 0;
    if (!FindStoredSample(time, index)) return false;
    const OvCacheSample* sample = store[index];
    // The counts must be equal, so the copy neither overruns the destination nor fills just part
    // of it; 10 float vectors copy 10 * 12 = 120 bytes.
    if (sample->ElementCount() != count) return false;
    const std::size_t bytes = OvCacheElementBytes(dataType) * static_cast<std::size_t>(count);
    if (bytes > 0 && sample->Data()) std::memcpy(destination, sample->Data(), bytes);
    return true;
}

bool OvCacheChannel::GetStoredDouble(std::int32_t time, double& value) const noexcept
{
    std::int32_t index = 0;
    if (!FindStoredSample(time, index)) return false;
    // An array sample answers 0.0 here, still with true.
    value = store[index]->DoubleValue();
    return true;
}

// Removes at most one sample per call, the earliest whose time is not in `keep`, and does nothing
// when all are to be kept.
void OvCacheChannel::EvictOneOutside(const KrzArray<std::int32_t>& keep) noexcept
{
    for (int i = 0; i < store.GetCount(); ++i) {
        if (keep.Find(store[i]->time) >= 0) continue;
        DeleteStored(store.RemoveAt(i));
        return;
    }
}

void OvCacheChannel::ClearStore() noexcept
{
    // The samples are deleted one by one first, since the store holds plain pointers; borrowed
    // data stays with its owner.
    for (OvCacheSample* sample : store) DeleteStored(sample);
    store.Free();
}

} // namespace krzsdk
