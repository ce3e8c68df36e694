// KrzFormatRegistry: the place for the readers and writers one manager can use. Every manager
// builds its own registry; no format is registered yet, so both lists are empty and the counts 0.
#pragma once

#include "foundation/KrzArray.h"

namespace krzsdk {

class KrzManager;

// The SDK version text written into native file headers: "KRZ SDK/KRZ Plugins version 2017.1",
// followed by " build=20161007" when withBuild is true.
const char* KrzGetVersionString(bool withBuild) noexcept;

class KrzFormatRegistry {
public:
    // An empty registry (no reader or writer exists yet); null when memory is short.
    static KrzFormatRegistry* Create(KrzManager* manager) noexcept;
    void Destroy() noexcept;

    KrzManager* GetManager() const noexcept { return mManager; }
    int GetReaderCount() const noexcept { return mReaders.GetCount(); }
    int GetWriterCount() const noexcept { return mWriters.GetCount(); }
    // Whether the entry was registered as one of the SDK's own formats; false outside the table.
    bool IsBuiltInReader(int id) const noexcept;
    bool IsBuiltInWriter(int id) const noexcept;

    KrzFormatRegistry(const KrzFormatRegistry&) = delete;
    KrzFormatRegistry& operator=(const KrzFormatRegistry&) = delete;

private:
    // Built-in flags parallel to the two tables.
    KrzArray<bool> mBuiltInReaders;
    KrzArray<bool> mBuiltInWriters;

    explicit KrzFormatRegistry(KrzManager* manager) noexcept : mManager(manager) {}
    ~KrzFormatRegistry();

    KrzManager* mManager;
    KrzArray<void*> mReaders;
    KrzArray<void*> mWriters;
};

} // namespace krzsdk
