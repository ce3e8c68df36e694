// Class ids, allocate and create functions of the classes in KrzSurfaces.h.
#include "scene/attributes/KrzSurfaces.h"

#include "scene/deformation/KrzDeformers.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzShape)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzPatch)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbs)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbsSurface)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNurbsCurve)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLine)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzTrimNurbsSurface)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBoundary)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProceduralGeometry)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSubDiv)

// ---------------------------------------------------------------------------------------------
// KrzShape

KrzObject& KrzShape::Copy(const KrzObject& other) noexcept
{
    if (&other == this || !IsSameClass(&other)) return *this;
    KrzGeometryBase::Copy(other);
    const KrzArray<std::int32_t>& from = static_cast<const KrzShape&>(other).mIndices;
    KrzArray<std::int32_t> indices(from);
    if (indices.GetCount() == from.GetCount()) mIndices = static_cast<KrzArray<std::int32_t>&&>(indices);
    return *this;
}

void KrzShape::Destruct(bool recursive) noexcept
{
    mIndices.Free();
    KrzGeometryBase::Destruct(recursive);
}

std::int32_t* KrzShape::ControlPointIndices() noexcept
{
    return mIndices.GetCount() > 0 ? mIndices.GetAddressAt(0) : nullptr;
}

const std::int32_t* KrzShape::ControlPointIndices() const noexcept
{
    return mIndices.GetCount() > 0 ? mIndices.GetAddressAt(0) : nullptr;
}

bool KrzShape::AddControlPointIndex(std::int32_t index) noexcept
{
    return index >= 0 && mIndices.Add(index) >= 0;
}

KrzBlendShapeChannel* KrzShape::GetChannel() const noexcept
{
    return static_cast<KrzBlendShapeChannel*>(GetDstObject(KrzBlendShapeChannel::ClassId, 0));
}

bool KrzShape::SetChannel(KrzBlendShapeChannel* channel, double fullWeight) noexcept
{
    KrzBlendShapeChannel* current = GetChannel();
    if (current == channel) return true;
    if (current) current->DetachTarget(this);
    return !channel || channel->AttachTarget(this, fullWeight);
}

void KrzShape::ClearIndicesAndChannel() noexcept
{
    mIndices.Free();
    // Every channel, should the shape have been attached to more than one.
    while (KrzBlendShapeChannel* channel = GetChannel()) {
        if (!channel->DetachTarget(this)) break;
    }
}

} // namespace krzsdk
