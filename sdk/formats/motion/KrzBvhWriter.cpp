// The BVH writer.
#include "formats/motion/KrzBvhWriter.h"

#include "formats/motion/KrzBvhEngine.h"
#include "formats/motion/KrzMotionFormat.h"
#include "foundation/KrzMemory.h"
#include "foundation/KrzStatus.h"
#include "io/KrzIOBase.h"
#include "io/KrzIOSettings.h"
#include "scene/animation/KrzNodeRangeLimits.h"
#include "scene/animation/objects/KrzAnimObjects.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzSceneClass.h"

#include <cmath>
#include <cstring>

namespace krzsdk {

namespace {

// Writes one skeleton subtree as BVH text, first the joint hierarchy and then one line of channel
// values per frame. WriteDocument checks the scene, bakes the pivots, recurses through
// WriteHierarchy, flattens the same joints with CollectFrameNodes and calls WriteFrame for each
// sample. The hierarchy and the frame lines must agree on joint order and on which nodes are end
// sites, so both rely on IsEndSite and mStartNode. BVH has no scaling channel, so scaling is
// multiplied down the tree into the translations instead.
constexpr char kTranslation[] = "Export|AdvOptGrp|FileFormat|Biovision_BVH|MotionTranslation";

KrzVector4 Times(const KrzVector4& a, const KrzVector4& b) noexcept
{
    return KrzVector4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
}

// Looks only at the current animation stack; curves in another stack do not make the property
// animated here.
bool Animated(const KrzProperty& property) noexcept
{
    const KrzAnimCurveNode* curveNode = property.GetCurveNodeInCurrentStack();
    return curveNode != nullptr && curveNode->IsAnimated();
}

// Depth of the tree below `node` exceeds `limit`; without recursion.
bool DeeperThan(KrzNode* node, std::int32_t limit) noexcept
{
    KrzArray<KrzNode*> pending;
    KrzArray<std::int32_t> depths;
    // A failed allocation here and in the loop answers true, so a tree that could not be measured
    // is refused rather than written.
    if (pending.Add(node) < 0 || depths.Add(0) < 0) return true;
    while (pending.GetCount() > 0) {
        KrzNode* current = pending.RemoveLast();
        const std::int32_t depth = depths.RemoveLast();
        // The start node has depth 0, so with a limit of 512 a node at depth 512 still passes and
        // one at 513 does not.
        if (depth > limit) return true;
        for (int i = 0; i < current->GetChildCount(); ++i)
            if (pending.Add(current->GetChild(i)) < 0 || depths.Add(depth + 1) < 0) return true;
    }
    return false;
}

} // namespace

bool KrzBvhWriter::GetWriteOptions() noexcept
{
    KrzIOSettings* settings = GetSettingsTree();
    if (settings == nullptr) return false;
    settings->GetExportInfo().Init(1);
    // Kept in a variable so that both options are set even when one of the calls fails.
    const bool translation = settings->SetBoolProp(kTranslation, false);
    return settings->SetBoolProp(KrzMotionOptions::ExportFromGlobalPosition, false) && translation;
}

bool KrzBvhWriter::IsEndSite(KrzNode* node) const noexcept
{
    if (node == nullptr || node->GetChildCount() > 0) return false;
    KrzNode* parent = node->GetParent();
    // A node with siblings stays a joint, so every branch of a fork keeps its own channels.
    if (parent != nullptr && parent->GetChildCount() != 1) return false;
    const KrzSkeleton* skeleton = node->GetSkeleton();
    // An animated limb would lose its motion as an End Site, which has no channels, so it becomes
    // one only when its name asks for it. Childless nodes that are not animated limbs fall through
    // to true.
    if (skeleton != nullptr && skeleton->GetSkeletonType() == KrzSkeleton::LimbNode &&
        (Animated(node->LclTranslation) || Animated(node->LclRotation)))
        return std::strstr(node->GetName(), "_End") != nullptr;
    return true;
}

KrzMatrix KrzBvhWriter::Transform(KrzNode* node, const KrzTimeValue& time) const noexcept
{
    // Only the start node can be written globally; the nodes below it are always relative to their
    // parent, as BVH nests them.
    if (node == mStartNode && mGlobal) return node->EvaluateGlobalTransform(time);
    return node->EvaluateLocalTransform(time);
}

bool KrzBvhWriter::WriteHierarchy(KrzNode* node, std::int32_t indentation, const KrzVector4& scaling) noexcept
{
    // The offsets come from the transform at InfiniteTicks, not from one of the sampled frames.
    const KrzMatrix transform = Transform(node, KrzTimeValue(KrzTimeValue::InfiniteTicks));
    const KrzVector4 translation = Times(transform.GetTranslation(), scaling);
    // Scaling accumulates per axis on the way down. If this node scales by 2 and its child by 3, a
    // grandchild's translation of 5 is written as 30.
    const KrzVector4 childScaling = Times(transform.GetScaling(), scaling);
    // The start node is exempt because the file needs a ROOT block even when that node has no
    // children.
    if (IsEndSite(node) && node != mStartNode) return mEngine->WriteEndSite(translation, indentation);
    mEngine->WriteJointHeader(node->GetName(), node == mStartNode, translation, indentation, mRotationOnly);
    for (int i = 0; i < node->GetChildCount(); ++i)
        if (!WriteHierarchy(node->GetChild(i), indentation + 1, childScaling)) return false;
    if (node->GetChildCount() == 0) {
        // An End Site along the bone: the X axis of the post-rotation, the bone's length long.
        KrzNodeRangeLimits limits(node);
        limits.UpdateAutomatic(node);
        KrzMatrix post;
        post.SetRotation(node->GetPostRotation(0));
        const KrzVector4 axis = post.GetRow(0);
        const double length = limits.GetAxisLength();
        const KrzVector4 offset(axis.x * length, axis.y * length, axis.z * length, 0.0);
        // The bone's end lies in this joint's own space, so the joint's scaling applies to it just
        // as it does to a child's translation.
        mEngine->WriteEndSite(Times(offset, childScaling), indentation + 1);
    }
    return mEngine->WriteJointEnd(indentation);
}

bool KrzBvhWriter::CollectFrameNodes() noexcept
{
    // The joints in the hierarchy's order (depth first, end sites left out), each with the index of
    // its parent joint, so that every frame is one pass without recursion or per-frame look-ups.
    mFrameNodes.Free();
    mFrameParents.Free();
    KrzArray<KrzNode*> pending;
    KrzArray<std::int32_t> parents;
    if (pending.Add(mStartNode) < 0 || parents.Add(-1) < 0) return false;
    while (pending.GetCount() > 0) {
        KrzNode* node = pending.RemoveLast();
        const std::int32_t parent = parents.RemoveLast();
        // Must skip exactly the nodes WriteHierarchy wrote as end sites, or the values would shift
        // against the declared channels. An end site has no children, so nothing below it is lost.
        if (node != mStartNode && IsEndSite(node)) continue;
        // A parent is stored before its children and so has the lower index, which lets WriteFrame
        // use the parent's scaling within the same pass.
        const std::int32_t index = mFrameNodes.Add(node);
        if (index < 0 || mFrameParents.Add(parent) < 0) return false;
        // Pushed last to first so that the first child is popped first. With children B and C, B
        // and its whole subtree come before C, as in the recursive WriteHierarchy.
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            if (pending.Add(node->GetChild(i)) < 0 || parents.Add(index) < 0) return false;
    }
    // One slot per joint; WriteFrame fills them by index and never resizes.
    return mScalings.Resize(mFrameNodes.GetCount());
}

bool KrzBvhWriter::WriteFrame(const KrzTimeValue& time) noexcept
{
    const KrzVector4 unit(1.0, 1.0, 1.0, 1.0);
    for (int i = 0; i < mFrameNodes.GetCount(); ++i) {
        KrzNode* node = mFrameNodes[i];
        const KrzVector4& scaling = mFrameParents[i] >= 0 ? mScalings[mFrameParents[i]] : unit;
        const KrzMatrix transform = Transform(node, time);
        const KrzVector4 translation = Times(transform.GetTranslation(), scaling);
        mScalings[i] = Times(transform.GetScaling(), scaling);
        // The rotation alone: rows of unit length, turned when the transform mirrors.
        // A degenerate scaling takes the general path, which completes the missing axes.
        KrzMatrix rotation;
        // Negating all three rows of a mirrored matrix makes it a proper rotation. Scaling by -1
        // along X gives the diagonal -1, 1, 1, which becomes 1, -1, -1 with determinant 1.
        const double sign = transform.Determinant() < 0.0 ? -1.0 : 1.0;
        bool regular = true;
        for (int row = 0; row < 3; ++row) {
            const KrzVector4 axis = transform.GetRow(row);
            const double length = KrzVector4(axis.x, axis.y, axis.z, 0.0).Length();
            // Once one row is too short or not finite, the flag stays false. The factor 0 then
            // only avoids the division, as the rows are replaced below.
            regular = regular && length > 1e-12 && std::isfinite(length);
            const double factor = regular ? sign / length : 0.0;
            rotation.SetRow(row, KrzVector4(axis.x * factor, axis.y * factor, axis.z * factor, 0.0));
        }
        if (!regular) {
            rotation = KrzMatrix();
            rotation.SetRotation(transform.GetRotation());
        }
        // Y, X, Z angles of the order that the channels Zrotation Xrotation Yrotation compose.
        const KrzVector4 ordered = rotation.GetEulerOrdered(3);
        // Swaps the outer angles into the Z, X, Y order WriteChannelValues expects: 10, 20, 30
        // becomes 30, 20, 10.
        const KrzVector4 written(ordered.z, ordered.y, ordered.x, 0.0);
        if (!mEngine->WriteChannelValues(node == mStartNode, translation, written, mRotationOnly)) return false;
    }
    return true;
}

bool KrzBvhWriter::WriteDocument(KrzDocument* document)
{
    // Every refusal also drops the open file, so that closing cannot put an empty file in place.
    if (document == nullptr) {
        Discard();
        return Fail(KrzMotionStatus::InvalidDocument);
    }
    KrzScene* scene = KrzMotionScene(document);
    if (scene == nullptr) {
        Discard();
        return Fail(KrzMotionStatus::NotSupported);
    }
    PrepareScene(scene);
    if (mEngine == nullptr) return Fail(KrzMotionStatus::NotOpened);
    KrzNode* start = FindSingleChildRoot(scene);
    if (start == nullptr) {
        Discard();
        return Fail("Can not find root node");
    }
    KrzString blanks("Spaces are not allowed in BVH node names:");
    if (!ListNodeNamesWithBlanks(start, blanks)) {
        // Names are the file's text, never a format.
        if (GetStatus() != nullptr) GetStatus()->SetCode(KrzStatusCode::UnknownError, "%s", blanks.Text());
        Discard();
        return false;
    }
    // WriteHierarchy calls itself once per level, so this limit also bounds its use of the stack.
    // It is tested before the baking below changes the scene.
    if (DeeperThan(start, KrzBvhEngine::kMaxDepth)) {
        Discard();
        return Fail(KrzMotionStatus::NotWritten);
    }
    const KrzAllocationMark memory = KrzMarkAllocationFailures();
    KrzIOSettings* settings = GetSettingsTree();
    // Supplies the frame period when the writer has no settings tree.
    KrzIOInfo detached;
    detached.Attach(nullptr, 1);
    const KrzIOInfo& info = settings != nullptr ? settings->GetExportInfo() : detached;
    mRotationOnly = !KrzMotionGetBool(settings, kTranslation, true);
    mGlobal = KrzMotionGetBool(settings, KrzMotionOptions::ExportFromGlobalPosition, true);
    // IsEndSite's callers and Transform compare against this node, so it must be set before the
    // hierarchy is written and kept until the last frame.
    mStartNode = start;

    // Baked before anything is sampled, so the offsets and the frame values come from the same
    // transforms.
    start->BakePivotsToAnimation(30.0, false, true, true);
    const KrzVector4 unit(1.0, 1.0, 1.0, 1.0);
    bool written = WriteHierarchy(start, 0, unit);
    std::int32_t count = KrzMotionGetInt(settings, KrzMotionOptions::ExportFrameCount, 0);
    // A negative count becomes 0, which gives a file with a hierarchy and a motion header but no
    // frame lines.
    if (count < 0) count = 0;
    const KrzTimeValue begin = KrzMotionGetTime(settings, KrzMotionOptions::ExportStart);
    const KrzTimeValue period = info.GetFramePeriod(scene);
    // The chain stops at the first failure and keeps the file order: hierarchy, motion header,
    // frames.
    written = written && mEngine->WriteMotionHeader(count, period.GetSecondDouble()) && CollectFrameNodes();
    for (std::int32_t f = 0; written && f < count; ++f) {
        // Each time is computed from the frame index, so no error adds up from one frame to the
        // next.
        const KrzTimeValue time = KrzMotionFrameTime(begin, period, f);
        written = mEngine->WriteFrameBegin() && WriteFrame(time) && mEngine->WriteFrameEnd();
    }
    // This cleanup runs after success and failure alike, so no node pointer outlives the call.
    mFrameNodes.Free();
    mFrameParents.Free();
    mScalings.Free();
    mStartNode = nullptr;
    RestoreScene(scene);
    if (written && !mEngine->WriteFailed() && !KrzAllocationFailedSince(memory)) return true;
    // Nothing of a failed write may reach the target.
    Discard();
    if (GetStatus() != nullptr) {
        if (KrzAllocationFailedSince(memory)) GetStatus()->Set(KrzStatusCode::InsufficientMemory);
        else GetStatus()->SetCode(KrzStatusCode::UnknownError, "%s", KrzMotionStatus::NotWritten);
    }
    return false;
}

} // namespace krzsdk
