// Run counts and sizes of the benches. A smoke run (KRZ_BENCH_SMOKE set, as CI does) shows that
// each row still works: it needs one run of it at its smallest size, not the fastest of several
// at every size, so that each program ends within a few seconds. The full sizes stay for runs by
// hand.
#pragma once

#include <cstdlib>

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

} // namespace krzbench
