// Class ids, allocate and create functions of the classes in KrzCollection.h.
#include "scene/scene/KrzCollection.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzCollection)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzCollectionExclusive)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSelectionSet)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSelectionNode)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzDisplayLayer)

} // namespace krzsdk
