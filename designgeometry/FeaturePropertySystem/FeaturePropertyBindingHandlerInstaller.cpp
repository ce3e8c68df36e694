/*
 * Keeps a registry of binding handlers per property name and uses it to give published properties
 * their counterparts in a UI property list. The registry is filled from a fixed table in two
 * groups and from custom handlers. updateUiElements then walks the published lists and makes a UI
 * property for each entry whose name is registered, so handlers have to be installed before it
 * runs. Memos of finished lists let later calls pass over them, and registryRevision makes those
 * memos stale when handlers are installed. The ids of the last update decide when UI properties
 * without bindings are removed.
 */
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerInstaller.h"

#include "ActionBindingHandlers/FeaturePropertyActionBindingHandlerBase.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "FeaturePropertySystem/AnnoBindingHandlers.h"
#include "FeaturePropertySystem/FeaturePropertyConfigurator.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/GizmoBindingHandlers.h"
#include "FeaturePropertySystem/GripBindingHandlers.h"
#include "FeaturePropertySystem/ThemingBindingHandlers.h"
#include "Quv_Platform/FeatureToggles.h"

#include <algorithm>
#include <typeinfo>

namespace kiv::DesignGeometry {
namespace {

using Handler = std::shared_ptr<kiv::Platform::Properties::IPropertyBindingHandler>;

// Gives table rows a common function signature, so that a handler is constructed only when its row
// is installed, and anew for each installation.
template <typename T>
Handler make() {
    return std::make_shared<T>();
}

// The gizmos' fixed drawing configuration.
template <typename T>
Handler makeGizmo() {
    return std::make_shared<T>(0.5, true, kiv::Color{0, 0, 0, 0}, 1.4, false, std::wstring());
}

// Named because installGroup has to recognise this one row and tie it to a feature toggle.
constexpr char kTestStationsInPlanView[] = "_test_stations_in_plan_view";

} // namespace

const std::vector<FeaturePropertyBindingHandlerInstaller::DefaultHandlerEntry>&
FeaturePropertyBindingHandlerInstaller::defaultHandlerTable() {
    using namespace Anno;
    using namespace Theming;
    // Each row holds a property name, its install group and a factory. installDefaultHandlers
    // takes group 1 and installHandlers group 2. "_midMarkupPt" stands in both groups so that
    // either call alone registers it; when both run, the second finds the name taken and skips it.
    static const std::vector<DefaultHandlerEntry> table = {
        {"_area", 1, make<AreaAnnoBindingHandler>},
        {"_totalLength", 1, make<TotalLengthAnnoBindingHandler>},
        {"_station", 1, make<TotalLengthAnnoBindingHandler>},
        {"_vLowLength", 1, make<LengthAnnoBindingHandler>},
        {"_vHighLength", 1, make<LengthAnnoBindingHandler>},
        {"_vHeightLength", 1, make<LengthAnnoBindingHandler>},
        {"_length", 2, make<LengthAnnoBindingHandler>},
        {"_arcLength", 2, make<LengthAnnoBindingHandler>},
        {"_lengthOnViewDir", 2, make<LengthAnnoBindingHandler>},
        {"_arcLengthOnViewDir", 2, make<LengthAnnoBindingHandler>},
        {"_hLowLength", 2, make<LengthAnnoBindingHandler>},
        {"_stations", 1, make<MultiAnnosBindingHandler>},
        {"_elevations", 1, make<MultiAnnosBindingHandler>},
        {"_superelevation_stations", 1, make<MultiAnnosBindingHandler>},
        {"_stations_in_plan_view", 1, make<MultiAnnosBindingHandler>},
        {kTestStationsInPlanView, 1, make<MultiAnnosBindingHandler>},
        {"_designSpeedAnnotations", 1, make<MultiAnnosBindingHandler>},
        {"_stations_in_isometric_view", 1, make<ValueAnnoBindingHandler>},
        {"_elevations_in_isometric_view", 1, make<ValueAnnoBindingHandler>},
        {"_hStation", 1, make<ValueAnnoBindingHandler>},
        {"_speed", 1, make<ValueAnnoBindingHandler>},
        {"_stationDom", 1, make<DoubleValueAnnoDomBindingHandler>},
        {"_xDimensionAtStartDom", 2, make<DoubleValueAnnoDomBindingHandler>},
        {"_xDimensionStationAtStartDom", 2, make<DoubleValueAnnoDomBindingHandler>},
        {"_xDimensionAtMiddleDom", 2, make<DoubleValueAnnoDomBindingHandler>},
        {"_xDimensionStationAtMiddleDom", 2, make<DoubleValueAnnoDomBindingHandler>},
        {"_xDimensionAtEndDom", 2, make<DoubleValueAnnoDomBindingHandler>},
        {"_xDimensionStationAtEndDom", 2, make<DoubleValueAnnoDomBindingHandler>},
        {"_xDimensionAtGripDom", 2, make<DoubleValueAnnoDomBindingHandler>},
        {"_xDimensionStationAtGripDom", 2, make<DoubleValueAnnoDomBindingHandler>},
        {"_angle", 1, make<AngleAnnoBindingHandler>},
        {"_spiralLength", 2, make<SpiralLengthAnnoBindingHandler>},
        {"_radius", 2, make<RadiusAnnoBindingHandler>},
        {"_aValue", 2, make<AValueAnnoBindingHandler>},
        {"_piDistance", 2, make<PIDistanceAnnoBindingHandler>},
        {"_closeLine", 1, make<CloseLineAnnoBindingHandler>},
        {"_pvVCurveLength", 1, make<PVHorizontalLengthAnnoBindingHandler>},
        {"_pvLength", 1, make<PVHorizontalLengthAnnoBindingHandler>},
        {"_pvVCurveKValue", 1, make<PVDoubleValueAnnoBindingHandler>},
        {"_pvGrade", 1, make<PVDoubleValueAnnoBindingHandler>},
        {"_pvVCurveStartPointStation", 1, make<PVVCurveStartPointStnElevAnnoBindingHandler>},
        {"_pvVCurveStartPointElev", 1, make<PVVCurveStartPointStnElevAnnoBindingHandler>},
        {"_pvVCurveEndPointStation", 1, make<PVVCurveEndPointStnElevAnnoBindingHandler>},
        {"_pvVCurveEndPointElev", 1, make<PVVCurveEndPointStnElevAnnoBindingHandler>},
        {"_pvCriticalPointText", 1, make<PVHACriticalPointAnnoBindingHandler>},
        {"_assetLevelThemeArea", 1, make<AssetLevelThemingBindingHandler>},
        {"_xAssetPath", 2, make<CustomPolygonThemingBindingHandler>},
        {"_elemLevelThemeArea", 2, make<ElemLevelThemingBindingHandler>},
        {"_gripPoint", 1, make<GripBindingHandler>},
        {"_piGrip", 1, make<PIGripBindingHandler>},
        {"_midMarkupPt", 1, make<MidPointGripBindingHandler>},
        {"_midMarkupPt", 2, make<MidPointGripBindingHandler>},
        {"_pvVCurveStartPoint", 1, make<PVGripBindingHandler>},
        {"_pvVCurveEndPoint", 1, make<PVGripBindingHandler>},
        {"_pvPVIGripPoint", 1, make<PVPVIGripBindingHandler>},
        {"_dataPoints", 2, makeGizmo<HelperGizmoBindingHandler>},
        {"_chordLine", 2, makeGizmo<ChordLineHelperGizmoBindingHandler>},
        {"_highlightPoints", 1, makeGizmo<HighlightHelperGizmoBindingHandler>},
        {"_vaPVIDataPoints", 1, makeGizmo<PVIHelperGizmoBindingHandler>},
        {"_markupDataPoints", 2, makeGizmo<MarkupGizmoBindingHandler>},
        {"_vaMarkupDataPoints", 1, makeGizmo<VAMarkupGizmoBindingHandler>},
        {"_pvMarkupDataPoints", 1, makeGizmo<PVMarkupGizmoBindingHandler>},
        {"_pvCulvertDataPoint", 1, make<DesignGeometryClueBindingHandler>},
        {"_typeOfClueAtStartDom", 2, make<DesignGeometryClueBindingHandler>},
        {"_typeOfClueAtEndDom", 2, make<DesignGeometryClueBindingHandler>},
        {"_statusLine", 1, make<StatusLineBindingHandler>},
    };
    return table;
}

FeaturePropertyBindingHandlerInstaller::FeaturePropertyBindingHandlerInstaller(
    std::shared_ptr<FeaturePropertyConfigurator> configurator)
    : configurator(std::move(configurator)) {}

FeaturePropertyBindingHandlerInstaller::~FeaturePropertyBindingHandlerInstaller() { configurator.reset(); }

void FeaturePropertyBindingHandlerInstaller::installGroup(int group) {
    // Raised even if no row ends up installed, which costs one full walk of the lists at the next
    // update but can't leave a memo wrongly valid.
    ++registryRevision;
    for (const DefaultHandlerEntry& entry : defaultHandlerTable()) {
        if (entry.group != group) continue;
        if (entry.name == std::string_view(kTestStationsInPlanView) &&
            !kiv::FeatureToggles::instance().isEnabled(
                kiv::FeatureToggles::featureName<kiv::FeatureToggles::CDG>(), 5))
            continue;
        // Without a configurator no row of the table is installed; custom handlers do not pass
        // through this test. The section is asked about only now, so turning it off later does not
        // remove a handler already registered.
        if (!configurator || !configurator->isSectionOn(entry.name)) continue;
        // A name that is already registered keeps its handlers, so installing a group twice adds
        // nothing. A custom handler registered earlier under the same name also keeps the default
        // one out.
        if (handlerRegistry.count(entry.name) != 0) continue;
        handlerRegistry[entry.name] = BindingHandlerList{entry.make()};
    }
}

void FeaturePropertyBindingHandlerInstaller::installDefaultHandlers() { installGroup(1); }

void FeaturePropertyBindingHandlerInstaller::installHandlers(const std::shared_ptr<PropertyList>& generalPropertyList,
                                                             std::shared_ptr<BindingHandlerMap> customHandlers) {
    // Has to precede the custom handlers: they are appended behind the default one of the same
    // name, whereas in the other order installGroup would find the name taken and leave the
    // default out.
    installGroup(2);
    if (!customHandlers) return;
    // Appending to a name that already exists leaves the registry's size unchanged, so the
    // revision is what tells isUiComplete about it.
    ++registryRevision;
    for (const auto& [name, handlers] : *customHandlers) {
        // Creates the entry even when the given list is empty, and the name then counts as
        // registered in installGroup and updateUiElements.
        BindingHandlerList& registered = handlerRegistry[name];
        for (const auto& handler : handlers) {
            registered.push_back(handler);
            if (auto* custom = dynamic_cast<FeaturePropertyCustomBindingHandlerBase*>(handler.get())) {
                // The setter gets a pointer of its own, so the caller's const one stays untouched.
                std::shared_ptr<PropertyList> general = generalPropertyList;
                custom->setActionPropList(general);
            }
        }
    }
}

void FeaturePropertyBindingHandlerInstaller::installAllHandlers(
    const std::shared_ptr<PropertyList>& generalPropertyList, std::shared_ptr<BindingHandlerMap> customHandlers) {
    // Comes first for the same reason as in installHandlers: custom handlers under a group 1 name
    // would otherwise keep the default handler out.
    installDefaultHandlers();
    installHandlers(generalPropertyList, std::move(customHandlers));
}

void FeaturePropertyBindingHandlerInstaller::pushHandlers(const std::shared_ptr<PropertyList>& generalPropertyList,
                                                          const std::shared_ptr<BindingHandlerMap>& handlers,
                                                          bool replace) {
    if (!generalPropertyList || !handlers) return;
    // Qualified because the plain name would call this method again.
    FeaturePropertyCreator::pushHandlers(generalPropertyList, handlers, replace);
    for (const auto& [name, given] : *handlers) {
        const auto entry = handlerRegistry.find(name);
        if (entry == handlerRegistry.end()) continue;
        for (const auto& handler : given) {
            // Handlers are matched by identity, not by type. Only one that is registered under
            // this very name gets the general list as its action list.
            if (std::find(entry->second.begin(), entry->second.end(), handler) == entry->second.end()) continue;
            if (auto* custom = dynamic_cast<FeaturePropertyCustomBindingHandlerBase*>(handler.get())) {
                std::shared_ptr<PropertyList> general = generalPropertyList;
                custom->setActionPropList(general);
            }
        }
    }
}

// Lists the added ids before the modified ones and keeps duplicates: "a" added with "b" and "a"
// modified gives a, b, a. The order matters because updateUiElements compares the result with the
// previous ids element by element.
std::vector<kiv::Dom> FeaturePropertyBindingHandlerInstaller::changeInfoElementIds(const kiv::Dom& changeInfo) {
    std::vector<kiv::Dom> ids;
    for (const char* member : {FeaturePropertyKeys::ResyncWithChangeInfoDom_Added,
                               FeaturePropertyKeys::ResyncWithChangeInfoDom_Modified}) {
        for (const kiv::Dom& id : changeInfo[member].array()) ids.push_back(GetElemIdDom(id.asString()));
    }
    return ids;
}

void FeaturePropertyBindingHandlerInstaller::updateUiElements(
    const std::shared_ptr<PropertyList>& uiPropertyList, PropertyListContainers& containers,
    const std::vector<std::string>& containerNames, const std::vector<kiv::Dom>& elementIds,
    const std::shared_ptr<PropertyList>& generalPropertyList, std::shared_ptr<Journal> journal) {
    // Stored before anything is removed, since removeUnboundUiElements writes to it. It stays in
    // place for a later clearUiElements.
    this->journal = std::move(journal);
    std::vector<kiv::Dom> ids = elementIds;
    if (!ids.empty()) {
        // A first entry without a base id is taken as a change record, and the ids are then read
        // from that entry alone. Further entries are ignored in that case.
        if (ids.front()[FeaturePropertyKeys::BaseId].asString().empty()) ids = changeInfoElementIds(elementIds.front());
        // The same set as last time keeps its UI properties, but lists made again since (a line
        // turned arc during a drag) still get theirs below.
        if (ids != lastElementIds) removeUnboundUiElements(uiPropertyList);
    }
    // Lists that did not change since they got all their UI properties, while those are still
    // in the UI list, are passed over: a drag changes a few lists of the hundreds published. Only
    // plain lists and this class's own creation qualify, whose behaviour is known.
    const auto isPlain = [](const PropertyList& list) { return typeid(list) == typeid(PropertyList); };
    // The null test comes first because isPlain needs a list to look at. It also keeps the later
    // dereferences of the UI list, which happen only for memoized lists, away from a null pointer.
    const bool memoize = uiPropertyList && typeid(*this) == typeid(FeaturePropertyBindingHandlerInstaller) &&
                         isPlain(*uiPropertyList);
    // Holds shared pointers, so a property stays alive while it is being handled even if a
    // callback removes it from its list. The vector is reused from list to list.
    std::vector<std::shared_ptr<Property>> properties;
    std::size_t visited = 0;
    for (const std::string& containerName : containerNames) {
        const PropertyListVectorPtr lists = containers[containerName].second;
        if (!lists) continue;
        // A copy, because callbacks during the walk may add or remove lists in the container;
        // iterating over the original could then fail.
        const PropertyListVector snapshot = *lists;
        for (const auto& list : snapshot) {
            if (!list) continue;
            // Counts the passed-over lists too, because the clean-up of the memos below compares
            // their number with all lists still published.
            ++visited;
            const bool plain = memoize && isPlain(*list);
            if (plain && isUiComplete(*list, *uiPropertyList)) continue;
            // Both revisions are read before any UI property is made. If a callback changes the
            // list or installs handlers meanwhile, the memo carries the older number and the next
            // update walks the list again.
            const std::uint64_t revision = list->getRevision();
            const std::uint64_t registry = registryRevision;
            // Host callbacks run while UI properties are announced and may change the list.
            properties.clear();
            for (const auto& entry : list->getProperties()) {
                if (handlerRegistry.count(entry.first) != 0) properties.push_back(entry.second);
            }
            ListMemo memo;
            // Starts false for a list that does not qualify, so such a list never gets a memo and
            // is walked on every update.
            bool complete = plain;
            for (const auto& property : properties) {
                if (property->getInstance() != list.get()) {  // removed meanwhile
                    complete = false;
                    continue;
                }
                if (!plain) {
                    createUiElement(uiPropertyList, property, generalPropertyList);
                    continue;
                }
                const std::shared_ptr<Property> element = makeOrFindUiElement(uiPropertyList, property, generalPropertyList);
                // The first half is a weak reference, so a memo does not keep a removed UI
                // property alive. The raw pointer beside it may be used only after that reference
                // is found unexpired.
                if (element) memo.elements.emplace_back(element, element.get());
                else complete = false;
            }
            if (!complete) {
                // Drops an older memo as well, so that the list is walked again next time and the
                // missing UI properties get another chance.
                listMemos.erase(list.get());
                continue;
            }
            memo.list = list;
            memo.revision = revision;
            memo.registryRevision = registry;
            memo.registrySize = handlerRegistry.size();
            memo.ui = uiPropertyList.get();
            listMemos[list.get()] = std::move(memo);
        }
    }
    // Forgets the lists that are gone once they outnumber those still published.
    if (listMemos.size() > 2 * visited + 64) {
        // With 100 lists visited the sweep starts at 265 memos. The fixed margin of 64 spares
        // small models from repeated sweeps. Erasing returns the next position, which is why only
        // the other branch advances.
        for (auto it = listMemos.begin(); it != listMemos.end();) {
            if (it->second.list.expired()) it = listMemos.erase(it);
            else ++it;
        }
    }
    // Basis of the comparison in the next update. An empty set stored here makes clearUiElements
    // do nothing until an update brings ids again.
    lastElementIds = std::move(ids);
}

// Tells whether a list can be passed over. The list's own revision, the UI list, and the
// registry's revision and size must all match the memo: a list that went from revision 7 to 8 is
// walked again. The size also catches names added to the registry without raising
// registryRevision. A list with no registered names has a memo without elements, which passes the
// last test, so it is skipped too.
bool FeaturePropertyBindingHandlerInstaller::isUiComplete(const PropertyList& list, const PropertyList& ui) const {
    const auto found = listMemos.find(&list);
    if (found == listMemos.end()) return false;
    const ListMemo& memo = found->second;
    // The memo's list still lives, so it is the one at this address (the caller holds `list`).
    if (memo.list.expired() || memo.revision != list.getRevision() || memo.ui != &ui ||
        memo.registryRevision != registryRevision || memo.registrySize != handlerRegistry.size())
        return false;
    // A UI property still in the list answers its name there: none was removed since. One that
    // has not expired is the object at its address; nothing here can release it meanwhile.
    return std::all_of(memo.elements.begin(), memo.elements.end(), [&ui](const auto& element) {
        return !element.first.expired() && element.second->getInstance() == &ui;
    });
}

void FeaturePropertyBindingHandlerInstaller::clearUiElements(const std::shared_ptr<PropertyList>& uiPropertyList) {
    // After a clear the set is empty, so a second call returns here until updateUiElements has
    // stored ids again.
    if (lastElementIds.empty()) return;
    removeUnboundUiElements(uiPropertyList);
    lastElementIds.clear();
}

void FeaturePropertyBindingHandlerInstaller::removeUnboundUiElements(
    const std::shared_ptr<PropertyList>& uiPropertyList) {
    if (!uiPropertyList) return;
    // Names are collected first because removing a property while walking the same collection
    // would disturb the iteration. Properties that still have bindings stay in the list.
    std::vector<std::string> unbound;
    for (const auto& [name, property] : uiPropertyList->getProperties()) {
        if (!property->hasBindingProperties()) unbound.push_back(name);
    }
    for (const std::string& name : unbound) {
        uiPropertyList->removeProperty(name);
        if (journal) journal->addEntry("Remove Handler Properties", kiv::Dom(name), "", 0, "");
    }
}

} // namespace kiv::DesignGeometry
