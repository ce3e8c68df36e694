// kiv::DesignGeometry::IFeaturePropertyGripShapeCreator: the host's maker of grip shapes, which
// the grip binding handlers ask to create or update the shape of a grip and for the ground
// elevation under a planar grip. Implemented by the host; the slots this core never calls have
// do-nothing defaults.
#pragma once

#include "Quv_Platform/Color.h"
#include "Quv_Platform/Vec.h"

#include <string>

namespace kiv::DesignGeometry {

// Three single-precision coordinates.
using float3 = kiv::Vec<3, float>;

class IFeaturePropertyGripShapeCreator {
public:
    IFeaturePropertyGripShapeCreator() = default;
    IFeaturePropertyGripShapeCreator(const IFeaturePropertyGripShapeCreator&) = default;
    IFeaturePropertyGripShapeCreator& operator=(const IFeaturePropertyGripShapeCreator&) = default;
    virtual ~IFeaturePropertyGripShapeCreator() = default;

    // A point grip at `position`; updates the shape `existingId` when that is not empty. `id`
    // receives the shape's id.
    virtual void createPointShape(std::string& id, const float3& position, const float3& size,
                                  const kiv::Color& color, const std::string& existingId) = 0;
    virtual void createLineShape(std::string& id, const float3& start, const float3& end, const kiv::Color& color,
                                 const std::string& existingId);
    virtual void createBoxShape(std::string& id, const float3& position, const float3& size, const kiv::Color& color,
                                const std::string& existingId);
    virtual void createSphereShape(std::string& id, const float3& position, float radius, const kiv::Color& color,
                                   const std::string& existingId);
    // A shape between two points with `sideCount` sides.
    virtual void createSegmentShape(std::string& id, const float3& start, const float3& end, float radius,
                                    const kiv::Color& color, int sideCount, const std::string& existingId) = 0;
    virtual void createArrowShape(std::string& id, const float3& start, const float3& end, const kiv::Color& color,
                                  const std::string& existingId);
    virtual void createDiscShape(std::string& id, const float3& position, float radius, const kiv::Color& color,
                                 const std::string& existingId);
    virtual void createTextShape(std::string& id, const float3& position, const std::wstring& text,
                                 const kiv::Color& color, const std::string& existingId);
    virtual bool removeShape(const std::string& id);
    virtual bool setShapeVisible(const std::string& id, bool visible);
    virtual bool setShapeColor(const std::string& id, const kiv::Color& color);
    virtual bool setShapePosition(const std::string& id, const float3& position);
    virtual bool setShapeHighlighted(const std::string& id, bool highlighted);
    virtual bool hasShape(const std::string& id) const;
    // The elevation the host reports under the position's x and y.
    virtual float getElevationAt(const float3& position) = 0;
};

} // namespace kiv::DesignGeometry
