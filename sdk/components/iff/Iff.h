// Umbrella header of the file library: lists and tracked blocks, its services (temporary names,
// search lists, program start), the byte streams of both builds, the IFF chunk engine and the IFF
// file classes.
#pragma once

#include "components/iff/OvIffEngine.h"
#include "components/iff/OvIffFile.h"
#include "components/iff/VfilList.h"
#include "components/iff/VfilServices.h"
#include "components/iff/VfilStream.h"
