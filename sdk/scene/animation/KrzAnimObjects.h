// Animation object classes: stacks, layers, curve nodes and curves. Creating a KrzAnimCurve builds
// its KrzAnimCurveTzCurve implementation, which still reports KrzAnimCurve.
#pragma once

#include "scene/scene/KrzCollection.h"

namespace krzsdk {

class KrzAnimStack : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzAnimStack, KrzCollection)
};

class KrzAnimLayer : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzAnimLayer, KrzCollection)
};

class KrzAnimCurveNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzAnimCurveNode, KrzObject)
};

class KrzAnimCurveBase : public KrzObject {
    KRZ_ABSTRACT_OBJECT_CLASS(KrzAnimCurveBase, KrzObject)
};

class KrzAnimCurve : public KrzAnimCurveBase {
    KRZ_OBJECT_CLASS(KrzAnimCurve, KrzAnimCurveBase)
};

class KrzAnimCurveTzCurve : public KrzAnimCurve {
    KRZ_OBJECT_CLASS(KrzAnimCurveTzCurve, KrzAnimCurve)
};

} // namespace krzsdk
