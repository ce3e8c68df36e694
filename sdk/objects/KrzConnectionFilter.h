// KrzConnectionFilter: the predicate interface through which connection points test the point at
// the other end of a link. The base accepts nothing and counts no references; object filter nodes
// implement it with real reference counts and class tests.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzConnectionPoint;
struct KrzConnectionEntry;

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
    // Evaluate (point, type) of each of `count` entries into `passes`. The base asks entry by
    // entry; a filter that reads several blocks per point can load each level for all the entries
    // first, so that the loads of a long list do not wait on one another.
    virtual void EvaluateEntries(const KrzConnectionEntry* entries, std::int32_t count, bool* passes) const noexcept;
    // True when no point can pass both this filter and `other`; the base knows of no such pair.
    virtual bool IsDisjoint(const KrzConnectionFilter* other) const noexcept
    {
        (void)other;
        return false;
    }
};

} // namespace krzsdk
