// Class ids, allocate and create functions of the classes in KrzNodeAttributes.h.
#include "scene/attributes/KrzNodeAttributes.h"

#include "scene/scene/detail/KrzDeclare.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzCachedEffect)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLODGroup)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzNull)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzMarker)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLight)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSkeleton)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzOpticalReference)

void KrzLight::DeclareProperties(bool buildingTemplate) noexcept
{
    KrzNodeAttribute::DeclareProperties(buildingTemplate);
    detail::KrzDeclarer declare(this, buildingTemplate);
    FileName = declare.Add("FileName", KrzBuiltInDataType::KString, KrzString());
}

} // namespace krzsdk
