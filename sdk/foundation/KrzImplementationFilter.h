// KrzImplementationFilter: the interface through which objects are asked for the implementations
// that suit a caller. Match accepts or refuses one object; Rejects is its negation.
#pragma once

namespace krzsdk {

class KrzObject;

class KrzImplementationFilter {
public:
    virtual ~KrzImplementationFilter() = default;
    virtual bool Match(const KrzObject* object) const noexcept = 0;
    virtual bool Rejects(const KrzObject* object) const noexcept { return !Match(object); }
};

} // namespace krzsdk
