// Node range limits in the "Limits" block vocabulary and their automatic derivation.
#include "scene/animation/KrzNodeRangeLimits.h"

#include "geometry/KrzLayerContainer.h"
#include "scene/attributes/KrzNodeAttributes.h"
#include "scene/scene/KrzNode.h"

#include <cmath>

namespace krzsdk {

namespace {

// Gives a node's translation, rotation and scaling limit records one interface keyed by kind
// number, and derives values for kinds left automatic. The setters and getters reach a record
// through Limits and treat a null result as "change nothing" or a neutral value. Rotation is
// split: its default lives in the node's pre-rotation, its axis in the post-rotation and its type
// in the rotation order, always in pivot set 0. UpdateAutomatic works on the node passed to it,
// not on mNode, and takes the end point from GetEndPointTranslation, which falls back to
// GetGeometryEndPoint. Global transforms are evaluated at the infinite time held in this constant.
const KrzTimeValue kStoredPose(KrzTimeValue::InfiniteTicks);

KrzVector4 WithW(const KrzVector4& v, double w)
{
    return KrzVector4(v.x, v.y, v.z, w);
}

KrzVector4 LocalTranslation(const KrzNode* node)
{
    return WithW(KrzVector4(node->LclTranslation.GetVector()), 0.0);
}

KrzVector4 LocalScaling(const KrzNode* node)
{
    return WithW(KrzVector4(node->LclScaling.GetVector()), 0.0);
}

// Rows 0-2 of m each divided by its length (a zero row stays zero); no translation.
KrzMatrix Orthonormalised(const KrzMatrix& m)
{
    KrzMatrix result;
    for (int row = 0; row < 3; ++row) {
        KrzVector4 axis = WithW(m.GetRow(row), 0.0);
        const double length = axis.Length();
        if (length > 0.0) axis = KrzVector4(axis.x / length, axis.y / length, axis.z / length, 0.0);
        result.SetRow(row, axis);
    }
    return result;
}

// v rotated by the 3x3 part of m (row vectors).
KrzVector4 Rotate(const KrzMatrix& m, const KrzVector4& v)
{
    const KrzVector4 r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2);
    return {v.x * r0.x + v.y * r1.x + v.z * r2.x, v.x * r0.y + v.y * r1.y + v.z * r2.y,
            v.x * r0.z + v.y * r1.z + v.z * r2.z, 0.0};
}

// A zero vector comes back unchanged, w included, so nothing is divided by zero.
KrzVector4 Normalised(const KrzVector4& v)
{
    const double length = v.Length();
    return length > 0.0 ? KrzVector4(v.x / length, v.y / length, v.z / length, 0.0) : v;
}

// The rotation that takes direction `from` onto direction `to` by the shortest arc.
KrzMatrix ShortestArc(const KrzVector4& from, const KrzVector4& to)
{
    KrzQuaternion q;
    q.SetFromDirections(from, to);
    if (q.Length() < 1e-12) {
        // Opposite directions: half a turn about any axis across `from`.
        KrzVector4 axis = WithW(from, 0.0).CrossProduct(KrzVector4(1.0, 0.0, 0.0, 0.0));
        // The cross product with X vanishes when `from` lies along X, so Y takes over. For from =
        // (1, 0, 0) the axis becomes (0, 0, 1), and half a turn about it gives (-1, 0, 0).
        if (axis.Length() < 1e-9) axis = WithW(from, 0.0).CrossProduct(KrzVector4(0.0, 1.0, 0.0, 0.0));
        axis = Normalised(axis);
        q = KrzQuaternion(axis.x, axis.y, axis.z, 0.0);
    }
    q.Normalize();
    KrzMatrix m;
    m.SetRotationPartFromQuaternion(q);
    return m;
}

} // namespace

// Null stands for both a missing node and an unknown kind, so one check in the callers covers the
// two cases.
KrzRangeLimits* KrzNodeRangeLimits::Limits(int kind) const noexcept
{
    if (!mNode) return nullptr;
    switch (kind) {
    case Translation: return &mNode->GetTranslationLimits();
    case Rotation: return &mNode->GetRotationLimits();
    case Scaling: return &mNode->GetScalingLimits();
    default: return nullptr;
    }
}

void KrzNodeRangeLimits::SetAuto(int kind, bool automatic) noexcept
{
    KrzRangeLimits* limits = Limits(kind);
    if (!limits) return;
    // Automatic is kept as the inverse of the record's active bit; there is no separate flag.
    // Returning to automatic leaves the limits-only setting of the next line as it was.
    limits->SetActive(!automatic);
    if (kind == Rotation && !automatic) mNode->SetUseRotationSpaceForLimitOnly(0, true);
}

bool KrzNodeRangeLimits::GetAuto(int kind) const noexcept
{
    const KrzRangeLimits* limits = Limits(kind);
    return limits ? !limits->GetActive() : true;
}

void KrzNodeRangeLimits::SetEnable(int kind, bool enable) noexcept
{
    KrzRangeLimits* limits = Limits(kind);
    // One active min or max bit already counts as enabled. Enabling a record with just min X on
    // therefore changes nothing, while disabling it clears all six bits.
    if (!limits || enable == limits->GetAnyAxisActive()) return;
    limits->SetMinActive(enable, enable, enable);
    limits->SetMaxActive(enable, enable, enable);
}

bool KrzNodeRangeLimits::GetEnable(int kind) const noexcept
{
    const KrzRangeLimits* limits = Limits(kind);
    return limits && limits->GetAnyAxisActive();
}

// For translation and scaling the default has no storage of its own: min and max both receive it,
// which narrows the range to one value. A SetMin or SetMax that should widen the range must come
// afterwards.
void KrzNodeRangeLimits::SetDefault(int kind, const KrzVector4& value) noexcept
{
    KrzRangeLimits* limits = Limits(kind);
    if (!limits) return;
    if (kind == Rotation) {
        mNode->SetPreRotation(0, value);
        return;
    }
    limits->SetMin(value);
    limits->SetMax(value);
}

KrzVector4 KrzNodeRangeLimits::GetDefault(int kind) const noexcept
{
    const KrzRangeLimits* limits = Limits(kind);
    if (!limits) return KrzVector4(0.0, 0.0, 0.0, 0.0);
    if (kind == Rotation) return mNode->GetPreRotation(0);
    // Min stands in for the default, so a later SetMin changes what is read here and a later
    // SetMax does not. After SetDefault with (1, 2, 3) and SetMax with (5, 5, 5) the result is (1,
    // 2, 3, 1).
    return WithW(limits->GetMin(), 1.0);
}

void KrzNodeRangeLimits::SetMin(int kind, const KrzVector4& value) noexcept
{
    if (KrzRangeLimits* limits = Limits(kind)) limits->SetMin(value);
}

KrzVector4 KrzNodeRangeLimits::GetMin(int kind) const noexcept
{
    const KrzRangeLimits* limits = Limits(kind);
    return limits ? WithW(limits->GetMin(), 1.0) : KrzVector4(0.0, 0.0, 0.0, 0.0);
}

void KrzNodeRangeLimits::SetMax(int kind, const KrzVector4& value) noexcept
{
    if (KrzRangeLimits* limits = Limits(kind)) limits->SetMax(value);
}

KrzVector4 KrzNodeRangeLimits::GetMax(int kind) const noexcept
{
    const KrzRangeLimits* limits = Limits(kind);
    return limits ? WithW(limits->GetMax(), 1.0) : KrzVector4(0.0, 0.0, 0.0, 0.0);
}

// Type 0 selects the spheric order and every other value Euler XYZ, so the type read back is 0 or
// 1.
void KrzNodeRangeLimits::SetRotationType(int type) noexcept
{
    if (mNode) mNode->SetRotationOrder(0, type == 0 ? KrzSphericXYZ : KrzEulerXYZ);
}

int KrzNodeRangeLimits::GetRotationType() const noexcept
{
    return mNode && mNode->GetRotationOrder(0) == KrzSphericXYZ ? 0 : 1;
}

// Uses the opposite numbering to GetRotationType: spheric gives clamp type 1 but rotation type 0.
// Without a node the results are 0 here and 1 there.
int KrzNodeRangeLimits::GetRotationClampType() const noexcept
{
    return mNode && mNode->GetRotationOrder(0) == KrzSphericXYZ ? 1 : 0;
}

void KrzNodeRangeLimits::SetRotationAxis(const KrzVector4& axis) noexcept
{
    if (mNode) mNode->SetPostRotation(0, axis);
}

KrzVector4 KrzNodeRangeLimits::GetRotationAxis() const noexcept
{
    return mNode ? mNode->GetPostRotation(0) : KrzVector4(0.0, 0.0, 0.0, 0.0);
}

KrzVector4 KrzNodeRangeLimits::GetGeometryEndPoint(KrzNode* node) const noexcept
{
    const KrzVector4 none(0.0, 0.0, 0.0, 1.0);
    KrzGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry || geometry->GetControlPointsCount() == 0) return none;
    KrzVector4 best(0.0, 0.0, 0.0, 0.0);
    double bestLength = 0.0;
    for (int i = 0; i < geometry->GetControlPointsCount(); ++i) {
        const KrzVector4 point = geometry->ControlPointAt(i);
        const double length = point.Length();
        // The strict comparison keeps the first of equally distant points. If no point has a
        // positive length, the result is (0, 0, 0, 0), which differs in w from the value for
        // missing geometry.
        if (length > bestLength) {
            bestLength = length;
            best = point;
        }
    }
    return best;
}

// Sorts the children into groups by attribute and prefers the longest translation in the group
// matching the node's own attribute. For a node without attribute, a plain child at length 4 wins
// over a marker child at length 10. If the matching group has no translation of positive length,
// the longest of all children is used.
KrzVector4 KrzNodeRangeLimits::GetEndPointTranslation(KrzNode* node) const noexcept
{
    if (!node) return KrzVector4(0.0, 0.0, 0.0, 0.0);
    enum { All, NoAttribute, Marker, SkeletonType0, SkeletonOther, GroupCount };
    KrzVector4 candidate[GroupCount];
    double longest[GroupCount] = {0.0, 0.0, 0.0, 0.0, 0.0};
    const int count = node->GetChildCount();
    for (int i = 0; i < count; ++i) {
        KrzNode* child = node->GetChild(i);
        if (!child) continue;
        const KrzVector4 translation = LocalTranslation(child);
        const double length = translation.Length();
        auto offer = [&](int group) {
            // A zero-length translation is never recorded, so candidate[group] is meaningful only
            // while longest[group] is above zero; the choice below tests that before reading it.
            if (length > longest[group]) {
                longest[group] = length;
                candidate[group] = translation;
            }
        };
        offer(All);
        KrzNodeAttribute* attribute = child->GetNodeAttribute();
        if (!attribute) offer(NoAttribute);
        else if (attribute->GetAttributeKind() == KrzNodeAttributeKind::Marker) offer(Marker);
        else if (KrzSkeleton* skeleton = child->GetSkeleton()) offer(skeleton->GetSkeletonType() == 0 ? SkeletonType0 : SkeletonOther);
    }
    // Stays -1 when the node's attribute is neither a marker nor a skeleton, which leads straight
    // to the longest translation of all children.
    int chosen = -1;
    KrzNodeAttribute* own = node->GetNodeAttribute();
    if (!own) chosen = NoAttribute;
    else if (own->GetAttributeKind() == KrzNodeAttributeKind::Marker) chosen = Marker;
    else if (KrzSkeleton* skeleton = node->GetSkeleton()) chosen = skeleton->GetSkeletonType() == 0 ? SkeletonType0 : SkeletonOther;
    if (chosen >= 0 && longest[chosen] > 0.0) return candidate[chosen];
    if (longest[All] > 0.0) return candidate[All];
    return GetGeometryEndPoint(node);
}

void KrzNodeRangeLimits::UpdateAutomatic(KrzNode* node) noexcept
{
    if (!node) return;
    KrzNode* parent = node->GetParent();
    // The rotation frame is built from the parent's transform and the offset to it, so a node
    // without a parent keeps all its settings, translation and scaling included.
    if (!parent) return;
    KrzNodeRangeLimits limits(node);
    const bool translationAuto = limits.GetAuto(Translation);
    const bool rotationAuto = limits.GetAuto(Rotation);
    const bool scalingAuto = limits.GetAuto(Scaling);
    if (!translationAuto && !rotationAuto && !scalingAuto) return;

    // Both transforms are taken before anything is written to the node, so the new pre- and
    // post-rotation cannot influence the frames they are derived from.
    const KrzMatrix parentGlobal = parent->EvaluateGlobalTransform(kStoredPose);
    const KrzMatrix nodeGlobal = node->EvaluateGlobalTransform(kStoredPose);

    if (translationAuto) {
        const KrzVector4 t = LocalTranslation(node);
        // Min and max both become the current translation. The active bit is not touched, so the
        // kind stays automatic and the next call refreshes the values.
        node->GetTranslationLimits().SetMin(t);
        node->GetTranslationLimits().SetMax(t);
    }
    if (rotationAuto) {
        const KrzVector4 end = GetEndPointTranslation(node);
        const double endLength = WithW(end, 0.0).Length();
        const KrzVector4 bone = nodeGlobal.GetTranslation() - parentGlobal.GetTranslation();
        const double boneLength = bone.Length();
        // Row lengths are divided out so that scaling does not enter the rotations computed from g
        // and h.
        const KrzMatrix g = Orthonormalised(nodeGlobal);
        const KrzMatrix h = Orthonormalised(parentGlobal);
        KrzMatrix l = g;
        if (endLength > 0.0) {
            // The end point is relative to the node, so g turns it into global space, where the
            // bone vector already is.
            const KrzVector4 direction = Normalised(Rotate(g, WithW(end, 0.0)));
            const KrzVector4 boneDirection = boneLength > 0.0 ? Normalised(WithW(bone, 0.0)) : bone;
            const KrzVector4 across = direction.CrossProduct(boneDirection);
            // The two directions span a plane only if neither is zero and they are not parallel;
            // otherwise the cross product gives no usable Z axis.
            if (boneLength > 0.0 && across.Length() > 1e-12) {
                // X along the end direction, Z across the plane it spans with the bone, Y in it.
                const KrzVector4 z = Normalised(across);
                // Y is the part of the bone direction perpendicular to X. With direction (0, 1, 0)
                // and bone (1, 0, 0), Z is (0, 0, -1) and Y is (1, 0, 0), a right-handed frame.
                const KrzVector4 y = z.CrossProduct(direction);
                l = KrzMatrix();
                l.SetRow(0, WithW(direction, 0.0));
                l.SetRow(1, WithW(Normalised(y), 0.0));
                l.SetRow(2, WithW(z, 0.0));
            } else {
                // No plane fixes the roll here, so the node's own frame is kept and turned just
                // far enough for its X axis to meet the end direction.
                l = ShortestArc(WithW(g.GetRow(0), 0.0), direction) * g;
            }
        }
        // The pre-rotation expresses frame l relative to the parent, and the post-rotation below
        // expresses it relative to the node. In Pre * R * Inverse(Post), zero angles then give
        // Inverse(h) * l * Inverse(l) * g = Inverse(h) * g, the node's present rotation under its
        // parent. Both must come from the same l. The min and max of the rotation limits are not
        // changed.
        node->SetPreRotation(0, WithW((h.Inverse() * l).GetRotationPartEuler(), 0.0));
        node->SetPostRotation(0, WithW((g.Inverse() * l).GetRotationPartEuler(), 0.0));
        // The length goes to this object while the other results go to the node, so the caller
        // must read it from here. It is 0 when no end point was found.
        mAxisLength = endLength;
        node->SetRotationOrder(0, boneLength > 0.0 ? KrzEulerXYZ : KrzSphericXYZ);
    }
    if (scalingAuto) {
        const KrzVector4 s = LocalScaling(node);
        node->GetScalingLimits().SetMin(s);
        node->GetScalingLimits().SetMax(s);
    }
}

} // namespace krzsdk
