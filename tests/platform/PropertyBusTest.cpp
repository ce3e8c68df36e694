/*
 * Exercises properties that hold a Dom value, the lists that own them and the one-way bindings
 * that pass a write on to other properties. A write runs the changing callbacks, which can veto
 * it, then stores the value, runs the changed callbacks and only then offers the value to the
 * bound targets. On the way to a target, handlers can veto or replace it. Two tests append to a
 * shared log and compare the exact sequence, so the order of calls is part of the contract. Later
 * tests change the bus from inside callbacks and run into the depth limit.
 */
#include "Quv_Platform/Properties.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

using kiv::Dom;
using namespace kiv::Platform::Properties;

namespace {

// Records every slot call; optionally vetoes or replaces the value it is handed.
class RecordingHandler : public IPropertyBindingHandler {
public:
    // The log is held by reference, so several handlers can write into one sequence and their
    // relative order shows; the vector must outlive the handler.
    explicit RecordingHandler(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool veto = false;
    // Not owned: the Dom pointed at must stay alive while writes can reach this handler. Null
    // means the proposed value passes through unchanged.
    const Dom* replaceWith = nullptr;

    void changing(const Property& property, const Property& source, const Dom& proposed, bool* vetoFlag,
                  const Dom*& replacement, std::unique_ptr<IContext>& context) override {
        m_log.push_back(m_name + " changing " + source.getName() + "->" + property.getName() + " " + proposed.ToJson());
        if (veto) *vetoFlag = true;
        if (replaceWith) {
            // The context is filled first because the replacement must point at the Dom inside it.
            // Ownership goes to the caller through the reference, which keeps that Dom alive after
            // this call returns.
            context = std::make_unique<DomContext>(*replaceWith);
            replacement = &static_cast<DomContext*>(context.get())->getDom();
        }
    }
    void changeVetoed(const Property&, const Property&, const Dom& value, const Dom*, IContext*) override {
        m_log.push_back(m_name + " vetoed " + value.ToJson());
    }
    void changed(const Property&, const Property&, const Dom& value, const Dom* replacement, IContext*) override {
        // The value is what the source wrote and the replacement is what the target got instead,
        // so a write of 2.5 replaced by 90.0 is logged as "changed 2.5 as 90.0".
        m_log.push_back(m_name + " changed " + value.ToJson() + (replacement ? " as " + replacement->ToJson() : ""));
    }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(PropertyBus, ListBasics) {
    PropertyList list;
    auto b = list.addProperty("b", Dom(2), 3, nullptr);
    auto a = list.addProperty("a", 3, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->getValue().isNull());
    EXPECT_EQ(a->getInstance(), &list);
    // A name already in the list is refused with an empty pointer, and the existing property keeps
    // its value: "a" still reads as null below, not 9.
    EXPECT_FALSE(list.addProperty("a", Dom(9)));
    EXPECT_TRUE(list.getPropertyValue("a").isNull());
    // A missing name reads as null, just like a property that holds null, so only getProperty can
    // tell the two apart.
    EXPECT_TRUE(list.getPropertyValue("missing").isNull());
    EXPECT_FALSE(list.getProperty("missing"));
    EXPECT_FALSE(list.setPropertyValue("missing", Dom(1)));
    EXPECT_FALSE(list.removeProperty("missing"));
    std::string names;
    for (const auto& [name, property] : list.getProperties()) names += name;
    // "b" was added before "a", so the result "ab" shows that iteration goes by name and not by
    // insertion.
    EXPECT_EQ(names, "ab");

    // This callback fails the test if it runs. The write to the copy further down would trigger it
    // if copying a list also copied its callbacks.
    b->bindChanged(&list, [](const Property*, const Dom&) { FAIL() << "callbacks are not copied"; });
    PropertyList copy(list);
    EXPECT_EQ(copy.getPropertyValue("b"), Dom(2));
    // The copy has property objects of its own that name the copy as their list, which is why
    // writing 5 there leaves 2 in the original.
    EXPECT_EQ(copy.getProperty("b")->getInstance(), &copy);
    EXPECT_TRUE(copy.setPropertyValue("b", Dom(5)));
    EXPECT_EQ(list.getPropertyValue("b"), Dom(2));
}

// The revision moves with every change a reader of the list could see, and with nothing else.
TEST(PropertyBus, RevisionFollowsEveryChange) {
    PropertyList list;
    std::uint64_t seen = list.getRevision();
    // Compares with the revision last seen and then remembers the current one, so a call reports
    // only what happened since the previous call.
    const auto moved = [&] {
        const bool result = list.getRevision() != seen;
        seen = list.getRevision();
        return result;
    };
    auto a = list.addProperty("a", Dom(1), 3, nullptr);
    EXPECT_TRUE(moved());
    // A refused duplicate, plain lookups and operations on a missing name are grouped here, as one
    // check afterwards covers them all: none may move the revision.
    EXPECT_FALSE(list.addProperty("a", Dom(2)));
    list.getProperty("a");
    list.getPropertyValue("a");
    EXPECT_FALSE(list.setPropertyValue("missing", Dom(1)));
    EXPECT_FALSE(list.removeProperty("missing"));
    EXPECT_FALSE(moved());
    EXPECT_TRUE(a->setValue(Dom(3)));
    EXPECT_TRUE(moved());
    // From here on every write to "a" is vetoed. The value stays 3, so the revision must stay put
    // as well.
    a->bindChanging(&list, [](const Property*, const Dom&, bool* veto) { *veto = true; });
    EXPECT_FALSE(a->setValue(Dom(4)));
    EXPECT_FALSE(moved());
    list.addProperty("b", Dom(), 3, nullptr);
    EXPECT_TRUE(moved());
    EXPECT_TRUE(list.removeProperty("a"));
    EXPECT_TRUE(moved());
    PropertyList other;
    other.addProperty("c", Dom(), 3, nullptr);
    // Assignment replaces the contents of a list that readers may already be watching, so it has
    // to count as a change of that list.
    list = other;
    EXPECT_TRUE(moved());
}

TEST(PropertyBus, VetoOrderAndPulses) {
    PropertyList list;
    auto p = list.addProperty("p", Dom(1));
    std::vector<std::string> log;
    // Only the addresses of these two integers matter: they are the keys under which callbacks are
    // registered and later unbound.
    int owner1 = 0, owner2 = 0;
    bool vetoNext = false;
    p->bindChanging(&owner1, [&](const Property*, const Dom& v, bool* veto) {
        log.push_back("changing1 " + v.ToJson());
        if (vetoNext) *veto = true;
    });
    p->bindChanging(&owner2, [&](const Property*, const Dom&, bool*) { log.push_back("changing2"); });
    p->bindChanged(&owner1, [&](const Property* property, const Dom& v) {
        // Logs both the argument and the stored value. "changed1 0 0" shows that the new value is
        // already in place when changed callbacks run.
        log.push_back("changed1 " + v.ToJson() + " " + property->getValue().ToJson());
    });
    p->bindChanged(&owner2, [&](const Property*, const Dom&) { log.push_back("changed2"); });

    vetoNext = true;
    EXPECT_FALSE(p->setValue(Dom(7)));
    EXPECT_EQ(p->getValue(), Dom(1));
    // The first veto ends the round: the second changing callback is not asked, no changed
    // callback runs and the value stays 1.
    EXPECT_EQ(log, (std::vector<std::string>{"changing1 7"}));

    vetoNext = false;
    log.clear();
    // Only the first of these writes alters the value, from 1 to 0. The other two repeat it and
    // must still notify in full, so a property can serve as a pulse.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(list.setPropertyValue("p", Dom(0)));
    const std::vector<std::string> once = {"changing1 0", "changing2", "changed1 0 0", "changed2"};
    std::vector<std::string> thrice;
    for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), once.begin(), once.end());
    EXPECT_EQ(log, thrice);

    // Unbinding an owner removes its changing and its changed callback together, while those of
    // the other owner stay.
    p->unbind(&owner1);
    log.clear();
    p->setValue(Dom(2));
    EXPECT_EQ(log, (std::vector<std::string>{"changing2", "changed2"}));
}

TEST(PropertyBus, OneWayHandlersReplaceVetoAndReport) {
    PropertyList features, ui;
    auto source = features.addProperty("_radius", Dom(1.0));
    auto target = ui.addProperty("_radiusAnno", Dom());
    std::vector<std::string> log;
    auto first = std::make_shared<RecordingHandler>(log, "h1");
    auto second = std::make_shared<RecordingHandler>(log, "h2");
    const Dom ninety(90.0);
    first->replaceWith = &ninety;
    // The handlers run in the order given here, each seeing what the one before it left. The flag
    // passed as true is what getBindingFlag returns for this target.
    source->bindOneWay(target, true, {first, second});
    target->bindChanged(&ui, [&](const Property*, const Dom& v) { log.push_back("target " + v.ToJson()); });
    EXPECT_TRUE(source->getBindingFlag(target.get()));
    EXPECT_EQ(source->getBindingHandlers(target.get()).size(), 2u);

    EXPECT_TRUE(source->setValue(Dom(2.5)));
    EXPECT_EQ(target->getValue(), ninety);
    // Trace of one write: h1 is offered 2.5 and replaces it, so h2 is already offered 90.0. The
    // target then stores 90.0 and runs its own changed callback, and only after that do the
    // handlers hear of success, with the source's 2.5 and the replacement.
    EXPECT_EQ(log, (std::vector<std::string>{"h1 changing _radius->_radiusAnno 2.5",
                                             "h2 changing _radius->_radiusAnno 90.0", "target 90.0",
                                             "h1 changed 2.5 as 90.0", "h2 changed 2.5 as 90.0"}));

    // A handler veto stops this propagation only: the source keeps its accepted write.
    log.clear();
    first->replaceWith = nullptr;
    first->veto = true;
    EXPECT_TRUE(source->setValue(Dom(3.0)));
    EXPECT_EQ(source->getValue(), Dom(3.0));
    EXPECT_EQ(target->getValue(), ninety);
    // The veto by h1 keeps h2 from being asked, yet both are told of the outcome. A handler must
    // therefore cope with a veto report for a value it was never offered.
    EXPECT_EQ(log, (std::vector<std::string>{"h1 changing _radius->_radiusAnno 3.0", "h1 vetoed 3.0",
                                             "h2 vetoed 3.0"}));

    // The target's own veto is reported the same way.
    log.clear();
    first->veto = false;
    target->bindChanging(&ui, [](const Property*, const Dom&, bool* veto) { *veto = true; });
    source->setValue(Dom(4.0));
    EXPECT_EQ(target->getValue(), ninety);
    // Both handlers are offered 4.0 and let it pass, then the target refuses it and both get a
    // veto report: two entries of each kind, with the first report at index 2.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], "h1 vetoed 4.0");
}

TEST(PropertyBus, MutualBindingSettles) {
    PropertyList features, ui;
    auto feature = features.addProperty("_length", Dom(1));
    auto uiProperty = ui.addProperty("_lengthAnno - _length", Dom(1));
    feature->bindOneWay(uiProperty, true, {});
    // This closes a loop between the two properties, so a write to either one could echo back to
    // where it came from.
    uiProperty->bindOneWay(feature.get(), false, {});
    int featureWrites = 0, uiWrites = 0;
    feature->bindChanged(&features, [&](const Property*, const Dom&) { ++featureWrites; });
    uiProperty->bindChanged(&ui, [&](const Property*, const Dom&) { ++uiWrites; });

    EXPECT_TRUE(feature->setValue(Dom(5)));
    EXPECT_EQ(uiProperty->getValue(), Dom(5));
    EXPECT_TRUE(uiProperty->setValue(Dom(6)));
    EXPECT_EQ(feature->getValue(), Dom(6));
    // Two outside writes, one from each side, give two changes on each property. A higher count
    // would mean that a write had come back to its origin.
    EXPECT_EQ(featureWrites, 2);
    EXPECT_EQ(uiWrites, 2);
    // Bound properties are the targets a property writes to, binding properties the sources that
    // write to it. In this loop the same partner appears in both lists.
    ASSERT_EQ(feature->getBoundProperties().size(), 1u);
    EXPECT_EQ(feature->getBindingProperties().front(), uiProperty);
    EXPECT_TRUE(feature->hasBindingProperties());
    EXPECT_FALSE(uiProperty->getBindingFlag(feature.get()));
}

TEST(PropertyBus, CallbacksMayChangeTheBus) {
    // An action suspends itself from inside one of its own callbacks: nothing of it runs after.
    auto action = std::make_shared<PropertyList>();
    auto mouse = action->addProperty("_mouseLocation");
    auto other = action->addProperty("_mouseButtonUp");
    int after = 0;
    mouse->bindChanging(action.get(), [&](const Property*, const Dom&, bool*) {
        // Unbinds the action from every property, including the one whose callbacks are being run.
        // Callbacks that are still waiting in this round must be skipped too, or the counter would
        // leave 0.
        for (const auto& entry : action->getProperties()) entry.second->unbind(action.get());
    });
    mouse->bindChanging(action.get(), [&](const Property*, const Dom&, bool*) { ++after; });
    mouse->bindChanged(action.get(), [&](const Property*, const Dom&) { ++after; });
    other->bindChanged(action.get(), [&](const Property*, const Dom&) { ++after; });
    // Losing all callbacks halfway is not a veto, so the write still succeeds.
    EXPECT_TRUE(mouse->setValue(Dom(1)));
    EXPECT_TRUE(other->setValue(Dom(1)));
    EXPECT_EQ(after, 0);

    // Removing the property and dropping its list inside its own callback.
    auto list = std::make_shared<PropertyList>();
    auto target = std::make_shared<PropertyList>();
    auto doomed = list->addProperty("doomed");
    auto sink = target->addProperty("sink");
    doomed->bindOneWay(sink, true);
    doomed->bindChanged(list.get(), [&](const Property* property, const Dom&) {
        // The name is read before the list is dropped. The local pointer to the property keeps it
        // alive through the rest of the write, even though its list is gone afterwards.
        list->removeProperty(property->getName());
        list.reset();
    });
    EXPECT_TRUE(doomed->setValue(Dom("x")));
    EXPECT_EQ(doomed->getInstance(), nullptr);
    EXPECT_TRUE(doomed->getBoundProperties().empty());
    EXPECT_TRUE(sink->getBindingProperties().empty());
    EXPECT_FALSE(sink->hasBindingProperties());
    EXPECT_TRUE(sink->getValue().isNull());  // bindings were dropped before propagation

    // A target removed by an earlier target's callback is not written afterwards.
    PropertyList source, targets;
    auto s = source.addProperty("s");
    auto t1 = targets.addProperty("t1");
    auto t2 = targets.addProperty("t2");
    s->bindOneWay(t1, true);
    s->bindOneWay(t2, true);
    // Runs while the source is still passing its value on, between the first target and the
    // second. The local pointer to the second one keeps it readable, so its untouched null can be
    // checked.
    t1->bindChanged(&targets, [&](const Property*, const Dom&) { targets.removeProperty("t2"); });
    EXPECT_TRUE(s->setValue(Dom(3)));
    EXPECT_EQ(t1->getValue(), Dom(3));
    EXPECT_TRUE(t2->getValue().isNull());
}

// action "_modifiedIds" -> action handler -> general list "SelectionChanged" -> relay -> provider
TEST(PropertyBus, FiveLevelChain) {
    PropertyList action, general, relays;
    auto modifiedIds = action.addProperty("_modifiedIds");
    auto selection = general.addProperty("SelectionChanged", Dom::Array());
    auto relay = relays.addProperty("SelectionChanged");
    int handlerOwner = 0;
    modifiedIds->bindChanged(&handlerOwner, [&](const Property*, const Dom& value) {
        // A write nested inside another write's callback. The whole chain runs within the outer
        // setValue, so the provider has its value by the time that call returns.
        general.setPropertyValue("SelectionChanged", value);
    });
    selection->bindOneWay(relay, true, {});
    std::vector<Dom> providerSaw;
    relay->bindChanged(&relays, [&](const Property*, const Dom& value) { providerSaw.push_back(value); });

    Dom ids = Dom::Array();
    ids.append("17");
    EXPECT_TRUE(modifiedIds->setValue(ids));
    // Exactly one arrival: no level of the chain may drop the notification or repeat it.
    ASSERT_EQ(providerSaw.size(), 1u);
    EXPECT_EQ(providerSaw[0], ids);
    EXPECT_EQ(relay->getValue(), ids);
}

TEST(PropertyBus, DeepChainsAreRefused) {
    PropertyList list;
    auto p = list.addProperty("p", Dom(0));
    int deepest = 0;
    p->bindChanged(&list, [&](const Property* property, const Dom& value) {
        deepest = static_cast<int>(value.asInt());
        // Writes the same property again from its own changed callback, one level deeper each
        // time. The first write carries 1 at depth 1, so the value equals the depth and the last
        // accepted value is the limit itself.
        list.setPropertyValue(property->getName(), Dom(value.asInt() + 1));
    });
    // Only the write beyond the limit is refused; the outer ones keep their success.
    EXPECT_TRUE(p->setValue(Dom(1)));
    EXPECT_EQ(deepest, Property::kMaxWriteDepth);
    EXPECT_EQ(p->getValue(), Dom(Property::kMaxWriteDepth));

    // A long one-way chain stops at the same depth.
    std::vector<std::shared_ptr<Property>> chain;
    for (int i = 0; i < Property::kMaxWriteDepth + 5; ++i) {
        chain.push_back(list.addProperty('c' + std::to_string(i)));
        // Links each property to the one before it, so chain[i] is written at depth i + 1.
        if (i > 0) chain[i - 1]->bindOneWay(chain[i], true);
    }
    EXPECT_TRUE(chain[0]->setValue(Dom(1)));
    // Index kMaxWriteDepth - 1 is written at exactly the allowed depth and gets the value. The
    // next index would need one level more and stays null.
    EXPECT_EQ(chain[Property::kMaxWriteDepth - 1]->getValue(), Dom(1));
    EXPECT_TRUE(chain[Property::kMaxWriteDepth]->getValue().isNull());
}

} // namespace
