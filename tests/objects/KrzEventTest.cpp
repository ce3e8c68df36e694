/*
 * Exercises event type ids and the list that owns event handlers and calls them. Ids are given per
 * class name, and an emission reaches the handlers whose type equals the event's. Logging handlers
 * write their name when called and "~" plus the name when destroyed, so one log shows calls and
 * releases in their order. Handlers can also run an action that changes, empties or deletes the
 * list in the middle of an emission. Type ids are requested before an allocation guard starts,
 * because the registry keeps them.
 */
#include "objects/KrzEvent.h"
#include "objects/KrzEventHandlerList.h"

#include "KrzTestAllocHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace krzsdk;

namespace {

// Passes itself to its base as a template argument, which lets the base find the class name and
// get the type id from it. Two event types need different names, since equal names would share an
// id.
struct FirstEvent : KrzTypedEvent<FirstEvent> {
    static const char* EventClassName() noexcept { return "KrzEventTestFirst"; }
};
struct SecondEvent : KrzTypedEvent<SecondEvent> {
    static const char* EventClassName() noexcept { return "KrzEventTestSecond"; }
};

// A handler that logs its name and then runs an optional action (which may change the list).
class LoggingHandler : public KrzEventCallback {
public:
    // The log is borrowed: it has to outlive the handler, whose destructor still writes to it.
    LoggingHandler(std::int32_t type, std::string name, std::vector<std::string>* log) noexcept
        : mType(type), mName(std::move(name)), mLog(log) {}
    ~LoggingHandler() override { mLog->push_back("~" + mName); }
    std::int32_t HandledEventType() const noexcept override { return mType; }
    void HandleEvent(const KrzEventBase&) noexcept override
    {
        mLog->push_back(mName);
        // Has to come last. The action may remove this handler or clear the list, which destroys
        // the object, so no member may be touched afterwards.
        if (action) action();
    }
    std::function<void()> action;

private:
    std::int32_t mType;
    std::string mName;
    std::vector<std::string>* mLog;
};

// The registry keeps its entries for the life of the process; register the ids before the guard.
bool WarmEventIds()
{
    // These are the two event types the guarded tests use. A guarded test with another event type
    // has to request its id here as well.
    return FirstEvent::StaticTypeId() != 0 && KrzObjectPropertyChanged::StaticTypeId() != 0;
}

struct HandlerListFixture : ::testing::Test {
    // The order of the members matters. They are initialised from top to bottom, so the ids are
    // requested before the guard begins, and they are destroyed from bottom to top, so the list
    // and the log are gone before it ends.
    bool warm = WarmEventIds();
    krztest::KrzTestAllocGuard guard;
    KrzEventHandlerList list;
    std::vector<std::string> log;

    LoggingHandler* Add(std::int32_t type, const char* name)
    {
        // Once attached, the handler belongs to the list. The pointer returned is good until the
        // handler is removed or the list is cleared.
        auto* handler = KrzNewEventHandler<LoggingHandler>(type, name, &log);
        EXPECT_TRUE(list.AddHandler(handler));
        return handler;
    }
    // The log is declared after the list and so destroyed before it. Handlers left to the list's
    // destructor would write their "~" entry into a vector that is already gone.
    void TearDown() override { list.Clear(); }
};

} // namespace

TEST(KrzEventTypeRegistryTest, IdsAreGivenOnceInOrderOfFirstRequest)
{
    // No other test here asks for these names, so this is their first request. If the first gets
    // 7, the second gets 8, the repeated one 7 again and the third 9.
    const std::int32_t a = KrzEventTypeRegistry::GetEventTypeId("KrzEventTestRegistryA");
    const std::int32_t b = KrzEventTypeRegistry::GetEventTypeId("KrzEventTestRegistryB");
    EXPECT_GE(a, 2);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(KrzEventTypeRegistry::GetEventTypeId("KrzEventTestRegistryA"), a);
    // Asking again did not advance the counter.
    EXPECT_EQ(KrzEventTypeRegistry::GetEventTypeId("KrzEventTestRegistryC"), b + 1);
    EXPECT_EQ(KrzEventTypeRegistry::GetEventTypeId(nullptr), 0);
}

TEST(KrzEventTypeRegistryTest, TypedEventsCacheTheirIdAndNameTheirClass)
{
    FirstEvent first;
    SecondEvent second;
    const std::int32_t id = first.GetTypeId();
    EXPECT_NE(id, 0);
    EXPECT_NE(id, second.GetTypeId());
    EXPECT_EQ(KrzEventTypeRegistry::GetEventTypeId("KrzEventTestFirst"), id);
    EXPECT_STREQ(first.GetEventName(), "KrzEventTestFirst");
    EXPECT_STREQ(KrzObjectPropertyChanged(KrzProperty()).GetEventName(), "KrzObjectPropertyChanged");
    EXPECT_EQ(KrzObjectPropertyChanged::StaticTypeId(),
              KrzEventTypeRegistry::GetEventTypeId("KrzObjectPropertyChanged"));
}

TEST_F(HandlerListFixture, EmitCallsMatchingHandlersInAttachmentOrder)
{
    const std::int32_t changed = KrzObjectPropertyChanged::StaticTypeId();
    Add(changed, "a");
    Add(FirstEvent::StaticTypeId(), "skipped");
    Add(changed, "b");
    list.Emit(KrzObjectPropertyChanged(KrzProperty()));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(HandlerListFixture, RemoveAndClearDestroyHandlers)
{
    const std::int32_t type = FirstEvent::StaticTypeId();
    LoggingHandler* a = Add(type, "a");
    Add(type, "b");
    // Lives on the stack and has the same type as the attached ones, so the list has to tell it
    // apart by identity.
    LoggingHandler stranger(type, "stranger", &log);
    list.RemoveHandler(&stranger);  // not in the list: nothing happens
    list.RemoveHandler(a);
    EXPECT_EQ(log, (std::vector<std::string>{"~a"}));
    list.Clear();
    EXPECT_FALSE(list.HasHead());
    EXPECT_EQ(log.back(), "~b");
    list.Emit(FirstEvent());  // no head: nothing
    Add(type, "c");
    EXPECT_TRUE(list.HasHead());
    list.Emit(FirstEvent());
    EXPECT_EQ(log.back(), "c");
    log.clear();
}

TEST_F(HandlerListFixture, HandlerThatIsAlreadyAttachedIsRefused)
{
    LoggingHandler* a = Add(FirstEvent::StaticTypeId(), "a");
    KrzEventHandlerList other;
    // A handler has one owner. If a second list took it, both would destroy it.
    EXPECT_FALSE(other.AddHandler(a));
    EXPECT_FALSE(list.AddHandler(a));
    EXPECT_FALSE(list.AddHandler(nullptr));
}

// Changes made by a handler during an emission: the emission calls the handlers that were present
// when it began and are still attached when their turn comes.
TEST_F(HandlerListFixture, ListChangesDuringEmission)
{
    const std::int32_t type = FirstEvent::StaticTypeId();
    struct Case {
        // `arrange` hangs actions on the three handlers before the emission, and `expected` is the
        // whole log from the start of the emission to its end.
        const char* name;
        std::function<void(HandlerListFixture&, LoggingHandler* a, LoggingHandler* b, LoggingHandler* c)> arrange;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"removes itself",
         [](HandlerListFixture& f, LoggingHandler* a, LoggingHandler*, LoggingHandler*) {
             a->action = [&f, a] { f.list.RemoveHandler(a); };
         },
         {"a", "~a", "b", "c"}},
        {"removes the next one",
         [](HandlerListFixture& f, LoggingHandler* a, LoggingHandler* b, LoggingHandler*) {
             a->action = [&f, b] { f.list.RemoveHandler(b); };
         },
         {"a", "~b", "c"}},
        {"removes the last one",
         [](HandlerListFixture& f, LoggingHandler* a, LoggingHandler*, LoggingHandler* c) {
             a->action = [&f, c] { f.list.RemoveHandler(c); };
         },
         {"a", "~c", "b"}},
        {"adds a handler",
         [](HandlerListFixture& f, LoggingHandler*, LoggingHandler* b, LoggingHandler*) {
             // "late" is attached during the turn of "b", after the emission began, so it is
             // missing from the expected log although "c" is still called.
             b->action = [&f] { f.Add(FirstEvent::StaticTypeId(), "late"); };
         },
         {"a", "b", "c"}},
        {"clears the list",
         [](HandlerListFixture& f, LoggingHandler*, LoggingHandler* b, LoggingHandler*) {
             b->action = [&f] { f.list.Clear(); };
         },
         {"a", "b", "~a", "~b", "~c"}},
        {"clears the list and adds a new handler",
         [](HandlerListFixture& f, LoggingHandler* a, LoggingHandler*, LoggingHandler*) {
             a->action = [&f] {
                 HandlerListFixture& fixture = f;  // the closure dies with its handler in Clear
                 fixture.list.Clear();
                 fixture.Add(FirstEvent::StaticTypeId(), "fresh");
             };
         },
         {"a", "~a", "~b", "~c"}},
        {"emits again from inside",
         [](HandlerListFixture& f, LoggingHandler* a, LoggingHandler* b, LoggingHandler*) {
             // The flag is set before the inner emission, or "b" would emit without end. The outer
             // one logs "a" and "b"; the action removes "a" and emits again, which logs "b" and
             // "c"; then the outer one goes on with "c". Hence a, b, ~a, b, c, c.
             b->action = [&f, a, nested = false]() mutable {
                 if (nested) return;
                 nested = true;
                 f.list.RemoveHandler(a);
                 f.list.Emit(FirstEvent());
             };
         },
         {"a", "b", "~a", "b", "c", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        LoggingHandler* a = Add(type, "a");
        LoggingHandler* b = Add(type, "b");
        LoggingHandler* third = Add(type, "c");
        c.arrange(*this, a, b, third);
        list.Emit(FirstEvent());
        // Compared before the list is cleared, because clearing adds a "~" entry for every handler
        // still attached.
        EXPECT_EQ(log, c.expected);
        list.Clear();
    }
    log.clear();
}

TEST(KrzEventHandlerListTest, ListDestroyedByItsOwnHandlerDuringEmission)
{
    ASSERT_TRUE(WarmEventIds());
    krztest::KrzTestAllocGuard guard;
    std::vector<std::string> log;
    auto* list = new KrzEventHandlerList();
    auto* a = KrzNewEventHandler<LoggingHandler>(FirstEvent::StaticTypeId(), "a", &log);
    auto* b = KrzNewEventHandler<LoggingHandler>(FirstEvent::StaticTypeId(), "b", &log);
    list->AddHandler(a);
    list->AddHandler(b);
    // Deleting the list destroys both handlers, including the one whose action is running. The
    // emission must then stop without touching the list again, so "b" is destroyed without having
    // been called.
    a->action = [list] { delete list; };
    list->Emit(FirstEvent());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "~a", "~b"}));
}

TEST(KrzEventHandlerListTest, HeadAllocationFailureLeavesTheHandlerWithTheCaller)
{
    ASSERT_TRUE(WarmEventIds());
    std::vector<std::string> log;
    krztest::KrzFailEachAllocation([&](int) {
        KrzEventHandlerList list;
        auto* handler = KrzNewEventHandler<LoggingHandler>(FirstEvent::StaticTypeId(), "a", &log);
        // The handler itself could not be allocated, so there is nothing to attach or release.
        if (handler == nullptr) return;
        if (!list.AddHandler(handler)) {
            EXPECT_FALSE(list.HasHead());
            // A refused handler still belongs to the caller. It is taken apart in two steps,
            // destructor and then KrzFree, rather than with delete. When it is attached, the
            // list's own destructor releases it at the end of the run.
            handler->~LoggingHandler();
            KrzFree(handler);
            return;
        }
        list.Emit(FirstEvent());
        // The log is shared by all runs and keeps their entries, so the check looks at the last
        // one alone.
        EXPECT_EQ(log.back(), "a");
    });
}
