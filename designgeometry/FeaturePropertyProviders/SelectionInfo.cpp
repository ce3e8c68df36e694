#include "FeaturePropertyProviders/SelectionInfo.h"

#include "FeaturePropertySystem/PointList.h"

namespace kiv {
namespace {

std::string textOrEmpty(const kiv::Dom& member) { return member.isNull() ? std::string() : member.asString(); }

kiv::ClassFeatureID featureIdOf(const kiv::Dom& member) {
    kiv::ClassFeatureID id;
    if (member.isNull()) return id;
    // A failed read may have filled part of id, so a fresh default one is returned instead.
    if (!id.fromDom(member)) return kiv::ClassFeatureID();
    return id;
}

// The texts of an array of texts; anything else gives none.
std::vector<std::string> textsOf(const kiv::Dom& member) {
    std::vector<std::string> texts;
    if (!member.isArray()) return texts;
    texts.reserve(member.size());
    for (const kiv::Dom& element : member.array()) {
        // One element that is not a text discards the whole list: ["a", 5] gives no ids, not just
        // "a".
        if (!element.isString()) return {};
        texts.push_back(element.asString());
    }
    return texts;
}

} // namespace

// Differs from default construction: absent flags become false rather than true, and the empty
// mouseLocLCS initializer replaces the NaN default.
SelectionInfo::SelectionInfo(const kiv::Dom& selection)
    : typeString(textOrEmpty(selection["_typeString"])),
      gripTypeString(textOrEmpty(selection["_gripTypeString"])),
      elemIds(textsOf(selection["_elemIds"])),
      cfid(featureIdOf(selection["_cfid"])),
      assetCfid(featureIdOf(selection["_assetcfid"])),
      mouseLocLCS(),
      className(textOrEmpty(selection["_className"])),
      planView(selection["_bPlanView"].asBool(false)),
      useAssetLevel(selection["_bUseAssetLevel"].asBool(false)) {
    // Read into a local first, so a failed read cannot leave mouseLocLCS half written.
    kiv::Vec<3, double> point;
    if (kiv::DesignGeometry::readPoint(selection["_mouseLocLCS"], point)) mouseLocLCS = point;
}

kiv::Dom SelectionInfo::toDom() const {
    kiv::Dom dom = kiv::Dom::Object();
    dom["_typeString"] = typeString;
    dom["_gripTypeString"] = gripTypeString;
    kiv::Dom& ids = dom["_elemIds"].toArray();
    for (const std::string& id : elemIds) ids.append(id);
    dom["_cfid"] = cfid.toDom();
    dom["_assetcfid"] = assetCfid.toDom();
    dom["_mouseLocLCS"] = kiv::DesignGeometry::pointToDom(mouseLocLCS);
    dom["_className"] = className;
    dom["_bPlanView"] = planView;
    dom["_bUseAssetLevel"] = useAssetLevel;
    return dom;
}

} // namespace kiv
