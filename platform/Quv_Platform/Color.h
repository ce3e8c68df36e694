// kiv::Color: the host's 8-bit RGBA colour. The host has one colour type for its platform and its
// graphics interfaces, so this header only brings in the graphics stand-in's definition; a second
// definition would clash wherever both are seen and break the one-definition rule across modules.
#pragma once

#include "Quv_VisAPI/Color.h"
