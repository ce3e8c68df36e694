// KrzNoDestroy: storage for a process-wide object that is built on first use and never destroyed,
// so that code running from static destructors (a host releasing its last manager there) still
// finds it alive. Whatever the object holds must be released by its owner, not at exit.
#pragma once

#include <new>
#include <utility>

namespace krzsdk {

template <typename T>
class KrzNoDestroy {
public:
    template <typename... Args>
    explicit KrzNoDestroy(Args&&... args) noexcept
    {
        ::new (static_cast<void*>(mStorage)) T(std::forward<Args>(args)...);
    }
    KrzNoDestroy(const KrzNoDestroy&) = delete;
    KrzNoDestroy& operator=(const KrzNoDestroy&) = delete;

    T& Get() noexcept { return *std::launder(reinterpret_cast<T*>(mStorage)); }

private:
    alignas(T) unsigned char mStorage[sizeof(T)];
};

} // namespace krzsdk
