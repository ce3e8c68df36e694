// Shared pieces of the tests of the host-data side: alignments with a spiral-arc-spiral PI, and
// definitions over them, one of which records and bends what it is asked.
#pragma once

#include "Quv_Data/DesignGeometryDef.h"
#include "RuxoAlignment/RuxoAlignment.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace datatest {

using RuxoAlignmentCDG::HAlignment;
using RuxoAlignmentCDG::HCurve;
using RuxoAlignmentCDG::Point2d;

inline const double kInfinity = std::numeric_limits<double>::infinity();

// Appends curves that each start where the chain ends, in its direction.
struct Chain {
    HAlignment alignment;
    Point2d at{0, 0};
    Point2d heading{1, 0};

    Chain& add(const HCurve& curve) {
        alignment.addCurve(curve);
        curve.getEndPoint(at);
        curve.getTangent(1.0, heading);
        return *this;
    }
    Chain& line(double length) { return add(RuxoAlignmentCDG::HLine(at, at + heading * length)); }
    Chain& arc(double radius, double length, bool clockwise = false) {
        return add(RuxoAlignmentCDG::HArc(at, heading, radius, length, clockwise));
    }
    Chain& spiral(double radiusStart, double radiusEnd, double length, bool clockwise = false) {
        return add(RuxoAlignmentCDG::HSpiral(at, heading, radiusStart, radiusEnd, length, clockwise));
    }
};

// Line 100, spiral 50 into radius 200, arc 100 (a quarter turn of pi/2 would be 100 pi), spiral
// 50 out, line 100: curve ids 1 (line), 2 (the group of three), 3 (line).
inline HAlignment lineSpiralArcSpiralLine() {
    Chain chain;
    chain.line(100).spiral(kInfinity, 200, 50).arc(200, 100).spiral(200, kInfinity, 50).line(100);
    return chain.alignment;
}

// Line 100, a left arc of radius 50 over a quarter turn, line 100: curve ids 1, 2, 3.
inline HAlignment lineQuarterArcLine() {
    Chain chain;
    chain.line(100).arc(50, 25 * M_PI).line(100);
    return chain.alignment;
}

inline std::shared_ptr<kiv::DesignGeometryDef> definitionOf(const HAlignment& alignment) {
    auto definition = std::make_shared<kiv::DesignGeometryDef>();
    definition->resetFromHorizontalAlignment(alignment);
    return definition;
}

// A definition whose answers a test may bend: it records the sample counts it is asked for, and
// each hook, when set, replaces that answer.
class BentDefinition : public kiv::DesignGeometryDef {
public:
    std::vector<kiv::ConstraintManager::ConstraintElem> getGeomBuffersForElement(std::uint32_t curveId,
                                                                           int sampleCount) const override {
        sampleCounts.push_back(sampleCount);
        return DesignGeometryDef::getGeomBuffersForElement(curveId, sampleCount);
    }
    double getArea2D() const override { return area ? area() : DesignGeometryDef::getArea2D(); }
    double getLength() const override { return length ? length() : DesignGeometryDef::getLength(); }
    std::shared_ptr<kiv::GeometryBuffer> geometry() const override {
        return buffer ? buffer() : DesignGeometryDef::geometry();
    }
    double getStartStation() const override { return start ? start() : DesignGeometryDef::getStartStation(); }
    double getEndStation() const override { return end ? end() : DesignGeometryDef::getEndStation(); }
    const kiv::ConstraintManager* getConstraintManager() const override {
        return noManager ? nullptr : DesignGeometryDef::getConstraintManager();
    }
    bool getPointAtStation(double station, kiv::Vec<2, double>& point) const override {
        if (pointAt) return pointAt(station, point);
        return DesignGeometryDef::getPointAtStation(station, point);
    }

    mutable std::vector<int> sampleCounts;
    std::function<double()> area, length, start, end;
    std::function<std::shared_ptr<kiv::GeometryBuffer>()> buffer;
    std::function<bool(double, kiv::Vec<2, double>&)> pointAt;
    bool noManager = false;
};

} // namespace datatest
