// Surface and curve classes: shapes, patches, NURBS, NURBS surfaces and curves, lines, trimmed
// surfaces, boundaries, procedural geometry and subdivision surfaces.
#pragma once

#include "geometry/KrzLayerContainer.h"

namespace krzsdk {

class KrzShape : public KrzGeometryBase {
    KRZ_OBJECT_CLASS(KrzShape, KrzGeometryBase)
};

class KrzPatch : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzPatch, KrzGeometry)
};

class KrzNurbs : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbs, KrzGeometry)
};

class KrzNurbsSurface : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbsSurface, KrzGeometry)
};

class KrzNurbsCurve : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzNurbsCurve, KrzGeometry)
};

class KrzLine : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzLine, KrzGeometry)
};

class KrzTrimNurbsSurface : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzTrimNurbsSurface, KrzGeometry)
};

class KrzBoundary : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzBoundary, KrzGeometry)
};

class KrzProceduralGeometry : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzProceduralGeometry, KrzGeometry)
};

class KrzSubDiv : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzSubDiv, KrzGeometry)
};

} // namespace krzsdk
