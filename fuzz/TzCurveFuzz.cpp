// Curve cores built from untrusted bytes: extrapolation settings, keys of any flags, data words,
// times and values, edits at any index, then evaluation and queries at arbitrary times.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes a few seed inputs there and exits.
#include "KrzFuzzSeeds.h"
#include "foundation/KrzArray.h"
#include "foundation/KrzStatus.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/core/TzKeyPools.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// One bounded cursor over the input; reads past the end give zeros.
class Cursor {
public:
    // Borrows the bytes; they must outlive the cursor.
    Cursor(const std::uint8_t* data, std::size_t size) : mData(data), mLeft(size) {}
    std::size_t Left() const { return mLeft; }
    template <typename T>
    T Read()
    {
        // Zeroed first, so a short read keeps zeros in the bytes it cannot fill: an int32 read
        // with only 34 12 left gives 0x1234 on a little-endian machine. As n never exceeds mLeft,
        // the count cannot wrap below zero.
        T value{};
        const std::size_t n = sizeof(T) < mLeft ? sizeof(T) : mLeft;
        std::memcpy(&value, mData, n);
        mData += n;
        mLeft -= n;
        return value;
    }

private:
    const std::uint8_t* mData;
    std::size_t mLeft;
};

// The remainder keeps the sign, so indices run from -599 to 599 and negative ones are tried too:
// -601 becomes -1.
constexpr std::int32_t kMaximumIndex = 600;

// Reads a header of extrapolation settings and default value, then one fixed-layout record per
// operation. WriteSeeds writes the same fields in the same order, so the two must change together.
void Exercise(Cursor& in)
{
    TzCurve curve;
    curve.SetPreExtrapolation(in.Read<std::int32_t>());
    curve.SetPreExtrapolationCount(in.Read<std::int32_t>());
    curve.SetPostExtrapolation(in.Read<std::int32_t>());
    curve.SetPostExtrapolationCount(in.Read<std::int32_t>());
    curve.SetDefaultValue(in.Read<float>());
    TzCurve other;
    // Gives case 19 a key to copy from before case 21 has replaced this curve.
    other.KeyAppend(KrzTimeValue(0), 1.0f);
    // Carried through all operations and not reset after a removal, so a later call may receive a
    // stale hint.
    std::int32_t hint = 0;
    // The cap bounds the time of one input. A last record cut short still runs, with zeros for
    // what is lacking.
    for (int operation = 0; operation < 256 && in.Left() > 0; ++operation) {
        const std::uint8_t code = in.Read<std::uint8_t>();
        // Indices stay near the keys so that a write past the count reserves a bounded amount.
        const std::int32_t index = in.Read<std::int32_t>() % kMaximumIndex;
        TzCurveKey key;
        key.time = KrzTimeValue(in.Read<std::int64_t>());
        key.value = in.Read<float>();
        key.flags = in.Read<std::uint32_t>();
        for (std::uint32_t& word : key.data) word = in.Read<std::uint32_t>();
        const float x = in.Read<float>();
        // All operands are read before the switch, whichever the operation uses, so changing a
        // code byte does not shift the records after it. Remainder 23 falls to the default.
        switch (code % 24) {
        case 0: curve.KeyAdd(key.time, key, &hint); break;
        case 1: curve.KeyAppend(key.time, key.value); break;
        case 2: curve.KeySet(index, key); break;
        case 3: curve.KeySetTime(index, key.time); break;
        case 4: curve.KeyRemove(index); break;
        // The second index lies 0 to 7 past the first, so the range may be a single index or run
        // beyond the last key.
        case 5: curve.KeyRemove(index, index + static_cast<std::int32_t>(key.flags % 8)); break;
        case 6: curve.KeyInsert(key.time, &hint); break;
        // The data index runs from -1 to 6.
        case 7: curve.KeySetDataFloat(index, static_cast<std::int32_t>(key.flags % 8) - 1, x); break;
        case 8: curve.KeySetLeftDerivative(index, x); break;
        case 9: curve.KeySetRightAuto(index, x); break;
        case 10: curve.KeySetTCB(index, key.time, key.value, x, x, x); break;
        case 11: curve.KeySetInterpolationAll(false, key.flags & 0xe); break;
        case 12: curve.KeySetTangentModeAll(false, key.flags & 0x7f00); break;
        case 13: curve.KeySetLeftTangentWeight(index, x, key.flags & 1); break;
        case 14: curve.KeySetRightTangentVelocity(index, x); break;
        case 15:
            // The cache is filled in the same case, so the insert works from this record's time
            // and value.
            curve.SetCache(key.time, key.value);
            curve.KeyInsertAtCachedTime(&hint, key.flags & 0xe, key.flags & 0x7f00, key.data[0] & 0x700000, key.flags & 1,
                                        KrzTimeValue(KrzTimeValue::InfiniteTicks), static_cast<double>(x));
            break;
        case 16: curve.KeyOffset(key.flags & 1, key.time, x); break;
        // The xor changes only the low 32 bits of the time, so the other end stays within 2^32
        // ticks and may come before the start.
        case 17: curve.KeyRemoveTimeSpan(key.time, KrzTimeValue(key.time.Get() ^ key.data[1]), key.flags & 1); break;
        case 18: curve.KeyShrink(); break;
        case 19: curve.KeyAddFromCurve(key.time, other, index, &hint); break;
        // Source and destination are the same curve, which tests copying from a neighbouring key
        // in the storage being written.
        case 20: curve.KeySetFromCurve(index, curve, index + 1); break;
        case 21: other.CopyFrom(&curve, key.flags & 1); break;
        case 22: curve.KeySetAttributes(index, TzKeyAttribute{key.flags, {key.data[0], key.data[1], key.data[2], key.data[3]}, 0}); break;
        default: curve.KeyMultDerivative(index, x); break;
        }
        // Checked after each operation, so an abort points at the one that broke the storage. The
        // results of the evaluations below are not compared; they only have to run without a
        // fault.
        if (!curve.CheckStorage()) std::abort();
        curve.Evaluate(key.time, &hint);
        curve.EvaluateCached(key.time);
        curve.EvaluateLeftDerivative(key.time, &hint);
        curve.EvaluateRightDerivative(key.time);
        curve.FoldTime(key.time);
    }
    KrzTimeValue first, second;
    float low, high;
    KrzArray<std::int32_t> list;
    KrzStatus status;
    std::int32_t bits, counters[7];
    // Starts at -1 and includes the count itself, so both sides of the valid range are queried:
    // with 3 keys, -1 to 3.
    for (std::int32_t i = -1; i <= curve.KeyGetCount() && i < 64; ++i) {
        curve.FindExtrema(i, &first, &low, &second, &high);
        curve.KeyGetLeftDerivativeInfo(i);
        curve.KeyGetRightDerivativeInfo(i);
        curve.KeyGetLeftBezierTangent(i);
        curve.KeyGetRightBezierTangent(i);
        curve.KeyIsAutoDefault(i);
    }
    curve.GetKeyPeriodStatistics(&first, &second, &first);
    curve.IsEqual(other);
    curve.KeyGetExpandedCount();
    curve.KeyCollectInValueRange(list, -1, 1000, -1.0, 1.0);
    TzCurveCollectInterpolations(&bits, curve, &status);
    TzCurveCollectTangentModes(&bits, curve, nullptr);
    TzCurveCountKeyKinds(curve, counters);
    TzCurveTimeBeforeFirstKey(curve, first);
    TzCurveTimeAfterLastKey(curve, second);
    // The clone is the caller's to destroy, and that must happen before the pools are torn down.
    if (TzCurve* clone = curve.Clone(KrzTimeValue(-INT64_MAX), KrzTimeValue(INT64_MAX))) TzCurve::Destroy(clone);
}

// Appends the bytes in memory order, which is how Cursor::Read copies them back.
void Put(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

bool WriteSeeds(const char* folder)
{
    bool ok = true;
    for (int seed = 0; seed < 6; ++seed) {
        std::vector<std::uint8_t> bytes;
        // Seeds 0 to 4 start with each mode from 1 to 5 and seed 5 repeats 1. Seed 0 gives modes 1
        // and 3 with counts 2 and 1.
        const std::int32_t header[4] = {1 + seed % 5, seed % 2 ? -1 : 2, 1 + (seed + 2) % 5, seed % 3 ? -1 : 1};
        Put(bytes, header, sizeof header);
        const float defaultValue = 0.5f;
        Put(bytes, &defaultValue, sizeof defaultValue);
        for (int k = 0; k < 12; ++k) {
            // Six adds build up keys first, so the varied operations have something to act on. For
            // seed 0, k = 6 gives 42 % 24 = 18, the shrink.
            const std::uint8_t code = static_cast<std::uint8_t>(k < 6 ? 0 : (k * 7 + seed) % 24);
            const std::int32_t index = k % 5;
            // Times repeat after six records, so k = 7 uses the time of the key added at k = 1.
            const std::int64_t time = 46186158000LL * (k % 6) - seed * 1000;
            const float value = static_cast<float>(k * k) - 3.0f;
            const std::uint32_t flags = (k + seed) % 3 == 0 ? 0x4u : ((k + seed) % 3 == 1 ? 0x2108u : 0x408u);
            const std::uint32_t data[4] = {0x3f800000u, 0x40000000u, 0x0D050D05u, 0};
            const float x = 0.25f * k;
            // Written field by field, since a struct written whole could bring padding that
            // Exercise does not expect.
            Put(bytes, &code, 1);
            Put(bytes, &index, 4);
            Put(bytes, &time, 8);
            Put(bytes, &value, 4);
            Put(bytes, &flags, 4);
            Put(bytes, data, sizeof data);
            Put(bytes, &x, 4);
        }
        // The write stands left of && so that later seeds are still written after one fails.
        ok = krzfuzz::WriteSeed(folder, "curve-" + std::to_string(seed), bytes.data(), bytes.size()) && ok;
    }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("KRZ_FUZZ_WRITE_SEEDS")) {
        std::exit(WriteSeeds(folder) ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Pools per input, so that a leak of key storage shows at once.
    if (!TzKeyPoolSetUp()) return 0;
    Cursor in(data, size);
    // The curves are locals of Exercise and so are gone before the tear-down.
    Exercise(in);
    TzKeyPoolTearDown();
    return 0;
}
