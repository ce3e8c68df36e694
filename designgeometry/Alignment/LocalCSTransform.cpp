/*
 * Builds an alignment's local edit system by taking the reference point from the database's SRS to
 * WGS 84 longitude and latitude, then to geocentric coordinates, which LocalCSTransforms takes as
 * its origin. Each step needs the one before, and a failed step gives an empty pointer.
 */
#include "Alignment/LocalCSTransform.h"

#include "Quv_Data/Database.h"
#include "Quv_Platform/LocalCSTransforms.h"
#include "Quv_SharedPlatform/GlobeMath.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"

#include <cmath>

namespace kiv::OskAlignment {

std::shared_ptr<kiv::LocalCSTransforms> InitializeLocalCSTransform(const kiv::Database* db,
                                                                   kiv::Vec<3, double>& referencePoint) {
    if (!db) return nullptr;
    const std::shared_ptr<kiv::SRSCoordSys> coordSys = db->GetCoordinateSystem();
    if (!coordSys) return nullptr;
    if (!std::isfinite(referencePoint[0]) || !std::isfinite(referencePoint[1])) return nullptr;
    // The height is fixed at 0, and the steps below change this copy, so the caller's point stays
    // as given.
    kiv::Vec<3, double> origin(referencePoint[0], referencePoint[1], 0.0);
    // Without a link to WGS 84 the origin goes on unconverted.
    if (const auto toLL = kiv::SRSTransform::Create(coordSys, kiv::SRSCoordSys::LL84(), nullptr)) {
        if (!toLL->transform(origin)) return nullptr;
    }
    if (!kiv::GlobeMath::LL2Geocentric(origin)) return nullptr;
    auto system = std::make_shared<kiv::LocalCSTransforms>(coordSys);
    if (!system->initialize(origin)) return nullptr;
    return system;
}

} // namespace kiv::OskAlignment
