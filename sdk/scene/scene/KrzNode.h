// KrzNode: an element of the node tree; KrzGenericNode: a node-like object outside the tree.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzNode, KrzObject)
};

class KrzGenericNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzGenericNode, KrzObject)
};

} // namespace krzsdk
