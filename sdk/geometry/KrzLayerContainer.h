// The geometry class family: layer containers, the geometry base, geometry and meshes.
#pragma once

#include "foundation/KrzArray.h"
#include "foundation/math/KrzVector.h"
#include "scene/scene/KrzNodeAttribute.h"

namespace krzsdk {

class KrzLayerContainer : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLayerContainer, KrzNodeAttribute)
};

class KrzGeometryBase : public KrzLayerContainer {
    KRZ_OBJECT_CLASS(KrzGeometryBase, KrzLayerContainer)

    // Control points: positions (w 1 unless set otherwise). Out-of-range reads give zero.
    void ResetControlPoints(int count) noexcept;
    // Grows the list to index + 1 when needed; false for a negative index or when memory is short.
    bool SetControlPoint(int index, const KrzVector4& position) noexcept;
    KrzVector4 ControlPointAt(int index) const noexcept;
    int ControlPointCount() const noexcept { return mControlPoints.GetCount(); }
    int GetControlPointsCount() const noexcept { return mControlPoints.GetCount(); }
    // Null when there are none.
    const KrzVector4* GetControlPoints() const noexcept
    {
        return mControlPoints.GetCount() ? mControlPoints.GetAddressAt(0) : nullptr;
    }
    void ShrinkToFit() noexcept override { mControlPoints.ShrinkToFit(); }
    void Destruct(bool recursive) noexcept override;

private:
    KrzArray<KrzVector4> mControlPoints;
};

class KrzGeometry : public KrzGeometryBase {
    KRZ_OBJECT_CLASS(KrzGeometry, KrzGeometryBase)
};

class KrzMesh : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzMesh, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Mesh; }
};

} // namespace krzsdk
