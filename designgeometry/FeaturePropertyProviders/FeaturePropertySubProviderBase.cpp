/*
 * Supplies neutral answers for the provider interface and builds the rest on the container names a
 * derived class returns. A visit first checks the name against that list. A synchronization runs
 * the derived class's two update passes over the same names, the asset pass before the contextual
 * ones. The derived passes publish their value objects through addOrUpdateSingleProperty, which
 * fills a new list or writes the differences into an existing one and reports both to the shared
 * journal.
 */
#include "FeaturePropertyProviders/FeaturePropertySubProviderBase.h"

#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"

#include <algorithm>

namespace kiv::DesignGeometry {

FeaturePropertySubProviderBase::~FeaturePropertySubProviderBase() = default;

void FeaturePropertySubProviderBase::setJournal(std::shared_ptr<Journal>& given) { journal = given; }

std::shared_ptr<Journal> FeaturePropertySubProviderBase::getJournal() { return journal; }

void FeaturePropertySubProviderBase::initializePropertyListContainer(PropertyListContainers&, bool) {}

void FeaturePropertySubProviderBase::updateAssetLayer(const kiv::Dom&, PropertyListContainers&) {}

void FeaturePropertySubProviderBase::updateContextualElementLayer(const std::vector<kiv::Dom>&,
                                                                  PropertyListVectorPtr&) {}

void FeaturePropertySubProviderBase::setMouseEventState(const kiv::Dom&) {}

const kiv::LocalCSTransforms* FeaturePropertySubProviderBase::getLocalEditCS() { return nullptr; }

eTypeOfStatus FeaturePropertySubProviderBase::getElementStatus(std::unique_ptr<kiv::DesignGeomElement>&, double) {
    return eTypeOfStatus(0);
}

std::shared_ptr<DataPointsChanged> FeaturePropertySubProviderBase::getDataPointsChanged() { return nullptr; }

void FeaturePropertySubProviderBase::getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>&) {}

double FeaturePropertySubProviderBase::getStartStation() { return 0.0; }

void FeaturePropertySubProviderBase::visitPropertyList(const std::string& name, PropertyListContainers& containers,
                                                       std::shared_ptr<IFeaturePropertyProviderVisitor>& visitor) {
    if (!isContainerNameUsed(name)) return;
    // This is a local copy of the pointer: the visitor can change the vector it points to, but
    // putting another vector in its place does not reach the container.
    PropertyListVectorPtr lists = containers[name].second;
    if (visitor) visitor->processPropertyList(lists);
}

bool FeaturePropertySubProviderBase::isContainerNameUsed(const std::string& name) {
    const std::vector<std::string> names = getPropertyListContainerNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

void FeaturePropertySubProviderBase::synchronizeProvider(const std::string&, PropertyListContainers& containers) {
    // The name argument is not read, and the asset pass gets a Null change description, so a
    // derived class must cope with having no details of what changed.
    updateAssetLayer(kiv::Dom(), containers);
    for (const std::string& name : getPropertyListContainerNames()) {
        PropertyListVectorPtr lists = containers[name].second;
        // The empty element list means that nothing is selected, so a derived class sees each
        // synchronization as a cleared selection.
        updateContextualElementLayer({}, lists);
    }
}

bool FeaturePropertySubProviderBase::isInSyncWithParentProvider() { return true; }

void FeaturePropertySubProviderBase::gripSelectionChange(kiv::Dom&) {}

std::vector<std::shared_ptr<IFeaturePropertyProvider>> FeaturePropertySubProviderBase::getSubProviders() { return {}; }

void FeaturePropertySubProviderBase::addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>&) {}

bool FeaturePropertySubProviderBase::addOrUpdateSingleProperty(const std::string& elemType, bool isNew,
                                                               std::shared_ptr<PropertyList>& list,
                                                               const kiv::Dom& value, bool) {
    if (!list) return true;
    // A second owner keeps the list alive until the end, even if a write below leads to the
    // caller's pointer being reset.
    const std::shared_ptr<PropertyList> target = list;
    if (isNew) {
        DG_JOURNAL_ENTRY(journal, "Add Property - " + elemType, value);
        for (const auto& [name, member] : value.objects()) target->addProperty(name, member, 3, nullptr);
        target->addProperty("ElemType", kiv::Dom(elemType), 3, nullptr);
        return true;
    }
    bool forceAll = false;
    for (const auto& [name, member] : value.objects()) {
        const auto property = target->getProperty(name);
        // A member the list lacks is added on its own and leaves forceAll as it is.
        if (!property) {
            DG_JOURNAL_ENTRY(journal, "Update Property (Add) - " + elemType, value);
            target->addProperty(name, member, 3, nullptr);
            continue;
        }
        if (!forceAll && isSamePropertyValue(property->getValue(), member)) continue;
        DG_JOURNAL_ENTRY(journal, "Property update : ", kiv::Dom(name));
        // From here on, members are written even when equal. With changed "_dataPoints" followed
        // by an unchanged "_elemId", both are set; a member before "_dataPoints" is still set only
        // if it differs.
        if (!forceAll) forceAll = name == "_dataPoints";
        property->setValue(member);
    }
    return true;
}

} // namespace kiv::DesignGeometry
