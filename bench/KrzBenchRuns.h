// Run counts of the benches. A smoke run (KRZ_BENCH_SMOKE set, as CI does) shows that each row
// still works and needs one run of it, not the fastest of several.
#pragma once

#include <cstdlib>

namespace krzbench {

inline int Runs(int runs)
{
    return std::getenv("KRZ_BENCH_SMOKE") ? 1 : runs;
}

} // namespace krzbench
