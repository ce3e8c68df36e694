#include "Quv_Platform/LocalCSTransforms.h"

#include "Quv_SharedPlatform/GlobeMath.h"
#include "Quv_SharedPlatform/SRSCoordSys.h"

namespace kiv {
namespace {

// SRS coordinates to longitude/latitude; a system without a WGS 84 link is taken as such.
bool srsToLL(const SRSCoordSys* system, Vec<3, double>& point) {
    if (!system || !system->hasWgs84Link()) return point.isFinite();
    return system->toLL(point);
}

bool llToSRS(const SRSCoordSys* system, Vec<3, double>& point) {
    if (!system || !system->hasWgs84Link()) return point.isFinite();
    return system->fromLL(point);
}

} // namespace

class LocalCSTransforms::ToSRS : public ITransform {
public:
    explicit ToSRS(const LocalCSTransforms& owner) : m_owner(owner) {}
    bool transform(Vec<3, double>& point) const override {
        Vec<3, double> p = point;
        if (!m_owner.localToGeocentric(p) || !GlobeMath::Geocentric2LL(p) || !llToSRS(m_owner.m_coordSys.get(), p))
            return false;
        point = p;
        return true;
    }
    // The plan point lies in the local plane; its height above the ellipsoid is dropped.
    bool transform(Vec<2, double>& point) const override {
        Vec<3, double> p(point[0], point[1], 0.0);
        if (!transform(p)) return false;
        point = Vec<2, double>(p[0], p[1]);
        return true;
    }

private:
    const LocalCSTransforms& m_owner;
};

class LocalCSTransforms::ToLocal : public ITransform {
public:
    explicit ToLocal(const LocalCSTransforms& owner) : m_owner(owner) {}
    bool transform(Vec<3, double>& point) const override {
        Vec<3, double> p = point;
        if (!srsToLL(m_owner.m_coordSys.get(), p) || !GlobeMath::LL2Geocentric(p) || !m_owner.geocentricToLocal(p))
            return false;
        point = p;
        return true;
    }
    // The inverse of the plan form above: the point on the ellipsoid normal that lies in the
    // local plane, so a plan round trip returns where it started.
    bool transform(Vec<2, double>& point) const override {
        Vec<3, double> ll(point[0], point[1], 0.0);
        if (!srsToLL(m_owner.m_coordSys.get(), ll)) return false;
        Vec<3, double> p = ll;
        if (!GlobeMath::LL2Geocentric(p) || !m_owner.geocentricToLocal(p)) return false;
        const Vec<3, double> normal = GlobeMath::NormalAt(ll[0], ll[1]);
        const Vec<3, double> localNormal(normal.dot(m_owner.getEast()), normal.dot(m_owner.getNorth()),
                                         normal.dot(m_owner.getUp()));
        if (localNormal[2] > 1e-6) p -= localNormal * (p[2] / localNormal[2]);
        if (!p.isFinite()) return false;
        point = Vec<2, double>(p[0], p[1]);
        return true;
    }

private:
    const LocalCSTransforms& m_owner;
};

LocalCSTransforms::LocalCSTransforms(std::shared_ptr<SRSCoordSys> coordSys)
    : m_coordSys(std::move(coordSys)), m_toSRS(std::make_unique<ToSRS>(*this)),
      m_toLocal(std::make_unique<ToLocal>(*this)) {}

LocalCSTransforms::~LocalCSTransforms() = default;

const ITransform* LocalCSTransforms::local2SRSTf() const { return m_toSRS.get(); }
const ITransform* LocalCSTransforms::SRS2LocalTf() const { return m_toLocal.get(); }

} // namespace kiv
