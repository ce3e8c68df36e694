// Scene-level object classes: thumbnail, document info, global settings, environment, object meta
// data, containers and their templates, scene references and videos.
#pragma once

#include "objects/KrzObject.h"

namespace krzsdk {

class KrzThumbnail : public KrzObject {
    KRZ_OBJECT_CLASS(KrzThumbnail, KrzObject)
};

class KrzDocumentInfo : public KrzObject {
    KRZ_OBJECT_CLASS(KrzDocumentInfo, KrzObject)
};

class KrzGlobalSettings : public KrzObject {
    KRZ_OBJECT_CLASS(KrzGlobalSettings, KrzObject)
};

class KrzEnvironment : public KrzObject {
    KRZ_OBJECT_CLASS(KrzEnvironment, KrzObject)
};

class KrzObjectMetaData : public KrzObject {
    KRZ_OBJECT_CLASS(KrzObjectMetaData, KrzObject)
};

class KrzContainer : public KrzObject {
    KRZ_OBJECT_CLASS(KrzContainer, KrzObject)
};

class KrzContainerTemplate : public KrzObject {
    KRZ_OBJECT_CLASS(KrzContainerTemplate, KrzObject)
};

class KrzSceneReference : public KrzObject {
    KRZ_OBJECT_CLASS(KrzSceneReference, KrzObject)
};

class KrzVideo : public KrzObject {
    KRZ_OBJECT_CLASS(KrzVideo, KrzObject)
};

} // namespace krzsdk
