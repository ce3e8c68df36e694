// signals::signal, signals::connection and signals::connection_list: thread-safe signals.
// Each signal guards its target list with its own mutex and copies the list on connect; an
// emission calls a snapshot taken under the mutex, without holding it, so slots may connect,
// disconnect or emit. A disconnected slot is not started again; a waiting disconnect returns
// once no call of that connection runs, except the caller's own (a slot may disconnect
// itself, or destroy its signal, with wait set).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace signals {

class connection {
public:
    struct data {
        std::atomic<std::uint8_t> connected{1};     // 1 live, 0 disconnected; never back to 1
        std::atomic<std::int32_t> callsInFlight{0};  // slot calls running now
    };

    connection() = default;
    explicit connection(std::shared_ptr<data> state) : m_data(std::move(state)) {}

    bool connected() const { return m_data && m_data->connected.load() == 1; }
    // Whether it was still connected; a handle without data answers false.
    bool disconnect(bool wait);
    const std::shared_ptr<data>& get_data() const { return m_data; }

private:
    std::shared_ptr<data> m_data;
};

namespace detail {

// Marks a slot call of one connection on the current thread for the length of the call.
class CallScope {
public:
    explicit CallScope(connection::data& state);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    connection::data& m_state;
};

bool disconnect(connection::data& state, bool wait);
// Yields until only the current thread's own calls of this connection are running.
void waitForCalls(const connection::data& state);

} // namespace detail

template <typename Signature>
class signal;

template <typename... Args>
class signal<void(Args...)> {
public:
    using slot_type = std::function<void(Args...)>;
    struct connection_target {
        std::shared_ptr<connection::data> data;
        slot_type slot;
    };

    signal() = default;
    signal(const signal&) = delete;
    signal& operator=(const signal&) = delete;
    ~signal() { disconnect_all(true); }

    // An empty function gives a handle that is not live and is never called.
    connection connect(slot_type slot) {
        if (!slot) return connection();
        auto state = std::make_shared<connection::data>();
        auto next = std::make_shared<std::vector<connection_target>>();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_targets) {
            next->reserve(m_targets->size() + 1);
            for (const auto& target : *m_targets) {
                if (target.data && target.data->connected.load() == 1) next->push_back(target);
            }
        }
        next->push_back(connection_target{state, std::move(slot)});
        m_targets = std::move(next);
        return connection(std::move(state));
    }

    template <typename T, typename Method>
    connection connect(Method method, T* object) {
        if (!method || !object) return connection();
        return connect(slot_type([object, method](Args... args) { (object->*method)(args...); }));
    }

    void emit(Args... args) const {
        std::shared_ptr<const std::vector<connection_target>> snapshot;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            snapshot = m_targets;
        }
        if (!snapshot) return;
        for (const auto& target : *snapshot) {
            const std::shared_ptr<connection::data> state = target.data;
            if (!state || state->connected.load() != 1) continue;
            const detail::CallScope call(*state);
            if (state->connected.load() == 1) target.slot(args...);
        }
    }

    // Emits only when flag is true.
    void emit_if(bool flag, Args... args) const {
        if (flag) emit(args...);
    }

    void disconnect_all(bool wait) {
        std::shared_ptr<const std::vector<connection_target>> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            taken = std::move(m_targets);
            m_targets.reset();
        }
        if (!taken) return;
        for (const auto& target : *taken) {
            if (target.data) detail::disconnect(*target.data, wait);
        }
    }

    // Entries of the current list, disconnected ones not yet dropped included.
    std::size_t target_count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_targets ? m_targets->size() : 0;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const std::vector<connection_target>> m_targets;
};

// Handles kept to be disconnected together. Releasing the list does not disconnect.
class connection_list {
public:
    // A handle that is not live is dropped.
    void add(connection&& handle);
    // Stops every connection first, then (with wait) waits for the calls still running.
    void disconnect_all(bool wait);
    std::size_t size() const { return m_connections.size(); }
    bool empty() const { return m_connections.empty(); }

private:
    std::vector<connection> m_connections;
};

} // namespace signals
