// Time text forms: formatting and parsing in both protocols, with snprintf / sscanf of the same shapes
// as the reference.
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

using namespace krzsdk;

namespace {

// 256 values, so callers can cycle through them with a cheap `& 255`; another count would break
// that mask. They run from -5.0e12 to about 5.18e12 ticks and turn positive at index 126, so both
// signs are covered.
std::vector<KrzTimeValue> SampleTimes()
{
    std::vector<KrzTimeValue> times;
    int64_t ticks = -5000000000000;
    for (int i = 0; i < 256; ++i) {
        times.emplace_back(ticks);
        ticks += 39916183457; // a stride that is no whole number of frames
    }
    return times;
}

// The times are made before the loop, so only the formatting is measured. The three arguments
// after the state come from the BENCHMARK_CAPTURE lines.
void BM_FormatTimeText(benchmark::State& state, int element, KrzTimeMode mode, KrzTimeProtocol protocol)
{
    const std::vector<KrzTimeValue> times = SampleTimes();
    char buffer[64];
    size_t i = 0;
    for (auto _ : state) {
        // Set anew on each pass, so every call starts from the full 64 bytes.
        uint16_t size = sizeof(buffer);
        times[i++ & 255].FormatTimeText(buffer, size, element, mode, protocol);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK_CAPTURE(BM_FormatTimeText, frame_count_30fps, 5, KrzTimeMode::Frames30, KrzTimeProtocol::FrameCount);
BENCHMARK_CAPTURE(BM_FormatTimeText, time_code_30fps, 6, KrzTimeMode::Frames30, KrzTimeProtocol::SMPTE);
BENCHMARK_CAPTURE(BM_FormatTimeText, time_code_drop_frame, 6, KrzTimeMode::NTSC_DropFrame, KrzTimeProtocol::SMPTE);

void BM_FormatTimeString(benchmark::State& state)
{
    const std::vector<KrzTimeValue> times = SampleTimes();
    size_t i = 0;
    for (auto _ : state) {
        // The returned string is built and destroyed within the pass, so its cost is part of the
        // result, unlike the row that formats into a buffer.
        KrzString text = times[i++ & 255].FormatTimeString(0, 5, KrzTimeMode::Frames30, KrzTimeProtocol::SMPTE);
        benchmark::DoNotOptimize(text.Text());
    }
}
BENCHMARK(BM_FormatTimeString);

// Reference: snprintf of a time code of the same shape.
void BM_ReferenceSnprintfTimeCode(benchmark::State& state)
{
    const std::vector<KrzTimeValue> times = SampleTimes();
    char buffer[64];
    size_t i = 0;
    for (auto _ : state) {
        const int64_t t = times[i++ & 255].Get();
        // The remainders only supply small integers for the fields, not a real time code. They are
        // taken in 64 bits before the cast, so nothing is cut off. Negative ticks give negative
        // fields: -5000000000000 % 60 is -20.
        std::snprintf(buffer, sizeof(buffer), "%03d:%02d:%02d:%02d (%02d)", static_cast<int>(t % 1000),
                      static_cast<int>(t % 60), static_cast<int>(t % 59), static_cast<int>(t % 30),
                      static_cast<int>(t % 100));
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_ReferenceSnprintfTimeCode);

// Prepares parser input outside the timed loop, one text per sample in the same order, so the `&
// 255` index holds here too. Each keeps its whole 64-byte buffer, zero-filled before formatting.
std::vector<std::vector<char>> SampleTexts(int element, KrzTimeMode mode, KrzTimeProtocol protocol)
{
    std::vector<std::vector<char>> texts;
    for (const KrzTimeValue& t : SampleTimes()) {
        std::vector<char> buffer(64);
        uint16_t size = static_cast<uint16_t>(buffer.size());
        t.FormatTimeText(buffer.data(), size, element, mode, protocol);
        texts.push_back(buffer);
    }
    return texts;
}

void BM_ParseTimeText(benchmark::State& state, int element, KrzTimeMode mode, KrzTimeProtocol protocol)
{
    const std::vector<std::vector<char>> texts = SampleTexts(element, mode, protocol);
    KrzTimeValue value;
    size_t i = 0;
    for (auto _ : state) {
        // Both the returned result and the parsed value are kept alive, so neither half of the
        // work can be dropped.
        benchmark::DoNotOptimize(value.ParseTimeText(texts[i++ & 255].data(), mode, protocol));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK_CAPTURE(BM_ParseTimeText, frame_count_30fps, 6, KrzTimeMode::Frames30, KrzTimeProtocol::FrameCount);
BENCHMARK_CAPTURE(BM_ParseTimeText, time_code_30fps, 6, KrzTimeMode::Frames30, KrzTimeProtocol::SMPTE);
BENCHMARK_CAPTURE(BM_ParseTimeText, time_code_drop_frame, 4, KrzTimeMode::NTSC_DropFrame, KrzTimeProtocol::SMPTE);

// Reference: sscanf of the time-code shape.
void BM_ReferenceSscanfTimeCode(benchmark::State& state)
{
    const std::vector<std::vector<char>> texts = SampleTexts(4, KrzTimeMode::Frames30, KrzTimeProtocol::SMPTE);
    size_t i = 0;
    int h = 0, m = 0, s = 0, f = 0, r = 0;
    for (auto _ : state) {
        // A space in the format matches any run of blanks, including none, so padded fields still
        // scan. A mismatch ends the scan and leaves the remaining variables as they were, which is
        // why they start at 0.
        benchmark::DoNotOptimize(std::sscanf(texts[i++ & 255].data(), "%d :%d :%d :%d :%d", &h, &m, &s, &f, &r));
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_ReferenceSscanfTimeCode);

void BM_ComposeSplitDropFrame(benchmark::State& state)
{
    int32_t h = 0, m = 0, s = 0, f = 0, field = 0, residual = 0;
    int32_t frame = 0;
    for (auto _ : state) {
        KrzTimeValue t;
        // The frame changes on every pass, so the round trip can't be folded into a constant.
        // Drop-frame skips numbers 0 and 1 only at the start of a minute, so at second 45 all of 0
        // to 29 are valid.
        t.SetTime(1, 23, 45, frame++ % 30, 0, KrzTimeMode::NTSC_DropFrame);
        t.SplitTime(h, m, s, f, field, residual, KrzTimeMode::NTSC_DropFrame);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_ComposeSplitDropFrame);

} // namespace
