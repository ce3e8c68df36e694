// Class ids, allocate and create functions of the classes in KrzVertexCacheDeformer.h.
#include "scene/attributes/KrzVertexCacheDeformer.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzVertexCacheDeformer)

} // namespace krzsdk
