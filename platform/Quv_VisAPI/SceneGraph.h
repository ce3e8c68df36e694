// kiv::SceneGraph and its nodes: the host's retained scene of group nodes (id, name, transform,
// children), shape nodes (transform, shapes of the graph's shape library) and custom nodes (owned by
// the graph, each kind the host's own). Stand-in for the Quv_VisAPI scene graph: a tree of shared
// nodes and a list of shared shapes; no bounds, no culling, no change notification. Transforms are
// 4 x 4 floats, row by row, row vectors. A graph moves but does not copy (it owns its custom nodes).
#pragma once

#include "Quv_VisAPI/Mat.h"
#include "Quv_VisAPI/TriangleSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

class SceneGraph;

class SceneNode {
public:
    virtual ~SceneNode() = default;
};

class ShapeNode : public SceneNode {
public:
    Mat<4, float> matrix;
    // Shapes of the graph's library that this node shows, in order.
    std::vector<std::shared_ptr<TriangleSet>> shapes;
};

class GroupNode : public SceneNode {
public:
    std::int64_t id = 0;
    std::wstring name;
    Mat<4, float> matrix;
    std::vector<std::shared_ptr<SceneNode>> children;

    // A new group node appended to the children.
    std::shared_ptr<GroupNode> addChild();
    // An instance of library shape `id` of the graph, placed by the matrix: a shape node appended
    // to the children. An id outside the library adds nothing.
    void addShapeInstance(const SceneGraph& graph, std::int32_t id, const Mat<4, float>& matrix);
};

// A node kind of the host's own, kept by the graph.
class CustomNode {
public:
    virtual ~CustomNode() = default;
};

class SceneGraph {
public:
    SceneGraph() = default;
    SceneGraph(SceneGraph&&) noexcept = default;
    SceneGraph& operator=(SceneGraph&&) noexcept = default;
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    std::shared_ptr<GroupNode> root = std::make_shared<GroupNode>();
    // The shape library: every shape that shape nodes show, each with its effect.
    std::vector<std::shared_ptr<TriangleSet>> shapes;
    // Custom nodes the graph owns, in the order they were added.
    std::vector<std::unique_ptr<CustomNode>> customNodes;

    // Moves the shape into the library and answers its id (its index there).
    std::int32_t addLibraryShape(Shape&& shape);
};

} // namespace kiv
