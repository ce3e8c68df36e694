// kiv::IDesignGeometryFeaturizer: the featurizer of the older draw tool, implemented by the host.
// It owns the design-geometry definition being edited, sets a new one up and writes it to the
// database. The host's operations that this core never calls are not declared here.
#pragma once

#include "Quv_Data/ClassFeatureID.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Data/IProfileGeomManip.h"
#include "Quv_Json/Dom.h"
#include "Quv_Platform/BBox.h"
#include "Quv_Platform/Unit.h"
#include "Quv_Platform/Vec.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kiv {

class Database;

class IDesignGeometryFeaturizer {
public:
    // What commitAsset's last argument stands for; always passed empty by this core.
    using CommitExtra = std::shared_ptr<void>;

    IDesignGeometryFeaturizer() = default;
    // The configuration is copied when given.
    IDesignGeometryFeaturizer(const short& classId, const std::wstring& text, bool flag, const kiv::Dom* configuration);
    IDesignGeometryFeaturizer(const IDesignGeometryFeaturizer& other);
    IDesignGeometryFeaturizer& operator=(const IDesignGeometryFeaturizer& other);
    virtual ~IDesignGeometryFeaturizer();

    // Sets up a new definition; the result is not read.
    virtual bool initializeDesignGeometry(const kiv::Database* db, const kiv::Vec<3, double>& a,
                                          const kiv::Vec<3, double>& firstPoint) = 0;
    virtual kiv::ClassFeatureID commitAsset(const kiv::Database* db, std::set<short>& classIds,
                                            kiv::BBox<2, double>& extent,
                                            std::map<short, std::vector<kiv::BBox<2, double>>>& regenAreas,
                                            CommitExtra extra) = 0;
    virtual std::shared_ptr<const kiv::IDesignGeometryDef> designGeometry() const = 0;
    // The definition being edited; empty before one was set up.
    virtual std::shared_ptr<kiv::IDesignGeometryDef> designGeometry() = 0;
    virtual short getFeaturizedAssetClassID() const;
    // Empty.
    virtual std::shared_ptr<kiv::ModelCore::IProfileGeomManip> getProfileManip();
    // Neither radius nor spirals, a radius of 0 and kind 3; true.
    virtual bool getDefaultHorizontalCurveValues(double speed, kiv::UnitCulture culture,
                                                 kiv::IDesignGeometryDef::CurveValues& values, bool flag) const;
    virtual void setAssetStyle(const std::wstring& style) = 0;

    const std::wstring& text() const { return m_text; }
    bool flag() const { return m_flag; }
    const kiv::Dom* configuration() const { return m_configuration.get(); }

private:
    short m_classId = -1;
    std::wstring m_text;
    bool m_flag = false;
    std::unique_ptr<kiv::Dom> m_configuration;
};

} // namespace kiv
