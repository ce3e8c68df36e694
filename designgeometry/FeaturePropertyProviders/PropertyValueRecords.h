// The Dom forms of the values that providers publish and binding handlers read back: element
// ids {"BaseId": text, "SubId": text} and the clue record {"_value", "_prefix", "_suffix",
// "_annoPts"}. Reading never fails: malformed members give empty texts and points.
#pragma once

#include "Quv_Json/Dom.h"
#include "Quv_Platform/Vec.h"

#include <string>
#include <vector>

namespace kiv::DesignGeometry {

// {"BaseId": guid, "SubId": ""}.
kiv::Dom GetElemIdDom(const std::string& guid);

// An annotation at an element end or along it: its value (a text or a number), the texts around
// it and where it is drawn.
struct ClueInfo {
    kiv::Dom value;
    std::string prefix;
    std::string suffix;
    std::vector<kiv::Vec<3, double>> annoPts;
};

// "_value" (null reads as the empty text), "_prefix" and "_suffix" as texts, "_annoPts" as a
// point list.
ClueInfo readClueInfo(const kiv::Dom& value);

} // namespace kiv::DesignGeometry
