/*
 * Keeps one record per action id in a map and answers questions about an action from that record.
 * Records arrive through registerAction, which the built-in actions reach from static
 * initialisers, so lookups are meaningful only once those have run. The public queries go through
 * find, and each turns its null into a neutral answer of its own. The map has no lock, so a
 * registration must not overlap with a lookup on another thread.
 */
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase.h"
#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionRegistrations.h"
#include "FeaturePropertyProviders/Journal.h"
#include "Quv_Platform/Log.h"

#include <string>

namespace kiv::DesignGeometry {

namespace {

// Linkers keep an object file of a static library only when something refers to it; these
// references keep every registering action file in any program that uses the factory.
[[gnu::used]] const bool* const kBuiltInRegistrations[] = {
    &ActionRegistrations::Float2ptArcLenCurveActionRegistered,
    &ActionRegistrations::Fixed3pt123ArcActionRegistered,
    &ActionRegistrations::Fixed3ptArcActionRegistered,
    &ActionRegistrations::Float2ptRadiusCurveActionRegistered,
    &ActionRegistrations::FloatRadiusAngleCurveActionRegistered,
    &ActionRegistrations::Fixed2ptDirRadiusCurveActionRegistered,
    &ActionRegistrations::FloatLineActionRegistered,
    &ActionRegistrations::FixedLineActionRegistered,
    &ActionRegistrations::Float2LinesRadiusCurveActionRegistered,
    &ActionRegistrations::Float2LinesSCSActionRegistered,
    &ActionRegistrations::Fixed2ptDirRadiusSCSActionRegistered,
    &ActionRegistrations::FixedSpiralActionRegistered,
    &ActionRegistrations::FloatSpiralActionRegistered,
    &ActionRegistrations::FixedSpiralCurveActionRegistered,
};

} // namespace

// A function-local static is built at the first call, so a registering file may come here before
// this file's own statics are initialised. A namespace-level object would depend on the
// initialisation order between files.
ElementCreationActionFactory& ElementCreationActionFactory::Instance() {
    static ElementCreationActionFactory instance;
    return instance;
}

ElementCreationActionFactory::ElementCreationActionFactory() = default;
ElementCreationActionFactory::~ElementCreationActionFactory() = default;

void ElementCreationActionFactory::registerAction(kiv::DesignGeometryLayoutAction id,
                                                  const ElementCreationActionCreator& creator,
                                                  const std::wstring& displayName,
                                                  RuxoAlignmentCDG::HCurveType elementType, bool forcedTangent) {
    const SourceSite site = DG_SOURCE_SITE();
    // A fresh record is filled instead of editing the registered one, because copies of the
    // factory share the records: a copy made earlier keeps the old one.
    auto info = std::make_shared<ActionRegistrationInfo>();
    info->creator = creator;
    info->displayName = displayName;
    info->elementType = elementType;
    info->forcedTangent = forcedTangent;
    // Indexing inserts an empty pointer for a new id, so a non-empty entry here means the id was
    // registered before.
    auto& entry = registrations[id];
    if (entry && kiv::Log::DoAdd(3)) {
        kiv::Log::Add(3,
                      L"The action for type: " + std::to_wstring(static_cast<int>(id)) +
                          L" is already registered and will be overwritten by the new one.",
                      JournalSite::file(site).c_str(), static_cast<int>(site.line()),
                      JournalSite::function(site).c_str());
    }
    entry = std::move(info);
}

// The pointer is borrowed from the map. Registering the same id again can destroy the record
// behind it, so use it at once and do not store it.
const ActionRegistrationInfo* ElementCreationActionFactory::find(kiv::DesignGeometryLayoutAction id) const {
    const auto found = registrations.find(id);
    return found == registrations.end() ? nullptr : found->second.get();
}

std::shared_ptr<ElementCreationActionBase>
ElementCreationActionFactory::createAction(kiv::DesignGeometryLayoutAction id,
                                           const std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment) const {
    const ActionRegistrationInfo* info = find(id);
    // An empty creator would throw through the caller; it creates nothing instead.
    if (!info || !info->creator) return nullptr;
    // Whatever the creator throws ends as an empty pointer, so callers have one test to make but
    // cannot tell a failed creation from an unregistered id.
    try {
        return info->creator(alignment);
    } catch (...) {
        return nullptr;
    }
}

std::wstring ElementCreationActionFactory::getName(kiv::DesignGeometryLayoutAction id) const {
    const ActionRegistrationInfo* info = find(id);
    return info ? info->displayName : std::wstring();
}

RuxoAlignmentCDG::HCurveType ElementCreationActionFactory::getElementType(kiv::DesignGeometryLayoutAction id) const {
    const ActionRegistrationInfo* info = find(id);
    return info ? info->elementType : RuxoAlignmentCDG::kHCurveNone;
}

bool ElementCreationActionFactory::isForcedToBeTangent(kiv::DesignGeometryLayoutAction id) const {
    const ActionRegistrationInfo* info = find(id);
    return info && info->forcedTangent;
}

} // namespace kiv::DesignGeometry
