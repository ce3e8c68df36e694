// OvCacheDescription: the XML description file of a qc cache (root "Brunvale_Cache_File"; the
// root "Sorel_Cache_File" is read as well): layout, format word, time range, ticks per frame,
// version, extra texts and one record per channel. Read parses without network access or external
// entities; numbers beyond 32 bits fail the read. Write builds the file beside its target and puts
// it in place only when it was saved whole, so a failed write leaves the old file.
#pragma once

#include "components/cache/qc/OvCacheChannel.h"
#include "components/ov/OvString.h"
#include "components/ov/OvWStringList.h"
#include "foundation/KrzArray.h"

#include <cstdint>

namespace krzsdk {

enum OvCacheType : std::int32_t {
    OvCacheTypeNone = 0,
    OvCacheOneFile = 1,
    OvCacheOneFilePerFrame = 2,
};

struct OvCacheChannelInfo {
    OvWString name;
    std::int32_t dataType = OvCacheUnknownData;
    OvWString interpretation;
    std::int32_t samplingType = OvCacheRegular;
    std::int32_t samplingRate = 0;
    std::int32_t startTime = 0;
    std::int32_t endTime = 0;
};

// The description word of a data type ("UnknownData" for codes without one), and back (0 for a
// word that is none of them).
const char* OvCacheDataTypeName(std::int32_t dataType) noexcept;
std::int32_t OvCacheDataTypeFromName(const char* word) noexcept;

class OvCacheDescription {
public:
    explicit OvCacheDescription(const OvWString& descriptionPath) noexcept : path(descriptionPath) {}
    virtual ~OvCacheDescription();
    OvCacheDescription(const OvCacheDescription&) = delete;
    OvCacheDescription& operator=(const OvCacheDescription&) = delete;

    bool Read() noexcept;
    bool Write() noexcept;

    std::int32_t GetCacheType() const noexcept { return cacheType; }
    void SetCacheType(std::int32_t type) noexcept { cacheType = type; }
    const OvWString& GetVersion() const noexcept { return version; }
    void SetVersion(const OvWString& text) noexcept { version = text; }
    const OvWString& GetFormat() const noexcept { return format; }
    void SetFormat(const OvWString& word) noexcept { format = word; }
    void SetTimeRange(std::int32_t start, std::int32_t end) noexcept
    {
        startTime = start;
        endTime = end;
        hasTimeRange = true;
    }

    int GetExtraCount() const noexcept { return extras.Count(); }
    // Nothing when i is out of range.
    void GetExtra(int i, OvWString& text) const noexcept;
    bool AddExtra(const OvWString& text) noexcept { return extras.Append(text); }

    int GetChannelCount() const noexcept { return channels.GetCount(); }
    bool AddChannelInfo(const OvWString& name, std::int32_t dataType, const OvWString& interpretation,
                        std::int32_t samplingType, std::int32_t rate, std::int32_t start, std::int32_t end) noexcept;
    bool GetChannelName(int i, OvWString& name) const noexcept;
    bool GetChannelDataType(int i, std::int32_t& dataType) const noexcept;
    bool GetChannelInterpretation(int i, OvWString& interpretation) const noexcept;
    std::int32_t GetChannelSamplingType(int i) const noexcept;  // 1 out of range
    std::int32_t GetChannelSamplingRate(int i) const noexcept;  // -1 out of range
    std::int32_t GetChannelStartTime(int i) const noexcept;
    std::int32_t GetChannelEndTime(int i) const noexcept;

    OvWString path;
    KrzArray<OvCacheChannelInfo*> channels;
    OvWString version;
    OvWStringList extras;
    std::int32_t cacheType = OvCacheOneFilePerFrame;
    std::int32_t startTime = 0;
    std::int32_t endTime = 0;
    std::int32_t timePerFrame = 0;
    bool hasTimePerFrame = false;  // set by the file or by the cache file
    bool hasTimeRange = false;
    OvWString format = OvWString(u"qcc");

private:
    const OvCacheChannelInfo* Channel(int i) const noexcept
    {
        return i >= 0 && i < channels.GetCount() ? channels[i] : nullptr;
    }
};

} // namespace krzsdk
