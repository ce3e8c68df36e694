/*
 * Connects one property provider to a host's property lists and keeps the interface properties in
 * step with the provider's data. Values set on the general list reach the handlers here, five keys
 * through a private relay list and two through direct bindings. Depending on the event, a handler
 * lets the provider refresh the lists in propertyListContainers, lets the installer rebuild or
 * sweep the UI properties bound to them, or both. currentElements and hiddenContainers carry state
 * between events. initParams must run before host events have any effect, and teardown must unbind
 * while both lists still exist, because the callbacks capture the raw manager pointer.
 */
#include "FeaturePropertySystem/FeaturePropertyMgr.h"

#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerInstaller.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/FeaturePropertyProviderVisitor.h"
#include "FeaturePropertySystem/FeaturePropertySystemCheckboxStateSerializer.h"
#include "Quv_Platform/FeatureToggles.h"

#include <algorithm>
#include <cstdint>

namespace kiv::DesignGeometry {

namespace Keys = FeaturePropertyKeys;

namespace {

// Returns a reference, so the fallback for a null property has to be a static string that outlives
// the call.
const std::string& nameOf(const kiv::Platform::Properties::Property* property) {
    static const std::string none;
    return property ? property->getName() : none;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The relay keys in wiring order with their first values and handlers.
struct RelayKey {
    const char* key;
    // These point at virtual members, so a call through them still reaches an override in a
    // derived class.
    void (FeaturePropertyMgr::*handler)(const kiv::Platform::Properties::Property*, const kiv::Dom&);
};

// The selection handler reads its value as an array, so that key starts as [0] while the others
// start as plain 0. The key is compared by its text, not by its address.
kiv::Dom relayInitialValue(const char* key) {
    if (std::string_view(key) != Keys::SelectionChanged) return kiv::Dom(static_cast<long long>(0));
    kiv::Dom selection = kiv::Dom::Array();
    selection.append(kiv::Dom(static_cast<long long>(0)));
    return selection;
}

// unbindGeneralList walks these two arrays, so they must name the same keys as the tables in
// establishGeneralCommunication. A key bound there but absent here would leave a callback holding
// a dangling manager pointer.
constexpr const char* kDirectKeys[] = {Keys::MouseEvent, Keys::ContainerVisible};
constexpr const char* kRelayKeys[] = {Keys::Resync, Keys::SelectionChanged, Keys::ResyncWithChangeInfo, Keys::Undo,
                                      Keys::SuppressPropsName};

} // namespace

// The record "bindChanged - <name>" = {key: value} with the handler's own source site.
#define QUV_JOURNAL_HANDLER(key)                                                              \
    do {                                                                                      \
        if (journal) {                                                                        \
            kiv::Dom record = kiv::Dom::Object();                                             \
            record[key] = value;                                                              \
            DG_JOURNAL_ENTRY(journal, "bindChanged - " + nameOf(property), record);           \
        }                                                                                     \
    } while (false)

// Ids accumulate over calls until clear() runs, unlike the overload below, which drops what was
// there.
void SkipOverrideBindingHandlerHelper::setElemIdsDom(const kiv::Dom& ids) {
    if (!ids.isArray()) return;
    for (const kiv::Dom& id : ids.array()) elemIds.push_back(GetElemIdDom(id.asString()));
}

void SkipOverrideBindingHandlerHelper::setElemIdsDom(std::vector<kiv::Dom>& ids) { elemIds = ids; }

// The comparison covers the whole Dom value and not just its BaseId, so an id has to come in the
// same form that GetElemIdDom produced.
bool SkipOverrideBindingHandlerHelper::isElemIdFound(const kiv::Dom& id) const {
    return std::find(elemIds.begin(), elemIds.end(), id) != elemIds.end();
}

void SkipOverrideBindingHandlerHelper::clear() { elemIds.clear(); }

FeaturePropertyMgr::FeaturePropertyMgr(std::shared_ptr<FeaturePropertyConfigurator>& configurator,
                                       std::shared_ptr<Journal> journal)
    : configurator(configurator), journal(std::move(journal)),
      skipOverrideHelper(std::make_unique<SkipOverrideBindingHandlerHelper>()) {
    installer = std::make_shared<FeaturePropertyBindingHandlerInstaller>(configurator);
    // The slot captures the raw manager pointer, so the connection is kept in connections for the
    // destructor to cut. Until initParams has set a general list, the slot returns without doing
    // anything.
    connections.add(kiv::FeaturePropertySystemCheckboxStateSerializer::Instance().signalCheckboxStateChanged.connect(
        [this](const std::string& item, const kiv::Dom& names, const bool& state) {
            onCheckBoxMenuStateChanged(item, names, state);
        }));
}

FeaturePropertyMgr::~FeaturePropertyMgr() {
    // Waiting comes first: a slot call still running on another thread uses members that the
    // following lines release.
    connections.disconnect_all(true);
    hiddenContainers.clear();
    skipOverrideHelper.reset();
    currentElements.clear();
    propertyListContainers.clear();
    // Has to precede the resets below, because it looks up the bound properties through both
    // generalPropertyList and relayPropertyList.
    unbindGeneralList();
    installer.reset();
    relayPropertyList.reset();
    journal.reset();
    configurator.reset();
    generalPropertyList.reset();
    uiPropertyList.reset();
    provider.reset();
}

void FeaturePropertyMgr::unbindGeneralList() {
    if (!generalPropertyList) return;
    // The address of the general list is the owner key that establishGeneralCommunication passed
    // to bindChanged. The same pointer must be used here or the callbacks would not be found.
    const void* key = generalPropertyList.get();
    for (const char* name : kDirectKeys) {
        if (const auto property = generalPropertyList->getProperty(name)) property->unbind(key);
    }
    // The direct keys live on the general list itself, so they are already unbound before a
    // missing relay list ends the work.
    if (!relayPropertyList) return;
    for (const char* name : kRelayKeys) {
        const auto relay = relayPropertyList->getProperty(name);
        if (!relay) continue;
        relay->unbind(key);
        // Cutting the callback alone would leave the host's property still forwarding its values
        // to the relay property, so the one-way link is removed as well.
        if (const auto source = generalPropertyList->getProperty(name)) source->unbindOneWay(relay.get());
    }
}

// The order of the steps matters. Host events are wired first, then the provider gets to see the
// custom handler map before it is installed after the defaults, and the containers are set up last
// because that step asks the installer which handlers it has. The parameters hide the members of
// the same name, hence the explicit this.
void FeaturePropertyMgr::initParams(std::shared_ptr<IFeaturePropertyProvider>& provider,
                                    std::shared_ptr<PropertyList>& uiPropertyList,
                                    std::shared_ptr<PropertyList>& generalPropertyList,
                                    std::shared_ptr<BindingHandlerMap> customHandlers) {
    this->provider = provider;
    this->uiPropertyList = uiPropertyList;
    this->generalPropertyList = generalPropertyList;
    establishGeneralCommunication(this->generalPropertyList);
    if (this->provider) this->provider->getCustomBindingHandlers(customHandlers);
    installer->installDefaultHandlers();
    installer->installHandlers(this->generalPropertyList, customHandlers);
    if (this->provider) {
        this->provider->initializePropertyListContainer(propertyListContainers, installer->hasHandlers("_gripPoint"));
        // An empty Dom takes the place of a change info, as it does in updateGeometry.
        this->provider->updateAssetLayer(kiv::Dom(), propertyListContainers);
    }
    // The first UI build names each container the provider has set up and passes no elements,
    // since nothing is selected yet.
    std::vector<std::string> names;
    names.reserve(propertyListContainers.size());
    for (const auto& entry : propertyListContainers) names.push_back(entry.first);
    installer->updateUiElements(this->uiPropertyList, propertyListContainers, names, {}, this->generalPropertyList,
                                journal);
}

// A host value on a relay key travels from the general list over a one-way binding to the relay
// property, whose change callback runs the handler. An existing relay list marks the wiring as
// done, so a second call binds nothing twice.
void FeaturePropertyMgr::establishGeneralCommunication(std::shared_ptr<PropertyList>& general) {
    if (relayPropertyList || !general) return;
    relayPropertyList = std::make_shared<PropertyList>();
    static const RelayKey relays[] = {
        {Keys::Resync, &FeaturePropertyMgr::onResyncGeometry},
        {Keys::SelectionChanged, &FeaturePropertyMgr::onSelectionChanged},
        {Keys::ResyncWithChangeInfo, &FeaturePropertyMgr::onResyncWithChangeInfoGeometry},
        {Keys::Undo, &FeaturePropertyMgr::onUndo},
        {Keys::SuppressPropsName, &FeaturePropertyMgr::onSuppress},
    };
    for (const RelayKey& relay : relays) {
        const kiv::Dom initial = relayInitialValue(relay.key);
        const auto relayProperty = relayPropertyList->addProperty(relay.key, initial, 3);
        std::shared_ptr<Property> source = general->getProperty(relay.key);
        // A property the host already has is reset to the initial value before the bindings below
        // exist, so this reset does not pass through the new relay to a handler.
        if (source) source->setValue(initial);
        else source = general->addProperty(relay.key, initial, 3);
        if (!source || !relayProperty) continue;
        source->bindOneWay(relayProperty, true, {});
        const auto handler = relay.handler;
        // The callback sits on the relay property but is registered under the general list's
        // address, which is the key unbindGeneralList uses to remove it.
        relayProperty->bindChanged(general.get(), [this, handler](const Property* property, const kiv::Dom& value) {
            (this->*handler)(property, value);
        });
    }
    const RelayKey direct[] = {
        {Keys::MouseEvent, &FeaturePropertyMgr::onMouseEvent},
        {Keys::ContainerVisible, &FeaturePropertyMgr::onContainerVisibilityChanged},
    };
    for (const RelayKey& entry : direct) {
        std::shared_ptr<Property> property = general->addProperty(entry.key, kiv::Dom(static_cast<long long>(0)), 3);
        // When nothing could be added, the property already under this key is used. Its current
        // value is kept, unlike in the relay loop above, which resets it.
        if (!property) property = general->getProperty(entry.key);
        if (!property) continue;
        const auto handler = entry.handler;
        property->bindChanged(general.get(), [this, handler](const Property* changed, const kiv::Dom& value) {
            (this->*handler)(changed, value);
        });
    }
}

// The result is a reference into the map, and the pointer it refers to may be null, so callers
// check it before use. Asking for an unknown name inserts an entry under eAssetLayer, which
// contextualContainerNames does not report.
PropertyListVectorPtr& FeaturePropertyMgr::containerLists(const std::string& name) {
    const auto found = propertyListContainers.find(name);
    if (found != propertyListContainers.end()) return found->second.second;
    return propertyListContainers.emplace(name, std::make_pair(eAssetLayer, PropertyListVectorPtr())).first->second.second;
}

// Returns copied names rather than iterators, so callers can loop over them while containerLists
// or the provider adds entries to the map.
std::vector<std::string> FeaturePropertyMgr::contextualContainerNames() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : propertyListContainers) {
        if (entry.first == eContextualLayer) names.push_back(name);
    }
    return names;
}

void FeaturePropertyMgr::onResyncGeometry(const Property* property, const kiv::Dom& value) {
    // The macro picks up journal, property and value by name from the surrounding scope, so a
    // handler that uses it must keep these parameter names.
    QUV_JOURNAL_HANDLER(Keys::Resync);
    updateGeometry();
}

// Refreshes the asset layer first and then each contextual container for the elements last
// handled. Without such elements the contextual containers stay as they are. The installer is not
// called here.
void FeaturePropertyMgr::updateGeometry() {
    if (!provider) return;
    provider->updateAssetLayer(kiv::Dom(), propertyListContainers);
    if (currentElements.empty()) return;
    // A copy, so the loop keeps a steady set of elements even if a provider call leads back to a
    // handler that assigns currentElements.
    const std::vector<kiv::Dom> elements = currentElements;
    for (const std::string& name : contextualContainerNames())
        provider->updateContextualElementLayer(elements, containerLists(name));
}

void FeaturePropertyMgr::onResyncWithChangeInfoGeometry(const Property* property, const kiv::Dom& value) {
    QUV_JOURNAL_HANDLER(Keys::ResyncWithChangeInfo);
    updateGeometryWithChangeInfo(value);
}

// Brings the provider, the UI and the contextual lists up to date for one change info. The skip
// ids are set before any of this work and cleared at the end, because getHandlerType consults them
// while properties are being bound.
void FeaturePropertyMgr::updateGeometryWithChangeInfo(const kiv::Dom& given) {
    // The argument may refer to the value held by a property, so a copy protects it from being
    // replaced during the calls below.
    const kiv::Dom changeInfo = given;
    skipOverrideHelper->setElemIdsDom(changeInfo[Keys::ResyncWithChangeInfoDom_SkipOverrideBindingHandler]);
    if (provider) {
        // The change info itself acts as the single element. It also ends up in currentElements,
        // and pruneByElements later resolves it to the element ids it contains.
        const std::vector<kiv::Dom> elements{changeInfo};
        provider->updateAssetLayer(changeInfo, propertyListContainers);
        provider->updateContextualElementLayer(elements, containerLists(Keys::ContextualElementLevel));
        std::vector<std::string> names{Keys::ContextualElementLevel};
        std::vector<std::string> synced;
        for (const std::string& name : contextualContainerNames()) {
            for (const auto& sub : provider->getSubProviders()) {
                // A sub-provider refreshes a container here only if it uses that name and follows
                // its parent; others are left to update on their own terms.
                if (!sub || !sub->isContainerNameUsed(name) || !sub->isInSyncWithParentProvider()) continue;
                sub->updateContextualElementLayer(elements, containerLists(name));
                names.push_back(name);
                synced.push_back(name);
            }
        }
        // These three containers take part in the UI update but not in the pruning, so they are
        // appended last and cut off again afterwards. With one synced container, names grows from
        // 2 to 5 entries and returns to 2.
        names.insert(names.end(), {Keys::GripLevel, Keys::MarkupLevel, Keys::PIGripLevel});
        installer->updateUiElements(uiPropertyList, propertyListContainers, names, elements, generalPropertyList,
                                    journal);
        currentElements = elements;
        names.resize(names.size() - 3);
        for (const std::string& name : names) {
            // Besides ContextualElementLevel, names now holds just the synced containers. Pruning
            // therefore touches ContextualElementLevel alone, and not even that if a sub-provider
            // has refreshed it.
            if (!contains(synced, name)) pruneByElements(containerLists(name), currentElements);
        }
        // Follows the pruning, since dropping a list can leave UI properties with nothing bound to
        // them.
        installer->removeUnboundUiElements(uiPropertyList);
    }
    if (skipOverrideHelper) skipOverrideHelper->clear();
}

// Drops the lists whose _elemId is not among the ids. With ids A and B, lists for A, for C and
// without an _elemId leave the first and the third. Null lists stay too, and an empty elements
// vector means no pruning rather than dropping everything.
void FeaturePropertyMgr::pruneByElements(PropertyListVectorPtr& lists, const std::vector<kiv::Dom>& elements) {
    if (!lists || elements.empty()) return;
    std::vector<kiv::Dom> ids = elements;
    // Only the first entry decides how the vector is read. If its change info yields no ids, each
    // list that has an _elemId is dropped.
    if (ids.front()[Keys::BaseId].asString().empty())
        ids = FeaturePropertyBindingHandlerInstaller::changeInfoElementIds(elements.front());
    const auto notConcerned = [&ids](const std::shared_ptr<PropertyList>& list) {
        if (!list) return false;
        const auto elemId = list->getProperty("_elemId");
        if (!elemId) return false;
        return std::find(ids.begin(), ids.end(), elemId->getValue()) == ids.end();
    };
    // Released after the vector is consistent again: a list's teardown may reach back into it.
    PropertyListVector released;
    // The partition is stable because the order of the lists carries meaning: onUndo acts on the
    // last one.
    auto kept = std::stable_partition(lists->begin(), lists->end(), [&](const auto& list) { return !notConcerned(list); });
    released.assign(std::make_move_iterator(kept), std::make_move_iterator(lists->end()));
    lists->erase(kept, lists->end());
}

// Signals a refresh by giving the property a different value each time: 7 becomes 8, and a value
// that does not read as a number counts as 0 and becomes 1. A host without this property gets no
// signal.
void FeaturePropertyMgr::synchronizeUi() {
    if (!generalPropertyList) return;
    const auto property = generalPropertyList->getProperty(Keys::SynchronizeUi);
    if (!property) return;
    const auto next = static_cast<std::uint64_t>(property->getValue().asInt(0)) + 1;  // wraps, never overflows
    property->setValue(kiv::Dom(static_cast<long long>(next)));
}

void FeaturePropertyMgr::removeBoundUiProperties(const Property& property) {
    if (!uiPropertyList) return;
    // The names removed are those of the bound UI properties, which need not equal the name of the
    // property passed in.
    for (const auto& bound : property.getBoundProperties()) uiPropertyList->removeProperty(bound->getName());
}

void FeaturePropertyMgr::removeBoundUiProperties(const PropertyList& list) {
    // Holding the properties in a separate vector keeps them alive and the loop valid, even if
    // removing a UI property changes the list being read.
    std::vector<std::shared_ptr<Property>> properties;
    properties.reserve(list.getProperties().size());
    for (const auto& entry : list.getProperties()) properties.push_back(entry.second);
    for (const auto& property : properties) removeBoundUiProperties(*property);
}

// The containers stay in the map with their layer; just their vectors are emptied. Passing
// noUiSync leaves the refresh signal to the caller, which helps when more changes follow.
void FeaturePropertyMgr::clearContainers(const std::vector<std::string>& keep, bool noUiSync) {
    for (auto& [name, entry] : propertyListContainers) {
        if (contains(keep, name) || !entry.second) continue;
        const PropertyListVectorPtr lists = entry.second;
        // The UI properties are found through the lists' bindings, so they must be removed before
        // the vector is cleared. The snapshot guards the loop against changes to the vector in the
        // meantime.
        const PropertyListVector snapshot = *lists;
        for (const auto& list : snapshot) {
            if (list) removeBoundUiProperties(*list);
        }
        lists->clear();
    }
    if (!noUiSync) synchronizeUi();
}

void FeaturePropertyMgr::clearContextualLayers() {
    for (auto& [name, entry] : propertyListContainers) {
        if (entry.first == eContextualLayer && entry.second) entry.second->clear();
    }
}

// Feeds the visibility handler two made-up records, first "off", which removes the UI properties,
// then "on", which builds them again. Since "on" erases the name from hiddenContainers, a
// container that was hidden beforehand ends up visible.
void FeaturePropertyMgr::refreshContainers(const std::vector<std::string>& names) {
    kiv::Dom containerNames = kiv::Dom::Array();
    for (const std::string& name : names) containerNames.append(name);
    for (const char* state : {"off", "on"}) {
        kiv::Dom entry = kiv::Dom::Object();
        entry["ContainerName"] = containerNames;
        entry["ContainerState"] = state;
        kiv::Dom record = kiv::Dom::Object();
        record[Keys::ContainerNameAndState].append(std::move(entry));
        // The null property marks an internal call, which the handler does not journal as a host
        // event.
        onContainerVisibilityChanged(nullptr, record);
    }
}

void FeaturePropertyMgr::pushCustomBindingHandlers(const std::shared_ptr<BindingHandlerMap>& handlers, bool replace) {
    if (!installer || !handlers) return;
    installer->pushHandlers(generalPropertyList, handlers, replace);
    // The map's keys are property names. Matching properties are taken out of the contextual
    // element lists so that none made under the previous set of handlers remains there.
    removePropertiesUsingBindingHandlers(containerLists(Keys::ContextualElementLevel), *handlers);
    synchronizeUi();
}

void FeaturePropertyMgr::popCustomBindingHandlers(const std::shared_ptr<BindingHandlerMap>& handlers) {
    if (!installer || !handlers) return;
    installer->popHandlers(handlers);
    // Popping needs the same cleanup as pushing, as these properties may still depend on the
    // handlers just taken away.
    removePropertiesUsingBindingHandlers(containerLists(Keys::ContextualElementLevel), *handlers);
    synchronizeUi();
}

void FeaturePropertyMgr::removePropertiesUsingBindingHandlers(const PropertyListVectorPtr& lists,
                                                              const BindingHandlerMap& handlers) {
    if (lists) {
        const PropertyListVector snapshot = *lists;
        for (const auto& entry : handlers) {
            for (const auto& list : snapshot) {
                if (list) list->removeProperty(entry.first);
            }
        }
    }
    // Runs even when there are no lists, so callers can rely on the sweep in either case.
    installer->removeUnboundUiElements(uiPropertyList);
}

void FeaturePropertyMgr::markDone() { connections.disconnect_all(false); }

// Updates the provider's contextual data, then the UI, and only then prunes lists of elements no
// longer selected.
void FeaturePropertyMgr::onSelectionChanged(const Property* property, const kiv::Dom& value) {
    QUV_JOURNAL_HANDLER(Keys::SelectionChanged);
    const std::vector<kiv::Dom> selection = value.array();
    const std::vector<std::string> contextual = contextualContainerNames();
    // An empty selection clears the UI but returns early, so currentElements and the container
    // contents still reflect the previous selection.
    if (selection.empty()) {
        for (std::size_t i = 0; i < contextual.size(); ++i) installer->clearUiElements(uiPropertyList);
        return;
    }
    std::vector<std::string> names;
    if (provider) {
        provider->updateContextualElementLayer(selection, containerLists(Keys::ContextualElementLevel));
        // A hidden container still gets fresh data from the provider; leaving its name out merely
        // keeps its UI properties from being built.
        if (!contains(hiddenContainers, Keys::ContextualElementLevel)) names.push_back(Keys::ContextualElementLevel);
        // The names are collected again instead of reusing contextual, because the provider update
        // above may have added containers.
        for (const std::string& name : contextualContainerNames()) {
            for (const auto& sub : provider->getSubProviders()) {
                if (!sub || !sub->isContainerNameUsed(name) || !sub->isInSyncWithParentProvider()) continue;
                sub->updateContextualElementLayer(selection, containerLists(name));
                // A container the user switched off stays off.
                if (!contains(hiddenContainers, name)) names.push_back(name);
            }
        }
    }
    installer->updateUiElements(uiPropertyList, propertyListContainers, names, selection, generalPropertyList, journal);
    currentElements = selection;
    // With this toggle on, neither the pruning nor the sweep below takes place, so lists of
    // earlier elements can remain.
    if (kiv::FeatureToggles::instance().isEnabled(kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), 0))
        return;
    for (const std::string& name : contextualContainerNames()) {
        if (name == Keys::ContextualGripCrossDimensioningLevel) continue;
        pruneByElements(containerLists(name), currentElements);
    }
    installer->removeUnboundUiElements(uiPropertyList);
}

void FeaturePropertyMgr::onGripSelectionChanged(const Property*, kiv::Dom& gripSelection) {
    if (provider) provider->gripSelectionChange(gripSelection);
}

void FeaturePropertyMgr::onMouseEvent(const Property* property, const kiv::Dom& value) {
    QUV_JOURNAL_HANDLER(Keys::MouseEvent);
    if (provider) provider->setMouseEventState(value);
}

// Removes the UI properties bound to the last contextual element list. The list itself stays in
// its container.
void FeaturePropertyMgr::onUndo(const Property* property, const kiv::Dom& value) {
    QUV_JOURNAL_HANDLER(Keys::Undo);
    const PropertyListVectorPtr lists = containerLists(Keys::ContextualElementLevel);
    if (!lists || lists->empty()) return;
    const std::shared_ptr<PropertyList> last = lists->back();
    if (last) removeBoundUiProperties(*last);
}

// The value is an array of property names. Just the UI side of each match is removed, in the
// contextual element and asset containers; the provider's own properties remain in their lists.
void FeaturePropertyMgr::onSuppress(const Property* property, const kiv::Dom& value) {
    QUV_JOURNAL_HANDLER(Keys::SuppressPropsName);
    std::vector<std::string> names;
    for (const kiv::Dom& name : value.array()) names.push_back(name.asString());
    for (const char* container : {Keys::ContextualElementLevel, Keys::AssetLevel}) {
        const PropertyListVectorPtr lists = containerLists(container);
        if (!lists) continue;
        const PropertyListVector snapshot = *lists;
        for (const std::string& name : names) {
            for (const auto& list : snapshot) {
                if (!list) continue;
                if (const auto suppressed = list->getProperty(name)) removeBoundUiProperties(*suppressed);
            }
        }
    }
}

// Switching off removes a container's UI properties but keeps its lists, so switching on can
// rebuild the UI from them. Each entry pairs one state with an array of names, and a state other
// than "on" counts as off.
void FeaturePropertyMgr::onContainerVisibilityChanged(const Property* property, const kiv::Dom& value) {
    if (property) QUV_JOURNAL_HANDLER(Keys::ContainerVisible);
    if (!provider || value.isNull()) return;
    const kiv::Dom entries = value[Keys::ContainerNameAndState];
    if (!entries.isArray() || entries.size() == 0) return;
    bool removedAny = false;
    for (const kiv::Dom& entry : entries.array()) {
        const bool on = entry["ContainerState"].asString() == "on";
        for (const kiv::Dom& nameValue : entry["ContainerName"].array()) {
            const std::string name = nameValue.asString();
            // Recorded before the container is looked up, so a name unknown so far is remembered
            // as hidden. Two "off" events store the name twice, and a single "on" erases both.
            if (!on) hiddenContainers.push_back(name);
            else std::erase(hiddenContainers, name);
            const auto found = propertyListContainers.find(name);
            if (found == propertyListContainers.end() || !found->second.second) continue;
            const PropertyListVectorPtr lists = found->second.second;
            if (!on) {
                if (lists->empty()) continue;
                // Shared with the visitor, which fills it with the UI names while the provider
                // walks the container. Removal waits until that walk has finished.
                const auto boundNames = std::make_shared<std::vector<std::string>>();
                std::shared_ptr<IFeaturePropertyProviderVisitor> visitor =
                    std::make_shared<FeaturePropertyProviderVisitor>(boundNames);
                provider->visitPropertyList(name, propertyListContainers, visitor);
                for (const std::string& uiName : *boundNames) {
                    removedAny = true;
                    if (!uiPropertyList) continue;
                    // Journaled before the removal, while the value can still be read from the UI
                    // list.
                    DG_JOURNAL_ENTRY(journal, "Remove UI Property - " + uiName, uiPropertyList->getPropertyValue(uiName));
                    uiPropertyList->removeProperty(uiName);
                }
                continue;
            }
            // An empty container has nothing to build a UI from, so the provider fills it first.
            // One that kept its lists goes straight to the installer.
            if (lists->empty()) provider->synchronizeProvider(name, propertyListContainers);
            installer->updateUiElements(uiPropertyList, propertyListContainers, {name}, {}, generalPropertyList,
                                        journal);
        }
    }
    // One signal covers the whole batch, and it is sent only if an "off" entry found UI names to
    // remove.
    if (removedAny) synchronizeUi();
}

// Turns a check-box change into the record that onContainerVisibilityChanged reads. Setting it on
// the general list, instead of calling the handler, sends it through the same binding as a host
// event, so it is journaled too.
void FeaturePropertyMgr::onCheckBoxMenuStateChanged(const std::string&, const kiv::Dom& containerNames,
                                                    const bool& state) {
    if (!generalPropertyList) return;
    kiv::Dom entry = kiv::Dom::Object();
    entry["ContainerName"] = containerNames;
    entry["ContainerState"] = state ? "on" : "off";
    kiv::Dom record = kiv::Dom::Object();
    record[Keys::ContainerNameAndState].append(std::move(entry));
    generalPropertyList->setPropertyValue(Keys::ContainerVisible, record);
}

bool FeaturePropertyMgr::isElementWarningStatus(const kiv::Dom& elemId) {
    const PropertyListVectorPtr lists = containerLists(Keys::MarkupLevel);
    if (!lists) return false;
    for (const auto& list : *lists) {
        if (!list || list->getPropertyValue("_elemId") != elemId) continue;
        // The first list with a matching id decides, and later ones are not examined: statuses 0
        // and then 2 for the same element give false.
        return list->getPropertyValue("_typeOfStatus").asInt(0) == 2;
    }
    return false;
}

// Searches from the last attached handler backwards. For feature handlers A then B, the result is
// B's type, or A's while the element's override is being skipped. An exception gives 0, the same
// as finding no feature handler.
eHandlerType FeaturePropertyMgr::getHandlerType(const Property* property,
                                                const std::vector<std::shared_ptr<IPropertyBindingHandler>>& handlers) {
    try {
        const auto count = std::count_if(handlers.begin(), handlers.end(), [](const auto& handler) {
            return dynamic_cast<FeaturePropertyBindingHandlerBase*>(handler.get()) != nullptr;
        });
        // Skipping needs at least two feature handlers; with a single one there would be nothing
        // to fall back on.
        bool skip = count > 1 && skipOverrideBindingHandler(property);
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
            auto* handler = dynamic_cast<FeaturePropertyBindingHandlerBase*>(it->get());
            if (!handler) continue;
            if (skip) {
                skip = false;
                continue;
            }
            return handler->getHandlerType();
        }
    } catch (...) {
    }
    return eHandlerType(0);
}

// The element id comes from the property's owning instance. Outside a change-info resync the
// helper holds no ids, so the answer is false.
bool FeaturePropertyMgr::skipOverrideBindingHandler(const Property* property) {
    if (!property || !property->getInstance() || !skipOverrideHelper) return false;
    return skipOverrideHelper->isElemIdFound(property->getInstance()->getPropertyValue("_elemId"));
}

} // namespace kiv::DesignGeometry
