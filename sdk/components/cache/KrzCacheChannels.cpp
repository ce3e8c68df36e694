// Channel queries, typed reads and writes, ReadSample and the PC2 sample operations of KrzCache.
#include "components/alembic/KrzAlembicCache.h"
#include "components/cache/KrzCache.h"
#include "components/cache/KrzCacheFileHandle.h"
#include "components/cache/KrzCacheInternal.h"
#include "components/cache/KrzPc2CacheIO.h"
#include "foundation/KrzMemory.h"

#include <cstring>
#include <type_traits>

namespace krzsdk {

using namespace detail;

namespace {

// The texts are shared so that a wrong file type, a missing back end and a wrong open mode read
// the same whichever operation reports them.
constexpr const char kUnspecifiedFormat[] = "Invalid/unspecified cache format";
constexpr const char kNotOpened[] = "Cache file not opened";
constexpr const char kInvalidOpenFlag[] = "Invalid open flag";

// Bytes of one value, not of one point: a float vector answers 4 although its point takes 12
// bytes. An unknown type answers 0, which EnsureSampleBuffer refuses, so ReadSample stops there on
// types it cannot handle.
std::uint32_t ElementSize(std::int32_t dataType) noexcept
{
    switch (dataType) {
    case OvCacheDoubleArray:
    case OvCacheDoubleVectorArray: return 8;
    case OvCacheInt32Array:
    case OvCacheFloatArray:
    case OvCacheFloatVectorArray: return 4;
    default: return 0;
    }
}

// Values per element: 3 for the vector types, 1 for the scalar ones. The result multiplies every
// element count that becomes a value count, so a new data type has to be added here and in
// ElementSize together.
std::uint32_t Components(std::int32_t dataType) noexcept
{
    switch (dataType) {
    case OvCacheDoubleVectorArray:
    case OvCacheFloatVectorArray: return 3;
    case OvCacheDoubleArray:
    case OvCacheInt32Array:
    case OvCacheFloatArray: return 1;
    default: return 0;
    }
}

// A temporary block of values, released on every path.
template <typename T>
struct Scratch {
    // Stays null for a count of 0, for a size that does not fit size_t and for a failed
    // allocation. Callers that must tell an empty request from a failure therefore test the count
    // as well as the pointer.
    T* data = nullptr;
    explicit Scratch(std::uint64_t count) noexcept
    {
        // The division checks the byte size before the multiplication can wrap. With a 32-bit
        // size_t and doubles the largest accepted count is 536870911.
        if (count > 0 && count <= SIZE_MAX / sizeof(T)) data = static_cast<T*>(KrzMalloc(count * sizeof(T)));
    }
    ~Scratch() { KrzFreeIfSet(data); }
    // Copying is deleted because two owners of one block would both free it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Values of `count` elements of a type (components x count), or 0 when it leaves 32 bits.
std::uint64_t ValueCount(std::int32_t dataType, std::uint32_t count) noexcept
{
    // The multiplication is done in 64 bits, so three components with the largest 32-bit count
    // give 12884901885 and do not wrap. An unknown type gives 0 through Components.
    return std::uint64_t(Components(dataType)) * count;
}

} // namespace

// Adds the index check to QcOnly for operations on one existing channel: with two channels, 0 and
// 1 pass, while -1 and 2 set IndexOutOfRange. A non-null answer means the index was in range at
// the time of the call.
KrzCacheFileHandle* KrzCache::QcChannel(int channelIndex, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return nullptr;
    if (channelIndex < 0 || channelIndex >= handle->File()->GetChannelCount()) {
        CacheCode(status, KrzStatusCode::IndexOutOfRange);
        return nullptr;
    }
    return handle;
}

// The gate for everything that changes samples: a qc back end must be open and its mode must be
// writing. The back end test comes first because the mode is read through mBackend, which has to
// exist by then.
KrzCacheFileHandle* KrzCache::QcWriter(KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return nullptr;
    if (mBackend->openMode != KrzCacheOpenWrite) {
        CacheFail(status, kInvalidOpenFlag);
        return nullptr;
    }
    return handle;
}

// Checks type, then back end, then mode, so the caller gets the message for the first condition
// that fails. The order also matters for the code, since mBackend is read for the mode after a
// back end was found.
KrzPc2CacheIO* KrzCache::Pc2In(bool forWriting, KrzStatus* status) const noexcept
{
    CacheClear(status);
    if (GetFileType() != KrzCachePc2) {
        CacheFail(status, kUnspecifiedFormat);
        return nullptr;
    }
    KrzPc2CacheIO* file = OpenPc2();
    if (file == nullptr) {
        CacheFail(status, kNotOpened);
        return nullptr;
    }
    // The mode must match exactly: a file opened for writing is refused for reading, and the other
    // way round.
    if (mBackend->openMode != (forWriting ? KrzCacheOpenWrite : KrzCacheOpenRead)) {
        CacheFail(status, kInvalidOpenFlag);
        return nullptr;
    }
    return file;
}

// --- channel queries -------------------------------------------------------------------------------

int KrzCache::GetChannelCount(KrzStatus* status) const noexcept
{
    CacheClear(status);
    switch (GetFileType()) {
    case KrzCachePc2:
        if (OpenPc2() != nullptr) return 1;
        break;
    case KrzCacheQc:
        if (KrzCacheFileHandle* handle = OpenQc()) return handle->File()->GetChannelCount();
        break;
    case KrzCacheAlembic:
        if (KrzAlembicCache* alembic = OpenAlembic()) return alembic->GetChannelCount();
        break;
    default: return -1;
    }
    CacheFail(status, kNotOpened);
    return -1;
}

bool KrzCache::GetChannelName(int channelIndex, KrzString& name, KrzStatus* status) const noexcept
{
    CacheClear(status);
    const std::int32_t type = GetFileType();
    // An unknown or unspecified type fails without a message; the index and the open state are
    // looked at afterwards.
    if (type < KrzCachePc2 || type > KrzCacheAlembic) return false;
    if (channelIndex < 0) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    if (type == KrzCachePc2) {
        if (OpenPc2() == nullptr) {
            CacheFail(status, kNotOpened);
            return false;
        }
        // The single PC2 channel has no name, so success comes with an empty string. The index is
        // not compared with 0 here; any non-negative one gets this answer.
        name = KrzString();
        return true;
    }
    if (type == KrzCacheQc) {
        KrzCacheFileHandle* handle = OpenQc();
        if (handle == nullptr) {
            CacheFail(status, kNotOpened);
            return false;
        }
        OvWString text;
        // The name is copied out only after the lookup succeeded, so a failed lookup leaves the
        // caller's string as it was. No message is added for an index the file refuses.
        if (!handle->File()->GetChannelName(channelIndex, text)) return false;
        name = KrzString(text.Utf8CStr() != nullptr ? text.Utf8CStr() : "");
        return true;
    }
    KrzAlembicCache* alembic = OpenAlembic();
    if (alembic == nullptr) {
        CacheFail(status, kNotOpened);
        return false;
    }
    return alembic->GetChannelName(channelIndex, name);
}

// Turns a name into a channel index, -1 when there is none. A missing name is not an error, so
// callers that do not care about names can pass null and get the first channel.
int KrzCache::FindChannel(const char* channelName, KrzStatus* status) const noexcept
{
    CacheClear(status);
    const std::int32_t type = GetFileType();
    if (type == KrzCacheUnspecified) return -1;
    const bool open = OpenPc2() != nullptr || OpenQc() != nullptr || OpenAlembic() != nullptr;
    if (type >= KrzCachePc2 && type <= KrzCacheAlembic && !open) {
        CacheFail(status, "Cache file not open!");
        return -1;
    }
    CacheClear(status);
    // This comes after the open test, so null or "" answers 0 for an open cache without checking
    // that a channel 0 exists. A PC2 file answers 0 for any name, because it has one channel and
    // no names to compare.
    if (channelName == nullptr || *channelName == '\0') return 0;
    if (type == KrzCachePc2) return 0;
    // The back end's own success flag decides, not the value it left in id; a failed search is
    // turned into -1.
    std::int32_t id = -1;
    if (KrzCacheFileHandle* handle = OpenQc())
        return handle->File()->FindChannel(OvWString(channelName, OvEncodingUtf8), id) ? id : -1;
    if (KrzAlembicCache* alembic = OpenAlembic()) return alembic->FindChannel(channelName, id) ? id : -1;
    return -1;
}

bool KrzCache::AddChannel(const char* name, std::int32_t dataType, const char* interpretation, int& index, KrzStatus* status) noexcept
{
    CacheClear(status);
    // Works from the qc back end pointer itself and does not consult the file type, unlike the
    // queries above. A null name, a null interpretation and a missing qc file all give
    // InvalidParameter.
    KrzCacheFileHandle* handle = mBackend != nullptr ? mBackend->qcFile : nullptr;
    if (name == nullptr || interpretation == nullptr || handle == nullptr) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    // The result goes through a local, so index keeps its old value when the handle refuses the
    // channel. Such a refusal returns false with the status still clear.
    std::int32_t added = -1;
    if (!handle->AddChannel(OvWString(name, OvEncodingUtf8), OvWString(interpretation, OvEncodingUtf8), dataType, added)) return false;
    index = added;
    return true;
}

bool KrzCache::GetChannelDataType(int channelIndex, std::int32_t& dataType, KrzStatus* status) const noexcept
{
    CacheClear(status);
    const std::int32_t type = GetFileType();
    if (type < KrzCachePc2 || type > KrzCacheAlembic) return false;
    if (channelIndex < 0) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    // Data types are reported for qc caches alone; PC2 and Alembic get the format message even
    // while open. A negative index has already been answered with InvalidParameter, whatever the
    // known type.
    if (type != KrzCacheQc) {
        CacheFail(status, kUnspecifiedFormat);
        return false;
    }
    KrzCacheFileHandle* handle = OpenQc();
    if (handle == nullptr) {
        CacheFail(status, kNotOpened);
        return false;
    }
    return handle->File()->GetChannelDataType(channelIndex, dataType);
}

bool KrzCache::GetChannelInterpretation(int channelIndex, KrzString& interpretation, KrzStatus* status) const noexcept
{
    // Cleared before any check, so every failure leaves an empty string and not the text of an
    // earlier call.
    interpretation = KrzString();
    KrzCacheFileHandle* handle = QcChannel(channelIndex, status);
    if (handle == nullptr) return false;
    OvWString text;
    if (!handle->File()->GetChannelInterpretation(channelIndex, text)) {
        CacheFail(status, "Error retrieving channel interpretation data");
        return false;
    }
    interpretation = KrzString(text.Utf8CStr() != nullptr ? text.Utf8CStr() : "");
    return true;
}

bool KrzCache::GetChannelSamplingType(int channelIndex, std::int32_t& type, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcChannel(channelIndex, status);
    if (handle == nullptr) return false;
    // The sampling code is inverted from the file's answer: regular sampling gives 0 and irregular
    // gives 1.
    type = handle->File()->IsChannelSamplingRegular(channelIndex) ? 0 : 1;
    return true;
}

bool KrzCache::GetChannelSamplingPeriod(int channelIndex, KrzTimeValue& period, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcChannel(channelIndex, status);
    if (handle == nullptr) return false;
    // A period exists only for regular sampling, so the type is tested before the rate is asked
    // for.
    if (!handle->File()->IsChannelSamplingRegular(channelIndex)) {
        CacheFail(status, "Sampling type for this channel is irregular");
        return false;
    }
    std::int32_t rate = 0;
    if (!handle->File()->GetChannelSamplingRate(channelIndex, rate)) {
        CacheFail(status, "Error retrieving channel sampling rate");
        return false;
    }
    // The rate is a distance between samples in ticks, not a frequency. At 6000 ticks per second a
    // rate of 250 becomes a period of 1/24 second.
    period = KrzCacheTimeFromTicks(rate);
    return true;
}

// This form reports success separately from the count, so an existing channel without samples
// gives true and 0. It serves qc and Alembic caches; PC2 files have GetPc2SampleCount.
bool KrzCache::GetChannelSampleCount(int channelIndex, int& count, KrzStatus* status) const noexcept
{
    CacheClear(status);
    const std::int32_t type = GetFileType();
    if (type == KrzCacheQc) {
        KrzCacheFileHandle* handle = QcChannel(channelIndex, status);
        if (handle == nullptr) return false;
        count = handle->File()->GetChannelSampleCount(channelIndex);
        return true;
    }
    if (type != KrzCacheAlembic) {
        CacheFail(status, kUnspecifiedFormat);
        return false;
    }
    KrzAlembicCache* alembic = OpenAlembic();
    if (alembic == nullptr) {
        CacheFail(status, kNotOpened);
        return false;
    }
    if (channelIndex < 0 || channelIndex >= alembic->GetChannelCount()) {
        CacheCode(status, KrzStatusCode::IndexOutOfRange);
        return false;
    }
    count = alembic->GetChannelSampleCount(channelIndex);
    return true;
}

// This form returns the count itself and serves qc caches alone. With no room for a separate
// success flag, a channel without samples is treated as a failure: the result is 0 and the status
// is UnknownError.
int KrzCache::GetChannelSampleCount(int channelIndex, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return 0;
    const std::int32_t count = handle->File()->GetChannelSampleCount(channelIndex);
    if (count <= 0) {
        CacheCode(status, KrzStatusCode::UnknownError);
        return 0;
    }
    return count;
}

bool KrzCache::GetChannelSampleTime(int channelIndex, int sampleIndex, KrzTimeValue& time, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return false;
    std::int32_t ticks = 0;
    // Neither index is range checked here; the file's refusal is reported as UnknownError, and
    // time is then left unchanged.
    if (!handle->File()->GetChannelSampleTime(channelIndex, sampleIndex, ticks)) {
        CacheCode(status, KrzStatusCode::UnknownError);
        return false;
    }
    time = KrzCacheTimeFromTicks(ticks);
    return true;
}

bool KrzCache::GetNextTimeWithData(KrzTimeValue time, KrzTimeValue& next, int channelIndex, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return false;
    std::int32_t ticks = 0, found = 0;
    // The time must fit 32-bit tick counts before the file can search. A conversion that fails and
    // a search that finds nothing later end in the same UnknownError, and next is not touched.
    const bool ok = KrzCacheTicksFromTime(time, ticks) &&
                    (channelIndex == -1 ? handle->File()->GetNextTimeWithDataAnyChannel(ticks, found)
                                        : handle->File()->GetNextTimeWithData(channelIndex, ticks, found));
    if (!ok) {
        CacheCode(status, KrzStatusCode::UnknownError);
        return false;
    }
    next = KrzCacheTimeFromTicks(found);
    return true;
}

bool KrzCache::GetChannelTimeRange(int channelIndex, KrzTimeValue& start, KrzTimeValue& stop, KrzStatus* status) const noexcept
{
    CacheClear(status);
    const std::int32_t type = GetFileType();
    if (type != KrzCacheQc && type != KrzCacheAlembic) {
        CacheFail(status, kUnspecifiedFormat);
        return false;
    }
    if (channelIndex < 0) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    if (type == KrzCacheAlembic) {
        KrzAlembicCache* alembic = OpenAlembic();
        if (alembic == nullptr) {
            CacheFail(status, kNotOpened);
            return false;
        }
        // The times come straight from the archive, without the tick conversion that the qc path
        // below needs.
        alembic->GetChannelTimeRange(channelIndex, start, stop);
        return true;
    }
    KrzCacheFileHandle* handle = OpenQc();
    if (handle == nullptr) {
        CacheFail(status, kNotOpened);
        return false;
    }
    OvCacheFile* file = handle->File();
    // An index past the last channel is turned into a count of 0, so it ends in the same
    // IndexOutOfRange as a channel that has no samples.
    const std::int32_t count = channelIndex < file->GetChannelCount() ? file->GetChannelSampleCount(channelIndex) : 0;
    std::int32_t first = 0, last = 0;
    // The range is read from the first and last samples: with 5 samples these are indices 0 and 4.
    // This relies on the samples being in time order. Both times are fetched before either output
    // is written, so a failure changes neither.
    if (count <= 0 || !file->GetChannelSampleTime(channelIndex, 0, first) || !file->GetChannelSampleTime(channelIndex, count - 1, last)) {
        CacheCode(status, KrzStatusCode::IndexOutOfRange);
        return false;
    }
    start = KrzCacheTimeFromTicks(first);
    stop = KrzCacheTimeFromTicks(last);
    return true;
}

bool KrzCache::GetChannelPointCount(int channelIndex, KrzTimeValue time, std::uint32_t& count, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcChannel(channelIndex, status);
    if (handle == nullptr) return false;
    KrzTimeValue first, last;
    // The range query gets no status so that its own code does not show; a channel without samples
    // and a time outside the range both give the message below. Both ends of the range are
    // accepted.
    if (!GetChannelTimeRange(channelIndex, first, last, nullptr) || time.Get() < first.Get() || time.Get() > last.Get()) {
        CacheFail(status, "Specified time is out of range");
        return false;
    }
    std::int32_t ticks = 0, elements = 0;
    // The count belongs to the given time, since a channel may hold a different number of elements
    // at different times. Elements are points for vector types, so 100 points give 100 and not
    // 300.
    if (!KrzCacheTicksFromTime(time, ticks) || !handle->File()->GetElementCount(channelIndex, ticks, elements) || elements < 0) {
        CacheFail(status, "Error retrieving channel point count");
        return false;
    }
    count = static_cast<std::uint32_t>(elements);
    return true;
}

// --- reading -----------------------------------------------------------------------------------------

bool KrzCache::ReadDoubles(int channelIndex, const KrzTimeValue& time, double* buffer, std::uint32_t count, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return false;
    OvCacheFile* file = handle->File();
    std::int32_t dataType = 0, ticks = 0, read = 0;
    // The channel lookup comes before the parameter checks. An index the file does not know
    // returns false here without a status of its own.
    if (!file->GetChannelDataType(channelIndex, dataType)) return false;
    if (buffer == nullptr || count > INT32_MAX) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    if (!KrzCacheTicksFromTime(time, ticks)) {
        CacheFail(status, "Specified time is out of range");
        return false;
    }
    const std::int32_t elements = static_cast<std::int32_t>(count);
    if (dataType == OvCacheDoubleArray || dataType == OvCacheDoubleVectorArray)
        return file->ReadChannelData(channelIndex, ticks, elements, buffer, read);
    if (dataType != OvCacheFloatArray && dataType != OvCacheFloatVectorArray) {
        CacheCode(status, KrzStatusCode::UnknownError);
        return false;
    }
    // A float channel is read into a temporary block and widened value by value. The file is still
    // asked for elements, while the block and the loop count values, 300 for 100 points.
    const std::uint64_t values = ValueCount(dataType, count);
    Scratch<float> floats(values);
    // A null block is accepted when there are no values to hold; otherwise it means the allocation
    // failed, and the read must not go on.
    if (values > 0 && floats.data == nullptr) return false;
    if (!file->ReadChannelData(channelIndex, ticks, elements, floats.data, read)) return false;
    for (std::uint64_t i = 0; i < values; ++i) buffer[i] = floats.data[i];
    return true;
}

bool KrzCache::ReadFloats(int channelIndex, const KrzTimeValue& time, float* buffer, std::uint32_t count, KrzStatus* status) const noexcept
{
    CacheClear(status);
    // Alembic is handled first because the rest of the method works on a qc file. The archive
    // takes the time itself and needs no ticks; a count beyond a signed 32-bit integer returns
    // false without a status code.
    if (GetFileType() == KrzCacheAlembic) {
        KrzAlembicCache* alembic = OpenAlembic();
        if (alembic == nullptr) {
            CacheFail(status, kNotOpened);
            return false;
        }
        if (count > INT32_MAX) return false;
        return alembic->ReadFloats(channelIndex, buffer, static_cast<std::int32_t>(count), &time);
    }
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return false;
    OvCacheFile* file = handle->File();
    std::int32_t dataType = 0, ticks = 0, read = 0;
    if (!file->GetChannelDataType(channelIndex, dataType)) return false;
    if (buffer == nullptr || count > INT32_MAX) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    if (!KrzCacheTicksFromTime(time, ticks)) {
        CacheFail(status, "Specified time is out of range");
        return false;
    }
    const std::int32_t elements = static_cast<std::int32_t>(count);
    if (dataType == OvCacheFloatArray || dataType == OvCacheFloatVectorArray)
        return file->ReadChannelData(channelIndex, ticks, elements, buffer, read);
    if (dataType != OvCacheDoubleArray && dataType != OvCacheDoubleVectorArray) {
        CacheCode(status, KrzStatusCode::UnknownError);
        return false;
    }
    const std::uint64_t values = ValueCount(dataType, count);
    Scratch<double> doubles(values);
    if (values > 0 && doubles.data == nullptr) return false;
    if (!file->ReadChannelData(channelIndex, ticks, elements, doubles.data, read)) return false;
    // Double channels are narrowed to float, so digits beyond float precision are lost.
    // ReadDoubles returns such a channel unchanged.
    for (std::uint64_t i = 0; i < values; ++i) buffer[i] = static_cast<float>(doubles.data[i]);
    return true;
}

bool KrzCache::ReadInts(int channelIndex, const KrzTimeValue& time, std::int32_t* buffer, std::uint32_t count, KrzStatus* status) const noexcept
{
    KrzCacheFileHandle* handle = QcOnly(status);
    if (handle == nullptr) return false;
    OvCacheFile* file = handle->File();
    std::int32_t dataType = 0, ticks = 0, read = 0;
    if (!file->GetChannelDataType(channelIndex, dataType)) return false;
    // Integers are not converted from other types: a float or double channel gives UnknownError,
    // and this is tested before the buffer pointer.
    if (dataType != OvCacheInt32Array) {
        CacheCode(status, KrzStatusCode::UnknownError);
        return false;
    }
    if (buffer == nullptr || count > INT32_MAX) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    if (!KrzCacheTicksFromTime(time, ticks)) {
        CacheFail(status, "Specified time is out of range");
        return false;
    }
    return file->ReadChannelData(channelIndex, ticks, static_cast<std::int32_t>(count), buffer, read);
}

// --- writing -----------------------------------------------------------------------------------------

bool KrzCache::BeginWriteAt(const KrzTimeValue& time, KrzStatus* status) noexcept
{
    KrzCacheFileHandle* handle = QcWriter(status);
    if (handle == nullptr) return false;
    std::int32_t ticks = 0;
    // The conversion is checked before the flag is set, so a refused time does not leave a step
    // marked as open.
    if (!KrzCacheTicksFromTime(time, ticks)) {
        CacheFail(status, "Specified time is out of range");
        return false;
    }
    mBackend->writeInProgress = true;
    handle->File()->BeginWrite(ticks);
    return true;
}

bool KrzCache::FinishWrite(KrzStatus* status) noexcept
{
    KrzCacheFileHandle* handle = QcWriter(status);
    if (handle == nullptr) return false;
    // The step is closed in the file before the flag is cleared. From then on a write to a
    // one-channel cache opens and closes its own step again.
    handle->File()->EndWrite();
    mBackend->writeInProgress = false;
    return true;
}

// Shared body of the three write methods. Doubles and floats go into channels of either floating
// type, converted when needed, while integers go only into integer channels. The data must hold
// count times the channel's components. Type and range are checked before BeginWrite, so a refused
// call leaves no step half open.
template <typename T>
bool KrzCache::WriteTyped(int channelIndex, const KrzTimeValue& time, const T* data, std::uint32_t count, KrzStatus* status) noexcept
{
    CacheClear(status);
    if (data == nullptr) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    KrzCacheFileHandle* handle = QcWriter(status);
    if (handle == nullptr) return false;
    OvCacheFile* file = handle->File();
    std::int32_t dataType = 0, ticks = 0;
    if (!file->GetChannelDataType(channelIndex, dataType)) return false;
    if (count > INT32_MAX) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    if (!KrzCacheTicksFromTime(time, ticks)) {
        CacheFail(status, "Specified time is out of range");
        return false;
    }
    // Which channel types take this value type as it is, and which after a conversion.
    bool direct = false, convert = false;
    if constexpr (std::is_same_v<T, double>) {
        direct = dataType == OvCacheDoubleArray || dataType == OvCacheDoubleVectorArray;
        convert = dataType == OvCacheFloatArray || dataType == OvCacheFloatVectorArray;
    } else if constexpr (std::is_same_v<T, float>) {
        direct = dataType == OvCacheFloatArray || dataType == OvCacheFloatVectorArray;
        convert = dataType == OvCacheDoubleArray || dataType == OvCacheDoubleVectorArray;
    } else {
        direct = dataType == OvCacheInt32Array;
    }
    if (!direct && !convert) {
        CacheCode(status, KrzStatusCode::UnknownError);
        return false;
    }
    // Without an open step, a write to a cache of one channel is wrapped in its own BeginWrite and
    // EndWrite. With two or more channels that would close the time step after the first channel's
    // data, so the caller has to open the step.
    const bool wrap = !mBackend->writeInProgress;
    if (wrap && file->GetChannelCount() > 1) {
        CacheFail(status, "BeginWriteAt not called");
        return false;
    }
    const std::int32_t elements = static_cast<std::int32_t>(count);
    bool ok = false;
    if (wrap) file->BeginWrite(ticks);
    if (direct) {
        ok = file->WriteChannelData(channelIndex, ticks, data, elements);
    } else {
        using Other = std::conditional_t<std::is_same_v<T, double>, float, double>;
        // Reached only for double and float input: convert stays false for integers, so they have
        // returned or taken the direct branch. Writing 100 points of doubles to a float vector
        // channel converts 300 values and passes 100 elements.
        const std::uint64_t values = ValueCount(dataType, count);
        Scratch<Other> converted(values);
        // A write of no values goes through with a null block. When an allocation fails, ok stays
        // false and control still reaches EndWrite below.
        if (values == 0 || converted.data != nullptr) {
            for (std::uint64_t i = 0; i < values; ++i) converted.data[i] = static_cast<Other>(data[i]);
            ok = file->WriteChannelData(channelIndex, ticks, converted.data, elements);
        }
    }
    // Runs whether or not the write succeeded, so that a step opened by this call is also closed
    // by it.
    if (wrap) file->EndWrite();
    return ok;
}

bool KrzCache::WriteDoubles(int channelIndex, const KrzTimeValue& time, const double* data, std::uint32_t count, KrzStatus* status) noexcept
{
    return WriteTyped(channelIndex, time, data, count, status);
}

bool KrzCache::WriteFloats(int channelIndex, const KrzTimeValue& time, const float* data, std::uint32_t count, KrzStatus* status) noexcept
{
    return WriteTyped(channelIndex, time, data, count, status);
}

bool KrzCache::WriteInts(int channelIndex, const KrzTimeValue& time, const std::int32_t* data, std::uint32_t count, KrzStatus* status) noexcept
{
    return WriteTyped(channelIndex, time, data, count, status);
}

// --- ReadSample ----------------------------------------------------------------------------------------

bool KrzCache::EnsureSampleBuffer(std::uint32_t elementSize, std::uint32_t components, std::uint32_t count, bool needFloats) noexcept
{
    if (elementSize == 0 || components == 0 || count == 0) return false;
    const std::uint64_t values = std::uint64_t(components) * count;
    const std::uint64_t bytes = values * elementSize;
    // Capacities are kept in 32 bits, so the byte size is limited too: for float vectors of 12
    // bytes a point the limit is 357913941 points.
    if (bytes > UINT32_MAX) return false;
    if (mSampleData == nullptr || elementSize != mSampleElementSize || components != mSampleComponents || count != mSampleElementCount) {
        // Blocks grow but do not shrink. Going from 100 float points to 50 keeps the 1200 bytes
        // and changes just the recorded shape, and going back to 100 needs no new allocation.
        if (mSampleData == nullptr || bytes > mSampleCapacity) {
            void* grown = KrzRealloc(mSampleData, static_cast<std::size_t>(bytes));
            if (grown == nullptr) return false;
            // The members change only after the growth succeeded, so a failed request leaves the
            // old pointer and capacity in place.
            mSampleData = static_cast<unsigned char*>(grown);
            mSampleCapacity = static_cast<std::uint32_t>(bytes);
        }
        mSampleElementSize = elementSize;
        mSampleComponents = components;
        mSampleElementCount = count;
        mSampleValueCount = static_cast<std::uint32_t>(values);
    }
    // Once the float buffer exists it is kept large enough for every later shape, even when this
    // call does not need it. The test stands outside the shape test, so a float allocation that
    // failed earlier is tried again for the same shape.
    if (needFloats || mSampleFloats != nullptr) {
        if (mSampleFloats == nullptr || mSampleFloatCapacity < mSampleValueCount) {
            void* grown = KrzRealloc(mSampleFloats, std::size_t(mSampleValueCount) * sizeof(float));
            if (grown == nullptr) return false;
            mSampleFloats = static_cast<float*>(grown);
            // Counted in values, whereas mSampleCapacity is counted in bytes.
            mSampleFloatCapacity = mSampleValueCount;
        }
    }
    return true;
}

// Gives the sample as floats whatever the back end stores, in memory the object owns; the caller
// must not free it. Both outputs are reset first and set only on success, so every failure leaves
// null and 0. There is no status to explain a failure.
bool KrzCache::ReadSample(float*& data, std::uint32_t& valueCount, const KrzTimeValue& time, int channelIndex) noexcept
{
    data = nullptr;
    valueCount = 0;
    if (mBackend == nullptr) return false;
    switch (GetFileType()) {
    case KrzCachePc2: {
        KrzPc2CacheIO* file = OpenPc2();
        if (file == nullptr || mBackend->openMode != KrzCacheOpenRead || file->GetPointCount() <= 0) return false;
        std::int32_t points = file->GetPointCount();
        if (!EnsureSampleBuffer(4, 3, static_cast<std::uint32_t>(points), false)) return false;
        // The time becomes a frame number that is used directly as a sample index. With 10
        // samples, frames 0 to 9 are accepted. The range is tested in 64 bits, before the cast to
        // 32.
        const std::int64_t frame = time.GetWholeFrames();
        if (frame < 0 || frame >= file->GetSampleCount()) return false;
        float* values = reinterpret_cast<float*>(mSampleData);
        // PC2 values are already floats, so the raw buffer is filled and returned without a second
        // copy.
        if (!file->ReadFrame(static_cast<std::int32_t>(frame), values, &points)) return false;
        data = values;
        break;
    }
    case KrzCacheQc: {
        KrzCacheFileHandle* handle = OpenQc();
        if (handle == nullptr) return false;
        OvCacheFile* file = handle->File();
        std::int32_t dataType = 0, ticks = 0, elements = 0, read = 0;
        if (!file->GetChannelDataType(channelIndex, dataType) || !KrzCacheTicksFromTime(time, ticks)) return false;
        // The element count is asked for at this time because it may differ between samples; it
        // sizes the buffer before the read.
        if (!file->GetElementCount(channelIndex, ticks, elements) || elements <= 0) return false;
        // True for every type that is not float already. Such samples are read in their own type
        // and then copied to the float buffer, while float channels return the raw buffer itself.
        const bool widened = dataType == OvCacheDoubleArray || dataType == OvCacheDoubleVectorArray || dataType == OvCacheInt32Array;
        if (!EnsureSampleBuffer(ElementSize(dataType), Components(dataType), static_cast<std::uint32_t>(elements), widened)) return false;
        if (!file->ReadChannelData(channelIndex, ticks, elements, mSampleData, read)) return false;
        if (!widened) {
            data = reinterpret_cast<float*>(mSampleData);
            break;
        }
        for (std::uint32_t i = 0; i < mSampleValueCount; ++i) {
            if (dataType == OvCacheInt32Array) {
                std::int32_t value;
                // The copy takes each value out of the byte buffer without viewing the bytes as
                // another type. The step is 4 bytes for integers and 8 for doubles, so value 2
                // starts at byte 8 or 16.
                std::memcpy(&value, mSampleData + std::size_t(i) * 4, 4);
                // Integers beyond 16777216 in size may be rounded, since a float holds 24
                // significant bits.
                mSampleFloats[i] = static_cast<float>(value);
            } else {
                double value;
                std::memcpy(&value, mSampleData + std::size_t(i) * 8, 8);
                mSampleFloats[i] = static_cast<float>(value);
            }
        }
        data = mSampleFloats;
        break;
    }
    case KrzCacheAlembic: {
        KrzAlembicCache* alembic = OpenAlembic();
        if (alembic == nullptr) return false;
        const std::int32_t components = alembic->GetChannelComponentCount(channelIndex);
        const std::int32_t bytes = alembic->GetChannelElementBytes(channelIndex);
        const std::int32_t elements = alembic->GetChannelPointCount(channelIndex);
        if (components <= 0 || bytes <= 0 || elements <= 0) return false;
        // The archive gives the bytes of a whole element while the buffer wants the bytes of one
        // value: 12 bytes with 3 components give 4. Fewer bytes than components would give 0,
        // which EnsureSampleBuffer refuses.
        if (!EnsureSampleBuffer(static_cast<std::uint32_t>(bytes / components), static_cast<std::uint32_t>(components),
                                static_cast<std::uint32_t>(elements), false))
            return false;
        float* values = reinterpret_cast<float*>(mSampleData);
        if (!alembic->ReadFloats(channelIndex, values, elements, &time)) return false;
        data = values;
        break;
    }
    default: return false;
    }
    // Counts floats and not points, so 100 vector points give 300. EnsureSampleBuffer set this for
    // the current shape, or left it when the shape was the same.
    valueCount = mSampleValueCount;
    return true;
}

// --- PC2 samples ---------------------------------------------------------------------------------------

int KrzCache::GetPc2SampleCount(KrzStatus* status) const noexcept
{
    KrzPc2CacheIO* file = Pc2In(false, status);
    return file != nullptr ? file->GetSampleCount() : 0;
}

int KrzCache::GetPc2ValueCount(KrzStatus* status) const noexcept
{
    KrzPc2CacheIO* file = Pc2In(false, status);
    if (file == nullptr) return 0;
    // Three values a point, multiplied in 64 bits. 715827882 points give 2147483646, which still
    // fits; one point more gives 0 without a message.
    const std::int64_t values = std::int64_t(file->GetPointCount()) * 3;
    return values <= INT32_MAX ? static_cast<int>(values) : 0;
}

double KrzCache::GetPc2StartFrame(KrzStatus* status) const noexcept
{
    KrzPc2CacheIO* file = Pc2In(false, status);
    return file != nullptr ? file->GetStartFrame() : 0.0;
}

bool KrzCache::GetPc2Frame(int frame, double* values, std::uint32_t pointCount, KrzStatus* status) noexcept
{
    KrzPc2CacheIO* file = Pc2In(false, status);
    if (file == nullptr) return false;
    // A point count too large for a signed 32-bit integer becomes -1, so the comparison with the
    // file's count below rejects it.
    std::int32_t points = pointCount <= INT32_MAX ? static_cast<std::int32_t>(pointCount) : -1;
    const std::uint64_t count = std::uint64_t(pointCount) * 3u;
    // The order of the tests matters: the point count must equal the file's before the buffer
    // grows, and the buffer must be large enough before ReadFrame fills it. The caller's array is
    // written only after the whole frame was read, and every failure gives the same message.
    if (values == nullptr || points != file->GetPointCount() || !GrowPc2Values(count) ||
        !file->ReadFrame(frame, mBackend->pc2Values, &points)) {
        CacheFail(status, "Error reading sample data");
        return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) values[i] = mBackend->pc2Values[i];
    return true;
}

bool KrzCache::PutPc2Frame(int frame, const double* values, KrzStatus* status) noexcept
{
    CacheClear(status);
    // Tested before the file, so null values give InvalidParameter even when no PC2 file is open.
    if (values == nullptr) {
        CacheCode(status, KrzStatusCode::InvalidParameter);
        return false;
    }
    KrzPc2CacheIO* file = Pc2In(true, status);
    if (file == nullptr) return false;
    // The size comes from the file, not from the caller: the array must hold three doubles for
    // each announced point, 300 for 100 points.
    const std::uint64_t count = std::uint64_t(file->GetPointCount()) * 3u;
    if (!GrowPc2Values(count)) {
        CacheFail(status, "Error writing sample data");
        return false;
    }
    // The values are narrowed to float in the buffer that GetPc2Frame also uses, since WriteFrame
    // takes floats. The frame number is passed on as it is, and a refusal by WriteFrame is
    // reported as a write error.
    for (std::uint64_t i = 0; i < count; ++i) mBackend->pc2Values[i] = static_cast<float>(values[i]);
    if (!file->WriteFrame(frame, mBackend->pc2Values)) {
        CacheFail(status, "Error writing sample data");
        return false;
    }
    return true;
}

} // namespace krzsdk
