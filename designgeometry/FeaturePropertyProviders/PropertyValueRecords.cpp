#include "FeaturePropertyProviders/PropertyValueRecords.h"

#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"

namespace kiv::DesignGeometry {

kiv::Dom GetElemIdDom(const std::string& guid) {
    kiv::Dom id = kiv::Dom::Object();
    id[FeaturePropertyKeys::BaseId] = guid;
    id[FeaturePropertyKeys::SubId] = std::string();
    return id;
}

ClueInfo readClueInfo(const kiv::Dom& value) {
    ClueInfo clue;
    const kiv::Dom& shown = value["_value"];
    clue.value = shown.isNull() ? kiv::Dom(std::string()) : shown;
    clue.prefix = value["_prefix"].asString();
    clue.suffix = value["_suffix"].asString();
    clue.annoPts = pointListFromDom(value["_annoPts"]);
    return clue;
}

} // namespace kiv::DesignGeometry
