// The typed object queries asked on every member and child access: the registry's filters for
// them, handed out without a reference (the registry holds each until its teardown, the last
// manager's end, so a caller uses one within a call and keeps none; null when a class is null or
// memory is short), and the end objects of a class read through the view of such a filter.
#pragma once

#include <cstdint>

namespace krzsdk {

class KrzClassInfo;
class KrzConnectionFilter;
class KrzObject;
class KrzObjectFilter;
class KrzProperty;

namespace detail {

// The object base class filter: every object passes, no property does.
KrzConnectionFilter* KrzObjectBaseFilter() noexcept;
// The object base AND `criteria`: the node `ObjectClass(base).And(criteria)` gives.
KrzConnectionFilter* KrzObjectsMatchingFilter(const KrzObjectFilter& criteria) noexcept;
// The object base AND the class IsA filter of `classInfo`.
KrzConnectionFilter* KrzObjectsOfClassFilter(const KrzClassInfo& classInfo) noexcept;

// What `GetSourceObjectCount(ObjectClass(classInfo))` and `GetSourceObject(ObjectClass(classInfo),
// index)` answer, without building the class filter's handle.
int KrzSourceObjectCountOfClass(const KrzProperty& property, const KrzClassInfo& classInfo) noexcept;
KrzObject* KrzSourceObjectOfClass(const KrzProperty& property, const KrzClassInfo& classInfo, int index) noexcept;

// The version of the property's source list (KrzConnectionPoint::GetSourceListVersion); false
// when it has none (no connection point, a short list, memory short).
bool KrzSourceListVersion(const KrzProperty& property, std::uint64_t& generation, std::uint64_t& changes) noexcept;

} // namespace detail
} // namespace krzsdk
