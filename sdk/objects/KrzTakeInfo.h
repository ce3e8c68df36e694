// KrzTakeInfo: the stored description of one take (an animation stack): names, description, time
// spans, selection flag and the take's animation layers. The record owns its layer records; copies are
// deep. Allocation failures leave the affected layer out; nothing throws.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/KrzString.h"
#include "foundation/KrzTime.h"

#include <cstdint>

namespace krzsdk {

struct KrzTakeLayerInfo {
    KrzString name;
    int32_t id = 0;
};

class KrzTakeInfo {
public:
    KrzTakeInfo() noexcept = default;
    KrzTakeInfo(const KrzTakeInfo& other) noexcept;
    KrzTakeInfo& operator=(const KrzTakeInfo& other) noexcept;
    virtual ~KrzTakeInfo();

    // Appends an owned layer record; null when it cannot be allocated.
    KrzTakeLayerInfo* AddLayer(const char* name, int32_t id) noexcept;
    // Frees every layer record and the list buffer.
    void ClearLayers() noexcept;

    KrzString name;        // matched against animation stack names
    KrzString importName;  // the name as a reader found it
    KrzString description; // "Comments"
    uint8_t selected = 1;  // writers skip a take whose flag is 0
    KrzTimeRange localTimeSpan;
    KrzTimeRange referenceTimeSpan;
    // Carried unchanged for the file formats that use them.
    int64_t extra64 = 0;
    int32_t extra32 = 1;
    KrzArray<KrzTakeLayerInfo*> layers; // owned records
    int32_t currentLayer = -1;

private:
    void CopyFields(const KrzTakeInfo& other) noexcept;
};

} // namespace krzsdk
