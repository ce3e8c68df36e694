// kiv::KIV2TPX and kiv::toMat4f: conversions between the host's values and the graphics system's.
// Stand-in for the Quv_Visualization helpers: matrices element for element (row order both ways),
// float colours to bytes (each channel clamped to 0..1, then times 255, cut; NaN gives 0), and the
// graphics system's texture address modes to the host's (wrap 0, mirror 1, clamp 2, border 3,
// mirror once 4; an unknown mode wraps).
#pragma once

#include "Quv_VisAPI/EffectDefinition.h"
#include "Quv_VisAPI/Mat.h"
#include "TpxDevices/Devices.h"
#include "TpxGraphics/KString.h"
#include "TpxGraphics/SharedMatrix.h"

#include <cstdint>

namespace kiv {

class KIV2TPX {
public:
    static Tpx::Objects::ADevMatrix ToFloat4x4(const Mat<4, float>& matrix);
    static EffectDefinition::Color Float3ToColor4B(const Tpx::Objects::Float3& color, float alpha);
    static std::uint32_t ConverTamToKiv(Tpx::Devices::TextureAddressMode mode);
};

Mat<4, float> toMat4f(const Tpx::Objects::ADevMatrix& matrix);

} // namespace kiv
