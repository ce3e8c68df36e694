// Class ids, allocate and create functions of the shading classes; binding-operator functions.
#include "scene/scene/KrzShading.h"

namespace krzsdk {

KRZ_IMPLEMENT_OBJECT_CLASS(KrzSurfaceMaterial)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSurfaceLambert)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzSurfacePhong)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzTexture)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzFileTexture)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzLayeredTexture)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzProceduralTexture)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzImplementation)
KRZ_IMPLEMENT_ABSTRACT_OBJECT_CLASS(KrzBindingTableBase)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBindingTable)
KRZ_IMPLEMENT_OBJECT_CLASS(KrzBindingOperator)

namespace {
bool gBindingOperatorFunctionsRegistered = false;
} // namespace

void KrzRegisterBindingOperatorFunctions() noexcept
{
    gBindingOperatorFunctionsRegistered = true;
}

void KrzUnregisterBindingOperatorFunctions() noexcept
{
    gBindingOperatorFunctionsRegistered = false;
}

bool KrzBindingOperatorFunctionsRegistered() noexcept
{
    return gBindingOperatorFunctionsRegistered;
}

} // namespace krzsdk
