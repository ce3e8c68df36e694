// KrzFormatRegistry: the place for the readers and writers one manager can use. Every manager
// builds its own registry; no format is registered yet, so both lists are empty and the counts 0.
#pragma once

#include "foundation/KrzArray.h"

namespace krzsdk {

class KrzManager;

class KrzFormatRegistry {
public:
    // An empty registry (no reader or writer exists yet); null when memory is short.
    static KrzFormatRegistry* Create(KrzManager* manager) noexcept;
    void Destroy() noexcept;

    KrzManager* GetManager() const noexcept { return mManager; }
    int GetReaderCount() const noexcept { return mReaders.GetCount(); }
    int GetWriterCount() const noexcept { return mWriters.GetCount(); }

    KrzFormatRegistry(const KrzFormatRegistry&) = delete;
    KrzFormatRegistry& operator=(const KrzFormatRegistry&) = delete;

private:
    explicit KrzFormatRegistry(KrzManager* manager) noexcept : mManager(manager) {}
    ~KrzFormatRegistry();

    KrzManager* mManager;
    KrzArray<void*> mReaders;
    KrzArray<void*> mWriters;
};

} // namespace krzsdk
