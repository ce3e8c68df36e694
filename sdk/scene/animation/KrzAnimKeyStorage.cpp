// Animation-key storage and key hooks.
#include "scene/animation/KrzAnimKeyStorage.h"

#include "foundation/KrzMemory.h"

#include <new>

namespace krzsdk {

namespace {

struct KeyStorage {
    KrzAnimCurveDefaultKey defaultKey;
    KrzBlockPool pool;
};

KeyStorage* gStorage = nullptr;
std::int64_t gPoolBytes = 0;
const KrzAnimCurveKeyHooks* gHooks = nullptr;

KrzAnimCurveDefaultKey* CreateKey()
{
    void* memory = KrzMalloc(sizeof(KrzAnimCurveDefaultKey));
    return memory ? ::new (memory) KrzAnimCurveDefaultKey() : nullptr;
}

KrzAnimCurveDefaultKey* CopyKey(const KrzAnimCurveDefaultKey* key)
{
    if (!key) return nullptr;
    void* memory = KrzMalloc(sizeof(KrzAnimCurveDefaultKey));
    return memory ? ::new (memory) KrzAnimCurveDefaultKey(*key) : nullptr;
}

void DestroyKey(KrzAnimCurveDefaultKey* key)
{
    if (!key) return;
    key->~KrzAnimCurveDefaultKey();
    KrzFree(key);
}

const KrzAnimCurveKeyHooks kDefaultKeyHooks = {&CreateKey, &CopyKey, &DestroyKey};

} // namespace

void KrzInstallAnimCurveKeyHooks() noexcept
{
    gHooks = &kDefaultKeyHooks;
}

void KrzRemoveAnimCurveKeyHooks() noexcept
{
    gHooks = nullptr;
}

const KrzAnimCurveKeyHooks* KrzGetAnimCurveKeyHooks() noexcept
{
    return gHooks;
}

bool KrzAnimKeyStorage::Create() noexcept
{
    if (gStorage) return true;
    void* memory = KrzMalloc(sizeof(KeyStorage));
    if (!memory) return false;
    auto* storage = ::new (memory) KeyStorage();
    if (!KrzBlockPool::Create(&storage->pool, kKeyBlockSize, kKeyBlockSize) || !storage->pool.GetPool()) {
        storage->~KeyStorage();
        KrzFree(memory);
        return false;
    }
    // One block is made at once, so the first curve finds its pool ready.
    void* block = KrzBlockPool::Allocate(&storage->pool);
    if (!block) {
        KrzBlockPool::Destroy(&storage->pool);
        storage->~KeyStorage();
        KrzFree(memory);
        return false;
    }
    KrzBlockPool::Free(&storage->pool, block);
    gPoolBytes += static_cast<std::int64_t>(kKeyBlockSize);
    gStorage = storage;
    return true;
}

void KrzAnimKeyStorage::Destroy() noexcept
{
    if (!gStorage) return;
    gPoolBytes -= static_cast<std::int64_t>(gStorage->pool.GetChunkCount()) * static_cast<std::int64_t>(kKeyBlockSize);
    KrzBlockPool::Destroy(&gStorage->pool);
    gStorage->~KeyStorage();
    KrzFree(gStorage);
    gStorage = nullptr;
}

bool KrzAnimKeyStorage::Exists() noexcept
{
    return gStorage != nullptr;
}

const KrzAnimCurveDefaultKey* KrzAnimKeyStorage::GetDefaultKey() noexcept
{
    return gStorage ? &gStorage->defaultKey : nullptr;
}

KrzBlockPool* KrzAnimKeyStorage::GetKeyPool() noexcept
{
    return gStorage ? &gStorage->pool : nullptr;
}

std::int64_t KrzAnimKeyStorage::GetPoolByteCount() noexcept
{
    return gPoolBytes;
}

} // namespace krzsdk
