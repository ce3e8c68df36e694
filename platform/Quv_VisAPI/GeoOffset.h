// kiv::writeGeoOffsetFile: records beside an exported model where its coordinates sit in the world
// (the offset subtracted from them and the coordinate system they are in). Stand-in for the
// Quv_VisAPI writer with a format of its own: a UTF-8 text file at geoOffsetFilePath(model path):
//   GEOOFFSET 1
//   coordsys <name>
//   unit <unit code> <metres per unit>
//   offset <x> <y> <z>
// Numbers are written with enough digits to read back exactly. The file is written whole or not at
// all: a failed write leaves an earlier file as it was.
#pragma once

#include "Quv_Platform/Vec.h"

#include <memory>
#include <string>

namespace kiv {

class SRSCoordSys;

// The offset file that goes with a model file: its path with ".geo" appended.
std::wstring geoOffsetFilePath(const std::wstring& modelPath);

// False (and nothing written) for a missing coordinate system or an empty path, or when the file
// cannot be written.
bool writeGeoOffsetFile(const Vec<3, float>& offset, const std::shared_ptr<SRSCoordSys>& coordSys,
                        const std::wstring& modelPath);

} // namespace kiv
