/*
 * Publishes a single grip whose position is read through a shared pointer each time the asset pass
 * runs, so a moved point shows up at the next pass. Initialisation decides whether grips are
 * wanted by storing either an empty vector or a null one, and the asset pass does nothing when it
 * finds null.
 */
#include "FeaturePropertyProviders/Point3DFeaturePropertySubProvider.h"

#include "FeaturePropertySystem/FeaturePropertyKeys.h"
#include "FeaturePropertySystem/PointList.h"

namespace kiv::DesignGeometry {

Point3DFeaturePropertySubProvider::Point3DFeaturePropertySubProvider(const std::shared_ptr<kiv::Vec<3, double>>& point)
    : point(point) {}

Point3DFeaturePropertySubProvider::~Point3DFeaturePropertySubProvider() = default;

const std::vector<std::string>& Point3DFeaturePropertySubProvider::getPropertyListContainerNames() const {
    static const std::vector<std::string> names = {FeaturePropertyKeys::GripLevel};
    return names;
}

void Point3DFeaturePropertySubProvider::initializePropertyListContainer(PropertyListContainers& containers,
                                                                        bool withGrips) {
    containers[FeaturePropertyKeys::GripLevel] = {
        eAssetLayer, withGrips ? std::make_shared<PropertyListVector>() : PropertyListVectorPtr()};
}

kiv::Dom Point3DFeaturePropertySubProvider::getGripPointDom() const {
    if (!point) return kiv::Dom();
    kiv::Dom dom = kiv::Dom::Object();
    dom["_gripPoint"] = pointToDom(*point);
    return dom;
}

void Point3DFeaturePropertySubProvider::updateAssetLayer(const kiv::Dom&, PropertyListContainers& containers) {
    const PropertyListVectorPtr lists = containers[FeaturePropertyKeys::GripLevel].second;
    if (!lists) return;
    // A null first entry counts as new too; the list made for it then goes into that slot instead
    // of being appended, which keeps the grip at the front of the vector.
    const bool isNew = lists->empty() || !lists->front();
    std::shared_ptr<PropertyList> list = isNew ? std::make_shared<PropertyList>() : lists->front();
    if (addOrUpdateSingleProperty("Grip", isNew, list, getGripPointDom()) && isNew) {
        if (lists->empty()) lists->push_back(list);
        else lists->front() = list;
    }
}

} // namespace kiv::DesignGeometry
