// kiv::LocalCSTransforms: a local edit system on a database's spatial reference system, with
// the transforms from local coordinates to the SRS and back. Stand-in for the Quv_Platform
// class. Plan points lie in the local plane (up = 0); a system without a WGS 84 link takes its
// SRS coordinates as longitude/latitude. Not copyable (the transforms point back at it).
#pragma once

#include "Quv_Platform/ITransform.h"
#include "Quv_SharedPlatform/LocalCS.h"

#include <memory>

namespace kiv {

class SRSCoordSys;

class LocalCSTransforms : public LocalCS {
public:
    explicit LocalCSTransforms(std::shared_ptr<SRSCoordSys> coordSys);
    LocalCSTransforms(const LocalCSTransforms&) = delete;
    LocalCSTransforms& operator=(const LocalCSTransforms&) = delete;
    ~LocalCSTransforms() override;

    virtual const ITransform* local2SRSTf() const;
    virtual const ITransform* SRS2LocalTf() const;

    const std::shared_ptr<SRSCoordSys>& getCoordSys() const { return m_coordSys; }

private:
    class ToSRS;
    class ToLocal;
    std::shared_ptr<SRSCoordSys> m_coordSys;
    std::unique_ptr<ToSRS> m_toSRS;
    std::unique_ptr<ToLocal> m_toLocal;
};

} // namespace kiv
