// Class ids, allocate and create functions of the classes in KrzAnimObjects.h.
#include "scene/animation/KrzAnimObjects.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimStack)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimLayer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimCurveNode)
KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzAnimCurveBase)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimCurve)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzAnimCurveTzCurve)

} // namespace krzsdk
