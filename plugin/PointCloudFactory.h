// PointCloudFactory: the host's converter factory for point-cloud scans and projects (".pzs",
// ".pzp"): the cloud is loaded by the host's point-cloud world, centred on its box (middle in x and
// y, bottom in z) and wrapped, inside a graphics group node, into one custom node of a scene graph.
// It lists no extensions (the host offers it every file); other files give an empty pointer. No
// state; the calling thread.
#pragma once

#include "Quv_VisAPI/ModelConverter.h"

#include <memory>
#include <string>
#include <vector>

class PointCloudFactory : public kiv::ModelConverterFactory {
public:
    PointCloudFactory() = default;
    ~PointCloudFactory() override = default;
    std::wstring GetName() const override { return L"Point Cloud Loader"; }
    double GetValue() const override { return 0.0; }
    std::vector<std::wstring> GetExtensions() const override { return {}; }
    // `message` is never written.
    std::shared_ptr<kiv::ModelConverter> CreateConverter(const std::wstring& path, std::wstring* message) override;
};

// Creates the factory and hands it to the host's converter cache, which keeps the only reference.
bool registerPointCloudFactory();
