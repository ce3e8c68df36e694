/*
 * Hands out addresses of members inside the manager's registry, so results are null without a
 * registry and valid only while it lives.
 */
#include "objects/detail/KrzManagerRegistry.h"

namespace krzsdk {

detail::KrzSmallBlockPool* KrzManager::GetConnectionPointPool() noexcept
{
    return mRegistry ? &mRegistry->pointBlocks : nullptr;
}

detail::KrzSmallBlockPool* KrzManager::GetConnectionRecordPool() noexcept
{
    return mRegistry ? &mRegistry->recordBlocks : nullptr;
}

KrzManager::ObjectList* KrzManager::GetPoseList() noexcept
{
    return mRegistry ? &mRegistry->poses : nullptr;
}

} // namespace krzsdk
