// KrzCache: the point-cache object. It holds the cache's file names ("CacheFileName", usually
// relative, and "CacheAbsoluteFileName") and its file type ("CacheFileType", KrzCacheFileType).
// No cache back end is linked yet: opening looks for the file as a back end would and then fails
// without a message, so channel queries fail too; Close answers true. Every operation takes an
// optional status and never throws.
#pragma once

#include "foundation/KrzString.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"

#include <cstdint>

namespace krzsdk {

class KrzStatus;

enum KrzCacheFileType : std::int32_t { KrzCacheUnspecified = 0, KrzCachePc2 = 1, KrzCacheQc = 2, KrzCacheAlembic = 3 };

class KrzCache : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCache, KrzObject)

    void DeclareProperties(bool buildingTemplate) noexcept override;
    // A cache made from no source starts with file type 0.
    bool InitProperties(KrzObject* source) noexcept override;

    // Write and read "CacheFileType"; the setter clears the status and does not check the value.
    void SetFileType(std::int32_t type, KrzStatus* status = nullptr) noexcept;
    std::int32_t GetFileType() const noexcept;
    // Write and read both name properties (null as ""); the setter clears the status.
    void SetFileNames(const char* relativeName, const char* absoluteName, KrzStatus* status = nullptr) noexcept;
    void GetFileNames(KrzString& relativeName, KrzString& absoluteName) const noexcept;
    void SetCacheFileName(const char* relativeName, const char* absoluteName, KrzStatus* status = nullptr) noexcept
    {
        SetFileNames(relativeName, absoluteName, status);
    }
    void GetCacheFileName(KrzString& relativeName, KrzString& absoluteName) const noexcept
    {
        GetFileNames(relativeName, absoluteName);
    }

    // Type 0: "Invalid/unspecified cache format"; a file found neither at the absolute name nor
    // at the relative name under the current folder: "Cache file not found: <first>, <second>".
    // Otherwise false without a message: no back end can open it yet.
    bool OpenForReading(KrzStatus* status = nullptr) noexcept;
    // False while no back end is open (types other than 1-3: "Invalid/unspecified cache format").
    bool IsOpen(KrzStatus* status = nullptr) const noexcept;
    // Always true; nothing is open to close yet.
    bool Close(KrzStatus* status = nullptr) noexcept;
    // -1 and "Cache file not opened" while nothing is open.
    int FindChannel(const char* channelName, KrzStatus* status = nullptr) const noexcept;
    // False and "Cache file not opened" while nothing is open; the text is emptied.
    bool GetChannelInterpretation(int channelIndex, KrzString& interpretation, KrzStatus* status = nullptr) const noexcept;

    KrzProperty CacheFileName;
    KrzProperty CacheAbsoluteFileName;
    KrzProperty CacheFileType;
};

} // namespace krzsdk

namespace krzsdk {

// Closes the HDF5 library when the SDK opened it (the SDK then marked it with KrzHdf5NoteOpened);
// a library the host opened itself is left alone. True when a close was due.
bool KrzHdf5Close() noexcept;
void KrzHdf5NoteOpened() noexcept;

} // namespace krzsdk
