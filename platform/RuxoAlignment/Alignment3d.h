// RuxoAlignmentCDG::Alignment3d: a horizontal alignment and its vertical
// alignment, copyable. The vertical alignment of this stand-in holds nothing.
#pragma once

#include "RuxoAlignment/HAlignment.h"

namespace RuxoAlignmentCDG {

// Placeholder for the profile: no elements, no operations.
class VAlignment {
public:
    bool isEmpty() const { return true; }
    bool operator==(const VAlignment&) const { return true; }
};

class Alignment3d {
public:
    Alignment3d() = default;
    explicit Alignment3d(const HAlignment& horizontal) : hAlignment(horizontal) {}
    Alignment3d(const HAlignment& horizontal, const VAlignment& vertical)
        : hAlignment(horizontal), vAlignment(vertical) {}

    HAlignment& getHAlignment() { return hAlignment; }
    const HAlignment& getHAlignment() const { return hAlignment; }
    void setHAlignment(const HAlignment& horizontal) { hAlignment = horizontal; }
    VAlignment& getVAlignment() { return vAlignment; }
    const VAlignment& getVAlignment() const { return vAlignment; }
    void setVAlignment(const VAlignment& vertical) { vAlignment = vertical; }

    // Read and assigned directly by callers.
    HAlignment hAlignment;
    VAlignment vAlignment;
};

} // namespace RuxoAlignmentCDG
