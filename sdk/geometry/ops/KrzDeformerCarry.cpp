// The parts of deformers that an object clone leaves behind (a skin's clusters, a blend shape's
// channels and targets), given to the clones on a geometry built from another.
#include "geometry/ops/KrzGeometryOps.h"

#include "geometry/KrzGeometry.h"
#include "scene/attributes/KrzSurfaces.h"
#include "scene/deformation/KrzDeformers.h"

namespace krzsdk {

namespace {

// Takes every target off `made`, destroying those that are not `source`'s own.
void DropBroughtTargets(KrzBlendShapeChannel* made, const KrzBlendShapeChannel* source) noexcept
{
    // Works from the last target backwards, so the index stays right as the list shrinks. A null
    // entry, or a detach that does not hand back the same shape, ends the whole loop: the count
    // would not fall and the loop would never finish. Targets in front of that entry then stay on
    // `made`.
    while (made->TargetCount() > 0) {
        KrzShape* brought = made->TargetAt(made->TargetCount() - 1);
        if (!brought || made->DetachTarget(brought) != brought) return;
        bool original = false;
        // Identity is by pointer: a shape that `source` also lists is shared and only comes off
        // `made`, while a shape found nowhere in `source` is a copy with no other holder here and
        // is destroyed.
        for (int t = 0; t < source->TargetCount() && !original; ++t) original = source->TargetAt(t) == brought;
        if (!original) brought->Destroy();
    }
}

} // namespace

// Pairs the two deformer lists by index up to the shorter one, so both geometries must hold their
// deformers in the same order; a pair of differing types is passed over. With `cloneTargets` each
// channel gets its own copies of the shapes, without it both geometries share the source's shapes.
void KrzGeometryOps::CarryDeformerParts(KrzGeometry* target, const KrzGeometry* source, bool cloneTargets) noexcept
{
    if (!target || !source || target == source) return;
    const int count = source->DeformerCount() < target->DeformerCount() ? source->DeformerCount() : target->DeformerCount();
    for (int i = 0; i < count; ++i) {
        KrzDeformer* from = source->DeformerAt(i);
        KrzDeformer* to = target->DeformerAt(i);
        if (!from || !to || from->GetDeformerType() != to->GetDeformerType()) continue;
        if (from->IsA(KrzSkin::ClassId) && to->IsA(KrzSkin::ClassId)) {
            auto* skin = static_cast<KrzSkin*>(from);
            auto* clone = static_cast<KrzSkin*>(to);
            // A skin that already has clusters is left as it is, so a second run does not double
            // them.
            if (clone->GetClusterCount() > 0) continue;
            for (int c = 0; c < skin->GetClusterCount(); ++c) {
                KrzCluster* cluster = skin->GetCluster(c);
                KrzObject* copy = cluster ? cluster->Clone(0, nullptr, nullptr) : nullptr;
                if (!copy) continue;
                auto* made = static_cast<KrzCluster*>(copy);
                made->SetLink(cluster->GetLink());
                made->SetAssociateModel(cluster->GetAssociateModel());
                // A refused cluster has no holder, so it is destroyed here rather than leaked.
                if (!clone->AddCluster(made)) made->Destroy();
            }
        } else if (from->IsA(KrzBlendShape::ClassId) && to->IsA(KrzBlendShape::ClassId)) {
            auto* blendShape = static_cast<KrzBlendShape*>(from);
            auto* clone = static_cast<KrzBlendShape*>(to);
            if (clone->ChannelCount() > 0) {
                // The deformer's clone brought its channels with copies of their targets; where
                // targets are shared, the copies give way to the source's own targets.
                if (!cloneTargets) {
                    for (int c = 0; c < blendShape->ChannelCount() && c < clone->ChannelCount(); ++c) {
                        KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
                        KrzBlendShapeChannel* made = clone->ChannelAt(c);
                        if (!channel || !made) continue;
                        // Must run before the attaching below, or the channel would hold the
                        // copies as well as the source's shapes. A target that was already shared
                        // is detached too and comes back with the weight the source gives it.
                        DropBroughtTargets(made, channel);
                        for (int t = 0; t < channel->TargetCount(); ++t) {
                            KrzShape* shape = channel->TargetAt(t);
                            if (shape) made->AttachTarget(shape, channel->TargetFullWeightAt(t));
                        }
                    }
                }
                continue;
            }
            for (int c = 0; c < blendShape->ChannelCount(); ++c) {
                KrzBlendShapeChannel* channel = blendShape->ChannelAt(c);
                KrzObject* copy = channel ? channel->Clone(0, nullptr, nullptr) : nullptr;
                if (!copy) continue;
                auto* made = static_cast<KrzBlendShapeChannel*>(copy);
                // A channel's clone brings copies of its targets; the loop below attaches the
                // targets this carry asks for.
                DropBroughtTargets(made, channel);
                made->SetTargetFullWeightCount(0);
                // Attached before the loop below gives it targets, so a refused channel can be
                // destroyed without first taking the source's shapes off it.
                if (!clone->AttachChannel(made)) {
                    made->Destroy();
                    continue;
                }
                for (int t = 0; t < channel->TargetCount(); ++t) {
                    KrzShape* shape = channel->TargetAt(t);
                    if (!shape) continue;
                    // `attached` stays equal to `shape` when the target is shared; the failure
                    // test at the end of the loop uses that to tell a shared shape from a copy.
                    KrzShape* attached = shape;
                    if (cloneTargets) {
                        KrzObject* shapeCopy = shape->Clone(0, nullptr, nullptr);
                        if (!shapeCopy || !shapeCopy->IsA(KrzShape::ClassId)) {
                            if (shapeCopy) shapeCopy->Destroy();
                            continue;
                        }
                        attached = static_cast<KrzShape*>(shapeCopy);
                    }
                    // A refused copy is destroyed, but a refused shared shape is left alone,
                    // because the source's channel still uses it.
                    if (!made->AttachTarget(attached, channel->TargetFullWeightAt(t)) && attached != shape)
                        attached->Destroy();
                }
            }
        }
    }
}

} // namespace krzsdk
