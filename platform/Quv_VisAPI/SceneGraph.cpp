/*
 * Builds the scene tree: shapes enter the graph's library by move, and shape nodes then refer to
 * them by shared pointer. A shape must be in the library before it can be placed.
 */
#include "Quv_VisAPI/SceneGraph.h"

namespace kiv {

std::shared_ptr<GroupNode> GroupNode::addChild()
{
    auto child = std::make_shared<GroupNode>();
    children.push_back(child);
    return child;
}

void GroupNode::addShapeInstance(const SceneGraph& graph, std::int32_t id, const Mat<4, float>& placement)
{
    if (id < 0 || static_cast<std::size_t>(id) >= graph.shapes.size()) return;
    auto node = std::make_shared<ShapeNode>();
    node->matrix = placement;
    // Shares the library's shape, so a change to it shows in every instance.
    node->shapes.push_back(graph.shapes[static_cast<std::size_t>(id)]);
    children.push_back(std::move(node));
}

std::int32_t SceneGraph::addLibraryShape(Shape&& shape)
{
    shapes.push_back(std::make_shared<Shape>(std::move(shape)));
    return static_cast<std::int32_t>(shapes.size() - 1);
}

} // namespace kiv
