// Tpx::Devices: the graphics system's device side. Stand-in for the TpxDevices types the import
// road names: a device with no state, the process-wide settings of Sys (front-face winding, which
// tests set), the reference-counted fragment, effect and light instances, and the graphic scheme
// that keeps the instances added to it. Nothing is rendered.
#pragma once

#include "TpxGraphics/RefCounted.h"

#include <cstddef>
#include <vector>

namespace Tpx::Devices {

class AVirtualDevice {
public:
    AVirtualDevice() = default;
    AVirtualDevice(const AVirtualDevice&) = delete;
    AVirtualDevice& operator=(const AVirtualDevice&) = delete;
};

class Sys {
public:
    // Whether counter-clockwise triangles face the viewer (true until set otherwise).
    static bool FrontIsCounterClockwise() noexcept;
    static void SetFrontIsCounterClockwise(bool counterClockwise) noexcept;
};

// Something placed in a scheme or a scene.
class AFragment : public Objects::ARefCounted {
public:
    AFragment() noexcept = default;
};

class AFragmentInstance : public Objects::ARefCounted {
public:
    AFragmentInstance() noexcept = default;
};

class LightInstance : public AFragmentInstance {
public:
    LightInstance() noexcept = default;
};

class EffectInstance : public Objects::ARefCounted {
public:
    EffectInstance() noexcept = default;
};

// Keeps one reference on every instance added to it.
class GraphicScheme : public Objects::ARefCounted {
public:
    GraphicScheme() noexcept = default;
    // Null is ignored.
    void AddInstance(AFragmentInstance* instance);
    std::size_t InstanceCount() const noexcept { return m_instances.size(); }
    AFragmentInstance* InstanceAt(std::size_t index) const noexcept
    {
        return index < m_instances.size() ? m_instances[index].get() : nullptr;
    }

private:
    std::vector<Objects::Ref<AFragmentInstance>> m_instances;
};

} // namespace Tpx::Devices
