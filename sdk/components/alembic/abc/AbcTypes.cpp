// Data types, metadata look-up, time samplings and the sample selectors of the archive layer.
#include "components/alembic/abc/AbcTypes.h"

#include <cmath>
#include <cstring>

namespace krzsdk::abc {

// Provides the calculations that readers of an archive share: type sizes, look-ups in metadata
// text, conversion between sample times and indices, and checked copies of extents and strings. A
// type outside the known ones has size 0. TimeSampling::init accepts only finite, rising times,
// and the searches in getFloorIndex depend on that. ISampleSelector::getIndex turns a request by
// index or by time into a sample index, and all time look-ups go through getSampleTime, so they
// agree on when a sample takes place.
std::size_t PODNumBytes(PlainOldDataType pod) noexcept
{
    switch (pod) {
    case kBooleanPOD:
    case kUint8POD:
    case kInt8POD:
    case kStringPOD: return 1;
    case kUint16POD:
    case kInt16POD:
    case kFloat16POD: return 2;
    case kUint32POD:
    case kInt32POD:
    case kFloat32POD:
    case kWstringPOD: return 4;
    case kUint64POD:
    case kInt64POD:
    case kFloat64POD: return 8;
    default: return 0;
    }
}

std::size_t DataType::getNumBytes() const noexcept
{
    // Strings have no fixed size per value and report 0; three 32-bit floats report 12.
    if (isString()) return 0;
    return PODNumBytes(pod) * extent;
}

namespace {

// The value of key in the metadata text (first wins, a piece without '=' ends the reading).
bool FindValue(const char* text, const char* key, const char*& value, std::size_t& length) noexcept
{
    const std::size_t keyLength = std::strlen(key);
    while (*text != '\0') {
        const char* end = std::strchr(text, ';');
        if (end == nullptr) end = text + std::strlen(text);
        // The search stops at the end of the piece, so an '=' of a later piece is not taken for
        // this one. In "a=1;b=2", the key b is found in the second piece with a value of length 1.
        const void* equals = std::memchr(text, '=', static_cast<std::size_t>(end - text));
        if (equals == nullptr) break;
        const char* separator = static_cast<const char*>(equals);
        // Comparing the lengths first keeps a key from matching a longer one that begins with it.
        if (static_cast<std::size_t>(separator - text) == keyLength && std::memcmp(text, key, keyLength) == 0) {
            value = separator + 1;
            length = static_cast<std::size_t>(end - separator - 1);
            return true;
        }
        if (*end == '\0') break;
        text = end + 1;
    }
    return false;
}

} // namespace

// A missing key and a key with an empty value both give an empty string.
KrzString MetaData::get(const char* key) const noexcept
{
    const char* value = nullptr;
    std::size_t length = 0;
    if (key == nullptr || !FindValue(mText.Text(), key, value, length)) return KrzString();
    return KrzString(value, length);
}

// Tells whether the value equals prefix followed by suffix, without building the joined text. A
// missing key counts as an empty value, so it matches only when both parts are empty.
bool MetaData::is(const char* key, const char* prefix, const char* suffix) const noexcept
{
    const char* value = "";
    std::size_t length = 0;
    if (key == nullptr || prefix == nullptr || suffix == nullptr) return false;
    FindValue(mText.Text(), key, value, length);
    const std::size_t first = std::strlen(prefix);
    // The length is compared first, which keeps both memcmp calls inside the value.
    return length == first + std::strlen(suffix) && std::memcmp(value, prefix, first) == 0 &&
           std::memcmp(value + first, suffix, length - first) == 0;
}

// ---------------------------------------------------------------------------------------------
// Time samplings

TimeSampling::TimeSampling() noexcept
{
    // The index arithmetic divides by the number of stored times, so a sampling needs at least
    // one.
    mTimes.Add(0.0);
}

// Everything is checked and copied before a member changes, so a rejected call leaves the sampling
// as it was.
bool TimeSampling::init(double timePerCycle, const double* times, std::uint32_t count) noexcept
{
    if (times == nullptr || count == 0 || count > INT32_MAX) return false;
    const bool acyclic = timePerCycle == kAcyclicTimePerCycle;
    // Written as a negation so that NaN is refused as well.
    if (!acyclic && !(std::isfinite(timePerCycle) && timePerCycle > 0.0)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!std::isfinite(times[i])) return false;
        if (i > 0 && !(times[i] > times[i - 1])) return false;
    }
    // Times that span more than one cycle would run past the start of the next one, and sample
    // times would no longer rise with the index.
    if (!acyclic && count > 1 && !(times[count - 1] - times[0] <= timePerCycle)) return false;
    KrzArray<double> stored;
    if (!stored.Reserve(static_cast<int>(count))) return false;
    for (std::uint32_t i = 0; i < count; ++i) stored.Add(times[i]);
    mTimes = static_cast<KrzArray<double>&&>(stored);
    mTimePerCycle = timePerCycle;
    mAcyclic = acyclic;
    return true;
}

chrono_t TimeSampling::getSampleTime(index_t index) const noexcept
{
    const index_t stored = mTimes.GetCount();
    if (index < 0) index = 0;
    // An acyclic sampling has no times beyond the stored ones, so higher indices get the last.
    if (mAcyclic) return mTimes[static_cast<int>(index < stored ? index : stored - 1)];
    if (stored == 1) return mTimes[0] + static_cast<double>(index) * mTimePerCycle;
    // With times 0 and 0.25 and a cycle of 1, index 5 is the second time of cycle 2: 0.25 + 2 =
    // 2.25.
    return mTimes[static_cast<int>(index % stored)] + mTimePerCycle * static_cast<double>(index / stored);
}

index_t TimeSampling::getFloorIndex(chrono_t time, index_t numSamples) const noexcept
{
    if (mAcyclic && numSamples > mTimes.GetCount()) numSamples = mTimes.GetCount();
    if (numSamples <= 1) return 0;
    const index_t last = numSamples - 1;
    // The small allowance lets a time that rounding put just below a sample still select that
    // sample.
    const double probe = time + kTimeEpsilon;
    if (!(probe >= getSampleTime(0))) return 0;  // before the first time, or NaN
    if (probe >= getSampleTime(last)) return last;

    // A first guess, then single steps that mend rounding: time(k) <= probe < time(k + 1).
    index_t guess = 0;
    const index_t stored = mTimes.GetCount();
    if (!mAcyclic && stored == 1) {
        guess = static_cast<index_t>(std::floor((probe - mTimes[0]) / mTimePerCycle));
    } else {
        double within = probe;
        index_t cycle = 0;
        if (!mAcyclic) {
            // First the cycle, then the place within it: with times 0 and 0.25, a cycle of 1 and
            // time 2.3, the cycle is 2, the rest 0.3 finds entry 1, and the guess is 2 * 2 + 1 =
            // 5.
            cycle = static_cast<index_t>(std::floor((probe - mTimes[0]) / mTimePerCycle));
            within = probe - mTimePerCycle * static_cast<double>(cycle);
        }
        int low = 0, high = static_cast<int>(stored) - 1;
        while (low < high) {
            // The middle is rounded up because low = middle would otherwise never advance when two
            // entries are left.
            const int middle = low + (high - low + 1) / 2;
            if (mTimes[middle] <= within) low = middle;
            else high = middle - 1;
        }
        guess = cycle * stored + low;
    }
    if (guess < 0) guess = 0;
    if (guess > last) guess = last;
    for (int step = 0; step < 4 && guess < last && getSampleTime(guess + 1) <= probe; ++step) ++guess;
    for (int step = 0; step < 4 && guess > 0 && getSampleTime(guess) > probe; ++step) --guess;
    return guess;
}

index_t TimeSampling::getNearIndex(chrono_t time, index_t numSamples) const noexcept
{
    if (mAcyclic && numSamples > mTimes.GetCount()) numSamples = mTimes.GetCount();
    if (numSamples <= 1) return 0;
    const index_t floor = getFloorIndex(time, numSamples);
    if (floor >= numSamples - 1) return floor;
    const index_t ceil = floor + 1;
    // The strict comparison gives a tie to the earlier sample.
    return std::fabs(getSampleTime(ceil) - time) < std::fabs(time - getSampleTime(floor)) ? ceil : floor;
}

// For numSamples above 0 the result is always a valid sample index; for none it is 0, which the
// caller must not read.
index_t ISampleSelector::getIndex(const TimeSampling* sampling, index_t numSamples) const noexcept
{
    if (numSamples <= 0) return 0;
    if (!mByTime) return mIndex < 0 ? 0 : (mIndex >= numSamples ? numSamples - 1 : mIndex);
    static const TimeSampling kDefault;
    const TimeSampling& times = sampling != nullptr ? *sampling : kDefault;
    if (mRule == kNearIndex) return times.getNearIndex(mTime, numSamples);
    const index_t floor = times.getFloorIndex(mTime, numSamples);
    if (mRule == kFloorIndex) return floor;
    // Ceil: the first sample at or after the time.
    if (std::isnan(mTime)) return 0;
    index_t limit = numSamples;
    if (times.isAcyclic() && limit > times.getNumStoredTimes()) limit = times.getNumStoredTimes();
    // A floor sample that matches the time within the allowance is itself the answer, even if it
    // lies slightly before it.
    if (std::fabs(times.getSampleTime(floor) - mTime) <= TimeSampling::kTimeEpsilon) return floor;
    // This happens when the time is before the first sample. Otherwise the next one is taken: with
    // samples at 0, 1 and 2, time 1.4 has floor 1 and gives 2.
    if (times.getSampleTime(floor) >= mTime) return floor;
    return floor + 1 < limit ? floor + 1 : floor;
}

// ---------------------------------------------------------------------------------------------
// Dimensions and string lists

std::uint64_t Dimensions::numPoints() const noexcept
{
    if (mExtents.GetCount() == 0) return 0;
    std::uint64_t product = 1;
    for (int i = 0; i < mExtents.GetCount(); ++i) {
        const std::uint64_t extent = mExtents[i];
        // Dividing first finds an overflow before it happens; the result is then the largest value
        // instead of a wrapped one that looks like a small count.
        if (extent != 0 && product > UINT64_MAX / extent) return UINT64_MAX;
        product *= extent;
    }
    return product;
}

bool Dimensions::setRank1(std::uint64_t count) noexcept
{
    return set(&count, 1);
}

// The old extents are freed first, so the input must not point into this object. After a failure
// no extents are left; rank 0 succeeds whatever Reserve answers.
bool Dimensions::set(const std::uint64_t* extents, std::size_t rank) noexcept
{
    mExtents.Free();
    if (rank > INT32_MAX || !mExtents.Reserve(static_cast<int>(rank))) return rank == 0;
    for (std::size_t i = 0; i < rank; ++i) mExtents.Add(extents[i]);
    return true;
}

// Stores a copy with a terminating zero, so the caller keeps its own buffer. units may be null
// when count is 0.
template <typename Char>
bool AbcStringList<Char>::add(const Char* units, std::size_t count) noexcept
{
    // Leaves room for the terminator: (count + 1) * sizeof(Char) cannot overflow below this limit.
    if (count >= SIZE_MAX / sizeof(Char)) return false;
    Char* copy = static_cast<Char*>(KrzMalloc((count + 1) * sizeof(Char)));
    if (copy == nullptr) return false;
    if (count != 0) std::memcpy(copy, units, count * sizeof(Char));
    copy[count] = Char(0);
    if (mItems.Add(copy) < 0) {
        KrzFree(copy);
        return false;
    }
    return true;
}

// add is defined in this source and not in the header, so each character type in use has to be
// instantiated here.
template class AbcStringList<char>;
template class AbcStringList<char32_t>;

} // namespace krzsdk::abc
