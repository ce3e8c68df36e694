// Class ids, allocate and create functions of the classes in KrzLayerContainer.h.
#include "geometry/KrzLayerContainer.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzLayerContainer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGeometryBase)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGeometry)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzMesh)

void KrzGeometryBase::ResetControlPoints(int count) noexcept
{
    mControlPoints.Free();
    if (count > 0) mControlPoints.Resize(count);
}

bool KrzGeometryBase::SetControlPoint(int index, const KrzVector4& position) noexcept
{
    if (index < 0) return false;
    if (index >= mControlPoints.GetCount() && !mControlPoints.Resize(index + 1)) return false;
    mControlPoints[index] = position;
    return true;
}

KrzVector4 KrzGeometryBase::ControlPointAt(int index) const noexcept
{
    if (index < 0 || index >= mControlPoints.GetCount()) return KrzVector4(0.0, 0.0, 0.0, 0.0);
    return mControlPoints[index];
}

void KrzGeometryBase::Destruct(bool recursive) noexcept
{
    mControlPoints.Free();
    KrzLayerContainer::Destruct(recursive);
}

} // namespace krzsdk
