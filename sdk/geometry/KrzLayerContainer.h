// The geometry class family: layer containers, the geometry base, geometry and meshes.
#pragma once

#include "scene/scene/KrzNodeAttribute.h"

namespace krzsdk {

class KrzLayerContainer : public KrzNodeAttribute {
    KRZ_OBJECT_CLASS(KrzLayerContainer, KrzNodeAttribute)
};

class KrzGeometryBase : public KrzLayerContainer {
    KRZ_OBJECT_CLASS(KrzGeometryBase, KrzLayerContainer)
};

class KrzGeometry : public KrzGeometryBase {
    KRZ_OBJECT_CLASS(KrzGeometry, KrzGeometryBase)
};

class KrzMesh : public KrzGeometry {
    KRZ_OBJECT_CLASS(KrzMesh, KrzGeometry)
};

} // namespace krzsdk
