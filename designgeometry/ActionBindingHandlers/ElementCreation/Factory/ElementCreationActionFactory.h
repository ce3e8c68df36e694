// kiv::DesignGeometry::ElementCreationActionFactory: the process-wide registry of the
// element-creation actions by layout-action id, with each action's display name, element type
// and forced-tangent flag. The built-in actions register themselves while the library loads
// (also when it is linked statically: the factory refers to each of them). Unregistered ids
// (14 included) answer an empty action, an empty name, type 0 and false.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Factory/DesignGeometryLayoutAction.h"
#include "Quv_Platform/StringUtils.h"
#include "RuxoAlignment/Alignment3d.h"
#include "RuxoAlignment/HCurve.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kiv::DesignGeometry {

class ElementCreationActionBase;

using ElementCreationActionCreator =
    std::function<std::shared_ptr<ElementCreationActionBase>(const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>&)>;

struct ActionRegistrationInfo {
    ElementCreationActionCreator creator;
    std::wstring displayName;
    RuxoAlignmentCDG::HCurveType elementType = RuxoAlignmentCDG::kHCurveNone;
    bool forcedTangent = false;
};

class ElementCreationActionFactory {
public:
    // Created on first use (thread-safe), destroyed when the library unloads.
    static ElementCreationActionFactory& Instance();

    // Copies share the registrations.
    ElementCreationActionFactory(const ElementCreationActionFactory&) = default;
    ElementCreationActionFactory& operator=(const ElementCreationActionFactory&) = default;

    // A second registration of an id replaces the first (logged at level 3).
    void registerAction(kiv::DesignGeometryLayoutAction id, const ElementCreationActionCreator& creator,
                        const std::wstring& displayName, RuxoAlignmentCDG::HCurveType elementType,
                        bool forcedTangent);

    // The creator's action on the alignment; empty for an unregistered id, an empty creator or a
    // creator that fails.
    std::shared_ptr<ElementCreationActionBase>
    createAction(kiv::DesignGeometryLayoutAction id, const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment) const;
    std::wstring getName(kiv::DesignGeometryLayoutAction id) const;
    RuxoAlignmentCDG::HCurveType getElementType(kiv::DesignGeometryLayoutAction id) const;
    bool isForcedToBeTangent(kiv::DesignGeometryLayoutAction id) const;

private:
    ElementCreationActionFactory();
    ~ElementCreationActionFactory();

    const ActionRegistrationInfo* find(kiv::DesignGeometryLayoutAction id) const;

    std::map<kiv::DesignGeometryLayoutAction, std::shared_ptr<ActionRegistrationInfo>> registrations;
};

// The registration a built-in action's file makes while the library loads: a creator of a new
// shared Action on the given alignment, under a UTF-8 display name. Always true (the flag the
// file keeps).
template <typename Action>
bool RegisterCreationAction(kiv::DesignGeometryLayoutAction id, const char* displayName,
                            RuxoAlignmentCDG::HCurveType elementType, bool forcedTangent) {
    ElementCreationActionFactory::Instance().registerAction(
        id,
        [](const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment) -> std::shared_ptr<ElementCreationActionBase> {
            std::shared_ptr<RuxoAlignmentCDG::Alignment3d> share = alignment;
            return std::make_shared<Action>(share);
        },
        kiv::Utf8ToW(displayName), elementType, forcedTangent);
    return true;
}

} // namespace kiv::DesignGeometry
