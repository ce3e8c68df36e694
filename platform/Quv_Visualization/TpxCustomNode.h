// kiv::TpxCustomNode: a node of the host's scene graph that shows a graphics-system group node.
// Stand-in for the Quv_Visualization type: it holds one reference on its group and releases it
// when it goes or takes another group.
#pragma once

#include "Quv_VisAPI/SceneGraph.h"
#include "TpxGraphics/Nodes.h"

namespace kiv {

class TpxCustomNode : public CustomNode {
public:
    TpxCustomNode() = default;
    // Takes a reference on the group (null clears it) and releases the previous one.
    void setGroupNode(Tpx::Graphics::GroupNode* group) noexcept { m_group.reset(group); }
    Tpx::Graphics::GroupNode* groupNode() const noexcept { return m_group.get(); }

private:
    Tpx::Objects::Ref<Tpx::Graphics::GroupNode> m_group;
};

} // namespace kiv
