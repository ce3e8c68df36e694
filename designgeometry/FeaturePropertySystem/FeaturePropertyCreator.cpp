/*
 * Keeps a list of binding handlers per property name and builds the UI properties that mirror
 * feature properties. The last typed handler of a name supplies part of the UI property's name,
 * and that name is the key by which an existing one is found again. Handlers should therefore be
 * pushed before UI properties are made: a change of type gives a different name, and so a second
 * UI property. New ones are bound in both directions before they are announced.
 */
#include "FeaturePropertySystem/FeaturePropertyCreator.h"

#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertySystem/FeaturePropertyBindingHandlerBase.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"

#include <algorithm>
#include <typeinfo>

namespace kiv::DesignGeometry {

// The callbacks hold this pointer weakly. It expires when the creator's members are destroyed, so
// a later change finds nothing to call.
FeaturePropertyCreator::FeaturePropertyCreator() : self(std::make_shared<FeaturePropertyCreator*>(this)) {}

FeaturePropertyCreator::~FeaturePropertyCreator() = default;

bool FeaturePropertyCreator::hasHandlers(const std::string& name) { return handlerRegistry.count(name) != 0; }

void FeaturePropertyCreator::pushHandlers(const std::shared_ptr<PropertyList>&,
                                          const std::shared_ptr<BindingHandlerMap>& handlers, bool replace) {
    if (!handlers) return;
    // Counts calls with a map, not actual differences: the number also grows when the map is empty
    // or a replacement finds no match.
    ++registryRevision;
    for (const auto& [name, given] : *handlers) {
        // Indexing registers the name even if no handler ends up in its list, so hasHandlers
        // answers true for it from then on.
        BindingHandlerList& registered = handlerRegistry[name];
        for (const auto& handler : given) {
            if (!replace) {
                // Null handlers are appended as they are, which is why the searches through these
                // lists must tolerate null entries.
                registered.push_back(handler);
                continue;
            }
            if (!handler) continue;
            const IPropertyBindingHandler& given = *handler;
            // Compares the exact dynamic class, so a handler of a derived class does not replace
            // one of its base class. The search runs from the back and stops at the first match,
            // leaving earlier handlers of that class in place.
            const std::type_info& kind = typeid(given);
            for (auto it = registered.rbegin(); it != registered.rend(); ++it) {
                if (!*it) continue;
                const IPropertyBindingHandler& candidate = **it;
                if (typeid(candidate) == kind) {
                    *it = handler;
                    break;
                }
            }
        }
    }
}

void FeaturePropertyCreator::popHandlers(const std::shared_ptr<BindingHandlerMap>& handlers) {
    if (!handlers) return;
    ++registryRevision;
    for (const auto& [name, given] : *handlers) {
        // Uses find rather than indexing, so that popping an unknown name does not register it.
        const auto entry = handlerRegistry.find(name);
        if (entry == handlerRegistry.end()) continue;
        for (const auto& handler : given) {
            auto& registered = entry->second;
            // Matches by object identity and erases one occurrence per given handler: one pushed
            // twice and popped once stays registered once.
            const auto found = std::find(registered.begin(), registered.end(), handler);
            if (found != registered.end()) registered.erase(found);
        }
    }
}

void FeaturePropertyCreator::createUiElement(const std::shared_ptr<PropertyList>& uiPropertyList,
                                             const std::shared_ptr<Property>& property,
                                             const std::shared_ptr<PropertyList>& generalPropertyList) {
    makeOrFindUiElement(uiPropertyList, property, generalPropertyList);
}

std::shared_ptr<FeaturePropertyCreator::Property> FeaturePropertyCreator::makeOrFindUiElement(
    const std::shared_ptr<PropertyList>& uiPropertyList, const std::shared_ptr<Property>& property,
    const std::shared_ptr<PropertyList>& generalPropertyList) {
    if (!uiPropertyList || !property) return nullptr;
    const std::string& name = property->getName();
    // With a last typed handler of type 8, the name "Width" gives the prefix "WidthDimension";
    // with no typed handler it gives "WidthUndefined".
    const std::string prefix = name + handlerTypeName(registeredHandlerType(name));
    const std::string uiName = makeUiElementName(prefix, property);
    // An existing UI property is returned as it is, neither bound again nor announced again.
    if (auto existing = uiPropertyList->getProperty(uiName)) return existing;
    const std::shared_ptr<Property> created =
        addNew(uiPropertyList, property, prefix, uiName, handlerRegistry[name]);
    if (!created || !generalPropertyList) return created;
    // Announced last, so the name sent out belongs to a property that is already in the list.
    if (const auto announce = generalPropertyList->getProperty(FeaturePropertyKeys::CreateNewUiELem))
        announce->setValue(kiv::Dom(created->getName()));
    return created;
}

std::shared_ptr<FeaturePropertyCreator::Property> FeaturePropertyCreator::addNew(
    const std::shared_ptr<PropertyList>& uiPropertyList, const std::shared_ptr<Property>& featureProperty,
    const std::string& prefix, const BindingHandlerList& handlers) {
    if (!uiPropertyList || !featureProperty) return nullptr;
    const std::string uiName = makeUiElementName(prefix, featureProperty);
    if (uiPropertyList->getProperty(uiName)) return nullptr;
    return addNew(uiPropertyList, featureProperty, prefix, uiName, handlers);
}

std::shared_ptr<FeaturePropertyCreator::Property> FeaturePropertyCreator::addNew(
    const std::shared_ptr<PropertyList>& uiPropertyList, const std::shared_ptr<Property>& featureProperty,
    const std::string& prefix, const std::string& uiName, const BindingHandlerList& handlers) {
    const std::shared_ptr<Property> created = uiPropertyList->addProperty(uiName, featureProperty->getValue(), 3);
    // When nothing was added, the result is whatever the list holds under that name, possibly
    // nothing, and no binding is made here.
    if (!created) return uiPropertyList->getProperty(uiName);
    DG_JOURNAL_ENTRY(journal, "Add UI Property - " + prefix, featureProperty->getValue());
    featureProperty->bindOneWay(created, true, handlers);
    created->bindOneWay(featureProperty, false, {});
    // Decided once, at creation: a UI property made while there is no journal never gets this
    // callback, even if a journal is set later.
    if (journal) {
        const std::weak_ptr<FeaturePropertyCreator*> creator = self;
        created->bindChanging(featureProperty->getInstance(),
                              [creator](const Property* changed, const kiv::Dom& proposed, bool*) {
                                  const auto alive = creator.lock();
                                  if (!alive || !changed) return;
                                  // Reads the creator's journal at the time of the change, so
                                  // entries go to the current journal and stop when there is none.
                                  const std::shared_ptr<Journal> current = (*alive)->journal;
                                  if (!current) return;
                                  kiv::Dom change = kiv::Dom::Object();
                                  change["before_change"] = changed->getValue();
                                  change["after_change"] = proposed;
                                  current->addEntry("bindChanging - " + changed->getName(), change, "", 0, "");
                              });
    }
    return created;
}

std::string FeaturePropertyCreator::makeUiElementName(const std::string& prefix,
                                                      const std::shared_ptr<Property>& featureProperty) {
    // Static, because the references below may bind to it when there is no property or list.
    static const kiv::Dom null;
    const PropertyList* list = featureProperty ? featureProperty->getInstance() : nullptr;
    const kiv::Dom& elemId = list ? list->getPropertyValue("_elemId") : null;
    const kiv::Dom& elemType = list ? list->getPropertyValue("ElemType") : null;
    std::string name;
    // Only a size hint: a prefix of 14 characters reserves 76, and a longer name still fits by
    // growing.
    name.reserve(prefix.size() * 2 + 48);
    name += prefix;
    name += " - ";
    if (featureProperty) name += featureProperty->getName();
    name += " - ";
    name += elemId[FeaturePropertyKeys::BaseId].asString();
    name += " - ";
    name += elemId[FeaturePropertyKeys::SubId].asString();
    name += " - ";
    name += elemType.asString();
    return name;
}

std::string FeaturePropertyCreator::handlerTypeName(eHandlerType type) {
    // Value 12 has no name of its own and falls to "Undefined", as does the 0 that stands for no
    // typed handler.
    switch (static_cast<int>(type)) {
    case 1: return "Anno";
    case 2: return "MultiAnnos";
    case 3: return "HelperGizmo";
    case 4: return "ClueGizmo";
    case 5: return "MTB";
    case 6: return "MTBWithAnno";
    case 7: return "Theming";
    case 8: return "Dimension";
    case 9: return "CrossHair";
    case 10: return "Panel";
    case 11: return "Markup";
    case 13: return "Grip";
    default: return "Undefined";
    }
}

eHandlerType FeaturePropertyCreator::registeredHandlerType(const std::string& name) {
    // Asking for an unknown name adds it with an empty list; registryRevision does not move, only
    // the registry's size.
    const BindingHandlerList& handlers = handlerRegistry[name];
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        // The cast gives null both for an empty entry and for a handler of another base, so both
        // are passed over and the latest typed handler decides.
        if (auto* handler = dynamic_cast<FeaturePropertyBindingHandlerBase*>(it->get())) return handler->getHandlerType();
    }
    return eHandlerType(0);
}

} // namespace kiv::DesignGeometry
