// RuxoAlignmentCDG::HPI: a point of intersection, the group of consecutive
// curves (no lines) between two tangents: type 0 a single arc, 1 spiral, arc,
// spiral, 2 any other group. Its PI point is where the group's entry and exit
// tangents meet; parallel tangents or a turn of 180 degrees or more give none.
#pragma once

#include "RuxoAlignment/HCurve.h"

#include <string>
#include <vector>

namespace RuxoAlignmentCDG {

class HPI {
public:
    enum HPIType { SingleArc = 0, SpiralArcSpiral = 1, Other = 2 };

    HPI() = default;
    // A group of consecutive curves in travel order; invalid when empty, when
    // a curve is invalid or when consecutive curves do not join.
    explicit HPI(const std::vector<HCurve>& curves);

    bool isValid() const { return valid; }
    int getType() const { return m_type; }
    // The PI's id: its arc's guid, or its first curve's for a group without arc.
    std::string getId() const;
    const std::vector<HCurve>& getCurves() const { return m_curves; }
    bool getGuids(std::vector<std::string>& out) const;
    bool getHPIPoint(Point2d& out) const;
    bool getStartPoint(Point2d& out) const;
    bool getEndPoint(Point2d& out) const;
    // The arc's mid point; for a group without arc the point halfway along it.
    bool getMidPoint(Point2d& out) const;
    bool contains(const std::string& guid) const;

    // Read directly by callers that test a PI before asking it anything.
    bool valid = false;

private:
    std::vector<HCurve> m_curves;
    int m_type = Other;
};

} // namespace RuxoAlignmentCDG
