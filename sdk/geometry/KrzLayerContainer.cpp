// Class ids, allocate and create functions of the classes in KrzLayerContainer.h.
#include "geometry/KrzLayerContainer.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzLayerContainer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGeometryBase)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGeometry)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzMesh)

} // namespace krzsdk
