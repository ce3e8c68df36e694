/*
 * Advises Linux to back a memory block with huge pages; on other systems it does nothing.
 */
#include "foundation/detail/KrzHugePages.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace krzsdk::detail {

void KrzAdviseHugePages(void* block, std::uint64_t size) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (block == nullptr || size == 0) return;
    static const std::uintptr_t kPage = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::uintptr_t>(page) : std::uintptr_t{4096};
    }();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    // madvise needs a page-aligned start. With 4096-byte pages, a block of 0x2000 bytes at 0x1010
    // is advised from 0x1000 to 0x4000.
    const std::uintptr_t first = start & ~(kPage - 1);
    const std::uintptr_t last = (start + static_cast<std::uintptr_t>(size) + kPage - 1) & ~(kPage - 1);
    // A refusal (memory that is not anonymous, a kernel without the feature) changes nothing.
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

} // namespace krzsdk::detail
