// Run counts and sizes of the benches. A smoke run (KRZ_BENCH_SMOKE set, as CI does) shows that
// each row still works: it needs one run of it at its smallest size, not the fastest of several
// at every size, so that each program ends within a few seconds. The full sizes stay for runs by
// hand.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace krzbench {

inline bool Smoke()
{
    return std::getenv("KRZ_BENCH_SMOKE") != nullptr;
}

inline int Runs(int runs)
{
    return Smoke() ? 1 : runs;
}

// The size a row runs at: `full`, or `smoke` in a smoke run.
inline int Size(int full, int smoke)
{
    return Smoke() ? smoke : full;
}

// The arguments of a row registered at several sizes (->ArgsProduct({krzbench::Sizes({...})})):
// all of them, or the smallest in a smoke run.
inline std::vector<std::int64_t> Sizes(std::initializer_list<std::int64_t> sizes)
{
    std::vector<std::int64_t> all(sizes);
    if (!Smoke() || all.empty()) return all;
    std::int64_t smallest = all.front();
    for (std::int64_t size : all) smallest = size < smallest ? size : smallest;
    return {smallest};
}

} // namespace krzbench
