// Class ids, allocate and create functions of the document classes.
#include "scene/scene/KrzDocument.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzDocument)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzScene)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLibrary)

} // namespace krzsdk
