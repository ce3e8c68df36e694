#pragma once

#include "scene/animation/KrzAnimEvaluator.h"
