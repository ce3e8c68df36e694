/*
 * Hands all its arguments to the design-geometry base and then adds the PI-distance sub-provider
 * behind the ones the base set up.
 */
#include "FeaturePropertyProviders/DesignGeometryCreationFeaturePropertyProvider.h"

#include "FeaturePropertyProviders/PIDistanceFeaturePropertySubProvider.h"

namespace kiv::DesignGeometry {

DesignGeometryCreationFeaturePropertyProvider::DesignGeometryCreationFeaturePropertyProvider(
    std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment, const kiv::LocalCSTransforms* localEditCS,
    const std::vector<eTypeOfClue>& clueTypes, CdgInfoList crossCdgs, bool recordMarkupChanges)
    : DesignGeometryFeaturePropertyProvider(std::move(alignment), localEditCS, clueTypes, std::move(crossCdgs),
                                            recordMarkupChanges) {
    // Goes through getAlignment() because the parameter has been moved into the base and is null
    // by now.
    subProviders.push_back(std::make_shared<PIDistanceFeaturePropertySubProvider>(getAlignment()));
}

DesignGeometryCreationFeaturePropertyProvider::~DesignGeometryCreationFeaturePropertyProvider() = default;

} // namespace kiv::DesignGeometry
