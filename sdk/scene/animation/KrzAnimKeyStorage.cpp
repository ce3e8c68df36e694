// Animation-key storage and key hooks.
#include "scene/animation/KrzAnimKeyStorage.h"

#include "scene/animation/core/TzKeyPools.h"

namespace krzsdk {

namespace {

// Keeps one process-wide table of the three functions that create, copy and destroy curve keys,
// and passes set-up, tear-down and size queries for the key pools on to the TzKeyPool functions.
// The setters write into the table at once, but a reader gets null until installing publishes its
// address.
KrzAnimCurveKeyBase* CreateHook()
{
    return KrzDefaultKeyCreate();
}

KrzAnimCurveKeyBase* CopyHook(const KrzAnimCurveKeyBase* key)
{
    return KrzDefaultKeyCopy(key);
}

void DestroyHook(KrzAnimCurveKeyBase* key)
{
    KrzDefaultKeyDestroy(key);
}

KrzAnimCurveKeyHooks gInstalledHooks = {&CreateHook, &CopyHook, &DestroyHook};
const KrzAnimCurveKeyHooks* gHooks = nullptr;

} // namespace

void KrzInstallAnimCurveKeyHooks() noexcept
{
    // Functions set before this call are kept; only the table's address is published here.
    gHooks = &gInstalledHooks;
}

void KrzRemoveAnimCurveKeyHooks() noexcept
{
    // Custom functions are dropped too, so a later install starts from the defaults again.
    gInstalledHooks = {&CreateHook, &CopyHook, &DestroyHook};
    gHooks = nullptr;
}

const KrzAnimCurveKeyHooks* KrzGetAnimCurveKeyHooks() noexcept
{
    return gHooks;
}

void KrzSetAnimCurveKeyCreateHook(KrzAnimCurveKeyBase* (*createKey)()) noexcept
{
    gInstalledHooks.createKey = createKey ? createKey : &CreateHook;
}

void KrzSetAnimCurveKeyCopyHook(KrzAnimCurveKeyBase* (*copyKey)(const KrzAnimCurveKeyBase*)) noexcept
{
    gInstalledHooks.copyKey = copyKey ? copyKey : &CopyHook;
}

void KrzSetAnimCurveKeyDestroyHook(void (*destroyKey)(KrzAnimCurveKeyBase*)) noexcept
{
    gInstalledHooks.destroyKey = destroyKey ? destroyKey : &DestroyHook;
}

bool KrzAnimKeyStorage::Create() noexcept
{
    // Existing pools count as success, so repeated calls set up only once.
    return TzKeyPoolsExist() || TzKeyPoolSetUp();
}

void KrzAnimKeyStorage::Destroy() noexcept
{
    TzKeyPoolTearDown();
}

bool KrzAnimKeyStorage::Exists() noexcept
{
    return TzKeyPoolsExist();
}

std::int64_t KrzAnimKeyStorage::GetPoolByteCount() noexcept
{
    return TzKeyMemoryUsage();
}

} // namespace krzsdk
