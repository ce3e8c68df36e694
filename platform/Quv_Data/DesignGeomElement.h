// kiv::DesignGeomElement: one element of the host's older design-geometry data model, handed to
// providers for status questions, and kiv::DesignGeom::DesignGeomElementID, the id such an
// element is known by. Stand-in for the Quv_Data classes: the element is declared and
// destructible only; its arc and spiral kinds come with the code that reads them.
#pragma once

#include <cstdint>

namespace kiv {

namespace DesignGeom {

// Two unsigned 32-bit words: the first is the element's own number within its curve, the second
// the curve's number.
struct DesignGeomElementID {
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    friend bool operator==(const DesignGeomElementID& a, const DesignGeomElementID& b) {
        return a.first == b.first && a.second == b.second;
    }
    friend bool operator!=(const DesignGeomElementID& a, const DesignGeomElementID& b) { return !(a == b); }
};

} // namespace DesignGeom

class DesignGeomElement {
public:
    virtual ~DesignGeomElement() = default;
};

} // namespace kiv
