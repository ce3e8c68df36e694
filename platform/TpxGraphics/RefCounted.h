// Tpx::Objects::ARefCounted: the graphics system's reference-counted base. Stand-in for the
// TpxObjects type: a new object holds no reference; AddRef and ReleaseRef count them, and the
// release of the last one deletes the object. The count of live objects is kept for tests (a
// converter that lets its graph go must leave none behind).
#pragma once

#include <atomic>
#include <cstdint>

namespace Tpx::Objects {

class ARefCounted {
public:
    ARefCounted(const ARefCounted&) = delete;
    ARefCounted& operator=(const ARefCounted&) = delete;

    void AddRef() const noexcept { m_references.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the object when this was the last reference; a release without a reference is
    // ignored.
    void ReleaseRef() const noexcept;
    std::int32_t RefCount() const noexcept { return m_references.load(std::memory_order_relaxed); }

    // Objects of every kind alive in the process.
    static std::int64_t LiveCount() noexcept;

protected:
    ARefCounted() noexcept;
    virtual ~ARefCounted();

private:
    mutable std::atomic<std::int32_t> m_references{0};
};

// Holds one reference for its lifetime (none for null).
template <typename T>
class Ref {
public:
    Ref() noexcept = default;
    explicit Ref(T* object) noexcept : m_object(object)
    {
        if (m_object != nullptr) m_object->AddRef();
    }
    Ref(const Ref& other) noexcept : Ref(other.m_object) {}
    Ref& operator=(const Ref& other) noexcept
    {
        reset(other.m_object);
        return *this;
    }
    ~Ref() { reset(nullptr); }

    void reset(T* object) noexcept
    {
        if (object != nullptr) object->AddRef();
        T* previous = m_object;
        m_object = object;
        if (previous != nullptr) previous->ReleaseRef();
    }
    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace Tpx::Objects
