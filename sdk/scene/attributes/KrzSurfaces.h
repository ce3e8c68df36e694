// Surface and curve classes: shapes, patches, NURBS, NURBS surfaces and curves, lines, trimmed
// surfaces, boundaries, procedural geometry and subdivision surfaces.
#pragma once

#include "geometry/KrzLayerContainer.h"

namespace krzsdk {

class KrzShape : public KrzGeometryBase {
    KRZ_OBJECT_CLASS(KrzShape, KrzGeometryBase)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Shape; }
};

class KrzPatch : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzPatch, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Patch; }
};

class KrzNurbs : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbs, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Nurbs; }
};

class KrzNurbsSurface : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbsSurface, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::NurbsSurface; }
};

class KrzNurbsCurve : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbsCurve, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::NurbsCurve; }
};

class KrzLine : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzLine, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Line; }
};

class KrzTrimNurbsSurface : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzTrimNurbsSurface, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::TrimNurbsSurface; }
};

class KrzBoundary : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzBoundary, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::Boundary; }
};

class KrzProceduralGeometry : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzProceduralGeometry, KrzGeometry)
};

class KrzSubDiv : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzSubDiv, KrzGeometry)
    KrzNodeAttributeKind GetAttributeKind() const noexcept override { return KrzNodeAttributeKind::SubDiv; }
};

} // namespace krzsdk
