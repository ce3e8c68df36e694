// Class ids, allocate and create functions of the classes in KrzIOBase.h.
#include "io/KrzIOBase.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzIOBase)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzImporter)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzExporter)

} // namespace krzsdk
