// Umbrella header of the COLLADA folder: the reader and writer, their helpers, sources and animation channels,
// and the scene passes it holds for the native formats.
#pragma once
#include "formats/collada/KrzColladaAnimationChannel.h"
#include "formats/collada/KrzColladaReader.h"
#include "formats/collada/KrzColladaSources.h"
#include "formats/collada/KrzColladaUtils.h"
#include "formats/collada/KrzColladaWriter.h"
#include "formats/collada/KrzProcessorEmbeddedMedia.h"
