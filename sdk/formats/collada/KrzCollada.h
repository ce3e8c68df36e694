// Umbrella header of the COLLADA folder: the scene passes it holds for the native formats.
#pragma once
#include "formats/collada/KrzProcessorEmbeddedMedia.h"
