// Format registry.
#include "io/KrzFormatRegistry.h"

#include "foundation/KrzMemory.h"

#include <new>

namespace krzsdk {

KrzFormatRegistry* KrzFormatRegistry::Create(KrzManager* manager) noexcept
{
    void* memory = KrzMalloc(sizeof(KrzFormatRegistry));
    if (!memory) return nullptr;
    return ::new (memory) KrzFormatRegistry(manager);
}

void KrzFormatRegistry::Destroy() noexcept
{
    this->~KrzFormatRegistry();
    KrzFree(this);
}

KrzFormatRegistry::~KrzFormatRegistry()
{
    mReaders.Free();
    mWriters.Free();
}

} // namespace krzsdk
