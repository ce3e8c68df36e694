// Collections: objects whose members are their source objects (collections, exclusive
// collections, selection sets and display layers), and selection nodes.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzCollection : public KrzObject {
    KRZ_OBJECT_CLASS(KrzCollection, KrzObject)
};

class KrzCollectionExclusive : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzCollectionExclusive, KrzCollection)
};

class KrzSelectionSet : public KrzCollection {
    KRZ_OBJECT_CLASS(KrzSelectionSet, KrzCollection)
};

class KrzSelectionNode : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSelectionNode, KrzObject)
};

class KrzDisplayLayer : public KrzCollectionExclusive {
    KRZ_OBJECT_CLASS(KrzDisplayLayer, KrzCollectionExclusive)
};

} // namespace krzsdk
