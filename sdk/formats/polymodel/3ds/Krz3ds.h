// The 3DS toolkit: files, errors and primitives, the chunk tree and its data, databases, the
// scene, mesh, light, camera, material and keyframer records, and chunk names with the dump.
#pragma once

#include "formats/polymodel/3ds/Krz3dsChunk.h"
#include "formats/polymodel/3ds/Krz3dsChunkData.h"
#include "formats/polymodel/3ds/Krz3dsChunkIds.h"
#include "formats/polymodel/3ds/Krz3dsChunkNames.h"
#include "formats/polymodel/3ds/Krz3dsDatabase.h"
#include "formats/polymodel/3ds/Krz3dsErrors.h"
#include "formats/polymodel/3ds/Krz3dsFile.h"
#include "formats/polymodel/3ds/Krz3dsKeyframer.h"
#include "formats/polymodel/3ds/Krz3dsLightRecords.h"
#include "formats/polymodel/3ds/Krz3dsMaterialRecords.h"
#include "formats/polymodel/3ds/Krz3dsMeshRecords.h"
#include "formats/polymodel/3ds/Krz3dsSceneRecords.h"
