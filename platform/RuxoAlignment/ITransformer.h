// RuxoAlignmentCDG::ITransformer: the interface through which curves are moved
// from one plane coordinate system into another (stand-in of the alignment
// library's transformer). Only the virtual table; implementations carry their
// own state. Points are changed in place; false means the point is unchanged.
#pragma once

#include "Quv_Platform/Vec.h"

namespace RuxoAlignmentCDG {

class ITransformer {
public:
    virtual ~ITransformer() = default;
    // Carries a point from the source system into the target system.
    virtual bool transform(kiv::Vec<2, double>& point) const = 0;
    // Carries a point from the target system back into the source system.
    virtual bool reverseTransform(kiv::Vec<2, double>& point) const = 0;

    // Copying forms for callers that keep the input; not virtual, so a
    // derived class overrides only the in-place pair.
    bool transform(const kiv::Vec<2, double>& in, kiv::Vec<2, double>& out) const {
        kiv::Vec<2, double> point = in;
        if (!transform(point)) return false;
        out = point;
        return true;
    }
    bool reverseTransform(const kiv::Vec<2, double>& in, kiv::Vec<2, double>& out) const {
        kiv::Vec<2, double> point = in;
        if (!reverseTransform(point)) return false;
        out = point;
        return true;
    }

protected:
    ITransformer() = default;
    ITransformer(const ITransformer&) = default;
    ITransformer& operator=(const ITransformer&) = default;
};

} // namespace RuxoAlignmentCDG
