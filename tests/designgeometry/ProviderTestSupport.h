// Shared pieces of the provider tests: small alignments (line-arc-line around one PI, lines in a
// row, a closed triangle), a provider with its protected parts opened, container set-up and
// look-ups of the published lists by type and id.
#pragma once

#include "FeaturePropertyProviders/DesignGeometryCreationFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/DesignGeometryFeaturePropertyProvider.h"
#include "FeaturePropertyProviders/Journal.h"
#include "FeaturePropertySystem/FeaturePropertyKeys.h"

#include "DrawToolTestSupport.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace providertest {

using dgtest::Point2d;
using dgtest::Vec3;
using kiv::Dom;
using kiv::DesignGeometry::PropertyListContainers;
using kiv::DesignGeometry::PropertyListVector;
using kiv::DesignGeometry::PropertyListVectorPtr;
using kiv::Platform::Properties::PropertyList;
using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HCurve;

// A line (0, 0)-(100, 0), a left quarter arc of radius 50 to (150, 50), a line up to (150, 150):
// one PI at (150, 0).
inline HAlignment lineArcLine() {
    HAlignment alignment;
    alignment.addCurve(dgtest::line(0, 0, 100, 0));
    alignment.addCurve(RuxoAlignmentCDG::HArc(Point2d(100, 0), Point2d(1, 0), 50, 25 * M_PI, false));
    alignment.addCurve(dgtest::line(150, 50, 150, 150));
    return alignment;
}

// Lines through the points, in order.
inline HAlignment polyline(const std::vector<Point2d>& points) {
    HAlignment alignment;
    for (std::size_t i = 1; i < points.size(); ++i)
        alignment.addCurve(dgtest::line(points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y()));
    return alignment;
}

inline std::string guidAt(const HAlignment& alignment, std::size_t i) { return alignment.curves()[i].getGuid(); }

inline Dom array(std::initializer_list<Dom> values) {
    Dom dom = Dom::Array();
    for (const Dom& value : values) dom.append(value);
    return dom;
}

inline Dom texts(const std::vector<std::string>& values) {
    Dom dom = Dom::Array();
    for (const std::string& value : values) dom.append(value);
    return dom;
}

inline Dom changeInfo(const std::vector<std::string>& added, const std::vector<std::string>& modified,
                      const std::vector<std::string>& deleted) {
    Dom info = Dom::Object();
    info["ResyncWithChangeInfoDom_Added"] = texts(added);
    info["ResyncWithChangeInfoDom_Modified"] = texts(modified);
    info["ResyncWithChangeInfoDom_Deleted"] = texts(deleted);
    return info;
}

inline std::string baseIdOf(const PropertyList& list) { return list.getPropertyValue("_elemId")["BaseId"].asString(); }

// The "_elemId" BaseIds of the lists, in order.
inline std::vector<std::string> baseIds(const PropertyListVectorPtr& lists) {
    std::vector<std::string> ids;
    if (!lists) return ids;
    for (const auto& list : *lists) ids.push_back(list ? baseIdOf(*list) : "<none>");
    return ids;
}

inline std::vector<std::string> elemTypes(const PropertyListVectorPtr& lists) {
    std::vector<std::string> types;
    if (!lists) return types;
    for (const auto& list : *lists) types.push_back(list->getPropertyValue("ElemType").asString());
    return types;
}

inline std::shared_ptr<PropertyList> listOf(const PropertyListVectorPtr& lists, const std::string& baseId) {
    if (!lists) return nullptr;
    for (const auto& list : *lists) {
        if (list && baseIdOf(*list) == baseId) return list;
    }
    return nullptr;
}

inline std::set<std::string> asSet(const std::vector<std::string>& values) {
    return std::set<std::string>(values.begin(), values.end());
}

// The provider with its protected parts opened, and hooks a test may turn.
class Probe : public kiv::DesignGeometry::DesignGeometryFeaturePropertyProvider {
public:
    using Base = kiv::DesignGeometry::DesignGeometryFeaturePropertyProvider;
    explicit Probe(std::shared_ptr<RuxoAlignmentCDG::Alignment3d> alignment,
                   kiv::DesignGeometry::CdgInfoList cdgs = nullptr, bool record = false)
        : Base(std::move(alignment), nullptr, {}, std::move(cdgs), record) {}

    using Base::addOrUpdatePIGrip;
    using Base::addOrUpdateSingleProperty;
    using Base::addToPL;
    using Base::getContinuityConstraint;
    using Base::getElementPath;
    using Base::isChangingPropertyOfInterest;
    using Base::markupChanges;
    using Base::markupChangesFrozen;
    using Base::suppressKeys;

    std::set<std::string> lockedCurves;
    bool backToBack = true;

protected:
    bool isEditingEnabledForCurve(const std::string& guid) const override { return !lockedCurves.count(guid); }
    bool isBackToBackCurveGripSupported() const override { return backToBack; }
};

// A provider's containers as the manager makes them, grips wanted.
inline PropertyListContainers containersOf(kiv::DesignGeometry::IFeaturePropertyProvider& provider,
                                           bool withGrips = true) {
    PropertyListContainers containers;
    provider.initializePropertyListContainer(containers, withGrips);
    return containers;
}

inline PropertyListVectorPtr lists(PropertyListContainers& containers, const char* name) {
    return containers[name].second;
}

} // namespace providertest
