// The skeleton model and scene nodes: skeleton nodes made from bones on import (their base frames,
// limits and curves), and a model built from and bound to a scene's skeleton on export.
#include "formats/motion/KrzAsfScene.h"

#include "foundation/KrzMemory.h"
#include "scene/animation/objects/KrzAnimCurve.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cstdio>
#include <cstring>

namespace krzsdk {

namespace {

// Destroys a node tree made by CreateNodes with its attributes, without recursion.
void DestroyNodeTree(KrzNode* top) noexcept
{
    if (top == nullptr) return;
    KrzArray<KrzNode*> nodes;
    if (nodes.Add(top) < 0) {
        top->Destroy();
        return;
    }
    // Lists the tree level by level, the list growing while it is walked, so a child stands after
    // its parent and the call stack does not deepen with the tree.
    for (int i = 0; i < nodes.GetCount(); ++i)
        for (int c = 0; c < nodes[i]->GetChildCount(); ++c) nodes.Add(nodes[i]->GetChild(c));
    // Walking backwards destroys children before the parent that links to them. The attribute is
    // taken off its node first and destroyed separately.
    for (int i = nodes.GetCount() - 1; i >= 0; --i) {
        if (KrzNodeAttribute* attribute = nodes[i]->SetNodeAttribute(nullptr)) attribute->Destroy();
        nodes[i]->Destroy();
    }
}

// A node carrying a new limb-node skeleton; null (nothing left) when either cannot be made.
KrzNode* SkeletonNode(KrzScene* scene, const char* name) noexcept
{
    KrzNode* node = KrzNode::Create(scene, name);
    KrzSkeleton* skeleton = node != nullptr ? KrzSkeleton::Create(scene, "") : nullptr;
    // One test covers both failures: without a node no skeleton is tried, and a node that got no
    // skeleton is destroyed here.
    if (skeleton == nullptr) {
        if (node != nullptr) node->Destroy();
        return nullptr;
    }
    node->SetNodeAttribute(skeleton);
    skeleton->ChangeSkeletonType(KrzSkeleton::LimbNode);
    return node;
}

// The first layer of the stack, else of the scene's first stack.
KrzAnimLayer* FirstLayer(KrzScene* scene, KrzAnimStack* stack) noexcept
{
    if (stack == nullptr && scene != nullptr)
        stack = static_cast<KrzAnimStack*>(scene->GetSrcObject(KrzAnimStack::ClassId, 0));
    return stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
}

// Hands three held curves to the property's curve node in the layer.
void AttachTriple(KrzAnimCurve** curves, const KrzProperty& property, KrzAnimLayer* layer,
                  const KrzVector4& base) noexcept
{
    // With nothing held, this returns before asking for a curve node, so the property stays as it
    // is.
    if (curves[0] == nullptr && curves[1] == nullptr && curves[2] == nullptr) return;
    KrzAnimCurveNode* node = layer != nullptr ? property.GetCurveNode(layer, true) : nullptr;
    if (node == nullptr) return;
    for (int c = 0; c < 3; ++c) {
        if (curves[c] == nullptr) continue;
        if (node->GetChannel(c).IsValid()) node->SetChannelValue(c, base[c]);
        // A curve already on the channel gives way just where a new one is held; a channel without
        // a held curve was skipped above and keeps its old one.
        if (KrzAnimCurve* old = node->GetCurve(c)) {
            node->DisconnectFromChannel(old, c);
            old->Destroy();
        }
        // Ownership moves with the connection: clearing the bone's pointer keeps its destructor
        // from destroying a curve the node now uses. A curve that could not be connected stays
        // with the bone, which destroys it later.
        if (node->ConnectToChannel(curves[c], c)) curves[c] = nullptr;
    }
}

KrzVector4 Multiply(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return KrzVector4(a.x * b.x, a.y * b.y, a.z * b.z, 0.0);
}

} // namespace

// --- Import ------------------------------------------------------------------------------------

KrzNode* KrzAsfBone::CreateNodes(KrzScene* target, const char* takeName, bool limitsOn, bool tIn, bool rIn) noexcept
{
    // Must come first, because AttachCurvesToNode finds the take's stack through scene.
    scene = target;
    KrzNode* node = SkeletonNode(target, name);
    if (node == nullptr) return nullptr;
    AttachCurvesToNode(node, takeName);
    ApplyBaseFrameToNode(node, tIn, rIn);
    if (limitsOn) ApplyLimitsToNode(node, tIn, rIn);
    if (children.GetCount() > 0) {
        for (KrzAsfBone* child : children) {
            KrzNode* childNode = child->CreateNodes(target, takeName, limitsOn, tIn, rIn);
            // A child that failed to attach is not yet part of the node's tree, so the two are
            // destroyed separately; siblings attached earlier go with the node. A null child is
            // accepted.
            if (childNode == nullptr || !node->AddChild(childNode)) {
                DestroyNodeTree(childNode);
                DestroyNodeTree(node);
                return nullptr;
            }
        }
    } else if (length > 0.0) {
        char endName[1024];
        // A bone name has at most 255 bytes, so with the suffix and terminator this needs no more
        // than 260 of the 1024.
        std::snprintf(endName, sizeof endName, "%s%s", name, "_End");
        KrzNode* end = SkeletonNode(target, endName);
        if (end == nullptr) {
            DestroyNodeTree(node);
            return nullptr;
        }
        // The offset lies in the skeleton's common axes, while the end node needs it in this
        // bone's own. If axisMatrix turns x onto y, an offset of (0, 5, 0) gives a tip of (5, 0,
        // 0).
        const KrzVector4 tip = axisMatrixInverse.TransformPoint(offset);
        if (tIn) {
            end->SetRotationOffset(KrzNode::eSourcePivot, tip);
        } else {
            end->LclTranslation.SetVector(KrzVectorTemplate3<double>(tip.x, tip.y, tip.z));
        }
        if (!node->AddChild(end)) {
            DestroyNodeTree(end);
            DestroyNodeTree(node);
            return nullptr;
        }
    }
    return node;
}

// Needs scene set beforehand. A take name that finds no stack falls back to the scene's first
// stack; without a layer the curves stay with the bone and the node still gets its base values.
void KrzAsfBone::AttachCurvesToNode(KrzNode* node, const char* takeName) noexcept
{
    if (node == nullptr) return;
    KrzAnimStack* stack = scene != nullptr ? scene->FindAnimStack(takeName != nullptr ? takeName : "") : nullptr;
    KrzAnimLayer* layer = FirstLayer(scene, stack);
    // Set even when no curves are held: a pose keyed once has no curve, and its value reaches the
    // node through the base value alone.
    node->LclTranslation.SetVector(KrzVectorTemplate3<double>(baseTranslation.x, baseTranslation.y, baseTranslation.z));
    AttachTriple(translationCurves, node->LclTranslation, layer, baseTranslation);
    node->LclRotation.SetVector(KrzVectorTemplate3<double>(baseRotation.x, baseRotation.y, baseRotation.z));
    AttachTriple(rotationCurves, node->LclRotation, layer, baseRotation);
}

// Turns the bone's common-axis frame into one relative to its parent. The rotation order is
// written in either case, the offset and pre-rotation just when their flag is set; otherwise the
// base values set by AttachCurvesToNode have to carry them.
void KrzAsfBone::ApplyBaseFrameToNode(KrzNode* node, bool tIn, bool rIn) noexcept
{
    const KrzMatrix frame = parent != nullptr ? parent->axisMatrixInverse : KrzMatrix();
    // The root has no parent whose tip it could start from, so with tIn its own rotationOffset is
    // used.
    const KrzVector4 from = parent == nullptr && tIn ? rotationOffset : parentOffset;
    const KrzVector4 translation = frame.TransformPoint(from);
    // Undoing the parent's axis leaves the turn between the two bones: a parent at 30 degrees
    // about z and a bone at 50 give a pre-rotation of 20 about z.
    const KrzVector4 pre = (frame * axisMatrix).GetEulerOrdered(0);
    node->SetRotationActive(true);
    node->SetRotationOrder(KrzNode::eSourcePivot, RotationOrderFromDofs());
    if (tIn) node->SetRotationOffset(KrzNode::eSourcePivot, KrzVector4(translation.x, translation.y, translation.z, 0.0));
    if (rIn) node->SetPreRotation(KrzNode::eSourcePivot, KrzVector4(pre.x, pre.y, pre.z, 0.0));
}

void KrzAsfBone::ApplyLimitsToNode(KrzNode* node, bool tIn, bool rIn) const noexcept
{
    // The ASF limits bound channel values: only where the channel values are the node's values.
    const auto apply = [this](KrzRangeLimits& range, const std::int32_t (&kinds)[3]) {
        // With no bound on any of the three channels the node's range is left untouched, not
        // switched on empty.
        bool any = false;
        for (std::int32_t kind : kinds) any = any || limitActive[kind][0] || limitActive[kind][1];
        if (!any) return;
        range.SetActive(true);
        range.SetMinActive(limitActive[kinds[0]][0], limitActive[kinds[1]][0], limitActive[kinds[2]][0]);
        range.SetMaxActive(limitActive[kinds[0]][1], limitActive[kinds[1]][1], limitActive[kinds[2]][1]);
        double minimum[3];
        double maximum[3];
        for (int c = 0; c < 3; ++c) {
            // A side that is not bounded gets 0 as a filler, and its flag stays off. An x range of
            // -45 to 90 alone gives minimum (-45, 0, 0) and maximum (90, 0, 0) with just the x
            // flags on.
            minimum[c] = limitActive[kinds[c]][0] ? limits[kinds[c]][0] : 0.0;
            maximum[c] = limitActive[kinds[c]][1] ? limits[kinds[c]][1] : 0.0;
        }
        range.SetMin(minimum[0], minimum[1], minimum[2]);
        range.SetMax(maximum[0], maximum[1], maximum[2]);
    };
    if (tIn) apply(node->GetTranslationLimits(), {KrzAsfTx, KrzAsfTy, KrzAsfTz});
    // Kinds are listed in x, y, z order for the node, which for rotation means the indices 5, 4,
    // 3, since the enum counts from Rz to Rx.
    if (rIn) apply(node->GetRotationLimits(), {KrzAsfRx, KrzAsfRy, KrzAsfRz});
}

// Reuses a child node of the same name if it carries a skeleton, and otherwise makes the whole
// subtree new under parentNode. A reused node gets base values and curves, but its pivots,
// rotation order and limits stay as they were.
void KrzAsfBone::MergeIntoNodes(KrzNode* parentNode, const char* takeName, bool limitsOn, bool tIn, bool rIn) noexcept
{
    if (parentNode == nullptr) return;
    KrzNode* existing = parentNode->FindChild(name, false);
    if (existing != nullptr && existing->GetSkeleton() != nullptr) {
        AttachCurvesToNode(existing, takeName);
        for (KrzAsfBone* child : children) {
            // The recursion reads the child's own scene, both to find the stack and to make nodes,
            // so it has to be set before the call.
            child->SetScene(scene);
            child->MergeIntoNodes(existing, takeName, limitsOn, tIn, rIn);
        }
        return;
    }
    KrzNode* made = CreateNodes(scene, takeName, limitsOn, tIn, rIn);
    if (made != nullptr && !parentNode->AddChild(made)) DestroyNodeTree(made);
}

KrzNode* KrzAsfScene::CreateNodes(KrzScene* target, const char* takeName, bool limits, bool tIn, bool rIn) noexcept
{
    return root != nullptr ? root->CreateNodes(target, takeName, limits, tIn, rIn) : nullptr;
}

bool KrzAsfScene::AttachAnimation(KrzScene* target, KrzNode* parent, const char* takeName, bool limits, bool tIn,
                                  bool rIn) noexcept
{
    if (root == nullptr || parent == nullptr) return false;
    KrzNode* existing = parent->FindChild(root->name, true);
    // The merge starts at the found node's parent, because MergeIntoNodes looks the root's name up
    // again among the children of the node it is given.
    if (existing != nullptr && existing->GetParent() != nullptr) {
        root->SetScene(target);
        root->MergeIntoNodes(existing->GetParent(), takeName, limits, tIn, rIn);
        return true;
    }
    KrzNode* made = root->CreateNodes(target, takeName, limits, tIn, rIn);
    if (made == nullptr) return false;
    if (!parent->AddChild(made)) {
        DestroyNodeTree(made);
        return false;
    }
    return true;
}

// --- Export ------------------------------------------------------------------------------------

void KrzAsfBone::BindToNode(KrzNode* node) noexcept
{
    // The caller sets scene first, since the current stack comes from it. Without a stack or layer
    // the three curve nodes become null, which PruneEmptyLeaves takes as not animated.
    if (node == nullptr) return;
    KrzAnimStack* stack = scene != nullptr ? scene->GetCurrentAnimationStack() : nullptr;
    KrzAnimLayer* layer = stack != nullptr ? stack->AnimLayerAt(0) : nullptr;
    rotationOffset = node->GetRotationOffset(KrzNode::eSourcePivot);
    preRotation = node->GetPreRotation(KrzNode::eSourcePivot);
    postRotation = node->GetPostRotation(KrzNode::eSourcePivot);
    translationCurveNode = layer != nullptr ? node->LclTranslation.GetCurveNode(layer, false) : nullptr;
    rotationCurveNode = layer != nullptr ? node->LclRotation.GetCurveNode(layer, false) : nullptr;
    scalingCurveNode = layer != nullptr ? node->LclScaling.GetCurveNode(layer, false) : nullptr;
}

void KrzAsfBone::PruneEmptyLeaves() noexcept
{
    // Goes backwards so that a removal does not shift the children still to be visited.
    for (int i = children.GetCount() - 1; i >= 0; --i) {
        KrzAsfBone* child = children[i];
        const bool animated = (child->translationCurveNode != nullptr && child->translationCurveNode->IsAnimated(true)) ||
                              (child->rotationCurveNode != nullptr && child->rotationCurveNode->IsAnimated(true));
        // BuildBones gives a length just to bones whose node has skeleton children, so an end
        // joint stays at 0 and goes here unless its translation or rotation is animated. The
        // distance to it survives in the bone above.
        if (child->children.GetCount() > 0 || child->length != 0.0 || animated) continue;
        RemoveChild(child);
        Destroy(child);
    }
    // Runs after this level's test, so a bone that loses its last child here stays. A Dummy above
    // a removed end joint is kept this way, with its length.
    for (int i = children.GetCount() - 1; i >= 0; --i) children[i]->PruneEmptyLeaves();
}

KrzAsfBone* KrzAsfScene::CreateRootBone(KrzScene* source, KrzNode* skeletonRoot) noexcept
{
    KrzAsfBone* bone = KrzAsfBone::Create();
    if (bone == nullptr) return nullptr;
    bone->SetName("root");
    // SetRotationDofs below rewrites the last three entries to follow the node's rotation order;
    // translation stays in front.
    const std::int32_t channels[6] = {KrzAsfTx, KrzAsfTy, KrzAsfTz, KrzAsfRx, KrzAsfRy, KrzAsfRz};
    for (int i = 0; i < 6; ++i) bone->dofs[i] = channels[i];
    bone->dofCount = 6;
    // A spheric order keeps rx ry rz.
    KrzAsfBone::SetRotationDofs(bone->dofs, 6, skeletonRoot->GetRotationOrder(KrzNode::eSourcePivot));
    bone->SetScene(source);
    bone->BindToNode(skeletonRoot);
    return bone;
}

// Needs parentAxisMatrix set beforehand. Takes the child's offset and the rotation in the bone's
// local terms and stores axis, offset and direction in the skeleton's common axes, the reverse of
// what the import does with axisMatrixInverse.
void KrzAsfScene::SetBoneGeometry(KrzAsfBone* bone, const KrzVector4& childOffset, const KrzVector4& rotation,
                                  const KrzVector4& scale) const noexcept
{
    bone->axisMatrix = bone->parentAxisMatrix * KrzAsfRotation(rotation);
    bone->axisMatrixInverse = bone->axisMatrix.Inverse();
    bone->axis = bone->axisMatrix.GetRotation();
    bone->axisOrder = 0;
    const KrzVector4 scaled = Multiply(childOffset, scale);
    bone->offset = bone->axisMatrix.TransformPoint(scaled);
    bone->offset.w = 0.0;
    const double size = bone->offset.Length();
    // A zero offset has no direction; the test avoids dividing by zero.
    bone->direction = size > 0.0 ? bone->offset / size : KrzVector4();
    bone->direction.w = 0.0;
    // The offset stays in centimetres while the length is converted: with lengthUnit 1, an offset
    // of size 5.08 gives a length of 2.
    bone->length = size * lengthUnit / 2.54;
}

bool KrzAsfScene::BuildFromScene(KrzScene* source, KrzNode* skeletonRoot, bool translation, const KrzVector4& scale,
                                 bool writeDefaultAsBase) noexcept
{
    if (source == nullptr || skeletonRoot == nullptr) return false;
    SetName("ASF");
    // Set before the bones are built, because SetBoneGeometry multiplies it into their lengths.
    lengthUnit = 1.0;
    KrzAsfBone::Destroy(root);
    root = CreateRootBone(source, skeletonRoot);
    if (root == nullptr) return false;
    mTooLong.Clear();
    if (!BuildBones(source, skeletonRoot, root, translation, scale, writeDefaultAsBase)) return false;
    // Waits for the finished tree, since the test needs final lengths, children and curve nodes.
    root->PruneEmptyLeaves();
    return true;
}

bool KrzAsfScene::BuildBones(KrzScene* source, KrzNode* node, KrzAsfBone* bone, bool translation,
                             const KrzVector4& scale, bool writeDefaultAsBase) noexcept
{
    return BuildBonesAt(source, node, bone, translation, scale, writeDefaultAsBase, 0);
}

bool KrzAsfScene::BuildBonesAt(KrzScene* source, KrzNode* node, KrzAsfBone* bone, bool translation,
                               const KrzVector4& scale, bool writeDefaultAsBase, std::int32_t depth) noexcept
{
    // The skeleton root counts as depth 0, so a node at depth 1000 makes the build fail, which
    // bounds the recursion.
    if (depth >= KrzAsfBone::kMaxDepth) return false;
    const KrzTimeValue zero(0);
    KrzArray<KrzNode*> kids;
    // Children without a skeleton attribute are left out together with everything below them.
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (node->GetChild(i)->GetSkeleton() != nullptr && kids.Add(node->GetChild(i)) < 0) return false;
    // Scale builds up on the way down: a root scaled by 2 with a child scaled by 3 puts a factor
    // of 6 on the offsets of that child's children.
    const KrzVector4 scaled = Multiply(KrzVector4(node->LclScaling.GetVector()), scale);
    const auto childOffset = [&](KrzNode* kid) {
        KrzVector4 result = kid->GetRotationOffset(KrzNode::eSourcePivot);
        if (writeDefaultAsBase) result = result + kid->EvaluateLocalTranslation(zero);
        result.w = 0.0;
        return result;
    };
    // A bone has one offset, its tip, where its children start. Children at (5, 10, 0) and (-5,
    // 10, 0) cannot share it, so each hangs from a Dummy bone of its own; two children at the same
    // offset need none.
    bool dummies = false;
    if (kids.GetCount() == 1) {
        // The root's offset is overwritten below with the node's own rotation offset, so the way
        // to a single child needs a Dummy to hold it.
        dummies = bone == root && childOffset(kids[0]).Length() > 0.0;
    } else if (kids.GetCount() > 1) {
        const KrzVector4 first = childOffset(kids[0]);
        for (int i = 1; i < kids.GetCount() && !dummies; ++i) dummies = childOffset(kids[i]) != first;
    }
    if (kids.GetCount() > 0) {
        const KrzVector4 offsetOfChild = dummies ? KrzVector4() : childOffset(kids[0]);
        KrzVector4 rotation;
        if (bone != root) {
            const KrzVector4 pre = node->GetPreRotation(KrzNode::eSourcePivot);
            if (!writeDefaultAsBase) {
                rotation = pre;
            } else {
                // Folds the pose at time 0 into the axis as pre-rotation, local rotation and
                // inverse post-rotation. KrzAsfToSequence puts the angles in turning order: if z
                // turns first, then y, then x, (10, 20, 30) is passed as (30, 20, 10).
                const std::int32_t order = node->GetRotationOrder(KrzNode::eSourcePivot);
                KrzMatrix local;
                local.SetRotationOrdered(KrzAsfToSequence(node->EvaluateLocalRotation(zero), order), order);
                const KrzMatrix joint = KrzAsfRotation(pre) * local *
                                        KrzAsfRotation(node->GetPostRotation(KrzNode::eSourcePivot)).Inverse();
                rotation = joint.GetEulerOrdered(0);
            }
        }
        SetBoneGeometry(bone, offsetOfChild, rotation, scaled);
        // Has to follow SetBoneGeometry, which writes both fields itself.
        if (bone == root) {
            bone->offset = node->GetRotationOffset(KrzNode::eSourcePivot);
            bone->axis = node->GetPreRotation(KrzNode::eSourcePivot);
        }
    }
    for (KrzNode* kid : kids) {
        KrzAsfBone* kidBone = KrzAsfBone::Create();
        if (kidBone == nullptr) return false;
        if (!kidBone->SetName(kid->GetName())) {
            // Keeps the name so that the caller can tell this failure from a lack of memory. The
            // bone is not in the tree yet and has to be destroyed here.
            mTooLong = kid->GetName();
            KrzAsfBone::Destroy(kidBone);
            return false;
        }
        kidBone->SetScene(source);
        KrzAsfBone* holder = bone;
        if (dummies) {
            KrzAsfBone* dummy = KrzAsfBone::Create();
            KrzString dummyName(kid->GetName());
            // The suffix adds 5 bytes, so a node name of 251 to 255 bytes fits its own bone but
            // fails as a Dummy.
            dummyName += "Dummy";
            if (dummy == nullptr || !dummy->SetName(dummyName.Text()) || !bone->AddChild(dummy)) {
                // A failed SetName leaves the name as it was, so an empty one means the text did
                // not fit, not that AddChild failed.
                if (dummy != nullptr && dummy->name[0] == '\0') mTooLong = dummyName;
                KrzAsfBone::Destroy(dummy);
                KrzAsfBone::Destroy(kidBone);
                return false;
            }
            dummy->SetScene(source);
            // The Dummy starts at the bone's tip with the bone's axes; SetBoneGeometry needs the
            // parent matrix in place. It gets no channels, so it just carries the offset to its
            // one child.
            dummy->parentOffset = bone->offset;
            dummy->parentAxisMatrix = bone->axisMatrix;
            dummy->parentAxisMatrixInverse = bone->axisMatrixInverse;
            SetBoneGeometry(dummy, childOffset(kid), KrzVector4(), scaled);
            holder = dummy;
        }
        if (!holder->AddChild(kidBone)) {
            KrzAsfBone::Destroy(kidBone);
            return false;
        }
        // Taken from the Dummy where there is one. The recursive call builds the child's own axis
        // on parentAxisMatrix, so this must come before it.
        kidBone->parentOffset = holder->offset;
        kidBone->parentAxisMatrix = holder->axisMatrix;
        kidBone->parentAxisMatrixInverse = holder->axisMatrixInverse;
        kidBone->BindToNode(kid);
        kidBone->dofCount = 0;
        if (translation) {
            kidBone->dofs[kidBone->dofCount++] = KrzAsfTx;
            kidBone->dofs[kidBone->dofCount++] = KrzAsfTy;
            kidBone->dofs[kidBone->dofCount++] = KrzAsfTz;
        }
        kidBone->dofs[kidBone->dofCount++] = KrzAsfRx;
        kidBone->dofs[kidBone->dofCount++] = KrzAsfRy;
        kidBone->dofs[kidBone->dofCount++] = KrzAsfRz;
        // Reorders the last three channels: entries 3 to 5 with translation, 0 to 2 without.
        KrzAsfBone::SetRotationDofs(kidBone->dofs, kidBone->dofCount, kid->GetRotationOrder(KrzNode::eSourcePivot));
        const auto copyLimits = [kidBone](const KrzRangeLimits& range, const std::int32_t (&kinds)[3]) {
            bool minimum[3];
            bool maximum[3];
            range.GetMinActive(minimum[0], minimum[1], minimum[2]);
            range.GetMaxActive(maximum[0], maximum[1], maximum[2]);
            const KrzVector4 low = range.GetMin();
            const KrzVector4 high = range.GetMax();
            for (int c = 0; c < 3; ++c) {
                // Values are copied even where a side is inactive; limitActive decides whether
                // they count.
                kidBone->limits[kinds[c]][0] = low[c];
                kidBone->limits[kinds[c]][1] = high[c];
                kidBone->limitActive[kinds[c]][0] = minimum[c];
                kidBone->limitActive[kinds[c]][1] = maximum[c];
            }
        };
        if (translation) copyLimits(kid->GetTranslationLimits(), {KrzAsfTx, KrzAsfTy, KrzAsfTz});
        copyLimits(kid->GetRotationLimits(), {KrzAsfRx, KrzAsfRy, KrzAsfRz});
        // On failure the bones made so far stay in the tree, owned by the root, and go when the
        // model is destroyed.
        if (!BuildBonesAt(source, kid, kidBone, translation, scaled, writeDefaultAsBase, depth + 1)) return false;
    }
    return true;
}

bool KrzAsfScene::BindToScene(KrzScene* source, KrzNode* skeletonRoot) noexcept
{
    if (root == nullptr || skeletonRoot == nullptr) return false;
    root->SetScene(source);
    // The root is bound to the given node directly, without a name lookup: a built model calls it
    // "root" whatever the node's name is.
    root->BindToNode(skeletonRoot);
    BindChildBones(source, skeletonRoot, root, root);
    return true;
}

// frameBone is the nearest bone above that matched a node, and node is that match. With Hips,
// LegDummy and Leg, no node is found for LegDummy, so Leg is searched under the Hips node and
// takes its parent axes from Hips.
void KrzAsfScene::BindChildBones(KrzScene* source, KrzNode* node, KrzAsfBone* bone, KrzAsfBone* frameBone) noexcept
{
    for (KrzAsfBone* child : bone->children) {
        KrzNode* found = node->FindChild(child->name, true);
        if (found == nullptr) {
            // A Dummy bone: its children are searched under the same node.
            BindChildBones(source, node, child, frameBone);
            continue;
        }
        child->SetScene(source);
        child->parentAxisMatrix = frameBone->axisMatrix;
        child->parentAxisMatrixInverse = frameBone->axisMatrixInverse;
        child->BindToNode(found);
        BindChildBones(source, found, child, child);
    }
}

} // namespace krzsdk
