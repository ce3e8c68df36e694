// kiv::SelectionInfo: what the user selected or picked (an asset, an element or a grip), as the
// host sends it inside event Doms. Reading a Dom never fails: malformed members give fallbacks
// (empty texts, no ids, default feature ids, the origin, false flags).
#pragma once

#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Vec.h"

#include <limits>
#include <string>
#include <vector>

namespace kiv {

struct SelectionInfo {
    SelectionInfo() = default;
    // Every field from the object's members; a missing member reads as null.
    explicit SelectionInfo(const kiv::Dom& selection);

    // The Dom form: "_typeString", "_gripTypeString", "_elemIds", "_cfid", "_assetcfid",
    // "_mouseLocLCS", "_className", "_bPlanView", "_bUseAssetLevel", in that order.
    kiv::Dom toDom() const;

    std::string typeString;
    std::string gripTypeString;
    std::vector<std::string> elemIds;
    kiv::ClassFeatureID cfid;
    kiv::ClassFeatureID assetCfid;
    kiv::Vec<3, double> mouseLocLCS{std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::quiet_NaN()};
    std::string className;
    bool planView = true;
    bool useAssetLevel = true;
};

} // namespace kiv
