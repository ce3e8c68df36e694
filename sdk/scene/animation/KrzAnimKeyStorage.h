// The animation-key storage shared by every manager: the holder of the default key and the key
// block pool (1,024-byte blocks, one allocated at once), plus the three key hooks through which
// curves create, copy and destroy their keys. The first manager creates the storage and the
// registration installs the hooks; the last manager removes both.
#pragma once

#include "foundation/KrzBlockPool.h"

#include <cstdint>

namespace krzsdk {

// The key a curve starts from: a time in ticks, a value and the interpolation word.
class KrzAnimCurveDefaultKey {
public:
    KrzAnimCurveDefaultKey() noexcept = default;
    KrzAnimCurveDefaultKey(const KrzAnimCurveDefaultKey&) noexcept = default;
    KrzAnimCurveDefaultKey& operator=(const KrzAnimCurveDefaultKey&) noexcept = default;
    virtual ~KrzAnimCurveDefaultKey() = default;

    std::int64_t time = 0;
    float value = 0.0f;
    std::uint32_t flags = 0;
};

struct KrzAnimCurveKeyHooks {
    KrzAnimCurveDefaultKey* (*createKey)();
    KrzAnimCurveDefaultKey* (*copyKey)(const KrzAnimCurveDefaultKey* key);
    void (*destroyKey)(KrzAnimCurveDefaultKey* key);
};

// Installs the hooks that make KrzAnimCurveDefaultKey objects (memory through KrzMalloc), or
// removes them; GetAnimCurveKeyHooks answers null while none are installed.
void KrzInstallAnimCurveKeyHooks() noexcept;
void KrzRemoveAnimCurveKeyHooks() noexcept;
const KrzAnimCurveKeyHooks* KrzGetAnimCurveKeyHooks() noexcept;

class KrzAnimKeyStorage {
public:
    static constexpr std::uint64_t kKeyBlockSize = 1024;

    // Creates the storage when none exists; false when memory is short (nothing is left behind).
    static bool Create() noexcept;
    static void Destroy() noexcept;
    static bool Exists() noexcept;

    static const KrzAnimCurveDefaultKey* GetDefaultKey() noexcept;
    static KrzBlockPool* GetKeyPool() noexcept;
    // Bytes of key blocks the pools hold, over the whole process.
    static std::int64_t GetPoolByteCount() noexcept;
};

} // namespace krzsdk
