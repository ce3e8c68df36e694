// The whole public scene SDK: one include for every subsystem umbrella.
#pragma once

#include "foundation/KrzFoundation.h"
#include "objects/KrzObjects.h"
#include "io/KrzIO.h"
#include "scene/animation/KrzAnimation.h"
#include "scene/scene/KrzScene.h"
#include "scene/attributes/KrzAttributes.h"
#include "scene/deformation/KrzDeformation.h"
#include "geometry/KrzGeometry.h"
#include "components/KrzComponents.h"
