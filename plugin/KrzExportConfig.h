// kiv::KrzExportConfig: what the host tells the model processor about one export (output file,
// texture and instance options, temporary folder, coordinate system, offset, search folders and the
// class table of its objects). A plain structure; the processor keeps a copy of it.
#pragma once

#include "Quv_Platform/Vec.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"
#include "Quv_TileCache/ObjectInfoBuilder.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

struct KrzExportConfig {
    // Output file; its extension picks the writer and the target type.
    std::wstring path;
    // Diffuse UVs and textures are exported.
    bool exportTextures = false;
    // Handed to the SFF reader of instanced models: every mesh of a model in one consolidation group.
    bool mergeInstanceObjects = false;
    // Folder in which the texture folder is made.
    std::wstring tempFolder;
    // May be empty: the scene keeps the default unit and no geo offset file is written.
    std::shared_ptr<SRSCoordSys> coordSys;
    // Subtracted from mesh positions and instance translations; the content of the geo offset file.
    Vec<3, double> offset;
    bool writeGeoOffset = false;
    // Folders in which textures and instanced models are looked for.
    std::vector<std::wstring> searchPaths;
    std::map<std::uint16_t, ObjectInfoBuilder::ClassInfo> classInfos;
};

} // namespace kiv
