// The animation-key storage shared by every manager: the key-block cache and attribute pool of the
// curve cores (set up by the first manager, torn down by the last), plus the three key hooks
// through which curves create, copy and destroy their key implementations (installed by the class
// registration, removed at its end).
#pragma once

#include "scene/animation/core/KrzAnimCurveDefaultKey.h"

#include <cstdint>

namespace krzsdk {

struct KrzAnimCurveKeyHooks {
    KrzAnimCurveKeyBase* (*createKey)();
    KrzAnimCurveKeyBase* (*copyKey)(const KrzAnimCurveKeyBase* key);
    void (*destroyKey)(KrzAnimCurveKeyBase* key);
};

// Installs the default key functions (KrzDefaultKeyCreate, KrzDefaultKeyCopy, KrzDefaultKeyDestroy)
// as the hooks, or removes them; KrzGetAnimCurveKeyHooks answers null while none are installed.
void KrzInstallAnimCurveKeyHooks() noexcept;
void KrzRemoveAnimCurveKeyHooks() noexcept;
const KrzAnimCurveKeyHooks* KrzGetAnimCurveKeyHooks() noexcept;
// Each hook on its own; a null function restores the default one.
void KrzSetAnimCurveKeyCreateHook(KrzAnimCurveKeyBase* (*createKey)()) noexcept;
void KrzSetAnimCurveKeyCopyHook(KrzAnimCurveKeyBase* (*copyKey)(const KrzAnimCurveKeyBase*)) noexcept;
void KrzSetAnimCurveKeyDestroyHook(void (*destroyKey)(KrzAnimCurveKeyBase*)) noexcept;

class KrzAnimKeyStorage {
public:
    static constexpr std::uint64_t kKeyBlockSize = 1024;

    // Sets up the key pools when none exist; false when memory is short (nothing is left behind).
    static bool Create() noexcept;
    // Tears the pools down; curve cores must not outlive it.
    static void Destroy() noexcept;
    static bool Exists() noexcept;

    // Bytes of key storage obtained from memory, over the whole process.
    static std::int64_t GetPoolByteCount() noexcept;
};

} // namespace krzsdk
