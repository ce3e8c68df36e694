// The animation object classes live in scene/animation/objects; this name stays for the files
// that include it.
#pragma once

#include "scene/animation/objects/KrzAnimObjects.h"
