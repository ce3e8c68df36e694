// kiv::PointCloudWorld: the host's store and renderer of point clouds. Stand-in for the
// Quv_Visualization type: it reads no points; a load records what it was given on the world's
// graphics node (a kiv::PointCloudNode), and the box it reports is the one tests set with
// SetTestBoundingBox (the unit box at the origin until then). The node is reference counted and
// outlives the world while others hold it.
#pragma once

#include "Quv_TileCache/ObjectInfoBuilder.h"
#include "Quv_Platform/BBox.h"
#include "Quv_Platform/Vec.h"
#include "Quv_VisAPI/Mat.h"
#include "TpxGraphics/Nodes.h"

#include <cstdint>
#include <string>

namespace kiv {

// What a point-cloud world was asked to show.
class PointCloudNode : public Tpx::Graphics::GroupNode {
public:
    std::wstring path;
    Mat<4, double> matrix;
    Vec<3, std::int32_t> tile;
    BBox<3, double> box;
    Vec<3, double> localOrigin;
    bool loaded = false;
};

class PointCloudWorld {
public:
    PointCloudWorld();
    ~PointCloudWorld();
    PointCloudWorld(const PointCloudWorld&) = delete;
    PointCloudWorld& operator=(const PointCloudWorld&) = delete;

    void load(const wchar_t* path, const Mat<4, double>& matrix, const ObjectInfo& info, const Vec<3, std::int32_t>& tile);
    // The loaded cloud's box, lower corner first.
    BBox<3, double> getOriginalBoundingBox() const;
    void setLocalOrigin(const Vec<3, double>& origin);
    PointCloudNode* node() const noexcept { return m_node.get(); }

    // For tests: the box every later load reports.
    static void SetTestBoundingBox(const BBox<3, double>& box);

private:
    Tpx::Objects::Ref<PointCloudNode> m_node;
};

} // namespace kiv
