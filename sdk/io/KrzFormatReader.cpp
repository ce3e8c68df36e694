#include "io/KrzFormatReader.h"

#include "io/KrzFormatRegistry.h"
#include "objects/KrzManager.h"

namespace krzsdk {

bool KrzFormatReader::IsBuiltInFormat() const noexcept
{
    const KrzFormatRegistry* registry = GetManager() != nullptr ? GetManager()->GetFormatRegistry() : nullptr;
    return registry != nullptr && registry->IsBuiltInReader(GetFormatId());
}

bool KrzFormatWriter::IsBuiltInFormat() const noexcept
{
    const KrzFormatRegistry* registry = GetManager() != nullptr ? GetManager()->GetFormatRegistry() : nullptr;
    return registry != nullptr && registry->IsBuiltInWriter(GetFormatId());
}

} // namespace krzsdk
