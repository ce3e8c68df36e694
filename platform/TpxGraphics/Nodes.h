// Tpx::Graphics nodes: the graphics system's reference-counted scene nodes. Stand-in for the
// TpxGraphics types: a group holds one reference on each child, on its world (a render list) and
// on its world matrix, and releases them when it goes; nothing is drawn, culled or sorted.
#pragma once

#include "TpxGraphics/RefCounted.h"
#include "TpxGraphics/SharedMatrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tpx::Graphics {

class ANode : public Objects::ARefCounted {
protected:
    ANode() noexcept = default;
};

// A list of what a world draws; only its construction arguments are kept.
class ARenderList : public Objects::ARefCounted {
public:
    ARenderList(void* owner, std::int32_t accelerationType) noexcept : m_owner(owner), m_accelerationType(accelerationType) {}
    void* Owner() const noexcept { return m_owner; }
    std::int32_t AccelerationType() const noexcept { return m_accelerationType; }

private:
    void* m_owner;
    std::int32_t m_accelerationType;
};

class BaseGroupNode : public ANode {
public:
    // Takes a reference on the list and releases the previous one (null clears it).
    void World(ARenderList* list) noexcept { m_world.reset(list); }
    ARenderList* World() const noexcept { return m_world.get(); }
    // Appends the node with a reference of its own; null is ignored. The flag is kept per child.
    void AddChild(ANode* node, bool flag);
    std::size_t ChildCount() const noexcept { return m_children.size(); }
    ANode* Child(std::size_t index) const noexcept { return index < m_children.size() ? m_children[index].node.get() : nullptr; }
    bool ChildFlag(std::size_t index) const noexcept { return index < m_children.size() && m_children[index].flag; }

protected:
    BaseGroupNode() noexcept = default;

private:
    struct ChildEntry {
        Objects::Ref<ANode> node;
        bool flag;
    };
    Objects::Ref<ARenderList> m_world;
    std::vector<ChildEntry> m_children;
};

class GroupNode : public BaseGroupNode {
public:
    GroupNode() noexcept = default;
    // Takes a reference on the matrix and releases the previous one; the flag is kept.
    void WorldMatrix(Objects::SharedMatrix* matrix, bool flag) noexcept
    {
        m_worldMatrix.reset(matrix);
        m_worldMatrixFlag = flag;
    }
    Objects::SharedMatrix* WorldMatrix() const noexcept { return m_worldMatrix.get(); }
    bool WorldMatrixFlag() const noexcept { return m_worldMatrixFlag; }

private:
    Objects::Ref<Objects::SharedMatrix> m_worldMatrix;
    bool m_worldMatrixFlag = false;
};

// A graphics camera (the scene walker's optional preview target). Stand-in with no state of
// its own yet.
class ACamera : public Objects::ARefCounted {
public:
    ACamera() noexcept = default;
};

} // namespace Tpx::Graphics
