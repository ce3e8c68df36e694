#include "objects/detail/KrzManagerRegistry.h"

namespace krzsdk {

detail::KrzSmallBlockPool* KrzManager::GetConnectionPointPool() noexcept
{
    return mRegistry ? &mRegistry->pointBlocks : nullptr;
}

} // namespace krzsdk
