// Umbrella header of the scene graph and shading classes, the implementation filter and the
// object-graph copy.
#pragma once
#include "scene/scene/KrzCamera.h"
#include "scene/scene/KrzCollection.h"
#include "scene/scene/KrzContainer.h"
#include "scene/scene/KrzDocument.h"
#include "scene/scene/KrzGlobalSettings.h"
#include "scene/scene/KrzNode.h"
#include "scene/scene/KrzNodeAttribute.h"
#include "scene/scene/KrzSceneCameraSettings.h"
#include "scene/scene/KrzSceneClass.h"
#include "scene/scene/KrzSceneCycleCheck.h"
#include "scene/scene/KrzSceneLightSettings.h"
#include "scene/scene/KrzSceneObjects.h"
#include "scene/scene/KrzShading.h"
#include "scene/scene/KrzVideo.h"
#include "scene/scene/KrzImplementationCriteriaFilter.h"
#include "scene/scene/KrzCloneMap.h"
