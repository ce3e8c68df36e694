// RuxoAlignmentCDG::ContinuityConstraint: what an editor keeps at the joints of
// the element it changes (plain data). Options: 0 treats two lines meeting at
// the edited point as a vertex to move; 2 refuses arcs of 180 degrees or more.
#pragma once

#include <set>

namespace RuxoAlignmentCDG {

struct ContinuityConstraint {
    enum ContinuityType { None = 0, KeepConnected = 1, KeepTangential = 2 };

    ContinuityConstraint() = default;
    explicit ContinuityConstraint(ContinuityType kind, double number = 0.0) : type(kind), value(number) {}

    ContinuityType getType() const { return type; }
    void setType(ContinuityType kind) { type = kind; }
    const std::set<int>& getOptions() const { return options; }
    void addOption(int option) { options.insert(option); }
    bool hasOption(int option) const { return options.count(option) != 0; }
    double getValue() const { return value; }
    void setValue(double number) { value = number; }

    ContinuityType type = None;
    std::set<int> options;
    double value = 0.0;
};

} // namespace RuxoAlignmentCDG
