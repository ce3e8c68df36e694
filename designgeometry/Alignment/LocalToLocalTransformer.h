// kiv::OskAlignment::LocalToLocalTransformer: carries plan points from one local edit system
// into another through the database's SRS, for the alignment library's curve transforms.
// Owns neither system; either may be null, which makes every transform refuse. A refused
// transform leaves the point as it was.
#pragma once

#include "Quv_Platform/Vec.h"
#include "RuxoAlignment/ITransformer.h"

namespace kiv {
class LocalCSTransforms;
}

namespace kiv::OskAlignment {

class LocalToLocalTransformer : public RuxoAlignmentCDG::ITransformer {
public:
    LocalToLocalTransformer(const kiv::LocalCSTransforms* from, const kiv::LocalCSTransforms* to)
        : fromLocalEditCS(from), toLocalEditCS(to) {}
    LocalToLocalTransformer(const LocalToLocalTransformer&) = default;
    LocalToLocalTransformer& operator=(const LocalToLocalTransformer&) = default;
    ~LocalToLocalTransformer() override = default;

    using RuxoAlignmentCDG::ITransformer::reverseTransform;
    using RuxoAlignmentCDG::ITransformer::transform;

    // From `from` into `to`; false (point unchanged) when a system is missing, a step fails or
    // a step gives a non-finite value.
    bool transform(kiv::Vec<2, double>& point) const override;
    // From `to` back into `from`, with the same refusals.
    bool reverseTransform(kiv::Vec<2, double>& point) const override;

    const kiv::LocalCSTransforms* getFromLocalEditCS() const { return fromLocalEditCS; }
    const kiv::LocalCSTransforms* getToLocalEditCS() const { return toLocalEditCS; }

private:
    const kiv::LocalCSTransforms* fromLocalEditCS;
    const kiv::LocalCSTransforms* toLocalEditCS;
};

} // namespace kiv::OskAlignment
