// Scene graph cycle check.
#include "scene/scene/KrzSceneCycleCheck.h"

#include "foundation/KrzArray.h"
#include "foundation/KrzRedBlackTree.h"
#include "foundation/KrzStatus.h"
#include "objects/KrzObjectFilter.h"
#include "scene/animation/KrzAnimObjects.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdint>

namespace krzsdk {

namespace {

enum : std::uint8_t { Finished = 0, NotReached = 1, OnPath = 2 };

struct Frame {
    KrzNode* node;
    int nextChild;
};

} // namespace

bool KrzSceneCycleCheck::HasCycle() noexcept
{
    if (!mScene) return false;
    // State per node, filled as nodes are reached. The scene's own nodes start "not reached";
    // a child that is no member of the scene gets a state of its own the same way, so loops
    // through it are found too.
    KrzMap<const KrzNode*, std::uint8_t> states;
    KrzArray<Frame> path;
    bool found = false;
    bool ok = true;

    auto enter = [&](KrzNode* node) {
        const auto inserted = states.Insert(node, NotReached);
        if (!inserted.node) {
            ok = false;
            return;
        }
        std::uint8_t& state = inserted.node->element.value;
        if (state == Finished) return;
        if (state == OnPath) {
            found = true;
            return;
        }
        state = OnPath;
        if (path.Add(Frame{node, 0}) < 0) ok = false;
    };

    if (KrzNode* root = mScene->GetRootNode()) enter(root);
    while (ok && !found && path.GetCount() > 0) {
        Frame& frame = path[path.GetCount() - 1];
        if (frame.nextChild < frame.node->GetChildCount(false)) {
            KrzNode* child = frame.node->GetChild(frame.nextChild++);
            if (child) enter(child);
            continue;
        }
        if (auto* state = states.Find(frame.node)) state->element.value = Finished;
        path.RemoveLast();
    }
    path.Free();
    // Memory ran short before the walk could finish: the scene was not proven sound, so it does
    // not pass, but no loop is claimed.
    if (!ok) {
        if (mStatus) mStatus->Set(KrzStatusCode::InsufficientMemory);
        return true;
    }
    if (found && mStatus) mStatus->SetCode(KrzStatusCode::MalformedScene, "Cycle(s) detected in the scene graph");
    return found;
}

bool KrzSceneCycleCheck::HasEmptyAnimationLayers() const noexcept
{
    if (!mScene) return false;
    const KrzObjectFilter stacks = KrzObjectFilter::ObjectClass(KrzAnimStack::ClassId);
    const KrzObjectFilter layers = KrzObjectFilter::ObjectClass(KrzAnimLayer::ClassId);
    bool noted = false;
    const int stackCount = mScene->GetMemberCount(stacks);
    for (int i = 0; i < stackCount; ++i) {
        KrzObject* stack = mScene->GetMember(stacks, i);
        const KrzProperty root = stack ? stack->GetRootProperty() : KrzProperty();
        const int layerCount = root.GetSourceObjectCount(layers);
        for (int j = 0; j < layerCount; ++j) {
            KrzObject* layer = root.GetSourceObject(layers, j);
            if (layer && layer->GetRootProperty().GetSourceObjectCountAny() == 0) noted = true;
        }
    }
    return noted;
}

} // namespace krzsdk
