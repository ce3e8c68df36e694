#include "io/KrzFormatReader.h"

#include "io/KrzFormatRegistry.h"
#include "objects/KrzManager.h"

namespace krzsdk {

bool KrzFormatReader::IsBuiltInFormat() const noexcept
{
    const KrzFormatRegistry* registry = mManager != nullptr ? mManager->GetFormatRegistry() : nullptr;
    return registry != nullptr && registry->IsBuiltInReader(mFormatId);
}

bool KrzFormatWriter::IsBuiltInFormat() const noexcept
{
    const KrzFormatRegistry* registry = mManager != nullptr ? mManager->GetFormatRegistry() : nullptr;
    return registry != nullptr && registry->IsBuiltInWriter(mFormatId);
}

} // namespace krzsdk
