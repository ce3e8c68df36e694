// Deformers and sub-deformers: skins and clusters, blend shapes and their channels, and geometry
// weighted maps.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzGeometryWeightedMap : public KrzObject {
    KRZ_OBJECT_CLASS(KrzGeometryWeightedMap, KrzObject)
};

class KrzDeformer : public KrzObject {
    KRZ_OBJECT_CLASS(KrzDeformer, KrzObject)
};

class KrzSubDeformer : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSubDeformer, KrzObject)
};

class KrzSkin : public KrzDeformer {
    KRZ_OBJECT_CLASS(KrzSkin, KrzDeformer)
};

class KrzBlendShape : public KrzDeformer {
    KRZ_OBJECT_CLASS(KrzBlendShape, KrzDeformer)
};

class KrzCluster : public KrzSubDeformer {
    KRZ_OBJECT_CLASS(KrzCluster, KrzSubDeformer)
};

class KrzBlendShapeChannel : public KrzSubDeformer {
    KRZ_OBJECT_CLASS(KrzBlendShapeChannel, KrzSubDeformer)
};

} // namespace krzsdk
