// kiv::Platform::Properties: the host's property bus (PropertyList, Property,
// IPropertyBindingHandler). Stand-in for the Quv_Platform module: named kiv::Dom values with
// change callbacks and one-way bindings, on the calling thread only (no locks, no undo, no
// persistence; access values and the one-way flag are stored, not interpreted).
//
// A write runs the "changing" callbacks in bind order (the first veto refuses it), stores the
// value, runs the "changed" callbacks in bind order (also when the value is the same), then
// passes the value over each one-way binding through that binding's handlers to the target.
// A propagation never re-enters a property that the same chain is writing, so two properties
// bound both ways settle; chains deeper than kMaxWriteDepth are refused. Any bus call may be
// made inside a callback: an entry removed there is not called afterwards.
#pragma once

#include "Quv_Json/Dom.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv::Platform::Properties {

using Access = int;

class Property;
class PropertyList;

// Optional check run before the "changing" callbacks; false refuses the write.
class IPropertyValidator {
public:
    virtual ~IPropertyValidator() = default;
    virtual bool validate(const Property& property, const kiv::Dom& proposed) const = 0;
};

class IPropertyBindingHandler {
public:
    class IContext {
    public:
        virtual ~IContext() = default;
    };
    // Carries a replacement value: a "changing" handler stores one in the context and points
    // the replacement at its dom; later handlers and the target then see that value.
    class DomContext : public IContext {
    public:
        DomContext() = default;
        explicit DomContext(kiv::Dom value) : dom(std::move(value)) {}
        const kiv::Dom& getDom() const { return dom; }
        kiv::Dom& getDom() { return dom; }
        kiv::Dom dom;
    };

    virtual ~IPropertyBindingHandler() = default;
    // property: the target about to change; source: the property whose change is passed on.
    // Setting *veto stops this propagation; pointing replacement at a value replaces it.
    virtual void changing(const Property& property, const Property& source, const kiv::Dom& proposed,
                          bool* veto, const kiv::Dom*& replacement, std::unique_ptr<IContext>& context) = 0;
    // After a vetoed or an accepted propagation: the source's value, the replacement in
    // effect (null when none) and the context the handlers left.
    virtual void changeVetoed(const Property& property, const Property& source, const kiv::Dom& value,
                              const kiv::Dom* replacement, IContext* context);
    virtual void changed(const Property& property, const Property& source, const kiv::Dom& value,
                         const kiv::Dom* replacement, IContext* context);
};

class Property : public std::enable_shared_from_this<Property> {
    struct Key {};

public:
    using ChangingCallback = std::function<void(const Property*, const kiv::Dom& proposed, bool* veto)>;
    using ChangedCallback = std::function<void(const Property*, const kiv::Dom& value)>;
    using Handlers = std::vector<std::shared_ptr<IPropertyBindingHandler>>;

    static constexpr int kMaxWriteDepth = 64;

    // Made by PropertyList::addProperty only.
    Property(Key, std::string name, kiv::Dom value, Access access, IPropertyValidator* validator,
             PropertyList* instance);
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property();

    const std::string& getName() const { return m_name; }
    const kiv::Dom& getValue() const { return m_value; }
    Access getAccess() const { return m_access; }
    // The owning list; null once the property was removed or its list destroyed.
    PropertyList* getInstance() const { return m_instance; }

    // False when a validator or a "changing" callback vetoed, or the chain is too deep.
    bool setValue(const kiv::Dom& value);

    void bindChanging(const void* owner, ChangingCallback callback);
    void bindChanged(const void* owner, ChangedCallback callback);
    // Removes every callback of that owner (one-way bindings stay).
    void unbind(const void* owner);

    // Binding again to the same target replaces flag and handlers.
    void bindOneWay(Property* target, bool flag, Handlers handlers = {});
    void bindOneWay(const std::shared_ptr<Property>& target, bool flag, Handlers handlers = {});
    void unbindOneWay(const Property* target);
    std::vector<std::shared_ptr<Property>> getBoundProperties() const;    // targets
    std::vector<std::shared_ptr<Property>> getBindingProperties() const;  // sources
    // getBindingProperties() is not empty, without making the list.
    bool hasBindingProperties() const;
    Handlers getBindingHandlers(const Property* target) const;
    bool getBindingFlag(const Property* target) const;

private:
    friend class PropertyList;
    struct Callback;
    struct Binding;

    bool write(const kiv::Dom& value);
    void propagate(const kiv::Dom& value);
    void detach();

    std::string m_name;
    kiv::Dom m_value;
    Access m_access;
    IPropertyValidator* m_validator;
    PropertyList* m_instance;
    std::vector<std::shared_ptr<Callback>> m_changing;
    std::vector<std::shared_ptr<Callback>> m_changed;
    std::vector<std::shared_ptr<Binding>> m_targets;
    std::vector<Property*> m_sources;
};

class PropertyList {
public:
    using PropertyMap = std::map<std::string, std::shared_ptr<Property>>;

    PropertyList();
    // Copies names, values, access values and validators; no callbacks and no bindings.
    PropertyList(const PropertyList& other);
    PropertyList& operator=(const PropertyList& other);
    virtual ~PropertyList();

    // Empty when the name is taken (the existing property stays as it is).
    std::shared_ptr<Property> addProperty(const std::string& name, Access access = 3,
                                          IPropertyValidator* validator = nullptr);
    std::shared_ptr<Property> addProperty(const std::string& name, const kiv::Dom& value, Access access = 3,
                                          IPropertyValidator* validator = nullptr);
    // The same, taking the value over (it is left as it was when the name is taken).
    std::shared_ptr<Property> addProperty(const std::string& name, kiv::Dom&& value, Access access = 3,
                                          IPropertyValidator* validator = nullptr);
    virtual std::shared_ptr<Property> getProperty(const std::string& name) const;
    virtual const PropertyMap& getProperties() const;
    // Null for a missing name.
    const kiv::Dom& getPropertyValue(const std::string& name) const;
    // False when the name is missing or the write was refused.
    bool setPropertyValue(const std::string& name, const kiv::Dom& value);
    // Drops the property's bindings both ways; false when the name is missing.
    bool removeProperty(const std::string& name);
    // Grows with every property added or removed and every value written, so that a reader can
    // tell that nothing in the list changed since it last looked.
    std::uint64_t getRevision() const { return m_revision; }

private:
    friend class Property;
    void copyFrom(const PropertyList& other);
    void detachAll();

    PropertyMap m_properties;
    std::uint64_t m_revision = 0;
};

} // namespace kiv::Platform::Properties
