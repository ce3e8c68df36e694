// The heap state every run of a scale bench starts from, so that the run at n and the one at 10n
// meet the C library's allocator alike.
#pragma once

// Any C library header defines __GLIBC__; without one first the checks below see nothing.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace krzbench {

// Every run starts from a heap that holds no free memory, as the first of a process does:
// otherwise the small run reuses pages the large one freed while the large run (whose memory the C
// library gives back) pays a page fault per 4 KiB, and the ratio measures that instead of the work.
//
// glibc also raises its mapping threshold each time the process frees a large mapped block, so
// which blocks a run maps would depend on the rows run before it: the threshold is pinned at
// glibc's documented starting value. Whether a run's frees reach the top of the heap, and hand the
// pages back to the system inside the timed part, depends on where the C library put the last
// blocks (at 10k a manager's object list sits at the top of the heap, at 100k it is mapped apart),
// so that kernel work would land in one size and not the other: the heap is trimmed between runs
// only, each run's memory going back once, outside the part it times.
inline void StartFromTrimmedHeap()
{
#if defined(__GLIBC__)
    static const bool pinned =
        mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 0 && mallopt(M_TRIM_THRESHOLD, 0x7fffffff) != 0;
    (void)pinned;
    malloc_trim(0);
#endif
}

} // namespace krzbench
