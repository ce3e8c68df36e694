// KrzIOBase and the importer and exporter front ends.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzIOBase : public KrzObject {
    KRZ_OBJECT_CLASS(KrzIOBase, KrzObject)
};

class KrzImporter : public KrzIOBase {
    KRZ_OBJECT_CLASS(KrzImporter, KrzIOBase)
};

class KrzExporter : public KrzIOBase {
    KRZ_OBJECT_CLASS(KrzExporter, KrzIOBase)
};

} // namespace krzsdk
