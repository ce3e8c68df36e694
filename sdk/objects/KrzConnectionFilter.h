// KrzConnectionFilter: the predicate interface through which connection points test the point at
// the other end of a link. The base accepts nothing and counts no references; object filter nodes
// implement it with real reference counts and class tests.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzConnectionPoint;

class KrzConnectionFilter {
public:
    virtual ~KrzConnectionFilter() = default;
    virtual KrzConnectionFilter* AddRef() noexcept { return this; }
    virtual void Release() noexcept {}
    virtual std::uint32_t GetKind() const noexcept { return 0; }
    virtual bool Evaluate(const KrzConnectionPoint* point) const noexcept
    {
        (void)point;
        return false;
    }
    virtual bool Evaluate(const KrzConnectionPoint* point, std::uint32_t connectionType) const noexcept
    {
        (void)connectionType;
        return Evaluate(point);
    }
    virtual bool IsEqual(const KrzConnectionFilter* other) const noexcept
    {
        (void)other;
        return false;
    }
};

} // namespace krzsdk
