/*
 * Counts references and live objects for the graphics system, deletes an object on its last
 * release, and appends children to group nodes.
 */
#include "TpxGraphics/Nodes.h"
#include "TpxGraphics/RefCounted.h"

namespace Tpx::Objects {
namespace {

std::atomic<std::int64_t> gLive{0};

} // namespace

ARefCounted::ARefCounted() noexcept { gLive.fetch_add(1, std::memory_order_relaxed); }

ARefCounted::~ARefCounted() { gLive.fetch_sub(1, std::memory_order_relaxed); }

void ARefCounted::ReleaseRef() const noexcept
{
    std::int32_t count = m_references.load(std::memory_order_relaxed);
    do {
        if (count <= 0) return;
    } while (!m_references.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    // count is the value before the decrement, and a failed exchange reloads it, so just the
    // thread that moves 1 to 0 deletes.
    if (count == 1) delete this;
}

std::int64_t ARefCounted::LiveCount() noexcept { return gLive.load(std::memory_order_relaxed); }

} // namespace Tpx::Objects

namespace Tpx::Graphics {

void BaseGroupNode::AddChild(ANode* node, bool flag)
{
    if (node == nullptr) return;
    m_children.push_back(ChildEntry{Objects::Ref<ANode>(node), flag});
}

} // namespace Tpx::Graphics
