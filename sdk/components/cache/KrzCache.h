// KrzCache: the point-cache object. It holds the cache's file names ("CacheFileName", usually
// relative, and "CacheAbsoluteFileName") and its file type ("CacheFileType", KrzCacheFileType), and
// opens the file on request through the back end of its type. Alembic archives are read through
// KrzAlembicCache; the PC2 and qc back ends are not linked yet: opening those looks for the file as
// a back end would and then fails without a message. Every operation takes an optional status and
// never throws.
#pragma once

#include "foundation/KrzString.h"
#include "objects/KrzObject.h"
#include "objects/KrzProperty.h"

#include <cstdint>

namespace krzsdk {

class KrzStatus;
class KrzAlembicCache;
class KrzCacheFileHandle;
class KrzPc2CacheIO;
class KrzTimeValue;

enum KrzCacheOpenMode : std::int32_t { KrzCacheOpenRead = 0, KrzCacheOpenWrite = 1 };

// The back ends of one cache object, allocated zeroed with it; the one of the current file type is
// used, and the object is open while it exists.
struct KrzCacheBackend {
    std::int32_t openMode;
    float* pc2Values;
    std::int32_t pc2ValueCapacity;
    bool writeInProgress;
    KrzCacheFileHandle* qcFile;
    KrzPc2CacheIO* pc2File;
    KrzAlembicCache* alembicFile;
};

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
    // An open back end of the type answers true at once. A file that does not open fails without a
    // message (as every PC2 and qc file does while those back ends are missing).
    bool OpenForReading(KrzStatus* status = nullptr) noexcept;
    // True while the back end of the current type exists (types other than 1-3: "Invalid/unspecified
    // cache format").
    bool IsOpen(KrzStatus* status = nullptr) const noexcept;
    // Destroys the back end of the current type; always true.
    bool Close(KrzStatus* status = nullptr) noexcept;
    // Channel queries of an open cache (Alembic: through its channel view).
    // Type 0 gives -1 without a message; a cache not open "Cache file not open!" and -1; a null or
    // empty name 0; else the channel's index or -1.
    int FindChannel(const char* channelName, KrzStatus* status = nullptr) const noexcept;
    // -1 without a message for types other than 1-3; "Cache file not opened" when not open.
    int GetChannelCount(KrzStatus* status = nullptr) const noexcept;
    // Index below 0: code 3; false without a message when the channel has no name or the type is not served.
    bool GetChannelName(int channelIndex, KrzString& name, KrzStatus* status = nullptr) const noexcept;
    bool GetChannelSampleCount(int channelIndex, int& count, KrzStatus* status = nullptr) const noexcept;
    bool GetChannelTimeRange(int channelIndex, KrzTimeValue& start, KrzTimeValue& stop, KrzStatus* status = nullptr) const noexcept;
    // count elements of the channel at the time into buffer.
    bool ReadFloats(int channelIndex, const KrzTimeValue& time, float* buffer, std::uint32_t count,
                    KrzStatus* status = nullptr) const noexcept;
    // False and "Cache file not opened" while nothing is open; the text is emptied.
    bool GetChannelInterpretation(int channelIndex, KrzString& interpretation, KrzStatus* status = nullptr) const noexcept;

    KrzProperty CacheFileName;
    KrzProperty CacheAbsoluteFileName;
    KrzProperty CacheFileType;

    // Releases whichever back ends exist, then the object base.
    void Destruct(bool recursive) noexcept override;

private:
    // The open Alembic back end, or null when the current type is another or it is not open.
    KrzAlembicCache* OpenAlembic() const noexcept;
    // The open back end of an operation that qc and Alembic caches serve (the Alembic one, while
    // the qc back end is missing); null after reporting the unserved type, a bad index (code 3) or
    // a cache not open.
    KrzAlembicCache* ServedChannelBackEnd(KrzStatus* status, bool badIndex = false) const noexcept;
    KrzCacheBackend* mBackend = nullptr;
};

} // namespace krzsdk
