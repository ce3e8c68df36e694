// Class ids, allocate and create functions of the classes in KrzSceneObjects.h.
#include "scene/scene/KrzSceneObjects.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzThumbnail)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzDocumentInfo)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzGlobalSettings)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzEnvironment)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzObjectMetaData)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzContainer)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzContainerTemplate)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSceneReference)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzVideo)

} // namespace krzsdk
