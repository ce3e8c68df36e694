// Class ids, allocate and create functions of the classes in KrzIOSettings.h.
#include "io/KrzIOSettings.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzIOSettings)

} // namespace krzsdk
