// The records that the older draw tool's actions and its view model exchange: the shared state
// input (what was drawn so far), what changed in the definition, and the supporting geometry of
// the current state.
#pragma once

#include "Quv_Data/DesignGeomElemType.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Vec.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

class IDesignGeometryDef;

// One per view model, shared with every older action it makes.
class DesignGeometryDrawToolStateInput {
public:
    // The end of the definition's last element (z 0), else the first point; false without either.
    bool getCurrentEndPoint(kiv::Vec<3, double>& point) const;
    // Keeps the first point given; a later one never replaces it.
    void recordFirstPoint(const kiv::Vec<3, double>& point);

    // One per element the tool added, in order.
    std::vector<kiv::DesignGeom::DesignGeomElemType> elementTypes;
    // The featurizer's definition once the tool started; empty before.
    std::shared_ptr<kiv::IDesignGeometryDef> designGeometry;
    // The first point clicked (or the end of the existing geometry); absent before.
    std::unique_ptr<kiv::Vec<3, double>> firstPoint;
};

// Curve ids (the second word of an element id) added, modified and removed, and whether the
// change is a preview.
struct DesignGeometryDrawToolGeometryChangeInfo {
    std::set<std::uint32_t> addedIds;
    std::set<std::uint32_t> modifiedIds;
    std::set<std::uint32_t> removedIds;
    bool preview = false;

    bool hasIds() const { return !addedIds.empty() || !modifiedIds.empty() || !removedIds.empty(); }
    void clear() {
        addedIds.clear();
        modifiedIds.clear();
        removedIds.clear();
        preview = false;
    }
};

// Supporting geometry by kind (1 and 2 drawn by the actions, 3 the arc actions' clean-up).
struct DesignGeometryDrawToolStateChangeInfo {
    using Entry = std::pair<std::int32_t, std::map<std::wstring, kiv::GeometryBuffer>>;
    std::vector<Entry> entries;
};

} // namespace kiv
