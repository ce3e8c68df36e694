// kiv::DesignGeometry::GeometryBufferFeaturePropertyProvider: publishes a plain host geometry
// buffer (polylines or polygons) without any alignment: the total length of a polyline or the
// area of a polygon with a centroid marker ("AssetLevel"), one grip per vertex with the angle
// there ("GripLevel"), and a length annotation for each selected segment
// ("ContextualElementLevel"). Segment k has the id {"BaseId": k, "SubId": 0}, vertex k
// {"BaseId": k, "SubId": 1}; k counts the points that are not the first of their contour, over
// the contours in order. Contours whose bounds do not lie within the buffer's points are passed
// over, so nothing outside the host's tables is read. No sub-providers; host thread only.
#pragma once

#include "FeaturePropertyProviders/IFeaturePropertyProvider.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/GeometryBuffer.h"
#include "Quv_Platform/Properties.h"
#include "Quv_Platform/Vec.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv::DesignGeometry {

class GeometryBufferFeaturePropertyProvider : public IFeaturePropertyProvider {
public:
    using PropertyList = kiv::Platform::Properties::PropertyList;

    GeometryBufferFeaturePropertyProvider(std::shared_ptr<kiv::GeometryBuffer>& buffer,
                                          kiv::GeometryBuffer::CornerCurveType cornerCurveType,
                                          double cornerParameter, const kiv::LocalCSTransforms* localEditCS);
    GeometryBufferFeaturePropertyProvider(const GeometryBufferFeaturePropertyProvider&) = default;
    GeometryBufferFeaturePropertyProvider& operator=(const GeometryBufferFeaturePropertyProvider&) = default;
    ~GeometryBufferFeaturePropertyProvider() override;

    void setJournal(std::shared_ptr<Journal>& journal) override;
    std::shared_ptr<Journal> getJournal() override;
    // "AssetLevel" and "ContextualElementLevel" with new vectors, "GripLevel" with one only when
    // grips are wanted.
    void initializePropertyListContainer(PropertyListContainers& containers, bool withGrips) override;
    // The measure with its centroid, then the vertex grips (the change information is not read).
    void updateAssetLayer(const kiv::Dom& changeInfo, PropertyListContainers& containers) override;
    // The "Length" lists of the selected segments (those of deselected segments and of segments
    // the buffer no longer has are removed) and the angle shown at each selected vertex.
    void updateContextualElementLayer(const std::vector<kiv::Dom>& elements, PropertyListVectorPtr& lists) override;
    void setMouseEventState(const kiv::Dom& state) override;
    const kiv::LocalCSTransforms* getLocalEditCS() override;
    std::shared_ptr<DataPointsChanged> getDataPointsChanged() override;
    void getCustomBindingHandlers(std::shared_ptr<BindingHandlerMap>& handlers) override;
    void visitPropertyList(const std::string& name, PropertyListContainers& containers,
                           std::shared_ptr<IFeaturePropertyProviderVisitor>& visitor) override;
    bool isContainerNameUsed(const std::string& name) override;
    void synchronizeProvider(const std::string& name, PropertyListContainers& containers) override;
    bool isInSyncWithParentProvider() override;
    void gripSelectionChange(kiv::Dom& gripSelection) override;
    std::vector<std::shared_ptr<IFeaturePropertyProvider>> getSubProviders() override;
    void addSubProvider(const std::shared_ptr<IFeaturePropertyProvider>& provider) override;

    // One grip list per vertex, in vertex order; lists of vertices the buffer no longer has are
    // removed at the end. `markup` is not read.
    virtual void updateMarkupPropertyList(PropertyListVectorPtr& markup, PropertyListVectorPtr& grips);

protected:
    eTypeOfStatus getElementStatus(std::unique_ptr<kiv::DesignGeomElement>& element, double tolerance) override;
    double getStartStation() override;

    // The length of the corner-smoothed copy of the buffer; 0 without a buffer.
    double calcLength() const;
    // Outer contours' areas less their holes', on the corner-smoothed copy of a polygon buffer
    // of more than three points. True only for an area above 0 (not for NaN); 0 when the copy
    // lost a contour or the geometry sizes do not fit the contours.
    bool calcPolygonArea(double& area) const;

private:
    // Adds every member of `value` and then "ElemType" to a new list; on an existing list sets
    // the members that changed (all the later ones once "_dataPoints" changed).
    void addOrUpdateSingleProperty(const std::string& elemType, bool isNew, std::shared_ptr<PropertyList>& list,
                                   const kiv::Dom& value);
    // The same, taking the members of a new list over instead of copying them.
    void addOrUpdateSingleProperty(const std::string& elemType, bool isNew, std::shared_ptr<PropertyList>& list,
                                   kiv::Dom&& value);
    bool isPolygonKind() const;
    bool isLineKind() const;
    // The corner-smoothed scratch copy both measures work on.
    kiv::GeometryBuffer smoothedCopy() const;

    std::shared_ptr<kiv::GeometryBuffer> buffer;
    std::shared_ptr<Journal> journal;
    std::vector<kiv::Vec<3, double>> dataPoints;
    kiv::GeometryBuffer::CornerCurveType cornerCurveType;
    double cornerParameter;
    const kiv::LocalCSTransforms* localEditCS;
    PropertyListVectorPtr gripLists;
    // The x offset of a centroid that falls back to the box centre: +0.01, then -0.01, and so on,
    // per provider (one provider's passes do not shift another's).
    double centroidNudge = 0.01;
};

} // namespace kiv::DesignGeometry
