// KrzCacheFileHandle: the qc back end of a KrzCache, the owner of one reference to an OvCacheFile.
// It carries the open-for-reading and prepare-for-writing steps of a cache object and adding a
// channel; every other query goes straight to the cache file (File()). Created with KrzMalloc
// (Create), released with Destroy, which drops the reference without writing a description.
#pragma once

#include "components/cache/qc/OvCacheFile.h"

#include <cstdint>

namespace krzsdk {

class KrzCacheFileHandle {
public:
    // Null when memory is short.
    static KrzCacheFileHandle* Create() noexcept;
    static void Destroy(KrzCacheFileHandle* handle) noexcept;
    virtual ~KrzCacheFileHandle();
    KrzCacheFileHandle(const KrzCacheFileHandle&) = delete;
    KrzCacheFileHandle& operator=(const KrzCacheFileHandle&) = delete;

    OvCacheFile* File() const noexcept { return file; }

    // Reads the description "<folder><base>.xml", attaches a read IO of its format and, for a
    // one-file cache, opens the data file; false for any other layout or a failed step.
    bool OpenForReading(const OvWString& baseName, const OvWString& folder) noexcept;
    // layout 0 one file, 1 one file per frame (others: false); a one-file cache opens its data
    // file at once and writes its header.
    bool PrepareForWriting(const OvWString& folder, const OvWString& baseName, std::int32_t layout, const OvWString& format,
                           std::int32_t ticksPerFrame) noexcept;
    bool AddChannel(const OvWString& name, const OvWString& interpretation, std::int32_t dataType, std::int32_t& index) noexcept;

    // The directory and base name as new KrzMalloc texts (UTF-8), freed by the caller; null when
    // memory is short.
    char* GetDirectory() const noexcept;
    char* GetBaseName() const noexcept;
    // Only for a per-frame cache: a new write IO of the cache's format, then its sample times.
    bool ReplaceWithWriteIO() noexcept;
    bool CanAppend() const noexcept { return false; }
    bool CanInsert() const noexcept { return false; }
    bool CanReplace() const noexcept { return false; }
    // Sizes below 3 are ignored.
    void SetReadAheadBufferSize(std::uint32_t size) noexcept;
    bool CopyChannelSample(std::int32_t channel, KrzCacheFileHandle& destination, std::int32_t destinationChannel,
                           std::int32_t time, bool fillGaps) noexcept;

private:
    KrzCacheFileHandle(OvCacheFile* held) noexcept : file(held) {}
    OvCacheFile* file = nullptr;
};

} // namespace krzsdk
