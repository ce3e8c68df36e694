// kiv::RoadCenterlineLayoutConfigurator: the configurator of the road-centerline layout tool. Its
// initialize first installs a road centerline's defaults (tangents and curves drawn alternately,
// never closed, the lengths hidden and the curves' radii shown), then reads the configuration file
// like its base, and supplies the default states (line and curve to start; tangent line, tangent
// curve and three-point curve to continue) when the file gave no continuing state.
#pragma once

#include "Alignment/DesignGeometryConfigurator.h"

namespace kiv {

class RoadCenterlineLayoutConfigurator : public DesignGeometryConfigurator {
public:
    RoadCenterlineLayoutConfigurator() = default;
    ~RoadCenterlineLayoutConfigurator() override = default;

    void initialize(const std::wstring& path) override;
};

} // namespace kiv
