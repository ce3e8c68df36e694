// Class ids, allocate and create functions of the classes in KrzSurfaces.h.
#include "scene/attributes/KrzSurfaces.h"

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

} // namespace krzsdk
