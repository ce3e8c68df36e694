// Umbrella header of the file I/O framework: in-memory and buffered files, byte channels, the
// binary field record writer and reader, the array codec, the IO settings and front-end
// native scene-file object with its header, sections, typed access and enciphering channel, the
// binary field record writer and reader, the array codec, the name pool, the IO settings and front-end
// base classes, the format registry and the external-reference manager.
#pragma once

#include "io/KrzIOSettings.h"
#include "io/KrzIOBase.h"
#include "io/KrzFormatRegistry.h"
#include "io/KrzFormatReader.h"
#include "io/KrzBuiltInFormats.h"
#include "io/KrzXRefManager.h"
#include "io/fieldfile/KrzBinaryTokenStream.h"
#include "io/fieldfile/KrzBufferedFile.h"
#include "io/fieldfile/KrzFieldFile.h"
#include "io/fieldfile/KrzFileHeader.h"
#include "io/fieldfile/KrzFieldRecord.h"
#include "io/fieldfile/KrzFieldStream.h"
#include "io/fieldfile/KrzFieldTree.h"
#include "io/fieldfile/KrzMemoryFile.h"
#include "io/fieldfile/KrzTokenStream.h"
#include "io/fieldfile/KrzTwofish.h"
#include "io/fieldfile/KrzZlibContext.h"
