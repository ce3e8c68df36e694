/*
 * Exercises the signal template with its connection handles and connection list: connecting,
 * disconnecting, emitting, and changing or destroying a signal from inside a slot. The slots
 * record their calls in captured locals or a counter object, so a test compares what ran with what
 * the handles report. The last two tests add threads, and latches rather than sleeps bring those
 * threads to the wanted point. Locals that slots capture must outlive the calls, which is why
 * threads are joined before a test ends.
 */
#include "FeaturePropertySystem/Signals.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Signals, ConnectDisconnectAndCompaction) {
    signals::signal<void(int)> signal;
    std::vector<std::string> calls;
    auto first = signal.connect([&](int v) { calls.push_back("1:" + std::to_string(v)); });
    auto second = signal.connect([&](int v) { calls.push_back("2:" + std::to_string(v)); });
    auto third = signal.connect([&](int v) { calls.push_back("3:" + std::to_string(v)); });
    EXPECT_TRUE(second.disconnect(false));
    // A second disconnect returns false because the slot was already gone; the result tells
    // whether this call did the work.
    EXPECT_FALSE(second.disconnect(false));
    EXPECT_FALSE(second.connected());
    signal.emit(7);
    EXPECT_EQ(calls, (std::vector<std::string>{"1:7", "3:7"}));
    // The disconnected entry still counts here: neither disconnecting nor emitting removes it, and
    // the connect that follows drops it.
    EXPECT_EQ(signal.target_count(), 3u);
    auto fourth = signal.connect([](int) {});
    EXPECT_EQ(signal.target_count(), 3u);  // two old entries plus the new one

    calls.clear();
    signal.emit_if(false, 1);
    EXPECT_TRUE(calls.empty());
    signal.emit_if(true, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"1:2", "3:2"}));

    // Clearing the signal also has to reach the handles held outside it, so `first` reports the
    // change without being touched.
    signal.disconnect_all(true);
    EXPECT_FALSE(first.connected());
    EXPECT_EQ(signal.target_count(), 0u);
    signal.emit(3);
    EXPECT_EQ(calls.size(), 2u);
}

struct Counter {
    int total = 0;
    void add(double v, bool twice) { total += static_cast<int>(twice ? 2 * v : v); }
};

TEST(Signals, MemberSlotsEmptySlotsAndThrowingSlots) {
    signals::signal<void(double, bool)> signal;
    Counter counter;
    auto handle = signal.connect(&Counter::add, &counter);
    signal.emit(3.0, true);
    EXPECT_EQ(counter.total, 6);

    signals::signal<void()> plain;
    // An empty function never becomes an entry. If it did, the emit below would call it and throw
    // std::bad_function_call.
    auto dead = plain.connect(std::function<void()>());
    EXPECT_FALSE(dead.connected());
    EXPECT_EQ(plain.target_count(), 0u);
    EXPECT_NO_THROW(plain.emit());

    auto throwing = plain.connect([] { throw std::runtime_error("slot"); });
    EXPECT_THROW(plain.emit(), std::runtime_error);
    // The in-flight count must drop even when the slot leaves by an exception, or the waiting
    // disconnect below would never return.
    EXPECT_EQ(throwing.get_data()->callsInFlight.load(), 0);
    EXPECT_TRUE(throwing.disconnect(true));  // returns: nothing is in flight
}

TEST(Signals, SlotsMayChangeTheirSignal) {
    auto signal = std::make_unique<signals::signal<void()>>();
    int lateCalls = 0, selfCalls = 0;
    signals::connection self;
    // The handle is declared before the connect so that the slot can capture it by reference and
    // disconnect itself while running.
    self = signal->connect([&] {
        ++selfCalls;
        EXPECT_TRUE(self.disconnect(true));  // must not wait for this very call
        signal->connect([&] { ++lateCalls; });
    });
    signal->emit();
    EXPECT_EQ(lateCalls, 0);  // connected after the snapshot
    signal->emit();
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(lateCalls, 1);

    signal->connect([&] { signal.reset(); });  // destroying the signal from its own slot
    signal->emit();
    EXPECT_EQ(signal, nullptr);
}

TEST(Signals, ConnectionList) {
    signals::signal<void(const std::string&)> signal;
    signals::connection_list list;
    int calls = 0;
    auto dead = signal.connect([&](const std::string&) { ++calls; });
    dead.disconnect(false);
    // The list refuses a connection that is no longer live, so its size counts live slots at the
    // time of adding.
    list.add(std::move(dead));
    EXPECT_TRUE(list.empty());
    list.add(signal.connect([&](const std::string&) { ++calls; }));
    list.add(signal.connect([&](const std::string&) { ++calls; }));
    EXPECT_EQ(list.size(), 2u);
    signal.emit("a");
    EXPECT_EQ(calls, 2);
    list.disconnect_all(true);
    EXPECT_TRUE(list.empty());
    signal.emit("b");
    EXPECT_EQ(calls, 2);
}

// One thread emits while another disconnects: a slot not yet started is skipped, and a waiting
// disconnect returns only after the running call has finished.
TEST(Signals, DisconnectWhileEmittingOnAnotherThread) {
    signals::signal<void()> signal;
    // `started` reports that the first slot is running and `release` holds it there, which keeps
    // the emission between the two slots.
    std::latch started(1), release(1);
    std::atomic<bool> firstFinished{false};
    std::atomic<int> secondCalls{0};
    auto first = signal.connect([&] {
        started.count_down();
        release.wait();
        firstFinished = true;
    });
    auto second = signal.connect([&] { ++secondCalls; });

    std::thread emitter([&] { signal.emit(); });
    started.wait();
    EXPECT_TRUE(second.disconnect(false));
    bool finishedWhenReturned = false;
    std::latch disconnecting(1);
    std::thread waiter([&] {
        // This counts down before the disconnect is entered, so the slot may be released first;
        // the check below holds in either order.
        disconnecting.count_down();
        first.disconnect(true);
        finishedWhenReturned = firstFinished.load();
    });
    disconnecting.wait();
    release.count_down();
    waiter.join();
    emitter.join();
    EXPECT_TRUE(finishedWhenReturned);
    EXPECT_EQ(secondCalls.load(), 0);
}

TEST(Signals, ConcurrentConnectEmitDisconnect) {
    signals::signal<void(int)> signal;
    std::atomic<long> sum{0};
    std::latch go(3);
    std::thread emitter([&] {
        go.arrive_and_wait();
        for (int i = 0; i < 2000; ++i) signal.emit(1);
    });
    std::thread churn([&] {
        go.arrive_and_wait();
        for (int i = 0; i < 500; ++i) {
            auto handle = signal.connect([&](int v) { sum += v; });
            handle.disconnect(i % 2 == 0);
        }
    });
    signals::connection_list kept;
    go.arrive_and_wait();
    for (int i = 0; i < 50; ++i) kept.add(signal.connect([&](int v) { sum += v; }));
    kept.disconnect_all(true);
    emitter.join();
    churn.join();
    // Read after both joins, because a disconnect that does not wait may leave a call running on
    // the emitter. The sum itself depends on timing, so it is compared with itself.
    const long settled = sum.load();
    signal.emit(1);
    EXPECT_EQ(sum.load(), settled);  // everything was disconnected
}

} // namespace
