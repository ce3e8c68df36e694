// OrbelAssetPathSerializer: the path converter handed to the asset library's writer while scene
// assets are stored. A file path inside the asset library (below its root folder, or relative)
// that the search paths resolve is stored relative to the first search path that holds it
// without climbing out of it ("/" and "\" both separate); every other path is stored as given.
#pragma once

#include "ymraassetapi/AssetApi.h"

class OrbelAssetPathSerializer : public brunvale::platform::assets::IAssetSerializer::IPathSerializer {
public:
    explicit OrbelAssetPathSerializer(brunvale::platform::assets::IAssetLibraryManager* manager) : m_manager(manager) {}
    void SerializePath(const qsv::IString& input, qsv::IString& output) override;
    ~OrbelAssetPathSerializer() override = default;

private:
    brunvale::platform::assets::IAssetLibraryManager* m_manager;
};
