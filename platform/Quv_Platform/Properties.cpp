/*
 * Implements named values that can be watched, vetoed and linked to each other. A write passes the
 * validator and the changing callbacks, stores the value, tells the changed callbacks and then
 * hands the value to propagate, which calls write on each bound target, so a change travels depth
 * first. A per-thread chain of running writes stops loops and limits the depth. Links are raw
 * pointers kept on both ends, so a property must be detached before it dies or leaves its list.
 * Callbacks may alter these structures in mid-write, which is why loops run over copies of shared
 * entries with an active flag.
 */
#include "Quv_Platform/Properties.h"

#include <algorithm>

namespace kiv::Platform::Properties {

// Shared between the live list and the copies that running writes hold, so clearing active reaches
// both. Just one of the two functions is set, depending on the list the entry is in.
struct Property::Callback {
    const void* owner;
    ChangingCallback changing;
    ChangedCallback changed;
    bool active = true;
};

// The raw target pointer is valid only while active is true: detaching the target clears the flag
// and drops the entry.
struct Property::Binding {
    Property* target;
    bool flag;
    Handlers handlers;
    bool active = true;
};

namespace {

// The properties that the current thread is writing, outermost first.
std::vector<const Property*>& writeChain() {
    // One chain per thread; its size is also the nesting depth that write checks.
    thread_local std::vector<const Property*> chain;
    return chain;
}

// Pops on every way out of a write, including a veto or an exception from a callback; a leftover
// entry would block later propagation to that property on this thread.
class ChainEntry {
public:
    explicit ChainEntry(const Property* property) { writeChain().push_back(property); }
    ~ChainEntry() { writeChain().pop_back(); }
    ChainEntry(const ChainEntry&) = delete;
    ChainEntry& operator=(const ChainEntry&) = delete;
};

bool inChain(const Property* property) {
    const auto& chain = writeChain();
    return std::find(chain.begin(), chain.end(), property) != chain.end();
}

// Gives getPropertyValue something with static lifetime to refer to when the name is missing.
const kiv::Dom& nullValue() {
    static const kiv::Dom null;
    return null;
}

template <typename T>
void deactivateWhere(std::vector<std::shared_ptr<T>>& entries, const auto& predicate) {
    std::erase_if(entries, [&](const std::shared_ptr<T>& entry) {
        if (!predicate(*entry)) return false;
        entry->active = false;  // a running snapshot skips it from now on
        return true;
    });
}

} // namespace

void IPropertyBindingHandler::changeVetoed(const Property&, const Property&, const kiv::Dom&, const kiv::Dom*,
                                           IContext*) {}
void IPropertyBindingHandler::changed(const Property&, const Property&, const kiv::Dom&, const kiv::Dom*,
                                      IContext*) {}

Property::Property(Key, std::string name, kiv::Dom value, Access access, IPropertyValidator* validator,
                   PropertyList* instance)
    : m_name(std::move(name)), m_value(std::move(value)), m_access(access), m_validator(validator),
      m_instance(instance) {}

Property::~Property() { detach(); }

bool Property::setValue(const kiv::Dom& value) { return write(value); }

bool Property::write(const kiv::Dom& value) {
    // Tested before this write joins the chain: with 64 writes already running, the next is
    // refused before its validator or callbacks run. This is also what stops a callback that keeps
    // setting its own property, since inChain is consulted only for propagation.
    if (static_cast<int>(writeChain().size()) >= kMaxWriteDepth) return false;
    // A callback may remove this property or destroy its list.
    const std::shared_ptr<Property> keepAlive = weak_from_this().lock();
    const ChainEntry entry(this);
    const kiv::Dom proposed = value;  // value may live in a tree that the callbacks change
    if (m_validator && !m_validator->validate(*this, proposed)) return false;
    if (!m_changing.empty()) {
        // A copy, because a callback may bind or unbind and so reallocate the live vector.
        // Callbacks bound during the loop are first called on a later write.
        const auto snapshot = m_changing;
        for (const auto& callback : snapshot) {
            if (!callback->active) continue;
            bool veto = false;
            callback->changing(this, proposed, &veto);
            if (veto) return false;
        }
    }
    m_value = proposed;
    // A removed property that somebody still holds can be written, but it no longer has a list
    // whose revision could grow.
    if (m_instance) ++m_instance->m_revision;
    if (!m_changed.empty()) {
        const auto snapshot = m_changed;
        for (const auto& callback : snapshot) {
            if (callback->active) callback->changed(this, proposed);
        }
    }
    propagate(proposed);
    return true;
}

// Passes a stored value on to the bound targets. A refusal by one target neither undoes the
// source's value nor stops the other targets. With A and B bound both ways, writing 5 to A puts A
// in the chain and writes B; B's binding back to A is then skipped because A is in the chain.
void Property::propagate(const kiv::Dom& value) {
    if (m_targets.empty()) return;
    const auto snapshot = m_targets;
    for (const auto& binding : snapshot) {
        // The active test must come first, because the target pointer of an inactive binding may
        // no longer be valid.
        if (!binding->active || inChain(binding->target)) continue;
        // Holds the target through the handlers and the write, any of which may remove it from its
        // list. The lock is empty for a target that is already being destroyed.
        const std::shared_ptr<Property> target = binding->target->weak_from_this().lock();
        if (!target) continue;
        // Copied because a handler may bind the same pair again, which replaces the vector inside
        // the binding.
        const Handlers handlers = binding->handlers;
        std::unique_ptr<IPropertyBindingHandler::IContext> context;
        kiv::Dom replaced;
        bool isReplaced = false;
        bool vetoed = false;
        for (const auto& handler : handlers) {
            if (!handler) continue;
            bool veto = false;
            const kiv::Dom* replacement = nullptr;
            handler->changing(*target, *this, isReplaced ? replaced : value, &veto, replacement, context);
            // Later handlers are not asked after a veto, yet the loop below notifies all of them,
            // so changeVetoed can reach a handler whose changing never ran, and with a null
            // context.
            if (veto) {
                vetoed = true;
                break;
            }
            if (replacement) {
                replaced = kiv::Dom(*replacement);  // the context that holds it may be replaced next
                isReplaced = true;
            }
        }
        // A refusal by the target's own validator, callbacks or depth limit is reported to the
        // handlers as a veto too.
        if (!vetoed) vetoed = !target->write(isReplaced ? replaced : value);
        for (const auto& handler : handlers) {
            if (!handler) continue;
            if (vetoed) handler->changeVetoed(*target, *this, value, isReplaced ? &replaced : nullptr, context.get());
            else handler->changed(*target, *this, value, isReplaced ? &replaced : nullptr, context.get());
        }
    }
}

void Property::bindChanging(const void* owner, ChangingCallback callback) {
    // Calling an empty std::function would throw in the middle of a write, so it is never stored.
    if (!callback) return;
    m_changing.push_back(std::make_shared<Callback>(Callback{owner, std::move(callback), {}}));
}

void Property::bindChanged(const void* owner, ChangedCallback callback) {
    if (!callback) return;
    m_changed.push_back(std::make_shared<Callback>(Callback{owner, {}, std::move(callback)}));
}

void Property::unbind(const void* owner) {
    const auto ofOwner = [owner](const Callback& callback) { return callback.owner == owner; };
    deactivateWhere(m_changing, ofOwner);
    deactivateWhere(m_changed, ofOwner);
}

void Property::bindOneWay(Property* target, bool flag, Handlers handlers) {
    // A second binding to the same target updates the existing entry in place. That keeps its
    // position in the order and leaves exactly one back link in the target's m_sources.
    if (!target || target == this) return;
    for (const auto& binding : m_targets) {
        if (binding->target == target) {
            binding->flag = flag;
            binding->handlers = std::move(handlers);
            return;
        }
    }
    m_targets.push_back(std::make_shared<Binding>(Binding{target, flag, std::move(handlers)}));
    target->m_sources.push_back(this);
}

void Property::bindOneWay(const std::shared_ptr<Property>& target, bool flag, Handlers handlers) {
    bindOneWay(target.get(), flag, std::move(handlers));
}

void Property::unbindOneWay(const Property* target) {
    for (const auto& binding : m_targets) {
        // The back link is erased while the binding still exists, and through the binding's
        // pointer, as the parameter is const.
        if (binding->target == target) std::erase(binding->target->m_sources, this);
    }
    deactivateWhere(m_targets, [target](const Binding& binding) { return binding.target == target; });
}

std::vector<std::shared_ptr<Property>> Property::getBoundProperties() const {
    std::vector<std::shared_ptr<Property>> targets;
    for (const auto& binding : m_targets) {
        if (auto target = binding->target->weak_from_this().lock()) targets.push_back(std::move(target));
    }
    return targets;
}

std::vector<std::shared_ptr<Property>> Property::getBindingProperties() const {
    std::vector<std::shared_ptr<Property>> sources;
    for (Property* source : m_sources) {
        if (auto shared = source->weak_from_this().lock()) sources.push_back(std::move(shared));
    }
    return sources;
}

bool Property::hasBindingProperties() const {
    return std::any_of(m_sources.begin(), m_sources.end(),
                       [](const Property* source) { return !source->weak_from_this().expired(); });
}

Property::Handlers Property::getBindingHandlers(const Property* target) const {
    for (const auto& binding : m_targets) {
        if (binding->target == target) return binding->handlers;
    }
    return {};
}

bool Property::getBindingFlag(const Property* target) const {
    for (const auto& binding : m_targets) {
        if (binding->target == target) return binding->flag;
    }
    return false;
}

// Cuts the links in both directions so that no other property keeps a raw pointer to this one, and
// forgets the list. The value and the callbacks stay, so a holder of a removed property can still
// write it and have its callbacks run.
void Property::detach() {
    for (const auto& binding : m_targets) {
        binding->active = false;
        std::erase(binding->target->m_sources, this);
    }
    m_targets.clear();
    const std::vector<Property*> sources = std::move(m_sources);
    m_sources.clear();
    for (Property* source : sources) {
        deactivateWhere(source->m_targets, [this](const Binding& binding) { return binding.target == this; });
    }
    m_instance = nullptr;
}

PropertyList::PropertyList() = default;

PropertyList::PropertyList(const PropertyList& other) { copyFrom(other); }

PropertyList& PropertyList::operator=(const PropertyList& other) {
    if (this == &other) return *this;
    // Must precede the clear: properties held elsewhere survive it and would otherwise keep
    // pointing at this list and at their bindings.
    detachAll();
    m_properties.clear();
    copyFrom(other);
    // The revision is advanced rather than copied from the other list, so a reader of this list
    // sees a change even if both counters were equal.
    ++m_revision;
    return *this;
}

PropertyList::~PropertyList() { detachAll(); }

void PropertyList::copyFrom(const PropertyList& other) {
    for (const auto& [name, property] : other.m_properties) {
        m_properties.emplace(name, std::make_shared<Property>(Property::Key{}, name, property->m_value,
                                                              property->m_access, property->m_validator, this));
    }
}

void PropertyList::detachAll() {
    for (const auto& entry : m_properties) entry.second->detach();
}

std::shared_ptr<Property> PropertyList::addProperty(const std::string& name, Access access,
                                                    IPropertyValidator* validator) {
    return addProperty(name, kiv::Dom(), access, validator);
}

std::shared_ptr<Property> PropertyList::addProperty(const std::string& name, const kiv::Dom& value, Access access,
                                                    IPropertyValidator* validator) {
    if (m_properties.count(name) != 0) return {};
    auto property = std::make_shared<Property>(Property::Key{}, name, value, access, validator, this);
    m_properties.emplace(name, property);
    ++m_revision;
    return property;
}

std::shared_ptr<Property> PropertyList::addProperty(const std::string& name, kiv::Dom&& value, Access access,
                                                    IPropertyValidator* validator) {
    // Checked before anything is moved, which is what leaves the caller's value intact when the
    // name is taken.
    if (m_properties.count(name) != 0) return {};
    auto property = std::make_shared<Property>(Property::Key{}, name, std::move(value), access, validator, this);
    m_properties.emplace(name, property);
    ++m_revision;
    return property;
}

std::shared_ptr<Property> PropertyList::getProperty(const std::string& name) const {
    const auto found = m_properties.find(name);
    return found == m_properties.end() ? nullptr : found->second;
}

const PropertyList::PropertyMap& PropertyList::getProperties() const { return m_properties; }

const kiv::Dom& PropertyList::getPropertyValue(const std::string& name) const {
    const auto found = m_properties.find(name);
    return found == m_properties.end() ? nullValue() : found->second->getValue();
}

bool PropertyList::setPropertyValue(const std::string& name, const kiv::Dom& value) {
    const auto property = getProperty(name);  // held: a callback may remove it
    return property && property->setValue(value);
}

bool PropertyList::removeProperty(const std::string& name) {
    const auto found = m_properties.find(name);
    if (found == m_properties.end()) return false;
    // Taken out of the map first, so the property outlives the erase and can be detached once its
    // name is already free.
    const std::shared_ptr<Property> property = std::move(found->second);
    m_properties.erase(found);
    ++m_revision;
    property->detach();
    return true;
}

} // namespace kiv::Platform::Properties
