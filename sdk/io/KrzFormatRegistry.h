// KrzFormatRegistry: the readers and writers one manager can use, each entry a format description
// with its create function. Every manager builds its own registry holding the built-in formats.
#pragma once

#include "foundation/KrzArray.h"

namespace krzsdk {

class KrzManager;

class KrzFormatRegistry {
public:
    // A registry with the built-in readers and writers; null when memory is short.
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
