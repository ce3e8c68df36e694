// Curve filters on curves built from untrusted bytes: three curves (times, values, interpolation
// and tangent bits), then one filter of either level with settings from the input. After every
// filter the keys of each curve must still rise strictly.
// With KRZ_FUZZ_WRITE_SEEDS set to a folder, writes a few seed inputs there and exits.
#include "KrzFuzzBytes.h"
#include "KrzFuzzSeeds.h"
#include "io/KrzIOSettings.h"
#include "objects/KrzManager.h"
#include "scene/animation/core/TzCurve.h"
#include "scene/animation/filters/KrzAnimFilters.h"
#include "scene/animation/filters/KrzCurveFilters.h"
#include "scene/animation/objects/KrzAnimCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Turns one input into three animation curves and runs a single filter over them. The bytes are
// consumed in a fixed order: a selector, two optional interval ends, a double, a flags byte, then
// the keys of each curve in turn. The selector modulo 16 picks the filter, and afterwards each
// curve is checked and destroyed. The seed writer lays out its bytes in that same order, so a
// change to the reading order has to be made in both places. The manager and settings are created
// once and serve all inputs, while the filter defaults are put back after each one.
KrzManager* gManager = nullptr;
KrzIOSettings* gSettings = nullptr;

constexpr int kMaximumKeys = 64;
// Filters that sample at a period are only run where the samples stay few.
constexpr double kMaximumSamples = 10000.0;

// Three ranges of time. Form 0 stays within about 190 seconds of zero and can land on any tick,
// form 1 gives whole milliseconds (46186158 ticks each), and forms 2 and 3 take all 64 bits from
// the input, so extreme times occur too.
KrzTimeValue Time(krzfuzz::ByteCursor& in)
{
    const std::uint8_t form = in.Byte();
    if (form % 4 == 0) return KrzTimeValue(static_cast<std::int64_t>(in.Int()) * 4096 + in.Int());
    if (form % 4 == 1) return KrzTimeValue(static_cast<std::int64_t>(in.Int()) * 46186158LL);
    // The low word passes through an unsigned type first. A negative int widened directly would be
    // sign-extended and set all 32 high bits, drowning the second word.
    std::uint64_t bits = static_cast<std::uint32_t>(in.Int());
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.Int())) << 32;
    return KrzTimeValue(static_cast<std::int64_t>(bits));
}

// One form in three gives tidy multiples of ten from -1280 to 1270 (byte 0xEE is -18, so -180).
// The others reinterpret four raw bytes, which lets NaN, infinities and denormals into the curves.
float Value(krzfuzz::ByteCursor& in)
{
    const std::uint8_t form = in.Byte();
    if (form % 3 == 0) return static_cast<float>(static_cast<std::int8_t>(in.Byte()) * 10);
    const std::int32_t bits = in.Int();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void Fill(KrzAnimCurve* curve, krzfuzz::ByteCursor& in)
{
    const int count = in.Byte() % (kMaximumKeys + 1);
    TzCurve* core = curve->GetTzCurve();
    // Stops at the end of the input even when the count promised more, so a short input gives
    // fewer keys, or none, in the later curves. Times come in any order and may repeat.
    for (int k = 0; k < count && in.Left() > 0; ++k) {
        TzCurveKey key;
        key.time = Time(in);
        key.value = Value(in);
        const std::uint8_t kind = in.Byte();
        static const std::uint32_t interpolations[4] = {TzKeyFlags::Constant, TzKeyFlags::Linear, TzKeyFlags::Cubic,
                                                        TzKeyFlags::Cubic};
        static const std::uint32_t modes[6] = {0x100, 0x200, 0x400, 0x900, 0xC00, 0x2100};
        // One byte picks both parts: kind 13 gives 13 % 4 = 1, linear, and 13 / 4 = 3, mode 0x900.
        // Cubic stands twice in its table, so half of the kinds use it.
        key.flags = interpolations[kind % 4] | modes[(kind / 4) % 6];
        key.data[0] = static_cast<std::uint32_t>(in.Int());
        key.data[1] = static_cast<std::uint32_t>(in.Int());
        key.data[2] = TzKeyData::DefaultWeightWord;
        core->KeyAdd(key.time, key);
    }
}

// A period of at most a second from the parameter (NaN gives 0).
KrzTimeValue PeriodOf(double parameter, std::int64_t offset)
{
    // The remainder of an infinite parameter is NaN as well, and converting NaN to an integer is
    // undefined, hence the self-comparison on the next line. An offset of -2 turns remainders 0, 1
    // and 2 into periods -2, -1 and 0.
    const double folded = std::fmod(std::fabs(parameter), 46186158000.0);
    return KrzTimeValue((folded == folded ? static_cast<std::int64_t>(folded) : 0) + offset);
}

// Distance from the earliest first key to the latest last key, skipping empty curves; 0 when all
// are empty. It is computed in doubles because subtracting two extreme 64-bit times could
// overflow.
double Span(KrzAnimCurve* const* curves, int count)
{
    double low = 0.0, high = 0.0;
    // Without this flag the initial zeros would count as key times: keys from 100 to 200 would
    // span 200 instead of 100.
    bool any = false;
    for (int c = 0; c < count; ++c) {
        const int n = curves[c]->KeyGetCount();
        if (n == 0) continue;
        const double a = static_cast<double>(curves[c]->KeyGetTime(0).Get());
        const double b = static_cast<double>(curves[c]->KeyGetTime(n - 1).Get());
        if (!any || a < low) low = a;
        if (!any || b > high) high = b;
        any = true;
    }
    return any ? high - low : 0.0;
}

// The largest distance of any key time from 0: an open end of a filter's interval takes the first or
// last key time, so a bound on its samples has to count where the keys lie, not only their spread.
double Extent(KrzAnimCurve* const* curves, int count)
{
    double extent = 0.0;
    for (int c = 0; c < count; ++c) {
        const int n = curves[c]->KeyGetCount();
        if (n == 0) continue;
        extent = std::max(extent, std::fabs(static_cast<double>(curves[c]->KeyGetTime(0).Get())));
        extent = std::max(extent, std::fabs(static_cast<double>(curves[c]->KeyGetTime(n - 1).Get())));
    }
    return extent;
}

// The comparison is negated so that two equal times abort as well as falling ones. Curves with no
// key or one key pass, as there is no pair to compare.
void CheckRising(KrzAnimCurve* curve)
{
    for (int i = 1; i < curve->KeyGetCount(); ++i)
        if (!(curve->KeyGetTime(i - 1) < curve->KeyGetTime(i))) std::abort();
}

void Exercise(krzfuzz::ByteCursor& in)
{
    const std::uint8_t which = in.Byte();
    // An odd byte reads a time from the input, an even one leaves that end open. Nothing orders
    // the two ends, so start may lie after stop.
    const KrzTimeValue start = in.Byte() % 2 ? Time(in) : KrzTimeValue::MinusInfinite;
    const KrzTimeValue stop = in.Byte() % 2 ? Time(in) : KrzTimeValue::Infinite;
    const double parameter = in.Double();
    const std::uint8_t flags = in.Byte();
    KrzAnimCurve* curves[3];
    for (KrzAnimCurve*& curve : curves) {
        curve = KrzAnimCurve::Create(gManager, "");
        if (!curve) std::abort();
    }
    for (KrzAnimCurve* curve : curves) Fill(curve, in);
    // The same curves seen at the lower level. Some filters take these pointers and others the
    // curve objects, and the check at the end covers both.
    TzCurve* cores[3] = {curves[0]->GetTzCurve(), curves[1]->GetTzCurve(), curves[2]->GetTzCurve()};
    KrzStatus status;
    // A generic lambda, so one body serves filter classes of both levels.
    auto span = [&](auto& filter) {
        filter.SetStartTime(start);
        filter.SetStopTime(stop);
    };
    switch (which % 16) {
    case 0: {
        KrzUnrollFilter filter;
        span(filter);
        filter.SetTestForPath(flags & 1);
        filter.SetFixTangentsOnFlip(flags & 2);
        // The switches and the rotation order share the low bits of flags: order 3 always comes
        // with both switches on.
        filter.SetRotationOrder(flags % 8);
        filter.Apply(curves, 3, &status);
        break;
    }
    case 1: {
        KrzAnimUnrollFilter filter;
        span(filter);
        filter.SetTestForPath(flags & 1);
        filter.Apply(cores, 3);
        break;
    }
    case 2: {
        KrzGimbleKillerFilter filter;
        span(filter);
        filter.SetSyncKeys(flags & 1);
        filter.SetRotationOrder(flags % 8);
        filter.Apply(curves, 3, &status);
        break;
    }
    case 3: {
        KrzAnimGimbleKiller filter;
        span(filter);
        filter.SetSyncKeys(flags & 1);
        filter.Apply(cores, 3);
        break;
    }
    case 4: {
        KrzConstantKeyReducer filter;
        span(filter);
        // Only this reducer gets the absolute value; the lower-level one in the next case also
        // receives negative precisions. NaN reaches both.
        filter.SetPrecision(std::fabs(parameter));
        filter.SetKeepOneKey(flags & 1);
        filter.SetKeepFirstAndLastKeys(flags & 2);
        filter.SetAutomaticTangentsOnly(flags & 4);
        filter.Apply(curves, 3, &status);
        break;
    }
    case 5: {
        KrzAnimConstantKeyReducer filter;
        span(filter);
        filter.SetPrecision(parameter);
        filter.SetKeepOneKey(flags & 1);
        filter.SetKeepFirstAndLastKeys(flags & 2);
        filter.Apply(cores, 3);
        break;
    }
    case 6: {
        KrzScaleFilter filter;
        span(filter);
        filter.SetScale(parameter);
        filter.Apply(curves, 3, &status);
        break;
    }
    case 7: {
        KrzTimeShiftScaleFilter filter;
        // The interval start doubles as the shift here, so an open start becomes a shift of minus
        // infinity.
        filter.SetShift(start);
        filter.SetScale(parameter);
        filter.Apply(curves, 3, &status);
        break;
    }
    case 8: {
        KrzKeySyncFilter filter;
        span(filter);
        filter.CanApply(curves, 3, &status);
        // Runs whatever CanApply answered, on two or three curves.
        filter.Apply(curves, 2 + flags % 2, &status);
        break;
    }
    case 9: {
        KrzAnimKeySyncFilter filter;
        span(filter);
        filter.Apply(cores, 3);
        break;
    }
    case 10: {
        KrzResampleFilter filter;
        span(filter);
        const KrzTimeValue period = PeriodOf(parameter, -2);
        // An open end counts as 0, since the huge marker value would push every estimate over the
        // limit. Extent makes up for it by counting where the keys lie.
        const double low = start.Get() == KrzTimeValue::MinusInfiniteTicks ? 0.0 : static_cast<double>(start.Get());
        const double high = stop.Get() == KrzTimeValue::InfiniteTicks ? 0.0 : static_cast<double>(stop.Get());
        const double reach = Span(curves, 3) + std::fabs(high - low) + std::fabs(low) + std::fabs(high) + 2.0 * Extent(curves, 3);
        // The estimate is deliberately generous. Seed 10 has keys from 0 to 1.41 s and open ends,
        // so reach is 1.41 + 2 * 1.41 = 4.23 s, about 127 samples at a thirtieth of a second.
        // Periods of zero or less skip the estimate, which also avoids dividing by zero.
        if (period.Get() <= 0 || reach / static_cast<double>(period.Get()) < kMaximumSamples) {
            filter.SetPeriod(period);
            filter.SetAlignToPeriod(flags & 1);
            filter.SetKeepTangents(flags & 2);
            filter.Apply(curves, 3, &status);
        }
        break;
    }
    case 11: {
        KrzBezierFitFilter filter;
        span(filter);
        filter.SetTolerance(parameter);
        filter.SetSyncKeys(flags & 1);
        filter.Apply(curves, 3, &status);
        break;
    }
    case 12: {
        KrzScaleCompensateFilter filter;
        if (Span(curves, 2) / (46186158000.0 / 30.0) < kMaximumSamples) filter.ApplyCompensation(curves, 2, gSettings, &status);
        break;
    }
    case 13: {
        KrzMatrixConverterFilter filter;
        span(filter);
        const KrzTimeValue period = PeriodOf(parameter, 0);
        const double reach = Span(curves, 3);
        if (period.Get() <= 0 || reach / static_cast<double>(period.Get()) < kMaximumSamples) {
            filter.SetResamplingPeriod(period);
            KrzMatrix matrix;
            matrix.SetTranslationOnly(KrzVector4(parameter, 1, 2));
            filter.SetSourceMatrix(flags % 13, matrix);
            filter.SetDestinationRotationOrder(flags % 7);
            // Three curves fill nine channels, each appearing once in every group of three and at
            // a different place in it. The filter therefore meets the same curve through several
            // channels.
            KrzAnimCurve* nine[9] = {curves[0], curves[1], curves[2], curves[1], curves[2], curves[0],
                                     curves[2], curves[0], curves[1]};
            filter.Apply(nine, 9, &status);
        }
        break;
    }
    default: {
        // Selectors 14 and 15 land here. The kind is a global setting that outlives this call, so
        // the caller restores the defaults after each input. The second filter works on the first
        // one's result.
        KrzFilterSettings::SetRotationFilterKind(1 + flags % 2);
        KrzAnimUnrollFilter unroll;
        KrzAnimGimbleKiller gimbal;
        span(unroll);
        unroll.Apply(cores, 3);
        gimbal.Apply(cores, 3);
        break;
    }
    }
    for (KrzAnimCurve* curve : curves) {
        CheckRising(curve);
        curve->Destroy();
    }
}

void Put(std::vector<std::uint8_t>& bytes, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
}

bool WriteSeeds(const char* folder)
{
    bool ok = true;
    for (int seed = 0; seed < 16; ++seed) {
        std::vector<std::uint8_t> bytes;
        const std::uint8_t head[3] = {static_cast<std::uint8_t>(seed), 0, 0};
        Put(bytes, head, sizeof head);
        // Cases 10 and 13 use the parameter as a period in ticks. A value like 10.5 would become
        // 10 - 2 = 8 ticks, far too many samples, and the filter would be skipped.
        const double parameter = seed == 10 || seed == 13 ? 46186158000.0 / 30.0 : 0.5 + seed;
        Put(bytes, &parameter, sizeof parameter);
        const std::uint8_t flags = static_cast<std::uint8_t>(seed * 37);
        Put(bytes, &flags, 1);
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t count = 6;
            Put(bytes, &count, 1);
            for (int k = 0; k < count; ++k) {
                const std::uint8_t form = 1;
                // Curves are offset by 80 ms, so no two of them share a key time.
                const std::int32_t time = 250 * k + c * 80;  // quarter seconds
                const std::uint8_t valueForm = 0;
                // Stays within -20 to 19, so values run from -200 to 190 after the factor of ten.
                // The wrap makes jumps: in seed 0 the last curve goes from 180 to -150 between its
                // final two keys.
                const std::int8_t value = static_cast<std::int8_t>((k * 7 + c * 5 + seed) % 40 - 20);
                const std::uint8_t kind = static_cast<std::uint8_t>(k + c + seed);
                const std::int32_t slopes[2] = {0x3f800000, 0};
                Put(bytes, &form, 1);
                Put(bytes, &time, 4);
                Put(bytes, &valueForm, 1);
                Put(bytes, &value, 1);
                Put(bytes, &kind, 1);
                Put(bytes, slopes, sizeof slopes);
            }
        }
        // The write comes before the && so that one failure does not stop the remaining seeds.
        ok = krzfuzz::WriteSeed(folder, "filter-" + std::to_string(seed), bytes.data(), bytes.size()) && ok;
    }
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Seed mode leaves before any manager exists.
    if (const char* folder = krzfuzz::SeedFolder()) std::exit(WriteSeeds(folder) ? 0 : 1);
    gManager = KrzManager::Create();
    gSettings = gManager ? KrzIOSettings::Create(gManager, "IOSRoot") : nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!gManager) return 0;
    krzfuzz::ByteCursor in{data, size};
    Exercise(in);
    KrzFilterSettings::RestoreDefaults();
    return 0;
}
