/*
 * Adapts the action base to a host geometry definition and tells the host which geometry type a
 * property draws. The action shares the definition and reads its last element to publish a changed
 * id, while its pointer handlers are empty. The binding handler finds out by dynamic cast whether
 * it holds a creation action and derives the type from that action's current element.
 */
#include "ActionBindingHandlers/FeaturePropertyActionBase_OBSOLETE.h"

#include "ActionBindingHandlers/ElementCreation/Base/ElementCreationActionBase_OBSOLETE.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "Quv_Data/DesignGeometryDef.h"

namespace kiv::DesignGeometry {

FeaturePropertyActionBase_OBSOLETE::FeaturePropertyActionBase_OBSOLETE(
    std::shared_ptr<kiv::IDesignGeometryDef>& definition)
    : definition(definition) {}

FeaturePropertyActionBase_OBSOLETE::FeaturePropertyActionBase_OBSOLETE() = default;

FeaturePropertyActionBase_OBSOLETE::~FeaturePropertyActionBase_OBSOLETE() = default;

eGeometryType FeaturePropertyActionBase_OBSOLETE::getGeometryType(const Property&) { return eGeometryType(0); }

// Each early return leaves "_modifiedIds" as it was. The result pointer is tested as well as the
// return value, since it is dereferenced next.
void FeaturePropertyActionBase_OBSOLETE::setChangingIds(int index) {
    if (index != -1 || !definition) return;
    std::unique_ptr<kiv::DesignGeomElement> last;
    if (!definition->getGeomElementAtEnd(last) || !last) return;
    setChangingIds(std::vector<kiv::Dom>{GetElemIdDom(last->getGeomElementId())});
}

void FeaturePropertyActionBase_OBSOLETE::setChangingIds(const std::string& id) {
    FeaturePropertyActionBaseAbstract::setChangingIds(id);
}

void FeaturePropertyActionBase_OBSOLETE::setChangingIds(const kiv::Dom& id) {
    FeaturePropertyActionBaseAbstract::setChangingIds(id);
}

// The qualified call is needed: an unqualified one would come back to this override without end.
// The string and Dom forms also arrive here, because the base wraps them and calls the virtual
// vector form.
void FeaturePropertyActionBase_OBSOLETE::setChangingIds(const std::vector<kiv::Dom>& ids) {
    FeaturePropertyActionBaseAbstract::setChangingIds(ids);
}

void FeaturePropertyActionBase_OBSOLETE::onMouseLocationChanging(const Property*, const kiv::Dom&, bool*) {}
// Unlike the base version, this and the escape handler leave the host's notification alone.
void FeaturePropertyActionBase_OBSOLETE::onMouseButtonUp(const Property*, const kiv::Dom&, bool*) {}
void FeaturePropertyActionBase_OBSOLETE::onMouseButtonDown(const Property*, const kiv::Dom&, bool*) {}
void FeaturePropertyActionBase_OBSOLETE::onEscapeKeyDown(const Property*, const kiv::Dom&, bool*) {}

FeaturePropertyActionBindingHandlerBase_OBSOLETE::FeaturePropertyActionBindingHandlerBase_OBSOLETE(
    std::shared_ptr<FeaturePropertyActionBase_OBSOLETE>& action)
    : FeaturePropertyActionBindingHandlerBaseAbstract(action) {}

int FeaturePropertyActionBindingHandlerBase_OBSOLETE::actionElementType() const {
    auto* creation = dynamic_cast<ElementCreationActionBase_OBSOLETE*>(action.get());
    return creation ? static_cast<int>(creation->getElementType()) : 0;
}

eGeometryType FeaturePropertyActionBindingHandlerBase_OBSOLETE::getGeometryType(const Property& property) const {
    // Tested before the element type, so the chord line of an arc gives 1, not 2. An element type
    // of 1 falls through to 0.
    if (property.getName() == "_chordLine") return eGeometryType(1);
    const int type = actionElementType();
    if (type == 2 || type == 3) return eGeometryType(type);
    return eGeometryType(0);
}

} // namespace kiv::DesignGeometry
