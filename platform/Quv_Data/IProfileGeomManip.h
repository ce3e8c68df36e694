// kiv::ModelCore::IProfileGeomManip: the host's editor of a design geometry's profile. Stand-in
// for the Quv_Data interface: nothing here edits profiles, so it declares no operation.
#pragma once

namespace kiv::ModelCore {

class IProfileGeomManip {
public:
    virtual ~IProfileGeomManip() = default;
};

} // namespace kiv::ModelCore
