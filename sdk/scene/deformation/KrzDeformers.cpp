// Class ids, allocate and create functions of the classes in KrzDeformers.h.
#include "scene/deformation/KrzDeformers.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzGeometryWeightedMap)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzDeformer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSubDeformer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSkin)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBlendShape)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCluster)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBlendShapeChannel)

} // namespace krzsdk
