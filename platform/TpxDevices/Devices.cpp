#include "TpxDevices/Devices.h"

#include <atomic>

namespace Tpx::Devices {
namespace {

std::atomic<bool> gFrontIsCounterClockwise{true};

} // namespace

bool Sys::FrontIsCounterClockwise() noexcept { return gFrontIsCounterClockwise.load(std::memory_order_relaxed); }

void Sys::SetFrontIsCounterClockwise(bool counterClockwise) noexcept
{
    gFrontIsCounterClockwise.store(counterClockwise, std::memory_order_relaxed);
}

void GraphicScheme::AddInstance(AFragmentInstance* instance)
{
    if (instance != nullptr) m_instances.emplace_back(instance);
}

} // namespace Tpx::Devices
