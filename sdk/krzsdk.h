// The whole public scene SDK: one include for every subsystem umbrella.
#pragma once

#include "foundation/KrzFoundation.h"
#include "objects/KrzObjects.h"
#include "io/KrzIO.h"
#include "scene/animation/KrzAnimation.h"
