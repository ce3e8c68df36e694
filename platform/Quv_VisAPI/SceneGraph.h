// kiv::SceneGraph and its nodes: the host's retained scene of group nodes (id, name, transform,
// children) and shape nodes (transform, shapes of the graph's shape library). Stand-in for the
// Quv_VisAPI scene graph: a tree of shared nodes and a list of shared shapes; no bounds, no culling,
// no change notification. Transforms are 4 x 4 floats, row by row, row vectors.
#pragma once

#include "Quv_VisAPI/Mat.h"
#include "Quv_VisAPI/TriangleSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class SceneNode {
public:
    virtual ~SceneNode() = default;
};

class GroupNode : public SceneNode {
public:
    std::int64_t id = 0;
    std::wstring name;
    Mat<4, float> matrix;
    std::vector<std::shared_ptr<SceneNode>> children;
};

class ShapeNode : public SceneNode {
public:
    Mat<4, float> matrix;
    // Shapes of the graph's library that this node shows, in order.
    std::vector<std::shared_ptr<TriangleSet>> shapes;
};

class SceneGraph {
public:
    std::shared_ptr<GroupNode> root = std::make_shared<GroupNode>();
    // The shape library: every shape that shape nodes show, each with its effect.
    std::vector<std::shared_ptr<TriangleSet>> shapes;
};

} // namespace kiv
