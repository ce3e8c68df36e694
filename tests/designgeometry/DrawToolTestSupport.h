// Shared pieces of the draw-tool tests: small alignments, joint checks, a recorder of the writes
// an action makes, a host-side action property list and a featurizer that commits into memory.
#pragma once

#include "ActionBindingHandlers/ElementCreation/Factory/ElementCreationActionFactory.h"
#include "Alignment/DesignGeometryFeaturizerBase.h"
#include "FeaturePropertySystem/PointList.h"
#include "Quv_CoreAPI/UserNotification.h"
#include "Quv_Data/Database.h"
#include "Quv_Data/DesignGeometryDef.h"
#include "Quv_Platform/FeatureToggles.h"
#include "Quv_Platform/Log.h"
#include "Quv_Platform/Properties.h"
#include "RuxoAlignment/RuxoAlignment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace dgtest {

using RuxoAlignmentCDG::Point2d;
using Vec3 = kiv::Vec<3, double>;

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

inline kiv::Dom point(double x, double y, double z = 0.0) { return kiv::DesignGeometry::pointToDom(Vec3(x, y, z)); }

inline RuxoAlignmentCDG::HCurve line(double x0, double y0, double x1, double y1) {
    return RuxoAlignmentCDG::HLine(Point2d(x0, y0), Point2d(x1, y1));
}

// A line from (0, 0) to (100, 0), then a left arc of radius 200 and length 100.
inline RuxoAlignmentCDG::HAlignment lineThenArc() {
    RuxoAlignmentCDG::HAlignment alignment;
    alignment.addCurve(line(0, 0, 100, 0));
    alignment.addCurve(RuxoAlignmentCDG::HArc(Point2d(100, 0), Point2d(1, 0), 200, 100, false));
    return alignment;
}

// A line from (0, 0) to (100, 0), then a left spiral from a tangent to radius 200, 50 long.
inline RuxoAlignmentCDG::HAlignment lineThenSpiral() {
    RuxoAlignmentCDG::HAlignment alignment;
    alignment.addCurve(line(0, 0, 100, 0));
    alignment.addCurve(RuxoAlignmentCDG::HSpiral(Point2d(100, 0), Point2d(1, 0), kInf, 200, 50, false));
    return alignment;
}

inline std::shared_ptr<RuxoAlignmentCDG::Alignment3d> shared(const RuxoAlignmentCDG::HAlignment& horizontal = {}) {
    return std::make_shared<RuxoAlignmentCDG::Alignment3d>(horizontal);
}

inline bool joined(const RuxoAlignmentCDG::HAlignment& alignment) {
    const auto& curves = alignment.curves();
    for (std::size_t i = 1; i < curves.size(); ++i) {
        if ((curves[i - 1].getEndPoint() - curves[i].getStartPoint()).length() > 1e-6) return false;
    }
    return true;
}

// The gap and the turn (radians) where `first` ends and `second` starts.
struct Joint {
    double gap = 0;
    double turn = 0;
};
inline Joint jointOf(const RuxoAlignmentCDG::HCurve& first, const RuxoAlignmentCDG::HCurve& second) {
    Point2d a, b;
    first.getTangent(1.0, a);
    second.getTangent(0.0, b);
    return {(first.getEndPoint() - second.getStartPoint()).length(), std::atan2(kiv::cross(a, b), a.dot(b))};
}
// Consecutive curves meet with one tangent (gap and turn within 1e-9).
inline ::testing::AssertionResult tangentJoints(const RuxoAlignmentCDG::HAlignment& alignment) {
    const auto& curves = alignment.curves();
    for (std::size_t i = 1; i < curves.size(); ++i) {
        const Joint joint = jointOf(curves[i - 1], curves[i]);
        if (!(joint.gap < 1e-9) || !(std::abs(joint.turn) < 1e-9))
            return ::testing::AssertionFailure() << "joint " << i << ": gap " << joint.gap << ", turn " << joint.turn;
    }
    return ::testing::AssertionSuccess();
}

// Opens an action's element building to the tests.
template <typename Action>
class ActionProbe : public Action {
public:
    using Action::Action;
    using Action::appendElement;
    using Action::workingAlignment;
};

// An action on the alignment with "_startPoint" set, as the controller leaves it.
template <typename Action>
std::shared_ptr<Action> startedAction(std::shared_ptr<RuxoAlignmentCDG::Alignment3d>& alignment, const Vec3& start) {
    auto action = std::make_shared<Action>(alignment);
    action->setPropertyValue("_startPoint", kiv::DesignGeometry::pointToDom(start));
    return action;
}

// The end of the alignment's last curve as a start point.
inline Vec3 endOf(const RuxoAlignmentCDG::HAlignment& alignment) {
    const Point2d end = alignment.curves().back().getEndPoint();
    return Vec3(end.x(), end.y(), 0.0);
}

// Every value written to the watched properties of a list, in order, as "name=json".
class WriteLog {
public:
    WriteLog(kiv::Platform::Properties::PropertyList& list, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            if (const auto property = list.getProperty(name)) {
                property->bindChanged(this, [this](const kiv::Platform::Properties::Property* p, const kiv::Dom& v) {
                    entries.push_back(p->getName() + "=" + v.ToJson());
                });
                watched.push_back(property);
            }
        }
    }
    ~WriteLog() {
        for (const auto& property : watched) property->unbind(this);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const std::string& entry : entries) result.push_back(entry.substr(0, entry.find('=')));
        return result;
    }
    std::vector<std::string> entries;

private:
    std::vector<std::shared_ptr<kiv::Platform::Properties::Property>> watched;
};

// The host's general property list as the feature-property manager keeps it.
inline std::shared_ptr<kiv::Platform::Properties::PropertyList> hostActionList() {
    auto list = std::make_shared<kiv::Platform::Properties::PropertyList>();
    for (const char* name : {"SelectionChanged", "ResyncWithChangeInfo", "EndAction", "HAlignmentModified",
                             "HAlignmentReverted", "CursorUpdate"})
        list->addProperty(name);
    list->addProperty("Resync", kiv::Dom(0));
    list->addProperty("SynchronizeUi", kiv::Dom(0));
    return list;
}

// Clears the recorders of the host stand-ins around every test.
class HostRecordersTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        kiv::UserNotificationDispatcher::Instance().clear();
        kiv::Log::clear();
        kiv::Log::setThreshold(0);
        kiv::FeatureToggles::instance().reset();
    }
    static std::vector<kiv::UserNotificationDispatcher::Event> notifications() {
        return kiv::UserNotificationDispatcher::Instance().events();
    }
};

// A featurizer whose commit stores the alignment in the definition, gives a new feature its id
// and reports the alignment's extent for its class.
class MemoryFeaturizer : public kiv::DesignGeometryFeaturizerBase {
public:
    using kiv::DesignGeometryFeaturizerBase::DesignGeometryFeaturizerBase;
    std::int64_t nextFeatureId = 500;
    int commits = 0;

protected:
    bool commitNew(RegenAreas& regenAreas, const kiv::BBox<2, double>& area) override {
        if (!store(regenAreas, area)) return false;
        m_id.setFeatureID(nextFeatureId++);
        return true;
    }
    bool commitUpdate(RegenAreas& regenAreas, const kiv::BBox<2, double>& area,
                      kiv::DesignGeometry::eSourceOfChangeKey) override {
        return store(regenAreas, area);
    }

private:
    bool store(RegenAreas& regenAreas, const kiv::BBox<2, double>& area) {
        std::shared_ptr<kiv::IDesignGeometryDef> written;
        if (!writeToDgDef(written) || !written) return false;
        ++commits;
        kiv::BBox<2, double> extent;
        for (const auto& curve : geometry->hAlignment.curves()) {
            for (const Point2d& p : curve.path(8)) extent.extend(kiv::BBox<2, double>(p, p));
        }
        auto& areas = regenAreas[m_id.getClassID()];
        if (!extent.isEmpty()) areas.push_back(extent);
        processRegenAreas(regenAreas, area);
        return true;
    }
};

} // namespace dgtest
