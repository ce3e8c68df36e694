// Class ids, allocate and create functions of the classes in KrzNode.h.
#include "scene/scene/KrzNode.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzNode)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGenericNode)

} // namespace krzsdk
