// Umbrella header of deformation, rigging and the scene processors.
#pragma once
#include "scene/deformation/KrzDeformers.h"
#include "scene/deformation/KrzConstraints.h"
#include "scene/deformation/KrzPose.h"
#include "scene/deformation/KrzProcessors.h"
#include "scene/deformation/KrzNotificationLog.h"
#include "scene/deformation/KrzSceneNodeCollector.h"
