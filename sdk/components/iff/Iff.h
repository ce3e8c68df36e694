// Umbrella header of the file library: lists and tracked blocks, its services (temporary names,
// search lists, program start) and the byte streams of both builds.
#pragma once

#include "components/iff/VfilList.h"
#include "components/iff/VfilServices.h"
#include "components/iff/VfilStream.h"
