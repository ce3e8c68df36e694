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

const char* KrzGetVersionString(bool withBuild) noexcept
{
    return withBuild ? "KRZ SDK/KRZ Plugins version 2017.1 build=20161007" : "KRZ SDK/KRZ Plugins version 2017.1";
}

bool KrzFormatRegistry::IsBuiltInReader(int id) const noexcept
{
    return id >= 0 && id < mBuiltInReaders.GetCount() && mBuiltInReaders[id];
}

bool KrzFormatRegistry::IsBuiltInWriter(int id) const noexcept
{
    return id >= 0 && id < mBuiltInWriters.GetCount() && mBuiltInWriters[id];
}

KrzFormatRegistry::~KrzFormatRegistry()
{
    mBuiltInReaders.Free();
    mBuiltInWriters.Free();
    mReaders.Free();
    mWriters.Free();
}

} // namespace krzsdk
