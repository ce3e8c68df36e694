// A provider for driving FeaturePropertyMgr without an alignment: the test (or bench, or fuzz
// target) prepares the lists that each pass publishes. It records the calls it receives.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertyProviders/PropertyValueRecords.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/Properties.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakeprovider {

using kiv::DesignGeometry::PropertyListContainers;
using kiv::DesignGeometry::PropertyListVector;
using kiv::DesignGeometry::PropertyListVectorPtr;
using kiv::Platform::Properties::PropertyList;

// SubId is present even when empty. The provider finds a list again by comparing its whole
// "_elemId" with GetElemIdDom(base), so an id with another SubId would not match there.
inline kiv::Dom elemId(const std::string& base, const std::string& sub = std::string()) {
    kiv::Dom id = kiv::Dom::Object();
    id["BaseId"] = base;
    id["SubId"] = sub;
    return id;
}

// A list of one element: "_elemId", "ElemType" and the given properties in order.
inline std::shared_ptr<PropertyList> makeList(const kiv::Dom& id, const std::string& elemType,
                                              const std::vector<std::pair<std::string, kiv::Dom>>& properties) {
    auto list = std::make_shared<PropertyList>();
    list->addProperty("_elemId", id, 3);
    list->addProperty("ElemType", kiv::Dom(elemType), 3);
    // Added after the two fixed properties and in the order given, which is why the parameter is a
    // vector of pairs and not a map.
    for (const auto& [name, value] : properties) list->addProperty(name, value, 3);
    return list;
}

// Tests set the public fields first, and the manager's calls then copy from them into the
// containers it passes in. The interface calls that publish, visit or change something leave their
// name in calls; plain queries such as isContainerNameUsed do not.
class FakeFeaturePropertyProvider : public kiv::DesignGeometry::IFeaturePropertyProvider {
public:
    using Layer = kiv::DesignGeometry::eClassificationLayer;

    // Containers made by initializePropertyListContainer.
    std::vector<std::pair<std::string, Layer>> containerNames = {
        {"AssetLevel", kiv::DesignGeometry::eAssetLayer},
        {"MarkupLevel", kiv::DesignGeometry::eAssetLayer},
        {"MarkupGripLevel", kiv::DesignGeometry::eAssetLayer},
        {"GripLevel", kiv::DesignGeometry::eAssetLayer},
        {"PIGripLevel", kiv::DesignGeometry::eAssetLayer},
        {"ContextualElementLevel", kiv::DesignGeometry::eContextualLayer},
    };
    // Published by a full asset pass (null change info), container by container.
    std::map<std::string, PropertyListVector> assetLists;
    // Makes the list of one element for the contextual pass and for changed elements; without it
    // nothing is published there.
    std::function<std::shared_ptr<PropertyList>(const std::string& baseId)> makeElementList;
    // Containers a change info's elements are republished in (their list replaced), and the
    // list made there (makeElementList when empty).
    std::vector<std::string> changeContainers;
    // Kept apart from makeElementList so that a test can tell a list republished after a change
    // from one made by the contextual pass.
    std::function<std::shared_ptr<PropertyList>(const std::string& baseId)> makeChangedList;
    // Null means that getCustomBindingHandlers leaves the caller's map as it is.
    std::shared_ptr<kiv::DesignGeometry::BindingHandlerMap> customHandlers;
    std::vector<std::shared_ptr<kiv::DesignGeometry::IFeaturePropertyProvider>> subProviders;
    std::vector<std::string> usedContainers;  // for isContainerNameUsed; empty: the made containers
    bool inSync = true;
    // Contextual pass: replace the lists of elements already shown (a list made anew).
    bool remakeContextual = false;

    // Grows in call order and is not cleared here. Some entries carry detail, such as
    // "updateAssetLayer(null)" for a full pass or the container name after a visit.
    std::vector<std::string> calls;
    kiv::Dom mouseState;
    bool gripListsWanted = false;

    void setJournal(std::shared_ptr<kiv::DesignGeometry::Journal>& given) override { journal = given; }
    std::shared_ptr<kiv::DesignGeometry::Journal> getJournal() override { return journal; }

    // Puts a new empty vector under each name, so a holder of an earlier vector keeps the old
    // lists. The grip flag is only recorded; the grip containers are made either way.
    void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) override {
        calls.push_back("initializePropertyListContainer");
        gripListsWanted = withGrips;
        for (const auto& [name, layer] : containerNames)
            containers[name] = {layer, std::make_shared<PropertyListVector>()};
    }

    void updateAssetLayer(const kiv::Dom& changeInfo, PropertyListContainers& containers) override {
        calls.push_back(changeInfo.isNull() ? "updateAssetLayer(null)" : "updateAssetLayer");
        if (changeInfo.isNull()) {
            // Assigns into the existing vector, so holders of its pointer see the new lists.
            // Containers without an entry in assetLists keep their content, and repeated passes
            // publish the same list objects.
            for (const auto& [name, lists] : assetLists) vectorOf(containers, name) = lists;
            return;
        }
        // Binds to one of the two members without copying it. If both are empty, a change
        // publishes nothing.
        const auto& make = makeChangedList ? makeChangedList : makeElementList;
        if (!make) return;
        for (const std::string& base : changedIds(changeInfo)) {
            // The maker runs once for each pair of id and container: two ids in two containers
            // give four calls.
            for (const std::string& name : changeContainers) replaceOrAdd(vectorOf(containers, name), base, make);
        }
    }

    void updateContextualElementLayer(const std::vector<kiv::Dom>& elements, PropertyListVectorPtr& lists) override {
        calls.push_back("updateContextualElementLayer");
        if (!lists) lists = std::make_shared<PropertyListVector>();
        if (!makeElementList) return;
        for (const kiv::Dom& element : elements) {
            const std::string base = element["BaseId"].asString();
            // An element without a BaseId is treated as a change info, and its added and modified
            // ids are used instead.
            const std::vector<std::string> ids = base.empty() ? changedIds(element) : std::vector<std::string>{base};
            for (const std::string& id : ids) {
                // Lists already shown keep their identity unless remakeContextual is set. Elements
                // absent from the call are not removed, so the vector only grows or has entries
                // replaced.
                if (remakeContextual || !holds(*lists, id)) replaceOrAdd(*lists, id, makeElementList);
            }
        }
    }

    void setMouseEventState(const kiv::Dom& state) override {
        calls.push_back("setMouseEventState");
        mouseState = state;
    }
    const kiv::LocalCSTransforms* getLocalEditCS() override { return nullptr; }
    kiv::DesignGeometry::eTypeOfStatus getElementStatus(std::unique_ptr<kiv::DesignGeomElement>&, double) override {
        return kiv::DesignGeometry::eTypeOfStatus(0);
    }
    std::shared_ptr<kiv::DesignGeometry::DataPointsChanged> getDataPointsChanged() override { return nullptr; }

    void getCustomBindingHandlers(std::shared_ptr<kiv::DesignGeometry::BindingHandlerMap>& handlers) override {
        calls.push_back("getCustomBindingHandlers");
        if (!customHandlers) return;
        if (!handlers) handlers = std::make_shared<kiv::DesignGeometry::BindingHandlerMap>();
        for (const auto& [name, list] : *customHandlers) {
            auto& target = (*handlers)[name];
            // Appends after the handlers already in the map, so a second call on the same map adds
            // them again.
            target.insert(target.end(), list.begin(), list.end());
        }
    }
    double getStartStation() override { return 0.0; }

    // A name this provider uses itself is served here and not passed on. Otherwise each
    // sub-provider that claims the name is visited, with the same containers, so the visitor may
    // be called more than once.
    void visitPropertyList(const std::string& name, PropertyListContainers& containers,
                           std::shared_ptr<kiv::DesignGeometry::IFeaturePropertyProviderVisitor>& visitor) override {
        calls.push_back("visitPropertyList " + name);
        if (!visitor) return;
        if (isContainerNameUsed(name)) {
            visitor->processPropertyList(listsOf(containers, name));
            return;
        }
        for (const auto& sub : subProviders) {
            if (sub && sub->isContainerNameUsed(name)) sub->visitPropertyList(name, containers, visitor);
        }
    }
    bool isContainerNameUsed(const std::string& name) override {
        // When usedContainers is filled it replaces the made names entirely, so a test can deny a
        // container that exists and send the visit on to the sub-providers.
        if (!usedContainers.empty()) return std::find(usedContainers.begin(), usedContainers.end(), name) != usedContainers.end();
        return std::any_of(containerNames.begin(), containerNames.end(), [&](const auto& entry) { return entry.first == name; });
    }
    void synchronizeProvider(const std::string& name, PropertyListContainers& containers) override {
        calls.push_back("synchronizeProvider " + name);
        // A name without prepared lists leaves the containers untouched; not even an empty entry
        // is made.
        const auto found = assetLists.find(name);
        if (found != assetLists.end()) vectorOf(containers, name) = found->second;
    }
    bool isInSyncWithParentProvider() override { return inSync; }
    void gripSelectionChange(kiv::Dom& selection) override {
        calls.push_back("gripSelectionChange");
        // Changes the caller's selection in place, so a test can see whether the widened selection
        // is the one used afterwards.
        selection.append("widened");
    }
    std::vector<std::shared_ptr<kiv::DesignGeometry::IFeaturePropertyProvider>> getSubProviders() override {
        return subProviders;
    }
    void addSubProvider(const std::shared_ptr<kiv::DesignGeometry::IFeaturePropertyProvider>& provider) override {
        // Null and a provider already present are ignored; sameness is judged by pointer.
        if (provider && std::find(subProviders.begin(), subProviders.end(), provider) == subProviders.end())
            subProviders.push_back(provider);
    }

private:
    // Creates a missing entry and fills a null pointer, so callers can dereference the result. It
    // returns the pointer held in the map itself, not a copy.
    static PropertyListVectorPtr& listsOf(PropertyListContainers& containers, const std::string& name) {
        auto& entry = containers[name].second;
        if (!entry) entry = std::make_shared<PropertyListVector>();
        return entry;
    }
    static PropertyListVector& vectorOf(PropertyListContainers& containers, const std::string& name) {
        return *listsOf(containers, name);
    }
    // Added ids come before modified ones. An id in both appears twice, and in the asset pass the
    // second list then replaces the first.
    static std::vector<std::string> changedIds(const kiv::Dom& changeInfo) {
        std::vector<std::string> ids;
        for (const char* member : {"ResyncWithChangeInfoDom_Added", "ResyncWithChangeInfoDom_Modified"}) {
            for (const kiv::Dom& id : changeInfo[member].array()) ids.push_back(id.asString());
        }
        return ids;
    }
    static bool holds(const PropertyListVector& lists, const std::string& base) {
        const kiv::Dom id = kiv::DesignGeometry::GetElemIdDom(base);
        return std::any_of(lists.begin(), lists.end(),
                           [&](const auto& list) { return list && list->getPropertyValue("_elemId") == id; });
    }
    static void replaceOrAdd(PropertyListVector& lists, const std::string& base,
                             const std::function<std::shared_ptr<PropertyList>(const std::string&)>& make) {
        const kiv::Dom id = kiv::DesignGeometry::GetElemIdDom(base);
        // Made before the search, so the maker runs whether the list is replaced or appended. A
        // null result is stored too, which is why the lookups test each list before reading it.
        auto made = make(base);
        for (auto& list : lists) {
            if (list && list->getPropertyValue("_elemId") == id) {
                // Replaces the first match in place, so the element keeps its position in the
                // container.
                list = std::move(made);
                return;
            }
        }
        lists.push_back(std::move(made));
    }

    std::shared_ptr<kiv::DesignGeometry::Journal> journal;
};

} // namespace fakeprovider
