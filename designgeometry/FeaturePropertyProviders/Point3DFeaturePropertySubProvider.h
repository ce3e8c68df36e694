// kiv::DesignGeometry::Point3DFeaturePropertySubProvider: publishes one grip at a 3-D point the
// host owns (read afresh at every pass) as the single list of "GripLevel".
#pragma once

#include "FeaturePropertyProviders/FeaturePropertySubProviderBase.h"
#include "Quv_Platform/Vec.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class Point3DFeaturePropertySubProvider : public FeaturePropertySubProviderBase {
public:
    explicit Point3DFeaturePropertySubProvider(const std::shared_ptr<kiv::Vec<3, double>>& point);
    Point3DFeaturePropertySubProvider(const Point3DFeaturePropertySubProvider&) = default;
    Point3DFeaturePropertySubProvider& operator=(const Point3DFeaturePropertySubProvider&) = default;
    ~Point3DFeaturePropertySubProvider() override;

    // "GripLevel" gets a new vector when grips are wanted, none otherwise.
    void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) override;
    // Adds or updates the one "Grip" list.
    void updateAssetLayer(const kiv::Dom& changeInfo, PropertyListContainers& containers) override;
    const std::vector<std::string>& getPropertyListContainerNames() const override;

protected:
    // {"_gripPoint": [x, y, z]}; Null without a point.
    kiv::Dom getGripPointDom() const;

    std::shared_ptr<kiv::Vec<3, double>> point;
};

} // namespace kiv::DesignGeometry
