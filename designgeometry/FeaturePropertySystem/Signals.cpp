/*
 * Tracks which slot calls run on which thread, so that a disconnect can wait for other threads
 * without waiting for itself. A CallScope enters a call both in the connection's shared counter
 * and in a per-thread list, and waitForCalls compares the two. Disconnecting clears the flag first
 * and waits afterwards.
 */
#include "FeaturePropertySystem/Signals.h"

#include <algorithm>
#include <thread>

namespace signals {
namespace {

// Slot calls the current thread is inside, innermost last.
std::vector<const connection::data*>& callsOnThisThread() {
    thread_local std::vector<const connection::data*> calls;
    return calls;
}

} // namespace

namespace detail {

CallScope::CallScope(connection::data& state) : m_state(state) {
    callsOnThisThread().push_back(&state);
    m_state.callsInFlight.fetch_add(1);
}

CallScope::~CallScope() {
    m_state.callsInFlight.fetch_sub(1);
    auto& calls = callsOnThisThread();
    const auto found = std::find(calls.rbegin(), calls.rend(), &m_state);
    // Removes the innermost entry: with calls A, B, A the last A goes. base() refers to the
    // element after the reverse iterator's own, hence the step by next.
    if (found != calls.rend()) calls.erase(std::next(found).base());
}

void waitForCalls(const connection::data& state) {
    const auto& calls = callsOnThisThread();
    // A slot that disconnects itself finds 1 here, so a counter of 1 ends the wait at once.
    const auto own = static_cast<std::int32_t>(std::count(calls.begin(), calls.end(), &state));
    while (state.callsInFlight.load() > own) std::this_thread::yield();
}

bool disconnect(connection::data& state, bool wait) {
    const bool wasConnected = state.connected.exchange(0) == 1;
    if (wait) waitForCalls(state);
    return wasConnected;
}

} // namespace detail

bool connection::disconnect(bool wait) { return m_data && detail::disconnect(*m_data, wait); }

void connection_list::add(connection&& handle) {
    if (handle.connected()) m_connections.push_back(std::move(handle));
}

void connection_list::disconnect_all(bool wait) {
    for (const auto& handle : m_connections) {
        if (handle.get_data()) handle.get_data()->connected.store(0);
    }
    if (wait) {
        for (const auto& handle : m_connections) {
            if (handle.get_data()) detail::disconnect(*handle.get_data(), true);
        }
    }
    m_connections.clear();
}

} // namespace signals
