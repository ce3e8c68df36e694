// Shared pieces of the older draw tool's tests: a definition to draw on, the state input that the
// actions share, and a recorder of the three signals in the order they come.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "RuxoAlignment/HAlignment.h"

#include <limits>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace oldertest {

using V3 = kiv::Vec<3, double>;
using GeometryInfo = kiv::DesignGeometryDrawToolGeometryChangeInfo;
using StateInfo = kiv::DesignGeometryDrawToolStateChangeInfo;

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::shared_ptr<kiv::DesignGeometryDef> emptyDefinition() {
    auto definition = std::make_shared<kiv::DesignGeometryDef>();
    definition->resetFromHorizontalAlignment(RuxoAlignmentCDG::HAlignment());
    return definition;
}

inline std::size_t elementCount(const kiv::IDesignGeometryDef& definition) {
    std::vector<std::unique_ptr<kiv::DesignGeomElement>> elements;
    definition.getDesignGeomElements(elements);
    return elements.size();
}

inline kiv::Dom busPoint(double x, double y, double z = 0.0) { return kiv::DesignGeometry::pointToDom(V3(x, y, z)); }

// The signals of one source, as "undo", "state" and "geometry" in order, with the records.
struct Recorder {
    void listenTo(kiv::DesignGeometry::ElementCreationActionBase_OBSOLETE& action) {
        connections.add(action.signalGeometryChanged().connect([this](const GeometryInfo& info) {
            events.push_back("geometry");
            geometries.push_back(info);
        }));
        connections.add(action.signalStateDataChanged().connect([this](const StateInfo& info) {
            events.push_back("state");
            states.push_back(info);
        }));
        connections.add(action.signalRecordUndo().connect([this] { events.push_back("undo"); }));
    }
    ~Recorder() { connections.disconnect_all(true); }
    void clear() {
        events.clear();
        geometries.clear();
        states.clear();
    }

    std::vector<std::string> events;
    std::vector<GeometryInfo> geometries;
    std::vector<StateInfo> states;
    signals::connection_list connections;
};

// A definition and the state input of a drawing started at `first`.
struct Drawing {
    explicit Drawing(const V3& first = V3(0, 0, 0)) : definition(emptyDefinition()) {
        input->designGeometry = definition;
        input->recordFirstPoint(first);
        shared = definition;
    }
    // A working action of the class on this drawing.
    template <typename Action>
    std::shared_ptr<Action> make() {
        return std::make_shared<Action>(shared, input);
    }
    // Appends a line to the definition outside any action (as an earlier element).
    void line(const V3& from, const V3& to) {
        std::unique_ptr<kiv::DesignGeomElement> element;
        if (!definition->addLineByTwoPoints(from, to, element)) throw std::runtime_error("line refused");
        input->elementTypes.push_back(kiv::DesignGeom::eDesignGeomElemLine);
    }

    std::shared_ptr<kiv::DesignGeometryDef> definition;
    std::shared_ptr<kiv::IDesignGeometryDef> shared;
    std::shared_ptr<kiv::DesignGeometryDrawToolStateInput> input = std::make_shared<kiv::DesignGeometryDrawToolStateInput>();
};

} // namespace oldertest
