// kiv::DesignGeometry::DesignGeometryCreationFeaturePropertyProvider: the design-geometry
// provider of an alignment being drawn. Beside everything the design-geometry provider publishes
// it carries a PI-distance sub-provider on the same alignment, so the distances between the PIs
// and a grip at every PI follow each contextual pass.
#pragma once

#include "FeaturePropertyProviders/DesignGeometryFeaturePropertyProvider.h"

namespace kiv::DesignGeometry {

class DesignGeometryCreationFeaturePropertyProvider : public DesignGeometryFeaturePropertyProvider {
public:
    DesignGeometryCreationFeaturePropertyProvider(std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment,
                                                  const kiv::LocalCSTransforms* localEditCS,
                                                  const std::vector<eTypeOfClue>& clueTypes, CdgInfoList crossCdgs,
                                                  bool recordMarkupChanges);
    DesignGeometryCreationFeaturePropertyProvider(const DesignGeometryCreationFeaturePropertyProvider&) = default;
    DesignGeometryCreationFeaturePropertyProvider& operator=(const DesignGeometryCreationFeaturePropertyProvider&) =
        default;
    ~DesignGeometryCreationFeaturePropertyProvider() override;
};

} // namespace kiv::DesignGeometry
