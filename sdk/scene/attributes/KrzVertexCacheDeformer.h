// KrzVertexCacheDeformer: the deformer that plays a point cache on a geometry.
#pragma once

#include "scene/deformation/KrzDeformers.h"

namespace krzsdk {

class KrzVertexCacheDeformer : public KrzDeformer {
    KRZ_OBJECT_CLASS(KrzVertexCacheDeformer, KrzDeformer)

    std::int32_t GetDeformerType() const noexcept override { return TypeVertexCache; }
};

} // namespace krzsdk
