/*
 * Moves a plan point between two local edit systems in two hops, source to SRS and SRS to target.
 * Both directions share one helper, the reverse one swapping the systems.
 */
#include "Alignment/LocalToLocalTransformer.h"

#include "Quv_Platform/LocalCSTransforms.h"

namespace kiv::OskAlignment {
namespace {

bool carry(const kiv::LocalCSTransforms* source, const kiv::LocalCSTransforms* target, kiv::Vec<2, double>& point) {
    if (!source || !target) return false;
    const kiv::ITransform* toSRS = source->local2SRSTf();
    const kiv::ITransform* toLocal = target->SRS2LocalTf();
    if (!toSRS || !toLocal) return false;
    // Works on a copy, so that a failure in the second hop cannot leave the caller with SRS
    // coordinates.
    kiv::Vec<2, double> carried = point;
    if (!toSRS->transform(carried) || !carried.isFinite()) return false;
    if (!toLocal->transform(carried) || !carried.isFinite()) return false;
    point = carried;
    return true;
}

} // namespace

bool LocalToLocalTransformer::transform(kiv::Vec<2, double>& point) const {
    return carry(fromLocalEditCS, toLocalEditCS, point);
}

bool LocalToLocalTransformer::reverseTransform(kiv::Vec<2, double>& point) const {
    return carry(toLocalEditCS, fromLocalEditCS, point);
}

} // namespace kiv::OskAlignment
