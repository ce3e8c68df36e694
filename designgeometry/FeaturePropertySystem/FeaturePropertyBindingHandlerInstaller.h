// kiv::DesignGeometry::FeaturePropertyBindingHandlerInstaller: which binding handlers the host's
// interface gets for each published feature property. It registers one default handler per
// name of its fixed table that the tool configuration switches on, adds the provider's custom
// (action) handlers, creates the bound UI properties of the containers' lists and sweeps the UI
// properties that nothing is bound to any more. Silent throughout: missing lists, vectors or
// handlers are passed over.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "FeaturePropertySystem/FeaturePropertyCreator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv::DesignGeometry {

class FeaturePropertyConfigurator;

class FeaturePropertyBindingHandlerInstaller : public FeaturePropertyCreator {
public:
    // The table's names: group 1 by installDefaultHandlers, group 2 by installHandlers.
    struct DefaultHandlerEntry {
        const char* name;
        int group;
        std::shared_ptr<IPropertyBindingHandler> (*make)();
    };
    static const std::vector<DefaultHandlerEntry>& defaultHandlerTable();

    explicit FeaturePropertyBindingHandlerInstaller(std::shared_ptr<FeaturePropertyConfigurator> configurator);
    ~FeaturePropertyBindingHandlerInstaller() override;

    void installDefaultHandlers() override;
    // Group 2, then the custom handlers (after any default one; action handlers also receive the
    // general list).
    void installHandlers(const std::shared_ptr<PropertyList>& generalPropertyList,
                         std::shared_ptr<BindingHandlerMap> customHandlers) override;
    void installAllHandlers(const std::shared_ptr<PropertyList>& generalPropertyList,
                            std::shared_ptr<BindingHandlerMap> customHandlers) override;
    void pushHandlers(const std::shared_ptr<PropertyList>& generalPropertyList,
                      const std::shared_ptr<BindingHandlerMap>& handlers, bool replace) override;

    // Creates the missing UI properties of the named containers' lists. A new element set (the
    // first entry a change info when it has no "BaseId": its added and modified ids) first sweeps
    // unbound UI properties; the same set as last time does not.
    void updateUiElements(const std::shared_ptr<PropertyList>& uiPropertyList, PropertyListContainers& containers,
                          const std::vector<std::string>& containerNames, const std::vector<kiv::Dom>& elementIds,
                          const std::shared_ptr<PropertyList>& generalPropertyList, std::shared_ptr<Journal> journal);
    // Sweeps and forgets the element set, when there is one.
    void clearUiElements(const std::shared_ptr<PropertyList>& uiPropertyList);
    // Removes every UI property that no property is bound to, journalling each.
    void removeUnboundUiElements(const std::shared_ptr<PropertyList>& uiPropertyList);

    // The added then modified ids of a change info as element ids (a non-text id gives "").
    static std::vector<kiv::Dom> changeInfoElementIds(const kiv::Dom& changeInfo);

private:
    // A published list that got every UI property its handlers ask for, as it was then.
    struct ListMemo {
        std::weak_ptr<PropertyList> list;
        std::uint64_t revision = 0;
        std::uint64_t registryRevision = 0;
        std::size_t registrySize = 0;
        const PropertyList* ui = nullptr;
        // Each UI property with its address, read only while the weak pointer has not expired.
        std::vector<std::pair<std::weak_ptr<Property>, const Property*>> elements;
    };

    void installGroup(int group);
    // The list is as it was when it got all its UI properties, and they are all still in `ui`.
    bool isUiComplete(const PropertyList& list, const PropertyList& ui) const;

    std::shared_ptr<FeaturePropertyConfigurator> configurator;
    std::unordered_map<const PropertyList*, ListMemo> listMemos;
};

} // namespace kiv::DesignGeometry
