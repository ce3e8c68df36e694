// kiv::TpxGraphicsShare: the host's shared access to the graphics system: its device and the last
// error of an asset translation. Stand-in for the Quv_Visualization service: one device for the
// process, no rendering; the last-error text is the graphics system's (Tpx::Devices::Sys), which
// the asset translator and tests set.
#pragma once

#include "TpxDevices/Devices.h"

#include <string>

namespace kiv {

class TpxGraphicsShare {
public:
    static TpxGraphicsShare& Instance();

    Tpx::Devices::AVirtualDevice& device() noexcept { return m_device; }
    std::wstring getLastErrorMessage() const;
    void setLastErrorMessage(const std::wstring& text);

private:
    TpxGraphicsShare() = default;
    Tpx::Devices::AVirtualDevice m_device;
};

} // namespace kiv
