// The heap state every run of a scale bench starts from, so that the run at n and the one at 10n
// meet the C library's allocator alike.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace krzbench {

// Every run starts from a heap that holds no free memory, as the first of a process does:
// otherwise the small run reuses pages the large one freed while the large run (whose memory the C
// library gives back) pays a page fault per 4 KiB, and the ratio measures that instead of the work.
//
// glibc also raises its trim and mapping thresholds each time the process frees a large mapped
// block, so whether a run hands freed memory back to the system inside its timed part would depend
// on the rows run before it (a 5k run keeping its 3 MB, a 50k run giving its 32 MB back). Both are
// pinned at glibc's documented starting values, so every run behaves as in a fresh process.
inline void StartFromTrimmedHeap()
{
#if defined(__GLIBC__)
    static const bool pinned =
        mallopt(M_MMAP_THRESHOLD, 128 * 1024) != 0 && mallopt(M_TRIM_THRESHOLD, 128 * 1024) != 0;
    (void)pinned;
    malloc_trim(0);
#endif
}

} // namespace krzbench
