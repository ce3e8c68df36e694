// kiv::ITransform: a point conversion between two coordinate systems, in place. Stand-in for
// the Quv_Platform interface. false means the point could not be converted (it may then hold
// anything: callers that need it keep a copy).
#pragma once

#include "Quv_Platform/Vec.h"

namespace kiv {

class ITransform {
public:
    virtual ~ITransform() = default;
    virtual bool transform(Vec<2, double>& point) const = 0;
    virtual bool transform(Vec<3, double>& point) const = 0;
};

} // namespace kiv
