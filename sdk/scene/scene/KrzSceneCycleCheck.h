// KrzSceneCycleCheck: finds node hierarchies that loop (a node that is, through its children, its
// own ancestor) in a scene read from a file, walking from the root node through the child links.
// The scene is never changed; each node is walked once, so the check is linear in the nodes and
// links (with logarithmic look-ups) and needs no call stack however deep the tree.
#pragma once

namespace krzsdk {

class KrzScene;
class KrzStatus;

class KrzSceneCycleCheck {
public:
    // Neither is owned; both may be null.
    KrzSceneCycleCheck(KrzScene* scene, KrzStatus* status) noexcept : mScene(scene), mStatus(status) {}
    ~KrzSceneCycleCheck() = default;
    KrzSceneCycleCheck(const KrzSceneCycleCheck&) = delete;
    KrzSceneCycleCheck& operator=(const KrzSceneCycleCheck&) = delete;

    bool IsValid() noexcept { return !HasCycle(); }
    // A loop reachable from the root node sets the status (when given) to code 8 with
    // "Cycle(s) detected in the scene graph". False without a scene. Nodes outside the scene's
    // node list are walked too, each with a state of its own.
    bool HasCycle() noexcept;
    // True when a layer of one of the scene's stacks holds nothing.
    bool HasEmptyAnimationLayers() const noexcept;

private:
    KrzScene* mScene;
    KrzStatus* mStatus;
};

} // namespace krzsdk
