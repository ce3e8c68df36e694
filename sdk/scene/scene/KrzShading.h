// Shading classes: surface materials (Lambert, Phong), textures, implementations and binding
// tables. No binding-operator function is built yet: registering them only sets the flag that
// KrzBindingOperatorFunctionsRegistered answers (the manager sets and clears it with the classes).
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzSurfaceMaterial : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSurfaceMaterial, KrzObject)
};

class KrzSurfaceLambert : public KrzSurfaceMaterial {
    KRZ_OBJECT_CLASS(KrzSurfaceLambert, KrzSurfaceMaterial)
};

class KrzSurfacePhong : public KrzSurfaceLambert {
    KRZ_OBJECT_CLASS(KrzSurfacePhong, KrzSurfaceLambert)
};

class KrzTexture : public KrzObject {
    KRZ_OBJECT_CLASS(KrzTexture, KrzObject)
};

class KrzFileTexture : public KrzTexture {
    KRZ_OBJECT_CLASS(KrzFileTexture, KrzTexture)
};

class KrzLayeredTexture : public KrzTexture {
    KRZ_OBJECT_CLASS(KrzLayeredTexture, KrzTexture)
};

class KrzProceduralTexture : public KrzTexture {
    KRZ_OBJECT_CLASS(KrzProceduralTexture, KrzTexture)
};

class KrzImplementation : public KrzObject {
    KRZ_OBJECT_CLASS(KrzImplementation, KrzObject)
};

class KrzBindingTableBase : public KrzObject {
    KRZ_ABSTRACT_OBJECT_CLASS(KrzBindingTableBase, KrzObject)
};

class KrzBindingTable : public KrzBindingTableBase {
    KRZ_OBJECT_CLASS(KrzBindingTable, KrzBindingTableBase)
};

class KrzBindingOperator : public KrzBindingTableBase {
    KRZ_OBJECT_CLASS(KrzBindingOperator, KrzBindingTableBase)
};

// Set and clear a flag only: no binding-operator function exists yet. The third answers the flag.
void KrzRegisterBindingOperatorFunctions() noexcept;
void KrzUnregisterBindingOperatorFunctions() noexcept;
bool KrzBindingOperatorFunctionsRegistered() noexcept;

} // namespace krzsdk
